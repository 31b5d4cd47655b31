#include "ui/core/UIElement.h"

#include "FakeWindow.h"
#include "ui/core/UIElementServices.h"

#include <gtest/gtest.h>

namespace {

UIElement* AddLeaf(UIElement& parent, float minWidth, float maxWidth, float minHeight,
                   float maxHeight, float weight = 0)
{
    auto* leaf = new UIElement;
    leaf->SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight, weight);
    parent.AddChild(leaf);
    return leaf;
}

} // namespace

TEST(UIElementMeasuringTest, RowAndColumnAddUpChildrenInsetsAndSpacing)
{
    UIElement row(kLayoutRow, "row");
    row.SetInsets(2, 1, 2, 3)->SetSpacing(6);
    AddLeaf(row, 10, 100, 5, 50);
    AddLeaf(row, 20, 200, 8, 40);
    AddLeaf(row, 30, 300, 6, 30);
    row.MeasureChildren();
    EXPECT_EQ(row.MinWidth(), 76);       // 60 + 4 + 12
    EXPECT_EQ(row.MaxWidth(), 616);      // 600 + 4 + 12
    EXPECT_EQ(row.PreferredWidth(), 76); // leaves prefer their minimum
    EXPECT_EQ(row.MinHeight(), 12);      // largest 8 + 4
    EXPECT_EQ(row.PreferredHeight(), 12);
    EXPECT_EQ(row.MaxHeight(), 54); // largest 50 + 4

    row.SetFlags(kElementSmallestMaxHeight);
    row.Relayout(0, {});
    row.MeasureChildren();
    EXPECT_EQ(row.MaxHeight(), 34); // smallest 30 + 4

    UIElement column(kLayoutColumn, "column");
    column.SetInsets(2, 1, 2, 3)->SetSpacing(6);
    AddLeaf(column, 10, 100, 5, 50);
    AddLeaf(column, 20, 200, 8, 40);
    column.MeasureChildren();
    EXPECT_EQ(column.MinHeight(), 23);  // 13 + 4 + 6
    EXPECT_EQ(column.MaxHeight(), 100); // 90 + 4 + 6
    EXPECT_EQ(column.MinWidth(), 24);   // largest 20 + 4
    EXPECT_EQ(column.MaxWidth(), 204);
    column.SetFlags(kElementSmallestMaxWidth);
    column.MeasureChildren();
    EXPECT_EQ(column.MaxWidth(), 104);
}

TEST(UIElementMeasuringTest, SmallestMaximumIsRaisedToTheMinimum)
{
    UIElement row(kLayoutRow, "row");
    row.SetFlags(kElementSmallestMaxHeight)->SetSpacing(0);
    AddLeaf(row, 10, 100, 50, 60);
    AddLeaf(row, 10, 100, 5, 20);
    row.MeasureChildren();
    EXPECT_EQ(row.MinHeight(), 50);
    EXPECT_EQ(row.MaxHeight(), 50); // 20 raised to the minimum
}

TEST(UIElementMeasuringTest, UncountedChildrenAreMeasuredButAddNothing)
{
    const struct {
        const char* name;
        uint32 flags;
        int32 childHide;
        bool counted;
    } cases[] = {
        {"excluded", kElementExcludedFromLayout, 0, false},
        {"collapsed one level deeper", kElementCollapsesWhenHidden, 1, false},
        {"collapsing at the container's level", kElementCollapsesWhenHidden, 0, true},
        {"hidden but not collapsing", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement row(kLayoutRow, "row");
        row.SetSpacing(5);
        AddLeaf(row, 10, 100, 10, 100);
        UIElement* other = AddLeaf(row, 40, 100, 30, 100);
        other->SetFlags(c.flags);
        other->SetHideLevel(c.childHide);
        row.MeasureChildren();
        EXPECT_EQ(other->PreferredWidth(), 40); // measured either way
        EXPECT_EQ(row.MinWidth(), c.counted ? 55 : 10);
        EXPECT_EQ(row.MinHeight(), c.counted ? 30 : 10);
    }
}

TEST(UIElementMeasuringTest, FixedWeightPinsLimitsToThePreferredSize)
{
    UIElement row(kLayoutRow, "row");
    row.SetSpacing(0);
    UIElement* fixed = AddLeaf(row, 10, 100, 10, 100, kWeightFixed);
    fixed->SetLayoutProperty(0x0112, 15); // preferred width := preferred width + 15
    row.MeasureChildren();
    EXPECT_EQ(fixed->PreferredWidth(), 25);
    EXPECT_EQ(row.MinWidth(), 25); // the parent sees the preferred size only
    EXPECT_EQ(row.MaxWidth(), 25);
    fixed->ClampSizes();
    EXPECT_EQ(fixed->MinWidth(), 25);
    EXPECT_EQ(fixed->MaxWidth(), 25);
    EXPECT_EQ(fixed->MinHeight(), fixed->MaxHeight());
}

TEST(UIElementMeasuringTest, ClampSizesReappliesTheRequestedLimits)
{
    UIElement element;
    element.SetSizeLimits(50, 40, 10, 20); // minimum above maximum
    element.SetLiveLimits(70, 30, 1, 64000);
    element.SetPreferredSize(100, 100);
    element.ClampSizes();
    EXPECT_EQ(element.MinWidth(), 40); // raised to 50, then lowered to 40
    EXPECT_EQ(element.MaxWidth(), 50); // lowered to 30, raised to the requested 50
    EXPECT_EQ(element.PreferredWidth(), 50);
    EXPECT_EQ(element.MinHeight(), 10);
    EXPECT_EQ(element.MaxHeight(), 20);
    EXPECT_EQ(element.PreferredHeight(), 20);
}

TEST(UIElementMeasuringTest, SetSizeLimitsKeepsWhatItIsNotGiven)
{
    UIElement element;
    element.SetSizeLimits(10, 20, 30, 40, 2, 0.5f);
    element.SetSizeLimits(-1, -1, -1, 45, -4, -1);
    EXPECT_EQ(element.MinWidth(), 10);
    EXPECT_EQ(element.MaxWidth(), 20);
    EXPECT_EQ(element.MinHeight(), 30);
    EXPECT_EQ(element.MaxHeight(), 45);
    EXPECT_EQ(element.Weight(), 2); // below -3 keeps the weight
    EXPECT_EQ(element.Alignment(), 0.5f);
    element.SetSizeLimits(-1, -1, -1, -1, -3);
    EXPECT_EQ(element.Weight(), -3);
    element.SetSizeLimits(0, -1, -1, -1);
    EXPECT_EQ(element.MinWidth(), 0);
}

TEST(UIElementMeasuringTest, LayoutPropertyTableHoldsEightIdsInPlace)
{
    UIElement element;
    for (uint16 id = 1; id <= 8; id++)
        element.SetLayoutProperty(uint16(0x100 | id), float(id));
    element.SetLayoutProperty(0x0200, 9);  // a ninth id: ignored
    element.SetLayoutProperty(0x0103, 33); // an existing id: replaced in place
    for (int32 i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(element.LayoutPropertyID(i), 0x100 | (i + 1));
        EXPECT_EQ(element.LayoutPropertyValue(i), i == 2 ? 33 : float(i + 1));
    }
}

TEST(UIElementMeasuringTest, LayoutPropertiesRunAfterEveryClamp)
{
    // Start: minimum 20 x 10, maximum 200 x 100, preferred 50 x 30.
    const struct {
        const char* name;
        uint16 id;
        float value;
        float minWidth, maxWidth, preferredWidth, minHeight, maxHeight, preferredHeight;
    } cases[] = {
        {"pin width 0x0C10", 0x0C10, 0, 50, 50, 50, 10, 100, 30},
        {"pin height 0x3020", 0x3020, 0, 20, 200, 50, 30, 30, 30},
        {"minimum width 80 raises", 0x0400, 80, 80, 200, 80, 10, 100, 30},
        {"minimum width 300 raises the maximum", 0x0400, 300, 300, 300, 300, 10, 100, 30},
        {"maximum width 40 lowers", 0x0800, 40, 20, 40, 40, 10, 100, 30},
        {"minimum height alone", 0x1000, 80, 20, 200, 50, 80, 100, 30},
        {"maximum height alone", 0x2000, 5, 20, 200, 50, 10, 5, 30},
        {"larger of value and minimum", 0x0135, 35, 20, 200, 35, 10, 100, 30},
        {"add to preferred", 0x0112, 7, 20, 200, 57, 10, 100, 30},
        {"floor of scaled preferred height", 0x0223, 0.55f, 20, 200, 50, 10, 100, 16},
        {"smaller of value and source", 0x0104, 12, 20, 200, 12, 10, 100, 30},
        {"smallest of value and destinations", 0x0906, 44, 20, 44, 44, 10, 100, 30},
        {"largest of max height and destinations", 0x1167, 0, 20, 200, 100, 100, 100, 30},
        {"operation 1 does nothing", 0x0101, 99, 20, 200, 50, 10, 100, 30},
        {"operation 9 does nothing", 0x0109, 99, 20, 200, 50, 10, 100, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement element;
        element.SetSizeLimits(20, 200, 10, 100);
        element.SetPreferredSize(50, 30);
        element.SetLayoutProperty(c.id, c.value);
        element.ClampSizes();
        EXPECT_EQ(element.MinWidth(), c.minWidth);
        EXPECT_EQ(element.MaxWidth(), c.maxWidth);
        EXPECT_EQ(element.PreferredWidth(), c.preferredWidth);
        EXPECT_EQ(element.MinHeight(), c.minHeight);
        EXPECT_EQ(element.MaxHeight(), c.maxHeight);
        EXPECT_EQ(element.PreferredHeight(), c.preferredHeight);
    }
}

TEST(UIElementMeasuringTest, FixToPreferredSizePinsBothAxes)
{
    UIElement element;
    element.FixToPreferredSize();
    EXPECT_EQ(element.LayoutPropertyID(0), 0x0C10);
    EXPECT_EQ(element.LayoutPropertyID(1), 0x3020);
    element.SetSizeLimits(10, 100, 10, 100);
    element.SetPreferredSize(40, 25);
    element.ClampSizes();
    EXPECT_EQ(element.MinWidth(), 40);
    EXPECT_EQ(element.MaxWidth(), 40);
    EXPECT_EQ(element.MinHeight(), 25);
    EXPECT_EQ(element.MaxHeight(), 25);
}

TEST(UIElementMeasuringTest, GridAlignsCellsIntoColumns)
{
    UIElement grid(kLayoutGrid, "grid");
    grid.SetSpacing(0);
    auto* first = new UIElement(kLayoutRow, "first");
    first->SetSpacing(4);
    grid.AddChild(first);
    UIElement* a0 = AddLeaf(*first, 10, 1000, 5, 100);
    UIElement* a1 = AddLeaf(*first, 30, 1000, 5, 100);
    auto* second = new UIElement(kLayoutRow, "second");
    second->SetSpacing(4);
    grid.AddChild(second);
    UIElement* b0 = AddLeaf(*second, 25, 1000, 6, 100);
    UIElement* b1 = AddLeaf(*second, 5, 1000, 6, 100);
    UIElement* b2 = AddLeaf(*second, 12, 1000, 6, 100);
    grid.MeasureChildren();

    // Three columns: 25, 30 and the third from the one row that has it.
    for (UIElement* cell : {a0, b0})
        EXPECT_EQ(cell->MinWidth(), 25);
    for (UIElement* cell : {a1, b1})
        EXPECT_EQ(cell->MinWidth(), 30);
    EXPECT_EQ(b2->MinWidth(), 12);
    EXPECT_EQ(grid.MinWidth(), 2 * 4 + 25 + 30 + 12);
    EXPECT_EQ(grid.PreferredWidth(), grid.MinWidth());
    EXPECT_EQ(grid.MinHeight(), 11); // rows measured 5 and 6 high, no gaps
}

TEST(UIElementMeasuringTest, GridWithoutRowsIsBoundedByItsRequestedMinimum)
{
    UIElement grid(kLayoutGrid, "grid");
    grid.SetSpacing(8);
    grid.SetSizeLimits(0, -1, 0, -1);
    AddLeaf(grid, 0, 100, 0, 100); // a child, but no row
    grid.MeasureChildren();
    EXPECT_EQ(grid.MinWidth(), 0);
}

TEST(UIElementMeasuringTest, EmptyContainerKeepsItsSizeAcrossPasses)
{
    UIElement row(kLayoutRow, "row");
    row.SetInsets(5, 5, 5, 5);
    row.SetSizeLimits(20, -1, 10, -1);
    for (int32 pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        row.Relayout(0, {});
        row.MeasureChildren();
        EXPECT_EQ(row.MinWidth(), 20);
        EXPECT_EQ(row.MinHeight(), 10);
        EXPECT_EQ(row.PreferredWidth(), 20);
    }
}

TEST(UIElementMeasuringTest, LeafKeepsItsPreferredSizeUnlessTheContainerWasReset)
{
    struct CountingLeaf : UIElement {
        int32 computed = 0;
        void ComputePreferredSize() override
        {
            computed++;
            UIElement::ComputePreferredSize();
        }
    };
    UIElement column(kLayoutColumn, "column");
    auto* leaf = new CountingLeaf;
    column.AddChild(leaf);
    column.MeasureChildren(); // column preferred -1: remeasure
    EXPECT_EQ(leaf->computed, 1);
    column.MeasureChildren(); // column measured, leaf preferred 1 > 0: kept
    EXPECT_EQ(leaf->computed, 1);
    column.Relayout(0, {});
    column.MeasureChildren();
    EXPECT_EQ(leaf->computed, 2);
}

TEST(UIElementMeasuringTest, ColumnsLetTheLabelGroupsAlignFirst)
{
    static UIElement* aligned = nullptr;
    SetUILabelAlignFunction([](UIElement* column) { aligned = column; });
    UIElement column(kLayoutColumn, "column");
    column.MeasureChildren();
    EXPECT_EQ(aligned, nullptr); // no children, nothing to align
    AddLeaf(column, 1, 10, 1, 10);
    column.MeasureChildren();
    EXPECT_EQ(aligned, &column);
    aligned = nullptr;
    UIElement row(kLayoutRow, "row");
    AddLeaf(row, 1, 10, 1, 10);
    row.MeasureChildren();
    EXPECT_EQ(aligned, nullptr);
    SetUILabelAlignFunction(nullptr);
}

TEST(UIElementMeasuringTest, ChildBoundsWithoutChildrenAreTheElementsOwn)
{
    UIElement element;
    element.SetSizeLimits(3, 30, 4, 40);
    element.SetPreferredSize(10, 20);
    const UIChildBounds bounds = element.ComputeChildBounds(false);
    EXPECT_EQ(bounds.largestMinWidth, 3);
    EXPECT_EQ(bounds.sumMinWidth, 3);
    EXPECT_EQ(bounds.smallestMaxHeight, 40);
    EXPECT_EQ(bounds.sumPreferredHeight, 20);
    EXPECT_EQ(bounds.sumWeight, 0);
    EXPECT_EQ(bounds.counted, 0);
}
