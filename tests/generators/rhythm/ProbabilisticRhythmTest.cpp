/*
 * Checks three ways of choosing note starts: drawing slots by probability, spreading notes evenly
 * over a cycle, and walking forward with random note lengths. The probabilistic and smooth tests
 * use seeded controllers and check counts, grids and how notes join, while the Euclidean cycles
 * are fixed by their arguments and compared exactly. The smooth rhythm has a counting walk beside
 * its apply step. Tests tie the two together and hold the walk's early stops to the result of a
 * full walk, since callers may rely on either.
 */
#include "generators/rhythm/ProbabilisticRhythm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "phrase/NoteList.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;

TEST(ProbabilisticRhythmTest, FiveOfEightEighthsFirstOnTheDownbeat)
{
    // Indexed by the stress setting: the note on the downbeat keeps 255 for settings 0 to 2 and
    // drops to 254 for 3.
    const int32 firstVelocity[4] = {255, 255, 255, 254};
    for (int32 stress = 0; stress < 4; stress++) {
        auto controller = Make(InitializeProbabilisticRhythm);
        Seed(*controller);
        Set(*controller, "stresslevels", float(stress));
        const PhraseNoteList rhythm = Render(*controller, 1024);
        ASSERT_EQ(rhythm.events.Count(), 5) << stress;
        EXPECT_EQ(rhythm.events[0].position, 0);
        EXPECT_EQ(rhythm.events[0].velocity, firstVelocity[stress]);
        EXPECT_EQ(rhythm.events[0].noteIndex, 0);
        EXPECT_EQ(rhythm.events[0].flags, 0u);
        for (const PhraseNoteEvent& event : rhythm.events)
            EXPECT_EQ(event.position % 128, 0);
        // The fifth note reaches the end of the bar even if later slots are empty, because notes
        // last until the next start or the end.
        EXPECT_EQ(rhythm.events[4].End(), 1024);
    }
}

TEST(ProbabilisticRhythmTest, ZeroLengthGivesOneEmptyNote)
{
    auto controller = Make(InitializeProbabilisticRhythm);
    Seed(*controller);
    const PhraseNoteList rhythm = Render(*controller, 0);
    // Unlike the Euclidean and smooth rhythms below, which give no events at zero length, this one
    // still writes a single note.
    ASSERT_EQ(rhythm.events.Count(), 1);
    EXPECT_EQ(rhythm.events[0].length, 0);
}

TEST(ProbabilisticRhythmTest, FullDensityTakesEverySlotOnce)
{
    auto controller = Make(InitializeProbabilisticRhythm);
    Seed(*controller);
    Set(*controller, "density", 1.0f);
    Set(*controller, "division", 0.0f);
    EXPECT_EQ(Render(*controller, 1024).events.Count(), 16);
    // Writing the field directly stores the number as it is. The count must stay at the 16 slots
    // that 1024 / 64 allows, so a huge value has to be limited before it turns into a number of
    // notes.
    controller->params[1].value = 1.0e30f; // a stored value far beyond the slider
    EXPECT_EQ(Render(*controller, 1024).events.Count(), 16);
}

TEST(ProbabilisticRhythmTest, NoteListEntry)
{
    auto controller = Make(InitializeProbabilisticRhythm);
    Seed(*controller);
    NoteList empty;
    empty.notes.Add(BasicNote{});
    // The length has not been set, so the call must leave the list and its one note alone.
    ProbabilisticRhythmToNoteList(controller.get(), &empty, 4, 3, 0.5f);
    EXPECT_EQ(empty.notes.Count(), 1);
    NoteList out;
    out.length = 1024;
    ProbabilisticRhythmToNoteList(controller.get(), &out, 4, 3, 0.5f);
    ASSERT_EQ(out.notes.Count(), 3);
    EXPECT_EQ(out.notes[0].position, 0);
    EXPECT_FLOAT_EQ(out.notes[0].velocity, -1.0f);
    int32 end = 0;
    for (const BasicNote& note : out.notes) {
        EXPECT_EQ(note.position % 128, 0);
        // Each note starts where the one before ended, so together with the last end at 1024 the
        // three notes cover the bar without gaps or overlaps.
        EXPECT_EQ(note.position, end);
        end = note.position + note.length;
    }
    EXPECT_EQ(end, 1024);
    // Reusing the filled list shows that old notes are replaced, not added to. A request for 0
    // notes still yields one.
    ProbabilisticRhythmToNoteList(controller.get(), &out, 4, 0, 0.5f);
    EXPECT_EQ(out.notes.Count(), 1);
}

TEST(ProbabilisticRhythmTest, FindFirstMaximumTakesTheEarliestOfEquals)
{
    // Indices 1 and 3 tie at 0.7, and the lower one wins. An entry of -1 counts as taken, so a
    // list of nothing else gives -1, the same answer as for a count of zero.
    const float values[] = {0.2f, 0.7f, -1.0f, 0.7f};
    EXPECT_EQ(FindFirstMaximum(4, values), 1);
    const float taken[] = {-1.0f, -1.0f};
    EXPECT_EQ(FindFirstMaximum(2, taken), -1);
    EXPECT_EQ(FindFirstMaximum(0, values), -1);
}

std::string CycleText(int32 steps, int32 notes)
{
    std::string text;
    for (const bool note : BuildEuclideanCycle(steps, notes))
        text += note ? 'x' : '.';
    return text;
}

TEST(EuclideanRhythmTest, CyclesOfTheLevelConstruction)
{
    // The expected texts pin down the phase as well as the spacing: 3 in 8 begins with a rest and
    // ends on a note. More notes than steps fill the cycle, as in 3 and 9, and zero steps become a
    // cycle of one note.
    const struct {
        int32 steps, notes;
        const char* cycle;
    } cases[] = {
        {8, 3, ".x..x..x"},
        {8, 5, "x.xx.xx."},
        {12, 5, ".x.x..x.x..x"},
        {16, 10, "x.xx.xx.x.xx.xx."},
        {16, 5, "..x..x..x..x..x."},
        {4, 1, "...x"},
        {16, 16, "xxxxxxxxxxxxxxxx"},
        {3, 9, "xxx"},
        {0, 0, "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CycleText(c.steps, c.notes), c.cycle) << c.steps << "/" << c.notes;
    // The cycle length is limited to 128 steps, however many are asked for.
    EXPECT_EQ(BuildEuclideanCycle(1000, 7).size(), 128u);
}

// No seed is set here, because the expected positions follow from the arguments alone.
std::unique_ptr<PhraseController> MakeEuclidean(int32 steps, float notes, int32 offset,
                                                int32 mirror, int32 division)
{
    auto controller = Make(InitializeEuclideanRhythm);
    Set(*controller, "steps", float(steps));
    Set(*controller, "density", notes);
    Set(*controller, "offset", float(offset));
    Set(*controller, "mirror", float(mirror));
    Set(*controller, "division", float(division));
    return controller;
}

TEST(EuclideanRhythmTest, RhythmsOverABar)
{
    // The cycle .x..x..x on steps of 128 gives 1, 4 and 7, or 128, 512 and 896. Mirrored, or begun
    // one step later, it reads x..x..x. and gives 0, 384 and 768. Nine notes in 4 steps fill the
    // cycle, which runs twice in the bar. Twelve steps of 1024 / 12 = 85.33 ticks are rounded down
    // from the exact position, so 4 * 85.33 becomes 341 and no error builds up.
    const struct {
        int32 steps;
        float notes;
        int32 offset, mirror, division;
        Ticks positions;
    } cases[] = {
        {8, 3, 0, 0, 1, {128, 512, 896}},
        {8, 3, 0, 1, 1, {0, 384, 768}},
        {8, 3, 1, 0, 1, {0, 384, 768}},
        {8, 3, 40, 0, 1, {128, 512, 896}}, // an offset beyond the cycle starts at 0
        {4, 9, 0, 0, 1, {0, 128, 256, 384, 512, 640, 768, 896}},
        {12, 12, 0, 0, 4, {0, 85, 170, 256, 341, 426, 512, 597, 682, 768, 853, 938}},
        {16, 0.5f, 0, 0, 2, {}}, // 8 notes, checked below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " " << c.notes << " " << c.offset);
        auto controller = MakeEuclidean(c.steps, c.notes, c.offset, c.mirror, c.division);
        const PhraseNoteList rhythm = Render(*controller, 1024);
        // A density below 1 is a share of the steps, 0.5 * 16 = 8, while a value from 1 up is the
        // number of notes itself.
        if (c.notes < 1.0f) {
            EXPECT_EQ(rhythm.events.Count(), 8);
            continue;
        }
        EXPECT_EQ(Positions(rhythm), c.positions);
        EXPECT_EQ(rhythm.events[0].flags, 0x4010u);
        EXPECT_EQ(rhythm.events[0].noteIndex, 60);
    }
    auto triplets = MakeEuclidean(12, 12, 0, 0, 4);
    EXPECT_EQ(Render(*triplets, 1024).events[1].length, 85);
    EXPECT_TRUE(Render(*triplets, 0).events.IsEmpty());
}

// The two bounds count on different scales: an eighth is 2 for the shortest but 1 for the longest,
// and a whole note is 5 and 4.
std::unique_ptr<PhraseController> MakeSmooth(int32 shortest, int32 longest, int32 allow121)
{
    auto controller = Make(InitializeSmoothRhythm);
    Seed(*controller);
    Set(*controller, "smallestdur", float(shortest));
    Set(*controller, "longestdur", float(longest));
    Set(*controller, "allow121", float(allow121));
    return controller;
}

TEST(SmoothRhythmTest, EqualBoundsGiveOneLength)
{
    auto controller = MakeSmooth(2, 1, 0); // 1/8 .. 1/8
    // The range loop keeps the temporary list alive, because it binds to the events member of it.
    for (const PhraseNoteEvent& event : Render(*controller, 2048).events)
        EXPECT_EQ(event.length, 128);
}

TEST(SmoothRhythmTest, LongNotesOnlyOnStrongPositions)
{
    for (uint64 seed = 1; seed <= 20; seed++) {
        for (int32 allow = 0; allow <= 1; allow++) {
            auto controller = MakeSmooth(3, 4, allow); // 1/4 .. 4/4
            Seed(*controller, seed * 0x9E3779B97F4A7C15ull, seed * 0xBF58476D1CE4E5B9ull);
            const PhraseNoteList rhythm = Render(*controller, 8192);
            int32 end = 0;
            for (const PhraseNoteEvent& event : rhythm.events) {
                EXPECT_EQ(event.position, end);
                EXPECT_EQ(event.position % 256, 0);
                // A whole note may start on a multiple of 1024, and with allow121 also halfway, at
                // 512, where it crosses into the next bar.
                if (event.length == 1024) {
                    EXPECT_TRUE(event.position % 1024 == 0 ||
                                (allow != 0 && event.position % 1024 == 512))
                        << event.position;
                }
                end = event.End();
            }
            // The walk goes on until the length is reached, and its last note may run past it, so
            // the end is checked as a minimum.
            EXPECT_GE(end, 8192);
        }
    }
}

// The rhythm maker's trials walk only as far as they must: a walk bounded by `low` and
// `limit` must agree with the whole walk on every side of the bounds, for every shape.
TEST(SmoothRhythmTest, BoundedWalksAgreeWithTheWholeWalk)
{
    // The ranges include shapes whose shortest length lies above the longest, since those must
    // give a walk as well.
    for (int32 lowest = 0; lowest <= 6; lowest++) {
        for (int32 highest = 0; highest <= 6; highest++) {
            for (const bool allow121 : {false, true}) {
                const SmoothRhythmShape shape{lowest, highest, allow121};
                for (const int32 length : {0, 100, 1024, 4096, 12000}) {
                    rnd_context states[12];
                    int32 whole[12];
                    for (int32 k = 0; k < 12; k++) {
                        states[k] = {0x9E3779B97F4A7C15ull * uint64(k + 1), 0xABCDEFull + k};
                        // With low 0 and limit INT32_MAX neither bound can cut the walk short, so
                        // this is the true note count. The same states start the bounded walks
                        // below, which relies on a walk leaving them unchanged.
                        whole[k] = WalkSmoothRhythm(shape, states[k], length, 0, INT32_MAX, nullptr,
                                                    nullptr);
                    }
                    SCOPED_TRACE(testing::Message()
                                 << lowest << " " << highest << " " << allow121 << " " << length);
                    // Centres are taken from real counts so that the bounds fall right beside
                    // actual results, where an off-by-one would show.
                    for (const int32 centre : {1, whole[0], whole[5], whole[11]}) {
                        const int32 bounds[][2] = {{centre, centre + 1},
                                                   {centre, INT32_MAX},
                                                   {0, centre},
                                                   {centre - 3, centre + 4}};
                        for (const auto& bound : bounds) {
                            // Keeps low from going negative and the limit above it. Centre 1 turns
                            // {-2, 5} into 0 and 5, and centre 0 turns {0, 0} into 0 and 1.
                            const int32 low = std::max(bound[0], 0);
                            const int32 limit = std::max(bound[1], low + 1);
                            int32 side[12];
                            // Walks all twelve states in one call; each result must equal that of
                            // a single walk with the same bounds.
                            WalkSmoothRhythms(shape, states, 12, length, low, limit, side, nullptr);
                            for (int32 k = 0; k < 12; k++) {
                                const int32 one = WalkSmoothRhythm(shape, states[k], length, low,
                                                                   limit, nullptr, nullptr);
                                EXPECT_EQ(side[k], one);
                                // Below low a walk may stop as soon as it cannot get there, so
                                // only its side is certain, not its count. At or above the limit
                                // it returns the limit itself, and in between the exact count.
                                // With low 10 and limit 11, a whole count of 14 gives 11.
                                if (whole[k] < low)
                                    EXPECT_LT(one, low);
                                else if (whole[k] >= limit)
                                    EXPECT_EQ(one, limit);
                                else
                                    EXPECT_EQ(one, whole[k]);
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SmoothRhythmTest, TheApplyStepWritesTheWalk)
{
    for (uint64 seed = 1; seed <= 8; seed++) {
        auto controller = MakeSmooth(int32(seed % 4), int32(seed % 5), int32(seed % 2));
        Seed(*controller, seed * 0x9E3779B97F4A7C15ull, seed);
        const SmoothRhythmShape shape = ReadSmoothRhythmShape(*controller, 0);
        // The walk starts from the controller's stored random state, so the counts agree only if
        // rendering draws in the same order and does not change that state.
        EXPECT_EQ(Render(*controller, 8192).events.Count(),
                  WalkSmoothRhythm(shape, controller->params[0].random, 8192, 0, INT32_MAX, nullptr,
                                   nullptr));
    }
}

TEST(SmoothRhythmTest, CrossedBoundsStillWriteARhythm)
{
    auto controller = MakeSmooth(5, 0, 0); // shortest 4/4, longest 1/16
    const PhraseNoteList rhythm = Render(*controller, 4096);
    ASSERT_FALSE(rhythm.events.IsEmpty());
    // Crossed bounds must not stall the walk: it still has to reach the full length.
    EXPECT_GE(rhythm.events[rhythm.events.Count() - 1].End(), 4096);
    EXPECT_TRUE(Render(*controller, 0).events.IsEmpty());
}

} // namespace
