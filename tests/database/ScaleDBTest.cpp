// Tests of the scale database: reading scale records (notes, steps, naming and no-chord-base
// lists, bad and cut-off records), writing them back, the computed template properties,
// storing new scales, the start-up database with its lookups, and the scale files we ship.

#include "database/ScaleDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PFile.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/Scale.h"
#include "music/ScaleMatching.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::FileExists;
using dbtest::ReadFile;
using dbtest::TempFolder;
using dbtest::Unpacked;
using dbtest::WriteFile;

namespace {

using Notes = std::vector<int16>;

// Both lines begin with '#', so a file of just this header loads no scales and CountRecordLines
// skips it. The save test expects this text back byte for byte in front of the records, CRLF line
// ends included.
constexpr const char* kHeader =
    "#Scale Database\r\n"
    "##format: name=<scale name>; notes=<list of notes 0..11]; [additionalnotes=<list of "
    "additional notes dispayed as relative to notes degree>;] [nochordbase=<list of notes that "
    "won't be displayed as chord root notes>;]\r\n";

// Copies the first noteCount entries and leaves the unused tail of the fixed array out of the
// comparison. A failed check then prints the whole list.
Notes NotesOf(const Scale& scale)
{
    return Notes(scale.notes, scale.notes + scale.noteCount);
}

Notes NamingNotesOf(const Scale& scale)
{
    return Notes(scale.namingNotes, scale.namingNotes + scale.namingNoteCount);
}

Notes NoChordBaseOf(const Scale& scale)
{
    return Notes(scale.noChordBase, scale.noChordBase + scale.noChordBaseCount);
}

// One record line through ReadItem, as a file of that one line would give it.
struct ReadResult {
    // 0 when the record was read, -2 when it was refused because the name or the notes are
    // missing.
    int8 status = 0;
    // Null when the record was refused, so check it before use.
    std::unique_ptr<Scale> scale;
    std::string itemName;
};

// The scale has to outlive the item and the database, which both end with this call. So the
// payload is moved to the result and cut loose from the item before the item is deleted.
ReadResult ReadRecord(const std::string& line)
{
    ScaleDB db;
    PropertyList reader;
    // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile in a
    // function that returns one.
    EXPECT_EQ(reader.OpenBytes(line.data(), int32(line.size())), 0);
    auto* item = new DatabaseItem;
    ReadResult result;
    result.status = db.ReadItem(item, &reader);
    result.scale.reset(ScaleDB::ScaleOf(item));
    // Copied now, since the item and its name are gone after Delete.
    result.itemName = item->name.String();
    item->payload = nullptr; // taken over by the result
    item->Delete();
    return result;
}

// Every record line of a file: not empty, not a comment.
int32 CountRecordLines(const std::string& text)
{
    // A CRLF pair needs no special case. The line ends at the '\r', the next round starts on the
    // '\n' and finds an empty line, which is not counted. "a\r\n#b" gives 1. A last line without a
    // line end runs to the end of the text and still counts.
    int32 count = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at && text[at] != '#')
            count++;
        at = end + 1;
    }
    return count;
}

TEST(ScaleDBTest, ReadsNotesFromNotesOrSteps)
{
    // Steps are summed from 0: 2,2,1,2,2,2,1 gives 0,2,4,5,7,9,11, and the closing 12 is left out.
    // Without the final 1 the sums end at 11, and that last note goes, leaving 0 to 9. When a
    // record has both lists, notes wins over intervals. Each list is cut at twelve entries, and
    // values given in notes are kept as they stand, even -1 and 14.
    const struct {
        const char* line;
        int8 status;
        const char* name;
        Notes notes;
        Notes naming;
        Notes noChordBase;
    } cases[] = {
        {"name=\"Minor\"; notes=0,2,3,5,7,8,10;", 0, "Minor", {0, 2, 3, 5, 7, 8, 10}, {}, {}},
        {"name=\"Steps\"; intervals=2,2,1,2,2,2,1;", 0, "Steps", {0, 2, 4, 5, 7, 9, 11}, {}, {}},
        // A step list that stops short of the octave drops the last note it made.
        {"name=\"Short\"; intervals=2,2,1,2,2,2;", 0, "Short", {0, 2, 4, 5, 7, 9}, {}, {}},
        {"name=\"Both\"; notes=0,7; intervals=2,2,1,2,2,2,1;", 0, "Both", {0, 7}, {}, {}},
        {"name=\"Wide\"; intervals=20;", 0, "Wide", {0}, {}, {}},
        {"name=\"Huge\"; intervals=2147483647,2147483647;", 0, "Huge", {0}, {}, {}},
        {"name=\"Semis\"; intervals=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1;",
         0,
         "Semis",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {},
         {}},
        {"name=\"Long\"; notes=0,1,2,3,4,5,6,7,8,9,10,11,12,13; nameaccordingto="
         "0,1,2,3,4,5,6,7,8,9,10,11,12; nochordbase=1,2,3,4,5,6,7,8,9,10,11,12,13,14;",
         0,
         "Long",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"name=\"Penta\"; notes=0,2,4,7,9; nameaccordingto=0,2,4,5,7,9,11; nochordbase=4;",
         0,
         "Penta",
         {0, 2, 4, 7, 9},
         {0, 2, 4, 5, 7, 9, 11},
         {4}},
        {"name=\"Odd\"; notes=-1,14;", 0, "Odd", {-1, 14}, {}, {}},
        {"notes=0,2,4;", -2, "", {}, {}, {}},                   // no name
        {"name=\"Empty\";", -2, "", {}, {}, {}},                // no notes
        {"name=\"Zero\"; intervals=;", 0, "Zero", {0}, {}, {}}, // an empty value reads 0
        {"name=\"Extra\"; additionalnotes=1,2;", -2, "", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ReadResult result = ReadRecord(c.line);
        EXPECT_EQ(result.status, c.status);
        // A refused record has no scale to look at, so the remaining checks would dereference
        // null.
        if (c.status != 0) {
            EXPECT_EQ(result.scale, nullptr);
            continue;
        }
        ASSERT_NE(result.scale, nullptr);
        EXPECT_EQ(result.itemName, c.name);
        EXPECT_EQ(result.scale->name, c.name);
        EXPECT_EQ(result.scale->root, 0);
        EXPECT_EQ(NotesOf(*result.scale), c.notes);
        EXPECT_EQ(NamingNotesOf(*result.scale), c.naming);
        EXPECT_EQ(NoChordBaseOf(*result.scale), c.noChordBase);
    }
}

TEST(ScaleDBTest, DegreesFollowTheNamingList)
{
    // A degree is the note's position, counted from 0, in the naming list. In 0,2,4,5,7,9,11 the
    // note 7 is at position 4. Without a naming list the scale's own notes are counted, and in
    // 0,2,4,7,9 the same note is at position 3.
    const ReadResult penta = ReadRecord("name=\"Penta\"; notes=0,2,4,7,9; "
                                        "nameaccordingto=0,2,4,5,7,9,11;");
    ASSERT_NE(penta.scale, nullptr);
    EXPECT_EQ(penta.scale->degreeTable[7].degree, 4); // G is the fifth degree, not the 4th
    const ReadResult plain = ReadRecord("name=\"Penta\"; notes=0,2,4,7,9;");
    ASSERT_NE(plain.scale, nullptr);
    EXPECT_EQ(plain.scale->degreeTable[7].degree, 3);
}

TEST(ScaleDBTest, ComputedProperties)
{
    // Keys are matched with their case, so "NoteCount" finds nothing, and "name" is not a computed
    // property. The notes of "High" reduce to 0,2,4,5,7,9,11, hence the same kind as "Major".
    const struct {
        const char* line;
        const char* key;
        const char* value; // null: no property
    } cases[] = {
        {"name=\"Minor\"; notes=0,2,3,5,7,8,10;", "scalekind", "8"},
        {"name=\"Major\"; notes=0,2,4,5,7,9,11;", "scalekind", "1"},
        {"name=\"All\"; notes=0,1,2,3,4,5,6,7,8,9,10,11;", "scalekind", "63"},
        {"name=\"Penta\"; notes=0,2,4,7,9;", "scalekind", "64"},
        {"name=\"High\"; notes=12,14,16,17,19,21,23;", "scalekind", "1"}, // taken mod 12
        {"name=\"Penta\"; notes=0,2,4,7,9;", "notecount", "5"},
        {"name=\"Penta\"; notes=0,2,4,7,9;", "NoteCount", nullptr},
        {"name=\"Penta\"; notes=0,2,4,7,9;", "name", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.key);
        ScaleDB db;
        DatabaseItem item;
        ReadResult result = ReadRecord(c.line);
        // The item borrows the scale here, and result stays its owner.
        item.payload = result.scale.get();
        // Filled beforehand, so a match with the expected value has to come from GetProperty
        // having written it.
        char out[kPropertyBufferSize] = "untouched";
        const bool found = db.GetProperty(&item, c.key, out, sizeof(out));
        EXPECT_EQ(found, c.value != nullptr);
        if (c.value != nullptr) {
            EXPECT_STREQ(out, c.value);
        }
        // result is declared after item and so destroyed first. Clearing the payload keeps the
        // item from pointing at a freed scale.
        item.payload = nullptr;
    }
    ScaleDB db;
    // An item without a scale has nothing to compute from, so even a known key reports no
    // property.
    DatabaseItem empty;
    char out[16];
    EXPECT_FALSE(db.GetProperty(&empty, "notecount", out, sizeof(out)));
}

// A library file of the given records, its home the file itself, loaded as at start-up.
class ScaleFile {
public:
    // The order matters: the file has to be on disk before the folder is loaded, and the home is
    // set before the load, so the records that come in belong to a database that already knows
    // where it saves.
    explicit ScaleFile(const std::string& records, const char* name = "Mine.qvSCAL")
        : fPath(fFolder / name)
    {
        WriteFile(fPath, std::string(kHeader) + records);
        fDB.SetHome(fPath.c_str(), true);
        fDB.LoadFolder(fFolder.Path().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
    }

    // SaveModified goes by the modified flag, so each item is marked to have its record written
    // again though nothing was edited. Returns 0 on success.
    int32 SaveAll()
    {
        for (DatabaseItem* item : fDB.Items())
            item->flags |= kItemModified;
        return fDB.SaveModified();
    }

    // Reads the file afresh on each call and unpacks it, so tests can compare plain text whatever
    // form the file has on disk.
    std::string Written() const { return Unpacked(ReadFile(fPath)); }

    // Must stay declared before fPath: members are initialised in order of declaration, and fPath
    // is built from the folder. In reverse, the database is destroyed before the folder.
    TempFolder fFolder;
    std::string fPath;
    ScaleDB fDB;
};

TEST(ScaleDBTest, WritesItsOwnKeysAndKeepsTheRest)
{
    // Three records, each with something that must change on the way out: steps to turn into
    // notes, an unused step list beside notes, an old group key, and keys in an unusual order. The
    // keys @mood and notesource do not belong to the scale and must survive.
    ScaleFile file("name=\"Steps\"; intervals=2,2,1,2,2,2,1; additionalnotes=1; @mood=calm; "
                   "notesource=\"book\"; \r\n"
                   "name=\"Both\"; notes=0,3,7; intervals=2,2; group=\"Old\"; \r\n"
                   "nochordbase=6; name=\"Blues\"; notes=0,3,5,6,7,10; "
                   "nameaccordingto=0,2,3,5,7,8,10; group2=\"Pentatonic\"; \r\n");
    ASSERT_EQ(file.fDB.CountItems(), 3);
    ASSERT_EQ(file.SaveAll(), 0);
    // The scale's own keys come out in a fixed order: name, notes, nameaccordingto, nochordbase.
    // Foreign keys follow, and group2 ends the record, also where the input said group. The
    // intervals and additionalnotes keys are gone. The closing zero byte is built as a
    // one-character string, because a literal "\0" would append nothing.
    EXPECT_EQ(file.Written(),
              std::string(kHeader) +
                  "name=\"Steps\"; notes=0,2,4,5,7,9,11; @mood=calm; notesource=book; \r\n"
                  "name=\"Both\"; notes=0,3,7; group2=\"Old\"; \r\n"
                  "name=\"Blues\"; notes=0,3,5,6,7,10; nameaccordingto=0,2,3,5,7,8,10; "
                  "nochordbase=6; group2=\"Pentatonic\"; \r\n" +
                  std::string(1, '\0'));

    // Read back, the same scales and groups.
    ScaleDB again;
    again.LoadFolder(file.fFolder.Path().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
    ASSERT_EQ(again.CountItems(), 3);
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        const Scale* before = file.fDB.ScaleAt(i);
        const Scale* after = again.ScaleAt(i);
        ASSERT_NE(after, nullptr);
        EXPECT_TRUE(after->IsSameAs(before));
        EXPECT_EQ(NamingNotesOf(*after), NamingNotesOf(*before));
        EXPECT_EQ(NoChordBaseOf(*after), NoChordBaseOf(*before));
        // Compared by name, as a group number has meaning just within its own database.
        EXPECT_STREQ(again.GroupName(again.ItemAt(i)->group),
                     file.fDB.GroupName(file.fDB.ItemAt(i)->group));
    }
    // Fixed values as well: comparing the two databases alone would also pass if both had lost
    // their groups.
    EXPECT_STREQ(again.GroupName(again.ItemAt(0)->group), "");
    EXPECT_STREQ(again.GroupName(again.ItemAt(2)->group), "Pentatonic");

    // Taking its own keys out leaves every other value as it was, quoted ones included.
    ScaleFile quoted("name=\"Q\"; memo=\"a;b\"; notes=0,4; spaced=\" x\"; \r\n"
                     "name=\"R\"; notes=0; \r\n");
    ASSERT_EQ(quoted.fDB.CountItems(), 2);
    const PropertyRecord* record = quoted.fDB.ItemAt(0)->record;
    // Lists the record's fields apart from name and notes, which WriteItem takes out. It reads the
    // live record on each call, so the same lambda serves before and after the write.
    auto otherFields = [&] {
        std::vector<std::string> fields;
        PString key;
        PString value;
        for (int32 i = 0; record->GetField(i, key, value); i++) {
            if (key != "name" && key != "notes")
                fields.push_back(std::string(key.String()) + "=[" + value.String() + "]");
        }
        return fields;
    };
    const std::vector<std::string> before = otherFields();
    // Guards the comparison below, which would pass on two empty lists.
    EXPECT_GE(before.size(), 2u);
    PropertyList writer(nullptr, true, false);
    EXPECT_EQ(quoted.fDB.WriteItem(quoted.fDB.ItemAt(0), &writer), 0);
    EXPECT_EQ(otherFields(), before);
    // The other fields are unchanged and the total equals their number, so name and notes have
    // left the record.
    EXPECT_EQ(record->CountFields(), int32(before.size()));
}

// "group|name" of every scale of the folder, in load order.
std::vector<std::string> GroupsAndNames(const ScaleDB& db)
{
    std::vector<std::string> scales;
    for (const DatabaseItem* item : db.Items())
        scales.push_back(std::string(db.GroupName(item->group)) + "|" + item->name.String());
    return scales;
}

// A file read, saved and read again holds the same scales in the same groups, and saving
// once more writes the same bytes.
TEST(ScaleDBTest, SavedFilesReadBackTheSameScalesInTheSameGroups)
{
    // These cases fix which group key counts: group2 in any case beats group, and group beats
    // group1. An empty group2 still counts as given, so that scale has no group, whatever group1
    // or the folder says. In "Sub", A therefore stays without a group while B, which names none,
    // gets "Sub".
    const struct {
        const char* label;
        std::string bytes;
        std::vector<std::string> scales;
        const char* file = "Mine.qvSCAL";
        uint16 flags = ScaleDB::kStartupLoadFlags;
    } cases[] = {
        {"a name that is a backslash", "name=\\;notes=", {"|\\"}},
        {"an empty group2 in a group folder",
         "name=A; notes=0,4,7; group2=;\r\nname=B; notes=0;\r\n",
         {"|A", "Sub|B"},
         "Sub/Mine.qvSCAL",
         0}, // folder groups for records that name none
        {"an empty group2 beside a group1",
         "name=A; notes=0,4,7; group2=G;\r\nname=A; notes=0,3,7; group2=; group1=G;\r\n",
         {"G|A", "|A"}},
        {"group1 before group",
         "name=A; notes=0,4,7; group1=X; group=G;\r\nname=B; notes=0; Group2=H; group=G;\r\n",
         {"G|A", "H|B"}},
        {"backslashes at the ends",
         "name=Blues\\\\; notes=0,3; group2=Jazz\\;\r\nnotes=0; name=\"a,b\\\";\r\n",
         {"Jazz\\|Blues\\\\", "|a,b\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const std::string path = folder / c.file;
        // The "Sub" case needs its folder made first. For the other cases the parent is the
        // temporary folder itself, which create_directories accepts as already there.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, c.bytes);
        std::vector<std::string> saved;
        {
            ScaleDB db;
            db.SetHome(path.c_str(), true);
            db.LoadFolder(folder.Path().c_str(), ScaleDB::kWildcard, c.flags);
            EXPECT_EQ(GroupsAndNames(db), c.scales);
            for (DatabaseItem* item : db.Items())
                item->flags |= kItemModified;
            ASSERT_EQ(db.SaveModified(), 0);
            // Writing may alter a name, so the expected list holds each name in its written form,
            // while the group part is taken over unchanged. The split is at the first bar, so
            // groups in the table must not contain one.
            for (const std::string& scale : GroupsAndNames(db)) {
                const size_t bar = scale.find('|');
                saved.push_back(scale.substr(0, bar + 1) +
                                PropertyList::StringAsWritten(scale.c_str() + bar + 1).String());
            }
        }
        // Taken before the second save, which overwrites the same path.
        const std::string once = ReadFile(path);
        ScaleDB again;
        again.SetHome(path.c_str(), true);
        again.LoadFolder(folder.Path().c_str(), ScaleDB::kWildcard, c.flags);
        EXPECT_EQ(GroupsAndNames(again), saved);
        for (DatabaseItem* item : again.Items())
            item->flags |= kItemModified;
        ASSERT_EQ(again.SaveModified(), 0);
        EXPECT_EQ(Unpacked(ReadFile(path)), Unpacked(once));
    }
}

TEST(ScaleDBTest, EveryCutOfAFileLoadsWhatItHolds)
{
    const std::string records =
        "name=\"Major\"; notes=0,2,4,5,7,9,11; \r\n"
        "name=\"Steps\"; intervals=2,1,2,2,1,3,1; nochordbase=3; \r\n"
        "name=\"Penta\"; notes=0,2,4,7,9; nameaccordingto=0,2,4,5,7,9,11; group2=\"P\"; \r\n";
    const std::string whole = std::string(kHeader) + records;
    TempFolder folder;
    const std::string path = folder / "Cut.qvSCAL";
    // The bound is inclusive, so the last round loads the uncut file.
    for (size_t length = 0; length <= whole.size(); length++) {
        SCOPED_TRACE(length);
        WriteFile(path, whole.substr(0, length));
        ScaleDB db;
        // A scale that is in the database before loading. Whatever the cut file holds, it has to
        // stay first and keep its twelve notes.
        auto sentinel = std::make_unique<Scale>();
        sentinel->InitFromName("Chromatic");
        auto* item = new DatabaseItem;
        item->name = "Sentinel";
        item->payload = sentinel.release();
        db.AddItem(item);

        db.LoadFolder(folder.Path().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
        ASSERT_GE(db.CountItems(), 1);
        // Three records at most, plus the sentinel.
        ASSERT_LE(db.CountItems(), 4);
        EXPECT_EQ(db.ItemAt(0), item);
        EXPECT_EQ(db.ScaleAt(0)->noteCount, 12);
        // A cut inside a list can leave a shorter scale, so the loop checks limits and not exact
        // notes. What got in must have a name and one to twelve notes. Index 0 is the sentinel.
        for (int32 i = 1; i < db.CountItems(); i++) {
            const Scale* scale = db.ScaleAt(i);
            ASSERT_NE(scale, nullptr);
            EXPECT_GE(scale->noteCount, 1);
            EXPECT_LE(scale->noteCount, 12);
            EXPECT_FALSE(scale->name.IsEmpty());
        }
        // The full count is required of the whole file alone; shorter ones may hold fewer records.
        if (length == whole.size()) {
            EXPECT_EQ(db.CountItems(), 4);
        }
    }
}

TEST(ScaleDBTest, FilesThatAreNoScaleRecordsAddNothing)
{
    // The third case has a name on one line and notes on the next. Each line is a record of its
    // own, so the halves must not be joined into one scale. A file with just the header and an
    // empty file are valid but hold nothing.
    const std::string cases[] = {
        std::string("\x01\x02\x03\x04garbage", 11),
        "QVCD\x10\x00\x00\x00\x05\x00\x00\x00xxxxx",
        "name=\"NoNotes\"; \r\nnotes=0,4,7; \r\n",
        std::string(kHeader),
        "",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.substr(0, 16));
        TempFolder folder;
        WriteFile(folder / "Bad.qvSCAL", bytes);
        ScaleDB db;
        db.LoadFolder(folder.Path().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
        EXPECT_EQ(db.CountItems(), 0);
    }
}

// The process-wide database and the lookup table, put back after each test.
class ScaleDBProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        fSavedLookup = GetMusicLookup();
        // SetScaleDB hands back the database it replaces, so this one call both saves the old one
        // and starts the test with none published.
        fSavedDB = SetScaleDB(nullptr);
    }
    // Tests publish databases that are locals of the test body, so the pointer must not be left in
    // place for the next test.
    void TearDown() override
    {
        SetScaleDB(fSavedDB);
        SetMusicLookup(fSavedLookup);
    }

    // A copy of the table, which stays as it was when a test registers other entries.
    MusicLookup fSavedLookup;
    ScaleDB* fSavedDB = nullptr;
};

TEST_F(ScaleDBProcessTest, AddScaleStoresInTheHomeAndReplacesByName)
{
    EXPECT_EQ(ScaleDB::AddScale(new Scale), nullptr); // no database: deleted
    EXPECT_EQ(ScaleDB::AddScale(nullptr), nullptr);

    ScaleFile file("name=\"Major\"; notes=0,2,4,5,7,9,11; \r\n"
                   "name=\"Odd\"; notes=0,1; \r\n");
    SetScaleDB(&file.fDB);

    // Differs from the stored "Odd" in its notes, twelve against two, and carries a root, so the
    // checks below can tell what was replaced and what was reset.
    auto replacement = std::make_unique<Scale>();
    replacement->InitFromName("Chromatic");
    replacement->name = "Odd";
    replacement->root = 5;
    DatabaseItem* item = ScaleDB::AddScale(replacement.release());
    ASSERT_NE(item, nullptr);
    // Still two: the same name replaces the old entry and adds none.
    EXPECT_EQ(file.fDB.CountItems(), 2);
    EXPECT_EQ(file.fDB.FindItem("Odd"), item);
    // The lookup ignores case, "odd" finding "Odd".
    const Scale* stored = file.fDB.FindScale("odd");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->noteCount, 12);
    EXPECT_EQ(stored->root, 0);       // records keep no root
    EXPECT_FALSE(item->IsModified()); // saved at once
    // -1 stands for no group.
    EXPECT_EQ(item->group, -1);

    auto added = std::make_unique<Scale>();
    added->InitFromName("Minor");
    ASSERT_NE(ScaleDB::AddScale(added.release()), nullptr);
    EXPECT_EQ(file.fDB.CountItems(), 3);

    // No save was asked for in this test, so finding both scales in a fresh database shows that
    // AddScale wrote them to the file itself.
    ScaleDB again;
    again.LoadFolder(file.fFolder.Path().c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
    ASSERT_EQ(again.CountItems(), 3);
    EXPECT_EQ(again.FindScale("Odd")->noteCount, 12);
    EXPECT_NE(again.FindScale("Minor"), nullptr);
    EXPECT_EQ(file.Written().find("group2"), std::string::npos); // none has a group
}

TEST_F(ScaleDBProcessTest, StartUpAddsMajorAndMinorWhenMissing)
{
    // An empty folder gets both scales. In the second case "major" has six notes and a small
    // letter, yet it counts as present and is kept, so just "Minor" is added, after the loaded
    // ones. The file lies in a subfolder, which the load also searches.
    const struct {
        std::string records;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"Major", "Minor"}},
        {"name=\"major\"; notes=0,2,4,5,7,9; \r\nname=\"Dorian\"; notes=0,2,3,5,7,9,10; \r\n",
         {"major", "Dorian", "Minor"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        TempFolder folder;
        if (!c.records.empty())
            WriteFile(folder / "Sub/Shipped.qvSCAL", std::string(kHeader) + c.records);
        std::unique_ptr<ScaleDB> db = LoadScaleDB(folder.Path().c_str());
        ASSERT_NE(db, nullptr);
        // LoadScaleDB publishes the database as well as returning it, and the caller owns it.
        EXPECT_EQ(GetScaleDB(), db.get());
        std::vector<std::string> names;
        for (const DatabaseItem* item : db->Items())
            names.push_back(item->name.String());
        EXPECT_EQ(names, c.names);
        // The home file lies at the top of the folder and exists after loading, also when the
        // folder was empty.
        EXPECT_TRUE(FileExists(folder / ScaleDB::kHomeFileName));
        EXPECT_EQ(db->HomePath(), (folder / ScaleDB::kHomeFileName).c_str());
        // db is destroyed at the end of this round, so it must no longer be the published one.
        SetScaleDB(nullptr);
    }
}

TEST_F(ScaleDBProcessTest, TheMusicModelFindsScalesThroughTheLookup)
{
    ScaleFile file("name=\"Major\"; notes=0,2,4,5,7,9,11; \r\n"
                   "name=\"Dorian\"; notes=0,2,3,5,7,9,10; nameaccordingto=0,2,3,5,7,9,10; \r\n"
                   "name=\"Minor\"; notes=0,2,3,5,7,8,10; \r\n");
    // Has a chord entry and no scale entries, to show that registering fills in the scale
    // functions beside what is there.
    MusicLookup kept;
    kept.CountChords = [] { return int32(7); };
    SetMusicLookup(kept);
    RegisterScaleLookup();
    EXPECT_EQ(CountDatabaseChords(), 7); // merged: the chord entries stay
    EXPECT_EQ(CountDatabaseScales(), 0); // nothing published yet
    EXPECT_EQ(FindDatabaseScale("Major"), nullptr);

    SetScaleDB(&file.fDB);
    EXPECT_EQ(CountDatabaseScales(), 3);
    // The lookup gives out the database's own scales and not copies, so callers must not change
    // them.
    EXPECT_EQ(DatabaseScaleAt(1), file.fDB.ScaleAt(1));
    // One past the last index gives null.
    EXPECT_EQ(DatabaseScaleAt(3), nullptr);
    EXPECT_EQ(FindDatabaseScale("MINOR"), file.fDB.ScaleAt(2));

    Scale scale;
    scale.InitFromChurchMode(1);
    EXPECT_EQ(scale.name, "Dorian");
    // Seven naming notes can be traced to the record's nameaccordingto list, so the whole record
    // was taken over and not just the name.
    EXPECT_EQ(scale.namingNoteCount, 7);
    scale.InitFromChurchMode(3); // no Lydian: Major
    EXPECT_EQ(scale.name, "Major");

    BasicChord chord;
    // The notes 0,3,7 also lie in Dorian, which comes earlier in the file, so the expected "Minor"
    // is not simply the first scale that fits.
    const int16 minorTriad[] = {0, 3, 7};
    chord.InitFromNotes("Minor", 3, minorTriad, false);
    chord.fRoot = 2;
    scale.SetFromChord(&chord);
    EXPECT_EQ(scale.name, "Minor");
    EXPECT_EQ(scale.root, 2);

    // One weight for each of the twelve pitch classes, C being 0.
    int64 weights[12] = {};
    weights[2] = weights[5] = weights[9] = 10; // D F A
    Scale chosen;
    ChooseScaleFromDB(weights, &chosen, ScaleKindMajorMinor);
    // All six placements listed hold the three notes with the same total of 30, so this pins down
    // which of the equals is taken.
    EXPECT_EQ(chosen.name, "Minor"); // D, F, A: Major 0/5/10 ... Minor 2/7/9
    EXPECT_EQ(chosen.root, 9);
    // The calls above set roots of 2 and 9 on their own scales. The stored ones are shared by all
    // callers and must keep root 0.
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(file.fDB.ScaleAt(i)->root, 0);
    }
}

// The scale files we ship: every record reads, with one to twelve notes, and the names the
// music model looks up are there.
TEST(ScaleDBShippedTest, ShippedScalesAllRead)
{
    const std::string folder = KESTROVA_TEST_DATA "/../../data/DB/Scales";
    ScaleDB db;
    db.LoadFolder(folder.c_str(), ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);

    int32 lines = 0;
    // The load takes in the whole folder, while lines are counted in these files alone. A new
    // scale file must be added to this list, or the totals no longer agree.
    for (const char* file : {"MajorMinor", "Modes", "Pentatonic", "Symmetric", "World"}) {
        const std::string text = ReadFile(folder + "/" + file + ".qvSCAL");
        EXPECT_FALSE(text.empty()) << file;
        lines += CountRecordLines(text);
    }
    EXPECT_EQ(db.CountItems(), lines); // no record dropped
    for (int32 i = 0; i < db.CountItems(); i++) {
        const Scale* scale = db.ScaleAt(i);
        ASSERT_NE(scale, nullptr);
        SCOPED_TRACE(scale->name.String());
        EXPECT_GE(scale->noteCount, 1);
        EXPECT_LE(scale->noteCount, 12);
        // Shipped scales follow stricter rules than the reader enforces: they start on 0, rise
        // without repeats and stay below 12.
        EXPECT_EQ(scale->notes[0], 0);
        for (int32 n = 1; n < scale->noteCount; n++) {
            EXPECT_LT(scale->notes[n - 1], scale->notes[n]);
            EXPECT_LT(scale->notes[n], 12);
        }
        // With two scales of one name, the lookup would return the same item for both, and one of
        // the two would fail here.
        EXPECT_EQ(db.FindItem(scale->name.String()), db.ItemAt(i)); // names are unique
    }
    for (int32 mode = 0; mode < kChordModeCount; mode++) {
        SCOPED_TRACE(ChordModeName(mode));
        const Scale* scale = db.FindScale(ChordModeName(mode));
        ASSERT_NE(scale, nullptr);
        EXPECT_EQ(scale->name, ChordModeName(mode)); // exactly, case too
    }
    // Not church modes, so the loop above does not cover them.
    for (const char* name : {"Chromatic", "Major Pentatonic", "Minor Pentatonic", "Blues",
                             "Whole Tone", "Diminished (Half-Whole)", "Diminished (Whole-Half)"}) {
        EXPECT_NE(db.FindScale(name), nullptr) << name;
    }
    EXPECT_TRUE(db.FindScale("Chromatic")->MatchesKindFilter(ScaleKindChromatic));
}

} // namespace
