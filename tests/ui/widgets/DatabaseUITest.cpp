// The database list view: records placed in folder rows by the group template, ordered by the
// sort template, chosen by search and filter, worded by the row template; folder expansion
// kept across regroupings; rows that never vouch for records gone; the list's own life.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WidgetTestSupport.h"
#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/DatabaseUI.h"
#include "ui/widgets/UIList.h"

namespace {

// Drives a database view over four records and compares the rows it generates with short strings.
// A template or filter call decides which records are shown and in what order, which Visible reads
// straight from the view; RegenerateList, or Regroup followed by Regenerate, then brings the list
// rows up to date, which Rows reads. Changes made directly in the database reach the view at the
// next regrouping. The last tests cover scrolling inside a window and who deletes the list.
struct ViewFixture {
    ViewFixture()
    {
        LoadWidgetFonts();
        Record("Snare", "Drums\\Kits");
        Record("Hat", "Drums");
        Record("Kick", "Drums\\Kits");
        Record("Arp", nullptr);
        view = std::make_unique<DatabaseUI>(&database);
    }
    // A null group counts as no group: Arp ends up at the top level beside the folders.
    DatabaseItem* Record(const char* name, const char* group, uint8 flags = 0)
    {
        auto* item = new DatabaseItem;
        item->name = name;
        item->group = database.GetGroupIndex(group);
        item->flags = flags;
        database.AddItem(item);
        return item;
    }
    // "text/depth" of every row, in order; collapsed-away rows in brackets.
    std::string Rows() const
    {
        std::string rows;
        UIList* list = view->List();
        for (int32 i = 0; i < list->CountItems(); i++) {
            const UIListItem* row = list->ItemAt(i);
            if (!rows.empty())
                rows += ' ';
            // Depth counts the folders above a row, so Kick in Drums\Kits reads Kick/2.
            std::string entry = std::string(row->text.String()) + "/" + std::to_string(row->depth);
            rows += row->visible ? entry : "[" + entry + "]";
        }
        return rows;
    }
    std::string Visible() const
    {
        // Taken from the view, not from the rows, so it can be checked before a list has been
        // generated.
        std::string names;
        for (DatabaseItem* item : view->VisibleItems())
            names += std::string(names.empty() ? "" : " ") + item->name.String();
        return names;
    }
    UIListItem* RowNamed(const char* text) const
    {
        // Folder rows match as well as record rows; the first match wins and null means no such
        // row.
        for (int32 i = 0; i < view->List()->CountItems(); i++)
            if (view->List()->ItemAt(i)->text == text)
                return view->List()->ItemAt(i);
        return nullptr;
    }

    // Declared before the view, which holds a pointer to it: members are destroyed in reverse
    // order, so the view goes first.
    Database2 database{0};
    std::unique_ptr<DatabaseUI> view;
};

TEST(DatabaseUITest, GroupTemplatePlacesRecordsInFolderRows)
{
    ViewFixture f;
    f.database.SetExpandMode(2); // new folders open
    f.view->SetGroupTemplate("{group}");
    EXPECT_EQ(f.Visible(), "Arp Hat Kick Snare");
    f.view->RegenerateList();
    EXPECT_EQ(f.Rows(), "Arp/0 Drums/0 Hat/1 Kits/1 Kick/2 Snare/2");
    // Index 2 is Kick both as added (Snare, Hat, Kick, Arp) and as sorted (Arp, Hat, Kick, Snare).
    EXPECT_EQ(f.view->RecordOfRow(f.RowNamed("Kick")), f.database.ItemAt(2));
    EXPECT_EQ(f.view->RecordOfRow(f.RowNamed("Kits")), nullptr); // a folder row
    const auto* folder = dynamic_cast<DatabaseFolderRow*>(f.RowNamed("Kits"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->path, "Drums\\Kits");

    // No group template: every record at the top level.
    f.view->SetGroupTemplate("");
    f.view->RegenerateList();
    EXPECT_EQ(f.Rows(), "Arp/0 Hat/0 Kick/0 Snare/0");
}

TEST(DatabaseUITest, FolderExpansionOutlivesRegrouping)
{
    ViewFixture f;
    f.view->SetGroupTemplate("{group}");
    f.view->RegenerateList();
    // Remembered mode without remembered folders: new folders start closed.
    EXPECT_EQ(f.Rows(), "Arp/0 Drums/0 [Hat/1] [Kits/1] [Kick/2] [Snare/2]");
    f.view->List()->SetExpanded(f.RowNamed("Drums"), true);
    f.view->Regroup();
    f.view->Regenerate();
    // Drums stays open, so Hat and Kits show; Kits was not opened, so the two rows under it stay
    // hidden.
    EXPECT_EQ(f.Rows(), "Arp/0 Drums/0 Hat/1 Kits/1 [Kick/2] [Snare/2]");
}

TEST(DatabaseUITest, SearchAndFilterChooseTheShownRecords)
{
    // Search and filter must both match: "a" finds Arp, Hat and Snare, and the filter in the last
    // case leaves Hat. The "$" case tests for contained text, so Kits matches the group
    // Drums\Kits.
    const struct {
        const char* search;
        const char* filter;
        const char* shown;
    } cases[] = {
        {"", "", "Arp Hat Kick Snare"},
        {"A", "", "Arp Hat Snare"}, // ASCII case ignored
        {"zz", "", ""},
        {"", "{name} != Kick", "Arp Hat Snare"},
        {"", "({group} $ Kits)", "Kick Snare"},
        {"a", "{name} == Hat", "Hat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.search) + " / " + c.filter);
        ViewFixture f;
        // Matches the empty search and several of the filters, so it would turn up in the results
        // if the hidden flag were not honoured.
        f.Record("Secret", nullptr, kItemHidden);
        f.view->SetGroupTemplate("");
        f.view->ApplyFilter(c.search, c.filter);
        EXPECT_EQ(f.Visible(), c.shown);
        f.view->ApplyFilter(nullptr, nullptr); // null keeps both
        EXPECT_EQ(f.Visible(), c.shown);
    }
}

TEST(DatabaseUITest, FilteredOutRecordsLoseTheirSelection)
{
    ViewFixture f;
    DatabaseItem* kick = f.database.ItemAt(2);
    // Selection lives in the record's flags; the row generated below picks it up from there.
    kick->flags |= kItemSelected;
    f.view->SetGroupTemplate("");
    f.view->RegenerateList();
    EXPECT_TRUE(f.RowNamed("Kick")->IsSelected());
    f.view->ApplyFilter("Hat", nullptr);
    // The flag is gone right after filtering, without the list being generated again.
    EXPECT_EQ(kick->flags & kItemSelected, 0);
}

TEST(DatabaseUITest, SortTemplateOrdersTheDatabase)
{
    ViewFixture f;
    f.database.RemoveAll();
    for (const char* name :
         {"Arp", "Chord 11th", "Generator Presets\\Drums", "Chord 9th", "Generators\\Rhythm"})
        f.Record(name, nullptr);
    f.view->SetGroupTemplate("");
    // Names starting with Generators and Generator Presets lead, in that order, ahead of Arp.
    // Numbers inside names compare by value: 9th precedes 11th, although the character "1" sorts
    // before "9".
    EXPECT_EQ(f.Visible(), "Generators\\Rhythm Generator Presets\\Drums Arp Chord 9th Chord 11th");
    // The database itself has been reordered by now: index 4 was Generators\Rhythm as added and is
    // Chord 11th after sorting.
    EXPECT_TRUE(f.view->CompareItems(f.database.ItemAt(3), f.database.ItemAt(4))); // 9th, 11th
    EXPECT_FALSE(f.view->CompareItems(f.database.ItemAt(4), f.database.ItemAt(3)));
}

TEST(DatabaseUITest, RowTemplateWithABarShowsASecondText)
{
    ViewFixture f;
    f.view->SetRowTemplate("{name}|{group}");
    f.view->SetGroupTemplate("");
    f.view->RegenerateList();
    auto* kick = dynamic_cast<UIStringItem*>(f.RowNamed("Kick"));
    ASSERT_NE(kick, nullptr);
    ASSERT_NE(kick->SecondText(), nullptr);
    EXPECT_GT(kick->secondOffset, 0);
    EXPECT_EQ(kick->secondTextColor, DatabaseUI::kSecondTextColour);
    auto* arp = dynamic_cast<UIStringItem*>(f.RowNamed("Arp"));
    ASSERT_NE(arp, nullptr);
    ASSERT_NE(arp->SecondText(), nullptr); // an empty group still splits at the bar

    int32 rows = 0;
    // With no group template there are no folder rows, so the callback must run once for each of
    // the four records, with a record every time.
    f.view->rowCallback = [&](UIStringItem*, DatabaseItem* record) {
        EXPECT_NE(record, nullptr);
        rows++;
    };
    f.view->RegenerateList();
    EXPECT_EQ(rows, 4);
}

TEST(DatabaseUITest, RowsOfRecordsGoneNameNothing)
{
    ViewFixture f;
    f.view->SetGroupTemplate("");
    f.view->RegenerateList();
    // The row outlives its record here, so the pointer may still be asked about until the list is
    // regenerated.
    UIListItem* hat = f.RowNamed("Hat");
    ASSERT_NE(f.view->RecordOfRow(hat), nullptr);
    f.database.ForgetItem(f.database.ItemAt(1)); // the database does not tell the view
    EXPECT_EQ(f.view->RecordOfRow(hat), nullptr);
    f.view->Regroup();
    f.view->Regenerate();
    EXPECT_EQ(f.Rows(), "Arp/0 Kick/0 Snare/0");
}

TEST(DatabaseUITest, RegeneratingKeepsTheTopRowInView)
{
    WidgetWindowFixture window;
    ViewFixture f;
    // R10 to R29 join the four fixture records, 24 rows in all, too many for the 60 px frame set
    // below, so the list can scroll.
    for (int32 i = 0; i < 20; i++)
        f.Record(("R" + std::to_string(10 + i)).c_str(), nullptr);
    UIList* list = f.view->List();
    window.AddToRoot(list);
    list->SetFrame(PRect{0, 0, 200, 60});
    f.view->SetGroupTemplate("");
    f.view->RegenerateList();
    auto topText = [&] {
        const UIListItem* top = list->ItemAt(list->IndexAtY(list->Frame().top));
        return std::string(top != nullptr ? top->text.String() : "");
    };
    list->ScrollToItem(f.RowNamed("R20"));
    ASSERT_EQ(topText(), "R20");
    // R20 moves from index 13 (after Arp, Hat, Kick and R10 to R19) to 14, so keeping the old
    // scroll offset would put R19 at the top.
    f.Record("Aardvark", nullptr); // sorts first: every row below it moves down one
    f.view->Regroup();
    f.view->Regenerate();
    EXPECT_EQ(list->CountItems(), 25);
    EXPECT_EQ(topText(), "R20");
}

TEST(DatabaseUITest, TheListGoesWithTheViewUnlessItWentFirst)
{
    Database2 database(0);
    {
        UIElement parent;
        auto* view = new DatabaseUI(&database);
        parent.AddChild(view->List());
        delete view; // takes the list out of its parent first
        // Checked while the parent still lives: the list has to be out of it before the parent is
        // destroyed.
        EXPECT_EQ(parent.CountChildren(), 0);
    }
    {
        auto* view = new DatabaseUI(&database);
        delete view->List(); // its window went first
        // With its list already deleted, the view must get through regenerating and its own
        // deletion without touching the old pointer.
        view->RegenerateList();
        delete view;
    }
    {
        auto* view = new DatabaseUI(&database);
        view->BuildNewList();
        view->RegenerateList();
        // TakeNewList hands the second list to the caller, who has to delete it; the view keeps
        // its first one.
        std::unique_ptr<UIList> built(view->TakeNewList());
        EXPECT_NE(built.get(), nullptr);
        EXPECT_NE(built.get(), view->List());
        database.AttachListView(view); // the database deletes it
    }
}

} // namespace
