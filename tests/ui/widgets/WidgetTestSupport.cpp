#include "WidgetTestSupport.h"

#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"

// Into the manager there is now, every time: a test that counts itself in as a plug-in unit
// takes the process-wide manager away when it is the last out, and the next Get makes an
// empty one. Both calls are cheap once the faces are in.
void LoadWidgetFonts()
{
    PFontManager* manager = PFontManager::Get();
    manager->LoadEmbeddedFonts();
    manager->RegisterFontFiles("system", "Roboto");
}

float TextWidth(const char* text)
{
    PRichText label(text);
    int32 width = 0, height = 0;
    label.GetSize(&width, &height);
    return float(width);
}

void RecordingButton::Invoke(PMessage* message)
{
    ButtonReport report;
    report.state = message->GetInt32("state");
    report.mousedown = message->GetBool("mousedown");
    report.hasButtons = message->IndexOf("buttons", 'LONG') >= 0;
    reports.push_back(report);
}

WidgetWindowFixture::WidgetWindowFixture(int32 width, int32 height)
    : useClock(&clock), window(new TestPlatformWindow(width, height))
{
    LoadWidgetFonts();
    window->SetRootElement(new UIElement, true, false);
}

WidgetWindowFixture::~WidgetWindowFixture()
{
    clock.SetAdvanceOnSleep(true);
    window.reset();
}

UIElement* WidgetWindowFixture::AddToRoot(UIElement* element)
{
    Root()->AddChild(element);
    UIElement::AttachToWindow(element, window.get());
    return element;
}
