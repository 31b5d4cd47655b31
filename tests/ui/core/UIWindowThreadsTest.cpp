// The window's threads together: invalidations from one thread, draw passes from another
// and a fade on the task thread, all through the window lock. Meant for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestPlatformWindow.h"
#include "framework/PTime.h"

namespace {

TEST(UIWindowThreadsTest, InvalidateDrawAndFadeTogether)
{
    PManualClock clock;
    clock.SetAdvanceOnSleep(true); // the task thread runs pass after pass
    ScopedClockForTesting useClock(&clock);
    TestWindowPtr window(new TestPlatformWindow(200, 100));
    PaintElement* root = new PaintElement(FrameOf(0, 0, 200, 100), kElementDrawsItself);
    window->SetRootElement(root, true, false);
    PaintElement* panel = new PaintElement(FrameOf(0, 0, 60, 40), kElementDrawsItself);
    PPoint at{20, 20};
    const layer_id id = window->AddLayer(panel, at, 0, 0, 0, false);
    window->AnimateLayer(id, uint64(PSystemTime()), 2000000, true, 0, 1, 0, 0, PRect{}, PRect{},
                         false, false, false);

    std::atomic<bool> stop{false};
    std::thread invalidating([&] {
        for (int32 i = 0; i < 400; i++) {
            PRect rect = FrameOf(float(i % 150), float(i % 60), 30, 30);
            window->Invalidate(rect, 0);
        }
    });
    std::thread drawing([&] {
        while (!stop)
            window->DrawWindowCallback();
    });
    invalidating.join();
    stop = true;
    drawing.join();
    window->DrawWindowCallback();
    EXPECT_FALSE(window->IsDirty());
    window->LockWindow();
    EXPECT_GE(window->FindLayer(id)->opacity, 0.0f);
    window->UnlockWindow();
}

} // namespace
