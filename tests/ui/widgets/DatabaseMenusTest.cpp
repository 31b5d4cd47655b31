// Database menus: records without a group first, one submenu per group level, the entry
// message, exact group comparison, and the voicing menu.
#include <gtest/gtest.h>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "framework/PMessage.h"
#include "ui/widgets/DatabaseMenus.h"
#include "ui/widgets/UIPopUp.h"

namespace {

// Builds small in-memory databases, turns them into pop-up menus and checks the result as text or
// entry by entry. Records go in through Add, BuildRecordMenu fills a pop-up from the database, and
// Outline flattens that pop-up, submenus included, into one line that a table row can spell out.
// Entry messages are then read back for the pointers they carry. The voicing menu is tested apart,
// from a list of strings instead of records.
struct RecordDatabase {
    RecordDatabase() : database(0) {}
    DatabaseItem* Add(const char* name, const char* group)
    {
        auto* item = new DatabaseItem;
        item->name.SetTo(name);
        // Gives the message test an address to recognise; the index wraps, so a ninth record would
        // share the first one's payload.
        item->payload = &payloads[count++ % 8];
        item->group = database.GetGroupIndex(group);
        database.AddItem(item);
        return item;
    }
    Database2 database;
    int payloads[8] = {};
    int32 count = 0;
};

// The labels of a pop-up, "[...]" around a submenu's own labels.
std::string Outline(const UIPopUp* popUp)
{
    std::string text;
    for (int32 i = 0; i < popUp->CountItems(); i++) {
        const UIMenuItem* item = popUp->ItemAt(i);
        // The space goes in front of later items, so an empty menu gives an empty string and a
        // submenu's text has no blank at its edges.
        if (!text.empty())
            text += ' ';
        text += item->Label().String();
        if (item->Submenu() != nullptr)
            text += "[" + Outline(item->Submenu()) + "]";
    }
    return text;
}

TEST(DatabaseMenusTest, TreeFollowsTheGroupPaths)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> records; // name, group
        const char* outline;
    };
    // At the top level ungrouped records lead, even when added last: S stands before B and A.
    // Inside a level the order turns round: Y is added before Z, yet Modern[Z] comes ahead of Y.
    const Case cases[] = {
        {"levels, deeper submenus before a level's records",
         {{"X", ""}, {"Y", "Jazz"}, {"Z", "Jazz\\Modern"}},
         "X Jazz[Modern[Z] Y]"},
        {"exact comparison", {{"A", "Rock"}, {"B", "rock"}}, "Rock[A] rock[B]"},
        {"a leading backslash is not shown", {{"A", "\\Jazz"}}, "Jazz[A]"},
        {"first-seen order, records in database order",
         {{"P", "B"}, {"Q", "A"}, {"R", "B"}, {"S", ""}},
         "S B[P R] A[Q]"},
        {"a level only reached through a deeper one",
         {{"D", "One\\Two\\Three"}},
         "One[Two[Three[D]]]"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) {
        RecordDatabase records;
        for (const auto& [name, group] : c.records)
            records.Add(name, group);
        UIPopUp menu;
        BuildRecordMenu(&records.database, &menu, 0);
        EXPECT_EQ(Outline(&menu), c.outline) << c.what;
    }
}

TEST(DatabaseMenusTest, EntriesCarryTheRecord)
{
    RecordDatabase records;
    DatabaseItem* plain = records.Add("Plain", "");
    DatabaseItem* deep = records.Add("Deep", "Group");
    UIPopUp menu;
    BuildRecordMenu(&records.database, &menu, kScaleMenuWhat);
    ASSERT_EQ(menu.CountItems(), 2);
    const PMessage* top = menu.ItemAt(0)->Message();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->What(), kScaleMenuWhat);
    EXPECT_STREQ(top->FindString("name"), "Plain");
    EXPECT_EQ(top->FindPointer("record"), plain);
    EXPECT_EQ(top->FindPointer("object"), plain->payload);
    // Item 0 is the ungrouped record, so item 1 is the submenu for Group and its first entry is
    // Deep.
    const PMessage* inner = menu.ItemAt(1)->Submenu()->ItemAt(0)->Message();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->FindPointer("record"), deep);
    EXPECT_EQ(inner->CountFields(), 3); // cleared between entries: no field left from another
}

TEST(DatabaseMenusTest, NullsAndUnregisteredDatabasesAddNothing)
{
    UIPopUp menu;
    BuildRecordMenu(nullptr, &menu, 0);
    BuildRecordMenu(nullptr, nullptr, 0);
    BuildVoicingMenu(&menu, 3, PString("Close"));
    EXPECT_EQ(menu.CountItems(), 0);
}

TEST(DatabaseMenusTest, VoicingMenuLabelsAndMarks)
{
    const std::vector<PString> voicings = {PString("Close@0 1 2$0 1 2 3"), PString("Open@0 2 4 7"),
                                           PString("NoName")};
    UIPopUp all;
    // The label is the text before the "@", and the entry whose label equals the given name is
    // marked. A string without "@" still gets its entry, with an empty label.
    BuildVoicingMenu(&all, 0, PString("Open"), voicings);
    ASSERT_EQ(all.CountItems(), 3);
    EXPECT_STREQ(all.ItemAt(0)->Label().String(), "Close");
    EXPECT_STREQ(all.ItemAt(2)->Label().String(), ""); // no "@"
    EXPECT_TRUE(all.ItemAt(1)->IsMarked());
    EXPECT_FALSE(all.ItemAt(0)->IsMarked());
    EXPECT_EQ(all.ItemAt(0)->Message(), nullptr);
    EXPECT_STREQ(all.ItemAt(0)->Data().ToString().String(), "Close@0 1 2$0 1 2 3");
}

} // namespace
