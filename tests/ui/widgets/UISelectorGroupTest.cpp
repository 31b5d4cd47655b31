// Selector groups: one child shown, balanced hide counters, the capped placing loop, the
// empty group's background, and the measures it keeps of its hidden children.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/widgets/UILabelGroup.h"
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

namespace {

// A column that counts its measures.
class CountingPanel : public UIElement {
public:
    CountingPanel() : UIElement(kLayoutColumn, nullptr) {}
    void MeasureChildren() override
    {
        measures++;
        UIElement::MeasureChildren();
    }
    int32 measures = 0;
};

// A leaf as wide as its text, which its owner changes and then asks for a layout.
class TextLeaf : public UIElement {
public:
    TextLeaf() : UIElement(PRect{0, 0, 1, 1}, nullptr, 0, 0, 64000, 10, 10, 0) {}
    void ComputePreferredSize() override
    {
        fMinWidth = fPreferredWidth = textWidth;
        ClampSizes();
    }
    float textWidth = 20;
};

UIElement* Leaf(float width, float height)
{
    return new UIElement(PRect{0, 0, width, height}, nullptr, 0, width, 4 * width, height,
                         height, 0);
}

// Seven panels of two leaves, the widest 100 x 60, the first one selected.
std::unique_ptr<UISelectorGroup> SevenPanels(CountingPanel** panels)
{
    auto group = std::make_unique<UISelectorGroup>();
    group->SetMeasuresEveryChild(true);
    for (int32 i = 0; i < 7; i++) {
        panels[i] = new CountingPanel;
        panels[i]->SetSpacing(0);
        panels[i]->AddChild(Leaf(40 + 10 * float(i), 20));
        panels[i]->AddChild(Leaf(30, 10 + 5 * float(i)));
        panels[i]->AddChild(new TextLeaf);
        group->AddChild(panels[i]);
    }
    group->Select(0);
    return group;
}

} // namespace

TEST(UISelectorGroupTest, SettledHiddenChildrenAreNotMeasuredAgain)
{
    CountingPanel* panels[7];
    std::unique_ptr<UISelectorGroup> group = SevenPanels(panels);
    for (int32 pass = 0; pass < 3; pass++)
        group->LayoutNow(300, 200);
    EXPECT_EQ(group->MinWidth(), 100);
    EXPECT_EQ(group->MinHeight(), 20 + 40 + 10);
    for (CountingPanel* panel : panels)
        panel->measures = 0;
    group->LayoutNow(300, 200);
    for (int32 i = 0; i < 7; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(panels[i]->measures, i == 0 ? 1 : 0);
    }
    // The panel shown before is measured again once hidden, until a pass changes nothing.
    group->Select(3);
    group->LayoutNow(300, 200);
    group->LayoutNow(300, 200);
    EXPECT_EQ(panels[0]->measures, 2);
    group->LayoutNow(300, 200);
    EXPECT_EQ(panels[0]->measures, 2);
}

TEST(UISelectorGroupTest, ChangeInsideAHiddenChildReachesTheGroupsSize)
{
    // Each row changes something inside hidden panel 5 (leaves 40 x 20 and 30 x 35 over a
    // text 20 x 10) through one of the roads that mark a measure as changed, and says how big
    // the panel and the group become (the widest panel is 100, the highest 70).
    const struct {
        const char* name;
        void (*change)(UIElement* panel);
        float panelWidth;
        float panelHeight;
        float groupWidth;
        float groupHeight;
    } cases[] = {
        {"nothing", [](UIElement*) {}, 90, 65, 100, 70},
        {"limits of a leaf",
         [](UIElement* panel) { panel->ChildAt(0)->SetSizeLimits(150, 600, -1, -1); }, 150, 65,
         150, 70},
        {"text of a leaf, then a relayout",
         [](UIElement* panel) {
             static_cast<TextLeaf*>(panel->ChildAt(2))->textWidth = 170;
             panel->ChildAt(2)->Relayout(0, PPoint{0, 0});
         },
         170, 65, 170, 70},
        {"a new child", [](UIElement* panel) { panel->AddChild(Leaf(130, 5)); }, 130, 70, 130,
         70},
        {"insets", [](UIElement* panel) { panel->SetInsets(30, 0, 30, 0); }, 150, 65, 150, 70},
        {"spacing", [](UIElement* panel) { panel->SetSpacing(40); }, 90, 145, 100, 145},
        {"a row instead of a column", [](UIElement* panel) { panel->SetLayoutMode(kLayoutRow); },
         140, 35, 140, 70},
        {"a collapsing child hidden",
         [](UIElement* panel) {
             UIElement* child = panel->ChildAt(1);
             child->SetFlags(child->Flags() | kElementCollapsesWhenHidden);
             child->Hide(); // hidden twice: by the group and here
         },
         90, 30, 100, 70},
        {"a child deleted", [](UIElement* panel) { panel->DeleteChild(panel->ChildAt(0), false); },
         30, 45, 100, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingPanel* panels[7];
        std::unique_ptr<UISelectorGroup> group = SevenPanels(panels);
        for (int32 pass = 0; pass < 3; pass++)
            group->LayoutNow(300, 200);
        c.change(panels[5]);
        for (int32 pass = 0; pass < 2; pass++) {
            SCOPED_TRACE(pass);
            group->LayoutNow(300, 300);
            EXPECT_EQ(panels[5]->MinWidth(), c.panelWidth);
            EXPECT_EQ(panels[5]->MinHeight(), c.panelHeight);
            EXPECT_EQ(group->MinWidth(), c.groupWidth);
            EXPECT_EQ(group->MinHeight(), c.groupHeight);
        }
    }
}

namespace {

// Two trees built alike from one seed and changed alike: in one the group keeps the measures
// of its hidden children, in the other every child is measured on every pass, as a group
// that keeps nothing would. Panels are columns of rows of leaves and label groups (which
// measure differently the first time and after a placing).
struct TwinTree {
    explicit TwinTree(uint32 seed)
    {
        std::mt19937 random(seed);
        group = std::make_unique<UISelectorGroup>();
        group->SetMeasuresEveryChild(true);
        for (int32 p = 0; p < 4; p++) {
            UIElement* panel = new UIElement(kLayoutColumn, nullptr);
            for (int32 r = 0; r < 3; r++) {
                UIElement* row = new UIElement(kLayoutRow, nullptr);
                for (int32 l = 0; l < 3; l++)
                    row->AddChild(NewItem(random));
                panel->AddChild(row);
            }
            group->AddChild(panel);
        }
        group->Select(0);
    }

    static UIElement* NewItem(std::mt19937& random)
    {
        UIElement* leaf = Leaf(float(10 + random() % 60), float(8 + random() % 20));
        leaf->SetFlags(leaf->Flags() | kElementCollapsesWhenHidden);
        if (random() % 3 != 0)
            return leaf;
        auto* label = new UILabelGroup(random() % 2 ? "Speed:" : "A much longer label:",
                                       random() % 2 ? UILabelGroup::kAligned : 0, leaf);
        label->narrowMode = random() % 4 == 0 ? 0u : uint32(kLabelHidesWhenCut);
        return label;
    }

    UIElement* Row(int32 panel, int32 row) const
    {
        return group->ChildAt(panel)->ChildAt(row);
    }

    void Layout(float width, float height, bool keepsMeasures)
    {
        if (!keepsMeasures) {
            for (int32 i = 0; i < group->CountChildren(); i++)
                group->ChildAt(i)->SetMeasureSettled(false);
        }
        group->LayoutNow(width, height);
    }

    std::unique_ptr<UISelectorGroup> group;
};

std::vector<float> SizesOf(const UIElement* element)
{
    return {element->MinWidth(),  element->MaxWidth(),       element->MinHeight(),
            element->MaxHeight(), element->PreferredWidth(), element->PreferredHeight()};
}

} // namespace

TEST(UISelectorGroupTest, KeptMeasuresEqualMeasuringEveryChildEveryPass)
{
    LoadWidgetFonts();
    RegisterWidgetServices();
    for (uint32 seed = 1; seed <= 40; seed++) {
        TwinTree kept(seed), fresh(seed);
        std::mt19937 random(seed * 7919u);
        for (int32 step = 0; step < 60; step++) {
            const int32 panel = int32(random() % 4);
            const int32 row = int32(random() % 3);
            const uint32 action = random() % 8;
            const uint32 value = random();
            for (TwinTree* tree : {&kept, &fresh}) {
                UIElement* target = tree->Row(panel, row);
                UIElement* item = target->ChildAt(int32(value % uint32(target->CountChildren())));
                UIElement* leaf = item->LayoutMode() == UILabelGroup::kLayoutLabelGroup ? item->ChildAt(0) : item;
                switch (action) {
                case 0:
                    tree->group->Select(panel);
                    break;
                case 1:
                    leaf->SetSizeLimits(float(5 + value % 150), 1000, -1, -1);
                    break;
                case 2:
                    item->Relayout(0, PPoint{0, 0});
                    break;
                case 3:
                    leaf->IsHidden() && leaf->HideLevel() > item->Parent()->HideLevel()
                        ? leaf->Show()
                        : leaf->Hide();
                    break;
                case 4:
                    target->SetSpacing(float(value % 9));
                    break;
                case 5:
                    if (target->CountChildren() < 6) {
                        std::mt19937 made(value);
                        target->AddChild(TwinTree::NewItem(made));
                    }
                    break;
                case 6:
                    if (target->CountChildren() > 1)
                        target->DeleteChild(item, false);
                    break;
                default:
                    break; // a pass only
                }
            }
            const float width = float(150 + value % 500);
            const float height = float(100 + (value >> 9) % 400);
            kept.Layout(width, height, true);
            fresh.Layout(width, height, false);
            bool same = SizesOf(kept.group.get()) == SizesOf(fresh.group.get());
            for (int32 i = 0; i < 4; i++)
                same = same && SizesOf(kept.group->ChildAt(i)) == SizesOf(fresh.group->ChildAt(i));
            if (!same) {
                ADD_FAILURE() << "seed " << seed << " step " << step << " action " << action;
                return;
            }
        }
    }
}
