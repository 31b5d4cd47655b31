// Tests of scale matching: the mode a chord implies, the scale built from a chord, the
// scale-kind filter, the chord that suits a scale, and the two searches over the database
// scales. A small table of scales and chords stands in for the databases, registered as the
// music lookup; every test also checks that the table itself is left as it was.

#include "music/ScaleMatching.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/Scale.h"

namespace {

Scale MakeScale(const char* name, std::vector<int16> notes, int16 root = 0)
{
    Scale scale;
    scale.name = name;
    scale.root = root;
    scale.noteCount = int32(notes.size());
    for (size_t i = 0; i < notes.size(); i++)
        scale.notes[i] = notes[i];
    scale.UpdateDegreeTable();
    return scale;
}

BasicChord MakeChord(const char* name, std::vector<int16> notes)
{
    BasicChord chord;
    chord.InitFromNotes(name, int32(notes.size()), notes.data(), false);
    return chord;
}

std::vector<int16> NotesOf(const Scale& scale)
{
    return std::vector<int16>(scale.notes, scale.notes + scale.noteCount);
}

const std::vector<int16> kMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<int16> kMinor = {0, 2, 3, 5, 7, 8, 10};
const std::vector<int16> kDorian = {0, 2, 3, 5, 7, 9, 10};
const std::vector<int16> kLydian = {0, 2, 4, 6, 7, 9, 11};
const std::vector<int16> kLocrian = {0, 1, 3, 5, 6, 8, 10};
const std::vector<int16> kHarmonicMinor = {0, 2, 3, 5, 7, 8, 11};
const std::vector<int16> kMelodicMajor = {0, 2, 4, 5, 7, 8, 10};
const std::vector<int16> kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The stand-in databases. Functions registered in the lookup table cannot capture, so the
// fixture points these at its own vectors.
std::vector<Scale>* sScales = nullptr;
std::vector<BasicChord>* sChords = nullptr;

int32 CountFakeScales()
{
    return int32(sScales->size());
}

const Scale* FakeScaleAt(int32 index)
{
    return index >= 0 && index < int32(sScales->size()) ? &(*sScales)[size_t(index)] : nullptr;
}

const Scale* FindFakeScale(const char* name)
{
    for (const Scale& scale : *sScales) {
        if (CompareNoCase(scale.name.String(), name) == 0)
            return &scale;
    }
    return nullptr;
}

int32 CountFakeChords()
{
    return int32(sChords->size());
}

// Whichever pointer the table hands out, const or not.
using ChordPointer = std::invoke_result_t<decltype(MusicLookup::ChordAt), int32>;

ChordPointer FakeChordAt(int32 index)
{
    return index >= 0 && index < int32(sChords->size()) ? &(*sChords)[size_t(index)] : nullptr;
}

class ScaleMatchingTest : public testing::Test {
protected:
    void SetUp() override
    {
        fSaved = GetMusicLookup();
        fScales = {MakeScale("Major", kMajor), MakeScale("Minor", kMinor),
                   MakeScale("Dorian", kDorian), MakeScale("Harmonic Minor", kHarmonicMinor),
                   MakeScale("Chromatic", kChromatic)};
        fChords = {MakeChord("Major", {0, 4, 7}), MakeChord("Minor", {0, 3, 7}),
                   MakeChord("Diminished", {0, 3, 6})};
        sScales = &fScales;
        sChords = &fChords;
        MusicLookup lookup;
        lookup.CountScales = CountFakeScales;
        lookup.ScaleAt = FakeScaleAt;
        lookup.FindScale = FindFakeScale;
        lookup.CountChords = CountFakeChords;
        lookup.ChordAt = FakeChordAt;
        SetMusicLookup(lookup);
    }

    void TearDown() override
    {
        // Whatever a test did, the databases' records keep their root 0 and their notes.
        for (const Scale& scale : fScales) {
            EXPECT_EQ(scale.root, 0) << scale.name.String();
        }
        for (const BasicChord& chord : fChords) {
            EXPECT_EQ(chord.fRoot, 0) << chord.fName.String();
        }
        SetMusicLookup(fSaved);
        sScales = nullptr;
        sChords = nullptr;
    }

    // "name@root" of every scale in the list.
    static std::vector<std::string> Found(const TObjectList<Scale*>& list)
    {
        std::vector<std::string> names;
        for (const Scale* scale : list)
            names.push_back(std::string(scale->name.String()) + "@" + std::to_string(scale->root));
        return names;
    }

    MusicLookup fSaved;
    std::vector<Scale> fScales;
    std::vector<BasicChord> fChords;
};

TEST(ScaleMatchingModeTest, ClassifyChordModeTakesTheFirstModeHoldingEveryInterval)
{
    const struct {
        std::vector<int16> intervals;
        int32 mode;
    } cases[] = {
        {{0, 4, 7}, 0},  {{0, 3, 7}, 1}, {{0, 4, 7, 10}, 4},     // melodic major comes before
                                                                 // mixolydian
        {{0, 3, 6}, 10}, {{0, 4, 8}, 2}, {{0, 4, 7, 10, 14}, 0}, // 14 is not reduced to 2: no mode
                                                                 // fits
        {{0, 1, 6}, 10}, {{0, 2, 6}, 8}, {{-1, 4, 7}, 0},        {{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.intervals));
        EXPECT_EQ(ClassifyChordMode(int32(c.intervals.size()), c.intervals.data()), c.mode);
    }
    const int16 triad[] = {0, 3, 7};
    EXPECT_EQ(ClassifyChordMode(3, nullptr), 0);
    EXPECT_EQ(ClassifyChordMode(-2, triad), 0);
    EXPECT_STREQ(ChordModeName(4), "Melodic Major");
    EXPECT_STREQ(ChordModeName(11), "");
}

TEST_F(ScaleMatchingTest, SetFromChordTakesTheModeFromTheDatabase)
{
    const struct {
        std::vector<int16> intervals;
        int16 root;
        const char* name;
        std::vector<int16> notes;
        int16 expectedRoot;
    } cases[] = {
        {{0, 3, 7}, -3, "Minor", kMinor, 9},
        {{0, 4, 7}, 2, "Major", kMajor, 2},
        {{0, 3, 6, 9}, 0, "Major", kMajor, 0}, // no mode holds it: mode 0
        {{0, 4, 7, 10}, 5, "", {}, 5},         // "Melodic Major" is not in the database
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.intervals));
        BasicChord chord = MakeChord("Test", c.intervals);
        chord.fRoot = c.root;
        chord.fStart = 256;
        chord.fLength = 512;
        Scale scale = MakeScale("Old", kLydian);
        scale.namingNoteCount = 1;
        scale.inForce = 0;
        scale.SetFromChord(&chord);
        EXPECT_EQ(scale.name, c.name);
        EXPECT_EQ(NotesOf(scale), c.notes);
        EXPECT_EQ(scale.root, c.expectedRoot);
        EXPECT_EQ(scale.start, 256);
        EXPECT_EQ(scale.length, 512);
        EXPECT_TRUE(scale.chord.fIsValid);
        EXPECT_EQ(scale.chord.fName, "Test");
        EXPECT_EQ(scale.namingNoteCount, 1); // kept, as are inForce and noChordBase
        EXPECT_EQ(scale.inForce, 0);
    }
}

TEST_F(ScaleMatchingTest, SetFromChordWithoutNotesOrChordStopsEarly)
{
    Scale scale = MakeScale("Major", kMajor, 4);
    scale.chord = MakeChord("Major", {0, 4, 7});
    scale.SetFromChord(nullptr);
    EXPECT_FALSE(scale.chord.fIsValid);
    EXPECT_EQ(scale.name, "Major");
    EXPECT_EQ(scale.root, 4);

    BasicChord empty = MakeChord("Empty", {});
    empty.fStart = 100;
    empty.fLength = 200;
    scale.SetFromChord(&empty);
    EXPECT_EQ(scale.start, 100); // taken before the notes are looked at
    EXPECT_EQ(scale.length, 200);
    EXPECT_EQ(NotesOf(scale), kMajor);
    EXPECT_FALSE(scale.chord.fIsValid);

    // Its own chord as the source: the chord is kept valid, not cleared on the way.
    scale.chord = MakeChord("Minor", {0, 3, 7});
    scale.chord.fRoot = 9;
    scale.SetFromChord(&scale.chord);
    EXPECT_EQ(scale.name, "Minor");
    EXPECT_EQ(scale.root, 9);
    EXPECT_TRUE(scale.chord.fIsValid);
}

TEST_F(ScaleMatchingTest, KindFilterTestsNotesAndNames)
{
    const struct {
        const char* name;
        std::vector<int16> notes;
        uint8 filter;
        bool passes;
    } cases[] = {
        {"dorian", kLydian, ScaleKindChurchModes, true}, // any mode name, any mode
        {"Dorian", kMajor, ScaleKindChurchModes, true},  // Ionian's notes
        {"Aeolian", kMinor, ScaleKindChurchModes, true},
        {"Dorian", {0, 2, 3, 5, 7, 9}, ScaleKindChurchModes, false},
        {"My HARMONIC minor", kHarmonicMinor, ScaleKindHarmonic, true},
        {"Harmonic Minor", kMinor, ScaleKindHarmonic, false},
        {"melodic major", kMelodicMajor, ScaleKindMelodic, true},
        {"Melodic Major", kMelodicMajor, ScaleKindHarmonic, false},
        {"Chromatic", kChromatic, ScaleKindOther, false},
        {"Chromatic", kChromatic, ScaleKindChromatic, true},
        {"none", kChromatic, ScaleKindChromatic, true},
        {"All notes", kChromatic, ScaleKindChromatic, false},
        {"All notes", kChromatic, ScaleKindOther, true},
        {"Minor", kDorian, ScaleKindMajorMinor, false},
        {"Minor", kDorian, ScaleKindOther, true},
        {"major", kMinor, ScaleKindMajorMinor, true}, // the name need not match
        {"Ionian", kMajor, ScaleKindMajorMinor, false},
        {"Pentatonic", {0, 2, 4, 7, 9}, ScaleKindSevenNotes, false},
        {"Anything", kLocrian, ScaleKindSevenNotes, true},
        {"Major", kMajor, 0, false},
        {"Major", {}, ScaleKindAll, true},
        {"Major", kMajor, ScaleKindHarmonic | ScaleKindMajorMinor, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " filter " + std::to_string(c.filter));
        EXPECT_EQ(MakeScale(c.name, c.notes).MatchesKindFilter(c.filter), c.passes);
    }
}

TEST_F(ScaleMatchingTest, FindFittingChordFollowsTheTonicTriad)
{
    const struct {
        const char* name;
        std::vector<int16> notes;
        int16 root;
        const char* chord;
        int16 chordRoot;
    } cases[] = {
        {"Major", kMajor, 0, "Major", 0},
        {"Major", kMajor, 7, "Major", 7},
        {"Minor", kMinor, 9, "Minor", 9},
        {"Locrian", kLocrian, 2, "Diminished", 2}, // the first chord whose notes fit
        {"Odd", {0, 1}, 5, "Major", 0},            // nothing fits: "Major" on C
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(c.root));
        BasicChord out;
        MakeScale(c.name, c.notes, c.root).FindFittingChord(out);
        EXPECT_EQ(out.fName, c.chord);
        EXPECT_EQ(out.fRoot, c.chordRoot);
    }

    // Without the chord named for the triad, `out` keeps its chord and takes the root.
    fChords.clear();
    BasicChord out = MakeChord("Kept", {0, 5});
    MakeScale("Major", kMajor, 3).FindFittingChord(out);
    EXPECT_EQ(out.fName, "Kept");
    EXPECT_EQ(out.fRoot, 3);

    // A chord database that finds names itself is asked by name.
    static const BasicChord sNamed = MakeChord("MAJOR", {0, 4, 7, 11});
    MusicLookup lookup = GetMusicLookup();
    lookup.FindChordByName = [](const char* name) -> const BasicChord* {
        return CompareNoCase(name, "Major") == 0 ? &sNamed : nullptr;
    };
    SetMusicLookup(lookup);
    MakeScale("Major", kMajor, 7).FindFittingChord(out);
    EXPECT_EQ(out.fName, "MAJOR");
    EXPECT_EQ(out.fNoteCount, 4);
    EXPECT_EQ(out.fRoot, 7);
    EXPECT_EQ(sNamed.fRoot, 0);
}

TEST_F(ScaleMatchingTest, FindScalesForNotesKeepsEveryCandidateOfTheLowestScore)
{
    const int64 none[12] = {};
    TObjectList<Scale*> found;
    found.AddItem(new Scale); // emptied first
    FindScalesForNotes(none, found, ScaleKindMajorMinor, nullptr);
    ASSERT_EQ(found.Count(), 24);
    for (int32 i = 0; i < 24; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found.ItemAt(i)->name, i < 12 ? "Major" : "Minor");
        EXPECT_EQ(found.ItemAt(i)->root, i % 12);
    }
    // Each is a whole scale at its root: the degree table follows the root.
    EXPECT_EQ(found.ItemAt(2)->degreeTable[2].degree, 0);
    EXPECT_EQ(found.ItemAt(2)->degreeTable[6].degree, 2);

    // C, E and G: every scale holding the triad scores 0, the chromatic one at every root.
    int64 triad[12] = {};
    triad[0] = 100;
    triad[4] = 50;
    triad[7] = 80;
    FindScalesForNotes(triad, found, ScaleKindAll, nullptr);
    std::vector<std::string> expected = {
        "Major@0",  "Major@5",  "Major@7",  "Minor@2",          "Minor@4",          "Minor@9",
        "Dorian@2", "Dorian@7", "Dorian@9", "Harmonic Minor@4", "Harmonic Minor@5",
    };
    for (int32 root = 0; root < 12; root++)
        expected.push_back("Chromatic@" + std::to_string(root));
    EXPECT_EQ(Found(found), expected);

    // One weight outside every seven-note scale with the triad: only the chromatic is left.
    triad[1] = 1;
    triad[6] = 1;
    FindScalesForNotes(triad, found, ScaleKindAll, nullptr);
    EXPECT_EQ(found.Count(), 12);
    FindScalesForNotes(triad, found, ScaleKindMajorMinor, nullptr);
    EXPECT_EQ(Found(found), (std::vector<std::string>{"Major@7", "Minor@4"}));
    FindScalesForNotes(triad, found, 0, nullptr);
    EXPECT_EQ(found.Count(), 0);
}

TEST_F(ScaleMatchingTest, FindScalesForNotesOrdersTiesByRootCounts)
{
    int64 triad[12] = {};
    triad[0] = triad[4] = triad[7] = 10;
    int32 rootCounts[12] = {};
    rootCounts[7] = 3; // most chords stand on G
    rootCounts[5] = 1;
    TObjectList<Scale*> found;
    FindScalesForNotes(triad, found, ScaleKindMajorMinor, rootCounts);
    EXPECT_EQ(Found(found), (std::vector<std::string>{"Major@7", "Major@5", "Major@0", "Minor@2",
                                                      "Minor@4", "Minor@9"}));
    FindScalesForNotes(triad, found, ScaleKindMajorMinor, nullptr);
    EXPECT_EQ(Found(found), (std::vector<std::string>{"Major@0", "Major@5", "Major@7", "Minor@2",
                                                      "Minor@4", "Minor@9"}));
}

TEST_F(ScaleMatchingTest, ChooseScaleFromDBTakesTheLastOfTheBest)
{
    int64 triad[12] = {};
    triad[0] = triad[4] = triad[7] = 10;
    const struct {
        uint8 filter;
        const char* name;
        int16 root;
    } cases[] = {
        {ScaleKindMajorMinor, "Minor", 9}, // after Major 0, 5, 7 and Minor 2, 4
        {ScaleKindMajorMinor | ScaleKindHarmonic, "Harmonic Minor", 5},
        {ScaleKindAll, "Chromatic", 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int32(c.filter));
        Scale out = MakeScale("Before", kLydian, 3);
        ChooseScaleFromDB(triad, &out, c.filter);
        EXPECT_EQ(out.name, c.name);
        EXPECT_EQ(out.root, c.root);
        EXPECT_EQ(out.degreeTable[c.root].degree, 0);
    }
    ChooseScaleFromDB(triad, nullptr, ScaleKindAll);

    // A full copy: the database scale's in-force flag comes along.
    fScales[1].inForce = 0;
    Scale out;
    ChooseScaleFromDB(triad, &out, ScaleKindMajorMinor);
    EXPECT_EQ(out.name, "Minor");
    EXPECT_EQ(out.inForce, 0);

    fScales.clear();
    out = MakeScale("Before", kLydian, 3);
    ChooseScaleFromDB(triad, &out, ScaleKindAll);
    EXPECT_TRUE(out.name.IsEmpty());
    EXPECT_EQ(out.noteCount, 0);
    EXPECT_EQ(out.root, 0);
    EXPECT_EQ(out.inForce, 1);
}

} // namespace
