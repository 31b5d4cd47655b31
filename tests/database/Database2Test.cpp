// Tests of the database base: new items, lookups by name, group and root folder, groups and
// key names, forgetting and removing with the lock refused, listeners, folder nodes, the
// base of the virtual operations, safe relative paths and the tags' bytes.

#include "database/Database2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PThread.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::TestDB;

namespace {

// An item in `group` (null: none) from the source path `path` (null: none).
DatabaseItem* AddNamed(TestDB& db, const char* name, const char* group = nullptr,
                       const char* path = nullptr, int32 recordIndex = -1)
{
    // Group and source file are stored as indices into the database's tables, so both are entered
    // there first; a null group or path leaves -1. After AddItem() the database owns the item, and
    // the returned pointer is valid only until the item is removed.
    auto* item = TestDB::NewItem(name);
    item->flags = 0;
    item->group = db.GetGroupIndex(group);
    if (path != nullptr)
        item->sourceFile = db.AddSourceFile(path);
    item->recordIndex = recordIndex;
    db.AddItem(item);
    return item;
}

// Keeps the database's own order, which the tests compare as well as the names.
std::vector<std::string> KeyNames(const Database2& db)
{
    std::vector<std::string> names;
    for (const PString* name : db.KeyNames())
        names.push_back(name->String());
    return names;
}

std::string Bytes(uint32 tag)
{
    std::string bytes;
    // Takes the lowest byte first, the order in which a little-endian machine stores the tag in a
    // file.
    for (int32 i = 0; i < 4; i++)
        bytes += char(tag >> (8 * i) & 0xFF);
    return bytes;
}

} // namespace

TEST(Database2Test, NewItemAndNewDatabaseStartEmpty)
{
    DatabaseItem* item = new DatabaseItem;
    EXPECT_TRUE(item->name.IsEmpty());
    EXPECT_EQ(item->payload, nullptr);
    EXPECT_EQ(item->owner, nullptr);
    EXPECT_EQ(item->record, nullptr);
    EXPECT_EQ(item->folderNode, 0);
    // For the group, the source file and the record index -1 means none, because 0 is a valid
    // index in each of them.
    EXPECT_EQ(item->group, -1);
    EXPECT_EQ(item->sourceFile, -1);
    EXPECT_EQ(item->recordIndex, -1);
    EXPECT_EQ(item->flags, 0);
    item->record = new PropertyRecord("a=1; ");
    // Delete() also frees the record attached above, so the test must not delete it again.
    item->Delete(); // and its record, as ASan checks

    TestDB db;
    EXPECT_EQ(db.CountItems(), 0);
    // The key "name" is known from the start, before any item has been added.
    EXPECT_EQ(KeyNames(db), std::vector<std::string>{"name"});
    EXPECT_FALSE(db.IsBinarySave());
    // Binary saving is chosen by a flag given to the constructor.
    EXPECT_TRUE(TestDB(0x100).IsBinarySave());
    EXPECT_EQ(db.FileFlag(), 0);
    EXPECT_EQ(db.ExpandMode(), 0);
}

TEST(Database2Test, TagsHoldTheirBytes)
{
    EXPECT_EQ(Bytes(kBinaryStreamTag), "QVBN");
    // The same four bytes turned round, which is what a 32-bit read in the other byte order
    // yields.
    EXPECT_EQ(Bytes(kBinaryStreamTagReversed), "NBVQ");
    EXPECT_EQ(Bytes(kRecordContainerTag), "QVCD");
}

TEST(Database2Test, FindItemMatchesNamesIgnoringCaseAndGroupsExactly)
{
    TestDB db;
    DatabaseItem* jazz = AddNamed(db, "major", "Jazz");
    DatabaseItem* plain = AddNamed(db, "Minor");
    DatabaseItem* deep = AddNamed(db, "Minor", "Pop\\Rock");
    const std::string longGroup(1500, 'g');
    // The item's group is stored with 1023 characters while the lookup below passes all 1500, so
    // the match shows that FindItem() cuts the group it is given to the same length.
    DatabaseItem* cut = AddNamed(db, "cut", std::string(longGroup, 0, 1023).c_str());

    // A null group means any group, and the first item added wins, so "MINOR" finds plain and not
    // deep. An empty group means only items without one, so "major" is not found there. Names
    // ignore case but groups do not, a leading backslash is skipped, and a parent group such as
    // "Pop" does not match items further down.
    const struct {
        const char* name;
        const char* group;
        DatabaseItem* expected;
    } cases[] = {
        {"MAJOR", "Jazz", jazz},
        {"major", "jazz", nullptr},
        {"major", nullptr, jazz},
        {"major", "", nullptr},
        {"minor", "", plain},
        {"MINOR", nullptr, plain},
        {"minor", "\\Pop\\Rock", deep},
        {"minor", "Pop\\Rock", deep},
        {"minor", "Pop", nullptr},
        {"missing", nullptr, nullptr},
        {"cut", longGroup.c_str(), cut},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "<null>") + " / " +
                     std::string(c.group ? c.group : "<null>").substr(0, 20));
        EXPECT_EQ(db.FindItem(c.name, c.group), c.expected);
    }
}

TEST(Database2Test, FindItemComparesRootFolders)
{
    TestDB db;
    // A one-record file below its group's folder, with a group whose levels and characters
    // are stored as folder names; a record of a library file; a record without a file.
    DatabaseItem* grouped =
        AddNamed(db, "a", "Rock/Pop\\Live:1",
                 (std::string("/home/db/Rock^Pop/") + dbtest::kSafeLive1 + "/a.qvTEST").c_str());
    DatabaseItem* library = AddNamed(db, "b", "Live", "/home/db/Live/lib.qvTEST", 0);
    DatabaseItem* loose = AddNamed(db, "c", "Other", "/home/db/a.qvTEST");
    DatabaseItem* none = AddNamed(db, "d");

    // For a one-record file the folders that stand for its group are taken off the path. The group
    // has two levels, split at the backslash, and each must match its folder in stored spelling,
    // so two folders go and /home/db remains. A library file keeps its own folder even where that
    // is named like the group, and so does a file whose folder does not match the group. Without a
    // file the root is empty.
    const struct {
        DatabaseItem* item;
        const char* root;
    } cases[] = {
        {grouped, "/home/db"},
        {library, "/home/db/Live"},
        {loose, "/home/db"},
        {none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->name.String());
        PString root;
        db.GetItemRootFolder(c.item, root);
        EXPECT_STREQ(root.String(), c.root);
        // The buffer form never hands out a cut path. "/home/db" has eight characters and would
        // need nine bytes with its terminator, so the result is an empty string.
        char small[8];
        db.GetItemRootFolder(c.item, small, sizeof(small));
        EXPECT_STREQ(small, std::strlen(c.root) < sizeof(small) ? c.root : "");
    }
    EXPECT_EQ(db.FindItem("A", "Rock/Pop\\Live:1", "/home/db"), grouped);
    // A closing slash on the root makes no difference, but a folder further up is not accepted as
    // the root.
    EXPECT_EQ(db.FindItem("A", "Rock/Pop\\Live:1", "/home/db/"), grouped);
    EXPECT_EQ(db.FindItem("A", "Rock/Pop\\Live:1", "/home"), nullptr);
    // The root of a library item is the folder of its file, /home/db/Live, so the folder above it
    // does not match.
    EXPECT_EQ(db.FindItem("b", "Live", "/home/db"), nullptr);
}

TEST(Database2Test, GroupIndicesAreStable)
{
    TestDB db;
    // Asking for an empty or null group gives -1 and enters nothing, while any other unknown name
    // is added by the very question.
    EXPECT_EQ(db.GetGroupIndex(""), -1);
    EXPECT_EQ(db.GetGroupIndex(nullptr), -1);
    EXPECT_EQ(db.CountGroups(), 0);
    const int32 first = db.GetGroupIndex("Jazz");
    EXPECT_EQ(db.GetGroupIndex("Pop"), first + 1);
    EXPECT_EQ(db.GetGroupIndex("Jazz"), first);
    // Groups differ by case, so this is a third entry and not the first one found again.
    EXPECT_EQ(db.GetGroupIndex("jazz"), first + 2);
    EXPECT_EQ(db.CountGroups(), 3);
    EXPECT_STREQ(db.GroupName(first), "Jazz");
    // Indices out of range give an empty string and not null, so the result can be used as text
    // without a check.
    EXPECT_STREQ(db.GroupName(-1), "");
    EXPECT_STREQ(db.GroupName(99), "");
}

TEST(Database2Test, AddItemEntersVisibleKeyNamesOnce)
{
    TestDB db;
    // "Name" adds nothing because "name" is already known and keys are compared without case.
    // "_harmony" is left out for its leading underscore, whereas "@mood" counts as visible.
    auto* item = TestDB::NewItem("x", 0, "Name=x; _harmony=3; notes=0,4,7; @mood=calm; ");
    db.AddItem(item);
    auto* other = TestDB::NewItem("y", 0, "NOTES=1; kind=2; ");
    db.AddItem(other);
    EXPECT_EQ(item->owner, &db);
    // "NOTES" was folded into the existing entry, which keeps its first spelling; new keys are
    // appended in the order of their arrival.
    EXPECT_EQ(KeyNames(db), (std::vector<std::string>{"name", "notes", "@mood", "kind"}));
    db.SortKeyNames();
    EXPECT_EQ(KeyNames(db), (std::vector<std::string>{"@mood", "kind", "name", "notes"}));
}

TEST(Database2Test, SourceFilesAreReusedAndNormalized)
{
    TestDB db;
    const int32 a = db.AddSourceFile("/x/y/a.qvTEST");
    // Backslashes are turned into slashes before the comparison, so both spellings share one
    // index.
    EXPECT_EQ(db.AddSourceFile("\\x\\y\\a.qvTEST"), a);
    EXPECT_EQ(db.AddSourceFile("/x/y/b.qvTEST"), a + 1);
    EXPECT_STREQ(db.SourcePath(a), "/x/y/a.qvTEST");
    EXPECT_STREQ(db.SourcePath(-1), "");

    AddNamed(db, "one", nullptr, "/x/y/a.qvTEST", 0);
    AddNamed(db, "two", nullptr, "/x/y/b.qvTEST", 0);
    AddNamed(db, "three", nullptr, "/x/y/a.qvTEST", 1);
    AddNamed(db, "four");
    TList<DatabaseItem*> items;
    db.CollectItemsOfFile(&items, "/x/y/a.qvTEST");
    ASSERT_EQ(items.Count(), 2);
    EXPECT_STREQ(items.ItemAt(0)->name.String(), "one");
    EXPECT_STREQ(items.ItemAt(1)->name.String(), "three");
    // The list is emptied before it is filled: it held two items and now has one. An empty path
    // selects the items that have no source file.
    db.CollectItemsOfFile(&items, "");
    ASSERT_EQ(items.Count(), 1);
    EXPECT_STREQ(items.ItemAt(0)->name.String(), "four");
}

TEST(Database2Test, ForgetAndRemoveAllFreePayloadsAndKeepLists)
{
    TestDB db;
    AddNamed(db, "a", "G1");
    DatabaseItem* b = AddNamed(db, "b", "G2");
    AddNamed(db, "c");
    // The item is deleted here, so b must not be used afterwards. TestDB counts its FreePayload()
    // calls in freed.
    db.ForgetItem(b);
    EXPECT_EQ(db.freed, 1);
    EXPECT_EQ(db.Names(), (std::vector<std::string>{"a@G1", "c"}));

    db.RemoveAll();
    EXPECT_EQ(db.freed, 3);
    EXPECT_EQ(db.CountItems(), 0);
    EXPECT_EQ(db.FindItem("a"), nullptr);
    // Groups outlive their items, so a group index held elsewhere still gives the same name after
    // RemoveAll().
    EXPECT_EQ(db.CountGroups(), 2);

    // An item never added is deleted all the same (the caller handed it over).
    db.ForgetItem(TestDB::NewItem("stray"));
    EXPECT_EQ(db.freed, 4);
}

TEST(Database2Test, ARefusedLockLeavesItemsAlone)
{
    TestDB db;
    DatabaseItem* a = AddNamed(db, "a");
    // Any thread id other than the current one makes the lock refuse this thread. ForgetItem() and
    // RemoveAll() return nothing, so their refusal can be seen only in the unchanged counts;
    // DeleteItem() reports -1.
    db.Lock().SetGate(CurrentThreadID() + 1); // another thread tears it down
    db.ForgetItem(a);
    db.RemoveAll();
    EXPECT_EQ(db.DeleteItem(a), -1);
    EXPECT_EQ(db.CountItems(), 1);
    EXPECT_EQ(db.freed, 0);
    // The gate is opened again before db goes out of scope, because removal does nothing while the
    // lock is refused.
    db.Lock().SetGate(0);
}

TEST(Database2Test, DestructorDeletesLeftItemsWithoutFreePayload)
{
    // A subclass that leaves its items: the base cannot free payloads it does not know.
    static int32 sFreed = 0;
    class LeavingDB : public Database2 {
    public:
        // There is no destructor here that removes the items. By the time the base destructor
        // runs, the derived part is gone and a virtual call no longer reaches this FreePayload(),
        // so a subclass with payloads must call RemoveAll() in its own destructor.
        LeavingDB() : Database2(0) {}
        void FreePayload(DatabaseItem*) override { sFreed++; }
    };
    dbtest::TestPayload payload; // owned here, so nothing leaks
    {
        LeavingDB db;
        auto* item = new DatabaseItem;
        item->payload = &payload;
        // The record, unlike the payload, belongs to the item and is freed with it by the base.
        item->record = new PropertyRecord("a=1; ");
        db.AddItem(item);
        db.AttachListView(nullptr);
    }
    EXPECT_EQ(sFreed, 0);
}

TEST(Database2Test, ListenersAreCalledInOrderUntilRemoved)
{
    TestDB db;
    std::vector<std::string> calls;
    // A lambda without captures converts to a plain function pointer, so the log has to travel
    // through userData. The "?" would appear if the listener passed in were not the one registered
    // with that pointer.
    auto callback = [](Database2* database, void* userData, int32 code,
                       DatabaseChangeListener* listener) {
        auto* log = static_cast<std::vector<std::string>*>(userData);
        log->push_back(std::to_string(code) + (listener->userData == userData ? "" : "?"));
    };
    DatabaseChangeListener* first = db.AddChangeListener(callback, &calls);
    // The same callback and data may be registered twice and give two listeners. Removal goes by
    // the returned pointer, so the second one stays.
    db.AddChangeListener(callback, &calls);
    EXPECT_EQ(db.AddChangeListener(nullptr, nullptr), nullptr);
    db.NotifyListeners(kDatabaseItemStored);
    EXPECT_TRUE(db.RemoveChangeListener(first));
    EXPECT_FALSE(db.RemoveChangeListener(first));
    db.NotifyListeners(kDatabaseItemDeleted);
    // Two entries for the first notification, one for the second after a removal, and none for the
    // refused null callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"0", "0", "1"}));
}

TEST(Database2Test, FolderNodesAreMadeParentFirst)
{
    TestDB db;
    EXPECT_EQ(db.GetFolderNode(nullptr), 0);
    // Ids start at 2 and 0 stands for no folder. The missing parents are made on the way, A as 2
    // and A\B as 3, and the id of the deepest folder is returned.
    EXPECT_EQ(db.GetFolderNode("A\\B\\C"), 4);
    ASSERT_EQ(db.FolderNodes().Count(), 3);
    EXPECT_STREQ(db.FolderNodes().ItemAt(0)->path.String(), "A");
    EXPECT_EQ(db.FolderNodes().ItemAt(0)->id, 2);
    EXPECT_STREQ(db.FolderNodes().ItemAt(2)->path.String(), "A\\B\\C");
    EXPECT_EQ(db.GetFolderNode("A\\B\\C"), 4);
    // Finding an existing node raises its own count but not those of its parents. That is why A
    // stands at 2 below: once for its creation and once as the parent of A\D.
    EXPECT_EQ(db.FolderNodes().ItemAt(2)->useCount, 2);
    EXPECT_EQ(db.GetFolderNode("A\\D"), 5);
    EXPECT_EQ(db.FolderNodes().ItemAt(0)->useCount, 2); // the parent was found

    // Expand modes: remembered folders open again; 1 closes all, 2 opens all.
    db.FolderNodes().ItemAt(1)->expanded = 1;
    // Stores the open folders by path, since ClearFolderNodes() throws the nodes away and restarts
    // the ids: A\B is 3 again below and opens, while A stays closed.
    db.RememberExpandedFolders();
    ASSERT_EQ(db.ExpandedFolders().Count(), 1);
    db.ClearFolderNodes();
    EXPECT_EQ(db.GetFolderNode("A\\B"), 3);
    EXPECT_EQ(db.FolderNodes().ItemAt(0)->expanded, 0);
    EXPECT_EQ(db.FolderNodes().ItemAt(1)->expanded, 1);
    db.SetExpandMode(2);
    db.GetFolderNode("Z");
    EXPECT_EQ(db.FolderNodes().ItemAt(2)->expanded, 1);

    // Depth is no danger: the parents are walked, not recursed.
    std::string deep = "x";
    for (int32 i = 0; i < 2000; i++)
        deep += "\\x";
    // Numbering restarts at 2, so the 2001 levels of this path end at id 2002.
    db.ClearFolderNodes();
    EXPECT_EQ(db.GetFolderNode(deep.c_str()), 2001 + 1);
}

TEST(Database2Test, BaseReadItemTakesTheCurrentLine)
{
    TestDB db;
    DatabaseItem item;
    // The qualified name calls the base version directly and bypasses the override in TestDB.
    // Without a reader it returns -2.
    EXPECT_EQ(db.Database2::ReadItem(&item, nullptr), -2);

    // A line may end in CR LF, LF, the end limit or the end of the text, and the following line is
    // left alone. The limit t + 5 falls right behind "a=1; ", so b is not seen. An empty line is a
    // valid empty record, but one of 70000 characters is refused with -2 instead of being cut.
    const struct {
        std::string text;
        char* (*limit)(char* text);
        const char* fields;
        int8 result;
    } cases[] = {
        {"a=1; b=2; \r\nc=3; ", nullptr, "a=1; b=2; ", 0},
        {"a=1; \nc=3; ", nullptr, "a=1; ", 0},
        {"a=1; b=2; ", [](char* t) { return t + 5; }, "a=1; ", 0},
        {"", nullptr, "", 0},
        {"a=" + std::string(70000, 'x'), nullptr, "", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        // The reader needs writable memory with a closing zero and works inside it, so the vector
        // is declared before the reader and outlives it.
        std::vector<char> bytes(c.text.begin(), c.text.end());
        bytes.push_back('\0');
        PropertyList reader;
        ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.data() + bytes.size()), 0);
        if (c.limit != nullptr)
            reader.SetEndLimit(c.limit(bytes.data()));
        DatabaseItem target;
        EXPECT_EQ(db.Database2::ReadItem(&target, &reader), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(target.record->CopyFields().String(), c.fields);
        }
    }
}

TEST(Database2Test, BaseWriterAppendsFieldsButRefusesTheFile)
{
    TestDB db;
    PropertyList writer(nullptr, true, false);
    db.Database2::WriteFileHeader(&writer);
    DatabaseItem item;
    // Without a record nothing is appended, as the text compared below confirms.
    EXPECT_EQ(db.Database2::WriteItem(&item, &writer), -100); // no record
    item.record = new PropertyRecord("name=x; group=/Jazz; group2=/Pop; ");
    // The fields do reach the writer, yet the result is still -100: the base does not accept the
    // item as saved, and a subclass has to override this to store files. The leading slash is
    // removed from group but kept in group2.
    EXPECT_EQ(db.Database2::WriteItem(&item, &writer), -100);
    EXPECT_EQ(std::string(writer.Text()),
              std::string("#") + kLibraryFileHeader + "\r\nname=x; group=Jazz; group2=/Pop; ");

    char out[kPropertyBufferSize];
    // The base computes no properties and reads no binary items, so both calls fail until a
    // subclass provides them.
    EXPECT_FALSE(db.Database2::GetProperty(&item, "value", out, sizeof(out)));
    EXPECT_EQ(db.Database2::ReadBinaryItem(&item, nullptr), -2);
}

TEST(Database2Test, SafeRelativePathKeepsLevelsAndReplacesTheRest)
{
    // Each character is replaced by a similar-looking one that takes two or three bytes in UTF-8,
    // so the result can be longer than the input. The slash is in the table because only the
    // backslash separates levels here.
    const struct {
        char character;
        const char* lookAlike;
    } replaced[] = {
        {'"', "\xE2\x80\x9D"}, {'*', "\xE2\x81\x8E"}, {'/', "\xE2\xA7\xB8"},
        {':', "\xEA\x9E\x89"}, {'<', "\xEF\xBC\x9C"}, {'>', "\xEF\xBC\x9E"},
        {'?', "\xE2\x81\x87"}, {'`', "\xEF\xBD\x80"}, {'|', "\xC7\x80"},
    };
    for (const auto& r : replaced) {
        SCOPED_TRACE(r.character);
        const std::string path = std::string("a") + r.character + "b";
        EXPECT_EQ(ToSafeRelativePath(path.c_str()).String(), "a" + std::string(r.lookAlike) + "b");
    }

    const std::string dotLeader = "\xE2\x80\xA4";
    // Control characters become an underscore, and bytes of multi-byte characters pass through.
    // Empty levels disappear, which removes leading, doubled and closing backslashes. The first
    // dot of a level is replaced, so ".." can no longer lead to a parent folder and no level
    // starts with a dot.
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"a\tb\x1f", "a_b_"},
        {"Rock\\Pop", "Rock\\Pop"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\\\\a\\\\b\\", "a\\b"},
        {"..\\..\\x", dotLeader + ".\\" + dotLeader + ".\\x"},
        {".hidden", dotLeader + "hidden"},
        {".", dotLeader},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ToSafeRelativePath(c.path).String(), c.expected);
    }
    EXPECT_STREQ(ToSafeRelativePath(nullptr).String(), "");
}

// The loaders' table hashes and compares strings a word at a time, the last word overlapping
// the one before: strings of every length up to past two words, which differ from each other
// in one byte only (first, middle or last) or only in their tag, must each be found as
// themselves and never as another.
TEST(TextTableTest, StringsDifferingInOneByteOrTheTagStayApart)
{
    std::vector<std::string> texts;
    for (size_t length = 0; length <= 40; length++) {
        const std::string base(length, 'k');
        texts.push_back(base);
        // For short strings the three positions coincide: length 1 gives 0 three times and length
        // 2 gives 0, 1, 1. The search below drops such repeats, because a second Insert() of the
        // same text would fail the test. Length 0 has no byte to change.
        for (const size_t at : {size_t(0), length / 2, length > 0 ? length - 1 : 0}) {
            if (at >= length)
                continue;
            std::string changed = base;
            changed[at] = 'q';
            if (std::find(texts.begin(), texts.end(), changed) == texts.end())
                texts.push_back(changed);
        }
    }
    database_detail::TextTable table;
    for (size_t i = 0; i < texts.size(); i++) {
        for (const int32 tag : {0, 7}) {
            // Gives each pair of text and tag its own number, so text 5 has 10 with tag 0 and 11
            // with tag 7, and a mix-up of either kind shows in the value found.
            const int32 value = int32(i) * 2 + (tag != 0 ? 1 : 0);
            ASSERT_TRUE(table.Insert(tag, texts[i].data(), texts[i].size(), value)) << texts[i];
            // A repeated insert returns false and must leave the old value, otherwise the lookups
            // below would find -1.
            EXPECT_FALSE(table.Insert(tag, texts[i].data(), texts[i].size(), -1)) << texts[i];
        }
    }
    EXPECT_EQ(table.Count(), texts.size() * 2);
    for (size_t i = 0; i < texts.size(); i++) {
        // Looked up from another copy, as the loaders look up bytes inside a record's text.
        const std::string copy = "<" + texts[i] + ">";
        for (const int32 tag : {0, 7}) {
            const int32* found = table.Find(tag, copy.data() + 1, texts[i].size());
            ASSERT_NE(found, nullptr) << texts[i];
            EXPECT_EQ(*found, int32(i) * 2 + (tag != 0 ? 1 : 0)) << texts[i];
        }
        // The text is in the table under tags 0 and 7, but an unused tag must not find it.
        EXPECT_EQ(table.Find(3, texts[i].data(), texts[i].size()), nullptr);
    }
}
