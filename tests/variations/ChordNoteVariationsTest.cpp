// Tests of "Add Interval", "Add Chord Notes", "Spread Out Chord Notes" and "Show/Hide
// Non-Existent Chord Notes".
#include <gtest/gtest.h>

#include <algorithm>

#include "music/Scale.h"
#include "phrase/SongContext.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

namespace {

// (note index, scale steps, octave) of every note, sorted.
std::vector<std::tuple<int32, int32, int32>> FormsOf(const PhraseInstance& instance)
{
    std::vector<std::tuple<int32, int32, int32>> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.emplace_back(note.noteIndex, note.scaleSteps, note.octave);
    // Tuples sort by note index, then scale steps, then octave. Expected lists must be written in
    // that order, while the order in which a variation adds its notes does not matter.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(AddIntervalVariationTest, DefaultsAddAThirdAbove)
{
    auto controller = MakeVariation(InitAddIntervalVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 256, 60}});
    // No parameter is set, so the defaults act. With no song context the added note lies two scale
    // steps up and its pitch moves by the same two, from 60 to 62.
    controller->Apply(&instance, nullptr);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 2);
    EXPECT_EQ(FormsOf(instance),
              (std::vector<std::tuple<int32, int32, int32>>{{0, 0, 0}, {0, 2, 0}}));
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{60, 62}));
}

TEST(AddIntervalVariationTest, OctavesFollowTheScale)
{
    struct Case {
        int32 degrees;
        int32 steps;
    } const cases[] = {{7, -7}, {5, -5}};
    auto controller = MakeVariation(InitAddIntervalVariation);
    controller->SetParamValue("interval", 13); // Octave Below
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        SongContext context;
        context.Reset();
        // The octave is counted in degrees of the scale: 7 notes give -7 steps and 5 give -5,
        // while the octave field stays 0.
        context.GetScaleAt(0)->noteCount = c.degrees;
        PhraseInstance instance;
        Fill(instance, {{0, 256, 60}});
        controller->Apply(&instance, &context);
        EXPECT_EQ(FormsOf(instance),
                  (std::vector<std::tuple<int32, int32, int32>>{{0, c.steps, 0}, {0, 0, 0}}));
    }
}

TEST(AddIntervalVariationTest, PolyphonyStacksOctavesBelowAndMuteKeepsTheAdded)
{
    auto controller = MakeVariation(InitAddIntervalVariation);
    controller->SetParamValue("poly", 12);
    PhraseInstance instance;
    Fill(instance, {{0, 256, 60}});
    // Starting from 1 tells setting apart from lowering: lowered copies would begin at octave 0,
    // but the expected ones run from -1 to -5.
    instance.renderedNotes.events[0].octave = 1;
    controller->Apply(&instance, nullptr);
    std::vector<std::tuple<int32, int32, int32>> expected = {{0, 0, 1}, {0, 2, 1}};
    // The source and its third, plus five octaves of both, make 2 + 5 * 2 = 12 notes, the number
    // given as "poly".
    for (int32 down = 1; down <= 5; ++down) {
        expected.emplace_back(0, 0, -down); // the octave is set, not lowered
        expected.emplace_back(0, 2, -down);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FormsOf(instance), expected);

    controller->SetParamValue("poly", 2);
    controller->SetParamValue("muteorig", 1);
    // Fill starts the instance afresh. With "poly" at 2 there are no octave copies, and muting
    // drops 60 and 64, so only the added 62 and 66 remain.
    Fill(instance, {{0, 256, 60}, {256, 256, 64}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{62, 66}));
}

TEST(AddChordNotesVariationTest, FindsTheNextChordTone)
{
    auto controller = MakeVariation(InitAddChordNotesVariation);
    controller->SetParamValue("numchnotes", 0); // 1 chord note above
    PhraseInstance instance;
    Fill(instance, {{0, 256, 60}});
    controller->Apply(&instance, nullptr);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 2);
    // The added note directly follows its source. From 60 the next chord tone up is 64, which has
    // note index 1.
    const PhraseNoteEvent& added = instance.renderedNotes.events[1];
    EXPECT_EQ(added.pitch, 64);
    EXPECT_EQ(added.noteIndex, 1);
    EXPECT_EQ(added.flags, 0x41u);

    controller->SetParamValue("numchnotes", 4); // 2 chord notes below
    Fill(instance, {{0, 256, 60}});
    controller->Apply(&instance, nullptr);
    // Only the tone at the chosen distance is added, not those passed on the way: two chord tones
    // below 60 gives 52, and the result still has two notes.
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{60, 52}));
}

TEST(AddChordNotesVariationTest, ANoteWithoutRoomIsSkippedAndTheRestStillTreated)
{
    auto controller = MakeVariation(InitAddChordNotesVariation);
    controller->SetParamValue("numchnotes", 2); // 3 chord notes above
    PhraseInstance instance;
    // Nothing fits above pitch 127, so the first note gets no partner. The last two are given out
    // of time order, at 256 and then 128, so the position check below also proves that the result
    // is sorted.
    Fill(instance, {{0, 256, 127, 0, 100, kNoteFixedPitch, 127}, {256, 256, 60}, {128, 64, 60}});
    controller->Apply(&instance, nullptr);
    // Three source notes plus one added to each of the two at pitch 60.
    ASSERT_EQ(instance.renderedNotes.events.Count(), 5);
    int32 previous = INT32_MIN;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events) {
        EXPECT_GE(note.position, previous);
        previous = note.position;
        EXPECT_TRUE(IsMidiPitch(note.pitch));
    }
    // In order of position: 127 at 0, then 60 with its added 72 at 128, and the same pair at 256.
    // The third chord tone above 60 is 72.
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{127, 60, 72, 60, 72}));
}

TEST(SpreadOutChordNotesVariationTest, SchemesTable)
{
    auto controller = MakeVariation(InitSpreadOutChordNotesVariation);
    using Forms = std::vector<std::tuple<int32, int32, int32>>;
    // Each expected entry is note index, scale steps, octave. Scheme 1 turns three notes into
    // four: index 0 gains a copy one octave down, index 1 moves up one and index 2 stays. Scheme 8
    // replaces index 2 with copies at -3, -2 and -1. Scheme 42 must give the same as 1.
    struct Case {
        int32 scheme;
        Forms expected;
    } const cases[] = {
        {0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {1, {{0, 0, -1}, {0, 0, 0}, {1, 0, 1}, {2, 0, 0}}},
        {8, {{0, 0, 0}, {1, 0, 0}, {2, 0, -3}, {2, 0, -2}, {2, 0, -1}}},
        {42, {{0, 0, -1}, {0, 0, 0}, {1, 0, 1}, {2, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        controller->SetParamValue("extension", float(c.scheme));
        PhraseInstance instance;
        // The last field is the note index, which picks the offsets a scheme applies to that note.
        Fill(instance, {{0, 256, 60, 0, 100, kNoteChordMode, 0},
                        {0, 256, 64, 0, 100, kNoteChordMode, 1},
                        {0, 256, 67, 0, 100, kNoteChordMode, 2}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(FormsOf(instance), c.expected);
    }
    // Scheme 1 would split index 0 of a chord-mode note in two. A note in scale degree mode has to
    // come through unchanged.
    controller->SetParamValue("extension", 1);
    PhraseInstance degrees;
    Fill(degrees, {{0, 256, 60, 0, 100, kNoteScaleDegreeMode, 0}});
    controller->Apply(&degrees, nullptr);
    EXPECT_EQ(FormsOf(degrees), (Forms{{0, 0, 0}}));
    // Over a track the offsets add to the octave and move the pitch.
    Window w({0});
    Fill(w[0], {{0, 256, 60, 0, 100, kNoteChordMode, 1}});
    w[0].renderedNotes.events[0].octave = 1;
    controller->Apply(w.window, nullptr);
    // Scheme 1 is still set and raises index 1 by one octave: octave 1 + 1 = 2, and pitch 60 + 12
    // = 72.
    EXPECT_EQ(FormsOf(w[0]), (Forms{{1, 0, 2}}));
    EXPECT_EQ(PitchesOf(w[0]), (std::vector<int32>{72}));
}

TEST(ShowHideNonExistentChordNotesVariationTest, SetsAndClearsTheFlag)
{
    auto controller = MakeVariation(InitShowHideNonExistentChordNotesVariation);
    PhraseInstance instance;
    // The selected flag is there to show that bits other than 0x100 survive both directions.
    Fill(instance, {{0, 256, 60, 0, 100, kNoteChordMode | kNoteSelected, 3}});
    controller->SetParamValue("showhide", 1);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events[0].flags, kNoteChordMode | kNoteSelected | 0x100u);
    controller->SetParamValue("showhide", 0);
    // Runs on the same instance without a new Fill, so the flag set above is present and has to be
    // cleared.
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events[0].flags, kNoteChordMode | kNoteSelected);
}
