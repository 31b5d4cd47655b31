// The option slider on the scripted test window: presses, drags and the wheel on a manual
// clock, typed entries answered through the scripted editor, drawing on a plain surface.
#include "ui/options/UISliderControl2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "SliderTestWindow.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIKeyboard.h"

namespace {

// Checks the slider's texts, value rules, input handling and painted pixels. Tests that need only
// values or pixels build the slider directly, while those with presses, drags or typed entries
// hand a new one to SliderFixture, which puts it on the test window and gathers its reports in
// `actions`. Most expectations pair the value reached with the exact list of reports, because a
// gesture that leaves the value as it was must not report a release. The text tests compare a
// surface against one drawn without texts, so only the ink of the texts counts.
constexpr float kWidth = 200;

using SliderFixture = SliderOnWindow<UISliderControl2>;

TEST(UISliderControl2Test, LabelsBecomeTextBeforeTheFormat)
{
    struct Case {
        const char* label;
        const char* format;
        const char* display;
    };
    // The separator depends on how the label ends: "Offset notes:" gets a space, "Gain" gets a
    // colon and a space, and "Gain " gets nothing more. An empty or null label adds no separator
    // at all.
    const Case cases[] = {
        {"Offset notes:", "%0F %%", "Offset notes: %0F %%"},
        {"Gain", "%.1f", "Gain: %.1f"},
        {"Gain ", "%.1f", "Gain %.1f"},
        {"", "%s", "%s"},
        {nullptr, nullptr, ""},
        {"Mix 50%", "%0F", "Mix 50%%: %0F"}, // a label's '%' is text
    };
    for (const Case& c : cases) {
        UISliderControl2 slider(c.label, c.format, 0, 1, "low", nullptr, 0);
        EXPECT_EQ(slider.DisplayFormat(), c.display);
        EXPECT_EQ(slider.MinText(), "LOW");
        EXPECT_TRUE(slider.MaxText().IsEmpty());
    }
    // %0F shows a hundred times the value, so the unset slider's -123450 % stands for -1234.5,
    // which lies outside the range of 0 to 1.
    UISliderControl2 fresh("Offset notes:", "%0F %%", 0, 1, nullptr, nullptr, 0);
    EXPECT_EQ(fresh.ValueText(), "Offset notes: -123450 %"); // unset until SetValue
    fresh.SetValue(0.5f);
    EXPECT_EQ(fresh.ValueText(), "Offset notes: 50 %");
    // The label's sign is doubled in the display format, and formatting the value turns it back
    // into one, so 0.25 reads "Mix 50%: 25".
    UISliderControl2 percent("Mix 50%", "%0F", 0, 1, nullptr, nullptr, 0);
    percent.SetValue(0.25f);
    EXPECT_EQ(percent.ValueText(), "Mix 50%: 25");
}

TEST(UISliderControl2Test, ValuesPositionsAndEmptyRanges)
{
    UISliderControl2 slider(nullptr, "%0F", 0, 1, nullptr, nullptr, 0);
    slider.SetValue(2.0f);
    EXPECT_EQ(slider.value, 1.0f);
    EXPECT_EQ(slider.Position(), 1.0f);
    // A range may run downwards: 0.25 in 1 to 0 sits at (0.25 - 1) / (0 - 1) = 0.75.
    UISliderControl2 reversed(nullptr, "%0F", 1, 0, nullptr, nullptr, 0);
    reversed.SetValue(0.25f);
    EXPECT_EQ(reversed.Position(), 0.75f);

    // No width: positions are 1 and steps keep the minimum; nothing becomes NaN.
    UISliderControl2 empty(nullptr, "%.1f", 3, 3, nullptr, nullptr, 0);
    // A step is set so that the position and wheel calls below also meet step rounding while the
    // range has no width.
    empty.step = 0.5f;
    empty.SetValue(7);
    EXPECT_EQ(empty.value, 3.0f);
    EXPECT_EQ(empty.Position(), 1.0f);
    empty.SetPosition(0.4f);
    EXPECT_EQ(empty.value, 3.0f);
    EXPECT_FALSE(std::isnan(empty.Position()));
    empty.MouseWheel(PPoint{}, 1, 0);
    EXPECT_FALSE(std::isnan(empty.Position()));
    empty.SetValueRange(1, 9);
    EXPECT_EQ(empty.Position2(), 1.0f);
    PBitmap surface(PRect{0, 0, 100, 20});
    empty.SetFrame(PRect{0, 0, 100, 16});
    // Nothing is asserted about the picture; the check is that drawing a range without width
    // completes.
    empty.Draw(&surface);

    // With "%.0f" GetValue returns whole numbers even when other text follows the number. Halves
    // go up, so 2.5 gives 3 and not the even neighbour 2.
    UISliderControl2 rounded(nullptr, "%.0f/1024", 0, 1024, nullptr, nullptr, 0);
    rounded.SetValue(31.6f);
    EXPECT_EQ(rounded.GetValue(), 32.0f);
    rounded.SetValue(2.5f);
    EXPECT_EQ(rounded.GetValue(), 3.0f);
    // "%0F" shows a whole percentage, but GetValue still returns the 0.333 that was set,
    // unrounded.
    UISliderControl2 plain(nullptr, "%0F %%", 0, 1, nullptr, nullptr, 0);
    plain.SetValue(0.333f);
    EXPECT_EQ(plain.GetValue(), 0.333f);
}

TEST(UISliderControl2Test, WheelStepsOnceWhateverTheDelta)
{
    UISliderControl2 slider(nullptr, "%.1f", 0, 1, nullptr, nullptr, 0);
    slider.step = 0.1f;
    slider.SetValue(0.5f);
    std::vector<uint8> actions;
    // Attached after the starting value is set, so the list holds the reports of the wheel turns
    // alone.
    slider.onChange = [&](UISliderControl2*, uint8 action) { actions.push_back(action); };
    slider.MouseWheel(PPoint{}, 7, 0);
    EXPECT_NEAR(slider.value, 0.6f, 1e-6);
    // A delta of 0 counts as a step up, so only a negative delta lowers the value.
    slider.MouseWheel(PPoint{}, 0, 0);
    EXPECT_NEAR(slider.value, 0.7f, 1e-6);
    slider.MouseWheel(PPoint{}, -3, 0);
    EXPECT_NEAR(slider.value, 0.6f, 1e-6);
    EXPECT_EQ(actions, (std::vector<uint8>{0, 0, 0}));
}

TEST(UISliderControl2Test, PressesSetTheValue)
{
    struct Case {
        const char* name;
        float x;
        int32 buttons;
        int32 modifiers;
        float expected;
    };
    // Each expected value differs from the starting 64, so each case must also report a release.
    // 40 % of 256 is 102.4, and the nearest multiple of 32 is 96. The other three cases ignore
    // where the pointer is.
    const Case cases[] = {
        {"left at 40 %", 80, 1, 0, 96},
        {"right: the middle", 10, 2, 0, 128},
        {"ctrl-right: the maximum", 10, 2, kModifierControl, 256},
        {"ctrl-left: the minimum", 150, 1, kModifierControl, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SliderFixture f(new UISliderControl2(nullptr, "%32S", 0, 256, nullptr, nullptr, 0));
        f.slider->step = 32;
        f.slider->SetValue(64);
        f.Click(c.x, c.buttons, c.modifiers);
        EXPECT_EQ(f.slider->value, c.expected);
        EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press, ui_action_release}));
    }
    SliderFixture same(new UISliderControl2(nullptr, "%32S", 0, 256, nullptr, nullptr, 0));
    same.slider->step = 32;
    // The slider already stands at 96, the value a press at 80 rounds to, so the press leaves it
    // unchanged at 96 / 256 = 0.375.
    same.slider->SetValue(96);
    same.Click(80);
    EXPECT_EQ(same.slider->Position(), 0.375f);
    EXPECT_EQ(same.actions, (std::vector<uint8>{ui_action_press})); // no change: no release

    SliderFixture outside(new UISliderControl2(nullptr, "%0F", 0, 1, nullptr, nullptr, 0));
    // MouseDown is called on the slider itself and not sent through the window, so the slider has
    // to turn down the point at y 200 on its own.
    outside.slider->MouseDown(PPoint{10, 200}, 1, 1, 0);
    EXPECT_TRUE(outside.actions.empty());
}

TEST(UISliderControl2Test, ShiftDragMovesAThousandthPerPixel)
{
    SliderFixture f(new UISliderControl2(nullptr, "%0F", 0, 1, nullptr, nullptr, 0));
    f.slider->SetValue(0.5f);
    // The pointer travels 100 pixels in two moves, and at a thousandth each that adds 0.1 to the
    // starting 0.5.
    f.Gesture(100, {150, 200}, 1, kModifierShift);
    EXPECT_NEAR(f.slider->value, 0.6f, 1e-6);
    // With shift held the press reports nothing; the list starts with the change from the first
    // move.
    EXPECT_EQ(f.actions,
              (std::vector<uint8>{ui_action_change, ui_action_change, ui_action_release}));
}

TEST(UISliderControl2Test, TwoThumbsKeepTheirGap)
{
    SliderFixture f(new UISliderControl2(nullptr, "%s", 36, 84, nullptr, nullptr, 0));
    f.slider->SetValueRange(36, 60);
    // With the first thumb at 36, the gap stops the second at 36 + 12 = 48, although the pointer
    // goes on to 40.
    f.slider->gap = 12;
    // The second thumb (at 0.5 of 198 inner pixels) is dragged down to 40.
    const float inner = kWidth - 2;
    // The range spans 48, so 60 lies (60 - 36) / 48 = 0.5 along it, at pixel 100. In the same way
    // 40 lies 4 / 48 along, at pixel 17.5.
    const float at60 = 1 + inner * 0.5f;
    const float at40 = 1 + inner * (4.0f / 48.0f);
    f.Drag(at60, at40);
    EXPECT_EQ(f.slider->value, 36.0f);
    EXPECT_NEAR(f.slider->value2, 48.0f, 1e-4);
    // The second thumb's reports carry ui_action_second in addition to the action itself, which
    // tells a listener which value moved.
    EXPECT_EQ(f.actions.front(), ui_action_press | ui_action_second);
    EXPECT_EQ(f.actions.back(), ui_action_release | ui_action_second);
    EXPECT_EQ(f.slider->ValueText(), "C2-C3");
}

TEST(UISliderControl2Test, TypedEntryIsReportedAndUnchangedTextKeepsTheValue)
{
    SliderFixture f(new UISliderControl2("Offset notes:", "%0F %%", 0, 1, nullptr, nullptr, 0));
    f.slider->SetValue(0.5f);
    // The last argument makes this a double click, which opens the editor and reports nothing by
    // itself.
    f.Click(50, 1, 0, 2);
    ASSERT_NE(f.window->lastEditor, nullptr);
    // The editor opens with the value's text alone, without the label that ValueText puts before
    // it.
    EXPECT_EQ(f.window->lastEditor->Setup().text, "50 %");
    EXPECT_EQ(f.window->lastEditor->Setup().defaultText, "Enter value");
    // The entry is read in the units shown, so 75 becomes 0.75, and it may leave out the percent
    // sign.
    f.window->lastEditor->Type("75", '5');
    f.window->lastEditor->PressEnter();
    EXPECT_NEAR(f.slider->value, 0.75f, 1e-6);
    // A typed entry reports a release with no press before it.
    EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_release}));

    // "8/32" reads back as 8 ticks: Enter on the text as opened keeps 256.
    SliderFixture ticks(new UISliderControl2(nullptr, "%32S", 0, 256, nullptr, nullptr, 0));
    ticks.slider->SetValue(256);
    ticks.Click(50, 1, 0, 2);
    ASSERT_NE(ticks.window->lastEditor, nullptr);
    EXPECT_EQ(ticks.window->lastEditor->Setup().text, "8/32");
    ticks.window->lastEditor->PressEnter();
    EXPECT_EQ(ticks.slider->value, 256.0f);
    EXPECT_TRUE(ticks.actions.empty());

    // Escape changes nothing either.
    ticks.Click(50, 1, 0, 2);
    // Entered, 64 would differ from the 256 held, so the value checked below shows that the text
    // was dropped.
    ticks.window->lastEditor->Type("64", '4');
    ticks.window->lastEditor->PressEscape();
    EXPECT_EQ(ticks.slider->value, 256.0f);
}

TEST(UISliderControl2Test, TypedAnswerAfterTheSliderIsGoneDoesNothing)
{
    SliderFixture f(new UISliderControl2(nullptr, "%0F", 0, 1, nullptr, nullptr, 0));
    f.slider->SetValue(0.5f);
    f.Click(50, 1, 0, 2);
    ASSERT_NE(f.window->lastEditor, nullptr);
    // The editor's pointer is kept because the test still types into it after the slider has been
    // removed. From then on f.slider must not be used, and only the fixture's own list is read.
    TestEditor* editor = f.window->lastEditor;
    f.root->DeleteChild(f.slider, false);
    editor->Type("10", '0');
    editor->PressEnter();
    EXPECT_TRUE(f.actions.empty());
}

TEST(UISliderControl2Test, DrawFillsUpToTheValue)
{
    // The empty format leaves out the value text, which could otherwise cover the pixels sampled
    // below.
    UISliderControl2 slider(nullptr, "", 0, 1, nullptr, nullptr, 0);
    slider.SetFrame(PRect{0, 0, 100, 16});
    slider.fillColor = 0xFFFF0000;
    slider.trackColor = 0xFF0000FF;
    slider.SetValue(0.5f);
    PBitmap surface(PRect{0, 0, 100, 16});
    slider.Draw(&surface);
    // Blended over the cleared surface: the colour to within one step.
    const auto red = [&](int32 x) { return (surface.PixelAt(x, 8) >> 16 & 0xFF) >= 0xF0; };
    const auto blue = [&](int32 x) { return (surface.PixelAt(x, 8) & 0xFF) >= 0xF0; };
    // Half of the 100 columns are filled, so 49 is the last red column and 50 the first blue one;
    // both sides of the edge are checked.
    for (int32 x : {20, 49})
        EXPECT_TRUE(red(x) && !blue(x)) << x;
    for (int32 x : {50, 80})
        EXPECT_TRUE(blue(x) && !red(x)) << x;
}

} // namespace

namespace {

// The slider drawn with the end texts given.
PBitmap DrawnSlider(const char* minText, const char* maxText)
{
    UISliderControl2 slider(nullptr, "", 0, 1, minText, maxText, 0);
    slider.SetFrame(PRect{0, 0, 200, 20});
    // Both pictures that InkedColumns compares use this same value, so the fill cancels out and
    // only the end texts differ.
    slider.SetValue(0);
    PBitmap surface(PRect{0, 0, 200, 20});
    slider.Draw(&surface);
    return surface;
}

// The leftmost and rightmost columns where the end texts changed the slider's picture.
std::pair<int32, int32> InkedColumns(const char* minText, const char* maxText)
{
    const PBitmap bare = DrawnSlider(nullptr, nullptr);
    const PBitmap drawn = DrawnSlider(minText, maxText);
    // These starting values lie outside the picture. If no column differs, the result is 200 and
    // -1, which callers can recognise by a negative last column.
    int32 first = 200, last = -1;
    for (int32 x = 0; x < 200; x++) {
        for (int32 y = 0; y < 20; y++) {
            if (drawn.PixelAt(x, y) != bare.PixelAt(x, y)) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    return {first, last};
}

TEST(UISliderControl2Test, EndTextsWithMarkupAreDrawnWithIt)
{
    PFontManager* fonts = PFontManager::Get(); // the texts need fonts
    // The font manager is shared, so an earlier test in the same run may already have loaded the
    // faces.
    if (fonts->FaceCount() == 0) {
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
    }
    // The note range's ends: "[b]C[/b]2" is a bold C and a 2, about as wide as "C2", never
    // as wide as the bracketed text drawn as it stands.
    const auto [markupFirst, markupLast] = InkedColumns("[b]C[/b]2", "[b]C[/b]6");
    const auto [plainFirst, plainLast] = InkedColumns("C2", "C6");
    // Without this check two pictures with no text would both give 200 and -1, and the comparisons
    // below would pass on nothing.
    ASSERT_GE(plainLast, 0) << "no text was drawn";
    EXPECT_LE(std::abs(markupFirst - plainFirst), 1);
    EXPECT_LE(std::abs(markupLast - plainLast), 1);
    // With the maximum's text alone, the first column shows where right alignment makes it start.
    // If the width were measured with the brackets included, the text would start too far left.
    const auto [onlyMaxFirst, onlyMaxLast] = InkedColumns(nullptr, "[b]C[/b]6");
    const auto [plainMaxFirst, plainMaxLast] = InkedColumns(nullptr, "C6");
    EXPECT_LE(std::abs(onlyMaxFirst - plainMaxFirst), 3) << "right-aligned by its drawn width";
    EXPECT_EQ(onlyMaxLast, plainMaxLast);
}

} // namespace

namespace {

// The columns of `surface` where it differs from `bare`, as runs apart by at least `gap`
// unchanged columns: one run a text.
int32 TextRuns(const PBitmap& surface, const PBitmap& bare, int32 width, int32 gap)
{
    // Starting with a full gap lets the first inked column open a run even at column 0.
    int32 runs = 0, blank = gap;
    for (int32 x = 0; x < width; x++) {
        bool inked = false;
        for (int32 y = 0; y < surface.height && !inked; y++)
            inked = surface.PixelAt(x, y) != bare.PixelAt(x, y);
        // With a gap of 6, five unchanged columns between letters or words stay within one run,
        // and six begin the next.
        if (inked && blank >= gap)
            runs++;
        blank = inked ? 0 : blank + 1;
    }
    return runs;
}

TEST(UISliderControl2Test, AtItsSmallestWidthTheTextsKeepTheirGap)
{
    PFontManager* fonts = PFontManager::Get();
    if (fonts->FaceCount() == 0) {
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
    }
    const struct {
        const char* format;
        float minimum, maximum, value;
        const char* minText;
        const char* maxText;
    } cases[] = {
        {"%0F %%", 0, 1, 0.1f, "Never", "Always"},
        {"%0F %%", 0, 1, 0.7f, "Leaps", "Steps"},
        {"%0F %%", 0, 1, 1.0f, "Random", "Expected"},
    };
    for (const auto& c : cases) {
        UISliderControl2 slider(nullptr, c.format, c.minimum, c.maximum, c.minText, c.maxText, 0);
        // The preferred size is computed before the minimum width and maximum height are read from
        // the slider.
        slider.ComputePreferredSize();
        // Rounded up, since a whole-pixel frame rounded down would be narrower than the minimum
        // under test.
        const int32 width = int32(std::ceil(slider.MinWidth()));
        ASSERT_GT(width, 20) << c.minText;
        const int32 height = int32(std::ceil(slider.MaxHeight()));
        // Both sliders get the same frame and value here, so their tracks and fills match and the
        // texts are the only difference.
        auto draw = [&](UISliderControl2& one) {
            one.SetFrame(PRect{0, 0, float(width), float(height)});
            one.SetValue(c.value);
            PBitmap surface(PRect{0, 0, float(width), float(height)});
            one.Draw(&surface);
            return surface;
        };
        UISliderControl2 bare(nullptr, "", c.minimum, c.maximum, nullptr, nullptr, 0);
        const PBitmap plain = draw(bare);
        const PBitmap drawn = draw(slider);
        // Three texts (the two ends and the value), none run into another.
        EXPECT_EQ(3, TextRuns(drawn, plain, width, 6)) << c.minText << " " << c.maxText;
    }
}

} // namespace

// The drag follows motion events: the press sets and reports, each motion reports a change,
// and however the drag ends the slider keeps the value it reached and reports one release.
TEST(UISliderControl2Test, ADragEndsWithOneReleaseHoweverItEnds)
{
    for (const DragEnding& c : kEveryDragEnding) {
        SCOPED_TRACE(c.name);
        SliderFixture f(new UISliderControl2(nullptr, "%0F", 0, 1, nullptr, nullptr, 0));
        // The start differs from the 0.6 where the drag ends, since a release is reported only
        // when the value has changed.
        f.slider->SetValue(0.1f);
        SendPress(f.window.get(), PPoint{40, 2});
        EXPECT_TRUE(f.window->HasPointerCapture()); // the press returned; the drag stands
        EXPECT_NEAR(f.slider->value, 0.2f, 1e-6);
        SendMove(f.window.get(), PPoint{80, 2});
        EXPECT_NEAR(f.slider->value, 0.4f, 1e-6);
        SendMove(f.window.get(), PPoint{120, 2});
        // The drag ends at the point of the last move, so the ending adds its release but no third
        // change.
        c.end(f.window.get(), PPoint{120, 2});
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_NEAR(f.slider->value, 0.6f, 1e-6);
        EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press, ui_action_change,
                                                 ui_action_change, ui_action_release}));
        // A new press is taken again: the drag left nothing behind.
        f.actions.clear();
        // A press at 20 moves the value away from 0.6, so a working slider reports both the press
        // and the release.
        f.Click(20);
        EXPECT_EQ(f.actions, (std::vector<uint8>{ui_action_press, ui_action_release}));
    }
}
