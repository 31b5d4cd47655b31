// "MIDI Transformer" and "Markov Melody Generator": setups, apply steps, and the model side
// of learning, randomising and resetting the movement classes, and the parameters' change
// handlers: the options stored into the state, the buttons, learning a dropped phrase.

#include "generators/melody/MarkovGenerators.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"
#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

// Learns four notes on a 256 grid. The four lengths all differ and stay below 256, so a rendered
// note's length shows which learned note it came from.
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
        // The pitch travels in noteIndex here; event.pitch keeps its default. int8 holds pitches
        // up to 127.
        event.noteIndex = int8(pitches[i]);
        event.velocity = 90;
        phrase.notes.AddEvent(event);
    }
    state.LearnFromPhrase(phrase);
    // A fixed seed makes every render from this state repeatable, which the second render in
    // FillsTheInstanceFromTheLearnedNotes relies on.
    state.generationSeed = rnd_context{0x1111, 0x2222};
    return state;
}

// Applies the controller to a throwaway instance that holds the rhythm and no notes, then returns
// a copy of the notes it wrote. The target only points at the local instance, so nothing but the
// returned copy may be used afterwards.
PhraseNoteList RunOver(PhraseController& controller, const PhraseNoteList& rhythm, int32 length)
{
    PhraseInstance instance;
    instance.definition.rhythmNotes = rhythm;
    instance.definition.length = length;
    // The length is stated twice, in the definition and in the cached field, and both must agree
    // for the render to cover the intended span.
    instance.cachedLength = length;
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, nullptr, 0);
    return instance.definition.notes;
}

// Reduces a melody to its scale steps, which noteIndex holds, and checks the flags of each note on
// the way. It uses EXPECT because the ASSERT macros only compile in functions returning void.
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
        // With a fixed random context every test starts from the same melody. The literal melody
        // in SameParametersSameMelody depends on these two numbers.
        fController.params.ItemAt(1).random = rnd_context{0xAAAA, 0x5555};
    }

    // Takes pairs of movement class and weight. All weights are cleared first, so a class that
    // isn't listed ends at 0 and not at its default; the step sets are left alone.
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
    // One parameter carries the whole note range: value is the lowest note, 24, and value2 the
    // highest, 84.
    EXPECT_EQ(controller.params.ItemAt(5).value, 24.0f);
    EXPECT_EQ(controller.params.ItemAt(5).value2, 84.0f);
    MarkovState stored;
    ASSERT_EQ(MarkovState::FromController(controller, stored), 0);
    EXPECT_EQ(stored.notes.Count(), 0);
    // Without learned notes the instance is left as it was.
    PhraseNoteList rhythm = MakeRhythm(2, 256, 512);
    // The two notes go into the output list, not into rhythmNotes, so an apply that cleared or
    // replaced them would change the count.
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
    // The rhythm is empty, so positions and lengths come from the learned notes. The 2048 asked
    // for is twice the learned phrase, which is why more than four notes must come out.
    const PhraseNoteList notes = RunOver(controller, PhraseNoteList(), 2048);
    EXPECT_EQ(notes.length, 2048);
    ASSERT_GT(notes.events.Count(), 4);
    const std::set<int32> lengths = {200, 100, 240, 250};
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_EQ(event.flags, 0xc000u);
        EXPECT_LT(event.position, 2048);
        // A note keeps its learned length unless the end of the instance cuts it short; then it
        // ends exactly at 2048.
        EXPECT_TRUE(lengths.count(event.length) > 0 || event.End() == 2048) << event.length;
    }
    // The same stored state renders the same notes.
    const PhraseNoteList again = RunOver(controller, PhraseNoteList(), 2048);
    // Stops here on a different count, since the loop below indexes both lists with the same i.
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
    // No screen offers the learn field's Ctrl drop, so its help promises none.
    EXPECT_EQ(fController.params.ItemAt(36).help, "Drop a monophonic phrase or MIDI file here.");
    EXPECT_EQ(fController.params.ItemAt(2).value, 3.0f);
    EXPECT_EQ(fController.params.ItemAt(5).value, 7.0f);
    // Setup creates the phrase that the learn handler reads, so a dropped phrase has a place to
    // go.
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
    // A movement class describes a note relative to the two before it, so the first note that can
    // be checked is the third.
    for (size_t k = 2; k < steps.size(); k++) {
        const int32 s = steps[k - 2];
        const int32 l = steps[k - 1];
        // Classes 0, 3 and 6 all step up from the last note by an allowed step.
        (void)s;
        EXPECT_GT(steps[k], l) << k;
        // Step sets are bit masks in which bit n-1 allows a step of n. The value 7 allows 1, 2 and
        // 3, hence the bound of 3.
        EXPECT_LE(steps[k], l + 3) << k;
    }
}

TEST_F(MarkovMelodyGeneratorTest, RepeatLastAfterARiseThenUpAfterTheRepetition)
{
    // Class 10 repeats the last note after a rise. It is the only class with weight, so after a
    // repetition all candidates weigh zero and the first of them, class 6, steps up. A rise is
    // therefore followed by a repetition, and that by another rise.
    SetWeights({{10, 100.0f}});
    const std::vector<int32> steps = Steps(RunOver(fController, MakeRhythm(9, 128, 1152), 1152));
    for (size_t k = 2; k < steps.size(); k++) {
        // Nothing is checked after a fall, where class 10 doesn't apply.
        if (steps[k - 2] < steps[k - 1]) {
            EXPECT_EQ(steps[k], steps[k - 1]) << k;
        } else if (steps[k - 2] == steps[k - 1]) {
            EXPECT_GT(steps[k], steps[k - 1]) << k;
        }
    }
}

TEST_F(MarkovMelodyGeneratorTest, SameParametersSameMelody)
{
    const PhraseNoteList rhythm = MakeRhythm(16, 64, 1024);
    EXPECT_EQ(Steps(RunOver(fController, rhythm, 1024)), Steps(RunOver(fController, rhythm, 1024)));
    // A third render from the same controller still matches, so apply must not leave an advanced
    // random state behind in the parameters. The literal also ties the order of random draws to
    // the defaults: a change in either shows up here. It opens 0, -2, -3, a fall of 2 followed by
    // a fall of 1, which is class 5.
    EXPECT_EQ(Steps(RunOver(fController, rhythm, 1024)),
              (std::vector<int32>{0, -2, -3, -3, -1, -2, -1, -2, 1, -2, -2, -5, -4, -5, -4, -5}));
}

TEST(MarkovMovementTest, ClassesOfThreeNotes)
{
    // a and b are the two earlier notes and c the new one. After a rise from a to b, c may go
    // higher (0), fall but stay above a (1), fall below a (2), return to a (8) or repeat b (10).
    // After a fall the mirrored cases are 5, 4, 3, 9 and 11; after a repetition they are up (6),
    // down (7) and repeat (12).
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
    // Four notes give two movements. 0, 2, 4 is class 0 with a last step of 2, bit 1, so the set
    // is 2. 2, 4, 1 is class 2 with a step of 3, bit 2, so the set is 4. Each is one of two
    // movements, hence 50 and 50.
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
    // The only movement, 0, 1, 41, is class 0, so that class gets the full 100 while its step set
    // stays empty.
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
        // As bit masks these allow the steps {1}, {1, 2}, {1, 2, 3} and {2, 3}. No set is empty,
        // so a class that gets picked has a step to take.
        EXPECT_TRUE(s == 1 || s == 3 || s == 7 || s == 6) << s;
    }
    ResetMarkovMelody(fController);
    for (int32 index : kMarkovWeightParams)
        EXPECT_EQ(fController.params.ItemAt(index).value, 20.0f);
    // Classes 0 and 5, which go on in the same direction, reset to steps of 1 and 2; the other six
    // also allow 3.
    const float sets[] = {3, 7, 7, 7, 7, 3, 7, 7};
    for (int32 c = 0; c < kMarkovStepSetClasses; c++)
        EXPECT_EQ(fController.params.ItemAt(kMarkovStepSetParams[c]).value, sets[c]);
}

TEST(MidiTransformerTest, OptionHandlersStoreTheValueIntoTheState)
{
    // Float options as they are, the others truncated; the note range both ends.
    const struct {
        // Each row writes value and value2 into the parameter at index, runs its handler and reads
        // one state field back. The note range needs two rows because one handler call stores two
        // fields.
        int32 index;
        float value, value2;
        std::function<double(const MarkovState&)> stored;
        double expected;
    } cases[] = {
        {1, 0.35f, 0, [](const MarkovState& s) { return s.expectedness; }, 0.35f},
        {2, 0.2f, 0, [](const MarkovState& s) { return s.rhythmWeight; }, 0.2f},
        {3, 0.9f, 0, [](const MarkovState& s) { return s.melodyWeight; }, 0.9f},
        {4, 0.1f, 0, [](const MarkovState& s) { return s.sameScaleNoteWeight; }, 0.1f},
        {5, 40.7f, 70.2f, [](const MarkovState& s) { return s.lowestNote; }, 40},
        {5, 40.7f, 70.2f, [](const MarkovState& s) { return s.highestNote; }, 70},
        {6, 1.9f, 0, [](const MarkovState& s) { return s.scaleMode; }, 1},
        {7, 0.0f, 0, [](const MarkovState& s) { return s.chordNoteMode; }, 0},
        {8, 7.5f, 0, [](const MarkovState& s) { return s.longestChain; }, 7},
        {9, 20.0f, 0, [](const MarkovState& s) { return s.biggestLeap; }, 20},
        {10, 5.0f, 0, [](const MarkovState& s) { return s.allowedRepetitions; }, 5},
        {12, 0.0f, 0, [](const MarkovState& s) { return s.velocityEqualization; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        PhraseController controller;
        InitializeMarkovGenerator(controller);
        // The state needs learned notes before the handler runs, so that a handler which stored a
        // fresh state instead of changing one option would be noticed.
        FourNoteState().StoreInto(controller);
        PhraseControllerParam& param = controller.params.ItemAt(c.index);
        param.value = c.value;
        param.value2 = c.value2;
        ASSERT_TRUE(bool(param.action));
        // The new value has to be in the parameter first: the handler receives only the controller
        // and the index, and reads the value from there.
        param.action(&controller, c.index);
        MarkovState stored;
        ASSERT_EQ(MarkovState::FromController(controller, stored), 0);
        EXPECT_NEAR(c.stored(stored), c.expected, 1e-6);
        EXPECT_EQ(stored.notes.Count(), FourNoteState().notes.Count()); // learned notes stay
    }
    // "learn" and "structure" have no handler; a controller without a state takes none.
    PhraseController controller;
    InitializeMarkovGenerator(controller);
    EXPECT_FALSE(bool(controller.params.ItemAt(0).action));
    EXPECT_FALSE(bool(controller.params.ItemAt(11).action));
    controller.markov.reset();
    StoreMarkovTransformerOption(&controller, 1);
    EXPECT_EQ(controller.markov, nullptr);
    // There is nothing to compare for a null controller; the call only has to return.
    StoreMarkovTransformerOption(nullptr, 1);
}

TEST_F(MarkovMelodyGeneratorTest, LearningTakesTheTopNoteOfEachOnsetAndCompactsImportedNotes)
{
    // Imported notes 60, 64, 67, 62 compact to 0, 2, 4, 1 above the first: class 0 with a step of 2, class 2 with a step of 3 from the last note. The same
    // numbers as scale steps are learned as they are.
    const struct {
        uint32 flags;
        std::vector<int32> numbers;
        // In semitones the imported line would give steps of 3 and 5, so sets 4 and 16. The
        // expected 2 and 4 therefore show that compacting happens before the movements are
        // counted. In the third row 0, 3, 5, 0 has a step of 2, bit 1, and one of 5, bit 4, which
        // gives 2 and 16.
        int32 set0, set2;
    } cases[] = {
        {kNoteImported, {60, 64, 67, 62}, 2, 4},
        {0x802, {0, 2, 4, 1}, 2, 4},
        {0x802, {0, 3, 5, 0}, 2, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numbers[1]);
        PhraseNoteList& learn = fController.phraseDef->notes;
        // The cases share one fixture, so the notes of the previous case must go first.
        learn.Clear(1024);
        // Below each note one that stays put: a line of the lowest notes would only repeat.
        const bool imported = (c.flags & kNoteFixedPitch) != 0;
        for (int32 i = 0; i < 4; i++) {
            // The lower note is added before the top one at each onset, so simply taking the first
            // note of an onset would learn the wrong line.
            for (const int32 number : {imported ? 40 : -10, c.numbers[i]}) {
                PhraseNoteEvent event;
                event.position = i * 256;
                event.length = 200;
                event.flags = c.flags;
                event.noteIndex = int8(number);
                event.pitch = int16(imported ? number : -1000);
                learn.AddEvent(event);
            }
        }
        PhraseControllerParam& handler = fController.params.ItemAt(36);
        ASSERT_EQ(handler.key, "learn");
        handler.action(&fController, 36);
        // Eight notes went in and one per onset remains. The list is read through the reference
        // taken before the call, so the handler has to change the phrase in place and not replace
        // it.
        EXPECT_EQ(learn.events.Count(), 4);
        const float expected[] = {50, 0, 50, 0, 0};
        for (int32 k = 0; k < 5; k++) {
            // These are the five classes that can follow a rise, the only group this line touches:
            // both movements start with one.
            const int32 group[] = {0, 1, 2, 8, 10};
            EXPECT_EQ(fController.params.ItemAt(kMarkovWeightParams[group[k]]).value, expected[k]);
        }
        EXPECT_EQ(fController.params.ItemAt(kMarkovStepSetParams[0]).value, float(c.set0));
        EXPECT_EQ(fController.params.ItemAt(kMarkovStepSetParams[2]).value, float(c.set2));
    }
}

TEST_F(MarkovMelodyGeneratorTest, TheButtonsRandomizeAndReset)
{
    fController.params.ItemAt(34).action(&fController, 34);
    for (int32 index : kMarkovWeightParams) {
        const float w = fController.params.ItemAt(index).value;
        EXPECT_TRUE(w == 0 || w == 25 || w == 50 || w == 75 || w == 100) << w;
    }
    fController.params.ItemAt(35).action(&fController, 35);
    for (int32 index : kMarkovWeightParams)
        EXPECT_EQ(fController.params.ItemAt(index).value, 20.0f);
    // Without a learn phrase the learn handler changes nothing.
    fController.phraseDef.reset();
    // The weights are at 20 from the reset just before, so a handler that learned from nothing and
    // wrote zeros would be caught.
    fController.params.ItemAt(36).action(&fController, 36);
    EXPECT_EQ(fController.params.ItemAt(kMarkovWeightParams[0]).value, 20.0f);
}
