// Tests of binary record files: the three layouts a file may have, record indices, the
// subclass's results, readers that do not advance, nested containers, the meter spelling of
// folder groups, and damaged or cut files, which fail and leave loaded records alone.

#include "database/Database2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::BinaryRecord;
using dbtest::Packed;
using dbtest::TempFolder;
using dbtest::TestDB;
using dbtest::WriteFile;

namespace {

using Names = std::vector<std::string>;

std::vector<int32> RecordIndices(const TestDB& db)
{
    std::vector<int32> indices;
    for (const DatabaseItem* item : db.Items())
        indices.push_back(item->recordIndex);
    return indices;
}

// Loads `bytes` as the file "f.qvTEST" with a database that already holds one record.
struct LoadResult {
    int32 result;
    Names names;
};
LoadResult LoadBytes(const std::string& bytes, uint16 flags = kLoadBinary)
{
    TempFolder folder;
    WriteFile(folder / "f.qvTEST", bytes);
    TestDB db(kLoadBinary);
    auto* kept = TestDB::NewItem("Kept", 5);
    db.AddItem(kept);
    const int32 result = db.LoadBinaryLibraryFile(nullptr, (folder / "f.qvTEST").c_str(), flags);
    EXPECT_EQ(db.ItemAt(0), kept);
    EXPECT_EQ(TestDB::Value(kept), 5);
    LoadResult loaded{result, db.Names()};
    loaded.names.erase(loaded.names.begin());
    return loaded;
}

} // namespace

TEST(BinaryRecordsTest, SavedFilesReadBackRecordByRecord)
{
    TempFolder folder;
    const std::string home = folder / "Phrases.qvTEST";
    TestDB db(kLoadBinary);
    db.SetHome(home.c_str(), true);
    for (const char* name : {"one", "two", "three"})
        ASSERT_EQ(db.StoreItem(TestDB::NewItem(name, int32(std::strlen(name))), nullptr, false), 0);
    EXPECT_EQ(dbtest::ReadFile(home).substr(0, 4), "QVCD");

    TestDB loaded(kLoadBinary);
    loaded.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, kLoadBinary);
    EXPECT_EQ(loaded.Names(), (Names{"one", "two", "three"}));
    EXPECT_EQ(RecordIndices(loaded), (std::vector<int32>{0, 1, 2}));
    EXPECT_EQ(TestDB::Value(loaded.ItemAt(2)), 5);
    EXPECT_TRUE(loaded.IsBinarySave());
    EXPECT_STREQ(loaded.HomePath().String(), home.c_str());
}

TEST(BinaryRecordsTest, LayoutsAndResults)
{
    const std::string a = BinaryRecord("a", 1);
    const std::string b = BinaryRecord("b", 2);
    const struct {
        const char* what;
        std::string bytes;
        int32 result;
        Names names;
    } cases[] = {
        {"bare stream", "QVBN" + a + b, 0, {"a", "b"}},
        {"reversed tag", "NBVQ" + a + b, 0, {"a", "b"}},
        {"two containers", Packed(a) + Packed(b), 0, {"a", "b"}},
        {"container of a stream", Packed("QVBN" + a + b), 0, {"a", "b"}},
        {"container then bare", Packed(a) + "QVBN" + b, 0, {"a", "b"}},
        {"same name twice", "QVBN" + a + a + b, 0, {"a", "b"}},
        {"a drop", "QVBN" + BinaryRecord("drop", 0) + a, 0, {"a"}},
        {"a stop", "QVBN" + a + BinaryRecord("stop", 0) + b, -1, {"a"}},
        {"a reader that stalls", "QVBN" + a + BinaryRecord("stall", 0) + b, -1, {"a"}},
        {"a lone tag", "QVBN", 0, {}},
        {"an empty container", Packed(""), 0, {}},
        {"a container of a tag", Packed("QVBN"), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadResult loaded = LoadBytes(c.bytes);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.names, c.names);
    }
}

TEST(BinaryRecordsTest, DroppedRecordsStillCount)
{
    TempFolder folder;
    WriteFile(folder / "f.qvTEST",
              "QVBN" + BinaryRecord("a", 1) + BinaryRecord("drop", 0) + BinaryRecord("c", 3));
    TestDB db(kLoadBinary);
    EXPECT_EQ(db.LoadBinaryLibraryFile(nullptr, (folder / "f.qvTEST").c_str(), kLoadBinary), 0);
    EXPECT_EQ(db.Names(), (Names{"a", "c"}));
    EXPECT_EQ(RecordIndices(db), (std::vector<int32>{0, 2}));
}

TEST(BinaryRecordsTest, OtherFilesAreReadAsOneRecord)
{
    TempFolder folder;
    WriteFile(folder / "text.qvTEST", "name=Texty; value=4; ");
    TestDB db(kLoadBinary);
    EXPECT_EQ(db.LoadBinaryLibraryFile(nullptr, (folder / "text.qvTEST").c_str(), kLoadBinary), 0);
    EXPECT_EQ(db.Names(), (Names{"Texty"}));
    EXPECT_EQ(db.ItemAt(0)->recordIndex, -1);
    EXPECT_EQ(db.LoadBinaryLibraryFile(nullptr, (folder / "missing.qvTEST").c_str(), 0), -1);
}

TEST(BinaryRecordsTest, FolderGroupsSpellMeters)
{
    const struct {
        const char* folder;
        const char* group;
    } cases[] = {
        {"Rhythms (3-4)", "Rhythms (3/4)"},         {"6~8", "6/8"},
        {"Beats 4-4 and 4-4", "Beats 4/4 and 4/4"}, {"Odd (3-16)/5-4", "Odd (3/16)\\5/4"},
        {"Half^Time 1~2", "Half/Time 1/2"},         {"Plain", "Plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        TempFolder folder;
        WriteFile(folder / (std::string(c.folder) + "/f.qvTEST"), "QVBN" + BinaryRecord("r", 1));
        TestDB db(kLoadBinary);
        db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, kLoadBinary);
        EXPECT_EQ(db.Names(), (Names{std::string("r@") + c.group}));

        TestDB byRecord(kLoadBinary);
        byRecord.LoadFolder(folder.Path().c_str(), dbtest::kWildcard,
                            kLoadBinary | kLoadGroupFromRecord);
        EXPECT_EQ(byRecord.Names(), (Names{"r"}));
    }
}

TEST(BinaryRecordsTest, NestedContainersAreFollowedOnlyAFewLevels)
{
    std::string image = "QVBN" + BinaryRecord("deep", 1);
    for (int32 level = 1; level <= 12; level++) {
        image = Packed(image);
        SCOPED_TRACE(level);
        const LoadResult loaded = LoadBytes(image);
        if (level <= 8) {
            EXPECT_EQ(loaded.result, 0);
            EXPECT_EQ(loaded.names, (Names{"deep"}));
        } else {
            EXPECT_EQ(loaded.result, -1);
            EXPECT_TRUE(loaded.names.empty());
        }
    }
}

TEST(BinaryRecordsTest, DamagedFilesFail)
{
    std::string negative = Packed("QVBN" + BinaryRecord("a", 1));
    negative[8] = char(0xFF);
    negative[11] = char(0xFF); // a negative packed size
    std::string damaged = Packed("QVBN" + BinaryRecord("a", 1));
    damaged[damaged.size() - 2] ^= 0x40; // the checksum no longer fits
    std::string oversized = Packed("QVBN" + BinaryRecord("a", 1));
    oversized[6] = 0x7F; // a raw size the stream cannot expand to
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative size", negative},
        {"damaged stream", damaged},
        {"raw size too large", oversized},
        {"tag only", "QVCD"},
        {"a record and a damaged container", "QVBN" + BinaryRecord("a", 1) + "QVCD\x01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LoadResult loaded = LoadBytes(c.bytes);
        EXPECT_EQ(loaded.result, -1);
    }
}

TEST(BinaryRecordsTest, EveryTruncationOfASavedFileFails)
{
    const std::string image = Packed("QVBN" + BinaryRecord("one", 1) + BinaryRecord("two", 2));
    for (size_t length = 4; length < image.size(); length++) {
        SCOPED_TRACE(length);
        const LoadResult loaded = LoadBytes(image.substr(0, length));
        EXPECT_EQ(loaded.result, -1);
        EXPECT_TRUE(loaded.names.empty());
    }
    // Below four bytes it is not a binary file: the one-record reader refuses it.
    for (size_t length = 0; length < 4; length++) {
        SCOPED_TRACE(length);
        const LoadResult loaded = LoadBytes(image.substr(0, length));
        EXPECT_EQ(loaded.result, -1);
        EXPECT_TRUE(loaded.names.empty());
    }
    EXPECT_EQ(LoadBytes(image).names, (Names{"one", "two"}));
}
