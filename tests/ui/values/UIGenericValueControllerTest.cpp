// The generic value field: the counted text, clamping, the drag's rounding, the wheel, the
// typed entry (unchanged text, words, outside numbers, a field that is gone) and its width.
#include "ui/values/UIGenericValueController.h"

#include <gtest/gtest.h>

#include "FieldTestWindow.h"
#include "ui/core/UIKeyboard.h"

namespace {

// The default field runs from 0 to 32 and shows its value as counted bars. Tests set `changes`
// back to 0 after their own SetValue, because that call is reported as well.
struct BarFixture : FieldOnWindow<UIGenericValueController> {
    BarFixture(int32 maximum = 32, const char* format = "%d Bar")
        : FieldOnWindow<UIGenericValueController>(maximum, format)
    {
    }
    // Double-clicks the text and answers the editor; false when no editor opened.
    bool Type(const char* typed, bool enter)
    {
        // The point lies on the text, where the field listens; a double-click in the empty part of
        // the frame opens nothing.
        field->MouseDown(PPoint{2, 5}, 1, 2, 0);
        if (window->lastEditor == nullptr)
            return false;
        entryText = window->lastEditor->Setup().text;
        entryTitle = window->lastEditor->Setup().defaultText;
        window->lastEditor->Type(typed, 'x');
        if (enter)
            window->lastEditor->PressEnter();
        else
            window->lastEditor->PressEscape();
        return true;
    }
    PString entryText; // what the editor opened with
    PString entryTitle;
};

// Until the first SetValue the text is a bare "0", without the format. After that the seven
// settings give seven reports, including those that clamping leaves at the same value, such as 40
// after 32.
TEST(UIGenericValueControllerTest, CountedTextAndClamping)
{
    const struct {
        int32 set;
        const char* text;
    } cases[] = {{0, "0 Bars"}, {1, "1 Bar"}, {2, "2 Bars"}, {32, "32 Bars"}, {40, "32 Bars"},
                 {-1, "0 Bars"}, {INT32_MIN, "0 Bars"}};
    UIGenericValueController field(32, "%d Bar");
    EXPECT_EQ(field.Text(), "0");
    int32 changes = 0;
    field.onChange = [&](UIGenericValueController*) { changes++; };
    for (const auto& c : cases) {
        field.SetValue(c.set);
        EXPECT_EQ(field.Text(), c.text) << c.set;
    }
    EXPECT_EQ(changes, 7); // the owner's settings are reported too

    // An "s" is added unless the value is 1 or -1, and only when a number was put in, so "Length"
    // stays as it is. Just the number's conversion and "%%" are replaced: "%s" and "%n" remain as
    // plain text, since there is no argument for them. A width of 3 is followed, while one of
    // 99999 leaves the format untouched.
    const struct {
        const char* format;
        int32 value;
        const char* text;
    } formats[] = {
        {"%+d step", 1, "+1 step"},   {"%+d step", -1, "-1 step"}, {"%+d step", 3, "+3 steps"},
        {"Length", 3, "Length"},      {"%s %d", 2, "%s 2s"},       {"%d%% %n", 5, "5% %ns"},
        {"%3d Beat", 4, "  4 Beat"}, {"%99999d", 4, "%99999d"},  {"", 2, ""},
    };
    for (const auto& c : formats)
        EXPECT_EQ(UIGenericValueController::FormatCount(PString(c.format), c.value), c.text)
            << c.format;

    // With a maximum of -10 the range is -10 to 0, so 5 becomes 0 and -20 becomes -10. A null
    // format gives an empty text.
    UIGenericValueController reversed(-10, nullptr); // the minimum is the larger end
    reversed.SetValue(5);
    EXPECT_EQ(reversed.Value(), 0);
    reversed.SetValue(-20);
    EXPECT_EQ(reversed.Value(), -10);
    EXPECT_EQ(reversed.Text(), "");
}

// A step takes 4 px, or 20 px with shift, and the quotient is rounded down. So 3 px up is 3 / 4,
// no step, while 1 px down is -1 / 4 and already a full step back. A drag that alters the value is
// reported twice, one that does not is not reported.
TEST(UIGenericValueControllerTest, DragAndWheel)
{
    struct Case {
        const char* name;
        float rise;
        int32 modifiers;
        int32 expected;
        int32 changes;
    };
    const Case cases[] = {
        {"4 px up: one more", 4, 0, 6, 2},
        {"3 px up: nothing", 3, 0, 5, 0},
        {"1 px down: one less", -1, 0, 4, 2},
        {"shift 20 px up", 20, kModifierShift, 6, 2},
        {"shift 19 px up: nothing", 19, kModifierShift, 5, 0},
        {"beyond the top", 4000, 0, 32, 2},
        {"beyond the bottom", -4000, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.field->SetValue(5);
        f.changes = 0;
        // Window coordinates grow downwards, so a rise is taken away from y.
        f.Drag(PPoint{2, 10}, PPoint{2, 10 - c.rise}, c.modifiers);
        EXPECT_EQ(f.field->Value(), c.expected);
        EXPECT_EQ(f.changes, c.changes);
    }

    BarFixture f;
    f.field->SetValue(32);
    f.changes = 0;
    f.field->MouseWheel(PPoint{2, 5}, 0, 0); // at the top: stays, reported once
    EXPECT_EQ(f.field->Value(), 32);
    EXPECT_EQ(f.changes, 1);
    f.field->SetStep(8);
    // The wheel goes by the direction and not by the amount: -0.1 still moves one whole step of 8,
    // from 32 to 24.
    f.field->MouseWheel(PPoint{2, 5}, -0.1f, 0);
    EXPECT_EQ(f.field->Value(), 24);
    // x = 110 is inside the frame, which is 120 wide, but past the text, so neither the wheel nor
    // the double-click is taken.
    f.field->MouseWheel(PPoint{110, 5}, -1, 0); // right of the text
    f.field->MouseDown(PPoint{110, 5}, 1, 2, 0);
    EXPECT_EQ(f.field->Value(), 24);
    EXPECT_EQ(f.window->lastEditor, nullptr);
}

// The typed number loses its fraction and is then clamped: "12.9" gives 12 and "1e20" gives 32.
// Text that is no number, "nan" included, counts as 0. An accepted entry is reported twice; a
// cancelled, empty or unchanged one is not reported and leaves the value alone.
TEST(UIGenericValueControllerTest, TypedEntry)
{
    struct Case {
        const char* name;
        int32 start;
        const char* typed;
        bool enter;
        int32 expected;
        int32 changes;
    };
    const Case cases[] = {
        {"a number", 5, "12.9", true, 12, 2},
        {"letters", 5, "abc", true, 0, 2},
        {"cancelled", 5, "12", false, 5, 0},
        {"empty", 5, "", true, 5, 0},
        {"unchanged", 5, "5", true, 5, 0},
        {"far too large", 5, "1e20", true, 32, 2},
        {"not a number", 5, "nan", true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f;
        f.field->SetValue(c.start);
        f.changes = 0;
        ASSERT_TRUE(f.Type(c.typed, c.enter));
        EXPECT_EQ(f.entryText, "5");
        EXPECT_EQ(f.entryTitle, "Enter value");
        EXPECT_EQ(f.field->Value(), c.expected);
        EXPECT_EQ(f.changes, c.changes);
    }

    // A word before the number: the entry holds the word, and keeping it keeps the value.
    BarFixture word(64, "Length %d");
    word.field->SetValue(12);
    word.changes = 0;
    // "Length" would count as 0 if it were read as a number, as "abc" does. The value survives
    // because text equal to what the editor opened with is treated as no entry.
    ASSERT_TRUE(word.Type("Length", true));
    EXPECT_EQ(word.entryText, "Length");
    EXPECT_EQ(word.field->Value(), 12);
    EXPECT_EQ(word.changes, 0);
}

TEST(UIGenericValueControllerTest, TypedEntryOutlivingTheField)
{
    BarFixture gone;
    gone.field->SetValue(3);
    gone.field->MouseDown(PPoint{2, 5}, 1, 2, 0);
    TestEditor* editor = gone.window->lastEditor;
    ASSERT_NE(editor, nullptr);
    // The editor stays open after its field is destroyed, so its answer must find out that the
    // field is gone before touching it.
    gone.root->DeleteChild(gone.field, false);
    const int32 before = gone.changes;
    editor->Type("9", '9');
    editor->PressEnter();
    EXPECT_EQ(gone.changes, before);

    // The report of the typed value removes the field: the second report is not made.
    BarFixture removed;
    int32 reports = 0;
    // This replaces the fixture's counter and destroys the field inside its own report. The field
    // must check that it still exists before the second report that a typed entry otherwise makes.
    // `removed.field` dangles from here on and is not used again.
    removed.field->onChange = [&](UIGenericValueController* field) {
        reports++;
        removed.root->DeleteChild(field, false);
    };
    ASSERT_TRUE(removed.Type("7", true));
    EXPECT_EQ(reports, 1);
}

// The width is taken from the texts at both ends of the range, "0 Bars" and "32 Bars", so it does
// not depend on the value shown and the layout stays still while the value changes.
TEST(UIGenericValueControllerTest, WidthAndHover)
{
    BarFixture f;
    f.field->SetValue(1);
    f.field->ComputePreferredSize();
    const float width = f.field->PreferredWidth();
    f.field->SetValue(32);
    f.field->ComputePreferredSize();
    EXPECT_EQ(f.field->PreferredWidth(), width); // the wider of the two ends
    EXPECT_GT(width, 0);
    EXPECT_EQ(f.field->Text(), "32 Bars");
    f.field->MouseMoved(PPoint{2, 5}, kTransitEntered, nullptr);
    EXPECT_TRUE(f.field->hovered);
    // Hovering follows the text and not the frame: the pointer is still inside the field at x =
    // 110, yet the highlight goes off.
    f.field->MouseMoved(PPoint{110, 5}, kTransitInside, nullptr);
    EXPECT_FALSE(f.field->hovered);
}

} // namespace
