// A scroll bar's thumb and a list's rubber band in a real X11 window on the test display,
// dragged through the X server's test extension while a host run-loop stand-in serves the
// window kit: every step of a 3 s drag is shown before the next one goes, and the
// stand-in's own 10 ms timer keeps running meanwhile (the press returned). Skips without Xvfb.
#include <gtest/gtest.h>

#include <cmath>

#include "KitFixture.h"
#include "VirtualDisplay.h"
#include "WidgetTestSupport.h"
#include "X11DragDrive.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIScrollbar.h"

namespace {

// Back and forth over 50 steps from 0.
int32 Offset(int32 step)
{
    return step / 50 % 2 == 0 ? step % 50 : 50 - step % 50;
}

struct X11WidgetFixture {
    X11WidgetFixture()
        : server(VirtualDisplay::Get().Name()),
          kit(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name(), true)
    {
        LoadWidgetFonts();
        window = kit.OpenWindow(300, 300);
        window->OpenWindow();
    }
    // Once the window shows on the server and has drawn everything: its X window.
    unsigned long Shown()
    {
        const unsigned long native = server.WaitViewable(window);
        EXPECT_TRUE(WaitUnderWindowLock(window, [&] { return !window->IsDirty(); }));
        return native;
    }

    X11TestServer server;
    KitFixture kit;
    UIPlatformWindow* window = nullptr;
};

#define REQUIRE_TEST_SERVER(fixture)                                                               \
    if (!(fixture).server.HasTestExtension())                                                      \
    GTEST_SKIP() << "the X server has no test extension"

TEST(UIWidgetsX11Test, EveryStepOfAScrollBarThumbDragShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    X11WidgetFixture f;
    REQUIRE_TEST_SERVER(f);
    // A 100 x 250 view on 1000 px of content, its bar beside it.
    ASSERT_TRUE(f.window->LockWindow());
    UIElement* root = f.window->RootElement();
    auto* view = new UIElement;
    root->AddChild(view);
    auto* bar = new UIScrollbar(PRect{100, 0, 114, 228}, "bar", UIScrollbar::kVertical, view);
    root->AddChild(bar);
    view->SetFrame(PRect{0, 0, 100, 250});
    bar->SetFrame(PRect{100, 0, 100 + bar->thickness, 228});
    view->SetScrollContent(PRect{0, 0, 100, 1000}, false);
    f.window->UnlockWindow();
    const unsigned long native = f.Shown();
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(f.window->LockWindow());
    const PRect thumb = bar->GetThumbRect();
    f.window->UnlockWindow();
    ASSERT_GT(thumb.Height(), 10);

    // The thumb follows the pointer 2 px a step, over 100 px of its track; a run tried again
    // starts with the view scrolled back to its top, where the thumb was pressed first.
    const PPoint from{(thumb.left + thumb.right) / 2, thumb.top + 5};
    X11DragDrive drive{f.server.display, native, f.window, f.kit.loop.get(), PRect{}};
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            EXPECT_TRUE(WaitUnderWindowLock(f.window, [&] {
                if (f.window->HasPointerCapture() || bar->thumbDragging)
                    return false;
                view->ScrollTo(PPoint{0, 0}, true);
                return bar->GetThumbRect().top == thumb.top;
            }));
            return drive.Drag(
                from, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{from.x, from.y + 2 * float(Offset(step))};
                },
                [&](int32 step) {
                    return std::fabs(bar->GetThumbRect().top -
                                     (thumb.top + 2 * float(Offset(step)))) < 0.5f;
                });
        },
        "the scroll bar's thumb");
    EXPECT_TRUE(WaitUnderWindowLock(f.window, [&] {
        return !f.window->HasPointerCapture() && !bar->thumbDragging && !bar->busy;
    }));
}

TEST(UIWidgetsX11Test, EveryStepOfARubberBandShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    X11WidgetFixture f;
    REQUIRE_TEST_SERVER(f);
    ASSERT_TRUE(f.window->LockWindow());
    auto* list = new UIList(true);
    list->margin = 0;
    list->rowGap = 0;
    list->listFlags |= RubberBand;
    f.window->RootElement()->AddChild(list);
    list->SetFrame(PRect{0, 0, 300, 300});
    for (int32 i = 0; i < 12; i++)
        list->AddElement(new UIElement(PRect{0, 0, 50, 20}, nullptr, 0, 1, 64000, 20, 20, 0));
    list->LayoutItems(true);
    f.window->UnlockWindow();
    const unsigned long native = f.Shown();
    ASSERT_NE(native, 0u);

    // The band's corner goes down and back 4 px a step, over 10 rows.
    const PPoint from{250, 5};
    const auto at = [&](int32 step) {
        return PPoint{from.x - 2 * float(Offset(step)), from.y + 4 * float(Offset(step))};
    };
    X11DragDrive drive{f.server.display, native, f.window, f.kit.loop.get(), PRect{}};
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            return drive.Drag(from, 3000000, 30000, at, [&](int32 step) {
                const PPoint end = list->BandEnd();
                return list->IsBandActive() && end.x == at(step).x && end.y == at(step).y;
            });
        },
        "the list's rubber band");
    EXPECT_TRUE(WaitUnderWindowLock(
        f.window, [&] { return !f.window->HasPointerCapture() && !list->IsBandActive(); }));
}

} // namespace
