/*
 * Checks two rhythm generators by their note lengths, positions and velocities: one splits a
 * length into pieces again and again, the other lays several even divisions over a cycle of beats.
 * Each test sets parameters on a fresh controller, renders it once into a given length and
 * compares the tick lists. Subdivision draws random numbers, so its controllers are seeded first.
 * Its second entry point, which writes into a plain note list, is covered too.
 */
#include "generators/rhythm/Subdivision.h"

#include <gtest/gtest.h>

#include <numeric>

#include "phrase/NoteList.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;

// A fixed seed makes the random choice of pieces repeatable. Parameter values are stored as
// floats, hence the casts.
std::unique_ptr<PhraseController> MakeSubdivision(int32 mode, int32 splits)
{
    auto controller = Make(InitializeSubdivision);
    Seed(*controller);
    Set(*controller, "mode", float(mode));
    Set(*controller, "numsub", float(splits));
    return controller;
}

TEST(SubdivisionTest, SuccessiveSplitOfABarGivesTwoHalvesOnBeats)
{
    auto controller = MakeSubdivision(2, 1);
    const PhraseNoteList rhythm = Render(*controller, 1024);
    EXPECT_EQ(Lengths(rhythm), (Ticks{512, 512}));
    EXPECT_EQ(Velocities(rhythm), (Ticks{255, 255}));
    EXPECT_EQ(rhythm.events[0].flags, 0x800u);
}

TEST(SubdivisionTest, PiecesAlwaysFillTheLength)
{
    for (int32 mode = 0; mode <= 3; mode++) {
        for (const int32 length : {100, 768, 1024, 3072}) {
            SCOPED_TRACE(testing::Message() << mode << " " << length);
            auto controller = MakeSubdivision(mode, 1);
            const Ticks lengths = Lengths(Render(*controller, length));
            const int32 expectedTotal = length == 100 ? 100 : length;
            EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), 0), expectedTotal);
            // A length of three quarters is split on a beat into 256 + 512, in either order, and
            // not into two halves of 384. Mode 3 is left out because it does not split at all.
            if (length == 768 && mode < 3) {
                EXPECT_TRUE(lengths == (Ticks{256, 512}) || lengths == (Ticks{512, 256}));
            }
        }
    }
}

TEST(SubdivisionTest, ShortLengthsStopAfterTheFirstSplit)
{
    for (int32 mode = 0; mode <= 2; mode++) {
        auto controller = MakeSubdivision(mode, 3);
        // Three splits are asked for, but the pieces of 50 ticks are too short to be divided
        // again.
        EXPECT_EQ(Lengths(Render(*controller, 100)), (Ticks{50, 50})) << mode;
    }
}

TEST(SubdivisionTest, NoSplitOrUnknownModeIsOneNote)
{
    auto none = MakeSubdivision(0, 0);
    EXPECT_EQ(Lengths(Render(*none, 1024)), (Ticks{1024}));
    // Mode 3 is outside the known modes 0 to 2, so its six splits are ignored and the note keeps
    // the full length.
    auto unknown = MakeSubdivision(3, 6);
    EXPECT_EQ(Lengths(Render(*unknown, 1024)), (Ticks{1024}));
}

TEST(SubdivisionTest, HugeSplitCountsAreHeld)
{
    auto controller = MakeSubdivision(1, 0);
    // Index 1 is the split count, since the parameters are ordered mode, then numsub.
    controller->params[1].value = 1.0e9f; // a stored value far beyond the slider
    const PhraseNoteList rhythm = Render(*controller, 1 << 20);
    // n splits give at most n + 1 pieces, hence the extra one. The lower bound makes sure that a
    // huge value is cut to the limit rather than treated as zero.
    EXPECT_LE(rhythm.events.Count(), kMaxSubdivisions + 1);
    EXPECT_GT(rhythm.events.Count(), 100);
}

TEST(SubdivisionTest, NoteListEntryUsesOutsLengthAndNumbersThePieces)
{
    auto controller = MakeSubdivision(2, 1);
    // The new list has length 0 and one note. The call must return without clearing that note.
    NoteList empty;
    empty.notes.Add(BasicNote{});
    SubdivisionRhythmToNoteList(controller.get(), &empty);
    EXPECT_EQ(empty.notes.Count(), 1); // length 0: untouched
    NoteList out;
    out.length = 1024;
    SubdivisionRhythmToNoteList(controller.get(), &out);
    ASSERT_EQ(out.notes.Count(), 2);
    EXPECT_EQ(out.notes[1].position, 512);
    // Pieces are numbered from 1, so the second has source index 2. The full velocity of 255 seen
    // in rendered rhythms becomes 1.0 in this list.
    EXPECT_EQ(out.notes[1].source_index, 2);
    EXPECT_FLOAT_EQ(out.notes[1].velocity, 1.0f);
}

TEST(PolyrhythmTest, GridCases)
{
    struct Case {
        int32 d1, d2, d3, beats, length;
        Ticks positions;
        Ticks velocities;
    };
    // A division of 0 in the second or third place is simply off. With four beats, 1024 ticks,
    // divisions 2 and 3 give steps of 512 and 341. Hits of the first division have velocity 255,
    // those of the second alone 254, and a shared position appears once. No beats or a negative
    // first division give an empty rhythm.
    const Case cases[] = {
        {1, 0, 1, 4, 2048, {0, 1024}, {255, 255}},
        {2,
         3,
         0,
         4,
         2048,
         {0, 341, 512, 682, 1024, 1364, 1536, 1705},
         {255, 254, 255, 254, 255, 254, 255, 254}},
        {2, 3, 0, 0, 2048, {}, {}},
        {0, 3, 0, 4, 2048, {}, {}}, // no first division: no grid step
        {-5, 3, 2, 4, 2048, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d1 << " " << c.d2 << " " << c.beats);
        auto controller = Make(InitializePolyrhythm);
        Set(*controller, "div1", float(c.d1));
        Set(*controller, "div2", float(c.d2));
        Set(*controller, "div3", float(c.d3));
        Set(*controller, "beats", float(c.beats));
        const PhraseNoteList rhythm = Render(*controller, c.length);
        // The length is set even when the rhythm has no notes.
        EXPECT_EQ(rhythm.length, c.length);
        EXPECT_EQ(Positions(rhythm), c.positions);
        EXPECT_EQ(Velocities(rhythm), c.velocities);
    }
}

TEST(PolyrhythmTest, LengthsAreLegato)
{
    auto controller = Make(InitializePolyrhythm);
    const PhraseNoteList rhythm = Render(*controller, 2048);
    ASSERT_FALSE(rhythm.events.IsEmpty());
    // The first note reaches exactly to the second at 341, and the last one lasts until the end of
    // the rhythm.
    EXPECT_EQ(rhythm.events[0].length, 341);
    EXPECT_EQ(rhythm.events[rhythm.events.Count() - 1].End(), 2048);
}

} // namespace
