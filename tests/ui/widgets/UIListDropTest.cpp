// List drag and drop: reordering blocks, the drop line, drops of rows named by id (and of
// rows gone meanwhile), and drops handed to the owner.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WidgetTestSupport.h"
#include "framework/PMessage.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"

namespace {

struct DropFixture : WidgetWindowFixture {
    explicit DropFixture(const char* labels = "ABCDE")
    {
        list = new UIList(true);
        list->rowGap = 0;
        list->margin = 0;
        list->indent = 10;
        list->listFlags |= DropBetween;
        AddToRoot(list);
        list->SetFrame(PRect{0, 0, 200, 200});
        for (const char* c = labels; *c != '\0'; c++)
            Row(std::string(1, *c).c_str());
        list->LayoutItems(true);
    }
    UIListItem* Row(const char* text, UIListItem* parent = nullptr)
    {
        auto* element = new UIElement(PRect{0, 0, 50, 20}, nullptr, 0, 1, 64000, 20, 20, 0);
        auto* row = new UIListItem(nullptr, element);
        row->text = text;
        list->AddItem(row, -1, parent);
        return row;
    }
    UIListItem* Named(char name) const
    {
        for (int32 i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i)->text.String()[0] == name)
                return list->ItemAt(i);
        return nullptr;
    }
    TList<UIListItem*> Rows(const char* names) const
    {
        TList<UIListItem*> rows;
        for (const char* c = names; *c != '\0'; c++)
            rows.AddItem(Named(*c));
        return rows;
    }
    std::string Order() const
    {
        std::string order;
        for (int32 i = 0; i < list->CountItems(); i++)
            order += list->ItemAt(i)->text.String();
        return order;
    }
    UIList* list = nullptr;
};

TEST(UIListDropTest, MoveItemsKeepsBlocksInOrder)
{
    const struct {
        const char* name;
        const char* rows;
        int32 target;
        const char* expected;
    } cases[] = {
        {"into itself", "C", 2, "ABCDE"},
        {"two blocks up", "DE", 1, "ADEBC"},
        {"two blocks down", "AB", 4, "CDABE"},
        {"to the end", "B", -1, "ACDEB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DropFixture f;
        f.list->MoveItems(f.Rows(c.rows), c.target);
        EXPECT_EQ(f.Order(), c.expected);
    }
}

TEST(UIListDropTest, ParentsMoveWithTheirDescendantsAndPermissionCanRefuse)
{
    DropFixture f("AB");
    UIListItem* a = f.Named('A');
    f.Row("x", a);
    f.Row("y", a);
    f.list->MoveItems(f.Rows("A"), -1);
    EXPECT_EQ(f.Order(), "BAxy");

    DropFixture g;
    g.list->reorderPermission = [](UIList*, UIListItem* row, int32) {
        return row->text != "D";
    };
    g.list->MoveItems(g.Rows("DE"), 0);
    EXPECT_EQ(g.Order(), "AEBCD"); // D stays, E still moves, after where D would have gone
}

TEST(UIListDropTest, DropLineFollowsTheHalvesOfRows)
{
    DropFixture f;
    PMessage drag(UIList::kListDropCode);
    f.list->MouseMoved(PPoint{50, 55}, kTransitEntered, &drag); // lower half of row 2
    EXPECT_EQ(f.list->dropIndex, 2);
    EXPECT_TRUE(f.list->dropAfter);
    f.list->MouseMoved(PPoint{50, 62}, kTransitInside, &drag); // upper half of row 3
    EXPECT_EQ(f.list->dropIndex, 3);
    EXPECT_FALSE(f.list->dropAfter);
    f.list->MouseMoved(PPoint{50, 62}, kTransitExited, &drag);
    EXPECT_EQ(f.list->dropIndex, -1);
    EXPECT_EQ(f.list->lastDropIndex, 3);
    PMessage other('xxxx');
    f.list->MouseMoved(PPoint{50, 62}, kTransitEntered, &other); // not a row drag
    EXPECT_EQ(f.list->dropIndex, -1);
}

TEST(UIListDropTest, DroppedRowsAreFoundByIdAndGoneRowsAreIgnored)
{
    DropFixture f;
    std::unique_ptr<PMessage> drag(f.list->MakeDragMessage(f.Named('B')));
    EXPECT_EQ(drag->GetInt32("old_index"), 1);
    EXPECT_EQ(drag->IndexOf("itemptr", 'ANYT'), -1); // no addresses in the message
    const PPoint at{50, 85}; // the upper half of row 4: before E
    f.list->MouseMoved(at, kTransitEntered, drag.get());
    drag->AddData("drop_point", 'BPNT', sizeof(at), &at);
    f.list->MessageReceived(at, drag.get());
    EXPECT_EQ(f.Order(), "ACDBE");

    // The dragged row goes away before the drop: nothing happens.
    std::unique_ptr<PMessage> stale(f.list->MakeDragMessage(f.Named('C')));
    stale->AddData("drop_point", 'BPNT', sizeof(at), &at);
    f.list->RemoveItem(f.Named('C'), false);
    f.list->lastDropIndex = 0;
    f.list->MessageReceived(at, stale.get());
    EXPECT_EQ(f.Order(), "ADBE");
}

TEST(UIListDropTest, RowsFromAnotherListGoToTheDropHook)
{
    DropFixture target("XY");
    std::unique_ptr<UIList> source;
    {
        LoadWidgetFonts();
        source.reset(new UIList(true));
        auto* element = new UIElement(PRect{0, 0, 50, 20}, nullptr, 0, 1, 64000, 20, 20, 0);
        auto* row = new UIListItem(nullptr, element);
        row->text = "S";
        source->AddItem(row);
    }
    std::unique_ptr<PMessage> drag(source->MakeDragMessage(source->ItemAt(0)));
    const PPoint at{50, 10};
    drag->AddData("drop_point", 'BPNT', sizeof(at), &at);
    static int32 sDropped;
    sDropped = 0;
    target.list->dropHook = [](UIList*, PPoint, const TList<UIListItem*>& rows, PMessage*) {
        sDropped = rows.Count();
    };
    target.list->MessageReceived(at, drag.get());
    EXPECT_EQ(sDropped, 1);
    source.reset(); // the source list goes: its ids name nothing any more
    sDropped = -1;
    target.list->MessageReceived(at, drag.get());
    EXPECT_EQ(sDropped, -1);
    EXPECT_EQ(target.Order(), "XY");
}

} // namespace

namespace {

TEST(UIListDropTest, EdgeAutoScrollRunsToTheTopAndStops)
{
    DropFixture f("ABCDEFGHIJKLMNOP"); // 16 rows of 20 px in a 200 px view
    // As on the window thread: the window's task thread cannot step the scroll meanwhile.
    ASSERT_TRUE(f.window->LockWindow());
    f.list->listFlags |= EdgeAutoScroll;
    f.list->ScrollTo(PPoint{0, 30}, true);
    PMessage drag(UIList::kListDropCode);
    f.list->GlobalMouseMoved(PPoint{50, 3}, &drag); // in the top line band
    EXPECT_EQ(f.list->inertia.mode, kInertiaTowardStart);
    EXPECT_EQ(f.window->CountTasks(), 1);
    f.list->inertia.speed = -20;
    EXPECT_TRUE(f.list->AutoScrollStep());
    EXPECT_EQ(f.list->ScrollState()->offset.y, 10);
    EXPECT_FALSE(f.list->AutoScrollStep()); // past the top: there, and the task ends
    EXPECT_EQ(f.list->ScrollState()->offset.y, 0);
    EXPECT_TRUE(f.list->inertia.IsAtRest());
    f.list->GlobalMouseMoved(PPoint{50, 100}, nullptr); // no drag: free
    EXPECT_EQ(f.list->inertia.mode, kInertiaFree);
    f.window->UnlockWindow();
}

TEST(UIListDropTest, DeletingAListCancelsItsFrameTask)
{
    DropFixture f("ABCDEFGHIJKLMNOP");
    ASSERT_TRUE(f.window->LockWindow());
    f.list->listFlags |= EdgeAutoScroll;
    PMessage drag(UIList::kListDropCode);
    f.list->GlobalMouseMoved(PPoint{50, 195}, &drag); // the bottom band
    EXPECT_EQ(f.window->CountTasks(), 1);
    f.Root()->DeleteChild(f.list, false);
    EXPECT_EQ(f.window->CountTasks(), 0); // the task thread never steps a deleted list
    f.window->UnlockWindow();
}

} // namespace
