// Tests of the rhythm, melody and shape transfers and the connecting-note variations.
#include <gtest/gtest.h>

#include "phrase/SongContext.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

namespace {

// Replaces the rhythm stored in the controller, including the one its setup provides. The length
// is given separately because it is the cycle after which the rhythm repeats and may reach past
// the last note.
void SetRhythm(PhraseController& controller, std::initializer_list<std::pair<int32, int32>> notes,
               int32 length)
{
    controller.notes->events.MakeEmpty();
    for (const auto& [position, noteLength] : notes) {
        PhraseNoteEvent note;
        note.position = position;
        note.length = noteLength;
        controller.notes->AddEvent(note);
    }
    controller.length = length;
}

} // namespace

// Notes that start together or nearly so count as one onset: 0, 0 and 4 give a single note at 0.
// It ends at the next onset, 384, although the longest of them lasts 512 ticks; the last onset
// keeps its 100 ticks.
TEST(ExtractRhythmVariationTest, OneNotePerOnsetWithTheChosenForm)
{
    auto controller = MakeVariation(InitExtractRhythmVariation);
    struct Case {
        int32 choice;
        uint32 flags;
        // For the fixed-pitch choice this field holds the pitch itself, 60, rather than a place in
        // the chord.
        int32 noteIndex;
    } const cases[] = {
        {1, kNoteChordMode, 0}, {0, kNoteBassMode, 0}, {4, 0x201, -1}, {5, kNoteFixedPitch, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        controller->SetParamValue("setnote", float(c.choice));
        PhraseInstance instance;
        Fill(instance,
             {{0, 256, 60}, {0, 512, 64, 0, 100, kNoteChordMode, 1}, {4, 128, 67}, {384, 100, 60}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), (Spans{{0, 384}, {384, 100}}));
        for (const PhraseNoteEvent& note : instance.renderedNotes.events) {
            EXPECT_EQ(note.flags, c.flags);
            EXPECT_EQ(note.noteIndex, c.noteIndex);
        }
    }
}

// The rhythm the setup provides has eight eighths, so a note of a whole bar becomes eight pieces
// of 128 ticks, each with the velocity of the rhythm note it came from.
TEST(ApplyRhythmVariationTest, CutsAtTheRhythmAndSustains)
{
    auto controller = MakeVariation(InitApplyRhythmVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 1024}});
    controller->Apply(&instance, nullptr);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 8);
    for (int32 i = 0; i < 8; ++i) {
        EXPECT_EQ(instance.renderedNotes.events[i].position, i * 128);
        EXPECT_EQ(instance.renderedNotes.events[i].length, 128);
        EXPECT_EQ(instance.renderedNotes.events[i].velocity, controller->notes->events[i].velocity);
    }
    // Sustaining stretches each note to the start of the next and the last one to the phrase end,
    // 512 + 512 = 1024. The stretched notes are not cut again at the eighths between.
    controller->SetParamValue("sustainnotes", 1);
    Fill(instance, {{0, 64}, {256, 64}, {512, 64}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 256}, {256, 256}, {512, 512}}));
}

// Phrase note n takes the place of rhythm note n % 3, moved on by 1024 for each full pass. Note 7
// is in the third pass at its second place: 2 * 1024 + 256 = 2304. The lengths become the rhythm's
// 128.
TEST(RhythmMapperVariationTest, DirectMappingRepeatsTheRhythm)
{
    auto controller = MakeVariation(InitRhythmMapperVariation);
    controller->SetParamValue("mapping", 0);
    SetRhythm(*controller, {{0, 128}, {256, 128}, {512, 128}}, 1024);
    PhraseInstance instance;
    Fill(instance,
         {{0, 64}, {128, 64}, {256, 64}, {384, 64}, {512, 64}, {640, 64}, {768, 64}, {896, 64}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 128},
                                        {256, 128},
                                        {512, 128},
                                        {1024, 128},
                                        {1280, 128},
                                        {1536, 128},
                                        {2048, 128},
                                        {2304, 128}}));
    // The phrase ends where the next rhythm note would start, 2 * 1024 + 512 = 2560, not at the
    // end of the third pass.
    EXPECT_EQ(instance.renderedNotes.length, 2560);
    EXPECT_EQ(controller->notes->events.Count(), 3); // the stored rhythm stays
}

// The notes at 0 and 8 share one section of 256 ticks, which is laid over the 512 ticks between
// the two rhythm notes. Offsets double, so 8 lands on 512 + 16 = 528. Lengths do not scale: 64
// stays, and 600 is held to the section's 512.
TEST(RhythmMapperVariationTest, DirectMappingScalesWithinASection)
{
    auto controller = MakeVariation(InitRhythmMapperVariation);
    controller->SetParamValue("mapping", 0);
    controller->SetParamValue("opt", 0);
    SetRhythm(*controller, {{512, 256}, {1024, 256}}, 2048);
    PhraseInstance instance;
    // The phrase is 512 long, so the note at 256 opens a second section, which goes to the second
    // rhythm note at 1024.
    Fill(instance, {{0, 600}, {8, 64}, {256, 64}}, 512);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{512, 512}, {528, 64}, {1024, 64}}));
}

// In the second case a note starts exactly at the phrase end, 512, so its section has no ticks to
// scale. The phrase must then come back whole, with its length, rather than half mapped.
TEST(RhythmMapperVariationTest, NothingToMapLeavesThePhrase)
{
    auto controller = MakeVariation(InitRhythmMapperVariation);
    controller->SetParamValue("mapping", 0);
    struct Case {
        const char* name;
        std::initializer_list<Note> notes;
        bool emptyRhythm;
    } const cases[] = {
        {"an empty instance", {}, false},
        {"a section of no length", {{0, 64}, {512, 64}}, false},
        {"an empty rhythm", {{0, 64}, {256, 64}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the rhythm lasts for the rest of the loop because the controller is shared, so
        // this case has to be the last.
        if (c.emptyRhythm)
            controller->notes->events.MakeEmpty();
        PhraseInstance instance;
        Fill(instance, c.notes, 512);
        const Spans before = SpansOf(instance);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), before);
        EXPECT_EQ(instance.renderedNotes.length, 512);
    }
}

// With no track chosen and no song context there is no rhythm to follow, and the phrase has to
// pass through unchanged.
TEST(FollowTrackRhythmVariationTest, WithoutATrackNothingChanges)
{
    auto controller = MakeVariation(InitFollowTrackRhythmVariation);
    EXPECT_EQ(controller->flags, 0x80008000u);
    PhraseInstance instance;
    Fill(instance, {{0, 64}, {256, 64}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 64}, {256, 64}}));
}

TEST(ApplyMelodyVariationTest, MovesTheNearestNotesOntoTheMelody)
{
    auto controller = MakeVariation(InitApplyMelodyVariation);
    // Stops the test here on a null phrase, since the next line reads its name.
    ASSERT_NE(controller->phraseDef, nullptr);
    EXPECT_STREQ(controller->phraseDef->name.String(), "Simple 1-3-5-3");
    controller->SetParamValue("allnotes", 0);
    PhraseInstance instance;
    Fill(instance, {{0, 1024, 60, 0, 100, kNoteChordMode, 0},
                    {0, 1024, 64, 0, 100, kNoteChordMode, 1},
                    {0, 1024, 67, 0, 100, kNoteChordMode, 2}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 256}, {256, 256}, {512, 256}, {768, 256}}));
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{60, 64, 67, 64}));

    controller->SetParamValue("allnotes", 1);
    Fill(instance, {{0, 1024, 60, 0, 100, kNoteChordMode, 0},
                    {0, 1024, 64, 0, 100, kNoteChordMode, 1},
                    {0, 1024, 67, 0, 100, kNoteChordMode, 2}});
    controller->Apply(&instance, nullptr);
    // With "allnotes" on, the rest of the chord stays under the melody: four pieces of three notes
    // make 12.
    EXPECT_EQ(instance.renderedNotes.events.Count(), 12);
}

TEST(ApplyMelodyVariationTest, BackgroundExpressionScalesFirst)
{
    auto controller = MakeVariation(InitApplyMelodyVariation);
    controller->SetParamValue("bgexpr", 50);
    PhraseInstance instance;
    // The phrase length of 4096 keeps the note at 2048 inside the phrase although the melody has
    // ended by then.
    Fill(instance, {{2048, 100, 60, 0, 255}}, 4096); // past the melody: left alone but scaled
    controller->Apply(&instance, nullptr);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 1);
    EXPECT_EQ(instance.renderedNotes.events[0].velocity, 63);
    EXPECT_EQ(instance.renderedNotes.events[0].position, 2048);
}

TEST(ApplyShapeVariationTest, WithoutAPhraseNothingChanges)
{
    auto controller = MakeVariation(InitApplyShapeVariation);
    // Takes away any phrase the setup provided, so that Apply meets a null one.
    controller->phraseDef.reset();
    PhraseInstance instance;
    Fill(instance, {{0, 128}, {512, 128}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 128}, {512, 128}}));
}

// The new notes take the last part of the chosen note, 128 ticks each, and are written as scale
// steps from the note they lead to. One note goes to 512 - 128 = 384; the double approach starts
// at 256 and comes from below, then from above.
TEST(InsertConnectingNotesVariationTest, StepsTowardTheTarget)
{
    struct Case {
        const char* name;
        float mode;
        std::vector<std::pair<int32, int32>> added; // position, scale steps
    } const cases[] = {
        {"approach from below a higher chord", 0, {{384, -1}}},
        {"from top", 2, {{384, 1}}},
        {"double approach", 4, {{256, -1}, {384, 1}}},
    };
    auto controller = MakeVariation(InitInsertConnectingNotesVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("numnotes", 1);
        controller->SetParamValue("mode", c.mode);
        PhraseInstance instance;
        // The last event is too short to qualify, so the first is the only one to choose.
        Fill(instance, {{0, 512, 60}, {512, 512, 67, 0, 100, kNoteChordMode, 2}, {1024, 512, 60}},
             1100);
        controller->Apply(&instance, nullptr);
        std::vector<std::pair<int32, int32>> added;
        for (const PhraseNoteEvent& note : instance.renderedNotes.events) {
            // The length singles out the inserted notes: the phrase's own are 512 long, and the
            // chosen one is left with 384 or 256.
            if (note.length == 128)
                added.emplace_back(note.position, note.scaleSteps);
        }
        EXPECT_EQ(added, c.added);
        // The chosen note must end exactly where the first inserted one starts, with no gap or
        // overlap.
        EXPECT_EQ(instance.renderedNotes.events[0].length, c.added.front().first);
    }
    controller->SetParamValue("numnotes", 0);
    PhraseInstance instance;
    // At a length of 1536 the last note fits whole, so it is the count of 0 alone that keeps notes
    // from being added.
    Fill(instance, {{0, 512, 60}, {512, 512, 67}, {1024, 512, 60}}, 1536);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 3);
}

TEST(InsertConnectionToNextPhraseVariationTest, LeadsIntoTheNextPitch)
{
    auto controller = MakeVariation(InitInsertConnectionToNextPhraseVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 1024, 60}});
    // This run leaves the instance as it was, so the second run below can use it without a refill.
    controller->Apply(&instance, nullptr); // no pitch to connect to
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 1024}}));

    SongContext context;
    context.Reset();
    // The variation reads the pitch it leads to from the context under this key. With 72 there,
    // the last 128 ticks of the note become a connecting note one scale step below the target.
    context.AddTimedValue('Xnot', 72);
    controller->Apply(&instance, &context);
    // An assertion rather than an expectation, because the second event is read right after it.
    ASSERT_EQ(SpansOf(instance), (Spans{{0, 896}, {896, 128}}));
    const PhraseNoteEvent& added = instance.renderedNotes.events[1];
    EXPECT_EQ(added.flags & kNoteScaleDegreeMode, kNoteScaleDegreeMode);
    EXPECT_EQ(added.scaleSteps, -1);
    EXPECT_EQ(added.velocity, 254);
}
