// Selector groups: one child shown, balanced hide counters, the capped placing loop and the
// empty group's background.
#include <gtest/gtest.h>

#include <memory>

#include "ui/core/PBitmap.h"
#include "ui/widgets/UISelectorGroup.h"

namespace {

// A container whose placing pass always asks for another one, counting its calls.
class RestlessElement : public UIElement {
public:
    RestlessElement() : UIElement(kLayoutColumn, nullptr) {}
    bool LayoutChildren(float width, float height) override { return ++placings > 1; }
    int32 placings = 0;
};

UISelectorGroup* GroupOf(int32 children)
{
    UISelectorGroup* group = new UISelectorGroup;
    for (int32 i = 0; i < children; i++)
        group->AddChild(new UIElement);
    return group;
}

TEST(UISelectorGroupTest, SelectShowsOneChildAndKeepsCountersBalanced)
{
    std::unique_ptr<UISelectorGroup> group(GroupOf(7));
    for (int32 index : {7, -1}) {
        group->Select(index);
        EXPECT_EQ(group->Selected(), nullptr);
        EXPECT_EQ(group->ChildAt(0)->HideLevel(), 0);
    }
    group->Select(2);
    group->Select(2);
    for (int32 i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(group->ChildAt(i)->HideLevel(), i == 2 ? 0 : 1);
    }
    group->Select(4);
    EXPECT_EQ(group->ChildAt(2)->HideLevel(), 1);
    EXPECT_EQ(group->ChildAt(4)->HideLevel(), 0);

    // Hidden twice (once by the group, once elsewhere): selecting undoes only the group's.
    group->ChildAt(5)->Hide();
    group->Select(5);
    EXPECT_EQ(group->ChildAt(5)->HideLevel(), 1);
}

TEST(UISelectorGroupTest, PlacingLoopIsCapped)
{
    UISelectorGroup group;
    RestlessElement* child = new RestlessElement;
    group.AddChild(child);
    group.Select(0);
    group.SetFrame(PRect{10, 20, 110, 70});
    EXPECT_FALSE(group.LayoutChildren(100, 50));
    EXPECT_EQ(child->placings, 1 + 1 + UISelectorGroup::kMaxExtraPlacings);
    EXPECT_EQ(child->Frame().left, 10);
    EXPECT_EQ(child->Frame().top, 20);
    EXPECT_EQ(child->Frame().Width(), 100);
    EXPECT_EQ(child->Frame().Height(), 50);
}

TEST(UISelectorGroupTest, OnlyAnEmptyGroupPaints)
{
    UISelectorGroup group;
    group.SetFrame(PRect{0, 0, 10, 10});
    PBitmap surface(PRect{0, 0, 10, 10});
    surface.clip = surface.Frame();
    group.Draw(&surface);
    EXPECT_NE(surface.PixelAt(5, 5), 0u);
    surface.FillRect(surface.Frame(), kDrawStore, 0);
    group.AddChild(new UIElement);
    group.Draw(&surface);
    EXPECT_EQ(surface.PixelAt(5, 5), 0u);
}

} // namespace
