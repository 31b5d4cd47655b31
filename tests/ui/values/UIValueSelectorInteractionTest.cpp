// How the user changes a number field: arrows and their repeat, both drags, the wheel and
// the trackpad, the menu of values, the typed entry, hover, and owners that delete the
// selector from inside their callbacks.
#include "ui/values/UIValueSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include "SelectorTestWindow.h"
#include "SleepCountingClock.h"
#include "framework/PMessage.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIKeyboard.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"

namespace {

using IntField = SelectorOnWindow<int>;

// A point on the upper (part 1) or lower (part 2) arrow half, or on the text (part 0).
PPoint PointOn(const UIValueSelectorBase& selector, int32 part)
{
    const PRect hit = selector.HitRect();
    if (part == 0)
        return PPoint{hit.left + 3, hit.top + 2};
    return PPoint{hit.right - 2, part == 1 ? hit.top + 1 : hit.bottom - 1};
}

// Answers every menu with the id `answer` names and remembers where it was shown.
struct MenuAnswer {
    MenuAnswer()
    {
        SetPopUpMenuTracker([this](const UINativeMenu&, PPoint point, UIWindowBase*) {
            shown++;
            at = point;
            return answer;
        });
    }
    ~MenuAnswer() { SetPopUpMenuTracker(nullptr); }
    int32 answer = 0;
    int32 shown = 0;
    PPoint at;
};

// What the window's task thread may touch, read under the window lock it runs under.
template <typename Field, typename Read> auto Locked(Field& f, Read read)
{
    EXPECT_TRUE(f.window->LockWindow());
    const auto value = read();
    f.window->UnlockWindow();
    return value;
}

// Waits (in real time, up to 10 s) until the window's task thread sleeps in the manual clock
// or has no task left.
bool TasksSettle(IntField& f)
{
    for (int32 wait = 0; wait < 10000; wait++) {
        if (f.clock.Sleepers() >= 1 || f.window->CountTasks() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The manual clock moved on by `microseconds`, `step` at a time (a task pass's period unless
// told), each once the window's tasks have settled.
void Pass(IntField& f, int64 microseconds, int64 step = int64(UIWindowBase::kTaskPeriod))
{
    for (int64 moved = 0; moved < microseconds; moved += step) {
        ASSERT_TRUE(TasksSettle(f));
        f.clock.Advance(std::min(step, microseconds - moved));
    }
    ASSERT_TRUE(TasksSettle(f));
}

TEST(UIValueSelectorInteractionTest, ArrowHoldRepeatsFasterDownToFiftyMilliseconds)
{
    IntField f(kSelectorReportsEveryStep);
    f.selector->SetRange(0, 100, 1, 1, "%d", nullptr);
    f.selector->SetValue(0);
    const PPoint up = PointOn(*f.selector, 1);
    // The press steps and returns; the repeat is a window task, on time to the microsecond.
    f.clock.SetAdvanceOnSleep(false);
    SendPress(f.window.get(), up);
    EXPECT_TRUE(f.window->HasPointerCapture());
    EXPECT_EQ(Locked(f, [&] { return f.Changes(); }), 1);
    Pass(f, 3000000, 10000); // every repeat falls on a step: each runs at its due time
    SendRelease(f.window.get(), up);
    f.clock.SetAdvanceOnSleep(true);

    ASSERT_GT(f.changeTimes.size(), 20u);
    std::vector<int64> gaps;
    for (size_t i = 1; i < 19; i++)
        gaps.push_back((f.changeTimes[i] - f.changeTimes[i - 1]) / 1000);
    const std::vector<int64> expected = {200, 190, 180, 170, 160, 150, 140, 130, 120,
                                         110, 100, 90,  80,  70,  60,  50,  50,  50};
    EXPECT_EQ(gaps, expected);
    // One report per step and one more after the release, then the release.
    const int32 steps = f.selector->CurrentValue();
    EXPECT_EQ(f.Changes(), steps + 1);
    EXPECT_EQ(f.releases, 1);
    EXPECT_EQ(f.selector->PressedPart(), 0);
}

TEST(UIValueSelectorInteractionTest, ArrowPresses)
{
    struct Case {
        const char* name;
        int lower, upper, large, start;
        int32 part;
        int expected;
        int32 changes;
    };
    const Case cases[] = {
        {"snapped to 10 first, then 15, clamped", 0, 12, 5, 7, 1, 12, 1},
        {"down: snapped to 10, then 5", 0, 12, 5, 7, 2, 5, 1},
        {"at the bound: nothing reported", 0, 100, 1, 100, 1, 100, 0},
        {"below the lower bound stops there", -3, 3, 4, 1, 2, -3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntField f(0);
        f.clock.SetAdvanceOnSleep(false); // the repeat's task waits for a clock that stands
        f.selector->SetRange(c.lower, c.upper, 1, c.large, "%d", nullptr);
        f.selector->SetValue(c.start);
        const PPoint at = PointOn(*f.selector, c.part);
        f.Press(at, {}); // one step, released before the first repeat
        EXPECT_EQ(f.selector->CurrentValue(), c.expected);
        EXPECT_EQ(f.Changes(), c.changes);
        EXPECT_EQ(f.releases, c.changes);
        f.clock.SetAdvanceOnSleep(true);
    }

    // Outside the hit rectangle nothing happens at all.
    IntField outside(0);
    outside.selector->SetRange(0, 10, 1, 1, "%d", nullptr);
    outside.selector->SetValue(5);
    outside.selector->MouseDown(PPoint{2, outside.selector->HitRect().bottom + 5}, 1, 1, 0);
    EXPECT_EQ(outside.selector->CurrentValue(), 5);
    EXPECT_EQ(outside.window->lastEditor, nullptr);
}

TEST(UIValueSelectorInteractionTest, SecondaryButtonDragsOverTheRange)
{
    struct Case {
        const char* name;
        uint32 style;
        PPoint move;
        int expected;
        int32 changes;
    };
    const Case cases[] = {
        {"20 px right: a tenth", 0, {20, 0}, 60, 1},
        {"200 px up: a tenth", 0, {0, -200}, 60, 1},
        {"far left stops at 0", 0, {-500, 10}, 0, 1},
        {"every step reported", kSelectorReportsEveryStep, {20, 0}, 60, 2},
        {"no drag with flag 0x10", kSelectorNoSecondaryDrag, {20, 0}, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntField f(c.style);
        f.selector->SetRange(0, 100, 1, 1, "%d", nullptr);
        f.selector->SetValue(50);
        const PPoint from = PointOn(*f.selector, 0);
        const PPoint to{from.x + c.move.x, from.y + c.move.y};
        f.Press(from, {to}, 2);
        EXPECT_EQ(f.selector->CurrentValue(), c.expected);
        EXPECT_EQ(f.Changes(), c.changes);
        EXPECT_EQ(f.releases, c.changes > 0 ? 1 : 0);
    }
}

TEST(UIValueSelectorInteractionTest, PlainLookDragsVertically)
{
    struct Case {
        const char* name;
        float rise;
        int32 modifiers;
        int expected;
    };
    const Case cases[] = {
        {"8 px up", 8, 0, 12},
        {"3 px up: not yet", 3, 0, 10},
        {"1 px down already steps", -1, 0, 9},
        {"Shift 40 px up", 40, kModifierShift, 12},
        {"beyond the top", 400, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntField f(kSelectorPlainLook);
        f.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
        f.selector->SetValue(10);
        f.Press(PPoint{5, 10}, {PPoint{5, 10 - c.rise}}, 1, 1, c.modifiers);
        EXPECT_EQ(f.selector->CurrentValue(), c.expected);
        EXPECT_EQ(f.Changes(), 1); // each step reports, changed or not
        EXPECT_EQ(f.releases, 1);
    }

    SelectorOnWindow<float> percent(kSelectorPlainLook);
    percent.selector->SetRange(0, 1, 0.01f, 0.01f, "%.0p", nullptr);
    percent.selector->SetValue(0.5f);
    percent.Press(PPoint{5, 10}, {PPoint{5, 6}});
    EXPECT_NEAR(percent.selector->CurrentValue(), 0.51f, 1e-6);

    // Bounds the wrong way round: the plain look ignores presses.
    IntField reversed(kSelectorPlainLook);
    reversed.selector->SetRange(10, 0, 1, 1, "%d", nullptr);
    reversed.selector->SetValue(5);
    reversed.Press(PPoint{5, 10}, {PPoint{5, -30}});
    EXPECT_EQ(reversed.selector->CurrentValue(), 5);
    EXPECT_EQ(reversed.Changes() + reversed.releases, 0);
}

TEST(UIValueSelectorInteractionTest, MenuOfValues)
{
    MenuAnswer menu;
    IntField f(kSelectorPlainLook);
    f.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
    f.selector->SetValue(3);
    int32 nineID = 0;
    f.selector->fillMenu = [&](UIPopUp* popUp) {
        popUp->AddItem(new UIMenuItem("Five", 5));
        nineID = popUp->AddItem(new UIMenuItem("Nine", 9))->ID();
    };
    f.selector->MouseDown(PPoint{5, 5}, 2, 1, 0); // dismissed
    EXPECT_EQ(menu.shown, 1);
    EXPECT_EQ(f.selector->CurrentValue(), 3);
    EXPECT_EQ(f.Changes(), 0);

    menu.answer = -1; // set once the ids are known
    f.selector->fillMenu = [&](UIPopUp* popUp) {
        popUp->AddItem(new UIMenuItem("Five", 5));
        nineID = popUp->AddItem(new UIMenuItem("Nine", 9))->ID();
        menu.answer = nineID;
    };
    f.selector->MouseDown(PPoint{5, 5}, 1, 2, 0); // a double click opens it too
    EXPECT_EQ(menu.at.x, 0);
    EXPECT_EQ(menu.at.y, 20); // the frame's bottom-left corner
    EXPECT_EQ(f.selector->CurrentValue(), 9);
    EXPECT_EQ(f.Changes(), 1);
    EXPECT_EQ(f.releases, 0);
    EXPECT_EQ(f.window->lastEditor, nullptr);

    f.selector->fillMenu = nullptr; // no menu: the typed entry instead
    f.selector->MouseDown(PPoint{5, 5}, 2, 1, 0);
    EXPECT_NE(f.window->lastEditor, nullptr);
}

TEST(UIValueSelectorInteractionTest, TypedEntry)
{
    struct Case {
        const char* name;
        const char* typed; // null: Enter on the text as it was
        bool enter;
        int expected;
        int32 reports;
    };
    const Case cases[] = {
        {"a number", "12", true, 12, 1},
        {"no number reads 0, clamped", "abc", true, 5, 1},
        {"beyond the range", "1e30", true, 20, 1},
        {"not a number", "nan", true, 5, 1},
        {"cancelled", "12", false, 8, 0},
        {"empty", "", true, 8, 0},
        {"Enter without a change", nullptr, true, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntField f(0);
        f.selector->SetRange(5, 20, 1, 1, "%d", "dB");
        f.selector->SetValue(8);
        f.selector->MouseDown(PointOn(*f.selector, 0), 1, 1, 0);
        TestEditor* editor = f.window->lastEditor;
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Setup().text, "8"); // no unit
        if (c.typed != nullptr)
            editor->Type(c.typed, 'x');
        if (c.enter)
            editor->PressEnter();
        else
            editor->PressEscape();
        EXPECT_EQ(f.selector->CurrentValue(), c.expected);
        EXPECT_EQ(f.Changes(), c.reports);
        EXPECT_EQ(f.releases, c.reports);
    }
}

TEST(UIValueSelectorInteractionTest, TypedEntryFormatsAndConverters)
{
    // A percent format reads 50 as 0.5; confirming the shown text keeps what it rounded.
    SelectorOnWindow<float> percent(kSelectorPlainLook);
    percent.selector->SetRange(0, 1, 0.001f, 0.01f, "%.0p", nullptr);
    percent.selector->SetValue(0.505f);
    percent.selector->MouseDown(PPoint{5, 5}, 2, 1, 0);
    ASSERT_NE(percent.window->lastEditor, nullptr);
    percent.window->lastEditor->PressEnter();
    EXPECT_FLOAT_EQ(percent.selector->CurrentValue(), 0.505f);
    percent.selector->MouseDown(PPoint{5, 5}, 2, 1, 0);
    EXPECT_EQ(percent.window->lastEditor->Setup().text, "50");
    percent.window->lastEditor->Type("40", '0');
    percent.window->lastEditor->PressEnter();
    EXPECT_FLOAT_EQ(percent.selector->CurrentValue(), 0.4f);

    SelectorOnWindow<short> named(0);
    named.selector->SetTextConverters(
        [](short v) { return PString::Format("n%d", int(v)); },
        [](PString text) { return short(std::atoi(text.String() + 1)); });
    named.selector->SetRange(0, 127, 1, 1, "", nullptr);
    named.selector->SetValue(60);
    named.selector->MouseDown(PointOn(*named.selector, 0), 1, 2, 0);
    ASSERT_NE(named.window->lastEditor, nullptr);
    EXPECT_EQ(named.window->lastEditor->Setup().text, "n60");
    named.window->lastEditor->Type("n300", '0');
    named.window->lastEditor->PressEnter();
    EXPECT_EQ(named.selector->CurrentValue(), 127);

    // With flag 0x4 a single click on the text does nothing; a double click opens the entry.
    IntField doubleOnly(kSelectorDoubleClickEdits);
    doubleOnly.selector->SetRange(0, 9, 1, 1, "%d", nullptr);
    doubleOnly.selector->SetValue(1);
    doubleOnly.selector->MouseDown(PointOn(*doubleOnly.selector, 0), 1, 1, 0);
    EXPECT_EQ(doubleOnly.window->lastEditor, nullptr);
    doubleOnly.selector->MouseDown(PointOn(*doubleOnly.selector, 0), 1, 2, 0);
    ASSERT_NE(doubleOnly.window->lastEditor, nullptr);
    const PRect box = doubleOnly.window->lastEditor->Setup().frame;
    EXPECT_GE(box.Height(), PFontManager::Get()->GetTextHeight() + 4 - 0.5f);
    EXPECT_EQ(box.left, doubleOnly.selector->Frame().left);
}

// A wheel turn at `at` (the text when not given) under the window lock, as the event road
// turns it.
void Wheel(IntField& f, float delta, std::optional<PPoint> at = std::nullopt)
{
    Locked(f, [&] {
        f.selector->MouseWheel(at.value_or(PointOn(*f.selector, 0)), delta, 0);
        return 0;
    });
}

// A step changes the value at once and returns without a sleep on the thread that turned the
// wheel; the release comes 50 ms after the step, from the window's tasks, and puts out the
// arrow the step lit. Time moves by the test's hand alone.
TEST(UIValueSelectorInteractionTest, WheelSteps)
{
    struct Case {
        const char* name;
        uint32 style;
        float delta;
        bool withRelease;
        int expected;
        int32 releases;
        int32 lit; // the arrow shown pressed until the release
    };
    const Case cases[] = {
        {"plain: delta 0 steps up", kSelectorPlainLook, 0, true, 12, 1, 0},
        {"plain: down", kSelectorPlainLook, -1, true, 8, 1, 0},
        {"plain: no onRelease, no pause", kSelectorPlainLook, 1, false, 12, 0, 0},
        {"button: up", 0, 1, true, 12, 1, 1},
        {"button: down", 0, -1, true, 8, 1, 2},
        {"button: delta 0 changes nothing but reports", 0, 0, true, 10, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SleepCountingClock counting;
        IntField f(c.style);
        counting.HandOnTo(&f.clock);
        ScopedClockForTesting useCounting(&counting);
        f.clock.SetAdvanceOnSleep(false);
        f.selector->SetRange(0, 20, 1, 2, "%d", nullptr);
        f.selector->SetValue(10);
        if (!c.withRelease)
            f.selector->onRelease = nullptr;
        Wheel(f, c.delta);
        EXPECT_EQ(counting.SleepsHere(), 0);
        EXPECT_EQ(Locked(f, [&] { return f.selector->CurrentValue(); }), c.expected);
        EXPECT_EQ(Locked(f, [&] { return f.Changes(); }), 1);
        EXPECT_EQ(Locked(f, [&] { return f.releases; }), 0);
        EXPECT_EQ(Locked(f, [&] { return f.selector->PressedPart(); }), c.lit);
        Pass(f, 40000);
        EXPECT_EQ(Locked(f, [&] { return f.releases; }), 0);
        Pass(f, 20000);
        EXPECT_EQ(Locked(f, [&] { return f.releases; }), c.releases);
        EXPECT_EQ(Locked(f, [&] { return f.selector->PressedPart(); }), 0);
        f.clock.SetAdvanceOnSleep(true); // lets the task thread out as the window goes
    }

    // Steps 20 ms apart owe one release, 50 ms after the last of them.
    {
        IntField f(0);
        f.clock.SetAdvanceOnSleep(false);
        f.selector->SetRange(0, 20, 1, 2, "%d", nullptr);
        f.selector->SetValue(10);
        for (int32 step = 0; step < 3; step++) {
            Wheel(f, 1);
            Pass(f, 20000);
        }
        Pass(f, 20000); // 30 ms after the last step
        EXPECT_EQ(Locked(f, [&] { return f.releases; }), 0);
        Pass(f, 40000);
        EXPECT_EQ(Locked(f, [&] { return f.releases; }), 1);
        EXPECT_EQ(Locked(f, [&] { return f.selector->CurrentValue(); }), 16);
        EXPECT_EQ(Locked(f, [&] { return f.Changes(); }), 3);
        f.clock.SetAdvanceOnSleep(true);
    }

    // A selector deleted before its release owes nothing.
    {
        IntField f(0);
        f.clock.SetAdvanceOnSleep(false);
        f.selector->SetRange(0, 20, 1, 2, "%d", nullptr);
        Wheel(f, 1);
        Locked(f, [&] {
            f.Delete();
            return 0;
        });
        Pass(f, 80000);
        EXPECT_EQ(Locked(f, [&] { return f.releases; }), 0);
        f.clock.SetAdvanceOnSleep(true);
    }

    // An unsigned char at 0 stepping down stays at 0 rather than wrapping to the top. (One
    // fixture at a time: each puts its own clock in, which its window's task thread sleeps in.)
    {
        SelectorOnWindow<unsigned char> byte(kSelectorPlainLook);
        byte.selector->SetRange(0, 10, 1, 1, "%d", nullptr);
        byte.selector->SetValue(0);
        Locked(byte, [&] {
            byte.selector->MouseWheel(PPoint{5, 5}, -1, 0);
            return 0;
        });
        EXPECT_EQ(Locked(byte, [&] { return byte.selector->CurrentValue(); }), 0);
    }

    // The plain look answers only inside its frame.
    IntField outside(kSelectorPlainLook);
    outside.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
    outside.selector->SetValue(4);
    Wheel(outside, 1, PPoint{300, 5});
    EXPECT_EQ(outside.selector->CurrentValue(), 4);
    EXPECT_EQ(outside.Changes(), 0);
}

TEST(UIValueSelectorInteractionTest, TrackpadAcceptsOneEventPerThirtyMilliseconds)
{
    SelectorOnWindow<signed char> f(kSelectorPlainLook);
    f.selector->onRelease = nullptr;
    f.selector->SetRange(-100, 100, 1, 1, "%d", nullptr);
    f.selector->SetValue(0);
    f.clock.Advance(60000000); // well past any event an earlier test left behind
    f.selector->Trackpad(PPoint{5, 5}, 0.5f, 0.5f, 0);
    f.clock.Advance(20000);
    f.selector->Trackpad(PPoint{5, 5}, 0, 1, 0); // too soon
    EXPECT_EQ(f.selector->CurrentValue(), 1);
    f.clock.Advance(10000);
    f.selector->Trackpad(PPoint{5, 5}, 0, -1, 0); // dx + dy below 0: down
    EXPECT_EQ(f.selector->CurrentValue(), 0);
    f.clock.Advance(30000);
    f.selector->Trackpad(PPoint{300, 5}, 0, 1, 0); // outside, but it restarts the pause
    f.clock.Advance(10000);
    f.selector->Trackpad(PPoint{5, 5}, 0, 1, 0);
    EXPECT_EQ(f.selector->CurrentValue(), 0);
    EXPECT_EQ(f.Changes(), 2);
}

TEST(UIValueSelectorInteractionTest, PlainLookHover)
{
    IntField f(kSelectorPlainLook);
    f.selector->MouseMoved(PPoint{5, 5}, kTransitEntered, nullptr);
    EXPECT_TRUE(f.selector->hovered);
    f.selector->MouseMoved(PPoint{500, 5}, kTransitInside, nullptr);
    EXPECT_FALSE(f.selector->hovered);
    f.selector->MouseMoved(PPoint{5, 5}, kTransitInside, nullptr);
    EXPECT_TRUE(f.selector->hovered);
    f.selector->MouseMoved(PPoint{5, 5}, kTransitExited, nullptr);
    EXPECT_FALSE(f.selector->hovered);

    IntField button(0); // the button look keeps the button's hover
    button.selector->MouseMoved(PPoint{5, 5}, kTransitEntered, nullptr);
    EXPECT_FALSE(button.selector->hovered);
    EXPECT_TRUE(button.selector->IsHovered());
}

// An owner that rebuilds its panel from its callback deletes the selector; every road stops
// touching it from then on.
TEST(UIValueSelectorInteractionTest, OwnerDeletingTheSelectorInItsCallback)
{
    const auto deleteOnChange = [](IntField& f) {
        IntField* owner = &f;
        f.selector->onChange = [owner](UIValueSelector<int>*) {
            owner->changes++;
            owner->Delete(); // last: the function itself goes with the selector
        };
    };
    {
        IntField f(kSelectorPlainLook);
        f.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
        deleteOnChange(f);
        f.Press(PPoint{5, 10}, {PPoint{5, 0}, PPoint{5, -10}});
        EXPECT_EQ(f.changes, 1);
        EXPECT_EQ(f.releases, 0);
    }
    {
        IntField f(kSelectorReportsEveryStep);
        f.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
        const PPoint up = PointOn(*f.selector, 1);
        deleteOnChange(f);
        f.clock.SetAdvanceOnSleep(false);
        SendPress(f.window.get(), up);
        EXPECT_FALSE(f.window->HasPointerCapture()); // the first step's report took it away
        Pass(f, 600000);
        SendRelease(f.window.get(), up);
        f.clock.SetAdvanceOnSleep(true);
        EXPECT_EQ(f.changes, 1);
    }
    for (uint32 style : {uint32(0), uint32(kSelectorPlainLook)}) {
        IntField f(style);
        f.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
        const PPoint at = PointOn(*f.selector, 0);
        deleteOnChange(f);
        f.selector->MouseWheel(at, 1, 0);
        EXPECT_EQ(f.changes, 1);
        EXPECT_EQ(f.releases, 0);
    }
    // The typed entry: the owner deletes it from onChange, or it is gone before the editor
    // answers; either way nothing is touched afterwards.
    for (bool goneFirst : {false, true}) {
        SCOPED_TRACE(goneFirst);
        IntField f(0);
        f.selector->SetRange(0, 20, 1, 1, "%d", nullptr);
        f.selector->MouseDown(PointOn(*f.selector, 0), 1, 1, 0);
        TestEditor* editor = f.window->lastEditor;
        ASSERT_NE(editor, nullptr);
        if (goneFirst)
            f.Delete();
        else
            deleteOnChange(f);
        editor->Type("7", '7');
        editor->PressEnter();
        EXPECT_EQ(f.changes, goneFirst ? 0 : 1);
        EXPECT_EQ(f.releases, 0);
    }
}

// Every press that follows the pointer captures it and returns; however its drag ends (the
// release, Escape, a lost grab, the window unmapped) the value it reached stands, the change
// and the release are reported once, and the cursor and the lit arrow go back.
TEST(UIValueSelectorInteractionTest, EveryDragEndsOnceHoweverItEnds)
{
    const struct {
        const char* name;
        uint32 style;
        int32 part; // pressed on: 0 the text (a drag), 1 the upper arrow (held)
        int32 buttons;
        PPoint move;
        int expected;
    } presses[] = {
        {"plain look, 8 px up", kSelectorPlainLook, 0, 1, {0, -8}, 12},
        {"secondary button, 20 px right: a tenth", 0, 0, 2, {20, 0}, 20},
        {"upper arrow held", 0, 1, 1, {0, 0}, 11},
    };
    for (const auto& press : presses) {
        for (const DragEnding& ending : kEveryDragEnding) {
            SCOPED_TRACE(std::string(press.name) + ", " + ending.name);
            IntField f(press.style);
            // The clock stands still: no repeat of a held arrow comes before the end does.
            f.clock.SetAdvanceOnSleep(false);
            f.selector->SetRange(0, 100, 1, 1, "%d", nullptr);
            f.selector->SetValue(10);
            const PPoint from = press.style == kSelectorPlainLook
                                    ? PPoint{5, 10}
                                    : PointOn(*f.selector, press.part);
            const PPoint to{from.x + press.move.x, from.y + press.move.y};
            SendPress(f.window.get(), from, press.buttons);
            EXPECT_TRUE(f.window->HasPointerCapture()); // the press returned; the drag stands
            if (press.part == 0) {
                EXPECT_NE(UICursor::CurrentShape(), CursorArrow);
                SendMove(f.window.get(), to, press.buttons);
            } else {
                EXPECT_EQ(f.selector->PressedPart(), 1);
            }
            ending.end(f.window.get(), to);
            EXPECT_FALSE(f.window->HasPointerCapture());
            EXPECT_EQ(f.selector->CurrentValue(), press.expected);
            EXPECT_GE(f.Changes(), 1);
            EXPECT_EQ(f.releases, 1);
            EXPECT_EQ(f.selector->PressedPart(), 0);
            EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
            EXPECT_EQ(f.window->CountTasks(), 0); // an arrow's repeat ended with it
            f.clock.SetAdvanceOnSleep(true);
        }
    }
}

} // namespace
