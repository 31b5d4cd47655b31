// KitFixture.h — a live application looper with an offscreen window kit whose own event
// thread is the application thread, for the tests that drive platform windows with
// injected kit events; or, asked for, a host run-loop stand-in serving the kit instead
// (HostLoopStandIn.h).
#pragma once

#include <functional>
#include <memory>

#include "HostLoopStandIn.h"
#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "platform/window/OffscreenBackend.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIPlatformWindow.h"

// Polls `done` under the window lock for up to five seconds; false when it never held.
bool WaitUnderWindowLock(UIWindowBase* window, const std::function<bool()>& done);

// A pointer event as the backend hands it over: a press is one click; `button` is the
// pressed button, or for a move the held ones.
WindowEvent MakePointerEvent(WindowEvent::Type type, float x, float y, int32 button = 1,
                             int32 modifiers = 0);

struct KitFixture {
    // The X11 backend opens `display` (null: $DISPLAY). `hostLoop`: the stand-in serves the
    // kit (`loop`) instead of the kit's own event thread.
    explicit KitFixture(UIApplicationKit::Backend backend = UIApplicationKit::Backend::kOffscreen,
                        const char* display = nullptr, bool hostLoop = false);
    ~KitFixture();

    // Waits until the application thread has served every call and event handed to it so far.
    void Settle();
    // Settle, and also until `target`'s looper has served what the application thread handed
    // it and has laid out what those events asked for (a few rounds, as a layout can resize
    // the kit window and bring an event back).
    void SettleWindow(UIPlatformWindow* target);
    // A window with its looper running; Quit it (or let the fixture) to end it.
    UIPlatformWindow* OpenWindow(int32 width, int32 height, uint32 behaviour = 0x3F);
    OffscreenBackend* Backend(UIPlatformWindow* window);
    void Inject(UIPlatformWindow* window, const WindowEvent& event);

    std::unique_ptr<PApplication> application;
    std::unique_ptr<UIApplicationKit> kit;
    std::unique_ptr<HostLoopStandIn> loop; // with `hostLoop` only
    UIPlatformWindow* window = nullptr;    // the last one opened; quit by the destructor

private:
    PSemaphore fWindowTurn; // released by a window looper's turn that SettleWindow posted
};
