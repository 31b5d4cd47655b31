// The start-up wiring: plain functions registered into the hooks the lower layers declare.
#include "ui/core/UIWindowServices.h"

#include <chrono>
#include <mutex>

#include "framework/MessageReporter.h"
#include "framework/PApplication.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/window/X11Keyboard.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"

namespace {

// Connects the font manager, the window classes, the desktop message boxes and the X keyboard to
// hooks that lower layers call. The two Register functions do the connecting, and the other code
// runs later, when a hook is used. Until a font manager exists, the line height falls back to the
// default icon size. Keyboard questions share one cached snapshot guarded by a mutex.
float InterfaceLineHeight()
{
    PFontManager* manager = PFontManager::Existing();
    return manager != nullptr ? manager->GetLineHeight(nullptr, nullptr) : float(kDefaultIconSize);
}

// The keyboard of the X display. GetModifierKeys asks for every key and lock in turn, so one
// read of the server serves the questions of the next few milliseconds.
class DesktopKeyboardState : public UIKeyboardState {
public:
    // Shift, Control and Alt without a side are true when either side is down. Other keys fall
    // through to IsLockOn, which may take its own snapshot because Snapshot has released the mutex
    // by then.
    bool IsKeyDown(UIStateKey key) override
    {
        const KeyboardSnapshot s = Snapshot();
        switch (key) {
        case UIStateKey::Shift:
            return s.leftShift || s.rightShift;
        case UIStateKey::Control:
            return s.leftControl || s.rightControl;
        case UIStateKey::Alt:
            return s.leftAlt || s.rightAlt;
        case UIStateKey::LeftShift:
            return s.leftShift;
        case UIStateKey::RightShift:
            return s.rightShift;
        case UIStateKey::LeftControl:
            return s.leftControl;
        case UIStateKey::RightControl:
            return s.rightControl;
        case UIStateKey::LeftAlt:
            return s.leftAlt;
        case UIStateKey::RightAlt:
            return s.rightAlt;
        case UIStateKey::LeftSystem:
            return s.leftSuper;
        case UIStateKey::RightSystem:
            return s.rightSuper;
        default:
            return IsLockOn(key);
        }
    }

    bool IsLockOn(UIStateKey lock) override
    {
        const KeyboardSnapshot s = Snapshot();
        switch (lock) {
        case UIStateKey::CapsLock:
            return s.capsLock;
        case UIStateKey::ScrollLock:
            return s.scrollLock;
        case UIStateKey::NumLock:
            return s.numLock;
        default:
            return false;
        }
    }

private:
    // A read at 100 ms answers until 105 ms, when the next question reads the server again. The
    // mutex stays held during the read, so threads asking together share its result, and each
    // caller gets a copy. fFresh starts at the clock's epoch, which makes the first call read.
    KeyboardSnapshot Snapshot()
    {
        std::lock_guard guard(fMutex);
        const auto now = std::chrono::steady_clock::now();
        if (now >= fFresh) {
            ReadX11Keyboard(&fSnapshot);
            fFresh = now + std::chrono::milliseconds(5);
        }
        return fSnapshot;
    }

    std::mutex fMutex;
    KeyboardSnapshot fSnapshot;
    std::chrono::steady_clock::time_point fFresh;
};

} // namespace

// The message number is used only in the last resort, the post to the application. The kit and the
// live window are woken directly.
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

// The hooks keep plain pointers, so both objects are function statics that outlive this call, and
// a second call registers the same ones. A reporter already in place is kept, whereas the keyboard
// state is replaced.
void RegisterDesktopServices()
{
    static DesktopMessageBoxReporter sReporter;
    static DesktopKeyboardState sKeyboard;
    if (GetMessageBoxReporter() == nullptr)
        SetMessageBoxReporter(&sReporter);
    SetKeyboardState(&sKeyboard);
}
