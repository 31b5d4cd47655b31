// The compact choice field: its text, the drag's rounding in both directions, the wheel and
// the trackpad without wrap-around, the menu, the preferred width and a field that goes
// away in its own report.
#include "ui/values/UIUniversalController2T.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "FieldTestWindow.h"
#include "ui/core/UICursor.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"

namespace {

using IntField = UIUniversalController2T<int>;
using IntFixture = FieldOnWindow<IntField>;

// The entries lie at index 0 to 3 with falling values, so the previous entry is the larger value
// and the next one the smaller; the expected numbers below depend on this order.
void AddQuarters(IntField* field)
{
    field->AddValue("1/4", 256)->AddValue("1/8", 128)->AddValue("1/16", 64)->AddValue("1/32", 32);
}

TEST(UIUniversalController2TTest, TextFollowsTheCurrentValue)
{
    IntFixture f;
    EXPECT_EQ(f.field->Text(), "0"); // until the first refresh
    AddQuarters(f.field);
    f.field->AddValue("Also 1/8", 128)->AddValue("[b]Bar[/b]", 1024)->AddValue("[open", 7);
    int32 variable = 128;
    f.field->SetVariable(&variable);
    f.field->UpdateText();
    EXPECT_EQ(f.field->Text(), "1/8"); // the first entry holding the value
    f.field->SetValue(1024);
    EXPECT_EQ(variable, 1024);
    EXPECT_EQ(f.field->Text(), "[b]Bar[/b]");
    EXPECT_TRUE(f.field->TextHasMarkup());
    f.field->SetValue(7);
    EXPECT_FALSE(f.field->TextHasMarkup()); // "[" without "]"
    // No entry holds 5, so the label lookup gives null and the text becomes empty instead of
    // keeping "[open".
    f.field->SetValue(5);
    EXPECT_EQ(f.field->Text(), "");
    EXPECT_EQ(f.field->FindCurrentLabel(), nullptr);
    EXPECT_EQ(f.changes, 0); // the program's settings are not reported
}

TEST(UIUniversalController2TTest, DragRoundsDown)
{
    // The cases fit one entry per 20 px, rounded down and then limited to the list. From 128 at
    // index 1, 1 px up gives floor(-1 / 20) = -1 and so index 0, while 19 px down gives 0 and
    // stays. 400 px down gives 20 steps, held at index 3. With upSelectsNext the sign of the
    // distance turns before the rounding: 20 px up is +1, 19 px up is 0.
    struct Case {
        const char* name;
        bool upSelectsNext;
        float moved; // pixels, down positive
        int32 expected;
    };
    const Case cases[] = {
        {"1 px up: the previous entry", false, -1, 256},
        {"19 px down: the start entry", false, 19, 128},
        {"20 px down: the next entry", false, 20, 64},
        {"far down: the last entry", false, 400, 32},
        {"far up: the first entry", false, -400, 256},
        {"up selects next, 1 px down: previous", true, 1, 256},
        {"up selects next, 20 px up: next", true, -20, 64},
        {"up selects next, 19 px up: start", true, -19, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntFixture f;
        AddQuarters(f.field);
        f.field->upSelectsNext = c.upSelectsNext;
        f.field->SetValue(128);
        f.Drag(PPoint{3, 10}, PPoint{3, 10 + c.moved});
        EXPECT_EQ(f.field->GetValue(), c.expected);
        // The 19 px cases end on 128, where they began, and still expect one report.
        EXPECT_EQ(f.changes, 1); // every report, changed or not
    }
}

TEST(UIUniversalController2TTest, DragEdgeCases)
{
    IntFixture single;
    single.field->AddValue("Only", 9);
    single.field->SetValue(9);
    single.Drag(PPoint{3, 10}, PPoint{3, 90});
    EXPECT_EQ(single.field->GetValue(), 9);
    EXPECT_EQ(single.changes, 1);

    IntFixture outside; // right of the text but in the frame
    AddQuarters(outside.field);
    outside.field->SetValue(128);
    // A drag of 50 px from index 1 would reach index 3 and 32, so an unchanged 128 without a
    // report shows that the press started no drag.
    outside.Drag(PPoint{110, 10}, PPoint{110, 60});
    EXPECT_EQ(outside.field->GetValue(), 128);
    EXPECT_EQ(outside.changes, 0);

    // A report that takes the field away ends the drag; nothing touches the field after.
    IntFixture gone;
    AddQuarters(gone.field);
    gone.field->SetValue(128);
    int32 reports = 0;
    // The handler removes the field from its parent while the field is still inside its own
    // report, so the drag code must not use the field's members once this call returns.
    gone.field->onChange = [&](IntField* field) {
        reports++;
        gone.root->DeleteChild(field, false);
    };
    SendPress(gone.window.get(), PPoint{3, 10});
    SendMove(gone.window.get(), PPoint{3, 30});
    EXPECT_FALSE(gone.window->HasPointerCapture()); // the field took its drag with it
    EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
    // The window gets the rest of the gesture with the field already gone; reports staying at 1
    // shows that none of it reaches the handler.
    SendMove(gone.window.get(), PPoint{3, 50});
    SendRelease(gone.window.get(), PPoint{3, 50});
    EXPECT_EQ(reports, 1);
}

TEST(UIUniversalController2TTest, WheelStepsWithoutWrapping)
{
    // The start value 5 is a value without an entry. The last two cases fit a miss counted as
    // index 0: towards the previous entry it is already at the end, towards the next it goes to
    // index 1, which is 128.
    struct Case {
        const char* name;
        int32 start;
        float delta;
        bool upSelectsNext;
        int32 expected;
        int32 changes;
    };
    const Case cases[] = {
        {"up: the previous entry", 128, 1, false, 256, 1},
        {"at the first entry: nothing", 256, 1, false, 256, 0},
        {"down: the next entry", 128, -3, false, 64, 1},
        {"at the last entry: nothing", 32, -1, false, 32, 0},
        {"delta 0 counts as down", 128, 0, false, 64, 1},
        {"up selects next", 128, 1, true, 64, 1},
        {"no match, towards previous: nothing", 5, 1, false, 5, 0},
        {"no match, towards next: the second entry", 5, -1, false, 128, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntFixture f;
        AddQuarters(f.field);
        if (c.start == 5)
            f.field->AddValue("five", 5);
        f.field->upSelectsNext = c.upSelectsNext;
        f.field->SetValue(c.start);
        if (c.start == 5) // no entry holds it now; the text shown keeps a width to aim at
            f.field->Values().At(4)->value = 6;
        f.field->MouseWheel(PPoint{2, 5}, c.delta, 0);
        EXPECT_EQ(f.field->GetValue(), c.expected);
        // Unlike a drag, a wheel turn that leaves the value as it was reports nothing.
        EXPECT_EQ(f.changes, c.changes);
    }

    IntFixture empty; // no entries: no text, nothing happens
    empty.field->UpdateText();
    empty.field->MouseWheel(PPoint{0, 5}, -1, 0);
    EXPECT_EQ(empty.changes, 0);
}

TEST(UIUniversalController2TTest, TrackpadPauseIsSharedPerValueType)
{
    // The pause outlives a single field, so a step in an earlier test could block the first one
    // here. Both types are reset because both are used below.
    IntField::ResetTrackpadPauseForTesting();
    UIUniversalController2T<short>::ResetTrackpadPauseForTesting();
    IntFixture f;
    AddQuarters(f.field);
    f.field->SetValue(256);
    IntField other;
    AddQuarters(&other);
    other.SetValue(256);
    other.SetFrame(PRect{0, 0, 120, 20});
    f.clock.Advance(10000000);
    f.field->Trackpad(PPoint{2, 5}, 0, 0, 0); // dy 0: the next entry
    EXPECT_EQ(f.field->GetValue(), 128);
    // The clock counts microseconds: 299 ms after the step the pause still holds, and 1 ms more
    // ends it.
    f.clock.Advance(299000);
    other.Trackpad(PPoint{2, 5}, 0, -1, 0); // too soon, also for another field
    EXPECT_EQ(other.GetValue(), 256);
    f.clock.Advance(1000);
    other.Trackpad(PPoint{2, 5}, 5, -1, 0); // at 300 ms
    EXPECT_EQ(other.GetValue(), 128);
    f.clock.Advance(300000);
    // 300 ms have passed, so this event is accepted; it starts a new pause even though it makes no
    // step, which is why the one 100 ms later is blocked.
    f.field->Trackpad(PPoint{110, 5}, 0, -1, 0); // outside the text: taken, no step
    EXPECT_EQ(f.field->GetValue(), 128);
    f.clock.Advance(100000);
    f.field->Trackpad(PPoint{2, 5}, 0, -1, 0); // within the pause it started
    EXPECT_EQ(f.field->GetValue(), 128);
    // The last pause began at a later time than the clock now shows. If that still counted as too
    // soon, the field would stay blocked until the clock caught up.
    f.clock.SetTime(kManualClockStart); // the clock went back: not blocked
    f.field->Trackpad(PPoint{2, 5}, 0, 1, 0);
    EXPECT_EQ(f.field->GetValue(), 256);

    // Another value type keeps its own pause.
    UIUniversalController2T<short> shorts;
    shorts.AddValue("a", 1)->AddValue("b", 2);
    shorts.SetValue(1);
    shorts.SetFrame(PRect{0, 0, 120, 20});
    // No time has passed since the int field stepped, so a pause shared by both types would block
    // this step.
    shorts.Trackpad(PPoint{2, 5}, 0, -1, 0);
    EXPECT_EQ(shorts.GetValue(), 2);
}

TEST(UIUniversalController2TTest, MenuMarksAndChooses)
{
    IntFixture f;
    AddQuarters(f.field);
    f.field->AddValue("Also 1/8", 128);
    f.field->SetValue(128);
    std::vector<bool> marks;
    int32 pick = 0;
    // The tracker stands in for the shown menu: it notes the check marks and returns the chosen
    // item's ID, or 0 for a dismissal. It captures locals of this test by reference, so it has to
    // be taken out again before they end.
    SetPopUpMenuTracker([&](const UINativeMenu& menu, PPoint, UIWindowBase*) {
        marks.clear();
        for (int32 i = 0; i < menu.CountItems(); i++) {
            uint32 state = 0;
            menu.GetState(menu.IDAt(i), &state);
            marks.push_back((state & kMenuStateChecked) != 0);
        }
        return pick < 0 ? 0 : menu.IDAt(pick);
    });
    pick = 1; // the current entry again: still reported
    f.field->MouseDown(PPoint{2, 5}, 2, 1, 0);
    // Entries 1 and 4 both hold 128, and both get a mark.
    EXPECT_EQ(marks, (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(f.changes, 1);
    pick = 3;
    f.field->MouseDown(PPoint{2, 5}, 2, 1, 0);
    EXPECT_EQ(f.field->GetValue(), 32);
    EXPECT_EQ(f.changes, 2);
    pick = -1; // dismissed
    f.field->MouseDown(PPoint{2, 5}, 3, 1, 0);
    EXPECT_EQ(f.field->GetValue(), 32);
    EXPECT_EQ(f.changes, 2);
    SetPopUpMenuTracker(nullptr);
}

TEST(UIUniversalController2TTest, TextValuesAndPreferredWidth)
{
    FieldOnWindow<UIUniversalController2T<PString>> f;
    f.field->AddValueString(PString("Short"), PString("s"));
    f.field->AddValueString(PString("A much longer label"), PString("l"));
    PString chosen("s");
    f.field->SetVariable(&chosen);
    f.field->UpdateText();
    f.field->MouseWheel(PPoint{2, 5}, -1, 0);
    EXPECT_EQ(chosen, "l");
    EXPECT_EQ(f.field->Text(), "A much longer label");

    f.field->ComputePreferredSize();
    const float widest = f.field->PreferredWidth();
    f.field->SetValue(PString("s"));
    f.field->ComputePreferredSize();
    EXPECT_EQ(f.field->PreferredWidth(), widest); // the widest label, whatever is shown
    f.field->sizeToCurrent = true;
    f.field->ComputePreferredSize();
    EXPECT_LT(f.field->PreferredWidth(), widest);
    EXPECT_EQ(f.field->PreferredWidth(), std::floor(f.field->PreferredWidth()));
    EXPECT_GT(f.field->PreferredHeight(), 0);
}

TEST(UIUniversalController2TTest, HoverAndPrimaryItem)
{
    IntFixture f;
    AddQuarters(f.field);
    f.field->SetValue(256);
    f.field->MouseMoved(PPoint{2, 5}, kTransitEntered, nullptr);
    EXPECT_TRUE(f.field->hovered);
    // x 110 is within the frame but right of the text, and the hover follows the text.
    f.field->MouseMoved(PPoint{110, 5}, kTransitInside, nullptr);
    EXPECT_FALSE(f.field->hovered);
    f.field->MouseMoved(PPoint{2, 5}, kTransitInside, nullptr);
    f.field->MouseMoved(PPoint{2, 5}, kTransitExited, nullptr);
    EXPECT_FALSE(f.field->hovered);

    // The item is declared outside the inner scope so that it outlives the field and its
    // subscriber count can be read after the field is gone.
    DataItem item(int32(0));
    {
        IntField field;
        AddQuarters(&field);
        field.SetPrimaryItem(&item);
        field.SetValue(64); // published; the publication shows it
        EXPECT_EQ(item.Value<int32>(), 64);
        EXPECT_EQ(field.Text(), "1/16");
        EXPECT_EQ(item.CountSubscribers(), 1);
    }
    EXPECT_EQ(item.CountSubscribers(), 0);
}

} // namespace
