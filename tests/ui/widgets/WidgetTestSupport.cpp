#include "WidgetTestSupport.h"

#include <mutex>

#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"

void LoadWidgetFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PFontManager* manager = PFontManager::Get();
        manager->LoadEmbeddedFonts();
        manager->RegisterFontFiles("system", "Roboto");
    });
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
