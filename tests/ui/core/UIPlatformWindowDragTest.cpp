// Resizing and moving a window by the pointer: the pointer loops run on the window's thread
// while the test moves the offscreen pointer and finally lets go.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "KitFixture.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIElement.h"

namespace {

// Polls `ready` for up to two seconds.
template <typename Ready> bool Eventually(Ready ready)
{
    for (int32 i = 0; i < 2000; i++) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A press on it starts the pointer loop, as the window's grip and title bar do.
class DragElement : public UIElement {
public:
    DragElement(const PRect& frame, bool resize)
        : UIElement(frame, nullptr, kElementReceivesClicks, 1, 64000, 1, 64000, 0),
          fResize(resize)
    {
    }
    bool AcceptsClicks(PPoint point) override { return true; }
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override
    {
        auto* window = static_cast<UIPlatformWindow*>(Window());
        if (fResize)
            window->PlatformSmoothResize();
        else
            window->PlatformSmoothMove();
        finished = true;
    }
    std::atomic<bool> finished{false};

private:
    bool fResize;
};

// Holds the button down at (x, y) and presses there, which starts the element's loop.
void PressAt(KitFixture& fixture, UIPlatformWindow* window, float x, float y)
{
    fixture.Backend(window)->SetPointer(x, y, 1);
    WindowEvent press;
    press.type = WindowEvent::Type::kPointerPressed;
    press.x = x;
    press.y = y;
    press.button = 1;
    press.clicks = 1;
    fixture.Inject(window, press);
}

struct Sizes {
    std::mutex mutex;
    std::vector<std::pair<int32, int32>> seen;
    size_t Count()
    {
        std::lock_guard guard(mutex);
        return seen.size();
    }
};

} // namespace

TEST(UIPlatformWindowDragTest, ResizeKeepsTheHostInsideTheLimitsWhileTheRootFollowsThePointer)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    Sizes sizes;
    window->SetResizeHandler([&sizes](int32 width, int32 height) {
        std::lock_guard guard(sizes.mutex);
        sizes.seen.emplace_back(width, height);
    });
    auto* grip = new DragElement(PRect{180, 80, 200, 100}, true);
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(grip);
    window->UnlockWindow();
    fixture.Settle(); // the layouts, which set limits of their own, are behind us
    window->SetSizeLimits(100, 300, 50, 200);
    OffscreenBackend* backend = fixture.Backend(window);
    PressAt(fixture, window, 190, 90);
    ASSERT_TRUE(Eventually([&] { return window->IsResizing(); }));
    EXPECT_EQ(window->SavedCursorShape(), CursorSizeAll);

    backend->SetPointer(690, -10, 1); // 500 wider, 100 lower than the start
    ASSERT_TRUE(Eventually([&] { return sizes.Count() > 0; }));
    backend->SetPointer(690, -10, 0);
    ASSERT_TRUE(Eventually([&] { return grip->finished.load(); }));
    EXPECT_FALSE(window->IsResizing());
    fixture.Settle();

    std::lock_guard guard(sizes.mutex);
    EXPECT_EQ(sizes.seen.back(), std::make_pair(300, 50));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(window->RootElement()->Frame().Width(), 700);
    EXPECT_EQ(window->SavedCursorShape(), CursorArrow);
    window->UnlockWindow();
}

TEST(UIPlatformWindowDragTest, MoveFollowsThePointerFromTheWindowsOrigin)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(120, 80);
    OffscreenBackend* backend = fixture.Backend(window);
    auto* bar = new DragElement(PRect{0, 0, 120, 20}, false);
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(bar);
    window->UnlockWindow();
    int32 startX = 0, startY = 0;
    backend->ScreenOrigin(&startX, &startY);
    PressAt(fixture, window, 10, 10);
    ASSERT_TRUE(Eventually([&] { return window->SavedCursorShape() == CursorGrab; }));
    backend->SetPointer(40, 50, 1);
    ASSERT_TRUE(Eventually([&] {
        int32 x = 0, y = 0;
        backend->ScreenOrigin(&x, &y);
        return x == startX + 30 && y == startY + 40;
    }));
    backend->SetPointer(40, 50, 0);
    ASSERT_TRUE(Eventually([&] { return bar->finished.load(); }));
    EXPECT_EQ(window->SavedCursorShape(), CursorArrow);
}
