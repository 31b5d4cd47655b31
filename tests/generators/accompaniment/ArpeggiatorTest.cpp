/*
 * Checks the arpeggiator on two levels: the order of key indices that BuildArpeggioShape returns
 * for a shape, and the notes a whole controller plays over a given rhythm. The helpers set the
 * parameters by index and use fixed random states, so shapes that draw random numbers give the
 * same result on each run. The playing tests pass no song context and compare note indices, which
 * here are positions in the key selection.
 */
#include <gtest/gtest.h>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

// Parameters are reached by position, so a change of their order in InitializeArpeggiator has to
// be followed here and in the fill test, which sets 4 and 5.
std::unique_ptr<PhraseController> Arpeggiator(int32 shape, int32 keyRange, int32 retrigger = 0,
                                              const char* selection = "#1,#2,#3,#4,#5,#6,#7")
{
    auto controller = MakeGenerator(InitializeArpeggiator);
    controller->params[0].format = selection;
    controller->params[1].value = float(shape);
    controller->params[2].value = float(keyRange);
    controller->params[3].value = float(retrigger);
    return controller;
}

// Returns one cycle of the shape for k keys, as indices from 0 to k - 1.
std::vector<int32> Order(int32 shape, int32 k)
{
    rnd_context state = {5, 7};
    ArpeggioShape out;
    BuildArpeggioShape(shape, k, &state, out);
    return std::vector<int32>(out.order.begin(), out.order.end());
}

} // namespace

// A cycle may be longer than the key count: shape 8 goes out and back without repeating its ends,
// 2 * (k - 1) steps, so 6 for 4 keys and 8 for 5. The unknown shape 99 falls back to plain
// ascending order.
TEST(ArpeggiatorTest, ShapeOrders)
{
    const struct {
        int32 shape;
        int32 k;
        std::vector<int32> order;
    } cases[] = {
        {6, 4, {0, 3, 1, 2}},
        {7, 4, {2, 1, 3, 0}},
        {8, 4, {0, 3, 1, 2, 1, 3}},
        {8, 5, {0, 4, 1, 3, 2, 3, 1, 4}},
        {10, 4, {0, 3, 1, 3, 2, 3, 2, 3, 1, 3}},
        {12, 4, {0, 1, 0, 2, 0, 3, 0, 2, 0, 1}},
        {9, 1, {0}},
        {99, 3, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_EQ(Order(c.shape, c.k), c.order);
    }
    EXPECT_EQ(Order(14, 16).size(), 1023u);
    std::vector<int32> shuffled = Order(13, 6);
    // The order of shape 13 is random, so it is sorted first; the comparison then proves that each
    // of the 6 keys occurs exactly once.
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, (std::vector<int32>{0, 1, 2, 3, 4, 5}));
}

// 16 beats run past the end of each cycle, which shows how it joins up. Shape 2 plays its end keys
// once and repeats after 6 notes, shape 3 plays them twice and repeats after 8, shape 4 is like
// shape 2 but starts at the top, and shape 6 repeats its 4 steps.
TEST(ArpeggiatorTest, PlayedSequencesBounceAsTheShapeSays)
{
    const struct {
        int32 shape;
        std::vector<int32> played;
    } cases[] = {
        {2, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3}},
        {3, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
        {4, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1, 0}},
        {6, {0, 3, 1, 2, 0, 3, 1, 2, 0, 3, 1, 2, 0, 3, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        auto controller = Arpeggiator(c.shape, 4);
        auto instance = MakeInstance(1024, EvenBeats(16, 64));
        Generate(*controller, *instance, nullptr);
        EXPECT_EQ(NoteBytes(instance->definition.notes), c.played);
    }
}

// Six keys are asked of a selection of three, so notes 3 to 5 reuse the indices 0 to 2 one octave
// higher.
TEST(ArpeggiatorTest, KeyRangeBeyondTheSelectionClimbsOctaves)
{
    auto controller = Arpeggiator(0, 6, 0, "#1,#2,#3");
    auto instance = MakeInstance(1024, EvenBeats(6, 64));
    Generate(*controller, *instance, nullptr);
    const TArray<PhraseNoteEvent>& notes = instance->definition.notes.events;
    EXPECT_EQ(NoteBytes(instance->definition.notes), (std::vector<int32>{0, 1, 2, 0, 1, 2}));
    for (int32 i = 0; i < 6; i++)
        EXPECT_EQ(notes[i].octave, i / 3) << i;
}

TEST(ArpeggiatorTest, RetriggerRestartsAndCatchesUpAfterAGap)
{
    auto controller = Arpeggiator(0, 3, 4);
    auto instance = MakeInstance(2048, EvenBeats(32, 64));
    Generate(*controller, *instance, nullptr);
    const std::vector<int32> bytes = NoteBytes(instance->definition.notes);
    EXPECT_EQ(bytes[15], 0); // 15 mod 3 without the restart
    // This note starts at 16 * 64 = 1024 and restarts the cycle; counting on would give 16 mod 3 =
    // 1.
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(bytes[17], 1);

    // Retrigger 1 after a two-bar gap: each of the first notes after it restarts.
    auto gap = Arpeggiator(0, 3, 1);
    auto gapped = MakeInstance(4096, {{0, 64}, {64, 64}, {2048, 64}, {2112, 64}, {2176, 64}});
    Generate(*gap, *gapped, nullptr);
    EXPECT_EQ(NoteBytes(gapped->definition.notes), (std::vector<int32>{0, 1, 0, 0, 0}));
}

TEST(ArpeggiatorTest, FillSustainsEachPitchToItsNextAttack)
{
    // With a key range of 1 there is a single pitch, so its next attack is simply the next rhythm
    // note.
    auto controller = Arpeggiator(0, 1);
    controller->params[4].value = 1;
    controller->params[5].value = 0;
    auto instance = MakeInstance(1024, {{0, 64, 90}, {512, 64, 90}});
    instance->definition.rhythmNotes.events[1].timingOffset = 5;
    Generate(*controller, *instance, nullptr);
    const PhraseNoteList& notes = instance->definition.notes;
    // Each rhythm note keeps its 64 ticks and gets a second note up to the next attack, 512 - 64 =
    // 448. After the last one the fill runs to the end of the phrase, 1024 - 576 = 448.
    EXPECT_EQ(Positions(notes), (std::vector<int32>{0, 64, 512, 576}));
    EXPECT_EQ(Lengths(notes), (std::vector<int32>{64, 448, 64, 448}));
    for (const PhraseNoteEvent& note : notes.events)
        EXPECT_EQ(note.velocity, 90);
    // The timing offset of the second rhythm note carries over to the note generated at 512.
    EXPECT_EQ(notes.events[2].timingOffset, 5);
}

// Shape 14 moves by one key at each step here. The exact sequence hangs on the fixed random state,
// so a change in how many numbers are drawn, or in what order, can alter it.
TEST(ArpeggiatorTest, PinnedRandomNeighborResult)
{
    auto controller = Arpeggiator(14, 5);
    auto instance = MakeInstance(1024, EvenBeats(16, 64));
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(NoteBytes(instance->definition.notes),
              (std::vector<int32>{0, 1, 0, 1, 2, 1, 0, 1, 2, 3, 2, 1, 2, 1, 2, 1}));
}
