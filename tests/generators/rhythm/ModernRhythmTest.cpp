/*
 * Checks three related generators: the modern rhythm, which strings together groups of three
 * sixteenths, the irregular rhythm on a base division, and the rhythm patterns that repeat their
 * first 1024 ticks. Small helpers build seeded controllers, and the tests compare rendered
 * positions and lengths. The cell builder is also called directly; its cells are lengths counted
 * in sixteenths of 64 ticks, so their sum shows whether time was lost or gained.
 */
#include "generators/rhythm/ModernRhythm.h"

#include <gtest/gtest.h>

#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;
using Cells = std::vector<uint8>;

std::unique_ptr<PhraseController> MakeModern(int32 divide, int32 leadIn, int32 remove,
                                             int32 complexity)
{
    auto controller = Make(InitializeModernRhythm);
    Seed(*controller);
    Set(*controller, "divide", float(divide));
    Set(*controller, "leadin", float(leadIn));
    Set(*controller, "remove16th", float(remove));
    Set(*controller, "complexity", float(complexity));
    return controller;
}

TEST(ModernRhythmTest, GroupsOfThreeSixteenths)
{
    // 1024 ticks are 16 sixteenths, or five groups of 192 and a single 64 at 960, which the remove
    // setting drops. A lead-in of 2 puts two 128s first, and the remaining 768 ticks hold exactly
    // four groups. At 1100 the 1024-tick pattern is followed by short notes at 1024 and 1088, the
    // last of which ends at 1152, beyond the length.
    const struct {
        int32 leadIn, remove, length;
        Ticks positions;
        Ticks lengths;
    } cases[] = {
        {0, 0, 1024, {0, 192, 384, 576, 768, 960}, {192, 192, 192, 192, 192, 64}},
        {0, 1, 1024, {0, 192, 384, 576, 768}, {192, 192, 192, 192, 192}},
        {2, 0, 1024, {0, 128, 256, 448, 640, 832}, {128, 128, 192, 192, 192, 192}},
        {0, 0, 200, {}, {}},
        {0,
         0,
         1100,
         {0, 192, 384, 576, 768, 960, 1024, 1088},
         {192, 192, 192, 192, 192, 64, 64, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.leadIn << " " << c.remove << " " << c.length);
        auto controller = MakeModern(0, c.leadIn, c.remove, 0);
        const PhraseNoteList rhythm = Render(*controller, c.length);
        EXPECT_EQ(rhythm.length, c.length);
        EXPECT_EQ(Positions(rhythm), c.positions);
        EXPECT_EQ(Lengths(rhythm), c.lengths);
    }
}

TEST(ModernRhythmTest, DivisionsAndMerges)
{
    rnd_context state{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    // Each group of three is split into 1 + 2, five times, and the sixteenth left over stays a 1
    // at the end.
    EXPECT_EQ(BuildModernRhythmCells(1024, 0, 1, 0, state),
              (Cells{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
    // Split as 2 + 1, the fifth group ends in a 1 that meets the leftover 1, and the two merge
    // into the final 2. Both results add up to 16.
    EXPECT_EQ(BuildModernRhythmCells(1024, 0, 2, 0, state), (Cells{2, 1, 2, 1, 2, 1, 2, 1, 2, 2}));
    // The state is carried from round to round so that the draws can differ. The checks hold for
    // any draw: two single sixteenths may not stand side by side, as they would have been merged.
    for (int32 round = 0; round < 20; round++) {
        const Cells cells = BuildModernRhythmCells(2048, 3, 4, 2, state);
        int32 total = 0;
        for (size_t i = 0; i < cells.size(); i++) {
            total += cells[i];
            if (i + 1 < cells.size()) {
                EXPECT_FALSE(cells[i] == 1 && cells[i + 1] == 1);
            }
        }
        EXPECT_EQ(total, 32); // every transform keeps the sixteenths
    }
}

TEST(ModernRhythmTest, SameStateSameRhythm)
{
    auto controller = MakeModern(4, 3, 0, 2);
    const Ticks first = Positions(Render(*controller, 4096));
    EXPECT_EQ(Positions(Render(*controller, 4096)), first);
}

std::unique_ptr<PhraseController> MakeIrregular(int32 division, int32 used, int32 longNote,
                                                int32 lengths)
{
    auto controller = Make(InitializeModernIrregularRhythm);
    Seed(*controller);
    Set(*controller, "division", float(division));
    Set(*controller, "divused", float(used));
    Set(*controller, "longnote", float(longNote));
    Set(*controller, "lengths", float(lengths));
    return controller;
}

TEST(ModernIrregularRhythmTest, BaseDivisionAndLengths)
{
    // With 0 for the used divisions, no slot is skipped: 1024 / 64 = 16 notes.
    auto every = MakeIrregular(1, 0, 0, 2);
    const Ticks positions = Positions(Render(*every, 1024));
    ASSERT_EQ(positions.size(), 16u);
    for (size_t i = 0; i < positions.size(); i++)
        EXPECT_EQ(positions[i], int32(i) * 64);

    auto limited = MakeIrregular(1, 30, 0, 3);
    const PhraseNoteList rhythm = Render(*limited, 1024);
    // Which slots are used depends on the draws, so only the grid, the greatest length and the end
    // are checked.
    for (const PhraseNoteEvent& event : rhythm.events) {
        EXPECT_EQ(event.position % 64, 0);
        EXPECT_LE(event.length, 64);
        EXPECT_LE(event.End(), 1024);
    }
    EXPECT_TRUE(Render(*MakeIrregular(1, 30, 2, 2), 0).events.IsEmpty());
}

TEST(ModernIrregularRhythmTest, LongNoteAtTheEndKeepsWithinTheLength)
{
    for (uint64 seed = 1; seed <= 10; seed++) {
        auto controller = MakeIrregular(1, 30, 3, 2);
        Seed(*controller, seed * 0x9E3779B97F4A7C15ull, seed);
        const PhraseNoteList rhythm = Render(*controller, 2048);
        ASSERT_FALSE(rhythm.events.IsEmpty());
        const PhraseNoteEvent& last = rhythm.events[rhythm.events.Count() - 1];
        EXPECT_LE(last.End(), 2048);
        // Starting 512 ticks or more before its end, the long note must be placed early enough to
        // stay inside the 2048 ticks.
        EXPECT_GE(last.length, 8 * 64); // the long note, 8 sixteenths
    }
}

TEST(ModernRhythmPatternsTest, FirstSpanRepeats)
{
    auto controller = Make(InitializeModernRhythmPatterns);
    Seed(*controller);
    const PhraseNoteList rhythm = Render(*controller, 2048);
    Ticks first;
    Ticks second;
    for (const PhraseNoteEvent& event : rhythm.events) {
        (event.position < 1024 ? first : second).push_back(event.position % 1024);
        EXPECT_TRUE(event.length == 64 || event.length == 96);
        EXPECT_EQ(event.flags, 0u);
    }
    // Two empty lists would compare equal, so the first span must hold notes for the next check to
    // mean anything.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    auto complex = Make(InitializeModernRhythmPatterns);
    Seed(*complex);
    Set(*complex, "complexity", 1.0f);
    Set(*complex, "notes", 1.0f);
    // The sixteenth settings may use odd 64-tick slots, so this grid is the finest position
    // allowed.
    for (const PhraseNoteEvent& event : Render(*complex, 4096).events)
        EXPECT_EQ(event.position % 64, 0);
}

} // namespace
