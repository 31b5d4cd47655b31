#include "WidgetTestSupport.h"

#include <mutex>

#include "ui/core/PFontManager.h"

void LoadWidgetFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PFontManager* manager = PFontManager::Get();
        manager->LoadEmbeddedFonts();
        manager->RegisterFontFiles("system", "Roboto");
    });
}

void RecordingButton::Invoke(PMessage* message)
{
    ButtonReport report;
    report.state = message->GetInt32("state");
    report.mousedown = message->GetBool("mousedown");
    report.hasButtons = message->IndexOf("buttons", 'LONG') >= 0;
    reports.push_back(report);
}
