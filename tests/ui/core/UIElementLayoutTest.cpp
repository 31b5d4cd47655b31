#include "ui/core/UIElement.h"

#include "FakeWindow.h"
#include "ui/core/UISizeSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

// A leaf that prefers a fixed size whatever its minimum.
class PreferringLeaf : public UIElement {
public:
    PreferringLeaf(float width, float height, float weight = 0)
        : UIElement(0u, weight), fWidth(width), fHeight(height)
    {
    }
    void ComputePreferredSize() override
    {
        SetPreferredSize(fWidth, fHeight);
        ClampSizes();
    }

private:
    float fWidth;
    float fHeight;
};

PreferringLeaf* AddPreferring(UIElement& parent, float width, float height, float weight = 0)
{
    auto* leaf = new PreferringLeaf(width, height, weight);
    parent.AddChild(leaf);
    return leaf;
}

struct Row : UIElement {
    explicit Row(float spacing = 0) : UIElement(kLayoutRow, "row") { SetSpacing(spacing); }
};

float Width(const UIElement* element)
{
    return element->Frame().Width();
}

} // namespace

TEST(UIElementLayoutTest, ProportionalChildrenShareByPreferredSize)
{
    const struct {
        float preferredA;
        float preferredB;
        float widthA;
        float widthB;
    } cases[] = {{50, 150, 50, 150}, {50, 50, 100, 100}, {10, 30, 50, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.preferredA << "/" << c.preferredB);
        Row row;
        UIElement* a = AddPreferring(row, c.preferredA, 10);
        UIElement* b = AddPreferring(row, c.preferredB, 10);
        row.LayoutNow(200, 20);
        EXPECT_EQ(Width(a), c.widthA);
        EXPECT_EQ(Width(b), c.widthB);
        EXPECT_EQ(b->Frame().left, c.widthA);
        ExpectRect(row.Frame(), 0, 0, 200, 20);
    }
}

TEST(UIElementLayoutTest, WeightedChildrenShareWhatTheProportionalOnesLeave)
{
    Row row;
    UIElement* proportional = AddPreferring(row, 100, 10);
    UIElement* weighted = AddPreferring(row, 100, 10, 1);
    row.LayoutNow(300, 20);
    EXPECT_EQ(Width(proportional), 150); // 100 x 300 / 200
    EXPECT_EQ(Width(weighted), 150);

    // Weights 1 and 3 in 400; the heavier one is held at its maximum of 200 and the other
    // takes the rest.
    Row second;
    UIElement* light = AddPreferring(second, 0, 10, 1);
    UIElement* heavy = AddPreferring(second, 0, 10, 3);
    heavy->SetSizeLimits(-1, 200, -1, -1);
    second.LayoutNow(400, 20);
    EXPECT_EQ(Width(heavy), 200);
    EXPECT_EQ(Width(light), 200);
}

TEST(UIElementLayoutTest, AShareBelowTheMinimumTakesTheMinimumAndTheScanRestarts)
{
    Row row;
    UIElement* a = AddPreferring(row, 10, 10);
    a->SetSizeLimits(40, -1, -1, -1);
    UIElement* b = AddPreferring(row, 45, 10);
    UIElement* c = AddPreferring(row, 45, 10);
    row.SetFrame({0, 0, 100, 20});
    row.MeasureChildren();
    EXPECT_FALSE(row.LayoutChildren(100, 20));
    EXPECT_EQ(Width(a), 40);
    EXPECT_EQ(Width(b), 30); // 45 x 60 / 90
    EXPECT_EQ(Width(c), 30);
}

TEST(UIElementLayoutTest, NothingPreferredSharesNothingInsteadOfDividingByZero)
{
    Row row;
    UIElement* a = AddPreferring(row, 0, 0);
    UIElement* b = AddPreferring(row, 0, 0);
    a->SetSizeLimits(0, -1, 0, -1);
    b->SetSizeLimits(0, -1, 0, -1);
    row.SetFrame({0, 0, 100, 20});
    row.MeasureChildren();
    row.LayoutChildren(100, 20);
    for (const UIElement* child : {a, b}) {
        EXPECT_TRUE(std::isfinite(child->Frame().right));
        EXPECT_EQ(Width(child), 0);
    }
}

TEST(UIElementLayoutTest, FixedChildKeepsItsSizeAndAFullColumnDropsTheLastDroppable)
{
    UIElement column(kLayoutColumn, "column");
    column.SetSpacing(0);
    UIElement* fixed = AddPreferring(column, 20, 40, kWeightFixed);
    UIElement* kept = AddPreferring(column, 20, 30);
    kept->SetSizeLimits(-1, -1, 30, -1);
    UIElement* droppable = AddPreferring(column, 20, 30);
    droppable->SetSizeLimits(-1, -1, 30, -1);
    droppable->SetFlags(kElementDroppable);

    // Without 0x800 nothing is dropped; the fixed child keeps its 40 in 50.
    column.SetFrame({0, 0, 100, 50});
    column.MeasureChildren();
    column.LayoutChildren(100, 50);
    EXPECT_EQ(fixed->Frame().Height(), 40);
    EXPECT_EQ(droppable->Flags() & kElementExcludedFromLayout, 0u);

    column.SetFlags(kElementDropsChildren);
    column.LayoutChildren(100, 50);
    EXPECT_EQ(fixed->Frame().Height(), 40);
    EXPECT_EQ(kept->Frame().top, 40);
    EXPECT_EQ(droppable->Flags() & kElementExcludedFromLayout, kElementExcludedFromLayout);
    ExpectRect(droppable->Frame(), 0, 0, 0, 0);

    // With room again the next pass admits it back.
    column.LayoutChildren(100, 200);
    EXPECT_EQ(droppable->Flags() & kElementExcludedFromLayout, 0u);
    EXPECT_EQ(droppable->Frame().top, 40 + kept->Frame().Height());
}

TEST(UIElementLayoutTest, CrossAxisAlignmentAndSize)
{
    const struct {
        const char* name;
        float weight;
        float alignment;
        float top;
        float height;
    } cases[] = {
        {"fixed, centred", kWeightFixed, 0.5f, 12, 10}, // 10 below the top inset
        {"fixed, bottom", kWeightFixed, 1, 22, 10},
        {"proportional takes the cross room", 0, 0.5f, 2, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Row row;
        row.SetInsets(0, 2, 0, 0);
        UIElement* child = AddPreferring(row, 20, 10, c.weight);
        child->SetSizeLimits(-1, -1, -1, -1, -4, c.alignment);
        row.SetFrame({0, 0, 100, 32});
        row.MeasureChildren();
        row.LayoutChildren(100, 32);
        EXPECT_EQ(child->Frame().top, c.top);
        EXPECT_EQ(child->Frame().Height(), c.height);
    }
}

TEST(UIElementLayoutTest, ColumnChildrenStackFromTheTopInset)
{
    UIElement column(kLayoutColumn, "column");
    column.SetSpacing(4)->SetInsets(3, 5, 3, 5);
    UIElement* a = AddPreferring(column, 10, 20, kWeightFixed);
    UIElement* b = AddPreferring(column, 10, 20, kWeightFixed);
    b->SetSizeLimits(-1, -1, -1, -1, -4, 1);
    column.SetFrame({10, 100, 60, 159});
    column.MeasureChildren();
    EXPECT_EQ(column.MinHeight(), 54); // 5 + 20 + 4 + 20 + 5
    column.LayoutChildren(50, 59);
    ExpectRect(a->Frame(), 13, 105, 23, 125);
    ExpectRect(b->Frame(), 47, 129, 57, 149); // aligned right in the 44 of room
}

TEST(UIElementLayoutTest, TabChildReachesTheTabPosition)
{
    Row row(5);
    UIElement* first = AddPreferring(row, 30, 10, kWeightFixed);
    UIElement* tab = AddPreferring(row, 10, 12, kWeightTab);
    tab->SetSpacing(80); // the tab position, from the row's left edge
    UIElement* after = AddPreferring(row, 20, 10, kWeightFixed);
    row.SetFrame({0, 0, 200, 20});
    row.MeasureChildren();
    row.LayoutChildren(200, 20);
    EXPECT_EQ(Width(first), 30);
    EXPECT_EQ(tab->Frame().left, 35);
    EXPECT_EQ(Width(tab), 40); // 80 - 35 - 5
    EXPECT_EQ(tab->Frame().Height(), 12);
    EXPECT_EQ(after->Frame().left, 80);
}

TEST(UIElementLayoutTest, ContainerChildrenLayOutTheirOwnChildren)
{
    Row row;
    auto* column = new UIElement(kLayoutColumn, "inner");
    column->SetSpacing(0);
    row.AddChild(column);
    UIElement* leaf = AddPreferring(*column, 10, 10);
    AddPreferring(row, 10, 10);
    row.LayoutNow(100, 40);
    EXPECT_EQ(Width(column), 50);
    EXPECT_EQ(column->Frame().Height(), 40);
    ExpectRect(leaf->Frame(), 0, 0, 50, 40);
}

TEST(UIElementLayoutTest, LayoutNowChoosesAndBoundsTheSize)
{
    const struct {
        const char* name;
        float width;
        float height;
        float resultWidth;
        float resultHeight;
    } cases[] = {
        {"nothing given: the preferred size", 0, 0, 60, 25},
        {"width given, height bounded to the minimum", 100, 0, 100, 15},
        {"height given", 0, 30, 20, 30},
        {"above the maximum", 500, 500, 300, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreferringLeaf leaf(60, 25);
        leaf.SetSizeLimits(20, 300, 15, 200);
        leaf.LayoutNow(c.width, c.height);
        EXPECT_EQ(Width(&leaf), c.resultWidth);
        EXPECT_EQ(leaf.Frame().Height(), c.resultHeight);
    }

    // Minimum above maximum: below the maximum becomes the maximum, else the smaller of
    // the value and the minimum.
    const struct {
        float width;
        float result;
    } inverted[] = {{5, 30}, {35, 35}, {80, 50}};
    for (const auto& c : inverted) {
        SCOPED_TRACE(c.width);
        UIElement leaf;
        leaf.SetLiveLimits(50, 30, 1, 64000);
        leaf.SetPreferredSize(1, 1);
        leaf.SetLayoutMode(99); // a kind the base does not measure
        // Only the window's pending request makes LayoutNow measure; keep the limits.
        FakeWindow window;
        window.SetRoot(&leaf);
        leaf.LayoutNow(c.width, 10);
        EXPECT_EQ(Width(&leaf), c.result);
        UIElement::DetachFromWindow(&leaf);
    }
}

TEST(UIElementLayoutTest, LayoutNowInAWindowSuspendsPaintingAndMeasuresOnlyWhenAsked)
{
    struct CountingRow : UIElement {
        CountingRow() : UIElement(kLayoutRow, "row") {}
        int32 measured = 0;
        void MeasureChildren() override
        {
            measured++;
            UIElement::MeasureChildren();
        }
    };
    FakeWindow window;
    CountingRow row;
    window.SetRoot(&row);
    AddPreferring(row, 10, 10);
    window.invalidated.clear();

    row.LayoutNow(100, 20);
    EXPECT_EQ(row.measured, 0); // nothing pending: the earlier sizes are used
    EXPECT_EQ(window.suspendCalls, 1);
    EXPECT_EQ(window.suspendDepth, 0);
    // What moved is invalidated, where it lies now among it, once painting resumed.
    ASSERT_FALSE(window.invalidated.empty());
    PRect box = window.invalidated[0];
    for (const PRect& rect : window.invalidated)
        box = box.Join(rect);
    EXPECT_LE(box.left, 0);
    EXPECT_LE(box.top, 0);
    EXPECT_GE(box.right, 100);
    EXPECT_GE(box.bottom, 20);
    EXPECT_EQ(window.paintingSuspendedDuringInvalidate, 0); // after resuming

    window.invalidated.clear();
    row.LayoutNow(100, 20);
    EXPECT_TRUE(window.invalidated.empty()); // nothing moved: nothing to draw again

    window.layoutPending = true;
    row.LayoutNow(100, 20);
    EXPECT_EQ(row.measured, 1);
    UIElement::DetachFromWindow(&row);
}

TEST(UIElementLayoutTest, LayoutNowStopsAfterTwentyExtraRounds)
{
    struct Restless : UIElement {
        Restless() : UIElement(kLayoutRow, "restless") {}
        int32 placed = 0;
        bool LayoutChildren(float width, float height) override
        {
            placed++;
            return true;
        }
    };
    Restless element;
    element.LayoutNow(10, 10);
    EXPECT_EQ(element.placed, 21);
}

namespace {

struct CountingRow : UIElement {
    CountingRow() : UIElement(kLayoutRow, "row") { SetSpacing(0); }
    int32 measured = 0;
    void MeasureChildren() override
    {
        measured++;
        UIElement::MeasureChildren();
    }
};

UISizeSwitch* MakeWidthSwitch(UIElement& element, float threshold, int32 kind, UIElement* first)
{
    UISizeSwitch* sizeSwitch = element.MakeSizeSwitch();
    sizeSwitch->enabled = true;
    sizeSwitch->horizontal = true;
    sizeSwitch->threshold = threshold;
    sizeSwitch->kind = kind;
    sizeSwitch->first = first;
    return sizeSwitch;
}

} // namespace

TEST(UIElementLayoutTest, SizeSwitchOnTheOwnMinimumCostsOneExtraRoundPerCrossing)
{
    CountingRow row;
    AddPreferring(row, 30, 10)->SetSizeLimits(30, -1, -1, -1);
    AddPreferring(row, 20, 10)->SetSizeLimits(20, -1, -1, -1);
    UIElement outside; // switched, but takes no part in the row's sizes
    UISizeSwitch* sizeSwitch =
        MakeWidthSwitch(row, UISizeSwitch::kOwnMinimum, UISizeSwitch::kShowHideFirst, &outside);

    row.LayoutNow(200, 10); // above the row's minimum of 50
    EXPECT_EQ(sizeSwitch->state, UISizeSwitch::kAbove);
    EXPECT_EQ(row.measured, 2);
    row.measured = 0;
    row.LayoutNow(150, 10); // still above: no extra round
    EXPECT_EQ(row.measured, 1);
    row.measured = 0;
    row.LayoutNow(50, 10); // at the minimum
    EXPECT_EQ(sizeSwitch->state, UISizeSwitch::kAtOrBelow);
    EXPECT_EQ(row.measured, 2);
    EXPECT_TRUE(outside.IsHidden());
}

TEST(UIElementLayoutTest, SizeSwitchHidesAndShowsItsOwnLevelOnly)
{
    CountingRow row;
    UIElement* optional = AddPreferring(row, 30, 10);
    optional->SetSizeLimits(30, -1, -1, -1);
    UIElement* other = AddPreferring(row, 20, 10);
    other->SetSizeLimits(20, -1, -1, -1);
    UISizeSwitch* sizeSwitch = MakeWidthSwitch(row, 100, UISizeSwitch::kShowHideFirst, optional);

    row.LayoutNow(200, 10);
    EXPECT_FALSE(optional->IsHidden());
    row.LayoutNow(60, 10); // hidden and collapsed: the other child takes the room
    EXPECT_EQ(sizeSwitch->state, UISizeSwitch::kAtOrBelow);
    EXPECT_EQ(optional->HideLevel(), 1);
    EXPECT_EQ(optional->Flags() & kElementCollapsesWhenHidden, kElementCollapsesWhenHidden);
    EXPECT_EQ(Width(other), 60);
    EXPECT_EQ(row.MinWidth(), 20);

    // Hidden by someone else as well: the switch adds no second level and removes only one.
    optional->Hide();
    sizeSwitch->state = 0;
    row.LayoutNow(60, 10);
    EXPECT_EQ(optional->HideLevel(), 2);
    row.LayoutNow(500, 10);
    EXPECT_EQ(optional->HideLevel(), 1);
    optional->Show();
    EXPECT_EQ(optional->HideLevel(), 0);
}

TEST(UIElementLayoutTest, SizeSwitchKinds)
{
    const struct {
        const char* name;
        int32 kind;
        float width;
        bool firstHidden;
        bool secondHidden;
        int32 firstMode;
    } cases[] = {
        {"swap above", UISizeSwitch::kSwapElements, 200, false, true, kLayoutRow},
        {"swap below", UISizeSwitch::kSwapElements, 50, true, false, kLayoutRow},
        {"row when wide, above", UISizeSwitch::kRowWhenWide, 200, false, false, kLayoutRow},
        {"row when wide, below", UISizeSwitch::kRowWhenWide, 50, false, false, kLayoutColumn},
        {"column when wide, above", UISizeSwitch::kColumnWhenWide, 200, false, false,
         kLayoutColumn},
        {"column when wide, below", UISizeSwitch::kColumnWhenWide, 50, false, false, kLayoutRow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement column(kLayoutColumn, "column");
        auto* first = new UIElement(kLayoutRow, "first");
        column.AddChild(first);
        UIElement* second = AddPreferring(column, 10, 10);
        UISizeSwitch* sizeSwitch = column.MakeSizeSwitch();
        sizeSwitch->enabled = true;
        sizeSwitch->horizontal = true;
        sizeSwitch->threshold = 100;
        sizeSwitch->kind = c.kind;
        sizeSwitch->first = first;
        sizeSwitch->second = second;
        column.SetFrame({0, 0, c.width, 100});
        EXPECT_TRUE(column.LayoutChildren(c.width, 100));
        EXPECT_EQ(first->IsHidden(), c.firstHidden);
        EXPECT_EQ(second->IsHidden(), c.secondHidden);
        EXPECT_EQ(first->LayoutMode(), c.firstMode);
        EXPECT_FALSE(column.ApplySizeSwitch(c.width, 100)); // the state is remembered
    }

    // Disabled, or missing elements: nothing, but an enabled switch still records its state.
    UIElement element(kLayoutRow, "row");
    UISizeSwitch* sizeSwitch = element.MakeSizeSwitch();
    sizeSwitch->kind = UISizeSwitch::kSwapElements;
    EXPECT_FALSE(element.ApplySizeSwitch(10, 10));
    sizeSwitch->enabled = true;
    sizeSwitch->threshold = -7;                 // counts as 0
    EXPECT_TRUE(element.ApplySizeSwitch(1, 0)); // height 0 is not above 0
    EXPECT_EQ(sizeSwitch->state, UISizeSwitch::kAtOrBelow);
}

TEST(UIElementLayoutTest, RelayoutGoesToTheRootRequestOrToTheLayer)
{
    FakeWindow window;
    UIElement root(kLayoutColumn, "root");
    window.SetRoot(&root);
    UIElement* leaf = AddPreferring(root, 10, 10);
    UIElement layer(kLayoutColumn, "layer");
    window.AddLayer(&layer);
    UIElement* inLayer = AddPreferring(layer, 10, 10);
    UIElement loose(kLayoutColumn, "loose");
    UIElement::AttachToWindow(&loose, &window);
    window.layoutRequests.clear();
    window.layers[0].needsLayout = false;

    leaf->Relayout(2, PPoint{300, 200});
    EXPECT_EQ(leaf->PreferredWidth(), -1);
    ASSERT_EQ(window.layoutRequests.size(), 1u);
    EXPECT_EQ(window.layoutRequests[0].element, leaf);
    EXPECT_EQ(window.layoutRequests[0].mode, 2);
    EXPECT_EQ(window.layoutRequests[0].size.x, 300);

    inLayer->Relayout(1, {});
    EXPECT_EQ(window.layoutRequests.size(), 1u);
    EXPECT_TRUE(window.layers[0].needsLayout);
    EXPECT_TRUE(window.layers[0].atPreferredSize);
    EXPECT_EQ(window.layers[0].requester, inLayer);

    loose.Relayout(0, {}); // neither root nor layer: nothing is marked
    EXPECT_EQ(window.layoutRequests.size(), 1u);

    UIElement::DetachFromWindow(&root);
    UIElement::DetachFromWindow(&layer);
    UIElement::DetachFromWindow(&loose);
}

namespace {

// The distribution of a row as a plain restart-from-the-first-child loop, to check the
// placement's shortcuts against.
struct ReferenceChild {
    float preferred, minimum, maximum, weight;
    float assigned = 0;
    bool done = false;
};

void ReferenceDistribute(std::vector<ReferenceChild>& children, float room, float spacing)
{
    const size_t n = children.size();
    const float startRoom = n > 1 ? room - float(n - 1) * spacing : room;
    float left = startRoom;
    float preferredSum = 0;
    float weightSum = 0;
    for (const ReferenceChild& c : children) {
        preferredSum += c.preferred;
        if (c.weight > 0)
            weightSum += c.weight;
    }
    float taken = 0;
    for (bool again = true; again;) {
        again = false;
        taken = 0;
        for (ReferenceChild& c : children) {
            if (c.done) {
                taken += c.assigned;
                continue;
            }
            if (c.weight == kWeightFixed) {
                c.assigned = c.preferred;
                c.done = true;
                left -= c.preferred;
                preferredSum -= c.preferred;
                again = true;
                break;
            }
            if (c.weight != 0)
                continue;
            const float t = std::floor(preferredSum > 0 ? c.preferred * left / preferredSum : 0);
            c.assigned = t;
            if (t <= c.minimum || t >= c.maximum) {
                c.assigned = t <= c.minimum ? c.minimum : c.maximum;
                c.done = true;
                left -= c.assigned;
                preferredSum -= c.preferred;
                again = true;
                break;
            }
            taken += t;
        }
    }
    float share = startRoom - taken;
    for (bool again = true; again;) {
        again = false;
        for (ReferenceChild& c : children) {
            if (c.done || !(c.weight > 0))
                continue;
            const float t = weightSum > 0 ? std::floor(c.weight * share / weightSum) : 0;
            c.assigned = t;
            if (t > c.maximum || t < c.minimum) {
                c.assigned = t > c.maximum ? c.maximum : c.minimum;
                c.done = true;
                share -= c.assigned;
                weightSum -= c.weight;
                again = true;
                break;
            }
        }
    }
}

} // namespace

TEST(UIElementLayoutTest, DistributionMatchesTheRestartingScanOnRandomRows)
{
    std::mt19937 random(20240611);
    const float weights[] = {0, 0, 0, kWeightFixed, 1, 2.5f, -1};
    for (int32 trial = 0; trial < 300; trial++) {
        SCOPED_TRACE(trial);
        const int32 count = 1 + int32(random() % 24);
        const float room = float(random() % 600);
        const float spacing = float(random() % 6);
        Row row(spacing);
        std::vector<ReferenceChild> reference;
        std::vector<UIElement*> children;
        for (int32 i = 0; i < count; i++) {
            const float minimum = float(random() % 30);
            const float preferred = minimum + float(random() % 60);
            const float maximum = random() % 3 == 0 ? preferred + float(random() % 20) : 64000;
            const float weight = weights[random() % 7];
            UIElement* child = AddPreferring(row, preferred, 10, weight);
            child->SetSizeLimits(minimum, maximum, -1, -1);
            children.push_back(child);
            reference.push_back({preferred, minimum, maximum, weight});
        }
        row.SetFrame({0, 0, room, 20});
        row.MeasureChildren();
        for (int32 i = 0; i < count; i++) { // the measured sizes the placement will see
            reference[size_t(i)].preferred = children[size_t(i)]->PreferredWidth();
            reference[size_t(i)].minimum = children[size_t(i)]->MinWidth();
            reference[size_t(i)].maximum = children[size_t(i)]->MaxWidth();
        }
        row.LayoutChildren(room, 20);
        ReferenceDistribute(reference, room, spacing);
        for (int32 i = 0; i < count; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(children[size_t(i)]->AssignedSize(), reference[size_t(i)].assigned);
        }
    }
}
