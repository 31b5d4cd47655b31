// The chord database: reading and writing chord records, computed properties, the mask
// lookups and the chord a set of played notes forms.
#include "database/ChordDB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/ChordDetection.h"
#include "music/MusicLookup.h"
#include "music/Signature.h"
#include "music/VoicingCodes.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::TempFolder;
using dbtest::WriteFile;

namespace {

// The tests below depend on this fixture's content: eight chord types, with Dominant 7th at index
// 2 and no type named Ninth. A change to the file changes their expected counts, names and list
// orders.
const std::string kVocabulary = std::string(KESTROVA_TEST_DATA) + "/chords/Vocabulary.qvCHRD";

// Copies just the first fNoteCount entries, so a comparison ignores the unused tail of the chord's
// fixed note array.
std::vector<int16> Notes(const BasicChord& chord)
{
    return std::vector<int16>(chord.fNotes, chord.fNotes + chord.fNoteCount);
}

// A chord database loaded from the fixture vocabulary and registered for the test.
class ChordDBTest : public ::testing::Test {
protected:
    // The lookups under test are static members of ChordDB that take no database, so they work on
    // the one registered here. A failed load ends SetUp before the registration, and gtest then
    // skips the test body.
    void SetUp() override
    {
        ASSERT_EQ(fDB.LoadMultiRecordFile(nullptr, kVocabulary.c_str(), ChordDB::kLoadFlags), 0);
        RegisterChordDB(&fDB);
    }
    // The registration holds a plain pointer to fDB, so it is withdrawn before the fixture, and
    // fDB with it, is destroyed.
    void TearDown() override { RegisterChordDB(nullptr); }

    ChordDB fDB;
};

// A database read from the given file text (not registered).
struct LoadedDB {
    // The load result is not checked here, so a test has to assert CountItems() before it relies
    // on ItemAt().
    explicit LoadedDB(const std::string& text)
    {
        WriteFile(folder / "Test.qvCHRD", text);
        db.LoadMultiRecordFile(nullptr, (folder / "Test.qvCHRD").c_str(), ChordDB::kLoadFlags);
    }
    // Members are destroyed in reverse order, so db goes before the folder that holds its file.
    TempFolder folder;
    ChordDB db;
};

}  // namespace

TEST(ChordDBRecordTest, RecordsGiveNamesKindAndIntervals)
{
    // "notes" counts from 0 and "notes1" from 1, so 1,5,8,11 becomes 0,4,7,10, and in A it wins
    // over the "notes" beside it. Entries of "notes1" below 1 are dropped, which leaves 0,7 in C.
    // Only the first number of "kind=1,5" counts, and 300 is cut to its low byte, 44. An empty
    // short name or a missing note list does not reject a record.
    const struct {
        const char* line;
        const char* name;
        int8 kind;
        std::vector<int16> notes;
    } cases[] = {
        {"name=\"A\"; shortname=\"a\"; notes=0,4,7; notes1=1,5,8,11; ", "A", 0, {0, 4, 7, 10}},
        {"name=\"B\"; shortname=\"b\"; notes1=1,5,8; ", "B", 0, {0, 4, 7}},
        {"name=\"C\"; shortname=\"c\"; notes1=1,0,-3,8; ", "C", 0, {0, 7}},
        {"name=\"D\"; shortname=\"\"; kind=1,5; notes=40,45,50; ", "D", 1, {40, 45, 50}},
        {"name=\"E\"; shortname=\"e\"; ", "E", 0, {}},
        {"name=\"F\"; shortname=\"f\"; kind=300; notes=0,7; ", "F", int8(300 & 0xFF), {0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The second record Z shows that the line under test ends where it should: a reader
        // running past the line break would not arrive at two items.
        LoadedDB loaded(std::string("# test\r\n") + c.line + "\r\nname=\"Z\"; shortname=\"z\"; \r\n");
        ASSERT_EQ(loaded.db.CountItems(), 2);
        const BasicChord* chord = ChordDB::ChordOf(loaded.db.ItemAt(0));
        ASSERT_NE(chord, nullptr);
        EXPECT_EQ(chord->fName, c.name);
        EXPECT_EQ(loaded.db.ItemAt(0)->name, c.name);
        EXPECT_EQ(chord->fKind, c.kind);
        EXPECT_EQ(Notes(*chord), c.notes);
        // A stored type is a pattern without a place: root 0 and octave -1, where -1 means no
        // octave is set.
        EXPECT_EQ(chord->fRoot, 0);
        EXPECT_EQ(chord->fOctave, -1);
    }
}

// The key itself must be present. An empty short name is accepted, as case D of the test above
// shows, but here the first record lacks the key and the second has no name, so both are dropped.
TEST(ChordDBRecordTest, RecordsWithoutANameOrShortNameAreDropped)
{
    LoadedDB loaded("# test\r\nname=\"NoShort\"; notes=0,4,7; \r\nshortname=\"m\"; notes=0,3,7; \r\n"
                    "name=\"Kept\"; shortname=\"k\"; notes=0,4; \r\n");
    ASSERT_EQ(loaded.db.CountItems(), 1);
    EXPECT_EQ(loaded.db.ItemAt(0)->name, "Kept");
}

// The harmony is computed on loading and compared with the stored field. Major already says 0.650,
// so its record stays as read; the 0.1 of Minor disagrees and is replaced by the computed 0.650.
TEST(ChordDBRecordTest, HarmonyIsKeptInTheRecordOnlyWhenItChanges)
{
    LoadedDB loaded("# test\r\nname=\"Major\"; shortname=\",M\"; notes=0,4,7; _harmony=0.650; \r\n"
                    "name=\"Minor\"; shortname=\"m\"; notes=0,3,7; _harmony=0.1; \r\n");
    ASSERT_EQ(loaded.db.CountItems(), 2);
    EXPECT_EQ(std::string(loaded.db.ItemAt(0)->record->CopyFields().String()),
              "name=Major; shortname=\",M\"; notes=0,4,7; _harmony=0.650; ");
    EXPECT_EQ(loaded.db.ItemAt(1)->record->GetValue("_harmony"), "0.650");
}

// What is written comes from the parsed chord, not from the text that was read: notes1=41,46
// returns as notes=40,45, a kind of 0 is left out, and an empty group2 is added to Major. A key
// the database does not know, such as colour, is carried along at the end.
TEST(ChordDBRecordTest, WritingRoundTripsAndKeepsForeignKeys)
{
    TempFolder folder;
    const std::string path = folder / "Test.qvCHRD";
    WriteFile(path, "# test\r\n"
                    "name=\"Major\"; shortname=\",M,Maj\"; notes=0,4,7; colour=3; \r\n"
                    "name=\"Drop\"; shortname=\"d\"; kind=1; notes1=41,46; group2=\"Guitar\"; \r\n");
    {
        // The inner scope destroys the writing database before the file is read back, so the
        // checks below rest on the file alone.
        ChordDB db;
        db.LoadMultiRecordFile(nullptr, path.c_str(), ChordDB::kLoadFlags);
        ASSERT_EQ(db.CountItems(), 2);
        // Freshly loaded items have not been edited, so each one is flagged by hand to make
        // SaveModified() write it.
        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        ASSERT_EQ(db.SaveModified(), 0);
    }
    std::string text = dbtest::ReadFile(path);
    // The saved file may be packed or plain text, and a packed one starts with these four bytes.
    // compare() copes with a text shorter than four characters.
    if (text.compare(0, 4, "QVCD") == 0)
        text = dbtest::Unpacked(text);
    // This has to be an ASSERT: with npos, the pointer arithmetic below would leave the buffer.
    ASSERT_NE(text.find("#Chord"), std::string::npos) << text;
    const std::string expected =
        "#Chord Database\r\n"
        "#format: name=<name>; shortname=<short name>; [kind=0(keyboard chord, DEFAULT) or "
        "1(guitar chord)]; notes=<list of notes, lowest is 0>}\r\n"
        "name=\"Major\"; shortname=\",M,Maj\"; notes=0,4,7; group2=\"\"; colour=3; \r\n"
        "name=\"Drop\"; shortname=\"d\"; kind=1; notes=40,45; group2=\"Guitar\"; \r\n";
    // The comparison starts at the header, so whatever precedes it is ignored, and building the
    // string from a pointer stops at the first zero byte.
    EXPECT_EQ(std::string(text.c_str() + text.find("#Chord")), expected);

    ChordDB again;
    again.LoadMultiRecordFile(nullptr, path.c_str(), ChordDB::kLoadFlags);
    ASSERT_EQ(again.CountItems(), 2);
    // Reading the file again proves that 40,45 is now taken as counted from 0; a second
    // subtraction would give 39,44.
    EXPECT_EQ(Notes(*ChordDB::ChordOf(again.ItemAt(1))), (std::vector<int16>{40, 45}));
    EXPECT_STREQ(again.GroupName(again.ItemAt(1)->group), "Guitar");
}

// Each prefix of a valid file is loaded, from the empty one to the whole. A cut can fall inside a
// name, a number or a quoted value, so the test checks limits that must hold for whatever items
// remain, not their exact values or number.
TEST(ChordDBRecordTest, EveryCutOfARecordFileReadsSafely)
{
    const std::string good = "# test\r\nname=\"Major\"; shortname=\",M\"; notes=0,4,7; \r\n"
                             "name=\"Nine\"; shortname=\"9\"; notes=0,4,7; notes1=1,5,8,11,15; \r\n";
    for (size_t length = 0; length <= good.size(); length++) {
        SCOPED_TRACE(length);
        LoadedDB loaded(good.substr(0, length));
        for (const DatabaseItem* item : loaded.db.Items()) {
            const BasicChord* chord = ChordDB::ChordOf(item);
            ASSERT_NE(chord, nullptr);
            EXPECT_LE(chord->fNoteCount, BasicChord::kMaxNotes);
            EXPECT_FALSE(item->name.IsEmpty());
        }
    }
    // More intervals than a chord holds are cut at its capacity.
    std::string many = "# test\r\nname=\"Many\"; shortname=\"x\"; notes=0";
    // This gives 100 intervals, 0 to 99. The check below has a point only while kMaxNotes is
    // smaller than that.
    for (int32 i = 1; i < 100; i++)
        many += "," + std::to_string(i);
    LoadedDB loaded(many + "; \r\n");
    ASSERT_EQ(loaded.db.CountItems(), 1);
    EXPECT_EQ(ChordDB::ChordOf(loaded.db.ItemAt(0))->fNoteCount, BasicChord::kMaxNotes);
}

TEST(ChordDBRecordTest, PropertiesDescribeTheChord)
{
    LoadedDB loaded("# test\r\nname=\"A\"; shortname=\"a,b\"; notes=0,4,7,10,14,17; \r\n"
                    "name=\"B\"; shortname=\"\"; notes=0,4,7; \r\n"
                    "name=\"C\"; shortname=\"\"; notes=0,4,7,9; \r\n"
                    "name=\"D\"; shortname=\"\"; notes=0,4,7,11,21; \r\n"
                    "name=\"E\"; shortname=\"\"; notes=0,13; \r\n"
                    "name=\"F\"; shortname=\"\"; notes=0,10; \r\n"
                    "name=\"G\"; shortname=\"\"; \r\n");
    // The chordkind values are single bits picked by the highest interval: 7 or no notes give 1, 9
    // gives 2, 10 gives 4, 13 gives 8, 17 gives 16 and 21 gives 32. Bits are not combined: item 3
    // holds both 11 and 21 and still gives just 32.
    const struct {
        int32 item;
        const char* key;
        const char* value;
    } cases[] = {
        {0, "chordkind", "16"}, {1, "chordkind", "1"}, {2, "chordkind", "2"},
        {3, "chordkind", "32"}, {4, "chordkind", "8"}, {5, "chordkind", "4"},
        {6, "chordkind", "1"},  {0, "notecount", "6"}, {0, "aliases", "a,b"},
        {1, "harmony", "0.650"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + std::to_string(c.item));
        char out[kPropertyBufferSize];
        ASSERT_TRUE(loaded.db.GetProperty(loaded.db.ItemAt(c.item), c.key, out, sizeof(out)));
        EXPECT_STREQ(out, c.value);
    }
    char out[8];
    // GetProperty() answers for computed keys only. A key stored in the record, such as name,
    // returns false, and so does a null item.
    EXPECT_FALSE(loaded.db.GetProperty(loaded.db.ItemAt(0), "name", out, sizeof(out)));
    EXPECT_FALSE(loaded.db.GetProperty(nullptr, "notecount", out, sizeof(out)));
}

TEST_F(ChordDBTest, RegistrationMakesTheRecordsTheVocabulary)
{
    EXPECT_EQ(GetChordDB(), &fDB);
    EXPECT_EQ(CountDatabaseChords(), 8);
    ASSERT_NE(DatabaseChordAt(2), nullptr);
    EXPECT_EQ(DatabaseChordAt(2)->fName, "Dominant 7th");
    // Valid indices run from 0 to 7; one past the end gives null, not the last chord.
    EXPECT_EQ(DatabaseChordAt(8), nullptr);

    BasicChord chord;
    // Roots and basses are pitch classes counted from C = 0, so E flat is 3 and G flat is 6.
    EXPECT_TRUE(chord.InitFromName("Ebm7/Gb"));
    EXPECT_EQ(chord.fName, "Minor 7th");
    EXPECT_EQ(chord.fRoot, 3);
    EXPECT_EQ(chord.fBass, 6);

    // Without a registered database there are no types to match, so even a plain "Am" fails to
    // parse. TearDown then registers null a second time.
    RegisterChordDB(nullptr);
    EXPECT_EQ(CountDatabaseChords(), 0);
    EXPECT_FALSE(chord.InitFromName("Am"));
}

TEST_F(ChordDBTest, ChordsAreFoundByNameIgnoringCase)
{
    BasicChord chord;
    ASSERT_EQ(ChordDB::GetChordByName("dominant 7TH", &chord), 0);
    EXPECT_EQ(chord.fName, "Dominant 7th");
    // The output chord is optional: with null the call just tells whether the name exists.
    EXPECT_EQ(ChordDB::GetChordByName("Major", nullptr), 0);
    // The marker shows that a failed lookup returns -1 without touching the caller's chord.
    chord.fName = "kept";
    EXPECT_EQ(ChordDB::GetChordByName("Ninth", &chord), -1);
    EXPECT_EQ(ChordDB::GetChordByName(nullptr, &chord), -1);
    EXPECT_EQ(chord.fName, "kept");
}

TEST_F(ChordDBTest, MaskLookupsTryTheGivenRootFirst)
{
    // Pitch class p has the bit 0x800 >> p: C is 0x800, E is 0x800 >> 4 = 0x080 and G is 0x800 >>
    // 7 = 0x010.
    const int32 cMajor = 0x800 | 0x080 | 0x010;
    const int32 cSus4 = 0x800 | 0x040 | 0x010;           // C F G
    // The given root is a preference, not a condition: when no type fits the mask there, the other
    // roots are tried. A root of -1 states no preference, and roots above 11 are folded into the
    // octave, so 17 stands for 17 - 12 = 5, which is F.
    const struct {
        int32 mask;
        int32 root;
        const char* name;
        int16 foundRoot;
    } cases[] = {
        {cMajor, 0, "Major", 0},
        {cMajor, 5, "Major", 0},                           // no type fits on F: any root
        {cMajor, -1, "Major", 0},
        {cSus4, 0, "Sus 4", 0},
        {cSus4, 17, "Sus 4", 0},                           // 17 is F: no type is C F G on F
        {0x800 | 0x010, 0, "5th", 0},
        {0x010 | 0x200, 7, "5th", 7},                       // G and D
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + "@" + std::to_string(c.root));
        BasicChord chord;
        ASSERT_EQ(ChordDB::FindChordByMask(c.mask, c.root, &chord), 0);
        EXPECT_EQ(chord.fName, c.name);
        EXPECT_EQ(chord.fRoot, c.foundRoot);
    }
    BasicChord chord;
    chord.fName = "kept";
    // C, C sharp and D together match no type at any of the twelve roots, so the call fails and
    // the marker stays.
    EXPECT_EQ(ChordDB::FindChordByMask(0x800 | 0x400 | 0x200, 0, &chord), -1);
    EXPECT_EQ(chord.fName, "kept");
    // The stored types never move.
    for (int32 i = 0; i < CountDatabaseChords(); i++)
        EXPECT_EQ(DatabaseChordAt(i)->fRoot, 0);
}

TEST_F(ChordDBTest, SimplestIncludingAndListingContainingNotes)
{
    // Unlike FindChordByMask, this search lets a type hold more notes than the mask; the mask has
    // to be contained in the chord.
    BasicChord chord;
    // C and E: the major triad is simplest, on C when C is asked for.
    ASSERT_EQ(ChordDB::FindSimplestChordByMaskIncludingNotes(0x800 | 0x080, 0, &chord), 0);
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(chord.fRoot, 0);
    // B flat and D fit no type on C; among all roots the major triad on B flat is simplest.
    ASSERT_EQ(ChordDB::FindSimplestChordByMaskIncludingNotes(0x002 | 0x200, 0, &chord), 0);
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(chord.fRoot, 10);
    // All twelve pitch classes are more than any type in the fixture holds, so nothing can contain
    // them.
    EXPECT_EQ(ChordDB::FindSimplestChordByMaskIncludingNotes(0xFFF, -1, &chord), -1);

    TObjectList<BasicChord*> list;
    ChordDB::ListChordsContainingNotes(0x800 | 0x080 | 0x010, list);
    std::vector<std::string> names;
    for (const BasicChord* found : list) {
        names.push_back(std::string(found->fName.String()) + "@" + std::to_string(found->fRoot));
        EXPECT_GT(found->fResolvedCount, 0);
    }
    // The order is part of the check. The plain C major triad is absent: only chords with notes
    // beyond the given three are listed. Minor 7th at 9 is A C E G, which holds C E G without
    // starting on C.
    EXPECT_EQ(names, (std::vector<std::string>{"Dominant 7th@0", "Major 7th@0", "Minor 7th@9",
                                               "Add 9@0"}));
}

TEST_F(ChordDBTest, MatchingNotesToATypeGivesItsRootAndVoicing)
{
    BasicChord major;
    ASSERT_EQ(ChordDB::GetChordByName("Major", &major), 0);
    // The octave 5 puts the root at 12 * 5 = 60. Relative to it, 48 lies one octave below and 72
    // one above, which gives "-1,1", while 64 = 60 + 4 and 67 = 60 + 7 sit in place and give 0
    // each.
    const uint8 notes[] = {48, 64, 67, 72};
    BasicChord out;
    ASSERT_EQ(ChordDB::MatchChordToNotes(major, notes, 4, &out, true), 0);
    EXPECT_EQ(out.fRoot, 0);
    EXPECT_EQ(out.fOctave, 5);
    // Root: two notes, an octave below and above; third and fifth: one each, in place.
    EXPECT_EQ(out.fVoicingText, "Custom@-1,1;0;0");

    const uint8 dMajor[] = {62, 66, 69};
    // With the last argument false, the root is still found (62 % 12 = 2) but the octave stays
    // unset at -1.
    ASSERT_EQ(ChordDB::MatchChordToNotes(major, dMajor, 3, &out, false), 0);
    EXPECT_EQ(out.fRoot, 2);
    EXPECT_EQ(out.fOctave, -1);
    const uint8 dMinor[] = {62, 65, 69};
    // D minor has 65 where a major triad on D needs 66, so the match is refused.
    EXPECT_EQ(ChordDB::MatchChordToNotes(major, dMinor, 3, &out, false), -1);
}

TEST_F(ChordDBTest, FindChordNamesEveryNoteSet)
{
    // FindChord() returns 0 for each of these sets, even the empty one. Without tryAllRoots the
    // lowest note is the root, so E G C is spelled as intervals above E; with it, the same notes
    // are found as C major. A set matching no type is named by its intervals, and two notes 24
    // semitones apart by their distance.
    const struct {
        std::vector<uint8> notes;
        bool tryAllRoots;
        const char* name;
        int16 root;
    } cases[] = {
        {{60, 64, 67}, false, "Major", 0},
        {{62, 65, 69, 72}, false, "Minor 7th", 2},
        {{64, 67, 72}, true, "Major", 0},                 // an inversion, at any root
        {{64, 67, 72}, false, "(R-b3-#5)", 4},
        {{60, 61, 65}, true, "(R-b2-4)", 0},
        {{36, 60}, false, "(+24)", 0},
        {{}, false, "-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BasicChord chord;
        EXPECT_EQ(ChordDB::FindChord(c.notes.data(), int32(c.notes.size()), &chord, c.tryAllRoots,
                                     false),
                  0);
        EXPECT_EQ(chord.fName, c.name);
        EXPECT_EQ(chord.fRoot, c.root);
        EXPECT_EQ(chord.fOctave, -1);
    }
    const uint8 notes[] = {62, 66, 69};
    BasicChord chord;
    // The last flag asks for the octave: 62 = 12 * 5 + 2 gives 5 for a root of D.
    ChordDB::FindChord(notes, 3, &chord, false, true);
    EXPECT_EQ(chord.fOctave, 5);
    // The same chord object still holds octave 5 from the call above, so -1 has to be written by
    // IdentifyChord(), not merely left alone.
    ChordDB::IdentifyChord(notes, 3, &chord, 0, false, true);
    EXPECT_EQ(chord.fOctave, -1);
    EXPECT_EQ(fDB.CountItems(), 8);                   // nothing is added
}

TEST(ChordDBScoreTest, CandidatesScoreByTheirHighestTone)
{
    // The score rises with the top of an unbroken stack: 5, 6, 7, 9, 11, 13 for a highest tone of
    // 7, 9, 10, 14, 17, 21. A 17 without the 14 below it adds nothing and stays at 7. Three
    // intervals for four played notes score 5 - 20 = -15.
    const struct {
        std::vector<int16> notes;
        int32 noteCount;
        float score;
    } cases[] = {
        {{0, 4, 7}, 3, 5.0f},       {{0, 4, 7, 9}, 4, 6.0f},  {{0, 4, 7, 10}, 4, 7.0f},
        {{0, 4, 7, 10, 14}, 5, 9.0f}, {{0, 4, 7, 10, 17}, 5, 7.0f},
        {{0, 4, 7, 10, 14, 17}, 6, 11.0f}, {{0, 4, 7, 10, 14, 17, 21}, 7, 13.0f}, {{0, 4, 7}, 4, -15.0f}, {{0, 4, 7, 12}, 4, -25.0f},
    };
    for (const auto& c : cases) {
        BasicChord chord;
        chord.InitFromNotes("x", int32(c.notes.size()), c.notes.data(), false);
        ChordDB::ScoreCandidate(c.noteCount, chord);
        // The score replaces the chord's fHarmony. Exact comparison of floats works here because
        // whole numbers this small are represented exactly.
        EXPECT_EQ(chord.fHarmony, c.score);
    }
}

TEST_F(ChordDBTest, DetectionAndParsingUseTheRegisteredRecords)
{
    // Block chords D F A C, then G B D F: the records' Minor 7th and Dominant 7th.
    TArray<noteinfo> notes;
    for (int32 pitch : {50, 53, 57, 60})
        notes.Add(noteinfo{0, 1023, pitch});
    for (int32 pitch : {55, 59, 62, 65})
        notes.Add(noteinfo{1024, 2047, pitch});
    // One entry per pitch class from C, set to 1 for those that occur in the two chords. D and F
    // occur twice and still have 1, so this is presence, not a count.
    const int64 histogram[12] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1};
    TObjectList<BasicChord*> chords;
    BasicChord::DetectChords(notes, 0, 0, chords, Signature(4, 4), kDetectImportOptions,
                             histogram);
    ASSERT_EQ(chords.Count(), 2);
    EXPECT_EQ(chords.ItemAt(0)->fName, "Minor 7th");
    EXPECT_EQ(chords.ItemAt(0)->fRoot, 2);
    EXPECT_EQ(chords.ItemAt(1)->fName, "Dominant 7th");
    EXPECT_EQ(chords.ItemAt(1)->fRoot, 7);
    EXPECT_EQ(chords.ItemAt(1)->fStart, 1024);

    BasicChord parsed;
    // For scale degrees the root and bass are steps counted from I = 0, not semitones: IV is 3 and
    // V is 4.
    parsed.ParseName("IVmaj7/V");
    EXPECT_EQ(parsed.fName, "Major 7th");
    EXPECT_TRUE(parsed.fIsScaleDegree);
    EXPECT_EQ(parsed.fRoot, 3);
    EXPECT_EQ(parsed.fBass, 4);
    // Detection and parsing place chords on other roots, so this checks that they worked on copies
    // and left the registered types at root 0.
    for (int32 i = 0; i < CountDatabaseChords(); i++)
        EXPECT_EQ(DatabaseChordAt(i)->fRoot, 0);
}
