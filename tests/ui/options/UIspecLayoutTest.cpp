/*
 * Turns size hints from a descriptor into an element's limits, weight and alignment and compares
 * the results. The table test gives each row a fresh element, so no limit leaks from one row into
 * the next. The second test applies a descriptor twice to one element, where the order counts, and
 * ends with a default descriptor and a null element.
 */
#include "ui/options/UIspecLayout.h"

#include <gtest/gtest.h>

#include "ui/core/UIElement.h"

namespace {

// Without a font manager the interface font size is 12.
TEST(UIspecApplySizeLimitsTest, HintsBecomeLimits)
{
    struct Case {
        float minWidth, maxWidth, minHeight, maxHeight;
        float expectMinWidth, expectMaxWidth, expectMinHeight, expectMaxHeight, expectWeight;
    };
    // Hints are multiplied by 12 and capped at 64000, and -1 means no hint. Equal width limits
    // give weight -2, as in 3 and 3, which become 36 and 36.
    const Case cases[] = {
        // only a width: fixed width, free height, weight 1
        {10, -1, -1, -1, 120, 120, 1, 64000, 1.0f},
        // a width range
        {2, 1000000, -1, -1, 24, 64000, 1, 64000, 0.0f},
        {3, 3, -1, -1, 36, 36, 1, 64000, -2.0f},
        // all four
        {1, 2, 1, 1000000, 12, 24, 12, 64000, 0.0f},
        {2, 2, 1, 1, 24, 24, 12, 12, -2.0f},
    };
    for (const Case& c : cases) {
        UIElement element;
        UIspec spec;
        spec.minWidth = c.minWidth;
        spec.maxWidth = c.maxWidth;
        spec.minHeight = c.minHeight;
        spec.maxHeight = c.maxHeight;
        UIspecApplySizeLimits(&element, spec);
        EXPECT_EQ(element.MinWidth(), c.expectMinWidth) << c.minWidth;
        EXPECT_EQ(element.MaxWidth(), c.expectMaxWidth) << c.maxWidth;
        EXPECT_EQ(element.MinHeight(), c.expectMinHeight) << c.minHeight;
        EXPECT_EQ(element.MaxHeight(), c.expectMaxHeight) << c.maxHeight;
        EXPECT_EQ(element.Weight(), c.expectWeight) << c.minWidth;
    }
}

TEST(UIspecApplySizeLimitsTest, WeightAlignmentAndClearedProperties)
{
    UIElement element;
    element.SetLayoutProperty(0x0C10, 0);
    UIspec spec;
    spec.minWidth = 10;
    UIspecApplySizeLimits(&element, spec);
    EXPECT_EQ(element.Alignment(), 0.5f);
    EXPECT_EQ(element.LayoutPropertyID(0), 0x0C10);

    // An explicit weight replaces the 1 that a lone minimum width gives.
    spec.weight = 2.0f;
    spec.alignment = 0.0f;
    // The property survived the first call; this flag is what empties its slot.
    spec.flags = kUIspecClearLayout;
    UIspecApplySizeLimits(&element, spec);
    EXPECT_EQ(element.Weight(), 2.0f);
    EXPECT_EQ(element.Alignment(), 0.0f);
    EXPECT_EQ(element.LayoutPropertyID(0), 0);

    UIElement untouched;
    const float before = untouched.MaxWidth();
    UIspecApplySizeLimits(&untouched, UIspec());
    EXPECT_EQ(untouched.MaxWidth(), before);
    UIspecApplySizeLimits(nullptr, spec); // nothing to do
}

} // namespace
