// Lists: where rows land in the tree, removal with and without children, expansion and
// the filter, placement and content size, queries, and what emptying a list clears.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"

namespace {

constexpr float kRowHeight = 20;

struct ListFixture {
    ListFixture() : list((LoadWidgetFonts(), new UIList(true)))
    {
        list->SetFrame(PRect{0, 0, 200, 100});
        list->rowGap = 2;
        list->margin = 0;
        list->indent = 10;
    }
    // An element row 20 px high with the given filter text.
    UIListItem* Row(const char* text, UIListItem* parent = nullptr)
    {
        auto* element = new UIElement(PRect{0, 0, 50, kRowHeight}, nullptr, 0, 1, 64000,
                                      kRowHeight, kRowHeight, 0);
        auto* row = new UIListItem(nullptr, element);
        row->text = text;
        list->AddItem(row, -1, parent);
        return row;
    }
    std::string Order() const
    {
        std::string order;
        for (int32 i = 0; i < list->CountItems(); i++)
            order += list->ItemAt(i)->text.String();
        return order;
    }
    std::string Visible() const
    {
        std::string shown;
        for (int32 i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i)->visible)
                shown += list->ItemAt(i)->text.String();
        return shown;
    }
    std::unique_ptr<UIList> list;
};

TEST(UIListTest, ChildrenLandAfterTheirSiblingsDescendants)
{
    ListFixture f;
    UIListItem* a = f.Row("A");
    f.Row("B");
    UIListItem* a1 = f.Row("a", a);
    f.Row("x", a1);
    f.Row("y", a1);
    f.Row("c", a); // after a1's descendants, not between them
    EXPECT_EQ(f.Order(), "AaxycB");
    EXPECT_EQ(a->childCount, 2);
    EXPECT_EQ(f.list->ItemAt(2)->depth, 2);

    UIListItem outsider(nullptr, nullptr);
    outsider.depth = 3;
    UIListItem* orphan = f.Row("o", &outsider); // a parent not in the list: appended
    EXPECT_EQ(f.Order(), "AaxycBo");
    EXPECT_EQ(orphan->depth, 4);
    EXPECT_EQ(orphan->parentItem, &outsider);
    f.list->RemoveItem(orphan, false); // before `outsider` goes
}

TEST(UIListTest, RemovingWithoutChildrenLeavesThemAtTheirDepth)
{
    ListFixture f;
    UIListItem* a = f.Row("A");
    UIListItem* a1 = f.Row("a", a);
    f.Row("x", a1);
    f.Row("B");
    f.list->RemoveItem(a, false);
    EXPECT_EQ(f.Order(), "axB");
    EXPECT_EQ(a1->parentItem, nullptr);
    EXPECT_EQ(a1->depth, 1);
    f.list->RemoveItem(a1, true);
    EXPECT_EQ(f.Order(), "B");
}

TEST(UIListTest, CollapsingHidesDescendantsAndExpandingRespectsInnerState)
{
    ListFixture f;
    UIListItem* a = f.Row("A");
    UIListItem* a1 = f.Row("a", a);
    f.Row("x", a1);
    f.Row("B");
    int32 bound = -1;
    a->expandedVariable = &bound;
    f.list->SetExpanded(a1, false);
    EXPECT_EQ(f.Visible(), "AaB");
    f.list->SetExpanded(a, false);
    EXPECT_EQ(f.Visible(), "AB");
    EXPECT_EQ(bound, 0);
    f.list->SetExpanded(a, true);
    EXPECT_EQ(f.Visible(), "AaB"); // x stays hidden under its collapsed parent
    EXPECT_EQ(bound, 1);
    // A ctrl-click on A's triangle: A's expanded child with children collapses, then expands.
    f.list->SetExpanded(a1, true);
    f.list->ToggleChildrenExpansion(a);
    EXPECT_FALSE(a1->expanded);
    f.list->ToggleChildrenExpansion(a);
    EXPECT_TRUE(a1->expanded);
    EXPECT_TRUE(a->expanded);
}

TEST(UIListTest, FilterIgnoresAsciiCaseAndKeepsAncestorsOfMatches)
{
    ListFixture f;
    UIListItem* chords = f.Row("Chords");
    f.Row("Major seventh", chords);
    f.Row("Scales");
    f.Row("\xC3\x84olian"); // only a to z fold
    f.list->SetFilterText("SEVENTH");
    EXPECT_EQ(f.Visible(), "ChordsMajor seventh");
    f.list->SetFilterText("\xC3\xA4olian");
    EXPECT_EQ(f.Visible(), "");
    EXPECT_EQ(f.list->ContentSize().y, 0); // no rows, no gap
    f.list->SetFilterText("");
    f.list->SetFilterPredicate([](UIListItem* row) { return row->text == "Scales"; });
    EXPECT_EQ(f.Visible(), "ChordsMajor seventh\xC3\x84olian");
}

TEST(UIListTest, RowsArePlacedWithIndentAndGaps)
{
    ListFixture f;
    UIListItem* a = f.Row("A");
    UIListItem* a1 = f.Row("a", a);
    f.list->LayoutItems(true);
    EXPECT_EQ(a->element->Frame().top, 0);
    EXPECT_EQ(a1->element->Frame().top, kRowHeight + 2);
    EXPECT_EQ(a1->element->Frame().left, 10);
    EXPECT_EQ(a1->element->Frame().Width(), 190);
    EXPECT_EQ(f.list->ContentSize().y, 2 * kRowHeight + 2);
    EXPECT_EQ(f.list->IndexAtY(kRowHeight + 1), 0); // the gap belongs to the row above
    EXPECT_EQ(f.list->IndexAt(PPoint{20, kRowHeight + 5}), 1);
    EXPECT_EQ(f.list->IndexAt(PPoint{300, 5}), -1);
    const PRect bounds = f.list->VisibleItemsBounds();
    EXPECT_EQ(bounds.bottom, 2 * kRowHeight + 2);
}

TEST(UIListTest, AClampedOffsetPlacesTheRowsAgain)
{
    ListFixture f;
    std::vector<UIListItem*> rows;
    for (int32 i = 0; i < 10; i++)
        rows.push_back(f.Row("r"));
    f.list->LayoutItems(true);
    f.list->ScrollTo(PPoint{0, 150}, true); // 218 px of content in a 100 px view
    EXPECT_EQ(rows[0]->element->Frame().top, -118);
    for (int32 i = 9; i >= 5; i--)
        f.list->RemoveItem(rows[size_t(i)], false);
    // 108 px of content now: the offset is clamped to 8 and the rows follow.
    EXPECT_EQ(f.list->ScrollState()->offset.y, 8);
    EXPECT_EQ(rows[0]->element->Frame().top, -8);
}

TEST(UIListTest, EmptyListQueries)
{
    ListFixture f;
    EXPECT_EQ(f.list->IndexAt(PPoint{5, 5}), -1);
    EXPECT_EQ(f.list->IndexAtY(5), -1);
    const PRect bounds = f.list->VisibleItemsBounds();
    EXPECT_FALSE(bounds.IsValid());
}

TEST(UIListTest, EmptyingClearsEveryRowReferenceAndKeepsKeptRows)
{
    ListFixture f;
    UIListItem* kept = f.Row("K");
    kept->kept = true;
    UIListItem* other = f.Row("O");
    f.list->SetTokenRow(other);
    f.list->SetHoverRow(other);
    f.list->dropIndex = 1;
    f.list->RemoveAllItems();
    EXPECT_EQ(f.list->CountItems(), 0);
    EXPECT_EQ(f.list->CountChildren(), 0);
    EXPECT_EQ(f.list->TokenRow(), nullptr); // no dangling row for timers or redraws
    EXPECT_EQ(f.list->HoverRow(), nullptr);
    EXPECT_EQ(f.list->dropIndex, -1);
    EXPECT_EQ(kept->element->Parent(), nullptr); // detached, not deleted
    delete kept->element;
    delete kept;
}

TEST(UIListTest, TriangleTogglesWithoutSelecting)
{
    ListFixture f;
    UIListItem* a = f.Row("A");
    f.Row("a", a);
    f.list->LayoutItems(true);
    std::vector<int32> events;
    static std::vector<int32>* sEvents;
    sEvents = &events;
    f.list->eventCallback = [](UIList*, int32 event, int32) { sEvents->push_back(event); };
    const PRect toggle = a->ToggleRect(f.list->Frame().left, a->element->Frame().top);
    a->MouseDown(PPoint{toggle.left + 1, toggle.top + 1}, 1, 1, 0);
    EXPECT_FALSE(a->expanded);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_EQ(events, std::vector<int32>{ExpansionChanged});
    a->MouseDown(PPoint{100, 5}, 1, 2, 0); // a double click activates
    a->MouseDown(PPoint{100, 5}, 2, 1, 0); // a right click is a context click
    EXPECT_EQ(events, (std::vector<int32>{ExpansionChanged, Activated, ContextClicked}));
}

} // namespace
