// The document context's timing operations: quantize, rests from a dropped MIDI file, rhythm
// displacement, slicing and the Rhythm tab's timing settings, each through its start mode and
// each leaving locked notes where they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/plugin/ContextOperationFixture.h"

namespace {

using namespace operation_test;

using KestrovaContextQuantizeTest = OperationTest;

// Eight different notes, one a quarter, the third locked.
PhraseNoteList EightNotes()
{
    PhraseNoteList notes;
    notes.Clear(2048);
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 200, 60 + i, i == 2 ? kNoteLocked : 0));
    return notes;
}

const PhraseNoteEvent* FindLocked(const PhraseNoteList& notes)
{
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree() && event.IsLocked())
            return &event;
    }
    return nullptr;
}

TEST_F(KestrovaContextQuantizeTest, QuantizeMovesStartsTowardTheGrid)
{
    const struct {
        const char* name;
        int32 division;
        float amount;
        uint32 flags; // of the note at 100
        int32 moved;  // where the note at 100 ends up
        int32 locked; // where the locked note at 300 ends up
    } cases[] = {
        {"off", -1, 1.0f, 0, 100, 300},
        {"1/4 whole", 0, 1.0f, 0, 0, 300},
        {"1/4 half", 0, 0.5f, 0, 50, 300},
        {"1/8", 1, 1.0f, 0, 128, 300},
        {"selected only", 1, 1.0f, kNoteSelected, 128, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Notes(
            1024, {Note(100, 50, 60, c.flags), Note(300, 50, 62, kNoteLocked), Note(700, 50, 64)}));
        context->quantize_division = c.division;
        context->quantize_amount = c.amount;
        const int32 history = context->History().Count();
        context->QuantizeNotes();
        const std::vector<int32> positions = Positions(Working());
        ASSERT_EQ(positions.size(), 3u);
        EXPECT_EQ(positions[0], c.moved);
        EXPECT_EQ(positions[1], c.locked);
        // Unselected notes stay when one is selected.
        if (c.flags == kNoteSelected) {
            EXPECT_EQ(positions[2], 700);
        }
        // An undo step where a note moved; none for "Off", which moves none.
        EXPECT_EQ(context->History().Count(), history + (c.division >= 0 ? 1 : 0));
        EXPECT_EQ(context->LastOperation(), 1);
    }
}

TEST_F(KestrovaContextQuantizeTest, QuantizeOffStillTrimsAndRepeatsFromTheStart)
{
    Install(Notes(1024, {Note(10, 200, 60), Note(100, 100, 60)}));
    context->quantize_division = -1;
    context->QuantizeNotes();
    ASSERT_EQ(Working().events.Count(), 2);
    EXPECT_EQ(Working().events[0].length, 90);

    // Dragging the amount: each change starts again from the notes before the first one.
    Install(Notes(1024, {Note(100, 50, 60)}));
    context->quantize_division = 0;
    for (const float amount : {0.5f, 0.25f, 1.0f}) {
        context->quantize_amount = amount;
        context->QuantizeNotes();
        EXPECT_EQ(Working().events[0].position, int32(100 - 100 * amount));
    }
}

TEST_F(KestrovaContextQuantizeTest, RestsFromMidi)
{
    Install(Notes(1024, {Note(0, 128, 60), Note(128, 128, 62), Note(256, 128, 64)}));
    const int32 history = context->History().Count();
    context->ApplyRestsFromMIDI();
    EXPECT_TRUE(views.Called("bubble Drop a MIDI file first"));
    EXPECT_EQ(context->History().Count(), history);
    EXPECT_EQ(context->LastOperation(), 22); // the snapshot stays taken
    EXPECT_EQ(Positions(Working()), (std::vector<int32>{0, 128, 256}));

    PhraseNoteList empty;
    empty.Clear(0);
    context->SetMidiRestNotes(empty);
    views.calls.clear();
    context->ApplyRestsFromMIDI();
    EXPECT_TRUE(views.Called("bubble Drop a MIDI file first"));

    // Rests of 128 ticks between the dropped notes.
    context->SetMidiRestNotes(
        Notes(1024, {Note(0, 128, 48), Note(256, 128, 48), Note(512, 128, 48)}));
    context->ApplyRestsFromMIDI();
    EXPECT_EQ(Positions(Working()), (std::vector<int32>{0, 256, 512}));
    EXPECT_EQ(context->History().Count(), history + 1);
    // The same file again gives the same rests.
    context->ApplyRestsFromMIDI();
    EXPECT_EQ(Positions(Working()), (std::vector<int32>{0, 256, 512}));
}

TEST_F(KestrovaContextQuantizeTest, RestsFromMidiKeepLockedNotes)
{
    Install(Notes(1024, {Note(0, 128, 60), Note(128, 128, 62, kNoteLocked), Note(256, 128, 64)}));
    context->SetMidiRestNotes(
        Notes(1024, {Note(0, 128, 48), Note(256, 128, 48), Note(512, 128, 48)}));
    context->ApplyRestsFromMIDI();
    const PhraseNoteEvent* locked = FindLocked(Working());
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->position, 128);
    EXPECT_EQ(locked->pitch, 62);
}

TEST_F(KestrovaContextQuantizeTest, DisplacementRepeatsItsChoices)
{
    const struct {
        int16 direction, scope, count;
        int32 offset;
    } cases[] = {
        {0, 0, 1, 0}, {1, 0, 2, 0}, {2, 0, 3, 128}, {0, 1, 1, 0}, {1, 1, 4, 64}, {2, 1, 2, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.direction) + " " + std::to_string(c.scope) + " " +
                     std::to_string(c.count) + " " + std::to_string(c.offset));
        Install(EightNotes());
        KestrovaOptions& o = context->Options();
        o.displacement_direction = c.direction;
        o.displacement_scope = c.scope;
        o.displacement_count = c.count;
        o.displacement_offset = c.offset;
        context->ApplyRhythmDisplacement(false, true);
        const std::vector<int32> first = Positions(Working());
        // A count change re-applies with the same random choices to the same notes.
        context->ApplyRhythmDisplacement(true, false);
        EXPECT_EQ(Positions(Working()), first);
        const PhraseNoteEvent* locked = FindLocked(Working());
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(locked->position, 512);
        EXPECT_EQ(locked->length, 200);
        EXPECT_EQ(locked->pitch, 62);
        EXPECT_EQ(context->LastOperation(), 20);
    }
}

TEST_F(KestrovaContextQuantizeTest, FixedSeedPinsTheDisplacement)
{
    auto run = [this] {
        ResetProcessRandomContext();
        Install(EightNotes());
        context->Options().displacement_direction = 2;
        context->Options().displacement_count = 2;
        context->ApplyRhythmDisplacement(false, true);
        return Positions(Working());
    };
    const std::vector<int32> first = run();
    EXPECT_EQ(run(), first);
    EXPECT_EQ(first, (std::vector<int32>{0, 384, 512, 1024, 1280, 1536, 1792}));
}

TEST_F(KestrovaContextQuantizeTest, SlicingPressesAndSettings)
{
    Install(EightNotes());
    KestrovaOptions& o = context->Options();
    o.slice_count = 8;
    o.slice_boundary = 256;
    o.slice_steps = 4;
    o.slice_note_mode = 0;
    ASSERT_TRUE(context->ApplySlicing(true, true));
    const std::vector<int32> first = Pitches(Working());
    EXPECT_NE(first, Pitches(EightNotes()));
    // A second plain press: another arrangement of the same starting notes.
    context->ApplySlicing(true, true);
    const std::vector<int32> second = Pitches(Working());
    EXPECT_NE(second, first);
    EXPECT_EQ(Positions(Working()), Positions(EightNotes()));
    // A setting change goes back to the starting notes and the draws of the first press.
    context->ApplySlicing(true, false);
    EXPECT_EQ(Pitches(Working()), first);
    // With Ctrl held the sliced notes are sliced again.
    context->ApplySlicing(false, true);
    EXPECT_EQ(Pitches(Working()).size(), 8u);
    // The locked note's slice never moves.
    const PhraseNoteEvent* locked = FindLocked(Working());
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->position, 512);
    EXPECT_FALSE(views.Called("info"));
}

TEST_F(KestrovaContextQuantizeTest, ImpossibleSlicingTellsAndLeavesNoStep)
{
    Install(EightNotes());
    context->Options().slice_boundary = 2048; // one slice: nothing can move
    const int32 history = context->History().Count();
    EXPECT_TRUE(context->ApplySlicing(true, true));
    EXPECT_TRUE(views.Called("info Slicing is not possible with these settings.\nDecrease the "
                             "slice minimal size to have a few slices"));
    EXPECT_EQ(Pitches(Working()), Pitches(EightNotes()));
    EXPECT_EQ(context->History().Count(), history); // nothing changed: no undo step
}

// Options come from stored documents too; whatever they hold, the operations stay sound.
TEST_F(KestrovaContextQuantizeTest, StoredExtremesAreHeldInside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32 division;
        float amount;
        int16 direction, scope, count;
        int32 offset;
        int16 slices, steps, mode;
        int32 boundary;
    } cases[] = {
        {99, nan, 7, 9, 4, INT32_MAX, 32767, 32767, 9, INT32_MAX},
        {-7, 1e30f, -1, -1, -4, INT32_MIN, -5, -5, -1, INT32_MIN},
        {13, -1e30f, 2, 1, 4, 1, 0, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.division);
        Install(EightNotes());
        context->quantize_division = c.division;
        context->quantize_amount = c.amount;
        KestrovaOptions& o = context->Options();
        o.displacement_direction = c.direction;
        o.displacement_scope = c.scope;
        o.displacement_count = c.count;
        o.displacement_offset = c.offset;
        o.slice_count = c.slices;
        o.slice_steps = c.steps;
        o.slice_note_mode = c.mode;
        o.slice_boundary = c.boundary;
        context->QuantizeNotes();
        context->ApplyRhythmDisplacement(false, true);
        context->ApplySlicing(false, true);
        const PhraseNoteEvent* locked = FindLocked(Working());
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(locked->position, 512);
    }
}

TEST_F(KestrovaContextQuantizeTest, RhythmTabSettingsApplyToTheFirstStart)
{
    Install(EightNotes());
    context->RhythmSeeds().offsetAmount = 0.5f;
    context->ApplyNewRhythm();
    const int32 history = context->History().Count();
    EXPECT_EQ(context->LastOperation(), 50);
    // The tab's settings survive the start, and each change starts from the same notes.
    EXPECT_EQ(context->RhythmSeeds().offsetAmount, 0.5f);
    context->RhythmSeeds().offsetAmount = 0.0f;
    context->ApplyNewRhythm();
    EXPECT_EQ(Positions(Working()), Positions(EightNotes()));
    EXPECT_EQ(context->History().Count(), history + 1);
    const PhraseNoteEvent* locked = FindLocked(Working());
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->position, 512);
}

} // namespace
