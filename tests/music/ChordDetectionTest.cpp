// Chord detection against a small registered vocabulary: the choice between the block and
// bar roads, section weights and thresholds, the two-note options, the beat pass, merging,
// and the lookups detection is built on.
#include "music/ChordDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/Signature.h"
#include "tests/music/ChordDetectionReference.h"
#include "tests/music/FakeChordVocabulary.h"

using musictest::FakeChordVocabulary;

namespace {

// Pitches of C4 and up.
constexpr int32 C = 60, D = 62, Eb = 63, E = 64, F = 65, Fs = 66, G = 67, Ab = 68, A = 69;

class ChordDetectionTest : public ::testing::Test {
protected:
    FakeChordVocabulary fVocabulary{{
        {"Major", ",M", {0, 4, 7}},
        {"Minor", "m", {0, 3, 7}},
        {"5th", "5", {0, 7}},
        {"Diminished", "dim", {0, 3, 6}},
        {"Augmented", "aug", {0, 4, 8}},
        {"Flat 5th", "-5", {0, 4, 6}},
        {"Minor Add 4th", "madd4", {0, 3, 5, 7}},
        {"Sus 2", "sus2", {0, 2, 7}},
        {"Sus 4", "sus4", {0, 5, 7}},
        {"Dominant 7th", "7", {0, 4, 7, 10}},
        {"Add 9", "add9", {0, 4, 7, 14}},
        {"Major 9th", "maj9", {0, 4, 7, 11, 14}},
    }};
};

struct Note {
    int32 pitch;
    int32 start;
    int32 length;
};

// The notes as detection's records, in the order given.
TArray<noteinfo> SpansOf(const std::vector<Note>& list)
{
    TArray<noteinfo> notes;
    for (const Note& n : list)
        notes.Add(noteinfo{n.start, n.start + n.length - 1, n.pitch});
    return notes;
}

TArray<noteinfo> Notes(std::vector<Note> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    return SpansOf(list);
}

struct Found {
    std::string name;
    int16 root;
    int32 start;
    int32 length;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << f.name << "@" << f.root << " [" << f.start << "+" << f.length << "]";
}

std::vector<Found> Detect(const TArray<noteinfo>& notes, int32 options,
                          const std::vector<int32>& histogramPitches = {},
                          Signature signature = Signature(4, 4), int32 from = 0, int32 to = 0)
{
    int64 histogram[12] = {};
    for (int32 pitch : histogramPitches)
        histogram[pitch % 12] = 100;
    TObjectList<BasicChord*> chords;
    BasicChord::DetectChords(notes, from, to, chords, signature, options, histogram);
    std::vector<Found> found;
    for (const BasicChord* chord : chords)
        found.push_back({chord->fName.String(), chord->fRoot, chord->fStart, chord->fLength});
    return found;
}

// A staggered arpeggio of the three pitches through one bar from `start`: the bar road.
std::vector<Note> Arpeggio(int32 start, int32 a, int32 b, int32 c)
{
    return {{a, start, 1024}, {b, start + 100, 924}, {c, start + 200, 824}};
}

std::vector<Note> Join(std::initializer_list<std::vector<Note>> parts)
{
    std::vector<Note> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST_F(ChordDetectionTest, BlockChordsAreCutAtTheirChanges)
{
    EXPECT_EQ(Detect(Notes({{C, 0, 1024}, {E, 0, 1024}, {G, 0, 1024}}), kDetectPhraseOptions),
              (std::vector<Found>{{"Major", 0, 0, 1024}}));

    const auto threeChords = Notes({{C, 0, 1024}, {E, 0, 1024}, {G, 0, 1024},
                                    {F, 1024, 1024}, {A, 1024, 1024}, {C + 12, 1024, 1024},
                                    {D, 2048, 1024}, {F, 2048, 1024}, {A, 2048, 1024}});
    EXPECT_EQ(Detect(threeChords, kDetectImportOptions),
              (std::vector<Found>{{"Major", 0, 0, 1024}, {"Major", 5, 1024, 1024},
                                  {"Minor", 2, 2048, 1024}}));

    // The same chord twice in a row is one chord.
    const auto repeated = Notes({{C, 0, 512}, {E, 0, 512}, {G, 0, 512},
                                 {C, 512, 512}, {E, 512, 512}, {G, 512, 512}});
    EXPECT_EQ(Detect(repeated, 0), (std::vector<Found>{{"Major", 0, 0, 1024}}));
}

TEST_F(ChordDetectionTest, AShortBlockSectionDoesNotEndTheDetection)
{
    // A 28-tick grace note between two blocks rounds to nothing on the grid; the chords after
    // it are still found.
    const auto notes = Notes({{C, 0, 1024}, {E, 0, 1024}, {G, 0, 1024},
                              {D, 1024, 28},
                              {F, 1052, 1024}, {A, 1052, 1024}, {C + 12, 1052, 1024},
                              {G, 2076, 1024}, {G + 4, 2076, 1024}, {G + 7, 2076, 1024}});
    EXPECT_EQ(Detect(notes, kDetectImportOptions),
              (std::vector<Found>{{"Major", 0, 0, 1024}, {"Major", 5, 1024, 1024},
                                  {"Major", 7, 2048, 1024}}));
}

TEST_F(ChordDetectionTest, StaggeredNotesAreDetectedBarByBar)
{
    const auto notes = Notes(Join({Arpeggio(0, C, E, G), Arpeggio(1024, F, A, C + 12),
                                   Arpeggio(2048, A, C + 12, E + 12)}));
    EXPECT_EQ(Detect(notes, kDetectImportOptions),
              (std::vector<Found>{{"Major", 0, 0, 1024}, {"Major", 5, 1024, 1024},
                                  {"Minor", 9, 2048, 1024}}));
}

TEST_F(ChordDetectionTest, WeakPitchClassesAreDroppedByWeight)
{
    const auto withD = [](int32 length) {
        return Notes({{C, 0, 1024}, {E, 0, 1024}, {G, 0, 1024}, {D + 12, 500, length}});
    };
    const struct {
        int32 dLength;
        int32 options;
        const char* name;
    } cases[] = {
        {21, 0, "Major"},                                 // under 1 % of the weight
        {400, 0, "Add 9"},                                // four pitch classes, none dropped
        {400, kDetectDropBelow2Percent, "Add 9"},         // 11 % of the weight stays
        {400, kDetectDropBelow20Percent, "Major"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dLength) + " " + std::to_string(c.options));
        EXPECT_EQ(Detect(withD(c.dLength), c.options),
                  (std::vector<Found>{{c.name, 0, 0, 1024}}));
    }
}

TEST_F(ChordDetectionTest, TwoPitchClassesFollowTheOptions)
{
    const auto fifth = Notes({{C, 0, 1024}, {G, 100, 924}});
    const struct {
        int32 options;
        std::vector<int32> histogram;
        const char* name;
    } cases[] = {
        {kDetectTwoNoteThirds, {C, E, G}, "Major"},
        {kDetectTwoNoteThirds, {C, Eb, G}, "Minor"},
        {kDetectTwoNoteThirds, {C, G}, "5th"},
        {kDetectTwoNoteChords, {C, E, G}, "5th"},
        {0, {C, E, G}, "Major"},                          // unmatched: the simplest containing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        EXPECT_EQ(Detect(fifth, c.options, c.histogram),
                  (std::vector<Found>{{c.name, 0, 0, 1024}}));
    }
}

TEST_F(ChordDetectionTest, AnUnmatchedBarJoinsAFoundNeighbour)
{
    const auto notes = Notes(Join({Arpeggio(0, C, E, G), {{C, 1024, 1024}, {E, 1100, 948}}}));
    EXPECT_EQ(Detect(notes, 0), (std::vector<Found>{{"Major", 0, 0, 2048}}));
}

TEST_F(ChordDetectionTest, RunsOfUnmatchedBarsJoinTheFoundBarBesideThem)
{
    // A C held through bars of 2/8 with a C major arpeggio in one of them: the bars before it
    // and after it each hold only the C, and all of them join the arpeggio's chord.
    const int32 bar = 256;
    std::vector<Note> notes = {{C, 0, 40 * bar}, {E, 20 * bar + 10, 200}, {G, 20 * bar + 50, 150}};
    EXPECT_EQ(Detect(Notes(notes), 0, {}, Signature(2, 8)),
              (std::vector<Found>{{"Major", 0, 0, 40 * bar}}));
}

TEST_F(ChordDetectionTest, ASilentStretchIsOneSection)
{
    // A bar of two pitch classes (no chord of their own), three hundred silent bars, and the
    // same bar again: the silence gets one chord, not one a bar. So does the silence up to a
    // `to` that lies before the next note.
    const int32 bar = 1024;
    const std::vector<Note> notes = {
        {C, 0, 1000}, {D, 10, 990}, {C, 301 * bar, 1000}, {D, 301 * bar + 10, 990}};
    const auto found = Detect(Notes(notes), 0);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[1].start, bar);
    EXPECT_EQ(found[1].length, 300 * bar);
    EXPECT_EQ(found[2].start, 301 * bar);

    const auto cut = Detect(Notes({{C, 0, 1000}, {D, 10, 990}, {E, 5000 * bar, 100}}), 0, {},
                            Signature(4, 4), 0, 2000 * bar);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[1].start, bar);
    EXPECT_EQ(cut[1].length, 1999 * bar);
}

TEST_F(ChordDetectionTest, AHeldNoteThroughThousandsOfBarsIsDetectedAsThroughAFew)
{
    // Every bar a held note alone sounds through asks the vocabulary the same question, and
    // gets the same answer however many bars follow: beside a chord that holds the note the
    // bars join it, beside one that does not each gets the chord of the note alone.
    const int32 bar = 1024;
    for (const int32 bars : {4, 4000}) {
        SCOPED_TRACE(bars);
        const auto joined = Detect(Notes(Join({Arpeggio(0, C, E, G), {{C, 0, bars * bar}}})), 0);
        EXPECT_EQ(joined, (std::vector<Found>{{"Major", 0, 0, bars * bar}}));

        const auto apart =
            Detect(Notes(Join({Arpeggio(0, D, Fs, A), {{C, bar, (bars - 1) * bar}}})), 0);
        ASSERT_EQ(apart.size(), size_t(bars));
        EXPECT_EQ(apart[0], (Found{"Major", 2, 0, bar}));
        for (int32 k = 1; k < bars; k++) {
            ASSERT_EQ(apart[size_t(k)], (Found{apart[1].name, apart[1].root, k * bar, bar}))
                << "bar " << k + 1;
        }
        EXPECT_NE(apart[1].name, "");
    }
}

TEST_F(ChordDetectionTest, BeatsWithTheSamePitchClassesFormOneSection)
{
    const auto notes = Notes({{C, 0, 512}, {E, 100, 412}, {G, 200, 312}});
    EXPECT_EQ(Detect(notes, 0, {}, Signature(1, 4)),
              (std::vector<Found>{{"Major", 0, 0, 512}}));
}

TEST_F(ChordDetectionTest, ARichBarIsDetectedBeatByBeat)
{
    // C major on the first two beats, F major on the last two: five pitch classes in the bar.
    const auto notes = Notes({{C, 0, 512}, {E, 50, 462}, {G, 100, 412},
                              {F, 512, 512}, {A, 562, 462}, {C + 12, 612, 412}});
    EXPECT_EQ(Detect(notes, kDetectPhraseOptions),
              (std::vector<Found>{{"Major", 0, 0, 512}, {"Major", 5, 512, 512}}));
    // Without the beat pass the bar gets the simplest chord that holds all five.
    const auto whole = Detect(notes, kDetectDropBelow2Percent);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].length, 1024);
}

// Rich bars among plain ones, at the start, in the middle and at the end: each rich bar
// gives its beats' chords in its place, and the plain bars keep theirs, in order.
TEST_F(ChordDetectionTest, RichBarsAmongPlainOnesGoBeatByBeatInTheirPlaces)
{
    // A bar of two halves (two triads) or one triad, with the notes staggered so that the
    // bar road takes them.
    const auto halves = [](std::vector<Note>& out, int32 bar, std::vector<int32> first,
                           std::vector<int32> second) {
        for (int32 i = 0; i < 3; i++) {
            out.push_back({first[size_t(i)], bar * 1024 + 50 * i, 512 - 50 * i});
            if (!second.empty())
                out.push_back({second[size_t(i)], bar * 1024 + 512 + 50 * i, 512 - 50 * i});
        }
    };
    std::vector<Note> list;
    halves(list, 0, {C, E, G}, {F, A, C + 12});
    halves(list, 1, {G, G + 4, G + 7}, {G, G + 4, G + 7});
    halves(list, 2, {D, Fs, A}, {G, G + 4, G + 7});
    halves(list, 3, {A, C + 12, E + 12}, {A, C + 12, E + 12});
    halves(list, 4, {C, E, G}, {F, A, C + 12});
    EXPECT_EQ(Detect(Notes(list), kDetectPhraseOptions),
              (std::vector<Found>{{"Major", 0, 0, 512},
                                  {"Major", 5, 512, 512},
                                  {"Major", 7, 1024, 1024},
                                  {"Major", 2, 2048, 512},
                                  {"Major", 7, 2560, 512},
                                  {"Minor", 9, 3072, 1024},
                                  {"Major", 0, 4096, 512},
                                  {"Major", 5, 4608, 512}}));
}

TEST_F(ChordDetectionTest, NoNotesGiveOneSimplestChordFromTheStart)
{
    const auto found = Detect(TArray<noteinfo>(), 0, {}, Signature(3, 4), 768);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, 768);
    EXPECT_EQ(found[0].length, 768);
    EXPECT_FALSE(found[0].name.empty());
}

TEST_F(ChordDetectionTest, TheOutputListIsAppendedTo)
{
    TObjectList<BasicChord*> chords;
    chords.AddItem(new BasicChord);
    const int64 histogram[12] = {};
    BasicChord::DetectChords(Notes({{C, 0, 1024}, {E, 0, 1024}, {G, 0, 1024}}), 0, 0, chords,
                             Signature(4, 4), 0, histogram);
    ASSERT_EQ(chords.Count(), 2);
    EXPECT_EQ(chords.ItemAt(1)->fName, "Major");
}

TEST_F(ChordDetectionTest, OnePitchClassTakesTheTriadItsHistogramSuggests)
{
    const struct {
        std::vector<int32> histogram;
        const char* name;
    } cases[] = {
        {{D, Fs, A}, "Major"},   {{D, Fs, A + 1}, "Augmented"}, {{D, Fs, Ab}, "Flat 5th"},
        {{D, F, A}, "Minor"},    {{D, F, Ab}, "Diminished"},    {{D, F, G}, "Minor Add 4th"},
        {{D, E, A}, "Sus 2"},    {{D, G, A}, "Sus 4"},          {{D, C}, "Major"},
        {{}, "Major"},
    };
    const notequality one[] = {{2, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64 histogram[12] = {};
        for (int32 pitch : c.histogram)
            histogram[pitch % 12] = 1;
        BasicChord chord;
        ASSERT_TRUE(FindChordForNotesForce(one, 1, D, histogram, &chord));
        EXPECT_EQ(chord.fName, c.name);
        EXPECT_EQ(chord.fRoot, 2);
    }
    BasicChord untouched;
    EXPECT_FALSE(FindChordForNotesForce(one, 0, -1, nullptr, &untouched));
}

TEST_F(ChordDetectionTest, SeveralPitchClassesPreferTheBestScoredContainingChord)
{
    // C and E: the C major triad holds both, is rooted on the lowest note and fits the
    // histogram best.
    const notequality two[] = {{0, 1.0f}, {4, 1.0f}};
    int64 histogram[12] = {};
    histogram[0] = histogram[4] = histogram[7] = 1;
    BasicChord chord;
    ASSERT_TRUE(FindChordForNotesForce(two, 2, C, histogram, &chord));
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(chord.fRoot, 0);
}

TEST_F(ChordDetectionTest, ExactMaskMatchPrefersTheLowestRootThenFewerNotes)
{
    // C E G A is no type; A C E G is not either. C F G is Sus 4 on C, or Sus 2 on F.
    const notequality sus[] = {{0, 1.0f}, {5, 1.0f}, {7, 1.0f}};
    BasicChord chord;
    ASSERT_TRUE(FindChordByNoteMask(sus, 3, F, &chord));
    EXPECT_EQ(chord.fName, "Sus 2");
    EXPECT_EQ(chord.fRoot, 5);
    ASSERT_TRUE(FindChordByNoteMask(sus, 3, C, &chord));
    EXPECT_EQ(chord.fName, "Sus 4");
    EXPECT_EQ(chord.fRoot, 0);
    const notequality none[] = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}};
    chord.fName = "kept";
    EXPECT_FALSE(FindChordByNoteMask(none, 3, C, &chord));
    EXPECT_EQ(chord.fName, "kept");
}

// ---- the detection against its reference on edited phrases ----

namespace {

// A phrase edited the way a user edits one: notes added, removed, moved and lengthened,
// everything quantized, block chords and held notes laid over it. Every draw comes from the
// generator it is given.
class EditedPhrase {
public:
    explicit EditedPhrase(std::mt19937& random) : fRandom(random)
    {
        const int32 bars = Between(1, 24);
        fEnd = bars * 1024;
        for (int32 i = 0, count = Between(0, 8 * bars); i < count; i++)
            AddNote();
    }

    // One edit; returns what it did, for the failure message.
    const char* Edit()
    {
        switch (Between(0, 9)) {
        case 0:
        case 1:
            AddNote();
            return "add a note";
        case 2:
            if (!fNotes.empty())
                fNotes.erase(fNotes.begin() + Between(0, int32(fNotes.size()) - 1));
            return "remove a note";
        case 3:
            if (!fNotes.empty())
                Pick().start = std::max(0, Pick().start + Between(-512, 512));
            return "move a note";
        case 4:
            if (!fNotes.empty())
                Pick().length = std::max(1, Pick().length + Between(-256, 512));
            return "resize a note";
        case 5:
            for (Note& note : fNotes)
                note.start = (note.start + 128) / 256 * 256;
            return "quantize to quarters";
        case 6: {
            const int32 start = Between(0, fEnd / 256) * 256;
            const int32 root = Between(36, 72);
            const int32 length = Between(1, 4) * 256;
            for (const int32 interval : {0, 4, 7, Between(9, 11)})
                fNotes.push_back({root + interval, start + Between(0, 2) * 8, length});
            return "lay a block chord";
        }
        case 7:
            fNotes.push_back({Between(30, 50), Between(0, fEnd), Between(2048, 12000)});
            return "hold a bass note";
        case 8:
            fNotes.push_back({Between(36, 84), fEnd + Between(0, 2048), Between(30, 600)});
            fEnd += 1024;
            return "add a bar";
        default:
            for (int32 i = 0; i < 3; i++)
                AddNote();
            return "add three notes";
        }
    }

    // The notes as detection takes them: in start order, unless `shuffled`.
    TArray<noteinfo> Spans(bool shuffled) const
    {
        if (!shuffled)
            return Notes(fNotes);
        std::vector<Note> list = fNotes;
        std::shuffle(list.begin(), list.end(), fRandom);
        return SpansOf(list);
    }

    int32 End() const { return fEnd; }
    int32 Between(int32 low, int32 high)
    {
        return std::uniform_int_distribution<int32>(low, high)(fRandom);
    }

private:
    void AddNote()
    {
        static constexpr int32 kLengths[] = {30, 60, 120, 128, 240, 256, 512, 1024, 3000};
        const int32 length = kLengths[Between(0, 8)];
        fNotes.push_back({Between(36, 84), Between(0, fEnd / 32) * 32, length});
    }
    Note& Pick() { return fNotes[size_t(Between(0, int32(fNotes.size()) - 1))]; }

    std::mt19937& fRandom;
    std::vector<Note> fNotes;
    int32 fEnd = 1024;
};

// Everything of a detected chord that a copy carries: its stored bytes, and the whole arrays
// and derived values the stored form leaves out (a reset chord keeps notes past its own).
std::vector<uint8> Image(const BasicChord& chord)
{
    PBuffer buffer;
    chord.Write(buffer);
    buffer.AddData(chord.fNotes, sizeof(chord.fNotes));
    buffer.AddData(chord.fVoicingCode, sizeof(chord.fVoicingCode));
    buffer.AddData(chord.fSpareVoicingCode, sizeof(chord.fSpareVoicingCode));
    buffer.AddInt32(chord.fResolvedCount);
    buffer.AddData(chord.fResolvedNotes, sizeof(chord.fResolvedNotes));
    buffer.AddInt32(chord.fVoicedCount);
    buffer.AddData(chord.fVoicedNotes, sizeof(chord.fVoicedNotes));
    buffer.AddData(chord.fVoicingAlternatives, sizeof(chord.fVoicingAlternatives));
    buffer.AddData(&chord.fHarmony, sizeof(chord.fHarmony));
    buffer.AddInt32(chord.fScaleFitFlags);
    const uint8* data = buffer.Data();
    return std::vector<uint8>(data, data + buffer.Position());
}

std::vector<std::vector<uint8>> Images(const TObjectList<BasicChord*>& chords)
{
    std::vector<std::vector<uint8>> images;
    for (const BasicChord* chord : chords)
        images.push_back(Image(*chord));
    return images;
}

} // namespace

// Seeded phrases edited step by step; after every edit the detection, under a drawn meter,
// options, range and histogram, gives chords identical to the reference's in every byte.
TEST(ChordDetectionPropertyTest, EditedPhrasesGiveTheReferencesChords)
{
    FakeChordVocabulary vocabulary{{
        {"Major", ",M,Maj", {0, 4, 7}},       {"Minor", "m", {0, 3, 7}},
        {"5th", "5", {0, 7}},                 {"Diminished", "dim", {0, 3, 6}},
        {"Augmented", "aug", {0, 4, 8}},      {"Flat 5th", "-5", {0, 4, 6}},
        {"Sus 2", "sus2", {0, 2, 7}},         {"Sus 4", "sus4", {0, 5, 7}},
        {"Sus 2 b5", "sus2b5", {0, 2, 6}},    {"Sus 4 b5", "sus4b5", {0, 5, 6}},
        {"Minor Add 4th", "madd4", {0, 3, 5, 7}}, {"Major 6th", "6", {0, 4, 7, 9}},
        {"Dominant 7th", "7", {0, 4, 7, 10}}, {"Major 7th", "maj7", {0, 4, 7, 11}},
        {"Minor 7th", "m7", {0, 3, 7, 10}},   {"Diminished 7th", "dim7", {0, 3, 6, 9}},
        {"Add 9", "add9", {0, 4, 7, 14}},     {"Major 9th", "maj9", {0, 4, 7, 11, 14}},
    }};
    const Signature kMeters[] = {Signature(4, 4), Signature(3, 4), Signature(6, 8),
                                 Signature(2, 2), Signature(1, 4), Signature(5, 16),
                                 Signature(7, 8), Signature(3, 1), Signature(4, 3)};
    constexpr int32 kSteps = 60;
    for (const uint32 seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u}) {
        std::mt19937 random(seed);
        EditedPhrase phrase(random);
        for (int32 step = 0; step < kSteps; step++) {
            const char* edit = phrase.Edit();
            const Signature meter = kMeters[phrase.Between(0, 8)];
            const int32 options = phrase.Between(0, 31);
            const bool ranged = phrase.Between(0, 3) == 0;
            const int32 from = ranged ? phrase.Between(0, phrase.End() / 1024) * 512 : 0;
            const int32 to = ranged ? from + phrase.Between(0, phrase.End()) : 0;
            int64 histogram[12] = {};
            for (int64& value : histogram)
                value = phrase.Between(0, 2) == 0 ? 0 : phrase.Between(1, 4000);
            const int64* counts = phrase.Between(0, 3) == 0 ? nullptr : histogram;
            const TArray<noteinfo> notes = phrase.Spans(phrase.Between(0, 7) == 0);

            TObjectList<BasicChord*> detected;
            TObjectList<BasicChord*> expected;
            BasicChord::DetectChords(notes, from, to, detected, meter, options, counts);
            chord_detection_reference::DetectChords(notes, from, to, expected, meter, options,
                                                    counts);
            ASSERT_TRUE(Images(detected) == Images(expected))
                << "seed " << seed << " step " << step << " (" << edit << "): "
                << detected.Count() << " chords, the reference " << expected.Count();
        }
    }
}
