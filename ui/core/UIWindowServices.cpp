// The start-up wiring: plain functions registered into the hooks the lower layers declare.
#include "ui/core/UIWindowServices.h"

#include "framework/MessageReporter.h"
#include "framework/PApplication.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIWindowBase.h"

namespace {

float InterfaceLineHeight()
{
    PFontManager* manager = PFontManager::Existing();
    return manager != nullptr ? manager->GetLineHeight(nullptr, nullptr) : float(kDefaultIconSize);
}

} // namespace

void WakeApplicationWindow(uintptr_t windowHandle, uint32 message, PApplication* application)
{
    if (application == nullptr)
        return;
    if (UIApplicationKit* kit = UIApplicationKit::ForApplication(application)) {
        kit->Kit().Wake();
        return;
    }
    const bool delivered =
        UIWindowBase::WithLiveWindow(windowHandle, [application](UIWindowBase* window) {
            window->WakeApplicationThread(application);
        });
    if (!delivered)
        application->PostMessage(message);
}

void RegisterWindowServices()
{
    SetUIFontSizeFunction(&PFontManager::GetScaledFontSize);
    SetIconLineHeightFunction(&InterfaceLineHeight);
    SetDeferredCallWake(&WakeApplicationWindow);
}

void RegisterDesktopServices()
{
    static DesktopMessageBoxReporter sReporter;
    if (GetMessageBoxReporter() == nullptr)
        SetMessageBoxReporter(&sReporter);
}
