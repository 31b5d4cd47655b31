// The number field's setup: snapping, clamping without wrapping, the shown and the widest
// text, the binding, the factory function and the plain look's colour and size.
#include "ui/values/UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>

#include "SelectorTestWindow.h"
#include "framework/DataItem.h"
#include "ui/core/PRichText.h"

namespace {

// The integer rows pin where rounding turns. A remainder of at least step / 2, in integer
// division, moves away from zero: 7 with step 5 leaves 2, 5 / 2 is 2, so the result is 10,
// although 5 is nearer. 6 leaves 1 and falls to 5. Exact multiples stay, and a step of 0 leaves an
// integer as it is.
TEST(UIValueSelectorTest, SnapToStep)
{
    using IntSelector = UIValueSelector<int>;
    const struct {
        int64 value, step, expected;
    } integers[] = {
        {6, 4, 8}, {5, 4, 4}, {7, 5, 10}, {6, 5, 5}, {3, 2, 4}, {-3, 2, -4},
        {2, 2, 2}, {4, 3, 6}, {5, 3, 6},  {3, 3, 3}, {7, 0, 7}, {-7, 1, -7},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
        EXPECT_EQ(IntSelector::SnapToStep(c.value, c.step), c.expected);
    }
    using FloatSelector = UIValueSelector<float>;
    // Floats round to the nearest multiple with ties away from zero: 0.375 / 0.25 is 1.5, giving
    // 0.5, and -0.75 / 0.5 is -1.5, giving -1. A step of 0 acts like a step of 1 here, so 2.5
    // becomes 3, unlike the integer case.
    const struct {
        double value, step, expected;
    } floats[] = {
        {0.3, 0.25, 0.25}, {0.375, 0.25, 0.5}, {-0.1, 0.25, 0}, {2.5, 0, 3}, {-0.75, 0.5, -1}};
    for (const auto& c : floats) {
        SCOPED_TRACE(testing::Message() << c.value << " step " << c.step);
        const double snapped = FloatSelector::SnapToStep(c.value, c.step);
        EXPECT_DOUBLE_EQ(snapped, c.expected);
        // EXPECT_DOUBLE_EQ takes -0.0 and 0.0 as equal, so the sign needs its own check; -0.1 with
        // step 0.25 is the row that could bring it out.
        EXPECT_FALSE(std::signbit(snapped) && snapped == 0); // never -0.0
    }
}

TEST(UIValueSelectorTest, SetValueSnapsThenClampsWithoutWrapping)
{
    UIValueSelector<int> reversed;
    // Bounds given in descending order still clamp to 0 through 10.
    reversed.SetRange(10, 0, 1, 1, "%d", nullptr);
    reversed.SetValue(-5);
    EXPECT_EQ(reversed.CurrentValue(), 0);
    reversed.SetValue(15);
    EXPECT_EQ(reversed.CurrentValue(), 10);

    UIValueSelector<int> odd;
    // The lower bound 1 is no multiple of the step 2. Because clamping comes last, a bound may be
    // held even though snapping alone would never produce it.
    odd.SetRange(1, 9, 2, 2, "%d", nullptr);
    odd.SetValue(0); // snapped to 0, clamped to 1
    EXPECT_EQ(odd.CurrentValue(), 1);

    // 255 snapped to step 2 is 256, which an unsigned char would hold as 0.
    UIValueSelector<unsigned char> byte;
    byte.SetRange(0, 255, 2, 1, "%d", nullptr);
    byte.SetValue(255);
    EXPECT_EQ(byte.CurrentValue(), 255);

    UIValueSelector<float> real;
    real.SetRange(-1, 1, 0.25f, 0.25f, "%.2f", nullptr);
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        real.SetValue(bad);
        EXPECT_TRUE(std::isfinite(real.CurrentValue())) << bad;
    }
    // The loop above accepts any finite result; these lines fix which one. Infinity stops at the
    // upper bound, while NaN, which has no order to clamp by, ends at the lower bound.
    real.SetValue(INFINITY);
    EXPECT_EQ(real.CurrentValue(), 1.0f);
    real.SetValue(NAN);
    EXPECT_EQ(real.CurrentValue(), -1.0f);
}

TEST(UIValueSelectorTest, ShownText)
{
    struct Case {
        const char* name;
        uint32 style;
        const char* format;
        const char* unit;
        int value;
        const char* expected;
    };
    // Style bit 0x100 adds the plural s, and only when the value is neither 1 nor -1 and the unit
    // is not empty. The blank before the unit appears with or without that bit.
    const Case cases[] = {
        {"one, no plural", 0x140, "%u", "semitone", 1, "1 semitone"},
        {"two, plural", 0x140, "%u", "semitone", 2, "2 semitones"},
        {"minus one, no plural", 0x140, "%d", "semitone", -1, "-1 semitone"},
        {"plural off", 0x40, "%d", "semitone", 2, "2 semitone"},
        {"percent unit", 0x40, "%d", "%", 50, "50 %"},
        {"empty unit: no blank, no s", 0x140, "%d", "", 5, "5"},
        {"fraction", 0, "%u/16", nullptr, 3, "3/16"},
        {"no format: unit alone", 0, nullptr, "Bar", 2, " Bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UIValueSelector<int> selector(c.style);
        selector.SetRange(-100, 100, 1, 1, c.format, c.unit);
        selector.SetValue(c.value);
        EXPECT_EQ(selector.Label(), c.expected);
    }

    UIValueSelector<float> percent(0x40);
    // The p conversion shows the value times 100, so 0.5 reads 50.
    percent.SetRange(0, 1, 0.01f, 0.01f, "%.0p", nullptr);
    percent.SetValue(0.5f);
    EXPECT_EQ(percent.Label(), "50");

    UIValueSelector<unsigned char> count(0x140);
    count.SetRange(0, 20, 1, 1, "%d", "event");
    count.SetValue(1);
    EXPECT_EQ(count.Label(), "1 event");
    // Zero takes the plural, like every count other than one.
    count.SetValue(0);
    EXPECT_EQ(count.Label(), "0 events");

    UIValueSelector<short> named;
    named.SetRange(0, 3, 1, 1, "", nullptr);
    named.SetTextConverters([](short v) { return PString::Format("note %d", int(v)); },
                            [](PString) { return short(0); });
    named.SetValue(2);
    EXPECT_EQ(named.Label(), "note 2"); // the converter's text alone
}

TEST(UIValueSelectorTest, WidestText)
{
    UIValueSelector<int> selector(0x100);
    selector.SetRange(-5, 100, 1, 1, "%d", "step");
    EXPECT_EQ(selector.Label(), "100 steps"); // the label keeps it until SetValue
    EXPECT_EQ(selector.GetWidestText(), "100 steps");
    selector.SetValue(3);
    EXPECT_EQ(selector.Label(), "3 steps");
    selector.SetRange(-50, 1, 1, 1, "%d", "step");
    EXPECT_EQ(selector.GetWidestText(), "-50 steps"); // longer than "1 step"

    // With converters every large step from the lower bound counts; the first longest wins.
    UIValueSelector<short> names;
    // The texts for 3 and 5 both have five characters and all others have one, so the expected
    // "three" shows that a later text of equal length does not replace the first.
    names.SetTextConverters(
        [](short v) { return PString(v == 3 ? "three" : (v == 5 ? "seven" : "x")); },
        [](PString) { return short(0); });
    names.SetRange(0, 127, 1, 1, "", nullptr);
    EXPECT_EQ(names.GetWidestText(), "three");

    // Walks that could not end: a large step of 0, and the top of the unsigned char range.
    int32 calls = 0;
    UIValueSelector<unsigned char> byte;
    byte.SetTextConverters(
        [&](unsigned char v) {
            calls++;
            return PString::Format("%d", int(v));
        },
        [](PString) { return (unsigned char)0; });
    // The texts reach three characters at 100, and none up to 255 is longer, so "100" has to win.
    // The limit on calls leaves room for two walks over all 256 values.
    byte.SetRange(0, 255, 1, 0, "", nullptr);
    EXPECT_EQ(byte.GetWidestText(), "100");
    EXPECT_LE(calls, 2 * 256 + 2);
}

TEST(UIValueSelectorTest, BindingReceivesEveryValue)
{
    struct Counter {
        int32 count = 0;
        static void Count(DataItem*, void* user) { static_cast<Counter*>(user)->count++; }
    } published;
    // The item and the variable are declared before the selector, so they are destroyed after it
    // and its bindings never outlive what they point to.
    DataItem item;
    item.SetValue<int32>(int32('LONG'), 4);
    void* subscription = item.Subscribe(&Counter::Count, &published);

    int variable = 7;
    UIValueSelector<int> selector;
    selector.SetRange(0, 20, 2, 2, "%d", nullptr);
    selector.SetVariable(&variable); // takes 7, stores 8
    EXPECT_EQ(variable, 8);
    selector.SetDataItem(&item);
    EXPECT_EQ(selector.CurrentValue(), 4); // the item is read once it is bound
    // 11 snaps to 12, and both bindings receive the snapped value, with one publication for the
    // single change.
    selector.SetValue(11);
    EXPECT_EQ(item.Value<int32>(), 12);
    EXPECT_EQ(variable, 12);
    EXPECT_EQ(published.count, 1);
    selector.SetValue(12); // the item already holds it: no publication
    EXPECT_EQ(published.count, 1);
    // Unbinding the variable leaves the item bound: the variable keeps 12 while the item follows
    // to 2.
    selector.SetVariable(nullptr);
    selector.SetValue(2);
    EXPECT_EQ(variable, 12);
    EXPECT_EQ(item.Value<int32>(), 2);
    item.Unsubscribe(subscription);
}

TEST(UIValueSelectorTest, CreateValueSelector)
{
    int height = 13;
    // The caller owns the returned selector. Binding snaps 13 to 14 and writes it back to height,
    // so creating a selector can change the caller's variable.
    std::unique_ptr<UIValueSelector<int>> selector(
        CreateValueSelector(&height, 4, 50, 2, 2, "%d", "Pixels",
                            "The maximum height of a note in pixels when zoomed vertically."));
    EXPECT_EQ(selector->Label(), "14 Pixels");
    EXPECT_EQ(height, 14);
    EXPECT_EQ(selector->StyleFlags(), 0u);
    EXPECT_EQ(selector->PopUpHelp(),
              "The maximum height of a note in pixels when zoomed vertically.");
    std::unique_ptr<UIValueSelector<int>> unbound(
        CreateValueSelector(nullptr, 0, 9, 1, 1, "%d", nullptr, nullptr));
    EXPECT_EQ(unbound->Label(), "9"); // the widest text until a value is set
}

TEST(UIValueSelectorTest, PlainLookColourAndSize)
{
    SelectorOnWindow<int> f(kSelectorPlainLook);
    f.selector->SetRange(0, 9, 1, 1, "%d", nullptr);
    f.selector->ComputePreferredSize();
    const float narrow = f.selector->PreferredWidth();
    EXPECT_GT(narrow, 0);
    EXPECT_GT(f.selector->PreferredHeight(), 0);
    f.selector->SetRange(0, 100000, 1, 1, "%d", "units");
    // The preferred size is computed again after the new range; the width follows the widest text,
    // now "100000 units" instead of "9".
    f.selector->ComputePreferredSize();
    EXPECT_GT(f.selector->PreferredWidth(), narrow);

    f.selector->SetValue(5);
    PBitmap surface(PRect{0, 0, 120, 20});
    // The text and colour are read after a Draw, and the disabled state is drawn again before its
    // colour is checked. Shifting the colour right by 24 leaves its opacity byte.
    f.selector->Draw(&surface);
    EXPECT_EQ(f.selector->ValueText()->Text(), "5 units");
    EXPECT_EQ(f.selector->ValueText()->Color() >> 24, 0xFFu);
    f.selector->SetEnabled(false);
    f.selector->Draw(&surface);
    EXPECT_EQ(f.selector->ValueText()->Color() >> 24, 0x80u); // half opacity while disabled
}

} // namespace
