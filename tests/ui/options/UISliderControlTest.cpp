// The value slider on the scripted test window and on plain surfaces.
#include "ui/options/UISliderControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SliderTestWindow.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIKeyboard.h"

namespace {

constexpr float kBarWidth = 201;

// 200 pixels past the first.
struct ValueSliderFixture : SliderOnWindow<UISliderControl> {
    explicit ValueSliderFixture(UISliderControl* made) : SliderOnWindow(made, kBarWidth) {}
};

TEST(UISliderControlTest, ConstructionTextsAndRounding)
{
    UISliderControl randomness(100, "Randomness", "%0R %%", 1.0f, 0.0f, "Expected", "Random");
    EXPECT_EQ(randomness.MinText(), "EXPECTED");
    EXPECT_EQ(randomness.MaxText(), "RANDOM");
    randomness.SetValue(0.25f);
    EXPECT_EQ(randomness.Position(), 0.75f);
    EXPECT_EQ(randomness.ValueText(), "Randomness: 75 %");

    EXPECT_EQ(UISliderControl(30, nullptr, nullptr, 0, 1, nullptr, nullptr).PreferredLength(), 260);
    EXPECT_EQ(UISliderControl(40, nullptr, nullptr, 0, 1, nullptr, nullptr).PreferredLength(), 40);

    UISliderControl bytes("Vel=0 Saturation");
    EXPECT_EQ(bytes.DisplayFormat(), "Vel=0 Saturation: %.0f");
    for (const auto& [set, expected] : {std::pair{2.5f, 3.0f}, {254.4f, 254.0f}, {-1.0f, 0.0f}}) {
        bytes.SetValue(set);
        EXPECT_EQ(bytes.GetValue(), expected) << set;
    }
    UISliderControl signedValues(100, nullptr, "%.0f", -10, 10, nullptr, nullptr);
    signedValues.SetValue(-2.5f);
    EXPECT_EQ(signedValues.GetValue(), -2.0f);

    UISliderControl right(100, nullptr, "%.2f", -1, 0, nullptr, nullptr);
    right.rightFormat = "%.0f";
    right.SetValue(-0.9f);             // the part right of the thumb stands for -0.1
    EXPECT_EQ(right.RightText(), "0"); // never "-0"
}

TEST(UISliderControlTest, SingleValuePressesAndEveryRelease)
{
    struct Case {
        const char* name;
        float x;
        int32 buttons;
        int32 modifiers;
        bool reset;
        float expected;
    };
    const Case cases[] = {
        {"left at the far left of 1..0", 0, 1, 0, false, 1.0f},
        {"right: the middle", 150, 2, 0, false, 0.5f},
        {"ctrl-right: the maximum end", 150, 2, kModifierControl, false, 0.0f},
        {"ctrl-left: the minimum end", 150, 1, kModifierControl, false, 1.0f},
        {"right with a reset value", 150, 2, 0, true, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueSliderFixture f(
            new UISliderControl(100, nullptr, "%0R", 1.0f, 0.0f, nullptr, nullptr));
        f.slider->SetValue(0.7f);
        f.slider->hasResetValue = c.reset;
        f.slider->resetValue = 0.2f;
        f.Click(c.x, c.buttons, c.modifiers);
        EXPECT_NEAR(f.slider->value, c.expected, 1e-6);
        EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press, ui_action_release}));
    }
}

TEST(UISliderControlTest, RightButtonDragsAtAFiftiethOfThePointer)
{
    ValueSliderFixture f(new UISliderControl(100, nullptr, "%.1f", 0, 200, nullptr, nullptr));
    f.slider->hasResetValue = true;
    f.slider->resetValue = 100;
    f.Drag(101, 151, 2);
    // 50 pixels of pointer are one pixel of bar: from 100 to 101 of 0..200 over 201 pixels.
    EXPECT_NEAR(f.slider->value, 101.0f * 200 / kBarWidth, 1e-3);
    EXPECT_EQ(f.actions.back(), ui_action_release);
}

TEST(UISliderControlTest, EmptyRangeGivesTheMinimum)
{
    ValueSliderFixture f(new UISliderControl(100, nullptr, "%.1f", 5, 5, nullptr, nullptr));
    f.slider->SetValue(9);
    EXPECT_EQ(f.slider->value, 5.0f);
    EXPECT_EQ(f.slider->Position(), 1.0f);
    f.Click(120);
    EXPECT_EQ(f.slider->value, 5.0f);
    f.slider->MouseWheel(PPoint{}, 3, 0);
    EXPECT_EQ(f.slider->value, 5.0f);
    f.slider->rangeMode = true;
    f.slider->gap = 1;
    f.Click(120);
    EXPECT_FALSE(std::isnan(f.slider->Position2()));
    PBitmap surface(PRect{0, 0, kBarWidth, 20});
    f.slider->Draw(&surface);
}

TEST(UISliderControlTest, TypedValueIsReportedAndUnchangedEnterKeepsIt)
{
    ValueSliderFixture f(new UISliderControl("Level"));
    f.slider->SetValue(100);
    f.Click(50, 1, 0, 2);
    ASSERT_NE(f.window->lastEditor, nullptr);
    EXPECT_EQ(f.window->lastEditor->Setup().text, "100");
    EXPECT_EQ(f.window->lastEditor->Setup().frame.Width(), 64);
    f.window->lastEditor->Type("300", '0');
    f.window->lastEditor->PressEnter();
    EXPECT_EQ(f.slider->value, 255.0f);
    EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press}));

    ValueSliderFixture beats(new UISliderControl(100, nullptr, "%8s", 0, 64, nullptr, nullptr));
    beats.slider->SetValue(13); // "1 5/8 beats" reads back as 8
    beats.Click(50, 1, 0, 2);
    ASSERT_NE(beats.window->lastEditor, nullptr);
    beats.window->lastEditor->PressEnter();
    EXPECT_EQ(beats.slider->value, 13.0f);
    EXPECT_TRUE(beats.actions.empty());

    ValueSliderFixture gone(new UISliderControl("Gone"));
    gone.slider->SetValue(1);
    gone.Click(50, 1, 0, 2);
    TestEditor* editor = gone.window->lastEditor;
    ASSERT_NE(editor, nullptr);
    gone.root->DeleteChild(gone.slider, false);
    editor->Type("7", '7');
    editor->PressEnter();
    EXPECT_TRUE(gone.actions.empty());
}

TEST(UISliderControlTest, WheelReportsAPress)
{
    UISliderControl slider(100, nullptr, "%.3f", 0, 1, nullptr, nullptr);
    slider.SetValue(0.5f);
    std::vector<uint8> actions;
    slider.onChange = [&](UISliderControl*, uint8 action) { actions.push_back(action); };
    slider.MouseWheel(PPoint{}, 3, 0);
    EXPECT_NEAR(slider.value, 0.51f, 1e-6);
    slider.MouseWheel(PPoint{}, -4, kModifierShift);
    EXPECT_NEAR(slider.value, 0.509f, 1e-6);
    slider.MouseWheel(PPoint{}, 1000, 0);
    EXPECT_EQ(slider.value, 1.0f);
    EXPECT_EQ(actions, (std::vector<uint8>{ui_action_press, ui_action_press, ui_action_press}));
    slider.style = kSliderReadOnly;
    slider.MouseWheel(PPoint{}, -3, 0);
    EXPECT_EQ(slider.value, 1.0f);
}

TEST(UISliderControlTest, RangeThumbsSplitBySideAndReleaseOnlyOnChange)
{
    ValueSliderFixture f(new UISliderControl(100, nullptr, "%.0f", 0, 200, nullptr, nullptr));
    f.slider->rangeMode = true;
    f.slider->SetValue(0);
    f.Click(1); // both thumbs at 0: a press on them takes the upper one
    EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press | ui_action_second}));
    f.actions.clear();
    f.Click(150); // the upper one moves, without a drag: no release
    EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press | ui_action_second}));
    f.actions.clear();
    // Nearer the lower thumb, dragged: press, change, release.
    f.Drag(40, 60);
    EXPECT_EQ(f.actions,
              (std::vector<uint8>{ui_action_press, ui_action_change, ui_action_release}));
    EXPECT_NEAR(f.slider->value, 59.0f * 200 / kBarWidth, 1e-3);
    EXPECT_EQ(f.slider->ValueText(), "59-148");
}

// The mirrored pair with a minimum above 0: thumbs meet where value + value2 = max + min.
TEST(UISliderControlTest, MirroredModeStaysInRangeAwayFromZero)
{
    ValueSliderFixture f(new UISliderControl(100, nullptr, "%.1f", 10, 20, nullptr, nullptr));
    f.slider->mirroredMode = true;
    f.slider->SetValue(12);
    f.slider->SetSecondValue(13);
    EXPECT_NEAR(f.slider->Position2(), 0.7f, 1e-6);
    // Drag the first thumb to pixel 182, about 0.9 (value 19): past the second, which follows
    // to about 11, where value + value2 = 30. Events come in whole pixels.
    const float start = 41; // about 0.2
    const float end = 182;
    const float p = (end - 1) / kBarWidth;
    f.Drag(start, end);
    EXPECT_NEAR(f.slider->value, 10 + 10 * p, 1e-4);
    EXPECT_NEAR(f.slider->value2, 20 - 10 * p, 1e-4);
    EXPECT_NEAR(f.slider->value + f.slider->value2, 30.0f, 1e-4);
    EXPECT_NEAR(f.slider->Position2(), p, 1e-5);
    EXPECT_EQ(f.actions.back(), ui_action_release);

    // The second thumb dragged to about 0.2 from the left is about 18 counted from the maximum
    // end and pushes the first back to about 12, where they meet.
    const float q = (start - 1) / kBarWidth;
    f.Drag(end + 1, start);
    EXPECT_NEAR(f.slider->value2, 20 - 10 * q, 1e-4);
    EXPECT_NEAR(f.slider->value, 10 + 10 * q, 1e-4);
    EXPECT_NEAR(f.slider->value + f.slider->value2, 30.0f, 1e-4);
    EXPECT_EQ(f.actions.back(), ui_action_release | ui_action_second);
}

TEST(UISliderControlTest, TrackStylesOnASurface)
{
    UISliderControl slider(100, nullptr, "", 0, 1, nullptr, nullptr);
    slider.SetFrame(PRect{0, 0, 100, 20});
    slider.trackStyle = kTrackTrafficLight;
    PBitmap surface(PRect{0, 0, 100, 20});
    const struct {
        float position;
        uint32 color;
    } lights[] = {{0, 0xFFFF0000}, {0.5f, 0xFFFFE800}, {1, 0xFF5BEE70}};
    for (const auto& light : lights) {
        slider.SetValue(light.position);
        slider.Draw(&surface);
        EXPECT_EQ(slider.trackParam1, light.color) << light.position;
    }

    // The thumb line: black at L + 1 + v, grey beside it.
    slider.trackStyle = kTrackGrey;
    slider.SetValue(0.5f);
    PBitmap grey(PRect{0, 0, 100, 20});
    slider.Draw(&grey);
    EXPECT_EQ(grey.PixelAt(51, 10), 0xFF000000u);
    EXPECT_EQ(grey.PixelAt(50, 10), 0xFF666666u);
    EXPECT_EQ(grey.PixelAt(52, 10), 0xFF666666u);

    // The hue ramp keeps inside the frame's edge column.
    slider.trackStyle = kTrackHueHSV;
    slider.trackParam1 = 255;
    slider.trackParam2 = 255;
    slider.style = kSliderNoThumbLine;
    PBitmap hue(PRect{0, 0, 100, 20});
    slider.Draw(&hue);
    EXPECT_EQ(hue.PixelAt(1, 10), 0xFFFF0000u); // hue 0
    EXPECT_NE(hue.PixelAt(60, 10), hue.PixelAt(1, 10));
}

// The press captures the pointer and returns; each motion event moves the thumb and reports;
// however the drag ends, the slider keeps the last step and reports its release once.
TEST(UISliderControlTest, ADragFollowsEventsAndEndsWithOneReleaseHoweverItEnds)
{
    for (const bool range : {false, true}) {
        for (const DragEnding& end : kEveryDragEnding) {
            SCOPED_TRACE(std::string(end.name) + (range ? " range" : " single"));
            ValueSliderFixture f(
                new UISliderControl(100, nullptr, "%.0f", 0, 200, nullptr, nullptr));
            f.slider->rangeMode = range; // both thumbs at 0: the press takes the upper one
            f.slider->SetValue(0);
            const auto moved = [&] { return range ? f.slider->value2 : f.slider->value; };
            const uint8 second = range ? ui_action_second : 0;
            SendPress(f.window.get(), PPoint{41, 2});
            EXPECT_TRUE(f.window->HasPointerCapture()); // the press returned; the drag stands
            EXPECT_NEAR(moved(), 40.0f * 200 / kBarWidth, 1e-3);
            SendMove(f.window.get(), PPoint{81, 2});
            EXPECT_NEAR(moved(), 80.0f * 200 / kBarWidth, 1e-3);
            SendMove(f.window.get(), PPoint{121, 2});
            end.end(f.window.get(), PPoint{121, 2});
            EXPECT_FALSE(f.window->HasPointerCapture());
            EXPECT_NEAR(moved(), 120.0f * 200 / kBarWidth, 1e-3);
            EXPECT_EQ(f.actions, (std::vector<uint8>{uint8(ui_action_press | second), second,
                                                     second, uint8(ui_action_release | second)}));
            // The next press is taken again: the drag left nothing behind.
            f.actions.clear();
            f.Click(21);
            EXPECT_EQ(f.actions.front(), ui_action_press);
        }
    }
}

} // namespace
