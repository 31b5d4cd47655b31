// The progression database: reading chord lists and lengths, the "*" name, writing (lengths
// of every chord, voicings, octaves), the computed properties, and long chord texts.
#include "database/ChordProgressionDB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/ChordDB.h"
#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "tests/database/DatabaseTestSupport.h"

using dbtest::TempFolder;
using dbtest::WriteFile;

namespace {

// Chord texts in a progression are resolved against this vocabulary, so the names expected below
// are the names in that file.
const std::string kVocabulary = std::string(KESTROVA_TEST_DATA) + "/chords/Vocabulary.qvCHRD";

// Holds two databases, both registered for the length of a test: the chord types, loaded from the
// fixture, and the progressions, which start empty and are filled by Load().
class ChordProgressionDBTest : public ::testing::Test {
protected:
    // The chord types must be registered before any progression is read, because reading a
    // progression parses its chord texts against them.
    void SetUp() override
    {
        ASSERT_EQ(fChords.LoadMultiRecordFile(nullptr, kVocabulary.c_str(), ChordDB::kLoadFlags), 0);
        RegisterChordDB(&fChords);
        RegisterChordProgressionDB(&fDB);
    }
    // Both registrations are plain pointers to members, so they are withdrawn before the fixture
    // is destroyed.
    void TearDown() override
    {
        RegisterChordProgressionDB(nullptr);
        RegisterChordDB(nullptr);
    }

    // Reads the record lines (a header is put in front) into fDB.
    void Load(const std::string& lines)
    {
        // The path is kept in a member because the writing test reads the same file again after
        // SaveModified().
        fPath = fFolder / "Test.qvCHPR";
        WriteFile(fPath, "# test\r\n" + lines);
        fDB.LoadMultiRecordFile(nullptr, fPath.c_str(), ChordProgressionDB::kLoadFlags);
    }
    const ChordProgression& At(int32 index)
    {
        // GetProgression() answers even a null item with an empty progression, so a wrong item
        // shows up as a wrong chord count, not as a crash here.
        return *ChordProgressionDB::GetProgression(fDB.ItemAt(index));
    }
    std::string Property(int32 index, const char* key)
    {
        char out[kPropertyBufferSize];
        if (!fDB.GetProperty(fDB.ItemAt(index), key, out, sizeof(out)))
            return "<none>";
        return out;
    }

    TempFolder fFolder;
    std::string fPath;
    ChordDB fChords;
    ChordProgressionDB fDB;
};

// The root is a pitch class counted from C = 0; a length of 0 means that the record gave none.
struct Expected {
    const char* name;
    int16 root;
    int32 length;
};

void ExpectChords(const ChordProgression& progression, const std::vector<Expected>& expected)
{
    // A fatal failure leaves this helper only, not the calling test, but it does stop the loop
    // below from indexing chords that are not there.
    ASSERT_EQ(progression.CountChords(), int32(expected.size()));
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        const BasicChord* chord = progression.ChordAt(int32(i));
        EXPECT_EQ(chord->fName, expected[i].name);
        EXPECT_EQ(chord->fRoot, expected[i].root);
        EXPECT_EQ(chord->fLength, expected[i].length);
        // A chord without notes would mean that its text was stored but not resolved to a type.
        EXPECT_GT(chord->fNoteCount, 0);
    }
}

}  // namespace

TEST_F(ChordProgressionDBTest, RecordsGiveChordsAndLengths)
{
    // Lengths apply only to chords listed as separate strings: the single text of Whole leaves all
    // four at 0. Listed has two lengths for four chords, so the last two stay 0, and the
    // unreadable "Qx" becomes a C major chord instead of shifting the list. A record without
    // chords is kept, but one without a name is dropped, so five lines give four items.
    Load("name=\"Whole\"; chords=\"C - Am - F - G7\"; lengths=512,512; \r\n"
         "name=\"Listed\"; chords=\"Dm7\",\"G7\",\"Cmaj7\",\"Qx\"; lengths=1024,2048; \r\n"
         "name=\"*\"; chords=\"C\",\"G7\"; \r\n"
         "name=\"Empty\"; \r\n"
         "chords=\"C\"; \r\n");
    ASSERT_EQ(fDB.CountItems(), 4);
    EXPECT_EQ(At(0).Name(), "Whole");
    ExpectChords(At(0), {{"Major", 0, 0}, {"Minor", 9, 0}, {"Major", 5, 0}, {"Dominant 7th", 7, 0}});
    ExpectChords(At(1), {{"Minor 7th", 2, 1024}, {"Dominant 7th", 7, 2048}, {"Major 7th", 0, 0},
                         {"Major", 0, 0}});
    // The name "*" is replaced by the chord texts joined with blanks, both in the item and in the
    // progression it carries.
    EXPECT_EQ(fDB.ItemAt(2)->name, "C G7");
    EXPECT_EQ(At(2).Name(), "C G7");
    EXPECT_EQ(At(3).CountChords(), 0);
}

// Name, chords and the computed keys are taken out of the record text, which leaves just the
// foreign ones. The removal of "length" takes one field only, so a record that has both "lengths"
// and "length" keeps whichever comes second.
TEST_F(ChordProgressionDBTest, ComputedKeysLeaveTheRecord)
{
    Load("name=\"A\"; chords=\"C\"; lengths=4; length=8; chordcount=1; complexity=5; mood=\"x\"; \r\n"
         "name=\"B\"; length=8; chords=\"C\"; lengths=4; \r\n");
    ASSERT_EQ(fDB.CountItems(), 2);
    // "length" matches the first key it begins: "lengths" when that comes first.
    EXPECT_EQ(std::string(fDB.ItemAt(0)->record->CopyFields().String()), "length=8; mood=x; ");
    EXPECT_EQ(std::string(fDB.ItemAt(1)->record->CopyFields().String()), "lengths=4; ");
}

TEST_F(ChordProgressionDBTest, LongChordTextsAreReadWhole)
{
    // Longer than any fixed element buffer: the chord is read whole, not cut to its blanks.
    const std::string padded = std::string(400, ' ') + "G7";
    Load("name=\"Long\"; chords=\"" + padded + "\",\"Am\"; \r\n");
    ASSERT_EQ(fDB.CountItems(), 1);
    // The second chord shows that the reader also continues at the right comma after the long
    // element.
    ExpectChords(At(0), {{"Dominant 7th", 7, 0}, {"Minor", 9, 0}});
}

TEST_F(ChordProgressionDBTest, ARecordHoldsNoMoreChordsThanAProgressionStores)
{
    std::string listed = "name=\"Listed\"; chords=\"C\"";
    std::string whole = "name=\"Whole\"; chords=\"C";
    // Both records name 300 chords, one as a list of strings and one as a single text, because the
    // two forms are split in different ways and each must stop at the limit. The check needs
    // kMaxChords to be below 300.
    for (int32 i = 1; i < 300; i++) {
        listed += ",\"F\"";
        whole += " - F";
    }
    Load(listed + "; \r\n" + whole + "\"; \r\n");
    ASSERT_EQ(fDB.CountItems(), 2);
    EXPECT_EQ(At(0).CountChords(), ChordProgression::kMaxChords);
    EXPECT_EQ(At(1).CountChords(), ChordProgression::kMaxChords);
}

TEST_F(ChordProgressionDBTest, WritingKeepsEveryLengthVoicingAndOctave)
{
    // In Lengths the leading 0 has to be written, or 512 and 1024 would move to the first two
    // chords on the next reading. None has no lengths at all, so the field is left out. The quotes
    // around calm are not kept, since the value does not need them.
    Load("name=\"Lengths\"; chords=\"C\",\"F\",\"G7\"; lengths=0,512,1024; mood=\"calm\"; \r\n"
         "name=\"None\"; chords=\"C\",\"F\"; \r\n"
         "name=\"Voiced\"; chords=\"Am[1ST INV@1;0;0]\",\"C3/E\",\"IIm7\",\"V7/IV\"; \r\n");
    ASSERT_EQ(fDB.CountItems(), 3);
    // Unedited items are flagged by hand so that SaveModified() writes them.
    for (DatabaseItem* item : fDB.Items())
        item->flags |= kItemModified;
    ASSERT_EQ(fDB.SaveModified(), 0);
    std::string text = dbtest::ReadFile(fPath);
    if (text.compare(0, 4, "QVCD") == 0)
        text = dbtest::Unpacked(text);
    const std::string expected =
        "#Chord Progression Database\r\n"
        "#format: name=<name>; chords=<list of chords with short names>;\r\n"
        "name=\"Lengths\"; chords=\"C\",\"F\",\"G7\"; lengths=0,512,1024; mood=calm; \r\n"
        "name=\"None\"; chords=\"C\",\"F\"; \r\n"
        "name=\"Voiced\"; chords=\"Am[1ST INV@1;0;0]\",\"C3/E\",\"IIm7\",\"V7/IV\"; \r\n";
    // Must stop the test on failure, because the next line adds the found position to a pointer.
    ASSERT_NE(text.find("#Chord"), std::string::npos);
    EXPECT_EQ(std::string(text.c_str() + text.find("#Chord")), expected);

    ChordProgressionDB again;
    again.LoadMultiRecordFile(nullptr, fPath.c_str(), ChordProgressionDB::kLoadFlags);
    ASSERT_EQ(again.CountItems(), 3);
    // This second database is never registered, so its progressions are taken straight from the
    // item payloads.
    const auto& voiced = *static_cast<const ChordProgression*>(again.ItemAt(2)->payload);
    EXPECT_EQ(voiced.ChordAt(0)->fVoicingText, "1ST INV@1;0;0");
    // The octave in the text is one lower than the stored one: "C3" is kept as 4.
    EXPECT_EQ(voiced.ChordAt(1)->fOctave, 4);
    EXPECT_EQ(voiced.ChordAt(1)->fBass, 4);
    EXPECT_TRUE(voiced.ChordAt(3)->fIsScaleDegree);
    // For a scale degree the bass counts steps from I = 0, so IV is 3, whereas the E of "C3/E"
    // above is pitch class 4.
    EXPECT_EQ(voiced.ChordAt(3)->fBass, 3);
    const auto& lengths = *static_cast<const ChordProgression*>(again.ItemAt(0)->payload);
    EXPECT_EQ(lengths.ChordAt(2)->fLength, 1024);
}

TEST_F(ChordProgressionDBTest, PropertiesDescribeTheProgression)
{
    Load("name=\"Blues\"; chords=\"C7\",\"F7\",\"C7\",\"G7\"; lengths=1024,1024,1024,1024; \r\n"
         "name=\"Beat\"; chords=\"C7\"; lengths=256; \r\n"
         "name=\"Plain\"; chords=\"C7\"; \r\n"
         "name=\"Odd\"; chords=\"C\"; lengths=300; \r\n"
         "name=\"ii-V-I\"; chords=\"IIm7\",\"V7\",\"I\"; \r\n"
         "name=\"minor\"; chords=\"i - iv - V7 - I\"; \r\n"
         "name=\"V only\"; chords=\"V\",\"Vm\"; \r\n"
         "name=\"Sevenths\"; chords=\"IIm7\",\"V7\"; \r\n"
         "name=\"Empty\"; \r\n"
         "name=\"Huge\"; chords=\"C\",\"F\"; lengths=2147483647,2147483647; \r\n");
    ASSERT_EQ(fDB.CountItems(), 10);
    // A beat is 256 units: 4 * 1024 / 256 = 16 beats. The singular needs a length of exactly 256,
    // so 300 is cut to one whole beat but reads "1 beats", and without lengths there is no suffix.
    // In complexity each chord weighs 100000 and each note 1000: 400000 + 16000 + 665 on top of
    // 1000000. Huge is held at 2147483647, which divides to 8388607 whole beats.
    const struct {
        int32 item;
        const char* key;
        const char* value;
    } cases[] = {
        {0, "namewithlength", "Blues (16 beats)"}, {1, "namewithlength", "Beat (1 beat)"},
        {2, "namewithlength", "Plain"},            {3, "namewithlength", "Odd (1 beats)"},
        {0, "length", "4096"},                     {0, "chordcount", "4"},
        {0, "chordlist", "C7 - F7 - C7 - G7"},     {0, "progkind", "4"},
        {4, "progkind", "1"},                      {5, "progkind", "2"},
        {6, "progkind", "1"},                      {7, "progkind", "1"},
        {8, "progkind", "0"},                      {8, "chordlist", ""},
        // 1000000 + 4 chords + 16 notes + 'B' (66) * 10 + ('l' + 'u') % 10
        {0, "complexity", "1416665"},
        {8, "complexity", "1000691"},              // 'E' * 10 + ('m' + 'p') % 10
        {0, "colour", "<none>"},
        // Lengths that would pass the largest position stop there.
        {9, "length", "2147483647"},               {9, "namewithlength", "Huge (8388607 beats)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of " + std::to_string(c.item));
        EXPECT_EQ(Property(c.item, c.key), c.value);
    }
    // Start positions are the running sum of the lengths before a chord, here 3 * 1024.
    EXPECT_EQ(At(0).ChordAt(3)->fStart, 3072);
}

TEST_F(ChordProgressionDBTest, OnlyItemsOfTheDatabaseGiveTheirProgression)
{
    Load("name=\"A\"; chords=\"C\"; \r\n");
    ASSERT_EQ(fDB.CountItems(), 1);
    EXPECT_EQ(ChordProgressionDB::GetProgression(fDB.ItemAt(0))->CountChords(), 1);
    // This item was never added to a database, so it has no owner and no payload.
    DatabaseItem stranger;
    ChordProgression* empty = ChordProgressionDB::GetProgression(&stranger);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->CountChords(), 0);
    // Null and foreign items get the very same object, so anything written through that pointer
    // would show up for every other caller who receives it.
    EXPECT_EQ(ChordProgressionDB::GetProgression(nullptr), empty);
}

TEST_F(ChordProgressionDBTest, EveryCutOfARecordFileReadsSafely)
{
    const std::string good = "# test\r\nname=\"Whole\"; chords=\"C - Am - F\"; \r\n"
                             "name=\"Listed\"; chords=\"Dm7\",\"G7[1;0;0;0]\"; lengths=1024,2048; \r\n";
    // Each prefix gets its own folder and database, so nothing is left over from the previous
    // length. Cuts can fall inside a chord name, a voicing or a number, so the test asks only that
    // each chord that was stored is set, whatever it became.
    for (size_t length = 0; length <= good.size(); length++) {
        SCOPED_TRACE(length);
        TempFolder folder;
        WriteFile(folder / "Cut.qvCHPR", good.substr(0, length));
        ChordProgressionDB db;
        db.LoadMultiRecordFile(nullptr, (folder / "Cut.qvCHPR").c_str(), 0);
        for (const DatabaseItem* item : db.Items()) {
            // The static cast relies on this database storing nothing but ChordProgression objects
            // as payload.
            const auto* progression = static_cast<const ChordProgression*>(item->payload);
            ASSERT_NE(progression, nullptr);
            for (const BasicChord* chord : progression->Chords())
                EXPECT_TRUE(chord->IsSet());
        }
    }
}
