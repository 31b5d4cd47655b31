// The control factory: dispatch by kind and binding, label rows, and what each control's
// callback writes into the bound variable and reports.
#include "ui/options/UIspecControls.h"

#include <gtest/gtest.h>

#include <memory>

#include "ui/options/UISliderControl2.h"
#include "ui/options/UIspecControlsPrivate.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UITextControl.h"

namespace {

// The control inside a label row, or the element itself.
template <typename Control> Control* ControlOf(UIElement* element)
{
    // Both casts accept null and answer null, so a missing element and a control of another type
    // look alike here: the caller gets null and must assert on it before use.
    if (auto* row = dynamic_cast<UILabelGroup*>(element))
        element = row->Control();
    return dynamic_cast<Control*>(element);
}

// Walks the fixed layout slots and returns the value of the first one holding `id`. An absent id
// gives -1, so a property whose value is -1 can't be told from a missing one.
float PropertyOf(const UIElement* element, uint16 id)
{
    for (int32 i = 0; i < UIElement::kLayoutProperties; i++)
        if (element->LayoutPropertyID(i) == id)
            return element->LayoutPropertyValue(i);
    return -1;
}

bool IsEmptyElement(const UIElement* element)
{
    // The null test has to come first, because typeid on a dereferenced null pointer throws.
    // Comparing typeid instead of casting is what rejects real controls: dynamic_cast to UIElement
    // would accept every derived class.
    return element != nullptr && typeid(*element) == typeid(UIElement) &&
           element->CountChildren() == 0;
}

// The default label width asks for a control that carries its own label. Tests that expect a
// slider or selector inside a label row pass or set another width, such as -2 or 40.
UIspec Kind(uint8 kind, const char* label = "", float labelWidth = kUIspecOwnLabel)
{
    UIspec spec;
    spec.kind = kind;
    spec.label = label;
    spec.labelWidth = labelWidth;
    return spec;
}

TEST(UIspecItemTest, FloatAndStringValues)
{
    UIspecItem whole;
    // The type is left at its default here, and the table expects the integer to be read, so an
    // item with no type set counts as an integer.
    whole.value.integer = -7;
    UIspecItem real;
    real.type = kUIspecItemFloat;
    real.value.real = 2.5f;
    UIspecItem text;
    text.type = kUIspecItemText;
    text.value.text = "  3.25x";
    UIspecItem noDigits;
    noDigits.type = kUIspecItemText;
    noDigits.value.text = "abc";
    UIspecItem unknown;
    unknown.type = 9;
    // Text is parsed as far as it is a number: "  3.25x" gives 3.25 and "abc" gives 0, while the
    // string form keeps the text untouched. Reals print with three decimals, and a type outside
    // the known ones gives 0 and an empty string. The rows refer to the items above, which
    // therefore have to outlive the table.
    const struct {
        const UIspecItem& item;
        float real;
        const char* text;
    } cases[] = {
        {whole, -7.0f, "-7"},    {real, 2.5f, "2.500"}, {text, 3.25f, "  3.25x"},
        {noDigits, 0.0f, "abc"}, {unknown, 0.0f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.item.GetFloatValue(), c.real);
        EXPECT_STREQ(c.item.GetStringValue().String(), c.text);
    }
}

TEST(UIspecFormatTest, FormatsNeverReachPrintfAsPatterns)
{
    using namespace option_controls;
    EXPECT_STREQ(FormatWithInteger("%d notes", 12).String(), "12 notes");
    // One argument serves each numeric conversion in the type that conversion wants: 255 as a
    // long, as hex "ff" and as the real "255.0". Passing the same integer to printf for %f would
    // be undefined.
    EXPECT_STREQ(FormatWithInteger("%ld|%x|%5.1f", 255).String(), "255|ff|255.0");
    // Conversions that expect a pointer stay in the output as plain text. Handing them an integer
    // would make printf read, or for %n write, through a bogus address.
    EXPECT_STREQ(FormatWithInteger("%s %n %p", 5).String(), "%s %n %p"); // no argument of theirs
    EXPECT_STREQ(FormatWithReal("%.2f", 0.126).String(), "0.13");
    // An integer conversion cuts the real toward zero, so 7.9 becomes 7, and the doubled percent
    // sign still collapses to one.
    EXPECT_STREQ(FormatWithReal("%d%%", 7.9).String(), "7%");
    // A real beyond the 64-bit range is held at the largest value before conversion; a bare cast
    // of 1e300 to an integer would be undefined.
    EXPECT_STREQ(FormatWithReal("%d", 1e300).String(), "9223372036854775807");
    EXPECT_STREQ(FormatWithText("Custom (%s)", "A:2").String(), "Custom (A:2)");
    // Every %s receives the same text, while a numeric conversion, for which there is no argument,
    // is copied through.
    EXPECT_STREQ(FormatWithText("%d %s %s", "x").String(), "%d x x");
    EXPECT_STREQ(FormatWithText("%99999s", "x").String(), "%99999s"); // oversized width
}

// The factory answers an unsupported pairing of kind and binding with a bare childless element
// instead of null, so a caller still gets something it can own and place.
TEST(CreateUIElementForTest, KindsOutsideTheBindingGiveAnEmptyElement)
{
    // The variables come before the table so that they are destroyed after the elements created
    // for them; the controls write into the variables they were given.
    int number = 0;
    short note = 0;
    signed char small = 0;
    PString text;
    float pair[2] = {0, 1};
    const struct {
        const char* name;
        std::unique_ptr<UIElement> element;
    } cases[] = {
        {"default kind", std::unique_ptr<UIElement>(CreateUIElementFor(number, UIspec(), nullptr))},
        {"60 as int", std::unique_ptr<UIElement>(CreateUIElementFor(number, Kind(60), nullptr))},
        {"70 as short", std::unique_ptr<UIElement>(CreateUIElementFor(note, Kind(70), nullptr))},
        {"20 as char", std::unique_ptr<UIElement>(CreateUIElementFor(small, Kind(20), nullptr))},
        {"22 as int", std::unique_ptr<UIElement>(CreateUIElementFor(number, Kind(22), nullptr))},
        {"10 as text", std::unique_ptr<UIElement>(CreateUIElementFor(text, Kind(10), nullptr))},
        {"51 as float", std::unique_ptr<UIElement>(CreateUIElementFor(pair[0], Kind(51), nullptr))},
        {"81 bound", std::unique_ptr<UIElement>(CreateUIElementFor(number, Kind(81), nullptr))},
        {"pair with 60",
         std::unique_ptr<UIElement>(CreateUIElementFor(note, note, Kind(60), nullptr))},
        {"button form 30", std::unique_ptr<UIElement>(CreateUIElementFor(Kind(30), nullptr))},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(IsEmptyElement(c.element.get())) << c.name;
}

TEST(CreateUIElementForTest, TwoStateFallsBackToNoAndYes)
{
    int variable = 1;
    int calls = 0;
    UIspec spec = Kind(UIspecTwoState, "Loop");
    // Three items are too many for a two-state control, so all of them are dropped: the box has
    // "No" as 0 and "Yes" as 1, and the 4 and the 9 appear nowhere.
    spec.AddItem("Off", 0);
    spec.AddItem("On", 4);
    spec.AddItem("Extra", 9);
    std::unique_ptr<UIElement> row(CreateUIElementFor(variable, spec, [&] { calls++; }));
    ASSERT_NE(dynamic_cast<UILabelGroup*>(row.get()), nullptr);
    auto* box = ControlOf<UIUniversalControllerT<int>>(row.get());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->CountValues(), 2);
    EXPECT_STREQ(box->ValueAt(0)->label.String(), "No");
    EXPECT_EQ(box->ValueAt(1)->value, 1);
    EXPECT_EQ(box->GetValue(), 1);
    // ChangeValue acts as the user's choice does: it stores 0 in the variable and tells the owner
    // once.
    box->ChangeValue(0);
    EXPECT_EQ(variable, 0);
    EXPECT_EQ(calls, 1);

    // Exactly two items are taken; the labelled kind carries its label itself.
    float real = 0;
    UIspec two = Kind(UIspecTwoStateLabelled, "Keep");
    two.AddFloatItem("Off", 0.5f);
    two.AddFloatItem("On", 2.0f);
    std::unique_ptr<UIElement> own(CreateUIElementFor(real, two, nullptr));
    // The cast works on the returned element directly, which shows that this kind comes without a
    // label row, unlike the one above.
    auto* labelled = dynamic_cast<UIUniversalControllerT<float>*>(own.get());
    ASSERT_NE(labelled, nullptr);
    EXPECT_EQ(labelled->ValueAt(1)->value, 2.0f);
    labelled->ChangeValue(2.0f); // an empty on-change function is never called
    EXPECT_EQ(real, 2.0f);
}

TEST(CreateUIElementForTest, SliderLabelsAndWidths)
{
    int variable = 0;
    UIspec spec = Kind(UIspecSlider, "Amount:");
    // number[1] is the upper end of the slider and number[2] its width in font units, here 192 at
    // a font size of 12.
    spec.number[1].real = 100;
    spec.number[2].real = 16; // font units: 16 x 12
    std::unique_ptr<UIElement> own(CreateUIElementFor(variable, spec, nullptr));
    auto* slider = dynamic_cast<UISliderControl2*>(own.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(PropertyOf(slider, 0x0D00), 192);
    // A slider with its own label puts it into the display format, with a space added to part it
    // from the number.
    EXPECT_STREQ(slider->DisplayFormat().String(), "Amount: ");

    // Any other width moves the label into a row, and the slider's display format stays empty so
    // that the label isn't shown twice.
    spec.labelWidth = -2;
    spec.label = "";
    std::unique_ptr<UIElement> row(CreateUIElementFor(variable, spec, nullptr));
    ASSERT_NE(dynamic_cast<UILabelGroup*>(row.get()), nullptr);
    EXPECT_STREQ(ControlOf<UISliderControl2>(row.get())->DisplayFormat().String(), "");

    spec.kind = UIspecSliderAccent;
    std::unique_ptr<UIElement> accent(CreateUIElementFor(variable, spec, nullptr));
    EXPECT_EQ(ControlOf<UISliderControl2>(accent.get())->trackColor, 0xFF009050u);
}

// The slider reports when the value to be stored differs from what the variable holds. That one
// rule covers drags, typed values and values loaded from elsewhere.
TEST(CreateUIElementForTest, SliderReportsStepsAndTypedValuesButNotTheRelease)
{
    int variable = 10;
    int calls = 0;
    UIspec spec = Kind(UIspecSlider);
    spec.number[1].real = 100;
    std::unique_ptr<UIElement> own(CreateUIElementFor(variable, spec, [&] { calls++; }));
    auto* slider = dynamic_cast<UISliderControl2*>(own.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(calls, 0);
    // The rows are one running sequence, each starting from the variable the last one left. The
    // release at 35.2 truncates to 35, which is already stored, so the count stays at 2; the
    // release at 60 differs from 35 and is told.
    const struct {
        float value;
        uint8 action;
        int variable;
        int calls;
    } steps[] = {
        {20.7f, ui_action_press, 20, 1}, // truncated toward zero
        {35.2f, ui_action_change, 35, 2},
        {35.2f, ui_action_release, 35, 2}, // the end of the drag: nothing new
        {60.0f, ui_action_release, 60, 3}, // a typed value arrives as a release alone
        {60.0f, ui_action_release, 60, 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.value);
        // The test plays the slider's part, first setting the value and then calling onChange with
        // the action, because the callback reads the value from the slider.
        slider->SetValue(s.value);
        slider->onChange(slider, s.action);
        EXPECT_EQ(variable, s.variable);
        EXPECT_EQ(calls, s.calls);
    }
    // The panel takes a loaded value in place: what is typed next is weighed against it.
    variable = 80;
    slider->SetValue(80);
    slider->onChange(slider, ui_action_release); // the loaded value typed: nothing new
    EXPECT_EQ(calls, 3);
    // The variable holds 80 at this point, so 60 is a change even though it was the last value
    // reported. Comparing with a remembered report instead of the variable would lose this edit.
    slider->SetValue(60); // the value last reported before the load
    slider->onChange(slider, ui_action_release);
    EXPECT_EQ(variable, 60);
    EXPECT_EQ(calls, 4);
}

// Lower and upper end are both 5, so the span is zero. Turning a position into a value must not
// divide by it, or the variable would end up as NaN or infinity instead of 5.
TEST(CreateUIElementForTest, SliderWithoutWidthStaysFinite)
{
    float variable = 5;
    UIspec spec = Kind(UIspecSlider);
    spec.number[0].real = 5;
    spec.number[1].real = 5;
    spec.number[3].real = 1;
    std::unique_ptr<UIElement> own(CreateUIElementFor(variable, spec, nullptr));
    auto* slider = dynamic_cast<UISliderControl2*>(own.get());
    ASSERT_NE(slider, nullptr);
    slider->SetPosition(0.5f);
    slider->onChange(slider, ui_action_change);
    EXPECT_EQ(variable, 5.0f);
}

TEST(CreateUIElementForTest, OwnerMayDeleteTheControlFromItsFunction)
{
    int variable = 0;
    UIspec spec = Kind(UIspecTwoState, "Loop");
    std::unique_ptr<UIElement> row;
    // The function destroys the row while the box's ChangeValue is still on the call stack.
    // Whatever runs after the owner's function must therefore leave the control, its row and the
    // stored function alone.
    row.reset(CreateUIElementFor(variable, spec, [&] { row.reset(); }));
    auto* box = ControlOf<UIUniversalControllerT<int>>(row.get());
    ASSERT_NE(box, nullptr);
    box->ChangeValue(1); // the row and the box are gone when the call returns
    EXPECT_EQ(row, nullptr);
    // The variable lives outside the control, so the new value survives the deletion.
    EXPECT_EQ(variable, 1);
}

TEST(CreateUIElementForTest, RangeSliderWritesBothFloats)
{
    float pair[2] = {0.25f, 0.75f};
    int calls = 0;
    UIspec spec = Kind(UIspecSliderFloat);
    spec.number[1].real = 1;
    // Only pair[0] is passed, yet pair[1] is written as well. The bound float must be the first of
    // two adjacent ones, or the slider would write past it.
    std::unique_ptr<UIElement> own(CreateUIElementFor(pair[0], spec, [&] { calls++; }));
    auto* slider = dynamic_cast<UISliderControl2*>(own.get());
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->IsTwoThumb());
    EXPECT_EQ(slider->gap, 12.0f);
    slider->SetValueRange(0.5f, 0.75f);
    slider->onChange(slider, ui_action_change);
    EXPECT_EQ(pair[0], 0.5f);
    EXPECT_EQ(pair[1], 0.75f);
    slider->onChange(slider, ui_action_release);
    EXPECT_EQ(calls, 1);
    // A release that carries the second-thumb flag is told even though neither value has moved
    // since the last call.
    slider->onChange(slider, ui_action_release | ui_action_second);
    EXPECT_EQ(calls, 2);
    // Loaded in place, then the values last reported typed again: a change, told.
    pair[0] = 0.125f;
    pair[1] = 0.875f;
    slider->SetValueRange(0.5f, 0.75f);
    slider->onChange(slider, ui_action_release);
    EXPECT_EQ(pair[0], 0.5f);
    EXPECT_EQ(calls, 3);
}

TEST(CreateUIElementForTest, ValueSelectorRangesByBindingAndFormat)
{
    float real = 3;
    UIspec spec = Kind(UIspecValueSelector, "Steps:");
    // The format decides how the numbers are read: with %d the limits come from the integer
    // member, so 24 is the upper end even for a float binding.
    spec.format = "%d";
    spec.minText = "semitones";
    for (int32 i = 0; i < 4; i++)
        spec.number[i].integer = int64(i == 1 ? 24 : 1);
    std::unique_ptr<UIElement> row(CreateUIElementFor(real, spec, nullptr));
    auto* selector = ControlOf<UIValueSelector<float>>(row.get());
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->Upper(), 24.0f);
    EXPECT_STREQ(selector->Unit().String(), "semitones");
    EXPECT_EQ(selector->StyleFlags(), 0x240u);

    // Same float binding, but this format makes the limits come from the real member. Format and
    // member have to be changed together, since reading the wrong one would take the bits of one
    // type for the other.
    spec.format = "%.0p";
    for (int32 i = 0; i < 4; i++)
        spec.number[i].real = i == 1 ? 2.0 : 0.5;
    std::unique_ptr<UIElement> doubles(CreateUIElementFor(real, spec, nullptr));
    EXPECT_EQ(ControlOf<UIValueSelector<float>>(doubles.get())->Upper(), 2.0f);

    unsigned char small = 5;
    int calls = 0;
    // A fresh descriptor drops the format, unit and label set above. The limits are given as
    // integers here and are read that way for the byte binding.
    spec = Kind(UIspecValueSelectorArrows);
    spec.number[0].integer = -5; // saturated into the type
    spec.number[1].integer = 300;
    spec.number[2].integer = 1;
    std::unique_ptr<UIElement> own(CreateUIElementFor(small, spec, [&] { calls++; }));
    auto* bytes = dynamic_cast<UIValueSelector<unsigned char>*>(own.get());
    ASSERT_NE(bytes, nullptr);
    // -5 becomes 0 and 300 becomes 255. Wrapping into a byte would have given 251 and 44, a range
    // that runs backwards.
    EXPECT_EQ(bytes->Lower(), 0);
    EXPECT_EQ(bytes->Upper(), 255);
    bytes->SetValue(9);
    bytes->onChange(bytes);
    EXPECT_EQ(small, 9);
    EXPECT_EQ(calls, 1);
}

TEST(CreateUIElementForTest, ChoicesOfEveryBinding)
{
    PString text = "b";
    int calls = 0;
    UIspec spec = Kind(UIspecButtonRow);
    spec.AddTextItem("A", "a");
    spec.AddTextItem("B", "b");
    std::unique_ptr<UIElement> own(CreateUIElementFor(text, spec, [&] { calls++; }));
    auto* row = dynamic_cast<UIUniversalControllerT<PString>*>(own.get());
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->GetValue().String(), "b");
    // The new value is taken from the row's own entry, so the text written to the variable is the
    // item's value "a" and not its label "A".
    row->ChangeValue(row->ValueAt(0)->value);
    EXPECT_STREQ(text.String(), "a");
    EXPECT_EQ(calls, 1);

    short number = 2;
    // The binding's type picks the template instance, so the cast below has to name short; with
    // int it would give null.
    UIspec compact = Kind(UIspecCompactChoice, "Mode:");
    compact.AddItem("One", 1);
    compact.AddItem("Two", 2);
    std::unique_ptr<UIElement> labelled(CreateUIElementFor(number, compact, [&] { calls++; }));
    auto* field = ControlOf<UIUniversalController2T<short>>(labelled.get());
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->sizeToCurrent && field->upSelectsNext);
    // The field shows the label of the item whose value equals the variable: 2 gives "Two".
    EXPECT_STREQ(field->Text().String(), "Two");
    field->SetValue(1);
    field->onChange(field);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(calls, 2);
}

TEST(CreateUIElementForTest, BitButtonsWriteTheVariableThemselves)
{
    // 0x5 is 1 + 4, so the first and third buttons start out set.
    int bits = 0x5;
    int calls = 0;
    UIspec spec = UIspec::BitMaskButtons("Beats:", -2, {{"1", 1}, {"2", 2}, {"3", 4}});
    std::unique_ptr<UIElement> row(CreateUIElementFor(bits, spec, [&] { calls++; }));
    auto* buttons = ControlOf<UIUniversalControllerT<int>>(row.get());
    ASSERT_NE(buttons, nullptr);
    // The control holds the address of the variable and stores into it directly, leaving only the
    // report to the owner's function. The variable must outlive the buttons.
    EXPECT_EQ(buttons->Binding().Variable(), &bits);
    EXPECT_EQ(buttons->CountValues(), 3);
    // ChangeValue takes the whole mask, not a single bit: 0x7 keeps 1 and 4 and adds 2.
    buttons->ChangeValue(0x7);
    EXPECT_EQ(bits, 0x7);
    EXPECT_EQ(calls, 1);
}

TEST(CreateUIElementForTest, TextFieldReadsTypedTextsByBinding)
{
    int number = 5;
    int calls = 0;
    UIspec spec = Kind(UIspecTextField);
    spec.format = "%d";
    std::unique_ptr<UIElement> own(CreateUIElementFor(number, spec, [&] { calls++; }));
    auto* field = dynamic_cast<UITextControl*>(own.get());
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field->GetText(), "5");
    // A running sequence again. Int fields read C-style prefixes, so "0x10" is 16 and "010" is
    // octal 8; text without a number gives 0, and a number too large for an int stops at
    // 2147483647.
    const struct {
        const char* typed;
        int expected;
        int calls;
    } cases[] = {
        {"0x10", 16, 1}, {"abc", 0, 2},
        {"abc", 0, 2}, // unchanged text: nothing written
        {"010", 8, 3},   {"99999999999", 2147483647, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        field->SetText(c.typed);
        field->editedHandler(field);
        EXPECT_EQ(number, c.expected);
        EXPECT_EQ(calls, c.calls);
    }

    unsigned char small = 1;
    spec.labelWidth = 40;
    std::unique_ptr<UIElement> row(CreateUIElementFor(small, spec, nullptr));
    ASSERT_NE(dynamic_cast<UILabelGroup*>(row.get()), nullptr);
    auto* smallField = ControlOf<UITextControl>(row.get());
    smallField->SetText("300");
    smallField->editedHandler(smallField);
    EXPECT_EQ(small, 255); // saturated, not wrapped to 44

    PString text = "x";
    // The format dresses the text for display only: "x" shows as "[x]", but what is typed is
    // stored as it stands, without brackets being added.
    spec.format = "[%s]";
    spec.labelWidth = kUIspecOwnLabel;
    std::unique_ptr<UIElement> textOwn(CreateUIElementFor(text, spec, nullptr));
    auto* textField = dynamic_cast<UITextControl*>(textOwn.get());
    EXPECT_STREQ(textField->GetText(), "[x]");
    textField->SetText("typed");
    textField->editedHandler(textField);
    EXPECT_STREQ(text.String(), "typed");
}

TEST(CreateUIElementForTest, IconButtonCodesAndBehaviour)
{
    const uint32 flash = 'flsh';
    // These character constants have their four letters packed into one integer, which lets two of
    // them share a 64-bit number.
    const uint32 clear = 'clea';
    // The icons themselves are bitmaps looked up by code; what the button keeps visible is
    // whether it pushes or toggles.
    const struct {
        const char* name;
        uint32 flags;
        const char* label;
        int64 codes;
        int64 mode;
        uint64 behaviour;
    } cases[] = {
        {"codes from the label", kUIspecIconLabel, "flsh, clea", 0, 0, 0x1},
        {"one code serves both", kUIspecIconLabel, "flsh", 0, 1, 0x4},
        {"codes from the number", 0, "", int64(uint64(clear) << 32 | flash), 1, 0x4},
        {"mode ignored", kUIspecIgnoreMode, "", int64(flash), 1, 0x1},
        {"push forced", kUIspecIgnoreMode | kUIspecPushButton, "", int64(flash), 0, 0x4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the label flag the kind is 0, so the flag alone is enough to get an icon button;
        // the other rows need the icon kind.
        UIspec spec = Kind((c.flags & kUIspecIconLabel) != 0 ? 0 : UIspecIconButton, c.label);
        spec.flags = c.flags;
        spec.number[0].integer = c.codes;
        spec.number[1].integer = c.mode;
        spec.number[2].real = 1.0;
        UIElement* clicked = nullptr;
        std::unique_ptr<UIElement> own(
            CreateUIElementFor(spec, [&](UIElement* button) { clicked = button; }));
        auto* button = dynamic_cast<UIButton*>(own.get());
        ASSERT_NE(button, nullptr);
        // The mask keeps just the two bits that tell pushing from toggling, so other behaviour
        // bits can't disturb the comparison. Mode 1 gives 0x4 unless the mode is ignored, and the
        // push flag gives 0x4 with mode 0.
        EXPECT_EQ(button->behaviour & 0x5, c.behaviour);
    }

    int clicks = 0;
    UIspec text = Kind(UIspecButton2, "Apply");
    // This form binds no variable; the owner's function is handed the button instead.
    std::unique_ptr<UIElement> toggle(CreateUIElementFor(text, [&](UIElement*) { clicks++; }));
    auto* button = dynamic_cast<UIButton*>(toggle.get());
    ASSERT_NE(button, nullptr);
    EXPECT_STREQ(button->Label().String(), "Apply");
    EXPECT_NE(button->behaviour & kButtonToggle, 0u);
}

} // namespace
