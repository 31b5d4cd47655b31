// Tests of loading: the folder scan (order, depth, dot names, the choice of reader), the
// one-record and library readers, groups from folders and records, the "MIDI_" prefix, and
// damaged files, which fail without touching the records already loaded.

#include "database/Database2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/KeyNamesOfItems.h"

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

const char kTwoRecords[] = "# header\r\nname=\"One\"; value=1; \r\nname=\"Two\"; value=2; \r\n";

} // namespace

TEST(DatabaseLoadingTest, ScanChoosesTheReaderByRecordLines)
{
    TempFolder folder;
    WriteFile(folder / "single.qvTEST", "# comment\r\nvalue=7; \r\n\r\n");
    WriteFile(folder / "comments.qvTEST", "# only\r\n#comments\r\n\r\n");
    WriteFile(folder / "library.qvTEST", kTwoRecords);
    WriteFile(folder / "other.txt", "value=1; ");
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);

    EXPECT_EQ(db.Names(), (Names{"One", "Two", "single"}));
    EXPECT_EQ(RecordIndices(db), (std::vector<int32>{0, 1, -1}));
    EXPECT_EQ(TestDB::Value(db.ItemAt(2)), 7);
    EXPECT_STREQ(db.Extension().String(), "qvTEST");
    // The first file read sets the home: "comments" is not read, so the library file does.
    EXPECT_STREQ(db.HomePath().String(), (folder / "library.qvTEST").c_str());
    EXPECT_TRUE(db.IsHomeLibraryFile());
}

TEST(DatabaseLoadingTest, HomeComesFromTheFirstFileLoaded)
{
    TempFolder folder;
    WriteFile(folder / "lib.qvTEST", kTwoRecords);
    TestDB library;
    EXPECT_EQ(
        library.LoadMultiRecordFile(folder.Path().c_str(), (folder / "lib.qvTEST").c_str(), 0), 0);
    EXPECT_STREQ(library.HomePath().String(), (folder / "lib.qvTEST").c_str());
    EXPECT_TRUE(library.IsHomeLibraryFile());

    TestDB noBase;
    EXPECT_EQ(noBase.LoadMultiRecordFile(nullptr, (folder / "lib.qvTEST").c_str(), 0), 0);
    EXPECT_TRUE(noBase.HomePath().IsEmpty());
    EXPECT_EQ(noBase.LoadMultiRecordFile(nullptr, (folder / "missing.qvTEST").c_str(), 0), -1);
}

TEST(DatabaseLoadingTest, FilesLoadInSortedOrderDownToTwelveLevels)
{
    TempFolder folder;
    // Written in reverse, so that the order of creation cannot be what sorts them.
    for (const char* name : {"c.qvTEST", "B.qvTEST", "a.qvTEST"})
        WriteFile(folder / name, "value=1; ");
    std::string path = folder.Path();
    for (int32 depth = 1; depth <= 14; depth++) {
        path += "/L" + std::to_string(depth);
        WriteFile(path + "/d" + std::to_string(depth) + ".qvTEST", "value=1; ");
    }
    WriteFile(folder / ".hidden.qvTEST", "value=1; ");
    WriteFile(folder / ".backup/x.qvTEST", "value=1; ");
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);

    Names expected = {"a", "B", "c"};
    std::string group;
    for (int32 depth = 1; depth <= 12; depth++) {
        group += (depth > 1 ? "\\L" : "L") + std::to_string(depth);
        expected.push_back("d" + std::to_string(depth) + "@" + group);
    }
    EXPECT_EQ(db.Names(), expected);
}

TEST(DatabaseLoadingTest, LinksBackUpTheTreeAreNotEntered)
{
    TempFolder folder;
    WriteFile(folder / "Top/a.qvTEST", "value=1; ");
    WriteFile(folder / "Other/b.qvTEST", "value=1; ");
    // Without the check, eight links per level would mean 8^12 scans of the same folder.
    for (int32 i = 0; i < 8; i++) {
        const std::string link = folder / ("Top/loop" + std::to_string(i));
        ASSERT_EQ(symlink(i % 2 == 0 ? "." : "..", link.c_str()), 0);
    }
    ASSERT_EQ(symlink("../Other", (folder / "Top/Elsewhere").c_str()), 0);
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    // A link to a folder outside the scan's own path is read like any folder.
    EXPECT_EQ(db.Names(), (Names{"b@Other", "a@Top", "b@Top\\Elsewhere"}));
}

TEST(DatabaseLoadingTest, GroupsFromFoldersTurnSafeNamesBack)
{
    TempFolder folder;
    WriteFile(folder / "Rock^Pop/a.qvTEST", "value=1; ");
    WriteFile(folder / (std::string(dbtest::kSafeLive1) + "/b.qvTEST"), "value=1; ");
    WriteFile(folder / (std::string(dbtest::kSafeLive1) + "/lib.qvTEST"), kTwoRecords);
    WriteFile(folder / "Drums/MIDI_Funk.qvTEST", "value=1; ");
    WriteFile(folder / "Drums/MIDI_Beats.qvTEST", kTwoRecords);
    WriteFile(folder / "MIDI_Top.qvTEST", kTwoRecords);
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(db.Names(),
              (Names{"One@MIDI", "Two@MIDI", "One@Drums\\MIDI", "Two@Drums\\MIDI", "Funk@Drums",
                     "b@Live:1", "One@Live:1", "Two@Live:1", "a@Rock/Pop"}));

    // With 0x40 the folders give no group.
    TestDB flat;
    flat.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, kLoadGroupFromRecord);
    for (const DatabaseItem* item : flat.Items())
        EXPECT_EQ(item->group, -1) << item->name.String();
}

TEST(DatabaseLoadingTest, GroupsFromRecordKeys)
{
    TempFolder folder;
    WriteFile(folder / "Sub/lib.qvTEST", "name=a; group=Rock^Pop/Live; \r\n"
                                         "name=b; group2=As/Is^; \r\n"
                                         "name=c; \r\n"
                                         "name=d; group2=; \r\n");
    WriteFile(folder / "Sub/one.qvTEST", "name=e; group=X\\Y; \r\n");
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(db.Names(), (Names{"a@Rock/Pop\\Live", "b@As/Is^", "c@Sub", "d", "e@Sub"}));
    // The converted group is kept as "group2".
    EXPECT_STREQ(db.ItemAt(0)->record->GetValue("group2").String(), "Rock/Pop\\Live");
    EXPECT_EQ(db.ItemAt(0)->record->FindKey("group"), db.ItemAt(0)->record->FindKey("group2"));

    TestDB byRecord;
    byRecord.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, kLoadGroupFromRecord);
    EXPECT_EQ(byRecord.Names(), (Names{"a@Rock/Pop\\Live", "b@As/Is^", "c", "d", "e@X\\Y"}));
}

TEST(DatabaseLoadingTest, LibraryRecordsKeepTheFirstOfANameAndCountEveryLine)
{
    TempFolder folder;
    WriteFile(folder / "a.qvTEST", "name=x; value=1; \r\n"
                                   "name=y; reject=1; \r\n"
                                   "\r\n"
                                   "# a comment between records\r\n"
                                   "name=x; value=2; \n"
                                   "name=z; value=3; ");
    WriteFile(folder / "b.qvTEST", "name=x; value=4; \r\nname=w; \r\n");
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(db.Names(), (Names{"x", "z", "x", "w"}));
    EXPECT_EQ(RecordIndices(db), (std::vector<int32>{0, 3, 0, 1}));
    EXPECT_EQ(TestDB::Value(db.ItemAt(0)), 1);
    EXPECT_EQ(TestDB::Value(db.ItemAt(2)), 4);

    // Loading the same file again adds nothing it already gave.
    EXPECT_EQ(db.LoadMultiRecordFile(nullptr, (folder / "a.qvTEST").c_str(), 0), 0);
    EXPECT_EQ(db.CountItems(), 4);
}

TEST(DatabaseLoadingTest, LibraryKeysAndGroupsAreEnteredOnceWhateverTheirOrder)
{
    // Records that repeat the keys before them, change them, or spell one in another case;
    // names repeated in the same group and in another one.
    TempFolder folder;
    WriteFile(folder / "lib.qvTEST", "name=a; Shape=1; group2=G; \r\n"
                                     "name=b; Shape=2; group2=G; \r\n"
                                     "name=c; shape=1; extra=3; group2=H; \r\n"
                                     "name=a; Shape=1; group2=G; \r\n"
                                     "name=a; group2=H; \r\n"
                                     "name=d; Shape=4; group2=; \r\n"
                                     "name=e; Shape=5; group2=G; _hidden=1; \r\n"
                                     "name=c; shape=1; extra=3; group2=H; \r\n");
    TestDB db;
    db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
    EXPECT_EQ(db.Names(), (Names{"a@G", "b@G", "c@H", "a@H", "d", "e@G"}));
    EXPECT_EQ(RecordIndices(db), (std::vector<int32>{0, 1, 2, 4, 5, 6}));
    std::vector<std::string> keys;
    for (const PString* key : db.KeyNames())
        keys.push_back(key->String());
    EXPECT_EQ(keys, (std::vector<std::string>{"extra", "group2", "name", "Shape"}));
    EXPECT_EQ(db.CountGroups(), 2);
    EXPECT_STREQ(db.GroupName(0), "G");
    EXPECT_STREQ(db.GroupName(1), "H");
}

TEST(DatabaseLoadingTest, ARecordThatStopsEndsOnlyItsFile)
{
    TempFolder folder;
    WriteFile(folder / "a.qvTEST", "name=p; \r\nname=q; stop=1; \r\nname=r; \r\n");
    TestDB db;
    EXPECT_EQ(db.LoadMultiRecordFile(nullptr, (folder / "a.qvTEST").c_str(), 0), -1);
    EXPECT_EQ(db.Names(), (Names{"p"}));
    EXPECT_EQ(db.freed, 0); // rejected before a payload was made
}

TEST(DatabaseLoadingTest, OneRecordFilesByFlags)
{
    TempFolder folder;
    WriteFile(folder / "G/plain.qvTEST", "name=Named; value=5; ");
    WriteFile(folder / "G/packed.qvTEST", dbtest::Packed("# h\r\nvalue=6; \r\n"));
    std::string binary = "QVBN" + dbtest::BinaryRecord("bin", 9);
    WriteFile(folder / "G/binary.qvTEST", binary);
    WriteFile(folder / "G/noext", "value=1; ");

    const struct {
        uint16 flags;
        Names names;
    } cases[] = {
        {0, {"bin@G", "packed@G", "Named@G"}},
        {kLoadAllAsOneRecordFiles, {"bin@G", "packed@G", "Named@G"}},
        {kLoadWithoutReader, {}}, // the base reads nothing without a reader
        {kLoadNamesOnly, {"binary@G", "packed@G", "plain@G"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        TestDB db;
        db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, c.flags);
        EXPECT_EQ(db.Names(), c.names);
    }
    TestDB db;
    db.SetExtension("");
    EXPECT_EQ(db.LoadSingleRecordFile(nullptr, (folder / "G/noext").c_str(), 0), 0);
    EXPECT_EQ(db.Names(), (Names{"noext"}));
    EXPECT_TRUE(db.Extension().IsEmpty());
}

TEST(DatabaseLoadingTest, DamagedFilesFailAndLeaveLoadedRecordsAlone)
{
    const std::string good = dbtest::Packed("name=\"A\"; value=1; \r\nname=\"B\"; \r\n");
    std::string badSize = good;
    badSize[4] = char(0xFF);
    badSize[7] = char(0xFF); // a negative raw size
    std::string badStream = good;
    badStream[14] ^= 0x55;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"negative size", badSize},
        {"damaged stream", badStream},
        {"bare tag", "QVCD"},
        {"binary noise", std::string("\x01\x02\x03\x00\xFF\xFE", 6)},
        {"one long line", "name=" + std::string(70000, 'n')},
        {"container of noise", dbtest::Packed(std::string("\x01\x02\x03", 3))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        WriteFile(folder / "keep.qvTEST", "name=Kept; value=3; ");
        WriteFile(folder / "bad.qvTEST", c.bytes);
        TestDB db;
        ASSERT_EQ(db.LoadSingleRecordFile(nullptr, (folder / "keep.qvTEST").c_str(), 0), 0);
        const std::string bad = folder / "bad.qvTEST";
        EXPECT_EQ(db.LoadSingleRecordFile(nullptr, bad.c_str(), 0), -1);
        db.LoadMultiRecordFile(nullptr, bad.c_str(), 0); // 0 for a file of no records
        db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
        db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, kLoadAllAsOneRecordFiles);
        // Kept once from each of the three loads of keep.qvTEST; nothing from bad.qvTEST.
        ASSERT_EQ(db.CountItems(), 3);
        for (const DatabaseItem* item : db.Items()) {
            EXPECT_STREQ(item->name.String(), "Kept");
            EXPECT_EQ(TestDB::Value(item), 3);
        }
    }
}

TEST(DatabaseLoadingTest, EveryTruncationOfAPackedFileFails)
{
    const std::string image = dbtest::Packed("# h\r\nname=\"A\"; value=1; \r\nname=\"B\"; \r\n");
    TempFolder folder;
    WriteFile(folder / "keep.qvTEST", "name=Kept; ");
    TestDB db;
    ASSERT_EQ(db.LoadSingleRecordFile(nullptr, (folder / "keep.qvTEST").c_str(), 0), 0);
    const std::string path = folder / "cut.qvTEST";
    for (size_t length = 0; length < image.size(); length++) {
        SCOPED_TRACE(length);
        WriteFile(path, image.substr(0, length));
        // Below four bytes it is no container but a text of no record, read to its end.
        EXPECT_EQ(db.LoadMultiRecordFile(nullptr, path.c_str(), 0), length < 4 ? 0 : -1);
        EXPECT_EQ(db.LoadSingleRecordFile(nullptr, path.c_str(), 0), -1);
        ASSERT_EQ(db.Names(), (Names{"Kept"}));
    }
    WriteFile(path, image);
    EXPECT_EQ(db.LoadMultiRecordFile(nullptr, path.c_str(), 0), 0);
    EXPECT_EQ(db.Names(), (Names{"Kept", "A", "B"}));
}

namespace {

std::vector<std::string> KeyNamesOf(const Database2& db)
{
    std::vector<std::string> keys;
    for (const PString* key : db.KeyNames())
        keys.push_back(key->String());
    return keys;
}

} // namespace

// Records that repeat the keys of the record before them take their group from the same
// field and enter no key; whatever breaks the repeat (a dropped line, a renamed older group
// key, a key spelled otherwise, keys that differ in one byte) must give what each record
// gives on its own: every item in the group its own "group2" names (the folder's without
// one), and every key of the kept records among the key names.
TEST(DatabaseLoadingTest, RecordsRepeatingTheKeysBeforeThemLoadAsOnTheirOwn)
{
    struct Case {
        const char* lines;
        Names names;                           // in the folder "Sub"
    };
    const std::string longGroup(60, 'L');
    const std::string longLines = "name=a; group2=" + longGroup + "; \r\nname=b; group2=" +
                                  longGroup + "; \r\nname=c; group2=M; \r\nname=d; group2=" +
                                  longGroup + "; \r\n";
    const Case cases[] = {
        // A duplicate dropped with a new key, then a record with the same keys.
        {"name=a; group2=G; \r\nname=a; group2=G; fresh=1; \r\nname=b; group2=G; fresh=1; \r\n",
         {"a@G", "b@G"}},
        // Older group keys, renamed in every record.
        {"name=a; group=X/Y; \r\nname=b; group=X/Z; \r\nname=c; group=/Q; \r\n"
         "name=d; group=X/Y; v=1; group2x=2; \r\nname=e; group=X/Y; v=1; group2x=2; \r\n",
         {"a@X\\Y", "b@X\\Z", "c@\\Q", "d@X\\Y", "e@X\\Y"}},
        // Empty groups: no value, an empty value, then a group again.
        {"name=a; group2; \r\nname=b; group2; \r\nname=c; group2=; \r\nname=d; group2=G; \r\n"
         "name=e; group2=; \r\n",
         {"a", "b", "c", "d@G", "e"}},
        // The group key spelled otherwise from one record to the next.
        {"name=a; Group2=G; \r\nname=b; group2=H; \r\nname=c; GROUP2=I; \r\nname=d; group2=H; \r\n",
         {"a@G", "b@H", "c@I", "d@H"}},
        // No whole group key: the folder's group, also beside "group1" and "group2x".
        {"name=a; v=1; \r\nname=b; v=2; \r\nname=c; group1=P; group2x=Q; \r\n"
         "name=d; group1=P; group2x=Q; \r\nname=e; v=3; \r\n",
         {"a@Sub", "b@Sub", "c@Sub", "d@Sub", "e@Sub"}},
        // Keys that differ in one byte only: long ones at the end, short ones in the middle.
        {"name=a; averyveryverylongkeyname1=1; abc=1; group2=G; \r\n"
         "name=b; averyveryverylongkeyname2=1; abc=1; group2=G; \r\n"
         "name=c; averyveryverylongkeyname2=1; axc=1; group2=G; \r\n"
         "name=d; averyveryverylongkeyname2=1; axc=1; group2=G; \r\n",
         {"a@G", "b@G", "c@G", "d@G"}},
        // More fields than a record keeps inside it, the group among the last.
        {"name=a; k1; k2; k3; k4; k5; k6; k7; k8; k9; group2=G; k10; \r\n"
         "name=b; k1; k2; k3; k4; k5; k6; k7; k8; k9; group2=H; k10; \r\n"
         "name=c; k1; k2; k3; k4; k5; k6; k7; k8; k9; group2=G; k11; \r\n",
         {"a@G", "b@H", "c@G"}},
        // A group too long to be remembered, around a short one; then a repeat of a name in
        // the same group, and in another.
        {longLines.c_str(), {"a@" + longGroup, "b@" + longGroup, "c@M", "d@" + longGroup}},
        {"name=a; group2=G; \r\nname=a; group2=H; \r\nname=a; group2=G; \r\nname=b; group2=G; \r\n",
         {"a@G", "a@H", "b@G"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TempFolder folder;
        dbtest::MakeFolders(folder / "Sub");
        WriteFile(folder / "Sub/lib.qvTEST", c.lines);
        TestDB db;
        db.LoadFolder(folder.Path().c_str(), dbtest::kWildcard, 0);
        EXPECT_EQ(db.Names(), c.names);
        EXPECT_EQ(KeyNamesOf(db), KeyNamesOfItems(db));
        for (const DatabaseItem* item : db.Items()) {
            // "group2" given, or renamed from "group"; else the folder's group.
            const int32 field = item->record->FindWholeKey("group2");
            const PString group = field >= 0 ? item->record->ValueAt(field) : PString("Sub");
            EXPECT_EQ(db.GroupName(item->group), group) << item->name.String();
        }
    }
}
