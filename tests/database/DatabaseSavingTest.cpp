// Tests of saving: the files StoreItem names and SaveModified writes (text and binary, packed),
// creation dates, deleting without erasing, hostile names and groups that must stay inside
// the home folder, and failures that are reported and keep records modified.

#include "database/Database2.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "framework/PTime.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::FileExists;
using dbtest::FilesBelow;
using dbtest::ReadFile;
using dbtest::TempFolder;
using dbtest::TestDB;
using dbtest::Unpacked;
using dbtest::WriteFile;

namespace {

using Names = std::vector<std::string>;

// A record that already has its date, so that written lines are fixed.
constexpr const char* kDated = "creationdate=2024-01-01; ";

DatabaseItem* Dated(const char* name, int32 value = 0)
{
    return TestDB::NewItem(name, value, kDated);
}

std::string Line(const char* name)
{
    return std::string("name=\"") + name + "\"; " + kDated + "\r\n";
}

std::string Header()
{
    return std::string("#") + kLibraryFileHeader + "\r\n";
}

} // namespace

TEST(DatabaseSavingTest, LibraryHomeGetsPackedTextLines)
{
    TempFolder folder;
    const std::string home = folder / "User.qvTEST";
    TestDB db;
    db.SetHome(home.c_str(), true);
    EXPECT_EQ(db.StoreItem(Dated("a"), "G", false), 0);
    EXPECT_EQ(db.StoreItem(Dated("b"), nullptr, false), 0);
    EXPECT_EQ(db.ItemAt(0)->recordIndex, 0);
    EXPECT_EQ(db.ItemAt(1)->recordIndex, 1);
    EXPECT_FALSE(db.ItemAt(0)->IsModified());

    const std::string bytes = ReadFile(home);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), "QVCD");
    EXPECT_EQ(Unpacked(bytes), Header() + Line("a") + Line("b") + std::string(1, '\0'));

    TestDB loaded;
    loaded.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(loaded.Names(), (Names{"a", "b"}));
}

TEST(DatabaseSavingTest, RecordsNotSavedStayOutOfTextButNotOutOfBinary)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        TempFolder folder;
        const std::string home = folder / "Lib.qvTEST";
        TestDB db(binary ? kLoadBinary : 0);
        db.SetHome(home.c_str(), true);
        ASSERT_EQ(db.StoreItem(Dated("a", 1), nullptr, false), 0);
        DatabaseItem* builtIn = Dated("builtin", 2);
        builtIn->flags = kItemNotSaved;
        builtIn->sourceFile = db.AddSourceFile(home.c_str());
        builtIn->recordIndex = 1;
        db.AddItem(builtIn);
        ASSERT_EQ(db.StoreItem(Dated("c", 3), nullptr, false), 0);

        const std::string unpacked = Unpacked(ReadFile(home));
        if (binary) {
            EXPECT_EQ(unpacked, "QVBN" + dbtest::BinaryRecord("a", 1) +
                                    dbtest::BinaryRecord("builtin", 2) +
                                    dbtest::BinaryRecord("c", 3));
        } else {
            EXPECT_EQ(unpacked, Header() + Line("a") + Line("c") + std::string(1, '\0'));
        }
    }
}

TEST(DatabaseSavingTest, FolderHomeNamesFilesAfterRecordsAndGroups)
{
    TempFolder folder;
    TestDB db;
    db.SetHome(folder.Path().c_str(), false);
    const struct {
        const char* name;
        const char* group;
        bool flat;
        std::string file;
    } cases[] = {
        {"A/B", nullptr, false, "A^B.qvTEST"},
        {"Cmaj", "Live:1", false, (std::string(dbtest::kSafeLive1) + "/Cmaj.qvTEST")},
        {"x:y", "Rock/Pop\\Live", false, "Rock^Pop/Live/x\xEA\x9E\x89y.qvTEST"},
        {"x:y", "Flat", true, "x:y.qvTEST"}, // no group folder, '/' only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(db.StoreItem(Dated(c.name), c.group, c.flat), 0);
        EXPECT_TRUE(FileExists(folder / c.file));
    }
    // Reloaded, the folders give the groups back ("x:y" in Flat lies in the home: no group).
    TestDB loaded;
    loaded.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(loaded.Names(), (Names{"A/B", "x:y", "Cmaj@Live:1", "x:y@Rock/Pop\\Live"}));
}

TEST(DatabaseSavingTest, StoringAddsCreationDatesUnlessPresent)
{
    const char* previousZone = std::getenv("TZ");
    const std::string savedZone = previousZone != nullptr ? previousZone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    // 9 March 2024, 17:05:42 UTC: 68 days and a bit after the manual clock's start.
    PManualClock clock(kManualClockStart + (68LL * 86400 + 17 * 3600 + 5 * 60 + 42) * 1000000);
    ScopedClockForTesting useClock(&clock);

    TempFolder folder;
    TestDB db;
    db.SetHome(folder.Path().c_str(), false);
    ASSERT_EQ(db.StoreItem(TestDB::NewItem("new"), nullptr, false), 0);
    const PropertyRecord* record = db.ItemAt(0)->record;
    EXPECT_STREQ(record->GetValue("creationdate").String(), "2024-03-09");
    EXPECT_STREQ(record->GetValue("creationdatetime").String(), "2024-03-09 17:05:42");

    ASSERT_EQ(db.StoreItem(TestDB::NewItem("old", 0, "CreationDate=1999-01-01; "), nullptr, false),
              0);
    EXPECT_EQ(db.ItemAt(1)->record->CountFields(), 1);

    if (previousZone != nullptr)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DatabaseSavingTest, StoringReplacesOnlyTheSameNameInTheSameGroup)
{
    TempFolder folder;
    TestDB db;
    db.SetHome(folder.Path().c_str(), false);
    ASSERT_EQ(db.StoreItem(Dated("X", 1), "G", false), 0);
    ASSERT_EQ(db.StoreItem(Dated("x", 2), "G", false), 0);
    // The earlier record's file was retired before the new one was written.
    EXPECT_EQ(db.Names(), (Names{"x@G"}));
    EXPECT_EQ(db.freed, 1);
    EXPECT_TRUE(FileExists(folder / "G/.X.qvTEST"));
    EXPECT_TRUE(FileExists(folder / "G/x.qvTEST"));

    // Without a group only a record without a group is replaced.
    ASSERT_EQ(db.StoreItem(Dated("x", 3), nullptr, false), 0);
    EXPECT_EQ(db.Names(), (Names{"x@G", "x"}));
    EXPECT_TRUE(FileExists(folder / "G/x.qvTEST"));

    // Storing an item of the database again keeps it and rewrites its file.
    DatabaseItem* again = db.ItemAt(0);
    static_cast<dbtest::TestPayload*>(again->payload)->value = 9;
    again->flags |= kItemModified;
    ASSERT_EQ(db.StoreItem(again, "G", false), 0);
    EXPECT_EQ(db.Names(), (Names{"x", "x@G"}));
    EXPECT_EQ(TestDB::Value(db.ItemAt(1)), 9);
    EXPECT_EQ(db.freed, 1);
}

TEST(DatabaseSavingTest, DeletingRetiresOrMarksTheFile)
{
    TempFolder folder;
    const std::string home = folder / "Lib.qvTEST";
    TestDB db;
    db.SetHome(home.c_str(), true);
    ASSERT_EQ(db.StoreItem(Dated("a"), nullptr, false), 0);
    ASSERT_EQ(db.StoreItem(Dated("b"), nullptr, false), 0);
    const std::string before = ReadFile(home);

    // One of several: another record of the file is marked; the file waits for the save.
    ASSERT_EQ(db.DeleteItem(db.FindItem("a")), 0);
    EXPECT_EQ(db.Names(), (Names{"b"}));
    EXPECT_TRUE(db.ItemAt(0)->IsModified());
    EXPECT_EQ(ReadFile(home), before);
    ASSERT_EQ(db.SaveModified(), 0);
    EXPECT_EQ(Unpacked(ReadFile(home)), Header() + Line("b") + std::string(1, '\0'));

    // The only one: the file becomes its '.'-named backup, replacing an older backup.
    WriteFile(folder / ".Lib.qvTEST", "old backup");
    const std::string last = ReadFile(home);
    ASSERT_EQ(db.DeleteItem(db.ItemAt(0)), 0);
    EXPECT_EQ(db.CountItems(), 0);
    EXPECT_FALSE(FileExists(home));
    EXPECT_EQ(ReadFile(folder / ".Lib.qvTEST"), last);
    EXPECT_EQ(db.DeleteItem(nullptr), 0);

    // Backups are never loaded.
    TestDB loaded;
    loaded.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(loaded.CountItems(), 0);
}

TEST(DatabaseSavingTest, HostileNamesAndGroupsStayInsideTheHome)
{
    TempFolder root;
    const std::string home = root / "a/b/c/home";
    dbtest::MakeFolders(home);
    TestDB db;
    db.SetHome(home.c_str(), false);
    const struct {
        const char* name;
        const char* group;
        bool flat;
    } cases[] = {
        {"..", nullptr, false},
        {"../../escape", nullptr, false},
        {"..\\..\\escape2", nullptr, false},
        {"/etc/passwd", nullptr, false},
        {"\\abs", nullptr, false},
        {".hidden", nullptr, false},
        {".", nullptr, false},
        {"", nullptr, false},
        {"n1", "..", false},
        {"n2", "../../up", false},
        {"n3", "..\\..\\up", false},
        {"n4", "/abs/path", false},
        {"n5", "\\abs\\path", false},
        {"n6", "C:\\Windows", false},
        {"n7", "a\\.\\b", false},
        {"n8", "..\\", false},
        {"..", "..", false},
        {"n9", "..\\..", true},
        {"../n10", "\\..\\..\\x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + (c.group ? c.group : "<none>"));
        EXPECT_EQ(db.StoreItem(Dated(c.name), c.group, c.flat), 0);
    }
    // Nothing outside the home, nothing hidden from the scan, no file left half written.
    const std::vector<std::string> files = FilesBelow(root.Path());
    EXPECT_EQ(files.size(), std::size(cases));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        EXPECT_EQ(file.rfind("a/b/c/home/", 0), 0u);
        EXPECT_EQ(file.find("/."), std::string::npos);
    }
    // Every record comes back.
    TestDB loaded;
    loaded.LoadFolder(home.c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(loaded.CountItems(), int32(std::size(cases)));
    for (const auto& c : cases) {
        if (*c.name != '\0') {
            EXPECT_NE(loaded.FindItem(c.name), nullptr) << c.name;
        }
    }
}

TEST(DatabaseSavingTest, AFailedWriteIsReportedAndTriedAgain)
{
    TempFolder folder;
    TestDB db;
    db.SetHome(folder.Path().c_str(), false);
    // A folder where the file should go: the write cannot replace it, for root too.
    dbtest::MakeFolders(folder / "Blocked.qvTEST");
    EXPECT_EQ(db.StoreItem(Dated("Blocked"), nullptr, false), -1);
    ASSERT_EQ(db.CountItems(), 1);
    EXPECT_TRUE(db.ItemAt(0)->IsModified());
    EXPECT_EQ(FilesBelow(folder.Path()).size(), 0u); // no temporary file left behind

    rmdir((folder / "Blocked.qvTEST").c_str());
    EXPECT_EQ(db.SaveModified(), 0);
    EXPECT_FALSE(db.ItemAt(0)->IsModified());
    EXPECT_TRUE(FileExists(folder / "Blocked.qvTEST"));

    // Without a home there is no file to write: reported, and nothing is written anywhere.
    TestDB homeless;
    EXPECT_EQ(homeless.StoreItem(Dated("nowhere"), nullptr, false), -1);
    EXPECT_EQ(homeless.ItemAt(0)->sourceFile, -1);
    EXPECT_TRUE(homeless.ItemAt(0)->IsModified());
}

TEST(DatabaseSavingTest, ARecordKeepingTheBaseWriterSkipsOnlyItsFile)
{
    TempFolder folder;
    TestDB db;
    db.SetHome(folder.Path().c_str(), false);
    EXPECT_EQ(db.StoreItem(TestDB::NewItem("Refused", 0, "basewriter=1; creationdate=x; "), nullptr,
                           false),
              -1);
    EXPECT_EQ(db.StoreItem(Dated("Saved"), nullptr, false), -1); // Refused fails again
    EXPECT_FALSE(FileExists(folder / "Refused.qvTEST"));
    EXPECT_TRUE(FileExists(folder / "Saved.qvTEST"));
    EXPECT_TRUE(db.FindItem("Refused")->IsModified());
    EXPECT_FALSE(db.FindItem("Saved")->IsModified());

    // A class that keeps the base writer writes no text file at all.
    class BaseWriterDB : public Database2 {
    public:
        BaseWriterDB() : Database2(0) { SetExtension("qvTEST"); }
    };
    TempFolder other;
    BaseWriterDB plain;
    plain.SetHome(other.Path().c_str(), false);
    auto* item = new DatabaseItem;
    item->name = "x";
    item->flags = kItemModified;
    EXPECT_EQ(plain.StoreItem(item, nullptr, false), -1);
    EXPECT_EQ(FilesBelow(other.Path()).size(), 0u);
}
