// The kit's own event thread sleeps while nothing arrives: it passes through its loop only for
// a window's event (an offscreen window's injected one, an X11 window's from the server), a
// Wake from another thread, or the application's next due time. The counts are of loop
// passes over a generous interval, never of time.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "VirtualDisplay.h"
#include "platform/window/OffscreenBackend.h"
#include "platform/window/WindowKit.h"

namespace {

class PressCountingWindow : public KitWindow {
public:
    using KitWindow::KitWindow;
    std::atomic<int32> presses{0};

protected:
    void PointerPressed(const KitPointerEvent& event) override { presses++; }
};

// True once `done` holds; false after ten seconds.
bool WaitUntil(const std::function<bool()>& done)
{
    for (int32 attempt = 0; attempt < 2000; attempt++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Loop passes of the kit's thread over one second in which nothing is sent to it.
int64 IdlePasses(const WindowKit& kit)
{
    const int64 before = kit.DispatchCount();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return kit.DispatchCount() - before;
}

WindowEvent Press(float x, float y)
{
    WindowEvent event;
    event.type = WindowEvent::Type::kPointerPressed;
    event.x = x;
    event.y = y;
    event.button = 1;
    event.clicks = 1;
    return event;
}

} // namespace

TEST(WindowKitEventThreadTest, SleepsUntilAnEventAWakeOrTheNextDueTime)
{
    WindowKit kit;
    auto owned = std::make_unique<OffscreenBackend>();
    OffscreenBackend* backend = owned.get();
    PressCountingWindow window(std::move(owned));
    kit.AddWindow(&window);
    ASSERT_EQ(window.Show(0, 0, 64, 32), 0);
    std::atomic<int64> dueIn{-1}; // what the application has due: nothing
    kit.SetDeadlineHandler([&dueIn] { return dueIn.exchange(-1); });
    std::atomic<int32> handled{0};
    kit.SetEventHandler([&handled] { handled++; });
    kit.StartEventThread(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return kit.DispatchCount() >= 1 && !window.IsRedrawPending(); }));

    EXPECT_LT(IdlePasses(kit), 10) << "nothing due: the thread sleeps";

    // An event injected from another thread wakes it, and the event handler hears of it.
    const int32 handledBefore = handled.load();
    backend->Inject(Press(5, 6));
    EXPECT_TRUE(WaitUntil(
        [&] { return window.presses.load() == 1 && handled.load() == handledBefore + 1; }));

    // A Wake from another thread: one pass, which delivers no event.
    const int64 beforeWake = kit.DispatchCount();
    kit.Wake();
    EXPECT_TRUE(WaitUntil([&] { return kit.DispatchCount() > beforeWake; }));
    EXPECT_EQ(handled.load(), handledBefore + 1);

    // Something due in 20 ms: the thread comes back for it without an event or a wake (the
    // handler is asked once the pass after the wake below is over).
    dueIn.store(20);
    kit.Wake();
    EXPECT_TRUE(WaitUntil([&] { return dueIn.load() == -1; }));
    const int64 beforeDue = kit.DispatchCount();
    EXPECT_TRUE(WaitUntil([&] { return kit.DispatchCount() > beforeDue; }));

    EXPECT_LT(IdlePasses(kit), 10) << "and sleeps again";
    kit.StopEventThread();
    kit.RemoveWindow(&window);
}

TEST(WindowKitEventThreadTest, WakesForAnEventFromTheDisplay)
{
    REQUIRE_DISPLAY();
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    WindowKit kit;
    PressCountingWindow window(std::move(backend));
    kit.AddWindow(&window);
    ASSERT_EQ(window.Show(0, 0, 100, 100), 0);
    kit.StartEventThread(nullptr);
    // The window's mapping and first frame settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(IdlePasses(kit), 10) << "a shown window with nothing to do";

    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.window = Window(window.NativeHandle());
    press.xbutton.x = 12;
    press.xbutton.y = 34;
    press.xbutton.button = Button1;
    press.xbutton.same_screen = True;
    XSendEvent(display, press.xbutton.window, True, ButtonPressMask, &press);
    XFlush(display);
    EXPECT_TRUE(WaitUntil([&] { return window.presses.load() == 1; }));
    XCloseDisplay(display);
    kit.StopEventThread();
    kit.RemoveWindow(&window);
}
