/*
 * Checks how a rhythm becomes a bass line: the rhythm notes are split into runs by weight, the
 * runs are matched to the elements of a selection text, and movement parameters set the order of
 * the elements. The first three tests call the grouping and subset helpers directly. The others
 * build a controller with Bass, run Generate on an instance that holds the rhythm, and read the
 * result from instance->definition.notes. Some run Generate again on the same instance, so a run
 * has to replace the earlier notes instead of adding to them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::vector<int32> Groups(const std::vector<int32>& weights, int32 k)
{
    // Sized before the call, because GroupNotesByWeight writes one group number per weight through
    // a raw pointer.
    std::vector<int32> groups(weights.size());
    GroupNotesByWeight(int32(weights.size()), weights.data(), k, groups.data());
    return groups;
}

// The element each bass note took, told by its note byte for the selection "#1,#2,...".
std::unique_ptr<PhraseController> Bass(const char* selection, int32 gmove, int32 lmove = 0,
                                       int32 transpose = 0)
{
    auto controller = MakeGenerator(InitializeBassGenerator);
    controller->params[0].format = selection;
    // Parameters hold floats, so the integer choices are converted. In the tests below a gmove of
    // 0 climbs through the selection, 1 falls, and 2 climbs and then falls.
    controller->params[1].value = float(gmove);
    controller->params[2].value = float(lmove);
    controller->params[3].value = float(transpose);
    return controller;
}

} // namespace

TEST(BassGeneratorTest, GroupingKeepsLongNotesAlone)
{
    // The split follows the summed weight, not the number of notes. {512, 128, 128, 256} adds up
    // to 1024, so with two groups the first note fills its share of 512 alone and the other three
    // form the second. With three groups the sums are 512, 256 and 256.
    const struct {
        std::vector<int32> weights;
        int32 k;
        std::vector<int32> groups;
    } cases[] = {
        {{128, 128, 128, 128, 128, 128, 128, 128}, 4, {0, 0, 1, 1, 2, 2, 3, 3}},
        {{512, 128, 128, 256}, 2, {0, 1, 1, 1}},
        {{512, 128, 128, 256}, 3, {0, 1, 1, 2}},
        {{64, 64}, 1, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(Groups(c.weights, c.k), c.groups);
    }
}

TEST(BassGeneratorTest, GroupingLongRunsUsesEveryGroupInOrder)
{
    // Longer than the 128 entries the tables were once sized for.
    std::vector<int32> weights(300);
    // The weights cycle through 64, 96 and so on up to 256, so the group borders depend on the
    // sums and not on a plain division of 300 by 5.
    for (size_t i = 0; i < weights.size(); i++)
        weights[i] = 64 + int32(i % 7) * 32;
    const std::vector<int32> groups = Groups(weights, 5);
    EXPECT_EQ(groups.front(), 0);
    EXPECT_EQ(groups.back(), 4);
    // Steps of at most 1, together with the sorted order and the ends at 0 and 4, prove that none
    // of the five groups is skipped.
    for (size_t i = 1; i < groups.size(); i++)
        EXPECT_LE(groups[i] - groups[i - 1], 1);
    EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
}

TEST(BassGeneratorTest, RandomSubsetKeepsZeroAndOrder)
{
    // A fixed seed makes the draw repeatable. The checks hold the rule rather than exact values:
    // three rising indices below 200, the first of them 0.
    rnd_context state = {77, 99};
    std::vector<int32> kept(3);
    KeepRandomSubset(3, 200, kept.data(), &state);
    EXPECT_EQ(kept[0], 0);
    EXPECT_LT(kept[0], kept[1]);
    EXPECT_LT(kept[1], kept[2]);
    EXPECT_LT(kept[2], 200);
}

TEST(BassGeneratorTest, UpClimbsInPairsAndDownFalls)
{
    auto context = MakeContext({0, 4, 7, 10});
    // Eight equal notes over four elements leave two notes for each element, which gives the pairs
    // in both directions.
    auto instance = MakeInstance(1024, EvenBeats(8, 128));
    auto up = Bass("#1,#2,#3,#4", 0);
    Generate(*up, *instance, context.get());
    EXPECT_EQ(NoteBytes(instance->definition.notes), (std::vector<int32>{0, 0, 1, 1, 2, 2, 3, 3}));
    auto down = Bass("#1,#2,#3,#4", 1);
    Generate(*down, *instance, context.get());
    EXPECT_EQ(NoteBytes(instance->definition.notes), (std::vector<int32>{3, 3, 2, 2, 1, 1, 0, 0}));
}

TEST(BassGeneratorTest, FewerNotesThanElementsSkipAtRandomButRepeatably)
{
    auto context = MakeContext();
    // Three notes cannot reach five elements, so two elements are left out, and those that remain
    // must still rise.
    auto instance = MakeInstance(768, EvenBeats(3, 256));
    auto controller = Bass("C4,D4,E4,F4,G4", 0);
    Generate(*controller, *instance, context.get());
    const std::vector<int32> first = NoteBytes(instance->definition.notes);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], NoteBytes(instance->definition.notes)[0]);
    EXPECT_LT(first[0], first[1]);
    EXPECT_LT(first[1], first[2]);
    // The second run must draw the same elements, so no random state may carry over from one run
    // to the next.
    Generate(*controller, *instance, context.get());
    EXPECT_EQ(NoteBytes(instance->definition.notes), first);
}

TEST(BassGeneratorTest, ElementsTheStartChordLacksAreDropped)
{
    auto triad = MakeContext({0, 4, 7});
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    auto controller = Bass("#1,#2,#3,#4", 0);
    Generate(*controller, *instance, triad.get());
    // Four equal notes over the three elements left: the first pair shares one.
    EXPECT_EQ(NoteBytes(instance->definition.notes), (std::vector<int32>{0, 0, 1, 2}));
    // The same controller now meets a chord with a fourth note, and element 3 comes back. Elements
    // are therefore dropped for one run at a time, and the selection itself has to stay whole.
    auto seventh = MakeContext({0, 4, 7, 11});
    Generate(*controller, *instance, seventh.get());
    EXPECT_EQ(NoteBytes(instance->definition.notes), (std::vector<int32>{0, 1, 2, 3}));
}

TEST(BassGeneratorTest, UpDownTurnsAtTheMiddleNote)
{
    auto context = MakeContext({0, 4, 7, 11});
    // Middle of 2048 is note 4 (position 1024): five notes climb over four elements, the
    // three after it fall over the three elements below the top.
    auto instance = MakeInstance(2048, EvenBeats(8, 256));
    auto controller = Bass("#1,#2,#3,#4", 2);
    Generate(*controller, *instance, context.get());
    const std::vector<int32> bytes = NoteBytes(instance->definition.notes);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ((std::vector<int32>(bytes.begin() + 5, bytes.end())), (std::vector<int32>{2, 1, 0}));
}

TEST(BassGeneratorTest, TurningOnTheEndElementWithNotesLeftStaysThere)
{
    // The middle note is the first one and takes the end element the shape starts from, so
    // no element is left to turn to: the notes after it stay on it instead of spreading over
    // no elements.
    auto context = MakeContext({0, 4, 7, 11});
    const struct {
        int32 gmove;
        int32 element;
    } cases[] = {{2, 0}, {3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gmove);
        // A length of 128 puts the middle at 64, and the first note is the only one that starts at
        // or before it. The starts at 200 and 300 lie past the length but still get a bass note.
        auto instance = MakeInstance(128, {{0, 64}, {200, 64}, {300, 64}});
        auto controller = Bass("#1,#2", c.gmove);
        Generate(*controller, *instance, context.get());
        EXPECT_EQ(NoteBytes(instance->definition.notes),
                  (std::vector<int32>{c.element, c.element, c.element}));
    }
}

TEST(BassGeneratorTest, AlternatingSwapsNeighbouringRuns)
{
    auto context = MakeContext({0, 4, 7, 11});
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    auto controller = Bass("#1,#2,#3,#4", 0, 1);
    Generate(*controller, *instance, context.get());
    // A plain climb would give 0 1 2 3. With lmove at 1 the two inner elements trade places.
    EXPECT_EQ(NoteBytes(instance->definition.notes), (std::vector<int32>{0, 2, 1, 3}));
}

TEST(BassGeneratorTest, RandomAlternatingNeverRepeatsAnElement)
{
    auto context = MakeContext({0, 4, 7, 11});
    // With 32 notes and three elements, elements have to recur; the rule forbids just the same
    // element twice in a row.
    auto instance = MakeInstance(4096, EvenBeats(32, 128));
    auto controller = Bass("#1,#2,#3", 4, 1);
    Generate(*controller, *instance, context.get());
    const std::vector<int32> bytes = NoteBytes(instance->definition.notes);
    EXPECT_EQ(bytes[0], 0);
    for (size_t i = 1; i < bytes.size(); i++)
        EXPECT_NE(bytes[i], bytes[i - 1]) << i;
}

TEST(BassGeneratorTest, TransposeAndSameStartNotes)
{
    auto context = MakeContext();
    auto instance = MakeInstance(1024, {{0, 256}, {0, 128}, {256, 256}});
    auto controller = Bass("B,B+1oct", 0, 0, 5);
    Generate(*controller, *instance, context.get());
    const TArray<PhraseNoteEvent>& notes = instance->definition.notes.events;
    ASSERT_EQ(notes.Count(), 2); // the two notes at 0 are one bass note
    // The transpose value counts octaves downwards: B gives 0 - 5 = -5 and B+1oct gives 1 - 5 =
    // -4.
    EXPECT_EQ(notes[0].octave, -5);
    EXPECT_EQ(notes[1].octave, -4);
}

TEST(BassGeneratorTest, PinnedResult)
{
    auto context = MakeContext({0, 4, 7, 10});
    auto instance = MakeInstance(2048, EvenBeats(16, 128));
    auto controller = Bass("B,B+IV,B+VI,B+1oct,#2,#3", 4, 1, 2);
    Generate(*controller, *instance, context.get());
    // Exact pitches pin the choices made for these parameters, so a change in the number or order
    // of random draws shows up here. The first pitch, 36, is 60 lowered by the two octaves of the
    // transpose, and no two neighbours are equal.
    EXPECT_EQ(Pitches(*instance, *context),
              (std::vector<int32>{36, 48, 47, 43, 48, 47, 43, 36, 48, 36, 43, 47, 43, 47, 43, 47}));
}

TEST(BassGeneratorTest, RhythmsLongerThanOneHundredTwentyEightNotesSpreadWhole)
{
    auto context = MakeContext({0, 4, 7, 11});
    auto instance = MakeInstance(300 * 64, EvenBeats(300, 64));
    auto controller = Bass("#1,#2,#3", 0);
    Generate(*controller, *instance, context.get());
    const std::vector<int32> bytes = NoteBytes(instance->definition.notes);
    ASSERT_EQ(bytes.size(), 300u);
    EXPECT_EQ(bytes.front(), 0);
    EXPECT_EQ(bytes.back(), 2);
    EXPECT_TRUE(std::is_sorted(bytes.begin(), bytes.end()));
}
