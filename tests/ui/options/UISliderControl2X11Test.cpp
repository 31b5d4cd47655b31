// An option slider in a real X11 window on the test display, its thumb dragged through the X
// server's test extension while a host run-loop stand-in serves the window kit: every step of
// a 3 s drag is shown before the next one goes, the stand-in's own 10 ms timer keeps running
// meanwhile (the press returned), and the drag reports its release once. Skips without Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "KitFixture.h"
#include "VirtualDisplay.h"
#include "X11DragDrive.h"
#include "ui/core/PFontManager.h"
#include "ui/options/UISliderControl2.h"

namespace {

TEST(UISliderControl2X11Test, EveryStepOfAThumbDragShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    X11TestServer server(VirtualDisplay::Get().Name());
    if (!server.HasTestExtension())
        GTEST_SKIP() << "the X server has no test extension";
    PFontManager* fonts = PFontManager::Get();
    fonts->LoadEmbeddedFonts();
    fonts->RegisterFontFiles("system", "Roboto");
    KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name(), true);
    UIPlatformWindow* window = fixture.OpenWindow(500, 100);
    window->OpenWindow();

    // 0 to 400 over 400 pixels, in whole steps: the value is the pointer's x in the frame.
    constexpr float kLeft = 20;
    auto* slider = new UISliderControl2(nullptr, "%.0f", 0, 400, nullptr, nullptr, 0);
    std::vector<uint8> actions;
    ASSERT_TRUE(window->LockWindow());
    slider->ComputePreferredSize();
    window->RootElement()->AddChild(slider);
    slider->SetFrame(PRect{kLeft, 20, kLeft + 400, 20 + slider->LineHeight()});
    slider->step = 1;
    slider->SetValue(0);
    slider->onChange = [&](UISliderControl2*, uint8 action) { actions.push_back(action); };
    const float y = 20 + slider->LineHeight() / 2;
    window->UnlockWindow();
    const unsigned long native = server.WaitViewable(window);
    ASSERT_NE(native, 0u);

    // Back and forth over 50 steps of 4 pixels from 100.
    const auto offset = [](int32 step) { return step / 50 % 2 == 0 ? step % 50 : 50 - step % 50; };
    X11DragDrive drive{server.display, native, window, fixture.loop.get(), PRect{}};
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            if (window->LockWindow()) {
                actions.clear();     // the reports of this run alone
                slider->SetValue(0); // a release is reported against the value before the press
                window->UnlockWindow();
            }
            return drive.Drag(
                PPoint{kLeft + 100, y}, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{kLeft + 100 + 4 * float(offset(step)), y};
                },
                [&](int32 step) { return slider->value == float(100 + 4 * offset(step)); });
        },
        "the slider's thumb");
    ASSERT_TRUE(WaitUnderWindowLock(window, [&] { return !window->HasPointerCapture(); }));
    ASSERT_TRUE(window->LockWindow());
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions.front(), ui_action_press);
    EXPECT_EQ(actions.back(), ui_action_release);
    EXPECT_EQ(std::count(actions.begin(), actions.end(), ui_action_release), 1);
    window->UnlockWindow();
}

} // namespace
