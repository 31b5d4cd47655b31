// UIApplicationKit.h — the window kit of one application object: which backend its windows
// get, the loop that serves them on the application thread, and the wake of the
// application's deferred calls.
//
// The plug-in makes one beside its PApplication and keeps it until the application quits;
// platform windows find it with ForApplication. Whoever serves the windows calls Dispatch on
// the application thread: the host's run loop through the plug-in view (when the kit's
// descriptors are readable, and on a timer), or the kit's own event thread, which then
// becomes the application thread (StartEventThread).
#pragma once

#include <functional>
#include <memory>

#include "framework/Types.h"
#include "platform/window/WindowKit.h"

class PApplication;
class MessagePump;

class UIApplicationKit {
public:
    enum class Backend : int32 { kOffscreen, kX11 };

    // `display` is the X11 display name (null: $DISPLAY); the offscreen backend ignores it.
    UIApplicationKit(PApplication* application, Backend backend, const char* display = nullptr);
    ~UIApplicationKit(); // stops the event thread; the windows must be gone
    UIApplicationKit(const UIApplicationKit&) = delete;
    UIApplicationKit& operator=(const UIApplicationKit&) = delete;

    // The kit registered for `application`; null when none. Any thread.
    static UIApplicationKit* ForApplication(const PApplication* application);

    PApplication* Application() const { return fApplication; }
    WindowKit& Kit() { return fKit; }
    Backend BackendKind() const { return fBackend; }
    // A backend for a new window: X11 (falling back to offscreen when the display cannot be
    // opened) or offscreen.
    std::unique_ptr<WindowBackend> MakeBackend();

    // Application thread: due calls, then every window's events and draws.
    void Dispatch();
    // Runs on the application thread after a Dispatch that delivered the user's input or ran
    // a due deferred call (see WindowKit::SetEventHandler). The kit's own event thread sleeps until
    // an event, a wake or the application's next due call.
    void SetEventHandler(std::function<void()> handler);
    // Starts the kit's own event thread, makes it the application thread, and returns once
    // it has; StopEventThread ends it. Not from the event thread.
    void StartEventThread();
    void StopEventThread();
    bool HasEventThread() const { return fKit.HasEventThread(); }

private:
    PApplication* fApplication; // borrowed; outlives the kit
    Backend fBackend;
    PString fDisplay;
    WindowKit fKit;
    std::unique_ptr<MessagePump> fPump;
    MessagePump* fPreviousPump = nullptr;
};
