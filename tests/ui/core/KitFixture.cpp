/*
 * Builds a running application with a window kit, served by either the kit's event thread or a
 * host loop, and takes it down in reverse. Tests open a window, inject events into its offscreen
 * backend and then settle, since injected events are handled on another thread. Settling works by
 * handing a marker to each thread concerned and blocking on a semaphore until the marker has been
 * served.
 */
#include "KitFixture.h"

#include <chrono>
#include <thread>

#include "framework/PSemaphore.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIWindowServices.h"

namespace {

ApplicationFolders TestFolders()
{
    ApplicationFolders folders;
    folders.documents.SetTo("/tmp");
    folders.publicDocuments.SetTo("/tmp");
    folders.temp.SetTo("/tmp");
    return folders;
}

} // namespace

bool WaitUnderWindowLock(UIWindowBase* window, const std::function<bool()>& done)
{
    for (int32 i = 0; i < 1000; i++) {
        bool reached = false;
        if (window->LockWindow()) {
            reached = done();
            window->UnlockWindow();
        }
        if (reached)
            return true;
        // Sleeps with the lock released, so that other threads can take it and bring the condition
        // about. A failed lock is simply tried again.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

KitFixture::KitFixture(UIApplicationKit::Backend backend, const char* display, bool hostLoop)
    : application(std::make_unique<PApplication>(TestFolders()))
{
    RegisterWindowServices(); // the wake of deferred calls goes to the kit
    application->Run();
    kit = std::make_unique<UIApplicationKit>(application.get(), backend, display);
    if (hostLoop) {
        loop = std::make_unique<HostLoopStandIn>(*kit);
        loop->Start();
    } else {
        kit->StartEventThread();
    }
}

KitFixture::~KitFixture()
{
    if (window != nullptr)
        window->Quit();
    if (loop != nullptr)
        loop->Stop(); // after the quit, which it served
    // The loop holds a reference to the kit and the kit was given the application, so they end in
    // that order.
    kit.reset();
    application->Quit();
}

void KitFixture::Settle()
{
    // Twice: the first call runs before the events of its pass, the second after them.
    for (int32 pass = 0; pass < 2; pass++) {
        PSemaphore done;
        application->QueueDeferredCall([] {}, 0, &done);
        done.Acquire();
    }
}

void KitFixture::SettleWindow(UIPlatformWindow* target)
{
    constexpr uint32 kWindowTurn = 'kstl';
    for (int32 round = 0; round < 3; round++) {
        Settle();
        // The lambda captures nothing and gets the semaphore through the user pointer. That is a
        // member, not a local, as the handler is not removed when this method returns.
        target->AddHandler(
            kWindowTurn,
            [](void* user, PMessage*) {
                static_cast<PSemaphore*>(user)->Release();
                return true;
            },
            &fWindowTurn);
        target->PostMessage(kWindowTurn);
        fWindowTurn.Acquire();
        WaitUnderWindowLock(target, [target] { return !target->IsLayoutPending(); });
    }
}

UIPlatformWindow* KitFixture::OpenWindow(int32 width, int32 height, uint32 behaviour)
{
    // Edges, not sizes: 300 by 200 gives {10, 20, 310, 220}.
    window = new UIPlatformWindow(PRect{10, 20, 10.0f + width, 20.0f + height}, "kitwindow",
                                  "Kit window", 0, behaviour, nullptr, application.get());
    window->Run();
    Settle();
    return window;
}

// Null both before the window has a kit window and when its backend is of another type, such as
// X11.
OffscreenBackend* KitFixture::Backend(UIPlatformWindow* target)
{
    return target->KitWindow() != nullptr
               ? dynamic_cast<OffscreenBackend*>(target->KitWindow()->Backend())
               : nullptr;
}

void KitFixture::Inject(UIPlatformWindow* target, const WindowEvent& event)
{
    // The target must have an offscreen backend, as the result is used unchecked. The wake comes
    // after the event, so that the thread it rouses finds the event there.
    Backend(target)->Inject(event);
    kit->Kit().Wake();
}

WindowEvent MakePointerEvent(WindowEvent::Type type, float x, float y, int32 button,
                             int32 modifiers)
{
    WindowEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.button = button;
    event.clicks = type == WindowEvent::Type::kPointerPressed ? 1 : 0;
    event.modifiers = modifiers;
    return event;
}
