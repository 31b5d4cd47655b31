/*
 * Checks the code that adjusts a rhythm controller until it gives a wanted number of notes in a
 * given length. Some generators have a direct formula, while others are tried with different
 * parameter values and their notes counted, and the best trial is kept. The results are read back
 * from the controller's parameters or, for the searches, by rendering and counting again. The
 * fixture registers the generators and builds the database before controllers are created by name,
 * and takes both down in reverse order.
 */
#include "generators/rhythm/RhythmMaker.h"

#include <gtest/gtest.h>

#include "framework/PTime.h"
#include "framework/Random.h"
#include "framework/Status.h"
#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "generators/rhythm/RhythmLab.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;

class RhythmMakerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGeneratorRegistry();
        RegisterRhythmGenerators();
        database = std::make_unique<PhraseDB>(nullptr);
    }
    void TearDown() override
    {
        database.reset();
        ResetGeneratorRegistry();
    }
    // Gives each test its own controller, so fitting one does not affect the next. The returned
    // pointer takes ownership of what the factory made.
    static std::unique_ptr<PhraseController> Copy(const char* name)
    {
        return std::unique_ptr<PhraseController>(CreateRhythmControllerByName(name));
    }
    // The key must exist, because the lookup result is used without a null check.
    static float Value(PhraseController& controller, const char* key)
    {
        return controller.FindParam(key)->value;
    }
    std::unique_ptr<PhraseDB> database;
};

TEST_F(RhythmMakerTest, DirectRules)
{
    auto subdivision = Copy("Subdivision");
    // Each split adds one note, so eight notes need seven splits. A wanted count of 0 is held at 0
    // splits rather than -1.
    FitRhythmToCount(subdivision.get(), 1024, 8);
    EXPECT_EQ(Value(*subdivision, "numsub"), 7.0f);
    FitRhythmToCount(subdivision.get(), 1024, 0);
    EXPECT_EQ(Value(*subdivision, "numsub"), 0.0f);

    auto generic = Copy("Generic Rhythm");
    // Eight notes over four quarters of 256 ticks make a density of 2 per beat.
    FitRhythmToCount(generic.get(), 1024, 8);
    EXPECT_EQ(Value(*generic, "density"), 2.0f);
    EXPECT_EQ(Value(*generic, "phints"), 2.0f);

    // The density is the count divided by the number of grid slots in the length. With 1024 ticks,
    // division 2 has 4 slots, so 2 notes give 0.5. Division 1 has 8, so 5 notes give 0.625, and
    // division 0 has 16, so 6 notes give 0.375. Longer lengths take coarser grids: 16384 ticks at
    // division 7 have 8 slots, so one note gives 0.125.
    const struct {
        int32 length;
        int32 count;
        float division;
        float density;
    } probabilistic[] = {{1024, 2, 2, 0.5f},     {1024, 16, 0, 1.0f},  {1024, 1, 2, 0.25f},
                         {1024, 5, 1, 0.625f},   {1024, 6, 0, 0.375f}, {1536, 1, 3, 1.0f / 3},
                         {3072, 1, 5, 1.0f / 3}, {16384, 1, 7, 0.125f}};
    for (const auto& c : probabilistic) {
        auto controller = Copy("Probabilistic Rhythm");
        FitRhythmToCount(controller.get(), c.length, c.count);
        EXPECT_EQ(Value(*controller, "division"), c.division) << c.count;
        EXPECT_FLOAT_EQ(Value(*controller, "density"), c.density) << c.count;
    }

    auto lab = Copy("Rhythm Lab");
    // Rhythm Lab keeps its count in the stored pattern and not in a plain parameter, so the
    // pattern has to be read back to see it.
    FitRhythmToCount(lab.get(), 2048, 5);
    RhythmLabPattern pattern;
    ASSERT_EQ(RhythmLabPattern::FromController(*lab, pattern), kOK);
    EXPECT_EQ(pattern.noteCount, 5);

    // A controller without a fitting rule is left alone, and a null controller is accepted without
    // effect.
    auto manual = Copy("Manual Editing");
    FitRhythmToCount(manual.get(), 1024, 5);
    EXPECT_TRUE(manual->name == "Manual Editing");
    FitRhythmToCount(nullptr, 1024, 5);
}

TEST_F(RhythmMakerTest, SimpleDivisionsTakeTheSmallestExcessOrNothing)
{
    // One controller goes through all three fits, so the last check can tell a kept value from a
    // newly chosen one.
    auto controller = Copy("Simple Divisions");
    FitRhythmToCount(controller.get(), 1024, 5);
    EXPECT_EQ(Value(*controller, "division"), 7.0f); // 3/16: exactly 5
    FitRhythmToCount(controller.get(), 1024, 3);
    EXPECT_EQ(Value(*controller, "division"), 6.0f); // 1/4 gives 4, the smallest excess
    // More notes than the shortest division gives: nothing changes.
    FitRhythmToCount(controller.get(), 1024, 100);
    EXPECT_EQ(Value(*controller, "division"), 6.0f);
}

TEST_F(RhythmMakerTest, TrialSearchesReachTheCount)
{
    for (const char* name :
         {"Toggle Divisions", "Schillinger's Interference", "Polyrhythm", "Euclidean Rhythm"}) {
        for (const int32 wanted : {3, 7, 12}) {
            SCOPED_TRACE(testing::Message() << name << " " << wanted);
            auto controller = Copy(name);
            FitRhythmToCount(controller.get(), 2048, wanted);
            const int32 count = CountRhythmTrial(*controller, 2048);
            // A search may overshoot by up to two notes but must not fall short.
            EXPECT_GE(count, wanted);
            EXPECT_LE(count, wanted + 2);
        }
    }
}

TEST_F(RhythmMakerTest, EuclideanDirectTryAndSearchWithoutWinner)
{
    auto controller = Copy("Euclidean Rhythm");
    // Three notes in a bar of four quarters fit directly as 3 hits on 4 steps.
    FitRhythmToCount(controller.get(), 1024, 3);
    EXPECT_EQ(Value(*controller, "division"), 0.0f);
    EXPECT_EQ(Value(*controller, "steps"), 4.0f);
    EXPECT_EQ(Value(*controller, "density"), 3.0f);

    auto toggle = Copy("Toggle Divisions");
    // 37 marks the state before the search. No toggle setting reaches 1000 notes, so the value
    // must be back after all the trials.
    Set(*toggle, "toggle", 37.0f);
    FitRhythmToCount(toggle.get(), 1024, 1000);
    EXPECT_EQ(Value(*toggle, "toggle"), 37.0f);
}

TEST_F(RhythmMakerTest, SmoothRhythmSearchesLengthsAndSeeds)
{
    // The held clock and the reset random state keep the seeds drawn by the search from varying
    // between runs. The clock is declared before the guard that uses it, so it also outlives it.
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    ResetProcessRandomContext();
    auto controller = Copy("Smooth Rhythm");
    FitRhythmToCount(controller.get(), 1024, 6);
    // For this generator the search also chooses a seed, which it stores in the parameter's random
    // state. The same settings with another seed could give another count.
    const rnd_context seed = controller->params[0].random;
    EXPECT_NE(seed.s0, 0u);
    const int32 count = CountRhythmTrial(*controller, 1024);
    EXPECT_GE(count, 6);
    EXPECT_LE(count, 7);
    EXPECT_EQ(controller->params[0].random, seed); // the trial does not reseed it
}

// 64 bars and 300 notes: the search for an exact hit runs out of its bound long before
// the pairs that could give one, and the search keeps the best trial it reached.
TEST_F(RhythmMakerTest, SmoothRhythmSearchBeyondItsBoundKeepsTheBestTrialReached)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    ResetProcessRandomContext();
    auto controller = Copy("Smooth Rhythm");
    FitRhythmToCount(controller.get(), 65536, 300);
    EXPECT_NE(controller->params[0].random.s0, 0u);
    EXPECT_GE(CountRhythmTrial(*controller, 65536), 300);
}

TEST_F(RhythmMakerTest, RepeatLengthScalesTheCount)
{
    auto controller = Copy("Subdivision");
    // The count is meant for the full 4096 ticks, but the rhythm repeats every 1024, so each
    // repeat gets 10 × 1024 / 4096 notes.
    GenerateRhythmWithCount(controller.get(), 4096, 10, 1024);
    EXPECT_EQ(Value(*controller, "numsub"), 2.0f); // 2.5 rounded up to 3 notes
    EXPECT_EQ(controller->defaultLength, 1024);
    auto whole = Copy("Subdivision");
    // A repeat length of 0 means no repetition: all four notes belong to the whole length, which
    // takes three splits.
    GenerateRhythmWithCount(whole.get(), 100, 4, 0);
    EXPECT_EQ(Value(*whole, "numsub"), 3.0f);
    EXPECT_EQ(whole->defaultLength, 0);
}

} // namespace
