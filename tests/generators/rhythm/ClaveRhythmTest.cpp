/*
 * Renders two kinds of rhythm controller over a given number of ticks and compares the note
 * starts, lengths and velocities with tables worked out by hand. The clave tests set a controller
 * up through MakeClave and read the result on a grid of 16 steps of 128 ticks, which repeats every
 * 2048 ticks. One of them calls the pattern builders directly, to see which steps they remove and
 * add. The Schillinger tests start from the defaults and change single parameters, checking where
 * two pulse trains meet and how triplet pulses round.
 */
#include "generators/rhythm/ClaveRhythm.h"

#include <gtest/gtest.h>

#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;

// The random state is left as the setup made it, so a test that needs real draws has to call Seed
// itself.
std::unique_ptr<PhraseController> MakeClave(int32 type, int32 remove, int32 add, int32 multi)
{
    auto controller = Make(InitializeClaveRhythm);
    Set(*controller, "type", float(type));
    Set(*controller, "remo", float(remove));
    Set(*controller, "add", float(add));
    Set(*controller, "multi", float(multi));
    return controller;
}

TEST(ClaveRhythmTest, TwoBarClaves)
{
    // Divided by 128, the positions are steps 2, 4, 8, 11 and 14 for type 0, and steps 0, 3, 6, 10
    // and 12 for type 1.
    const struct {
        int32 type;
        Ticks positions;
    } cases[] = {{0, {256, 512, 1024, 1408, 1792}}, {1, {0, 384, 768, 1280, 1536}}};
    for (const auto& c : cases) {
        auto controller = MakeClave(c.type, 0, 0, 0);
        const PhraseNoteList rhythm = Render(*controller, 2048);
        EXPECT_EQ(Positions(rhythm), c.positions) << c.type;
        for (const PhraseNoteEvent& event : rhythm.events) {
            EXPECT_EQ(event.length, 128);
            EXPECT_EQ(event.velocity, 255);
            EXPECT_EQ(event.flags, 0xC800u);
            EXPECT_EQ(event.noteIndex, 60);
            EXPECT_EQ(event.pitch, 60);
        }
    }
}

TEST(ClaveRhythmTest, UnseededStateDrawsZero)
{
    // Random type and Random counts with a state never seeded: 2:3 with nothing changed.
    auto controller = MakeClave(2, 5, 5, 0);
    EXPECT_EQ(Positions(Render(*controller, 2048)), (Ticks{256, 512, 1024, 1408, 1792}));
    EXPECT_EQ(controller->params[0].random, (rnd_context{})); // never seeded by the apply
}

TEST(ClaveRhythmTest, AddedNotesAvoidClaveStepsAndRepeatWithoutMultiBar)
{
    auto controller = MakeClave(0, 0, 4, 0);
    Seed(*controller);
    const PhraseNoteList rhythm = Render(*controller, 4096);
    int32 added = 0;
    for (const PhraseNoteEvent& event : rhythm.events) {
        // Folding by 2048 gives both blocks the same step numbers: tick 3456 becomes 1408, which
        // is step 11. Velocity then tells the two kinds apart, 255 on a clave step and 254 on an
        // added note.
        const int32 step = (event.position % 2048) / 128;
        const bool clave = step == 2 || step == 4 || step == 8 || step == 11 || step == 14;
        EXPECT_EQ(event.velocity, clave ? 255 : 254) << event.position;
        added += clave ? 0 : 1;
    }
    EXPECT_EQ(added, 8); // four in each two-bar block
    Ticks first;
    Ticks second;
    // With "multi" at 0 the second block must repeat the first, so both are folded to the same
    // origin and compared.
    for (const int32 tick : Positions(rhythm))
        (tick < 2048 ? first : second).push_back(tick % 2048);
    EXPECT_EQ(first, second);
}

TEST(ClaveRhythmTest, SameClaveKeepsTheRemovedSteps)
{
    TArray<int32> removed;
    TArray<int32> added;
    rnd_context state{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    // This call reports the steps it drew in removed and added. The two later calls take one of
    // those lists as input: a removed step must read 0 again, and an added step must read 2 again.
    const ClavePattern first = BuildClavePattern(&state, 1, 2, 1, removed, added);
    ASSERT_EQ(removed.Count(), 2);
    ASSERT_EQ(added.Count(), 1);
    const ClavePattern again = BuildClavePatternSameClave(&state, 1, removed, 3);
    for (const int32 step : removed)
        EXPECT_EQ(again[size_t(step)], 0);
    const ClavePattern kept = BuildClavePatternSameAdded(&state, 1, 0, added);
    EXPECT_EQ(kept[size_t(added[0])], 2);
    EXPECT_EQ(first[size_t(added[0])], 2);
}

std::unique_ptr<PhraseController> MakeSchillinger()
{
    return Make(InitializeSchillingersInterference);
}

TEST(SchillingerTest, DefaultsInterfereThreeAgainstTwo)
{
    auto controller = MakeSchillinger();
    const PhraseNoteList rhythm = Render(*controller, 1024);
    // These are the multiples of 2 and of 3 below 16, one pulse being 64 ticks. Where both trains
    // meet, at multiples of 6, the velocity is 254, elsewhere 253. Each note lasts until the next
    // start, so the first is 2 * 64 = 128 long and the last runs from 960 to 1024.
    const Ticks pulses = {0, 2, 3, 4, 6, 8, 9, 10, 12, 14, 15};
    ASSERT_EQ(rhythm.events.Count(), int32(pulses.size()));
    for (size_t i = 0; i < pulses.size(); i++) {
        EXPECT_EQ(rhythm.events[int32(i)].position, pulses[i] * 64);
        EXPECT_EQ(rhythm.events[int32(i)].velocity, pulses[i] % 6 == 0 ? 254 : 253);
    }
    EXPECT_EQ(rhythm.events[0].length, 128);
    EXPECT_EQ(rhythm.events[int32(pulses.size()) - 1].End(), 1024);
}

TEST(SchillingerTest, EqualPulsesAndNoEvent)
{
    auto controller = MakeSchillinger();
    // Both trains now step by three pulses, so all starts coincide, 3 * 64 = 192 ticks apart.
    Set(*controller, "duration2", 3.0f);
    Set(*controller, "onep", 1.0f);
    const PhraseNoteList alone = Render(*controller, 1024);
    EXPECT_EQ(Positions(alone), (Ticks{0, 192, 384, 576, 768, 960}));
    EXPECT_EQ(Velocities(alone)[0], 255);
    auto silent = MakeSchillinger();
    // With "onep" at 0 only the pulses where 3 and 2 meet sound, every 6 * 64 = 384 ticks.
    Set(*silent, "onep", 0.0f);
    EXPECT_EQ(Positions(Render(*silent, 1024)), (Ticks{0, 384, 768}));
}

TEST(SchillingerTest, TripletPulsesStayOnTheBeatGrid)
{
    // Width 5 puts three pulses into 512 ticks, width 6 three into 256 and width 7 six into 256.
    // None divides evenly, so the starts are rounded, yet each group must end exactly on 512 or
    // 256.
    const struct {
        int32 width;
        Ticks firstStarts;
    } cases[] = {
        {5, {0, 170, 341, 512}}, {6, {0, 85, 170, 256}}, {7, {0, 42, 85, 128, 170, 212, 256}}};
    for (const auto& c : cases) {
        auto controller = MakeSchillinger();
        Set(*controller, "duration1", 1.0f);
        Set(*controller, "duration2", 1.0f);
        Set(*controller, "pulsewidth", float(c.width));
        const PhraseNoteList rhythm = Render(*controller, 16 * 1024);
        const Ticks starts = Positions(rhythm);
        EXPECT_EQ(Ticks(starts.begin(), starts.begin() + int32(c.firstStarts.size())),
                  c.firstStarts);
        const int32 perBeat = c.width == 5 ? 3 : (c.width == 6 ? 3 : 6);
        // Checks every sixth start for widths 5 and 7 and every third for width 6. Over 16 * 1024
        // ticks a rounding loss carried from group to group would soon push these starts off the
        // 256-tick beat.
        for (size_t i = 0; i < starts.size(); i += size_t(perBeat) * (c.width == 5 ? 2 : 1))
            EXPECT_EQ(starts[i] % 256, 0) << c.width << " " << i;
    }
}

} // namespace
