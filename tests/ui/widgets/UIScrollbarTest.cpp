// Scroll bars: thickness from the theme, the thumb arithmetic, jumps, paging and held arrows
// as window tasks on a manual clock, thumb drags and zoom handles fed by motion events, the
// wheel's frame step and the trackpad.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TestPlatformWindow.h"
#include "WidgetTestSupport.h"
#include "framework/PTime.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIScrollbar.h"

namespace {

// A 100 x 250 view on 1000 px of content with a vertical bar beside it whose track, between
// two 14 px arrows, is 200 px long.
struct BarFixture {
    explicit BarFixture(float contentHeight = 1000)
        : useClock(&clock), window(new TestPlatformWindow(300, 300))
    {
        LoadWidgetFonts();
        clock.SetAdvanceOnSleep(true);
        UIElement* root = new UIElement;
        view = new UIElement;
        root->AddChild(view);
        bar = new UIScrollbar(PRect{100, 0, 114, 228}, "bar", UIScrollbar::kVertical, view);
        root->AddChild(bar);
        window->SetRootElement(root, true, false);
        view->SetFrame(PRect{0, 0, 100, 250});
        bar->SetFrame(PRect{100, 0, 100 + bar->thickness, 228});
        view->SetScrollContent(PRect{0, 0, 100, contentHeight}, false);
        PBitmap surface(PRect{0, 0, 300, 300});
        surface.clip = surface.Frame();
        bar->Draw(&surface); // places the arrows
    }
    float Offset() const { return view->ScrollState()->offset.y; }
    void ScrollTo(float y) { view->ScrollTo(PPoint{0, y}, true); }

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UIElement* view = nullptr;
    UIScrollbar* bar = nullptr;
};

TEST(UIScrollbarTest, ThicknessFromTheTheme)
{
    LoadWidgetFonts();
    const struct {
        uint32 width;
        float thickness;
    } cases[] = {{0, 14}, {1, 16}, {61, 16}, {8, 8}, {60, 60}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(UIScrollbar::ThicknessFromTheme(c.width), c.thickness);
    }
}

TEST(UIScrollbarTest, ThumbFollowsTheVisibleFraction)
{
    BarFixture f;
    ASSERT_EQ(f.bar->thickness, 14);
    ASSERT_EQ(f.bar->startArrowRect.Height(), 14);
    float position = 0, size = 0;
    f.bar->GetScrollPosition(&position, &size);
    EXPECT_EQ(size, 0.25f);
    EXPECT_EQ(position, 0);
    PRect thumb = f.bar->GetThumbRect();
    EXPECT_EQ(thumb.Height(), 50);
    EXPECT_EQ(thumb.top, 14);
    EXPECT_EQ(thumb.left, 100);

    f.ScrollTo(375); // the middle of the 750 px range
    f.bar->GetScrollPosition(&position, &size);
    EXPECT_EQ(position, 0.5f);
    thumb = f.bar->GetThumbRect();
    EXPECT_EQ(thumb.top - 14, 75);

    f.view->SetScrollContent(PRect{0, 0, 100, 100000}, false);
    EXPECT_EQ(f.bar->GetThumbRect().Height(), f.bar->thickness); // never thinner than the bar
}

TEST(UIScrollbarTest, ShortContentFillsTheTrackAndStartsNoDrag)
{
    BarFixture f(100);
    float position = 1, size = 0;
    f.bar->GetScrollPosition(&position, &size);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(f.bar->GetThumbRect().Height(), 200);
    SendPress(f.window.get(), PPoint{105, 100});
    EXPECT_FALSE(f.window->HasPointerCapture()); // no drag
    EXPECT_FALSE(f.bar->thumbDragging);
    EXPECT_FALSE(f.bar->busy);
    SendRelease(f.window.get(), PPoint{105, 100});
}

// The bar's tasks run on a manual clock moved by hand, a millisecond at a time, each step
// once the window's task thread sleeps again (or has nothing left to do).
void Pass(BarFixture& f, int64 microseconds)
{
    for (int64 moved = 0; moved < microseconds; moved += 1000) {
        ASSERT_TRUE(f.clock.WaitForSleepers(1) || f.window->CountTasks() == 0);
        f.clock.Advance(1000);
    }
    ASSERT_TRUE(f.clock.WaitForSleepers(1) || f.window->CountTasks() == 0);
}

float LockedOffset(BarFixture& f)
{
    EXPECT_TRUE(f.window->LockWindow());
    const float offset = f.Offset();
    f.window->UnlockWindow();
    return offset;
}

// A press on the track pages toward the pointer at once, again 200 ms later and then every
// 100 ms while the button is held (window tasks); the release ends the paging.
TEST(UIScrollbarTest, PagingWaitsLongerBeforeTheFirstRepeat)
{
    const struct {
        int64 held; // microseconds
        int32 buttons;
        float offset;
    } cases[] = {
        {199000, 1, 250}, {200000, 1, 500}, {299000, 1, 500},
        {300000, 1, 750}, {200000, 2, 250}, // the right button pages half a view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        BarFixture f;
        f.clock.SetAdvanceOnSleep(false);
        const PPoint below{105, 200};
        SendPress(f.window.get(), below, c.buttons);
        EXPECT_TRUE(f.window->HasPointerCapture()); // the press returned
        EXPECT_EQ(LockedOffset(f), c.buttons == 1 ? 250 : 125);
        Pass(f, c.held);
        EXPECT_EQ(LockedOffset(f), c.offset);
        SendRelease(f.window.get(), below);
        EXPECT_FALSE(f.bar->busy);
        Pass(f, 300000);
        EXPECT_EQ(LockedOffset(f), c.offset); // nothing more after the release
        f.clock.SetAdvanceOnSleep(true);
    }
}

// A held arrow gives an impulse at the press and one every 50 ms until the release, lit
// meanwhile; however the hold ends, the arrow goes out and the bar takes presses again.
TEST(UIScrollbarTest, AHeldArrowRepeatsItsImpulseUntilTheHoldEnds)
{
    for (const DragEnding& ending : kEveryDragEnding) {
        SCOPED_TRACE(ending.name);
        BarFixture f;
        f.clock.SetAdvanceOnSleep(false);
        const PPoint arrow{105, 220};
        const int64 pressed = PSystemTime();
        SendPress(f.window.get(), arrow);
        EXPECT_TRUE(f.bar->endArrowPressed);
        EXPECT_TRUE(f.bar->busy);
        Pass(f, 160000);
        ASSERT_TRUE(f.window->LockWindow());
        EXPECT_EQ(f.bar->inertia.lastImpulse - pressed, 150000); // at 0, 50, 100 and 150 ms
        EXPECT_GT(f.bar->inertia.speed, 0);
        f.window->UnlockWindow();
        ending.end(f.window.get(), arrow);
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_FALSE(f.bar->endArrowPressed);
        EXPECT_FALSE(f.bar->busy);
        const int64 last = f.bar->inertia.lastImpulse;
        Pass(f, 100000);
        EXPECT_EQ(f.bar->inertia.lastImpulse, last);
        f.clock.SetAdvanceOnSleep(true);
    }
}

TEST(UIScrollbarTest, DoubleClicksOnArrowsJump)
{
    BarFixture f;
    f.bar->MouseDown(PPoint{105, 220}, 1, 2, 0);
    EXPECT_EQ(f.Offset(), 750);
    f.bar->MouseDown(PPoint{105, 5}, 1, 2, 0);
    EXPECT_EQ(f.Offset(), 0);
    EXPECT_TRUE(f.window->CountTasks() == 0); // no wheel impulse was given
}

TEST(UIScrollbarTest, DraggingTheThumbScrollsProportionally)
{
    BarFixture f;
    // Grab the thumb 10 px into it and move it 75 px down: half the free track.
    SendPress(f.window.get(), PPoint{105, 24});
    EXPECT_TRUE(f.bar->thumbDragging);
    SendMove(f.window.get(), PPoint{105, 99});
    EXPECT_EQ(f.Offset(), 375);
    SendRelease(f.window.get(), PPoint{105, 99});
    EXPECT_EQ(f.Offset(), 375);
    EXPECT_FALSE(f.bar->thumbDragging);
    EXPECT_FALSE(f.bar->busy);

    // The right button drags a tenth as fast; the end, however it comes, keeps the last step.
    for (const DragEnding& ending : kEveryDragEnding) {
        SCOPED_TRACE(ending.name);
        BarFixture slow;
        const PPoint thumb{105, 24};
        SendPress(slow.window.get(), thumb, 2);
        SendMove(slow.window.get(), PPoint{105, 99}, 2); // 7.5 px of thumb: 37.5 px of view
        EXPECT_EQ(slow.Offset(), 38);
        ending.end(slow.window.get(), PPoint{105, 99});
        EXPECT_EQ(slow.Offset(), 38);
        EXPECT_FALSE(slow.bar->thumbDragging);
        EXPECT_FALSE(slow.window->HasPointerCapture());
    }
}

TEST(UIScrollbarTest, StartHandleKeepsTheShortestThumb)
{
    BarFixture f;
    f.bar->SetOptions(ZoomHandles);
    struct Call {
        float length, start;
        int32 kind;
    };
    std::vector<Call> calls;
    f.bar->zoomUserData = &calls;
    f.bar->zoomCallback = [](float length, float start, void* user, int32 kind) {
        static_cast<std::vector<Call>*>(user)->push_back({length, start, kind});
    };
    // The start handle (top 14 px of the thumb at 14..64) dragged 100 px down, past the end.
    SendPress(f.window.get(), PPoint{105, 16});
    EXPECT_TRUE(f.bar->handleDragging);
    SendMove(f.window.get(), PPoint{105, 116});
    SendRelease(f.window.get(), PPoint{105, 116});
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().kind, ZoomStart);
    EXPECT_EQ(f.bar->thumbRect.Height(), 16);
    EXPECT_EQ(calls.back().length, std::floor(250.0f * 200 / 16 + 0.5f));
    EXPECT_FALSE(f.bar->handleDragging);
}

TEST(UIScrollbarTest, ThumbDoubleClickTogglesZoomToFit)
{
    BarFixture f;
    std::vector<int32> kinds;
    std::vector<float> lengths;
    struct Record {
        std::vector<int32>* kinds;
        std::vector<float>* lengths;
    } record{&kinds, &lengths};
    f.bar->zoomUserData = &record;
    f.bar->zoomCallback = [](float length, float start, void* user, int32 kind) {
        auto* r = static_cast<Record*>(user);
        r->kinds->push_back(kind);
        r->lengths->push_back(length);
    };
    f.ScrollTo(100);
    f.bar->MouseDown(PPoint{105, 40}, 1, 2, 0);
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(lengths[0], 250); // asks for a fit of the visible length
    EXPECT_EQ(f.bar->savedContentRect.bottom, 1000);
    EXPECT_EQ(f.bar->savedOffset.y, 100);
    // The owner fits the content; a second double click restores the saved view.
    f.view->SetScrollContent(PRect{0, 0, 100, 250}, false);
    f.ScrollTo(0);
    f.bar->MouseDown(PPoint{105, 40}, 1, 2, 0);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[1], ZoomFit);
    EXPECT_EQ(lengths[1], 1000);
    EXPECT_EQ(f.Offset(), 100);
}

TEST(UIScrollbarTest, WheelStopsAtTheLastFullView)
{
    const struct {
        float offset;
        float speed;
        float expected;
        bool goesOn;
    } cases[] = {
        {700, 20, 720, true},
        // Past content end less the visible length (750): there, and stop. The bar itself
        // is shorter than the view, so a limit taken from its own length (772) would let the
        // wheel run on against the clamp.
        {745, 20, 750, false},
        {10, -20, 0, false},
        {0, -4, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        BarFixture f;
        f.ScrollTo(c.offset);
        f.bar->inertia.speed = c.speed;
        EXPECT_EQ(f.bar->ApplyInertia(), c.goesOn);
        EXPECT_EQ(f.Offset(), c.expected);
        EXPECT_EQ(f.bar->inertia.speed == 0, !c.goesOn);
    }
}

TEST(UIScrollbarTest, TrackpadUsesTheBarsOwnAxis)
{
    BarFixture f;
    f.bar->Trackpad(PPoint{}, 30, 0, 0); // across a vertical bar: nothing
    EXPECT_EQ(f.Offset(), 0);
    f.bar->Trackpad(PPoint{}, 0, 40, 0);
    EXPECT_EQ(f.Offset(), 40);
    f.bar->Trackpad(PPoint{}, 0, 5000, 0);
    EXPECT_EQ(f.Offset(), 750);
    f.bar->Trackpad(PPoint{}, 0, -5000, 0);
    EXPECT_EQ(f.Offset(), 0);
}

TEST(UIScrollbarTest, ThumbFillsDifferByOrientation)
{
    LoadWidgetFonts();
    UIElement view;
    view.SetFrame(PRect{0, 0, 200, 100});
    view.SetScrollContent(PRect{0, 0, 800, 100}, false);
    view.ScrollTo(PPoint{300, 0}, true); // away from the arrows, which are drawn last
    UIScrollbar horizontal(PRect{0, 100, 200, 114}, "h", UIScrollbar::kHorizontal, &view);
    PBitmap surface(PRect{0, 0, 220, 120});
    surface.clip = surface.Frame();
    horizontal.Draw(&surface);
    const PRect thumb = horizontal.thumbRect;
    const uint32 knob = surface.PixelAt(int32(thumb.left) + 5, 107);
    EXPECT_EQ(surface.PixelAt(int32(thumb.left) - 1, 107), knob); // one pixel beyond each end
    EXPECT_EQ(surface.PixelAt(int32(thumb.right), 107), knob);
    EXPECT_NE(surface.PixelAt(int32(thumb.left) + 5, 100), knob); // inset across

    UIScrollbar vertical(PRect{200, 0, 214, 100}, "v", UIScrollbar::kVertical, &view);
    view.SetScrollContent(PRect{0, 0, 200, 400}, false);
    PBitmap other(PRect{0, 0, 220, 120});
    other.clip = other.Frame();
    vertical.Draw(&other);
    const PRect vthumb = vertical.thumbRect;
    const uint32 vknob = other.PixelAt(207, int32(vthumb.top) + 5);
    EXPECT_NE(other.PixelAt(207, int32(vthumb.top)), vknob); // inset by one pixel
    EXPECT_NE(other.PixelAt(200, int32(vthumb.top) + 5), vknob);
}

} // namespace
