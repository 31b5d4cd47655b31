/*
 * Checks the records that describe a user interface control: its kind, label, size hints, choices
 * and help text. The builders turn a list of text and value pairs into items and stop at a closing
 * pair, whose text after a colon becomes the help. Text values are kept as pointers, so copies of
 * a record share them, while a move hands over the item list and leaves the source empty. Each
 * item carries a type that decides how its value is turned into an integer.
 */
#include "phrase/UIspec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(UIspecTest, DefaultsAreTheNotGivenValues)
{
    const UIspec spec;
    EXPECT_EQ(spec.kind, 0);
    EXPECT_EQ(spec.flags, 0u);
    // The negative numbers mark settings that were not given; an unlabelled choice keeps this -3
    // as well.
    EXPECT_EQ(spec.labelWidth, -3.0f);
    for (float hint : {spec.minWidth, spec.maxWidth, spec.minHeight, spec.maxHeight})
        EXPECT_EQ(hint, -1.0f);
    EXPECT_EQ(spec.weight, -100.0f);
    EXPECT_EQ(spec.alignment, -100.0f);
    for (const UIspec::Number& number : spec.number)
        EXPECT_EQ(number.integer, 0);
    EXPECT_EQ(spec.items.Count(), 0);
    EXPECT_EQ(spec.items.Growth(), 128);
}

TEST(UIspecTest, BuildersStopAtNullOrColonAfterTheMandatoryPairs)
{
    // The first pair is mandatory, so its null text makes an item with empty text instead of
    // ending the list.
    const UIspec compact = UIspec::CompactChoice("Mode:", -2.0f,
                                                 {{nullptr, 4}, {"B", 5}, {":Pick one", 0}});
    EXPECT_EQ(compact.kind, UIspecCompactChoice);
    EXPECT_EQ(compact.label, "Mode:");
    EXPECT_EQ(compact.labelWidth, -2.0f);
    ASSERT_EQ(compact.items.Count(), 2);
    EXPECT_TRUE(compact.items[0].text.IsEmpty());
    EXPECT_EQ(compact.items[0].value.integer, 4);
    EXPECT_EQ(compact.help, "Pick one");

    // The bare colon ends the list after one item and gives an empty help text; the pair "4"
    // behind it is not read.
    const UIspec bits = UIspec::BitMaskButtons(nullptr, 0, {{"1", 1}, {":", 0}, {"4", 4}});
    EXPECT_EQ(bits.kind, UIspecBitMaskButtons);
    EXPECT_TRUE(bits.label.IsEmpty());
    ASSERT_EQ(bits.items.Count(), 1);
    EXPECT_TRUE(bits.help.IsEmpty());

    const UIspec menu = UIspec::MenuField("Menu", 0, {{"a", -1}, {"b", 2}, {nullptr, 0}, {"c", 3}});
    EXPECT_EQ(menu.kind, UIspecMenuField);
    ASSERT_EQ(menu.items.Count(), 2);
    EXPECT_EQ(menu.items[0].value.integer, -1); // sign-extended

    const UIspec plain = UIspec::MenuFieldPlain("P", 0, {{"x", 8}});
    EXPECT_EQ(plain.kind, UIspecMenuFieldPlain);
    EXPECT_EQ(plain.items.Count(), 1);

    const UIspec unlabelled = UIspec::CompactChoiceUnlabelled({{"Off", 0}, {"On", 1}, {"!", 2}});
    EXPECT_EQ(unlabelled.labelWidth, -3.0f);
    EXPECT_EQ(unlabelled.items.Count(), 3);
}

TEST(UIspecTest, TextItemsAreSharedByCopiesAndMovesLeaveNoItems)
{
    static const char kFormula[] = "x+1";
    UIspec source = UIspec::MenuFieldTexts("F", 0, {{"One", kFormula}, {"!Custom|C (%s)|Enter:", "0"}});
    source.number[0].real = 2.5;
    ASSERT_EQ(source.items.Count(), 2);
    EXPECT_EQ(source.items[0].type, kUIspecItemText);

    UIspec copy(source);
    // This compares addresses, not characters: the item holds the caller's pointer, so the text
    // must outlive every copy of the record.
    EXPECT_EQ(copy.items[0].value.text, kFormula);
    EXPECT_EQ(copy.items[1].text, "!Custom|C (%s)|Enter:");
    EXPECT_EQ(copy.number[0].real, 2.5);
    UIspec assigned;
    assigned = copy;
    const UIspec& same = assigned;
    // Self-assignment: clearing the list before copying from it would lose both items.
    assigned = same;
    EXPECT_EQ(assigned.items.Count(), 2);

    UIspec moved(std::move(source));
    EXPECT_EQ(moved.items.Count(), 2);
    EXPECT_EQ(source.items.Count(), 0);   // NOLINT(bugprone-use-after-move): defined empty
    EXPECT_EQ(source.items.Capacity(), 0);
}

TEST(UIspecItemTest, IntegerValueOfEveryType)
{
    struct Case {
        uint8 type;
        float real;
        const char* text;
        int64 expected;
    };
    // Floats are cut toward zero and held to the 64-bit range, and NaN gives 0. Texts are read
    // like C literals: "0x10" is 16, "010" is octal 8, and reading stops at the first character
    // that does not fit.
    const Case cases[] = {
        {kUIspecItemFloat, -2.7f, nullptr, -2},
        {kUIspecItemFloat, NAN, nullptr, 0},
        {kUIspecItemFloat, 1e30f, nullptr, INT64_MAX},
        {kUIspecItemText, 0, "0x10", 16},
        {kUIspecItemText, 0, "010", 8},
        {kUIspecItemText, 0, "-42abc", -42},
        {kUIspecItemText, 0, "none", 0},
        {kUIspecItemText, 0, nullptr, 0},
        {kUIspecItemText, 0, "99999999999999999999999", INT64_MAX},
        {7, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        UIspecItem item;
        item.type = c.type;
        if (c.type == kUIspecItemFloat)
            item.value.real = c.real;
        else if (c.type == kUIspecItemText)
            item.value.text = c.text;
        else
            item.value.integer = 5;
        EXPECT_EQ(item.GetIntValue(), c.expected) << int(c.type) << " " << (c.text ? c.text : "");
    }
    // No type is set here, so this also shows that a new item counts as an integer.
    UIspecItem integer;
    integer.value.integer = -9;
    EXPECT_EQ(integer.GetIntValue(), -9);
}

} // namespace
