// Tab groups: tab sizes, rows, selection with its callbacks and clamping, pixel hits on the
// overlaps, theme changes and hidden tabs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PDirectRenderer.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/widgets/UITabGroup.h"

namespace {

// Builds tab groups with empty pages and checks how the bar is laid out, which tab a point belongs
// to and what a selection reports. GroupOf lays the bar out by hand because no window is there to
// do it, and a test that changes tabs has to call LayoutTabs again before it reads their shapes.
// RecordTab writes each tab's callbacks into sCalls, shared by all tests here, so GroupOf empties
// it before it returns. The last test works in a window instead, to count redraws.
std::vector<std::string> sCalls;

// Writes the tab's index with "+" when it is being selected and "-" for any other code, so moving
// from tab 0 to tab 2 reads "0-", "2+".
void RecordTab(UITabGroup*, int32 index, uint32 code)
{
    sCalls.push_back(std::to_string(index) + (code == kTabSelecting ? "+" : "-"));
}

std::unique_ptr<UITabGroup> GroupOf(std::vector<const char*> labels, uint32 style = 0,
                                    float width = 400)
{
    LoadWidgetFonts();
    auto group = std::make_unique<UITabGroup>(style);
    for (const char* label : labels) {
        group->AddTab(label, new UIElement(kLayoutColumn, nullptr));
        // The tab just added is the last one, so it is found by the count.
        group->TabAt(group->CountTabs() - 1)->tabCallback = &RecordTab;
    }
    group->SetFrame(PRect{0, 0, width, 300});
    group->LayoutTabs(group->Frame());
    // Cleared last, so that calls made while the group was being built do not show up in a test.
    sCalls.clear();
    return group;
}

// Reads the tab's shape, so the bar must have been laid out first.
PPoint CentreOf(const UITabGroup& group, int32 index)
{
    const PRect& box = group.TabAt(index)->shape->Frame();
    return PPoint{box.left + box.Width() / 2, box.top + box.Height() / 2};
}

TEST(UITabGroupTest, TabsAreTheirLabelPlusPaddingAndOverlap)
{
    auto group = GroupOf({"Settings", "Support"});
    PFont* font = PFontManager::Get()->GetFont("system", 0x100, PFontManager::GetScaledFontSize(1), 0);
    PRichText label("Settings", font);
    font->Release();
    int32 width = 0, height = 0;
    label.GetSize(&width, &height);
    const TabEntry* first = group->TabAt(0);
    ASSERT_NE(first->shape, nullptr);
    // A tab is 24 px wider than its label but moves the next one on by only 20. With a label of 50
    // px the tab is 74 wide and the next starts at 70, which makes the overlap.
    EXPECT_EQ(first->shape->Frame().Width(), float(width) + 24);
    EXPECT_EQ(first->shape->Frame().Height(), float(height) + 6);
    EXPECT_EQ(first->advance, float(width) + 20);
    EXPECT_EQ(group->TabAt(1)->shape->Frame().left, first->advance); // 4 px overlap
    EXPECT_EQ(group->rowCount, 1);
    // Only the selected page is shown, below the bar.
    EXPECT_FALSE(first->page->IsHidden());
    EXPECT_TRUE(group->TabAt(1)->page->IsHidden());
    EXPECT_EQ(first->page->Frame().top, group->BarHeight());
}

TEST(UITabGroupTest, WrappingStartsNewRowsButNeverForTheFirstTab)
{
    // At 60 px each of these tabs starts a row of its own. The first stays in row 0 even where it
    // does not fit, as a new row would leave an empty one above it.
    auto group = GroupOf({"Miscellaneous", "User Interface", "Keyboard Shortcuts"}, kTabsWrap, 60);
    EXPECT_EQ(group->rowCount, 3);
    EXPECT_EQ(group->TabAt(0)->shape->Frame().top, 0);
    EXPECT_EQ(group->TabAt(1)->shape->Frame().top, group->rowHeight);
    auto wide = GroupOf({"Miscellaneous", "User Interface"}, kTabsWrap, 1000);
    EXPECT_EQ(wide->rowCount, 1);
    // The same narrow width without the wrap style keeps a single row.
    auto noWrap = GroupOf({"Miscellaneous", "User Interface"}, 0, 60);
    EXPECT_EQ(noWrap->rowCount, 1);
}

TEST(UITabGroupTest, SelectionCallsBackAndClamps)
{
    auto group = GroupOf({"One", "Two", "Three"});
    int32 changes = 0;
    std::vector<int32> selected;
    group->changeHandler = [&](UITabGroup*) { changes++; };
    // The handler below captures nothing, so it reaches the local list through this static
    // pointer, which has to be set before the first selection.
    static std::vector<int32>* sSelected;
    sSelected = &selected;
    group->selectHandler = [](UITabGroup*, int32 index) { sSelected->push_back(index); };
    group->SelectTab(0); // already selected: nothing
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(sCalls.empty());
    // Past the end, so the last of the three tabs is chosen. The old tab is told before the new
    // one, and the change handler runs once for the pair.
    group->SelectTab(7);
    EXPECT_EQ(group->selectedTab, 2);
    EXPECT_EQ(sCalls, (std::vector<std::string>{"0-", "2+"}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selected, std::vector<int32>{2});
    EXPECT_TRUE(group->TabAt(0)->page->IsHidden());
    EXPECT_FALSE(group->TabAt(2)->page->IsHidden());
    // A negative index leaves tab 2 selected.
    group->SelectTab(-1);
    EXPECT_EQ(group->selectedTab, 2);

    auto single = GroupOf({"Only"});
    single->SelectTab(7);
    EXPECT_EQ(single->selectedTab, 0);
}

TEST(UITabGroupTest, OverlapsBelongToTheSelectedTabThenTheLaterOne)
{
    auto group = GroupOf({"First", "Second", "Third"});
    // Tab 1's left 4 px lie over tab 0's right end.
    const PRect second = group->TabAt(1)->shape->Frame();
    // One pixel into the 4 px overlap and half way down, clear of the rounded corners.
    const PPoint overlap01{second.left + 1, second.top + second.Height() / 2};
    const PRect third = group->TabAt(2)->shape->Frame();
    const PPoint overlap12{third.left + 1, third.top + third.Height() / 2};
    EXPECT_EQ(group->TabAtPoint(overlap01), 0); // the selected tab first
    // The press goes to tab 0, which is already selected, so nothing changes even though tab 1
    // also covers the point.
    group->MouseDown(overlap01, 1, 1, 0);
    EXPECT_EQ(group->selectedTab, 0);
    EXPECT_EQ(group->TabAtPoint(overlap12), 2); // then the later tab
    group->MouseDown(overlap12, 1, 1, 0);
    EXPECT_EQ(group->selectedTab, 2);
    group->LayoutTabs(group->Frame()); // a window would lay the bar out again
    group->MouseDown(CentreOf(*group, 1), 1, 1, 0);
    EXPECT_EQ(group->selectedTab, 1);
    group->LayoutTabs(group->Frame());
    // Below the bar the group itself is not hit: presses go to the page.
    EXPECT_FALSE(group->HitsOpaquePixel(PPoint{10, group->BarHeight() + 10}));
    // The rounded top corner of a tab is transparent.
    EXPECT_FALSE(group->HitsOpaquePixel(PPoint{0, 0}));
}

TEST(UITabGroupTest, ThemeChangeRebuildsTheTabs)
{
    // Held for the whole test, so the colours changed below are those the group draws with;
    // Release at the end pairs with it.
    UIColorManager* manager = UIColorManager::Acquire(nullptr);
    auto group = GroupOf({"One", "Two"});
    PBitmap surface(PRect{0, 0, 400, 300});
    surface.clip = surface.Frame();
    // The first draw gives the tabs their current colours and a pixel to compare with.
    group->Draw(&surface);
    const PPoint centre = CentreOf(*group, 1);
    const uint32 before = surface.PixelAt(int32(centre.x) - 10, int32(centre.y) + 6);
    // Nothing tells the group about the new colour. The next Draw has to notice that it differs
    // from its cached theme and rebuild the tabs.
    manager->SetEntryValue(0xE00000, 0xFFFF0000);
    group->Draw(&surface);
    const uint32 after = surface.PixelAt(int32(centre.x) - 10, int32(centre.y) + 6);
    EXPECT_NE(before, after);
    EXPECT_EQ(group->themeCache[0], 0xFFFF0000u);
    UIColorManager::Release();
}

TEST(UITabGroupTest, HiddenTabsTakeNoRoom)
{
    auto group = GroupOf({"One", "Two", "Three"});
    group->TabAt(1)->tabHidden = true;
    // Setting the flag moves nothing by itself; the bar has to be laid out again.
    group->LayoutTabs(group->Frame());
    EXPECT_EQ(group->TabAt(2)->shape->Frame().left, group->TabAt(0)->advance);
    EXPECT_TRUE(group->TabAt(1)->page->IsHidden());
    group->SelectTab(1); // selected: its page shows, its tab still takes no room
    group->LayoutTabs(group->Frame());
    EXPECT_FALSE(group->TabAt(1)->page->IsHidden());
    // Ten pixels past the first tab's advance is beyond its overlap, so the hit is on tab 2 and
    // not on the selected but hidden tab 1.
    EXPECT_EQ(group->TabAtPoint(PPoint{group->TabAt(0)->advance + 10, 5}), 2);
}

} // namespace

TEST(UITabGroupTest, ASelectionInAWindowAsksForARedrawOfTheWindow)
{
    // The pages change while painting is held, so what they invalidate then is dropped: the
    // selection itself asks for the whole window once the hold ends, whether it came from
    // the pointer or from code. A press on the selected tab selects nothing.
    LoadWidgetFonts();
    WidgetWindowFixture f;
    auto* group = new UITabGroup(0);
    group->AddTab("One", new UIElement(kLayoutColumn, nullptr));
    group->AddTab("Two", new UIElement(kLayoutColumn, nullptr));
    group->AddTab("Three", new UIElement(kLayoutColumn, nullptr));
    f.AddToRoot(group);
    // Changing elements that belong to a window needs its lock, for this layout as for the
    // selections by code below.
    ASSERT_TRUE(f.window->LockWindow());
    group->SetFrame(PRect{0, 0, 400, 300});
    group->LayoutTabs(group->Frame());
    f.window->UnlockWindow();
    // The cases share one group and build on each other, so their order matters: the second
    // presses the tab that the first selected. Selecting the current tab by code still asks for a
    // redraw, while pressing it does not.
    const struct {
        const char* name;
        int32 tab;
        bool byPointer;
        bool redraws;
    } cases[] = {
        {"a press on another tab", 1, true, true},
        {"a press on the selected tab", 1, true, false},
        {"back to the first by code", 0, false, true},
        {"the last by code", 2, false, true},
        {"the selected one by code", 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Redraws add up over the cases, so each one compares with the count from just before it.
        const int32 before = f.window->RedrawCount();
        if (c.byPointer) {
            group->MouseDown(CentreOf(*group, c.tab), 1, 1, 0);
        } else {
            ASSERT_TRUE(f.window->LockWindow());
            group->SelectTab(c.tab);
            f.window->UnlockWindow();
        }
        EXPECT_EQ(group->selectedTab, c.tab);
        const std::vector<PRect> redraws = f.window->Redraws();
        EXPECT_EQ(f.window->RedrawCount() > before, c.redraws);
        // The list may be empty, and back() must not be called on it then. Otherwise the latest
        // redraw has to be as large as the window, not just the group.
        if (c.redraws && !redraws.empty()) {
            EXPECT_EQ(redraws.back().Width(), f.window->Bounds().Width());
            EXPECT_EQ(redraws.back().Height(), f.window->Bounds().Height());
        }
    }
}
