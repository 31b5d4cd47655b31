/*
 * Exercises a tempo field through its four inputs: tapping, dragging, the wheel and a typed entry.
 * They end in the same range of 10 to 360 BPM, but differ in how they round and when they tell the
 * owner. Setting the tempo from the program is silent, so `changes` counts user input alone. Taps
 * depend on the time between presses, which the manual clock of the fixture supplies. The typed
 * entry is answered later by an editor that can outlive the field, so its closing cases check that
 * a late answer is dropped.
 */
#include "ui/values/UITempoController2.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FieldTestWindow.h"
#include "ui/core/UIKeyboard.h"
#include "ui/values/ValueFieldText.h"

namespace {

using TempoFixture = FieldOnWindow<UITempoController2>;

// A new field holds 120 but shows 0.00 until the first SetTempo, which is what builds the text.
// NaN compares false with both limits, so it needs its own expectation: it ends at the lower
// limit, 10. The tempo keeps its full precision, and only the text is cut to two decimals.
TEST(UITempoController2Test, TextAndClamping)
{
    UITempoController2 field;
    EXPECT_EQ(field.Text(), "0.00 BPM");
    EXPECT_EQ(field.tempo, 120.0f);
    int32 changes = 0;
    field.onChange = [&](UITempoController2*) { changes++; };
    const struct {
        float set;
        float expected;
    } cases[] = {{95, 95}, {5, 10}, {400, 360}, {NAN, 10}, {126.316f, 126.316f}};
    for (const auto& c : cases) {
        field.SetTempo(c.set);
        EXPECT_EQ(field.tempo, c.expected) << c.set;
    }
    EXPECT_EQ(field.Text(), "126.32 BPM");
    EXPECT_EQ(changes, 0); // the program's setting is not reported
}

TEST(UITempoController2Test, TapsFromTheFifthOnSetTheTempo)
{
    TempoFixture f;
    // A tap is a press with button value 2, made after moving the clock, so the interval is exact
    // and the test does not wait.
    const auto tapAfter = [&](int64 microseconds) {
        f.clock.Advance(microseconds);
        f.field->MouseDown(PPoint{5, 5}, 2, 1, 0);
    };
    f.clock.Advance(10000000);
    f.field->MouseDown(PPoint{5, 5}, 2, 1, 0);
    for (int32 i = 0; i < 3; i++)
        tapAfter(500000);
    EXPECT_EQ(f.changes, 0);
    // The fifth tap completes four intervals of 500 ms, and 60000 / 500 is 120 BPM. It is reported
    // although the tempo was 120 already.
    tapAfter(500000);
    EXPECT_EQ(f.field->tempo, 120.0f);
    // Only the last four intervals count, so the first one drops out. Their mean is 1900 / 4 = 475
    // ms, and 60000 / 475 gives 126.32.
    tapAfter(400000); // (500 + 500 + 500 + 400) / 4 ms
    EXPECT_EQ(f.field->Text(), "126.32 BPM");
    EXPECT_EQ(f.changes, 2);

    // The tap that ends the pause is the first of the new series and the three after it are still
    // too few. The next one completes four intervals of 100 ms, which would be 600 BPM.
    tapAfter(3100000); // a pause: a new series
    for (int32 i = 0; i < 3; i++)
        tapAfter(100000);
    EXPECT_EQ(f.changes, 2);
    tapAfter(100000);
    EXPECT_EQ(f.field->tempo, 360.0f); // 600 clamped
    EXPECT_EQ(f.changes, 3);
}

// Distances round down as they do for whole numbers: 4 px up adds one BPM, 3 px adds none, and 1
// px down already takes one away. From 350, 200 px would add 50 and the result stops at 360. A
// drag is reported once, and only if the tempo differs from its start.
TEST(UITempoController2Test, DragsAndWheel)
{
    struct Case {
        const char* name;
        float start;
        float rise;
        int32 modifiers;
        float expected;
    };
    const Case cases[] = {
        {"4 px up: one BPM", 120, 4, 0, 121},     {"3 px up: nothing", 120, 3, 0, 120},
        {"1 px down: one less", 120, -1, 0, 119}, {"shift 20 px up", 120, 20, kModifierShift, 121},
        {"beyond the top", 350, 200, 0, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempoFixture f;
        f.field->SetTempo(c.start);
        f.Drag(PPoint{5, 10}, PPoint{5, 10 - c.rise}, c.modifiers);
        EXPECT_FLOAT_EQ(f.field->tempo, c.expected);
        EXPECT_EQ(f.changes, c.expected != c.start ? 1 : 0);
    }

    UITempoController2 field;
    int32 changes = 0;
    field.onChange = [&](UITempoController2*) { changes++; };
    field.SetTempo(120.5f);
    // The wheel lands on whole tempos and ignores the size of the delta. From 120.5 it goes to 121
    // upwards and to 119 downwards, even with a delta of -3.
    field.MouseWheel(PPoint{}, 0.2f, 0);
    EXPECT_EQ(field.tempo, 121.0f);
    field.SetTempo(120.5f);
    field.MouseWheel(PPoint{}, -3, 0);
    EXPECT_EQ(field.tempo, 119.0f);
    field.SetTempo(360);
    // At the upper limit the tempo stays, yet the event is still reported, which makes the third
    // change. A disabled field ignores the wheel and reports nothing.
    field.MouseWheel(PPoint{}, 1, 0);
    EXPECT_EQ(field.tempo, 360.0f);
    EXPECT_EQ(changes, 3);
    field.SetEnabled(false);
    field.MouseWheel(PPoint{}, 1, 0);
    EXPECT_EQ(changes, 3);
}

// Text without a number counts as 0 and is raised to the minimum, so "abc" sets 10 BPM and is
// reported. The editor opens with the number alone, without the unit.
TEST(UITempoController2Test, TypedEntry)
{
    const struct {
        const char* typed;
        bool enter;
        float expected;
        int32 changes;
    } cases[] = {{"95", true, 95, 1}, {"abc", true, 10, 1}, {"95", false, 120, 0}};
    for (const auto& c : cases) {
        TempoFixture f;
        f.field->SetTempo(120);
        f.field->MouseDown(PPoint{5, 5}, 1, 2, 0);
        ASSERT_NE(f.window->lastEditor, nullptr);
        EXPECT_EQ(f.window->lastEditor->Setup().text, "120.00");
        EXPECT_EQ(f.window->lastEditor->Setup().defaultText, "Tempo");
        f.window->lastEditor->Type(c.typed, 'x');
        if (c.enter)
            f.window->lastEditor->PressEnter();
        else
            f.window->lastEditor->PressEscape();
        EXPECT_EQ(f.field->tempo, c.expected) << c.typed;
        EXPECT_EQ(f.changes, c.changes) << c.typed;
    }

    // A window that refuses its lock (it is being torn down) takes nothing, and the field
    // reports no change to an owner that may be going too.
    TempoFixture closing;
    closing.field->SetTempo(120);
    closing.field->MouseDown(PPoint{5, 5}, 1, 2, 0);
    ASSERT_NE(closing.window->lastEditor, nullptr);
    closing.window->SetLockOwner(0xFFFFFFF0u); // only that thread may lock from now on
    closing.window->lastEditor->Type("95", 'x');
    closing.window->lastEditor->PressEnter();
    // The lock is opened again before the checks and before the fixture takes the window down.
    closing.window->SetLockOwner(0);
    EXPECT_EQ(closing.field->tempo, 120.0f);
    EXPECT_EQ(closing.changes, 0);

    // The answer after the field is gone touches nothing.
    TempoFixture gone;
    gone.field->MouseDown(PPoint{5, 5}, 1, 2, 0);
    TestEditor* editor = gone.window->lastEditor;
    ASSERT_NE(editor, nullptr);
    gone.root->DeleteChild(gone.field, false);
    editor->Type("99", '9');
    editor->PressEnter();
    EXPECT_EQ(gone.changes, 0);
}

// The help text is built when it is asked for and carries the current tempo with two decimals.
TEST(UITempoController2Test, HelpAndHover)
{
    TempoFixture f;
    f.field->SetTempo(98.5f);
    f.field->GetPopUpHelp(PPoint{});
    EXPECT_TRUE(f.field->PopUpHelp().StartsWith("[b]Tempo[/b] is 98.50 BPM.\n\n"));
    f.field->MouseMoved(PPoint{5, 5}, kTransitEntered, nullptr);
    EXPECT_TRUE(f.field->IsHovered());
    f.field->MouseMoved(PPoint{5, 5}, kTransitExited, nullptr);
    EXPECT_FALSE(f.field->IsHovered());
    // The preferred size is that of "200.00 BPM" on a line of the interface font, whatever
    // the tempo, so the field keeps its width as the tempo changes; the shown text stays.
    const int32 sampleWidth = value_field::TextWidth("200.00 BPM");
    // The sample must be wider than the narrowest text, or the loop could not tell a fixed width
    // from one that follows the tempo.
    ASSERT_GT(sampleWidth, value_field::TextWidth("10.00 BPM"));
    for (const float bpm : {10.0f, 98.5f, 360.0f}) {
        SCOPED_TRACE(bpm);
        f.field->SetTempo(bpm);
        f.field->ComputePreferredSize();
        EXPECT_EQ(f.field->PreferredWidth(), float(sampleWidth));
        EXPECT_EQ(f.field->PreferredHeight(), value_field::LineHeight());
    }
    EXPECT_EQ(f.field->Text(), "360.00 BPM");
}

} // namespace
