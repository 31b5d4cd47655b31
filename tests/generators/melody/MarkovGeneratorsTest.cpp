// "MIDI Transformer" and "Markov Melody Generator": setups, apply steps, and the model side
// of learning, randomising and resetting the movement classes.

#include "generators/melody/MarkovGenerators.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"
#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

MarkovState FourNoteState()
{
    MarkovState state;
    state.scaleMode = 0;
    PhraseDef phrase;
    phrase.length = 1024;
    phrase.notes.Clear(1024);
    const int32 pitches[] = {60, 64, 62, 67};
    const int32 lengths[] = {200, 100, 240, 250};
    for (int32 i = 0; i < 4; i++) {
        PhraseNoteEvent event;
        event.position = i * 256;
        event.length = lengths[i];
        event.flags = kNoteFixedPitch;
        event.noteIndex = int8(pitches[i]);
        event.velocity = 90;
        phrase.notes.AddEvent(event);
    }
    state.LearnFromPhrase(phrase);
    state.generationSeed = rnd_context{0x1111, 0x2222};
    return state;
}

PhraseNoteList RunOver(PhraseController& controller, const PhraseNoteList& rhythm, int32 length)
{
    PhraseInstance instance;
    instance.definition.rhythmNotes = rhythm;
    instance.definition.length = length;
    instance.cachedLength = length;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, nullptr, 0);
    return instance.definition.notes;
}

std::vector<int32> Steps(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_EQ(event.flags, 0x802u);
        out.push_back(event.noteIndex);
    }
    return out;
}

class MarkovMelodyGeneratorTest : public testing::Test {
protected:
    void SetUp() override
    {
        InitializeMarkovMelodyGenerator(fController);
        fController.params.ItemAt(1).random = rnd_context{0xAAAA, 0x5555};
    }

    void SetWeights(std::initializer_list<std::pair<int32, float>> weights)
    {
        for (int32 c = 0; c < kMarkovMovementClasses; c++)
            fController.params.ItemAt(kMarkovWeightParams[c]).value = 0.0f;
        for (const auto& [c, w] : weights)
            fController.params.ItemAt(kMarkovWeightParams[c]).value = w;
    }

    PhraseController fController;
};

} // namespace

TEST(MidiTransformerTest, SetupStoresADefaultState)
{
    PhraseController controller;
    InitializeMarkovGenerator(controller);
    ASSERT_EQ(controller.params.Count(), 13);
    EXPECT_EQ(controller.params.ItemAt(0).key, "learn");
    EXPECT_EQ(controller.params.ItemAt(12).key, "veloequal");
    EXPECT_FLOAT_EQ(controller.params.ItemAt(1).value, 0.8f);
    EXPECT_EQ(controller.params.ItemAt(5).value, 24.0f);
    EXPECT_EQ(controller.params.ItemAt(5).value2, 84.0f);
    MarkovState stored;
    ASSERT_EQ(MarkovState::FromController(controller, stored), 0);
    EXPECT_EQ(stored.notes.Count(), 0);
    // Without learned notes the instance is left as it was.
    PhraseNoteList rhythm = MakeRhythm(2, 256, 512);
    PhraseInstance instance;
    instance.definition.notes = rhythm;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, nullptr, 0);
    EXPECT_EQ(instance.definition.notes.events.Count(), 2);
}

TEST(MidiTransformerTest, FillsTheInstanceFromTheLearnedNotes)
{
    PhraseController controller;
    InitializeMarkovGenerator(controller);
    FourNoteState().StoreInto(controller);
    const PhraseNoteList notes = RunOver(controller, PhraseNoteList(), 2048);
    EXPECT_EQ(notes.length, 2048);
    ASSERT_GT(notes.events.Count(), 4);
    const std::set<int32> lengths = {200, 100, 240, 250};
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_EQ(event.flags, 0xc000u);
        EXPECT_LT(event.position, 2048);
        EXPECT_TRUE(lengths.count(event.length) > 0 || event.End() == 2048) << event.length;
    }
    // The same stored state renders the same notes.
    const PhraseNoteList again = RunOver(controller, PhraseNoteList(), 2048);
    ASSERT_EQ(again.events.Count(), notes.events.Count());
    for (int32 i = 0; i < notes.events.Count(); i++)
        EXPECT_EQ(again.events.ItemAt(i).pitch, notes.events.ItemAt(i).pitch);
}

TEST_F(MarkovMelodyGeneratorTest, SetupHasThirtySevenParameters)
{
    ASSERT_EQ(fController.params.Count(), 37);
    EXPECT_EQ(fController.params.ItemAt(0).key, "135grf");
    EXPECT_EQ(fController.params.ItemAt(1).key, "135");
    EXPECT_EQ(fController.params.ItemAt(2).key, "opt135");
    EXPECT_EQ(fController.params.ItemAt(33).key, "111");
    EXPECT_EQ(fController.params.ItemAt(33).value, 0.0f);
    EXPECT_EQ(fController.params.ItemAt(36).key, "learn");
    EXPECT_EQ(fController.params.ItemAt(2).value, 3.0f);
    EXPECT_EQ(fController.params.ItemAt(5).value, 7.0f);
    ASSERT_NE(fController.phraseDef, nullptr);
    EXPECT_EQ(fController.phraseDef->name, "Learn (drop monophonic MIDI here)");
    EXPECT_EQ(fController.flags, 64u);
}

TEST_F(MarkovMelodyGeneratorTest, ZeroWeightsTakeEachGroupsFirstClass)
{
    SetWeights({});
    const std::vector<int32> steps = Steps(RunOver(fController, MakeRhythm(12, 128, 1536), 1536));
    ASSERT_EQ(steps.size(), 12u);
    EXPECT_EQ(steps[0], 0);
    for (size_t k = 2; k < steps.size(); k++) {
        const int32 s = steps[k - 2];
        const int32 l = steps[k - 1];
        // Classes 0, 3 and 6 all step up from the last note by an allowed step.
        (void)s;
        EXPECT_GT(steps[k], l) << k;
        EXPECT_LE(steps[k], l + 3) << k;
    }
}

TEST_F(MarkovMelodyGeneratorTest, RepeatLastAfterARiseThenUpAfterTheRepetition)
{
    SetWeights({{10, 100.0f}});
    const std::vector<int32> steps = Steps(RunOver(fController, MakeRhythm(9, 128, 1152), 1152));
    for (size_t k = 2; k < steps.size(); k++) {
        if (steps[k - 2] < steps[k - 1])
            EXPECT_EQ(steps[k], steps[k - 1]) << k;
        else if (steps[k - 2] == steps[k - 1])
            EXPECT_GT(steps[k], steps[k - 1]) << k;
    }
}

TEST_F(MarkovMelodyGeneratorTest, SameParametersSameMelody)
{
    const PhraseNoteList rhythm = MakeRhythm(16, 64, 1024);
    EXPECT_EQ(Steps(RunOver(fController, rhythm, 1024)), Steps(RunOver(fController, rhythm, 1024)));
    EXPECT_EQ(Steps(RunOver(fController, rhythm, 1024)),
              (std::vector<int32>{0, -2, -3, -3, -1, -2, -1, -2, 1, -2, -2, -5, -4, -5, -4, -5}));
}

TEST(MarkovMovementTest, ClassesOfThreeNotes)
{
    struct Case {
        int32 a, b, c, movement;
    };
    for (const Case& c : {Case{0, 2, 3, 0}, Case{0, 2, 1, 1}, Case{2, 4, 1, 2}, Case{4, 2, 5, 3},
                          Case{4, 1, 2, 4}, Case{4, 2, 1, 5}, Case{2, 2, 3, 6}, Case{2, 2, 1, 7},
                          Case{0, 2, 0, 8}, Case{2, 0, 2, 9}, Case{0, 2, 2, 10},
                          Case{2, 0, 0, 11}, Case{1, 1, 1, 12}})
        EXPECT_EQ(MarkovMovementClass(c.a, c.b, c.c), c.movement) << c.a << c.b << c.c;
}

TEST(MarkovMovementTest, LearningCountsClassesAndStepSizes)
{
    const int8 line[] = {0, 2, 4, 1};
    float weights[kMarkovMovementClasses];
    int32 sets[kMarkovStepSetClasses];
    LearnMarkovMovements(line, 4, weights, sets);
    EXPECT_EQ(std::vector<float>(weights, weights + 3), (std::vector<float>{50, 0, 50}));
    EXPECT_EQ(weights[8], 0.0f);
    EXPECT_EQ(weights[10], 0.0f);
    EXPECT_EQ(sets[0], 2);
    EXPECT_EQ(sets[2], 4);
    for (int32 c : {1, 3, 4, 5, 6, 7})
        EXPECT_EQ(sets[c], 0) << c;
    // A step of 40 has no bit in the set: it is counted, but not kept as a step size.
    const int8 wide[] = {0, 1, 41};
    LearnMarkovMovements(wide, 3, weights, sets);
    EXPECT_EQ(weights[0], 100.0f);
    EXPECT_EQ(sets[0], 0);
    // Fewer than three notes: all zero.
    LearnMarkovMovements(line, 2, weights, sets);
    for (float weight : weights)
        EXPECT_EQ(weight, 0.0f);
}

TEST_F(MarkovMelodyGeneratorTest, RandomizeAndResetWriteOnlyTheirValues)
{
    rnd_context random{7, 8};
    RandomizeMarkovMelody(fController, &random);
    for (int32 index : kMarkovWeightParams) {
        const float w = fController.params.ItemAt(index).value;
        EXPECT_TRUE(w == 0 || w == 25 || w == 50 || w == 75 || w == 100) << w;
    }
    for (int32 index : kMarkovStepSetParams) {
        const float s = fController.params.ItemAt(index).value;
        EXPECT_TRUE(s == 1 || s == 3 || s == 7 || s == 6) << s;
    }
    ResetMarkovMelody(fController);
    for (int32 index : kMarkovWeightParams)
        EXPECT_EQ(fController.params.ItemAt(index).value, 20.0f);
    const float sets[] = {3, 7, 7, 7, 7, 3, 7, 7};
    for (int32 c = 0; c < kMarkovStepSetClasses; c++)
        EXPECT_EQ(fController.params.ItemAt(kMarkovStepSetParams[c]).value, sets[c]);
}
