// A number field in a real X11 window on the test display, its plain look dragged upward and
// back through the X server's test extension while a host run-loop stand-in serves the
// window kit: every step of a 3 s drag is shown before the next one goes, the stand-in's own
// 10 ms timer keeps running meanwhile (the press returned), and the drag reports its release
// once. Skips without Xvfb.
#include <gtest/gtest.h>

#include "KitFixture.h"
#include "VirtualDisplay.h"
#include "X11DragDrive.h"
#include "ui/core/PFontManager.h"
#include "ui/values/UIValueSelector.h"

namespace {

TEST(UIValueSelectorX11Test, EveryStepOfAVerticalDragShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    X11TestServer server(VirtualDisplay::Get().Name());
    if (!server.HasTestExtension())
        GTEST_SKIP() << "the X server has no test extension";
    PFontManager* fonts = PFontManager::Get();
    if (fonts->FaceCount() == 0) {
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
    }
    KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name(), true);
    UIPlatformWindow* window = fixture.OpenWindow(200, 300);
    window->OpenWindow();

    // 0 to 200 in whole steps; the plain look moves one step per 4 px upward.
    auto* field = new UIValueSelector<int>(kSelectorPlainLook);
    int32 releases = 0;
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(field);
    field->SetFrame(PRect{20, 250, 140, 270});
    field->SetRange(0, 200, 1, 1, "%d", nullptr);
    field->SetValue(100);
    field->onRelease = [&](UIValueSelector<int>*) { releases++; };
    window->UnlockWindow();
    const unsigned long native = server.WaitViewable(window);
    ASSERT_NE(native, 0u);

    // Up and back over 50 steps of 4 px from the press.
    const auto offset = [](int32 step) { return step / 50 % 2 == 0 ? step % 50 : 50 - step % 50; };
    const PPoint from{40, 260};
    X11DragDrive drive{server.display, native, window, fixture.loop.get(), PRect{}};
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            if (window->LockWindow()) {
                releases = 0; // this run's alone
                field->SetValue(100);
                window->UnlockWindow();
            }
            return drive.Drag(
                from, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{from.x, from.y - 4 * float(offset(step))};
                },
                [&](int32 step) { return field->CurrentValue() == 100 + offset(step); });
        },
        "the number field");
    ASSERT_TRUE(WaitUnderWindowLock(window, [&] { return !window->HasPointerCapture(); }));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(releases, 1);
    window->UnlockWindow();
}

} // namespace
