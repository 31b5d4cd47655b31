// Pitch forms: the computation of one note and of a window of notes, the transposition of
// chords and scales, the encodings from MIDI pitches and back, the harmony annotation, the
// snapping styles and the marking of anticipated notes.
#include "phrase/NotePitch.h"

#include <gtest/gtest.h>

#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"

namespace {

// C major over the C major triad 60 64 67.
class NotePitchTest : public testing::Test {
protected:
    // The chord has no usable pitches until ResolveNotes has run against a scale, so the scale is
    // initialised first. googletest builds a new fixture for each test, so a test may alter these
    // two members without affecting another.
    void SetUp() override
    {
        major.InitFromName("Major");
        triad.InitFromName("tmp");
        triad.ResolveNotes(&major);
    }

    // The numeric fields are narrowed to int8, so callers must stay within -128 to 127. The length
    // of 64 gives the note an extent that the render pass can find in its window.
    PhraseNoteEvent Note(uint32 flags, int32 index, int32 steps = 0, int32 semitones = 0,
                         int32 octave = 0)
    {
        PhraseNoteEvent event;
        event.flags = flags;
        event.noteIndex = int8(index);
        event.scaleSteps = int8(steps);
        event.semitones = int8(semitones);
        event.octave = int8(octave);
        event.length = 64;
        return event;
    }

    // The pitch through both roads: ComputePitch, and a render pass over one event.
    void ExpectPitch(PhraseNoteEvent event, bool allowWrap, int32 expected)
    {
        // ComputePitch can change the event's flags, for example the wrap mark, so it works on a
        // copy and the render pass starts from the untouched event.
        PhraseNoteEvent single = event;
        EXPECT_EQ(single.ComputePitch(&triad, &major, false, allowWrap, 0, 0, false), expected);
        TArray<PhraseNoteEvent> events;
        events.Add(event);
        PitchPassSettings settings;
        settings.allowWrap = allowWrap;
        TransposeEventPitches(events, 0, 1024, &triad, &major, settings, nullptr);
        EXPECT_EQ(events[0].pitch, expected);
    }

    Scale major;
    BasicChord triad;
};

// An index beyond the chord continues in the next octave, rounding down for negatives: -4 is two
// octaves below the note at index 2, so 67 - 24 = 43. Counting from the top adds one chord length
// to a negative index, so -1 is 67 itself. The results for -128 and 127 are not held to the MIDI
// range; -128 is -43 * 3 + 1, which gives 64 - 43 * 12 = -452.
TEST_F(NotePitchTest, ChordNoteIndexes)
{
    // The expected values divide indexes by three, so a chord with another note count would make
    // the whole table meaningless.
    ASSERT_EQ(triad.fVoicedCount, 3);
    const struct {
        int32 index;
        uint32 flags;
        bool allowWrap;
        int32 expected;
    } cases[] = {
        {0, kNoteChordMode, false, 60},
        {1, kNoteChordMode, false, 64},
        {2, 0, false, 67}, // a word of 0 is chord-note mode
        {3, kNoteChordMode, false, 72},
        {4, kNoteChordMode, false, 76},
        {-1, kNoteChordMode, false, 55},
        {-4, kNoteChordMode, false, 43},
        {-1, kNoteChordMode | kNoteCountFromTop, false, 67},
        {-3, kNoteChordMode | kNoteCountFromTop, false, 60},
        {-4, kNoteChordMode | kNoteCountFromTop, false, 55},
        {3, kNoteChordMode | kNoteMayWrap, false, kNoPitch},
        {3, kNoteChordMode | kNoteMayWrap, true, 72}, // span below an octave: no bonus
        {-128, kNoteChordMode, false, ((-127) / 3) * 12 + 64 - 12},
        {127, kNoteChordMode, false, (127 / 3) * 12 + 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " flags " << c.flags);
        ExpectPitch(Note(c.flags, c.index), c.allowWrap, c.expected);
    }
}

TEST_F(NotePitchTest, WrapMarksTheNoteAndAWideChordAddsAnOctave)
{
    BasicChord wide = triad;
    wide.fVoicedNotes[2] = 76; // 60 64 76 spans more than an octave
    // The event starts with the wrap mark already set, so the refused call has to clear it rather
    // than merely leave it unset. When wrapping is allowed, index 3 gives 60 + 12 for the wrap and
    // another 12 because the chord spans 16 semitones, hence 84.
    PhraseNoteEvent event = Note(kNoteChordMode | kNoteMayWrap | kNoteWrapped, 3);
    PhraseNoteEvent refused = event;
    EXPECT_EQ(refused.ComputePitch(&wide, &major, false, false, 0, 0, false), kNoPitch);
    EXPECT_EQ(refused.flags & kNoteWrapped, 0u);
    EXPECT_EQ(event.ComputePitch(&wide, &major, false, true, 0, 0, false), 84);
    EXPECT_NE(event.flags & kNoteWrapped, 0u);
}

// Degrees wrap by seven the way chord notes wrap by their count. Degree -8 is -2 * 7 + 6, so 71 -
// 24 = 47. For -128 the remainder is degree 5, nine semitones above the root, and the octave count
// is -19; the expression in the table reaches the same -159 through truncating division.
TEST_F(NotePitchTest, ScaleDegreeIndexes)
{
    const struct {
        int32 index;
        uint32 flags;
        bool allowWrap;
        int32 expected;
    } cases[] = {
        {0, kNoteScaleDegreeMode, false, 60},
        {2, kNoteScaleDegreeMode, false, 64},
        {7, kNoteScaleDegreeMode, false, 72},
        {8, kNoteScaleDegreeMode, false, 74},
        {-1, kNoteScaleDegreeMode, false, 59},
        {-8, kNoteScaleDegreeMode, false, 47},
        {-1, kNoteScaleDegreeMode | kNoteCountFromTop, false, 71},
        {-8, kNoteScaleDegreeMode | kNoteCountFromTop, false, 59},
        {7, kNoteScaleDegreeMode | kNoteMayWrap, false, kNoPitch},
        {7, kNoteScaleDegreeMode | kNoteMayWrap, true, 72},
        {-128, kNoteScaleDegreeMode, false, ((-127) / 7) * 12 + 9 + 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "degree " << c.index << " flags " << c.flags);
        ExpectPitch(Note(c.flags, c.index), c.allowWrap, c.expected);
    }
}

// Scale steps come first, then semitones, then the octave: 60 goes two steps to 64, one semitone
// to 65 and an octave down to 53. Snapping follows the semitones, so 60 + 3 = 63 ends on 62. The
// order matters because a scale step from a shifted pitch could cover another distance. A first
// step from outside the scale goes to the neighbouring scale note, as 61 to 62 shows.
TEST_F(NotePitchTest, OffsetsApplyInOrder)
{
    const struct {
        const char* what;
        PhraseNoteEvent event;
        int32 expected;
    } cases[] = {
        {"step up from a scale note", Note(kNoteAbsoluteMode, 60, 1), 62},
        {"step up from outside", Note(kNoteAbsoluteMode, 61, 1), 62},
        {"step down", Note(kNoteAbsoluteMode, 60, -1), 59},
        {"three steps down", Note(kNoteAbsoluteMode, 60, -3), 55},
        {"steps, semitones, octave", Note(kNoteAbsoluteMode, 60, 2, 1, -1), 53},
        {"snap down without the up bit", Note(kNoteAbsoluteMode | kNoteSnapRule, 61), 60},
        {"snap up with it", Note(kNoteAbsoluteMode | kNoteSnapRule | kNoteSnapUp, 61), 62},
        {"snap a note in the scale", Note(kNoteAbsoluteMode | kNoteSnapRule, 64), 64},
        {"snap after the semitones", Note(kNoteAbsoluteMode | kNoteSnapRule, 60, 0, 3), 62},
        {"snap a negative pitch", Note(kNoteAbsoluteMode | kNoteSnapRule, -11), -12},
        {"fixed pitch", Note(kNoteFixedPitch, 61, 0, 0, 1), 73},
        {"bass", Note(kNoteBassMode, 0, 1), 62},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPitch(c.event, false, c.expected);
    }
}

TEST_F(NotePitchTest, NothingToComputeFromGivesNoPitch)
{
    // One event meets a missing chord, a missing scale and a chord without notes. The last
    // argument of ComputePitch asks it to resolve the chord itself, which is why the later call
    // succeeds with a chord that was merely named.
    PhraseNoteEvent event = Note(kNoteChordMode, 0);
    BasicChord empty;
    EXPECT_EQ(event.ComputePitch(nullptr, &major, false, false, 0, 0, false), kNoPitch);
    EXPECT_EQ(event.ComputePitch(&triad, nullptr, false, false, 0, 0, false), kNoPitch);
    EXPECT_EQ(event.ComputePitch(&empty, &major, false, false, 0, 0, false), kNoPitch);
    // Resolving on request gives the empty chord's notes first.
    BasicChord unresolved;
    unresolved.InitFromName("tmp");
    EXPECT_EQ(event.ComputePitch(&unresolved, &major, false, false, 0, 0, true), 60);

    Scale degreeless;
    degreeless.InitFromName("Unknown");
    PhraseNoteEvent degree = Note(kNoteScaleDegreeMode, 1);
    EXPECT_EQ(degree.ComputePitch(&triad, &degreeless, false, false, 0, 0, false), kNoPitch);
    // A flag word holding just the selection is not zero, so it does not count as chord-note mode
    // the way an empty word does. It names no pitch form, and the two scale steps have no base to
    // start from.
    PhraseNoteEvent selectedOnly = Note(kNoteSelected, 0, 2);
    EXPECT_EQ(selectedOnly.ComputePitch(&triad, &major, false, false, 0, 0, false), kNoPitch);
}

// ComputePitch sorts an inverted chord before indexing it: 60 64 67 raised by 5 becomes 67 72 76,
// so index 0 gives 67. Octave mode needs an amount of 6 before a chord moves, while 5 already
// moves a scale degree by an octave. An oversized amount is limited before use, so a fixed pitch
// of 0 moved by 100000 ends at 127.
TEST_F(NotePitchTest, ComputePitchWithTransposition)
{
    const struct {
        const char* what;
        PhraseNoteEvent event;
        int32 mode;
        int32 amount;
        int32 expected;
    } cases[] = {
        {"inverted chord is sorted", Note(kNoteChordMode, 0), 1, 5, 67},
        {"top of the inverted chord", Note(kNoteChordMode, 2), 1, 5, 76},
        {"chord down by inversions", Note(kNoteChordMode, 2), 1, -5, 60},
        {"octave mode rounds 6 up", Note(kNoteChordMode, 0), 3, 6, 72},
        {"octave mode rounds 5 down", Note(kNoteChordMode, 0), 3, 5, 60},
        {"degree moves along the scale", Note(kNoteScaleDegreeMode, 0), 1, 2, 62},
        {"degree by whole octaves", Note(kNoteScaleDegreeMode, 0), 3, 5, 72},
        {"degree from the root", Note(kNoteScaleDegreeMode, 2), 2, 2, 65},
        {"fixed pitch moves", Note(kNoteFixedPitch, 60), 1, 5, 65},
        {"fixed pitch kept", Note(kNoteFixedPitch | kNoteNotTransposed, 60), 1, 5, 60},
        {"bass up to the next octave", Note(kNoteBassMode, 0), 1, 5, 72},
        {"bass by rounded octaves", Note(kNoteBassMode, 0), 3, -6, 48},
        {"absolute ignores it", Note(kNoteAbsoluteMode, 50), 1, 5, 50},
        {"huge amounts are held", Note(kNoteFixedPitch, 0), 1, 100000, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, because the table is const and ComputePitch may write to its
        // event.
        PhraseNoteEvent event = c.event;
        EXPECT_EQ(event.ComputePitch(&triad, &major, true, false, c.mode, c.amount, false),
                  c.expected);
    }
}

// The pass differs from ComputePitch in two ways. It transposes the chord in place without sorting
// in mode 1, so index 0 gives 72 instead of 67. For bass notes it takes whole octaves rounded
// down, so 13 gives one octave up and -1 one octave down. Keep both sets of expectations apart
// when changing either path.
TEST_F(NotePitchTest, RenderPassTransposesChordAndScaleOnce)
{
    const struct {
        const char* what;
        PhraseNoteEvent event;
        int32 mode;
        int32 amount;
        int32 expected;
    } cases[] = {
        // The pass keeps the order the inversion left: 72 76 67.
        {"chord index 0 unsorted", Note(kNoteChordMode, 0), 1, 5, 72},
        {"chord index 2 unsorted", Note(kNoteChordMode, 2), 1, 5, 67},
        {"mode 2 sorts", Note(kNoteChordMode, 0), 2, 5, 67},
        {"scale list moved along itself", Note(kNoteScaleDegreeMode, 6), 1, 2, 72},
        {"bass whole octaves up", Note(kNoteBassMode, 0), 1, 13, 72},
        {"bass rounded away downwards", Note(kNoteBassMode, 0), 1, -1, 48},
        {"fixed pitch moves without the flag", Note(kNoteFixedPitch, 60), 1, -3, 57},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TArray<PhraseNoteEvent> events;
        events.Add(c.event);
        PitchPassSettings settings;
        settings.transpose = true;
        settings.transposeMode = c.mode;
        settings.transposeAmount = c.amount;
        TransposeEventPitches(events, 0, 1024, &triad, &major, settings, nullptr);
        EXPECT_EQ(events[0].pitch, c.expected);
    }

    // A guitar-voiced track keeps its chord notes; a fixed pitch moves even without the
    // transpose switch.
    TArray<PhraseNoteEvent> events;
    // The two events share one list so that a single pass shows both rules: the chord note ignores
    // the amount because its voicing is kept, while the fixed pitch does not.
    events.Add(Note(kNoteChordMode, 0));
    events.Add(Note(kNoteFixedPitch, 60));
    PitchPassSettings settings;
    settings.transpose = true;
    settings.transposeMode = 1;
    settings.transposeAmount = 5;
    settings.keepChordVoicing = true;
    TransposeEventPitches(events, 0, 1024, &triad, &major, settings, nullptr);
    EXPECT_EQ(events[0].pitch, 60);
    settings.transpose = false;
    // The second pass gives 65 again, not 70, because the pitch is derived from the note index and
    // not from the pitch stored by the first pass.
    TransposeEventPitches(events, 0, 1024, &triad, &major, settings, nullptr);
    EXPECT_EQ(events[1].pitch, 65);
}

TEST_F(NotePitchTest, RenderPassWindowRemovalAndRange)
{
    TArray<PhraseNoteEvent> events;
    // A stored pitch of 1 serves as a marker: it survives just where the pass skipped the event,
    // since no event here computes to 1.
    auto add = [&events](PhraseNoteEvent event, int32 position, int32 timingOffset) {
        event.position = position;
        event.timingOffset = timingOffset;
        event.pitch = 1;
        events.Add(event);
    };
    add(Note(kNoteChordMode, 0), 100, 0);   // before the window
    add(Note(kNoteChordMode, 1), 256, 0);   // in it
    add(Note(kNoteChordMode, 2), 500, -20); // grid start 520: past it
    add(Note(kNoteChordMode, 3), 520, 20);  // grid start 500: in it
    add(Note(kNoteChordMode | kNoteToRemove, 0), 300, 0);
    add(Note(kNoteAbsoluteMode, 100, 0, 0, 10), 400, 0); // 220: outside the tracked range
    add(Note(kNoteChordMode | kNoteMayWrap, 3), 410, 0); // no wrap allowed: silent
    PhraseNoteEvent free;
    free.flags = kNoteFreeSlot;
    free.pitch = 7;
    events.Add(free);
    events[7].position = 300;

    PitchRange range{0, 127};
    PitchPassSettings settings;
    // The window is given as start and length, covering 256 to 512, and notes are placed by grid
    // start, which is the position minus the timing offset. That puts the note at 500 with offset
    // -20 outside and the one at 520 with offset 20 inside. Notes marked for removal and refused
    // wraps are silenced, while the free slot keeps its old pitch.
    TransposeEventPitches(events, 256, 256, &triad, &major, settings, &range);
    const int16 expected[] = {1, 64, 1, 72, kNoPitch, 220, kNoPitch, 7};
    for (int32 i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].pitch, expected[i]);
    }
    EXPECT_EQ(events[7].flags, kNoteFreeSlot);
    // Just 64 and 72 count towards the range. The removed note would otherwise have brought the
    // lowest pitch down to 60, and 220 is stored in its event but left out of the highest.
    EXPECT_EQ(range.highest, 72);
    EXPECT_EQ(range.lowest, 64);

    // A note that straddles song tick 0 is recomputed whatever the window.
    TArray<PhraseNoteEvent> straddling;
    straddling.Add(Note(kNoteChordMode, 2));
    straddling[0].length = 200;
    // With the instance at -100 and a length of 200, the note sounds from song tick -100 to 100.
    // The window at 5000 is far away, so the new pitch can come just from the rule for tick 0.
    settings.instancePosition = -100;
    TransposeEventPitches(straddling, 5000, 10, &triad, &major, settings, nullptr);
    EXPECT_EQ(straddling[0].pitch, 67);

    // No scale: nothing happens. No chord: the chord "tmp".
    TArray<PhraseNoteEvent> untouched;
    untouched.Add(Note(kNoteChordMode, 1));
    untouched[0].pitch = 5;
    // Back to 0 first, so the note no longer straddles tick 0 and the two calls below test just
    // the missing scale and the missing chord.
    settings.instancePosition = 0;
    TransposeEventPitches(untouched, 0, 1024, &triad, nullptr, settings, nullptr);
    EXPECT_EQ(untouched[0].pitch, 5);
    TransposeEventPitches(untouched, 0, 1024, nullptr, &major, settings, nullptr);
    EXPECT_EQ(untouched[0].pitch, 64);
}

TEST_F(NotePitchTest, RenderPassLeavesNotesWithoutAPitchFormAlone)
{
    TArray<PhraseNoteEvent> events;
    events.Add(Note(kNoteSelected, 0, 1, 2, 1));
    events[0].pitch = 60;
    PitchPassSettings settings;
    // Several passes are run because an offset applied to the stored pitch would add up. This
    // event carries a step, two semitones and an octave, so any use of them would move 60 further
    // with each pass.
    for (int32 pass = 0; pass < 3; pass++)
        TransposeEventPitches(events, 0, 1024, &triad, &major, settings, nullptr);
    EXPECT_EQ(events[0].pitch, 60);
}

// Raising by inversion moves the lowest notes up an octave where they stand, so 60 64 67 becomes
// 72 76 67, and mode 2 sorts the result. The limit applies to the amount, not to the pitches: a
// huge amount still gives 192 196 187, the result for 5 with ten more octaves on top. Downwards in
// octave mode the limit gives eleven octaves, 60 - 132 = -72.
TEST(PitchTranspositionTest, TransposeChordVoicing)
{
    const struct {
        const char* what;
        int32 mode;
        int32 amount;
        bool guitarShape;
        std::vector<int16> expected;
    } cases[] = {
        {"inversions up", 1, 5, false, {72, 76, 67}},
        {"inversions up, sorted", 2, 5, false, {67, 72, 76}},
        {"inversions down", 1, -5, false, {60, 52, 55}},
        {"octave mode, 5 is no octave", 3, 5, false, {60, 64, 67}},
        {"octave mode, 6 is one", 3, 6, false, {72, 76, 79}},
        {"octave mode, -6 is one down", 3, -6, false, {48, 52, 55}},
        {"mode 0", 0, 5, false, {60, 64, 67}},
        {"guitar shape", 1, 5, true, {60, 64, 67}},
        {"held to the MIDI range", 1, 1000000, false, {192, 196, 187}},
        {"held downwards too", 3, -1000000, false, {-72, -68, -65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The array is rebuilt for each row because the function writes its result over the input.
        std::vector<int16> pitches = {60, 64, 67};
        TransposeChordVoicing(c.mode, c.amount, 3, pitches.data(), c.guitarShape);
        EXPECT_EQ(pitches, c.expected);
    }
    // Equal pitches and extremes still end.
    int16 same[] = {60, 60};
    TransposeChordVoicing(1, 1, 2, same, false);
    EXPECT_EQ(same[0], 72);
    EXPECT_EQ(same[1], 84);
    // The top value already sits at the int16 maximum, so raising it must not wrap round to a
    // negative pitch.
    int16 extremes[] = {INT16_MIN, INT16_MAX};
    TransposeChordVoicing(1, 127, 2, extremes, false);
    EXPECT_EQ(extremes[1], INT16_MAX);
}

// The extra pitch follows the chord by octaves until it lies clear of it. Going down, 70 passes 58
// and stops at 46, under the new lowest note 52. Going up, 50 passes 62 and 74 and stops at 86,
// over the new top 76. Mode 2 also sorts the chord, mode 1 leaves its order.
TEST(PitchTranspositionTest, FitPitchesToRange)
{
    int16 pitches[] = {60, 64, 67};
    int16 extra = 70;
    FitPitchesToRange(-5, 1, 3, pitches, extra);
    EXPECT_EQ(std::vector<int16>(pitches, pitches + 3), (std::vector<int16>{60, 52, 55}));
    EXPECT_EQ(extra, 46);

    int16 up[] = {60, 64, 67};
    int16 upExtra = 50;
    FitPitchesToRange(5, 2, 3, up, upExtra);
    EXPECT_EQ(std::vector<int16>(up, up + 3), (std::vector<int16>{67, 72, 76}));
    EXPECT_EQ(upExtra, 86);

    int16 single[] = {60};
    int16 singleExtra = 60;
    FitPitchesToRange(5, 1, 1, single, singleExtra); // one pitch still moves and ends
    EXPECT_EQ(single[0], 72);
    EXPECT_EQ(singleExtra, 72);

    int16 kept[] = {60, 64};
    int16 keptExtra = 1;
    // An amount of 0 and a mode of 0 are each enough to leave both the chord and the extra pitch
    // alone.
    FitPitchesToRange(0, 1, 2, kept, keptExtra);
    FitPitchesToRange(5, 0, 2, kept, keptExtra);
    EXPECT_EQ(kept[0], 60);
    EXPECT_EQ(keptExtra, 1);
}

// The amount is in semitones and the result a degree index. Where the target falls between two
// scale notes, the lower one is taken: degree 0 up 1 reaches no new degree and stays 0, and degree
// 9 up 2 gives 10. Octave mode moves by seven degrees even for an amount of -1. For -100, the
// degree within the octave is 5, two semitones up is 6, hence -99.
TEST(PitchTranspositionTest, ScaleDegreesAndValues)
{
    Scale major;
    major.InitFromName("Major");
    const struct {
        int32 index;
        int32 mode;
        int32 amount;
        int32 expected;
    } indexCases[] =
        {
            {0, 1, 2, 1}, {0, 1, 1, 0},  {3, 1, 2, 4},      {2, 1, -2, 1},
            {0, 2, 2, 1}, {0, 3, 5, 7},  {0, 3, -1, -7},    {4, 0, 5, 4},
            {4, 1, 0, 4}, {9, 1, 2, 10}, {-100, 1, 2, -99}, // indexes past the table wrap by
                                                            // octaves
        };
    for (const auto& c : indexCases) {
        SCOPED_TRACE(testing::Message() << c.index << " mode " << c.mode << " by " << c.amount);
        EXPECT_EQ(TransposeScaleDegreeIndex(c.index, &major, c.mode, c.amount), c.expected);
    }
    EXPECT_EQ(TransposeScaleDegreeIndex(3, nullptr, 1, 2), 3);

    // Upwards, 4 + 2 = 6 is no scale note and becomes 5. Downwards by 1, just 0 and 5 find a scale
    // note below them; the others fall back to where they were, which leaves 4 twice in the list.
    const struct {
        int32 mode;
        int32 amount;
        std::vector<int16> expected;
    } valueCases[] = {
        {1, 2, {2, 4, 5, 7, 9, 11, 12}},       {2, 2, {2, 4, 5, 7, 9, 11, 12}},
        {3, 12, {12, 14, 16, 17, 19, 21, 23}}, {3, -1, {-12, -10, -8, -7, -5, -3, -1}},
        {1, -1, {-1, 2, 4, 4, 7, 9, 11}}, // only notes with a scale note in reach move
        {0, 5, {0, 2, 4, 5, 7, 9, 11}},
    };
    for (const auto& c : valueCases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " by " << c.amount);
        std::vector<int16> values = {0, 2, 4, 5, 7, 9, 11};
        TransposePitchValues(c.mode, c.amount, 7, values.data());
        EXPECT_EQ(values, c.expected);
    }
}

TEST_F(NotePitchTest, EncodeNotePitch)
{
    // The copy already holds the voiced notes of the higher octave, so it has to be resolved again
    // after fOctave changes. With the root at 48, pitch 55 is nearer to the root one octave up,
    // which explains the octave of 1 and the negative offsets in the bass rows.
    BasicChord low = triad; // root C in the octave of 48
    low.fOctave = 4;
    low.ResolveNotes(&major);
    // The expected fields are flags, note index, scale steps, semitones and octave. A row can be
    // checked by adding them up: bass 55 is 48 + 12, then three scale steps down through 59 and
    // 57. When scale steps cannot reach the pitch, as with 54 or 70, the encoding uses semitones
    // instead. The flags are plain numbers, so a change in the bit values shows up here.
    const struct {
        const char* what;
        int32 mode;
        int32 pitch;
        bool lowChord;
        EncodedPitch expected;
    } cases[] = {
        {"fixed", 6, 61, false, {0x4000, 61, 0, 0, 0}},
        {"degree", 0, 64, false, {18, 2, 0, 0, 0}},
        {"degree between two", 0, 61, false, {18, 0, 0, 1, 0}},
        {"degree an octave down", 0, 50, false, {18, 1, 0, 0, -1}},
        {"chord note", 1, 67, false, {17, 2, 0, 0, 0}},
        {"chord note plus semitones", 1, 69, false, {17, 2, 0, 2, 0}},
        {"chord note plus scale steps", 2, 69, false, {65, 2, 1, 0, 0}},
        {"outside the scale", 3, 70, false, {17, 0, 0, -2, 1}},
        {"bass plus steps", 4, 55, true, {192, 0, -3, 0, 1}},
        {"bass outside the scale", 4, 54, true, {144, 0, 0, -6, 1}},
        {"bass plus semitones", 5, 55, true, {144, 0, 0, -5, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BasicChord chord = c.lowChord ? low : triad;
        EncodedPitch out;
        EncodeNotePitch(c.mode, c.pitch, &major, &chord, out);
        EXPECT_EQ(out.flags, c.expected.flags);
        EXPECT_EQ(out.noteIndex, c.expected.noteIndex);
        EXPECT_EQ(out.scaleSteps, c.expected.scaleSteps);
        EXPECT_EQ(out.semitones, c.expected.semitones);
        EXPECT_EQ(out.octave, c.expected.octave);
    }
    EncodedPitch noScale;
    // Without a scale, the requested degree form is given up and the pitch is stored as a fixed
    // one.
    EncodeNotePitch(0, 62, nullptr, &triad, noScale);
    EXPECT_EQ(noScale.flags, 0x4000u);
    EXPECT_EQ(noScale.noteIndex, 62);
}

// Whatever the mode, a pitch encoded against a chord and scale computes back to itself.
TEST_F(NotePitchTest, EveryEncodingComputesBackToItsPitch)
{
    // A four-note chord on another root, G B D F, checks that the encoders do not depend on three
    // notes or on a root of C.
    BasicChord sevenths;
    const int16 intervals[] = {0, 4, 7, 10};
    sevenths.InitFromNotes("Dominant 7th", 4, intervals, false);
    sevenths.SetRootNote(7);
    sevenths.ResolveNotes(&major);
    for (BasicChord* chord : {&triad, &sevenths}) {
        for (int32 mode = 0; mode <= 6; mode++) {
            for (int32 pitch = 20; pitch <= 110; pitch++) {
                SCOPED_TRACE(testing::Message()
                             << chord->fName.String() << " mode " << mode << " pitch " << pitch);
                for (bool nearest : {false, true}) {
                    // Chord, scratch chord and encoding are new for each check, so nothing an
                    // encoder leaves behind can help or spoil the next one. The event then goes
                    // through ComputePitch with the same chord copy and no transposition, which
                    // would otherwise shift the result away from the pitch encoded.
                    BasicChord copy = *chord;
                    BasicChord scratch;
                    EncodedPitch encoded;
                    if (nearest)
                        EncodeNotePitchNearest(mode, pitch, scratch, &major, &copy, encoded);
                    else
                        EncodeNotePitch(mode, pitch, &major, &copy, encoded);
                    PhraseNoteEvent event;
                    ApplyEncodedPitch(encoded, event);
                    ASSERT_EQ(event.ComputePitch(&copy, &major, false, false, 0, 0, false), pitch)
                        << (nearest ? "nearest" : "plain");
                }
            }
        }
    }
}

TEST_F(NotePitchTest, NearestEncodingPrefersTheNoteAbove)
{
    BasicChord fifths;
    const int16 intervals[] = {0, 6};
    fifths.InitFromNotes("Tritone", 2, intervals, false);
    fifths.ResolveNotes(&major); // 60 66: 63 lies 3 from both
    BasicChord scratch;
    EncodedPitch out;
    // A plain encoding could describe 63 as 60 + 3. On equal distance the nearest form takes the
    // upper note, 66 - 3. For 69 the upper candidate is the first chord note an octave higher, so
    // the search has to look past the chord's own top note.
    EncodeNotePitchNearest(1, 63, scratch, &major, &fifths, out);
    EXPECT_EQ(out.flags, 17u);
    EXPECT_EQ(out.noteIndex, 1);
    EXPECT_EQ(out.semitones, -3);
    EXPECT_EQ(out.octave, 0);
    EncodeNotePitchNearest(1, 69, scratch, &major, &fifths, out); // 66 + 3 or 72 - 3
    EXPECT_EQ(out.noteIndex, 0);
    EXPECT_EQ(out.semitones, -3);
    EXPECT_EQ(out.octave, 1);
    EXPECT_EQ(fifths.fVoicedCount, 2); // the caller's chord is left alone
}

// Class 2 marks a chord tone and its index counts chord notes; class 1 marks a scale tone and its
// index counts degrees from 0, while the degree field counts from 1. The note's mode matters too:
// 64 is a chord tone, yet in degree mode it is class 1 with index 2. Class 0 stores the low byte
// of the pitch as the index. For -3 the pitch class is 9, giving index 5 and degree 6.
TEST_F(NotePitchTest, HarmonyAnnotation)
{
    const struct {
        const char* what;
        uint32 flags;
        int32 pitch;
        uint8 harmonyClass, harmonyIndex, degree, accidental;
    } cases[] = {
        {"chord root", kNoteChordMode, 60, 2, 0, 1, 0},
        {"chord third", kNoteChordMode, 76, 2, 1, 3, 0},
        {"fixed pitch on the fifth", kNoteFixedPitch, 67, 2, 2, 5, 0},
        {"chord mode, scale tone", kNoteChordMode, 62, 1, 1, 2, 0},
        {"degree mode on a chord tone", kNoteScaleDegreeMode, 64, 1, 2, 3, 0},
        {"outside the scale", kNoteChordMode, 61, 0, 61, 1, 1},
        {"no pitch", kNoteChordMode, kNoPitch, 0, uint8(kNoPitch & 0xFF), 5, 1},
        {"negative pitch", kNoteAbsoluteMode, -3, 1, 5, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhraseNoteEvent event;
        event.flags = c.flags;
        event.pitch = int16(c.pitch);
        event.UpdateHarmonyInfo(&triad, &major);
        EXPECT_EQ(event.harmonyClass, c.harmonyClass);
        EXPECT_EQ(event.harmonyIndex, c.harmonyIndex);
        EXPECT_EQ(event.degree, c.degree);
        EXPECT_EQ(event.accidental, c.accidental);
    }
    PhraseNoteEvent alone;
    alone.pitch = 61;
    alone.UpdateHarmonyInfo(nullptr, nullptr);
    EXPECT_EQ(alone.harmonyClass, 0);
    EXPECT_EQ(alone.harmonyIndex, 61);
}

TEST_F(NotePitchTest, ClosestChordVoicing)
{
    // The references are copies of the triad with just the voiced notes replaced, so they differ
    // from it in inversion or octave but not in harmony. The result must keep the chord's pitch
    // classes and take the reference's position.
    BasicChord firstInversion = triad;
    const int16 inverted[] = {64, 67, 72};
    std::copy(inverted, inverted + 3, firstInversion.fVoicedNotes);
    BasicChord low = triad;
    const int16 lowNotes[] = {36, 40, 43};
    std::copy(lowNotes, lowNotes + 3, low.fVoicedNotes);
    const struct {
        const char* what;
        const BasicChord* reference;
        std::vector<int16> expected;
    } cases[] = {
        {"no reference", nullptr, {60, 64, 67}},
        {"first inversion", &firstInversion, {64, 67, 72}},
        {"two octaves down", &low, {36, 40, 43}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BasicChord result = FindClosestChordVoicing(triad, &major, c.reference);
        ASSERT_EQ(result.fVoicedCount, 3);
        EXPECT_EQ(std::vector<int16>(result.fVoicedNotes, result.fVoicedNotes + 3), c.expected);
    }
    // A chord without notes has no voicing to search and must come back empty even when a
    // reference is given.
    BasicChord empty;
    EXPECT_EQ(FindClosestChordVoicing(empty, &major, &triad).fVoicedCount, 0);
}

// Style 1 goes down, 2 goes up and 3 goes to the nearest scale note. In a major scale each outside
// pitch lies one semitone from both neighbours, so style 3 meets a tie in these rows and takes the
// lower. Style 0 changes nothing. The row for -11 checks that a negative pitch finds its place in
// the octave by rounding down.
TEST_F(NotePitchTest, SnapPitchByStyle)
{
    const struct {
        int32 pitch;
        int32 style;
        int32 expected;
    } cases[] = {
        {61, 1, 60}, {61, 2, 62}, {61, 3, 60}, {63, 1, 62}, {63, 2, 64}, {63, 3, 62},
        {66, 1, 65}, {66, 2, 67}, {66, 3, 65}, {60, 2, 60}, {61, 0, 61}, {-11, 2, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " style " << c.style);
        EXPECT_EQ(SnapPitchByStyle(c.pitch, major, c.style), c.expected);
    }
}

// Beats are 256 ticks apart in song time, which is the instance position plus the note position. A
// note up to 23 ticks early is marked: 1001 is 23 before 1024 and gets -23, while 1000 is 24
// before and stays. With the instance at 266, position 240 is song tick 506 and gets -6, but 250
// is tick 516, already past the beat.
TEST(AnticipatedNotesTest, NotesJustBeforeABeatMoveOntoIt)
{
    const struct {
        int32 instancePosition;
        int32 position;
        int32 expectedOffset;
    } cases[] = {
        {0, 240, -16},  {0, 232, 7},    {0, 1001, -23}, {0, 1000, 7},
        {20, 220, -16}, {266, 240, -6}, {266, 250, 7},  {0, -10, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.instancePosition << " + " << c.position);
        TArray<PhraseNoteEvent> events;
        PhraseNoteEvent event;
        event.position = c.position;
        // A starting offset of 7 tells an event that was skipped from one that was written, since
        // no expected result for a marked note equals 7.
        event.timingOffset = 7;
        events.Add(event);
        MarkAnticipatedEvents(events, c.instancePosition);
        EXPECT_EQ(events[0].timingOffset, c.expectedOffset);
        if (c.expectedOffset != 7) {
            // The grid start subtracts the negative offset, so 240 with -16 gives 256. This
            // confirms that the sign of the offset moves the note forward onto the beat.
            EXPECT_EQ((events[0].GridStart() + c.instancePosition) % 256, 0);
        }
    }
}

} // namespace

namespace {

// A pitch written back into each form a note may have, under another chord than the one it
// was made under: the form stays (only a fixed note is a fixed note after), the pitch is the
// one asked for, and the flags outside the form (selection, lock) stay.
TEST_F(NotePitchTest, APitchWrittenInTheNotesOwnFormSoundsIt)
{
    // The chord is left unresolved here; the check further down works on a copy and asks
    // ComputePitch to resolve it.
    BasicChord minor;
    const int16 intervals[] = {0, 3, 7};
    minor.InitFromNotes("Minor", 3, intervals, false);
    minor.SetRootNote(2); // D minor
    const struct {
        const char* name;
        uint32 flags;
        uint32 mode; // the mode bit the form keeps
    } forms[] = {
        {"chord note plus steps", kNoteChordMode | kNoteScaleStepEncoding, kNoteChordMode},
        {"chord note plus semitones", kNoteChordMode | kNoteSemitoneEncoding, kNoteChordMode},
        {"scale degree", kNoteScaleDegreeMode | kNoteSemitoneEncoding, kNoteScaleDegreeMode},
        {"bass", kNoteBassMode | kNoteSemitoneEncoding, kNoteBassMode},
        {"fixed", kNoteFixedPitch, kNoteFixedPitch},
        {"absolute", kNoteAbsoluteMode, kNoteAbsoluteMode},
    };
    for (const auto& form : forms) {
        for (int32 pitch = 0; pitch <= 127; pitch++) {
            SCOPED_TRACE(testing::Message() << form.name << " pitch " << pitch);
            // The note begins with index 1 and one scale step. If writing the new pitch left that
            // old step in place, the computed pitch would be off, so all offsets of the form have
            // to be rewritten together.
            PhraseNoteEvent event = Note(form.flags | kNoteSelected | kNoteLocked, 1, 1, 0, 0);
            WritePitchInOwnMode(event, pitch, &major, &minor);
            EXPECT_EQ(event.pitch, pitch);
            EXPECT_EQ(event.flags & (kNoteSelected | kNoteLocked), kNoteSelected | kNoteLocked);
            BasicChord resolved = minor;
            // The stored pitch alone proves little, since it could be set without a matching
            // encoding. Computing it again from the form shows that a later render pass will
            // arrive at the same pitch.
            ASSERT_EQ(event.ComputePitch(&resolved, &major, false, false, 0, 0, true), pitch);
            // A form that cannot reach the pitch (past a degree's int8 range) keeps the pitch as
            // a fixed one; within these octaves every form reaches it.
            if (pitch >= 12 && pitch <= 115) {
                EXPECT_NE(event.flags & form.mode, 0u);
            }
        }
    }
}

// From a pitch outside the scale, the first step lands on the neighbouring degree: 61 goes to 62
// upwards and 60 downwards. Seven steps make an octave, and 71 to 72 crosses into the next one.
TEST(PitchStepTest, AScaleStepIsTheNextDegreeOfTheScale)
{
    Scale major;
    major.InitFromName("Major");
    const struct {
        int32 pitch;
        int32 steps;
        int32 expected;
    } cases[] = {
        {60, 1, 62}, {64, 1, 65}, {71, 1, 72}, {61, 1, 62}, {60, -1, 59},
        {61, -1, 60}, {60, 7, 72}, {60, -7, 48}, {65, 2, 69}, {60, 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " by " << c.steps);
        EXPECT_EQ(StepAlongScale(c.pitch, c.steps, &major), c.expected);
    }
    Scale none; // no degrees: semitones
    // Two steps are used because the fallback then gives 62, while two steps along a major scale
    // would give 64.
    EXPECT_EQ(StepAlongScale(60, 2, &none), 62);
    EXPECT_EQ(StepAlongScale(60, 2, nullptr), 62);
}

} // namespace
