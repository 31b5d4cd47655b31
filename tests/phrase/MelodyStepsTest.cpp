// Melody options and the variation steps on basic note lists.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "phrase/MelodySteps.h"
#include "phrase/NoteList.h"
#include "tests/phrase/BasicNotes.h"

namespace {

using phrase_test::BasicSpans;

using phrase_test::MakeBasicNotes;
using Spans = std::vector<std::pair<int32, int32>>;

// Builds a step with a fixed seed pair, so that a test gives the same result on each run; seed 3
// becomes {3, 100}. The enabled field keeps its default, and what a, b and c mean depends on the
// type.
MelodyVariation Variation(int32 type, int32 a, int32 b, int32 c, uint64 seed)
{
    MelodyVariation variation;
    variation.type = type;
    variation.a = a;
    variation.b = b;
    variation.c = c;
    variation.seed = {seed, seed * 31 + 7};
    return variation;
}

} // namespace

TEST(MelodyStepsTest, MirrorsInTimeAndPitch)
{
    MelodyOptions options;
    options.mirrorFlags = 1;
    options.velocityRange = 0.0f;
    NoteList list = MakeBasicNotes({{0, 128}, {512, 256}});
    ApplyMelodyOptions(options, list, nullptr, false, false);
    // Each start becomes 1024 minus the old end: 1024 - 128 = 896 and 1024 - 768 = 256. The
    // expected spans are in order of time, so the notes trade places.
    EXPECT_EQ(BasicSpans(list), (Spans{{256, 256}, {896, 128}}));

    MelodyOptions pitch;
    pitch.mirrorFlags = 2;
    NoteList chord = MakeBasicNotes({{0, 10, 60}, {10, 10, 64}, {20, 10, 67}});
    chord.notes[1].octave = 1;
    ApplyMelodyOptions(pitch, chord, nullptr, false, false);
    // Each pitch becomes highest plus lowest minus itself, here 127 - pitch, which keeps the chord
    // within 60 to 67. The octave changes sign as well.
    EXPECT_EQ(phrase_test::BasicPitches(chord), (std::vector<int32>{67, 63, 60}));
    EXPECT_EQ(chord.notes[1].octave, -1);
    // ApplyMelodyOptions also writes to the options it is given. These are the pitches before
    // mirroring, since the first note is 67 afterwards.
    EXPECT_EQ(pitch.highestPitch, 67);
    EXPECT_EQ(pitch.lowestPitch, 60);
    EXPECT_EQ(pitch.firstPitch, 60);
}

// A note moved across the start is cut there: 50 to 200 becomes -50 to 100, leaving {0, 100}. One
// that ends before the start, here at -36, stays in the list with length -1, so code that reads
// the list must expect such entries.
TEST(MelodyStepsTest, PositionOffsetMarksButDoesNotRemove)
{
    MelodyOptions options;
    options.positionOffset = -100;
    NoteList list = MakeBasicNotes({{50, 150}, {0, 64}});
    ApplyMelodyOptions(options, list, nullptr, false, false);
    EXPECT_EQ(BasicSpans(list), (Spans{{0, 100}, {0, -1}}));
}

TEST(MelodyStepsTest, VariationsReplayAndDisabledOnesAreSkipped)
{
    MelodyOptions options;
    options.variations.Add(Variation(kMelodyDisplacementStep, 1, 1, 0, 3));
    options.variations.Add(Variation(kMelodyPitchStep, 3, 2, 2, 4));
    options.variations.Add(Variation(kMelodyMergeStep, 1, 0, 0, 5));
    options.variations.Add(Variation(kMelodySplitStep, 1, 0, 0, 6));
    options.variations.Add(Variation(kMelodyGraceNoteStep, 1, 0, 32, 7));
    const NoteList source = MakeBasicNotes(
        {{0, 256, 60}, {256, 256, 62}, {512, 512, 64}, {1024, 256, 67}, {1280, 768, 65}}, 2048);
    NoteList first = source;
    NoteList second = source;
    // The copy has to be taken before the first call, because that call changes options, as the
    // checks of weightModulus and applyFlag show.
    MelodyOptions same = options;
    ApplyMelodyOptions(options, first, nullptr, true, false);
    ApplyMelodyOptions(same, second, nullptr, true, false);
    EXPECT_EQ(BasicSpans(first), BasicSpans(second));
    EXPECT_EQ(phrase_test::BasicPitches(first), phrase_test::BasicPitches(second));
    EXPECT_EQ(options.weightModulus, 7);
    EXPECT_EQ(options.applyFlag, 1);

    // The same five steps are kept but switched off, so an unchanged list shows that enabled alone
    // decides whether a step runs.
    MelodyOptions disabled;
    disabled.variations = options.variations;
    for (MelodyVariation& variation : disabled.variations)
        variation.enabled = 0;
    NoteList untouched = source;
    ApplyMelodyOptions(disabled, untouched, nullptr, true, false);
    EXPECT_EQ(BasicSpans(untouched), BasicSpans(source));
    EXPECT_EQ(phrase_test::BasicPitches(untouched), phrase_test::BasicPitches(source));
}

// A step of 0 acts as 1 here. The two moves may fall on one note or on two, depending on the seed,
// so the test adds up the lowering and expects 2 in total.
TEST(MelodyStepsTest, PitchStepWithStepZeroMovesByOne)
{
    NoteList list = MakeBasicNotes({{0, 10, 60}, {10, 10, 60}, {20, 10, 60}});
    ApplyPitchStep(list, 2, 1, 0, {9, 10});
    int32 lowered = 0;
    for (const BasicNote& note : list.notes) {
        EXPECT_TRUE(note.pitch == 60 || note.pitch <= 59);
        lowered += 60 - note.pitch;
    }
    EXPECT_EQ(lowered, 2);
}

TEST(MelodyStepsTest, MergeStepSurvivesPitchlessAndNegativePitches)
{
    // Zero is no valid divisor, and in C++ the remainder of a negative pitch is not positive: -5 %
    // 12 is -5. The merge must cope with both, and with a note that has no pitch.
    for (const int32 modulus : {0, 5, 12, 40, -3}) {
        SCOPED_TRACE(modulus);
        MelodyOptions options;
        options.weightModulus = modulus;
        NoteList list = MakeBasicNotes({{0, 256, kPitchlessNote}, {256, 256, -5}, {512, 512, 64}});
        ApplyMergeStep(list, 2, options, {1, 2});
        // Two merges turn three groups into one, whatever the modulus.
        EXPECT_EQ(list.CountGroups(), 1);
        // Merged notes may grow into freed time but not past 1024, where the last source note
        // ends.
        for (const BasicNote& note : list.notes)
            EXPECT_LE(note.position + note.length, 1024);
    }
    // The lighter group goes and the other takes its time.
    MelodyOptions options;
    NoteList list = MakeBasicNotes({{0, 256, 61}, {256, 256, 60}, {512, 512, 64}});
    ApplyMergeStep(list, 1, options, {1, 2});
    // The 60 moves its start back from 256 to 0 and still ends at 512, so no gap is left where the
    // 61 was.
    EXPECT_EQ(BasicSpans(list), (Spans{{0, 512}, {512, 512}}));
    EXPECT_EQ(list.notes[0].pitch, 60);
}

TEST(MelodyStepsTest, SplitAndGraceNotes)
{
    NoteList list = MakeBasicNotes({{0, 1024, 60}}, 1024);
    ApplySplitStep(list, 1, {1, 2});
    // One note leaves the seed nothing to choose between, and it is cut into equal halves.
    EXPECT_EQ(BasicSpans(list), (Spans{{0, 512}, {512, 512}}));

    NoteList grace = MakeBasicNotes({{0, 256, 60}, {256, 256, 64}}, 512);
    ApplyGraceNoteStep(grace, 1, 2, 32, {1, 2});
    // The grace note takes its 32 ticks from the end of the note before it, 256 - 32 = 224, and
    // the note it leads to keeps its start. Its pitch is one above that note, 64 + 1.
    EXPECT_EQ(BasicSpans(grace), (Spans{{0, 224}, {224, 32}, {256, 256}}));
    EXPECT_EQ(grace.notes[1].pitch, 65);
}

TEST(MelodyStepsTest, ConnectionStepLeadsToTheTarget)
{
    NoteList previous = MakeBasicNotes({{0, 1024, 60}}, 1024);
    ApplyConnectionStep(previous, 62, 1, 64);
    // The connecting note is cut from the end of the last note, 1024 - 64 = 960, so the total
    // length stays the same. Its pitch lies between 60 and the target 62.
    EXPECT_EQ(BasicSpans(previous), (Spans{{0, 960}, {960, 64}}));
    EXPECT_EQ(previous.notes[1].pitch, 61);

    NoteList two = MakeBasicNotes({{0, 1024, 60}}, 1024);
    ApplyConnectionStep(two, 60, 2, 64);
    // With the target equal to the current pitch there is nothing in between, so the two notes
    // come down to 60 from above.
    EXPECT_EQ(phrase_test::BasicPitches(two), (std::vector<int32>{60, 62, 61}));

    MelodyOptions options;
    options.variations.Add(Variation(kMelodyConnectionStep, 1, 64, 0, 1));
    NoteList list = MakeBasicNotes({{0, 100, 62}});
    NoteList before = MakeBasicNotes({{0, 1024, 60}});
    ApplyMelodyOptions(options, list, &before, false, true);
    // Run through the options, this step adds its note to the previous list, which is why before
    // is passed by pointer and grows from one note to two.
    EXPECT_EQ(before.notes.Count(), 2);
}

TEST(MelodyStepsTest, AddVariationKeepsOneEntryPerType)
{
    ResetProcessRandomContext();
    MelodySegmentVariations segment;
    segment.AddVariation(600, 1, 0, 0);
    MelodyVariation& pitch = segment.AddVariation(400, 2, 1, 1);
    EXPECT_EQ(pitch.type, 400);
    EXPECT_EQ(pitch.enabled, 1);
    // Type 400 was added second but comes first, since entries are kept in ascending order of
    // type.
    EXPECT_EQ(segment.variations[0].type, 400);
    EXPECT_EQ(segment.variations[1].type, 600);
    // Adding a type that is already there returns the stored entry and ignores the new values, so
    // a stays 2 and not 9.
    MelodyVariation& again = segment.AddVariation(400, 9, 9, 9);
    EXPECT_EQ(again.a, 2);
    EXPECT_EQ(segment.variations.Count(), 2);
    // The caller passes no seed, so AddVariation has to give each entry its own.
    EXPECT_NE(segment.variations[0].seed, segment.variations[1].seed);
}

namespace {

// Negating INT32_MIN would overflow, so the mirrored offset and octave must stop at INT32_MAX.
TEST(MelodyMirrorExtremesTest, MirrorOfExtremePitchesSaturates)
{
    NoteList list;
    list.length = 1024;
    // The highest and lowest pitch add up to 4294967289, beyond int32, so the sum used for
    // mirroring is put to the test too.
    for (int32 pitch : {INT32_MAX - 5, INT32_MAX}) {
        BasicNote note;
        note.length = 128;
        note.pitch = pitch;
        note.semitone_offset = INT32_MIN;
        note.octave = INT32_MIN;
        list.notes.Add(note);
    }
    MelodyOptions options;
    options.mirrorFlags = 2;
    ApplyMelodyOptions(options, list, nullptr, false, false);
    for (const BasicNote& note : list.notes) {
        EXPECT_EQ(note.semitone_offset, INT32_MAX);
        EXPECT_EQ(note.octave, INT32_MAX);
    }
}

} // namespace
