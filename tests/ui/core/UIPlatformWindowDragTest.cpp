// Resizing a window by its grip: the press captures the pointer and returns, and the window
// follows the motion events the kit delivers on its own thread until the drag ends, however
// it ends. Threads meet here (the kit's and the test's).

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "KitFixture.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIElement.h"

namespace {

// A press on it resizes the window, as the window's grip does.
class GripElement : public UIElement {
public:
    explicit GripElement(const PRect& frame)
        : UIElement(frame, nullptr, kElementReceivesClicks, 1, 64000, 1, 64000, 0)
    {
    }
    bool AcceptsClicks(PPoint point) override { return true; }
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override
    {
        static_cast<UIPlatformWindow*>(Window())->PlatformSmoothResize();
        returned = true;
    }
    std::atomic<bool> returned{false};
};

struct Sizes {
    std::mutex mutex;
    std::vector<std::pair<int32, int32>> seen;
    size_t Count()
    {
        std::lock_guard guard(mutex);
        return seen.size();
    }
    std::pair<int32, int32> Last()
    {
        std::lock_guard guard(mutex);
        return seen.empty() ? std::make_pair(0, 0) : seen.back();
    }
};

} // namespace

TEST(UIPlatformWindowDragTest, ResizeKeepsTheHostInsideTheLimitsWhileTheRootFollowsThePointer)
{
    using Type = WindowEvent::Type;
    const struct {
        const char* name;
        std::function<void(KitFixture&, UIPlatformWindow*)> end;
    } endings[] = {
        {"released",
         [](KitFixture& f, UIPlatformWindow* w) {
             f.Inject(w, MakePointerEvent(Type::kPointerReleased, 690, -10));
         }},
        {"another grab", [](KitFixture& f, UIPlatformWindow* w) { f.Backend(w)->LoseCapture(); }},
        {"Escape",
         [](KitFixture& f, UIPlatformWindow* w) {
             WindowEvent event;
             event.type = Type::kKeyPressed;
             event.key = 27;
             f.Inject(w, event);
         }},
        {"unmapped",
         [](KitFixture& f, UIPlatformWindow* w) {
             WindowEvent event;
             event.type = Type::kUnmapped;
             f.Inject(w, event);
         }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        KitFixture fixture;
        UIPlatformWindow* window = fixture.OpenWindow(200, 100);
        Sizes sizes;
        window->SetResizeHandler([&sizes](int32 width, int32 height) {
            std::lock_guard guard(sizes.mutex);
            sizes.seen.emplace_back(width, height);
        });
        auto* grip = new GripElement(PRect{180, 80, 200, 100});
        ASSERT_TRUE(window->LockWindow());
        window->RootElement()->AddChild(grip);
        window->UnlockWindow();
        window->OpenWindow();
        // The layouts, which set limits of their own, are behind us: the window's looper
        // may serve the open's events after the application thread has handed them over.
        fixture.SettleWindow(window);
        window->SetSizeLimits(100, 300, 50, 200);

        fixture.Inject(window, MakePointerEvent(Type::kPointerPressed, 190, 90));
        // The press returned with the pointer held, the resize cursor shown.
        EXPECT_TRUE(WaitUnderWindowLock(window, [&] { return grip->returned.load(); }));
        EXPECT_TRUE(window->IsResizing());
        EXPECT_TRUE(WaitUnderWindowLock(window, [&] { return window->HasPointerCapture(); }));
        EXPECT_EQ(window->SavedCursorShape(), CursorSizeAll);

        fixture.Inject(window,
                       MakePointerEvent(Type::kPointerMoved, 290, 140)); // 100 wider, 50 lower
        EXPECT_TRUE(WaitUnderWindowLock(window, [&] {
            return window->RootElement()->Frame().Width() == 300 && sizes.Count() == 1;
        }));
        EXPECT_EQ(sizes.Last(), std::make_pair(300, 150));
        fixture.Inject(window,
                       MakePointerEvent(Type::kPointerMoved, 690, -10)); // 500 wider, 100 up
        EXPECT_TRUE(WaitUnderWindowLock(window, [&] {
            return window->RootElement()->Frame().Width() == 700 && sizes.Count() == 2;
        }));
        EXPECT_EQ(sizes.Last(), std::make_pair(300, 50)); // the host hears only the limits

        ending.end(fixture, window);
        EXPECT_TRUE(WaitUnderWindowLock(window, [&] { return !window->HasPointerCapture(); }));
        EXPECT_FALSE(window->IsResizing());
        EXPECT_EQ(window->SavedCursorShape(), CursorArrow);
        fixture.Settle();
        EXPECT_EQ(sizes.Count(), 2u); // the end keeps the last step
        ASSERT_TRUE(window->LockWindow());
        EXPECT_EQ(window->RootElement()->Frame().Width(), 700);
        window->UnlockWindow();
    }
}
