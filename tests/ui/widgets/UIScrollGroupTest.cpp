// Scroll groups: the placement table, borders, measuring, the corner square and the wheel.
#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIScrollbar.h"

namespace {

std::unique_ptr<UIScrollGroup> GroupOf(uint32 flags, int32 horizontal, int32 vertical)
{
    LoadWidgetFonts();
    auto group = std::make_unique<UIScrollGroup>(flags, "scroller", horizontal, vertical,
                                                 new UIElement);
    group->SetFrame(PRect{0, 0, 300, 200});
    group->LayoutChildren(300, 200);
    return group;
}

bool Same(const PRect& a, const PRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(UIScrollGroupTest, PlacementTable)
{
    const float t = 14; // both bars at a 12 px interface font
    const struct {
        int32 h, v;
        PRect content, hbar, vbar;
    } cases[] = {
        {None, After, {0, 0, 300 - t, 200}, {0, 0, 1, 1}, {300 - t, 0, 300, 200}},
        {None, Before, {t, 0, 300, 200}, {0, 0, 1, 1}, {0, 0, t, 200}},
        {After, None, {0, 0, 300, 200 - t}, {0, 200 - t, 300, 200}, {0, 0, 1, 1}},
        {Before, Before, {t, t, 300, 200}, {t, 0, 300, t}, {0, t, t, 200}},
        {Before, After, {0, t, 300 - t, 200}, {0, 0, 300 - t, t}, {300 - t, t, 300, 200}},
        {After, Before, {t, 0, 300, 200 - t}, {t, 200 - t, 300, 200}, {0, 0, t, 200 - t}},
        {After, After, {0, 0, 300 - t, 200 - t}, {0, 200 - t, 300 - t, 200},
         {300 - t, 0, 300, 200 - t}},
        {None, None, {0, 0, 300, 200}, {0, 0, 1, 1}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.v);
        auto group = GroupOf(0, c.h, c.v);
        EXPECT_TRUE(Same(group->content->Frame(), c.content));
        EXPECT_TRUE(Same(group->horizontalBar->Frame(), c.hbar));
        EXPECT_TRUE(Same(group->verticalBar->Frame(), c.vbar));
        EXPECT_EQ(group->horizontalBar->IsHidden(), c.h == None);
        EXPECT_EQ(group->verticalBar->IsHidden(), c.v == None);
        EXPECT_TRUE(Same(group->GetViewRect(), c.content));
        const UIScrollState* state = group->content->ScrollState();
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->horizontalBar != nullptr, c.h != None);
        EXPECT_EQ(state->verticalBar != nullptr, c.v != None);
    }
}

TEST(UIScrollGroupTest, BordersByTheFirstMatchingBit)
{
    const struct {
        uint32 flags;
        bool left, top, right, bottom;
    } cases[] = {
        {0x06, true, true, false, true}, // bit 2 is tested before bit 4
        {0x04, true, true, true, false},
        {0x08, true, true, false, false},
        {0x30, false, false, false, true}, // 0x20 before 0x10
        {0x10, true, true, true, true},
    };
    UIColorManager::Acquire(nullptr); // the edge colour is a theme entry
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto group = GroupOf(c.flags, None, After);
        ASSERT_NE(group->border, nullptr);
        EXPECT_EQ(group->ChildAt(0), group->border);
        PBitmap surface(PRect{0, 0, 300, 200});
        surface.clip = surface.Frame();
        group->border->Draw(&surface);
        EXPECT_EQ(surface.PixelAt(0, 100) != 0, c.left);
        EXPECT_EQ(surface.PixelAt(150, 0) != 0, c.top);
        EXPECT_EQ(surface.PixelAt(299, 100) != 0, c.right);
        EXPECT_EQ(surface.PixelAt(150, 199) != 0, c.bottom);
    }
    UIColorManager::Release();
    EXPECT_EQ(GroupOf(0x40, None, After)->border, nullptr);
}

TEST(UIScrollGroupTest, BorderInsetsAndMeasuring)
{
    auto group = GroupOf(BorderAll, None, After);
    EXPECT_TRUE(Same(group->content->Frame(), PRect{1, 1, 285, 199}));
    EXPECT_TRUE(Same(group->verticalBar->Frame(), PRect{285, 1, 299, 199}));
    // A content without layout kind keeps its current size once the group has a size.
    group->SetPreferredSize(300, 200);
    group->content->SetFrame(PRect{1, 1, 101, 51});
    group->MeasureChildren();
    EXPECT_EQ(group->PreferredWidth(), 100 + 14 + 2);
    EXPECT_EQ(group->PreferredHeight(), 50 + 2);
}

TEST(UIScrollGroupTest, CornerIsPaintedOnlyBetweenTwoBars)
{
    const struct {
        int32 h, v;
        PRect corner;
    } cases[] = {
        {After, After, {300 - 14 - 2, 200 - 14 - 2, 300, 200}},
        {Before, Before, {0, 0, 14, 14}},
        {None, After, {0, 0, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << "," << c.v);
        auto group = GroupOf(0, c.h, c.v);
        group->cornerColor = 0xFF112233;
        PBitmap surface(PRect{0, 0, 300, 200});
        surface.clip = surface.Frame();
        group->Draw(&surface);
        const PRect corner = group->CornerRect();
        EXPECT_TRUE(Same(corner, c.corner));
        if (corner.IsValid()) {
            EXPECT_EQ(surface.PixelAt(int32(corner.left), int32(corner.top)), 0xFF112233u);
            EXPECT_EQ(surface.PixelAt(int32(corner.left) - 1, int32(corner.top)), 0u);
        } else {
            EXPECT_EQ(surface.PixelAt(299, 199), 0u);
        }
    }
}

TEST(UIScrollGroupTest, ShiftWheelGoesToTheHiddenHorizontalBar)
{
    auto group = GroupOf(0, None, After);
    group->MouseWheel(PPoint{10, 10}, 1, 0x1);
    EXPECT_NE(group->horizontalBar->inertia.speed, 0); // even though it is hidden
    EXPECT_EQ(group->verticalBar->inertia.speed, 0);
    group->MouseWheel(PPoint{10, 10}, -1, 0);
    EXPECT_NE(group->verticalBar->inertia.speed, 0);
}

} // namespace
