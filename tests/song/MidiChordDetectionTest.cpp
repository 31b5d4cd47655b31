// Scale and chord detection of MIDI imports: chords from markers (the export's chord symbols
// among them), the fall-back to the notes, the notes' preparation, and the preferred scale.
#include "song/MidiImportContext.h"

#include <gtest/gtest.h>

#include <deque>

#include "framework/Status.h"
#include "music/ChordDetection.h"
#include "music/MusicLookup.h"
#include "tests/music/FakeChordVocabulary.h"
#include "tests/song/MidiFileBytes.h"

using namespace songtest;

namespace {

// A chord vocabulary with the export's symbols, and the major and minor scales.
class MidiChordDetectionTest : public testing::Test {
protected:
    MidiChordDetectionTest()
        : fVocabulary({{"Major", ",M,Maj", {0, 4, 7}},
                       {"Minor", "m,min", {0, 3, 7}},
                       {"Dominant 7th", "7", {0, 4, 7, 10}},
                       {"Minor 7th", "m7", {0, 3, 7, 10}},
                       {"Dominant 9th", "9", {0, 4, 7, 10, 14}},
                       {"Dominant 11th", "11", {0, 4, 7, 10, 14, 17}},
                       {"Dominant 13th", "13", {0, 4, 7, 10, 14, 21}}})
    {
        sScales = &fScales;
        fScales.emplace_back().InitFromName("Major");
        fScales.emplace_back().InitFromName("Minor");
        MusicLookup lookup = GetMusicLookup();
        lookup.CountScales = [] { return int32(sScales->size()); };
        lookup.ScaleAt = [](int32 index) -> const Scale* {
            return index >= 0 && index < int32(sScales->size()) ? &(*sScales)[size_t(index)]
                                                                : nullptr;
        };
        lookup.FindScale = [](const char* name) -> const Scale* {
            for (const Scale& scale : *sScales) {
                if (scale.name == name)
                    return &scale;
            }
            return nullptr;
        };
        SetMusicLookup(lookup);
    }
    ~MidiChordDetectionTest() override { sScales = nullptr; }

    // Loads and classifies; ASSERTs may not return a value, so failures show in the load.
    void Load(MidiImportContext& context, const Bytes& file)
    {
        PString error;
        PString notes;
        ASSERT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes))
            << error.String();
        context.ClassifyTracks();
    }

    // Four bars of 4/4 at 96 per quarter holding a C major triad.
    static TrackBytes CMajorBars()
    {
        TrackBytes notes;
        notes.On(0, 0, 60).On(0, 0, 64).On(0, 0, 67);
        notes.Off(4 * 384, 0, 60).Off(4 * 384, 0, 64).Off(4 * 384, 0, 67);
        return notes;
    }

    static inline std::deque<Scale>* sScales = nullptr;
    musictest::FakeChordVocabulary fVocabulary;
    std::deque<Scale> fScales;
};

} // namespace

TEST_F(MidiChordDetectionTest, ChordMarkers)
{
    const struct {
        const char* text;
        bool chord;
    } cases[] = {
        {"C", true},   {"Am", true},   {"C7", true},     {"F#m7/C#", true}, {"A9", true},
        {"G11", true}, {"C13", true},  {"G13", true},    {"Bb9/D", true},   {"Verse", false},
        {"", false},   {"A99", false}, {"C13/Q", false}, {"Z7", false},     {"13", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.chord, MidiImportContext::IsChordMarker(c.text));
    }
    EXPECT_FALSE(MidiImportContext::IsChordMarker(nullptr));
}

TEST_F(MidiChordDetectionTest, ChordsFromMarkers)
{
    TrackBytes conductor;
    conductor.Meta(0, 0x06, "C").Meta(384, 0x06, "Am").Meta(768, 0x06, "F").Meta(1152, 0x06, "G11");
    MidiImportContext context;
    Load(context, File(96, {conductor, CMajorBars()}));
    context.RunScaleAndChordDetection();
    const TObjectList<BasicChord*>& chords = context.DetectedChords();
    ASSERT_EQ(4, chords.Count());
    const struct {
        int32 start, length, root;
        const char* name;
    } expected[] = {
        {0, 1024, 0, "Major"},
        {1024, 1024, 9, "Minor"},
        {2048, 1024, 5, "Major"},
        {3072, 1024, 7, "Dominant 11th"},
    };
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].start, chords.ItemAt(i)->fStart);
        EXPECT_EQ(expected[i].length, chords.ItemAt(i)->fLength);
        EXPECT_EQ(expected[i].root, chords.ItemAt(i)->fRoot % 12);
        EXPECT_STREQ(expected[i].name, chords.ItemAt(i)->fName.String());
    }
    ASSERT_GE(context.DetectedScales().Count(), 1); // the notes still give the scale
    EXPECT_STREQ("Major", context.DetectedScales().ItemAt(0)->name.String());
    EXPECT_EQ(0, context.DetectedScales().ItemAt(0)->root);
}

TEST_F(MidiChordDetectionTest, AMarkerThatIsNoChordSendsDetectionToTheNotes)
{
    TrackBytes conductor;
    conductor.Meta(0, 0x06, "C").Meta(384, 0x06, "Verse").Meta(768, 0x06, "G");
    MidiImportContext context;
    Load(context, File(96, {conductor, CMajorBars()}));
    context.RunScaleAndChordDetection();
    const TObjectList<BasicChord*>& chords = context.DetectedChords();
    ASSERT_GE(chords.Count(), 1);
    for (const BasicChord* chord : chords) {
        EXPECT_EQ(0, chord->fRoot % 12); // all C major: none of the markers' G
        EXPECT_STREQ("Major", chord->fName.String());
    }
}

TEST_F(MidiChordDetectionTest, NotePreparation)
{
    TrackBytes melody;
    // At 96 per quarter: 93.75 -> 250 (moved to 256), 87 -> 232 (stays), 96 + 48 = 384.
    melody.Event(0, {0xFF, 0x03, 0x01, 'M'});
    melody.Note(93, 39, 0, 62);  // 248..352 (start 248 > 232 in its quarter: 256)
    melody.Note(150, 40, 0, 64); // 400..506
    melody.Note(300, 90, 0, 60); // 800..1040
    TrackBytes drums;
    drums.Note(0, 96, 9, 36);
    MidiImportContext context;
    Load(context, File(96, {melody, drums}));
    TArray<noteinfo> notes;
    int64 weights[12] = {};
    context.CollectDetectionNotes(notes, weights);
    ASSERT_EQ(3, notes.Count()); // the drums stay out
    EXPECT_EQ(256, notes[0].start);
    EXPECT_EQ(351, notes[0].last);
    EXPECT_EQ(400, notes[1].start);
    EXPECT_EQ(505, notes[1].last);
    EXPECT_EQ(95, weights[2]);
    EXPECT_EQ(105, weights[4]);
    EXPECT_EQ(239, weights[0]); // the drum's C (36) adds nothing

    // The detection takes the first start from the records: the quarter of the first note.
    context.SetTrimSilence(1);
    context.RunScaleAndChordDetection();
    EXPECT_EQ(0, context.FirstStart());
    // "trim_silence" takes a first start off every note; one that comes out negative goes.
    TArray<noteinfo> trimmed;
    int64 trimmedWeights[12] = {};
    context.SetFirstStart(256);
    context.CollectDetectionNotes(trimmed, trimmedWeights);
    ASSERT_EQ(2, trimmed.Count()); // 248 - 256 < 0
    EXPECT_EQ(144, trimmed[0].start);
    EXPECT_EQ(544, trimmed[1].start);
}

TEST_F(MidiChordDetectionTest, TheScaleWhoseChordLiesInTheFirstChordComesFirst)
{
    // A bar of A minor, a bar of C major: C major and A minor leave out nothing, and each
    // has one chord on its root, so the search alone puts C major first.
    TrackBytes conductor;
    conductor.Meta(0, 0x06, "Am").Meta(384, 0x06, "C");
    TrackBytes notes;
    notes.On(0, 0, 57).On(0, 0, 60).On(0, 0, 64);
    notes.Off(384, 0, 57).Off(384, 0, 60).Off(384, 0, 64);
    notes.On(384, 0, 60).On(384, 0, 64).On(384, 0, 67);
    notes.Off(768, 0, 60).Off(768, 0, 64).Off(768, 0, 67);
    MidiImportContext context;
    Load(context, File(96, {conductor, notes}));
    context.RunScaleAndChordDetection();
    ASSERT_EQ(2, context.DetectedChords().Count());
    const TObjectList<Scale*>& scales = context.DetectedScales();
    ASSERT_GE(scales.Count(), 2);
    EXPECT_STREQ("Minor", scales.ItemAt(0)->name.String());
    EXPECT_EQ(9, scales.ItemAt(0)->root);
    EXPECT_STREQ("Major", scales.ItemAt(1)->name.String());
    EXPECT_EQ(0, scales.ItemAt(1)->root);
}

TEST_F(MidiChordDetectionTest, DetectionStopsWellBeforeAFarOffNote)
{
    // A C major bar, then a note some 20 million quarter notes later: chords are detected
    // over the first 16384 quarter notes only, so the detection ends at once.
    TrackBytes notes = CMajorBars();
    notes.Note(0x7000000, 96, 0, 62);
    MidiImportContext context;
    Load(context, File(96, {notes}));
    context.RunScaleAndChordDetection();
    const TObjectList<BasicChord*>& chords = context.DetectedChords();
    ASSERT_GE(chords.Count(), 1);
    EXPECT_EQ(0, chords.ItemAt(0)->fRoot % 12);
    EXPECT_STREQ("Major", chords.ItemAt(0)->fName.String());
    for (const BasicChord* chord : chords)
        EXPECT_LE(chord->fStart, 16384 * 256);
}
