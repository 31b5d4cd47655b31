// "MIDI Transformer" and "Markov Melody Generator": setups, apply steps and the model side
// of learning, randomising and resetting the movement classes.
//
// What is delicate: the Markov Melody Generator reads only the parameters that exist (a
// stored controller may have fewer), its draws come in a fixed order from a copy of the
// second parameter's state, and learning sets one bit per step size: steps of 32 or more
// have no bit in the set and are not kept (a shift that wide is undefined). The parameters'
// change handlers are set by the setups and copied with the controller; a loaded controller
// keeps those of its setup.

#include "generators/melody/MarkovGenerators.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "generators/StoredChunkEdit.h"
#include "generators/melody/MarkovState.h"
#include "generators/melody/MelodyPrivate.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"

namespace {

// ---- "MIDI Transformer" ----

constexpr int32 kOptionFlags = 0x1000201;
// This and the next constant are row positions in kTransformerRows. They name the two parameters
// that get no StoreMarkovTransformerOption handler, so they must move with their rows.
constexpr int32 kTransformerLearn = 0;
constexpr int32 kTransformerStructure = 11;

// A row's position in the table is also its parameter index. The values array in the setup and the
// case numbers in StoreMarkovTransformerOption count on it, so a row inserted in the middle shifts
// both.
struct TransformerRow {
    const char* key;
    const char* label;
    int32 valueType;
    float minimum;
    float maximum;
    const char* format;
    const char* help;
};

// clang-format off
constexpr TransformerRow kTransformerRows[] = {
    {"learn", "MIDI file:", 34, 0.0f, 1.0f, "",
     "Drop a MIDI file here and select a track to use.\nYou can also drop here a phrase from "
     "the browser."},
    {"expectedness", "Expectedness:", 100, 0.0f, 1.0f, "%0F %%",
     "The expectedness of the Markov chain.\n0% takes less likely decisions; 100% has no "
     "randomness and always takes the best note."},
    {"matchrhy", "Matching rhythm priority:", 100, 0.0f, 1.0f, "%0F %%",
     "[m]Matching rhythm priority[/m]\n\nSet if using the same rhythm (as in the original "
     "sequence) has priority when selecting the next note"},
    {"matchmov", "Matching melody priority:", 100, 0.0f, 1.0f, "%0F %%",
     "[m]Matching melody priority[/m]\n\nSet if using the same melody (as in the original "
     "sequence) has priority when selecting the next note"},
    {"matchscl", "Matching scale note priority:", 100, 0.0f, 1.0f, "%0F %%",
     "[m]Matching scale note priority[/m]\n\nSet if using the same scale note (as in the "
     "original sequence) has priority when selecting the next note"},
    {"noterange", "Note range:", 100, 0.0f, 127.0f, "", "Allowed note range to generate"},
    {"scaleopt", "Scale option:", 100, 0.0f, 2.0f, "",
     ":[m]Scale option[/m]\n\nSelect the scale to use for the Markov chain, which works best\n"
     "when used with a diatonic scale."},
    {"chordnopt", "Chord notes:", 100, 0.0f, 1.0f, "",
     ":[m]Chord notes option[/m]\n\nDecide if chord notes preserve their semitone intervals as "
     "in the\noriginal sequence, or the nearest scale note is used for them."},
    {"longestchain", "Longest continuous chain:", 100, 1.0f, 20.0f, "%d",
     "Longest continuous chain of notes from the original sequence"},
    {"biggestjump", "Biggest leap allowed:", 100, 4.0f, 24.0f, "%d",
     "Biggest leap allowed between notes (in semitones)"},
    {"allowrep", "Repetitions allowed:", 100, 0.0f, 15.0f, "",
     ":[m]Allowed repetitions[/m]\n\nCertain repetition can be enabled an disabled.\nFor longer "
     "input it is best to disable repetitions."},
    {"structure", "Structure:", 100, 0.0f, 7.0f, "",
     ":[m]Structure[/m]\n\nThe numbers indicate the length of each unit.\nA formula is a list "
     "of sections such as A:4/4 B:2/4; a letter used again repeats its first section."},
    {"veloequal", "Velocity equalization:", 100, 0.0f, 1.0f, "",
     "Make velocity changes smooth when combining notes from different places"},
};
// clang-format on

// ---- "Markov Melody Generator" ----

struct MovementClass {
    // The key is used three times in the setup: with "grf" added for the picture, as it stands for
    // the weight, and after "opt" for the step set.
    const char* key;
    const char* label;
};

// The position is the class number that MarkovMovementClass returns. Each key sketches the three
// notes by height: "132" is low, high, middle, so it is class 1, and "212" is a fall followed by a
// return to the first note, class 9. Classes with a step set must come first, because the step
// tables are indexed by the same number.
constexpr MovementClass kClasses[kMarkovMovementClasses] = {
    {"135", "Higher Than Both"},        {"132", "Between"},
    {"130", "Lower Than Both"},         {"536", "Higher Than 2nd Last"},
    {"534", "Between"},                 {"532", "Lower Than Both"},
    {"335", "Higher After Repetition"}, {"331", "Lower After Repetition"},
    {"121", "Repeat 2nd Last"},         {"212", "Repeat 2nd Last"},
    {"122", "Repeat Last"},             {"211", "Repeat Last"},
    {"111", "Repeat Last"},
};

// The classes of each group in the order of the weighted choice.
constexpr int32 kAfterRise[5] = {0, 1, 2, 8, 10};
// Together the three groups hold each of the 13 classes exactly once, split by whether the last
// movement rose, fell or repeated. Learning relies on this to write every weight.
constexpr int32 kAfterFall[5] = {3, 4, 5, 9, 11};
constexpr int32 kAfterRepeat[3] = {6, 7, 12};
// Bit m - 1 stands for a step of m, so 3 allows steps of 1 and 2, and 7 allows steps of 1 to 3.
// Setup and reset share these values.
constexpr int32 kSetupStepSets[kMarkovStepSetClasses] = {3, 7, 7, 7, 7, 3, 7, 7};
// Step sets hold sizes without a sign, and this table supplies the direction seen from the last
// note. Class 1 lies between the two notes after a rise, so it goes down from the last one; class
// 4 is its mirror and goes up.
constexpr bool kUpward[kMarkovStepSetClasses] = {true, false, false, true,
                                                 true, false, true,  false};

constexpr const char* kStepHelpLast =
    "Specify possible scale step offset for the next note compared to the last note.";
constexpr const char* kStepHelpBetween =
    "Specify possible scale step offset for the next note compared to the last note.\nPlease "
    "note that the resulting note will be guaranteed between the last two notes,\neven if the "
    "required note offsets are unselected.";
constexpr const char* kStepHelpSecondLast =
    "Specify possible scale step offset for the next note compared to the second last note.";

const char* StepHelp(int32 movementClass)
{
    switch (movementClass) {
    case 1:
    case 4:
        return kStepHelpBetween;
    case 2:
    case 3:
        return kStepHelpSecondLast;
    default:
        return kStepHelpLast;
    }
}

// A draw of the Markov Melody Generator: 31 bits of the step's top half.
float Draw(rnd_context& random)
{
    return RandomFloat(&random);
}

// Maps one draw to an index from 0 to n - 1: with n = 3 and a draw of 0.5, 1.5 is cut to 1. n must
// be at least 1, since the clamp has no valid range otherwise; callers test for an empty set
// first.
int32 DrawIndex(int32 n, rnd_context& random)
{
    const float r = Draw(random);
    if (r > 0.999f)
        return n - 1;
    return std::clamp(int32(float(n) * r), 0, n - 1);
}

// Picks a class in proportion to its weight within the group. With five weights of 20 and a draw
// of 0.5 the limit is 50; the running sum goes 20, 40, 60, so the third class of the group is
// taken.
int32 ChooseClass(const int32* group, int32 size, const float* weights, rnd_context& random)
{
    float total = 0.0f;
    for (int32 i = 0; i < size; i++)
        total += weights[group[i]];
    // A group without weight gives its first class and takes no draw, so the weights also affect
    // how later draws are used. The negated test catches a NaN total as well.
    if (!(total > 0.0f))
        return group[0];
    const float limit = total * Draw(random);
    float sum = 0.0f;
    for (int32 i = 0; i < size; i++) {
        sum += weights[group[i]];
        // The comparison is strict so that a class of weight 0 at the front is not picked when the
        // draw is 0.
        if (sum > limit)
            return group[i];
    }
    // Reached when the draw is so close to 1 that the sum does not pass the limit.
    return group[size - 1];
}

} // namespace

// ---- "MIDI Transformer" ----

void InitializeMarkovGenerator(PhraseController& controller)
{
    controller.name = "MIDI Transformer";
    const MarkovState defaults;
    // One start value for each row of kTransformerRows, in the same order; a change to one list
    // needs the same change in the other.
    const float values[] = {0.0f,
                            defaults.expectedness,
                            defaults.rhythmWeight,
                            defaults.melodyWeight,
                            defaults.sameScaleNoteWeight,
                            float(defaults.lowestNote),
                            float(defaults.scaleMode),
                            float(defaults.chordNoteMode),
                            float(defaults.longestChain),
                            float(defaults.biggestLeap),
                            float(defaults.allowedRepetitions),
                            0.0f,
                            float(defaults.velocityEqualization)};
    for (size_t i = 0; i < std::size(kTransformerRows); i++) {
        const TransformerRow& row = kTransformerRows[i];
        const melody::ParamRow param = {row.key, row.label, 57, row.valueType, kOptionFlags,
                                        row.minimum, row.maximum, values[i], 0.0f, 0.0f,
                                        row.format, i == 0 ? "Empty" : "", "", "", row.help};
        melody::AddParams(controller, &param, 1);
    }
    // The note range is the one row with two ends. The values array gives the lower one, and the
    // upper one is set here by index, which expects that the list held no parameters before this
    // setup.
    controller.params.ItemAt(5).value2 = float(defaults.highestNote);
    for (int32 i = 0; i < controller.params.Count(); i++) {
        if (i != kTransformerLearn && i != kTransformerStructure)
            controller.params.ItemAt(i).action = StoreMarkovTransformerOption;
    }
    // The defaults are also stored as a MarkovState, because the apply step gets its settings
    // through MarkovState::FromController.
    defaults.StoreInto(controller);
    controller.apply = GenerateMIDITransformer;
}

// Loads the state from the controller, picks a start note, extends the chain to the length of the
// instance and renders it into the instance's definition. The state is local, so the random state
// used up here is dropped at the end. If both halves of the generation seed are zero, the random
// state that came with the loaded state is used.
void GenerateMIDITransformer(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags)
{
    (void)context;
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    auto state = std::make_unique<MarkovState>();
    // A failed load or a state without learned notes leaves the instance as it was.
    if (MarkovState::FromController(*controller, *state) != 0 || state->notes.IsEmpty())
        return;
    // Every render starts from the stored generation seed.
    if (state->generationSeed.s0 != 0 || state->generationSeed.s1 != 0)
        state->random = state->generationSeed;
    PhraseInstance& instance = *target.instance;
    MarkovState::NoteArray generated;
    // The start note has to be in the array before GenerateUntil continues from it.
    state->PickStartNote(generated);
    const int32 length = melody::InstanceRootLength(instance);
    state->GenerateUntil(length, generated);
    state->RenderToPhrase(generated, instance.definition, length, 0, 0);
}

// ---- "Markov Melody Generator" ----

void InitializeMarkovMelodyGenerator(PhraseController& controller)
{
    controller.name = "Markov Melody Generator";
    controller.flags = 64;
    // Parameters are added class by class, as picture, weight and, where there is one, step set.
    // kMarkovWeightParams and kMarkovStepSetParams address them by position, so a change of order
    // or number here must be matched there.
    for (int32 c = 0; c < kMarkovMovementClasses; c++) {
        const PString key = kClasses[c].key;
        // The two classes differ from the rest only in their flags; their weights take part in the
        // choice like the others.
        const bool quiet = key == "212" || key == "211";
        // The composed keys are named locals so that the text handed to the rows stays alive until
        // AddParams has run.
        const PString pictureKey = key + "grf";
        const PString pictureLabel = PString("Markov") + key;
        const PString stepKey = PString("opt") + key;
        const melody::ParamRow rows[3] = {
            {pictureKey.String(), pictureLabel.String(), 0, 20, quiet ? 0 : 256, 0.0f, 1.0f,
             0.0f, 0.0f, 0.0f, "", "", "", "", "Movement based on last two notes."},
            {key.String(), kClasses[c].label, 1, 0, quiet ? 0x4002201 : 0x4002001, 0.0f, 100.0f,
             key == "111" ? 0.0f : 20.0f, 0.0f, 0.0f, "%.0f", "0", "", "100",
             "Weight for probability."},
            {stepKey.String(),
             kUpward[c % kMarkovStepSetClasses]
                 ? "Next Note|+1|+2|+3|+4|+5|+6|+7"
                 : "Next Note|\u22121|\u22122|\u22123|\u22124|\u22125|\u22126|\u22127",
             57, 17, 0x4201, 0.0f, 127.0f, float(kSetupStepSets[c % kMarkovStepSetClasses]),
             0.0f, 0.0f, "", "", "", "", StepHelp(c)},
        };
        // Classes past the step sets pass only picture and weight. Their third row is still built,
        // and the modulo in it merely keeps the table lookups in range.
        melody::AddParams(controller, rows, c < kMarkovStepSetClasses ? 3 : 2);
    }
    // clang-format off
    const melody::ParamRow buttons[3] = {
        {"rndprst", "['dice'] Randomize!", 0, 22, 1, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, "", "", "", "",
         "Press this button to randomize parameters."},
        {"reset", "['clea'] Reset", 0, 22, 512, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, "", "", "", "",
         "Press this button to reset parameters."},
        {"learn", "Learn:", 57, 33, 0x1000201, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, "", "Empty", "", "",
         "Drop a monophonic phrase or MIDI file here."},
    };
    // clang-format on
    melody::AddParams(controller, buttons, 3);
    // The three buttons were added last, so they are found from the end of the list, whatever
    // number of class parameters precedes them.
    const int32 count = controller.params.Count();
    controller.params.ItemAt(count - 3).action = [](PhraseController* c, int32) {
        if (c != nullptr)
            RandomizeMarkovMelody(*c, nullptr);
    };
    controller.params.ItemAt(count - 2).action = [](PhraseController* c, int32) {
        if (c != nullptr)
            ResetMarkovMelody(*c);
    };
    controller.params.ItemAt(count - 1).action = [](PhraseController* c, int32) {
        if (c != nullptr)
            LearnMarkovMelody(*c);
    };

    // The controller owns this empty phrase. It is the place where the notes to learn from are
    // dropped, and LearnMarkovMelody reads it from there.
    auto phrase = std::make_unique<PhraseDef>();
    phrase->length = 1024;
    phrase->notes.Clear(1024);
    phrase->name = "Learn (drop monophonic MIDI here)";
    controller.phraseDef = std::move(phrase);
    controller.apply = GenerateMarkovMelody;
}

// Takes the rhythm of the instance and gives its events new pitches by a walk over note indices.
// The last two notes select a group of classes, the weights select a class in it, and the class
// sets the next note.
void GenerateMarkovMelody(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags)
{
    (void)context;
    (void)flags;
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // All parameters are read once, at the position of the instance, so they stay constant over
    // all its notes.
    const int32 at = instance.position;
    float weights[kMarkovMovementClasses];
    for (int32 c = 0; c < kMarkovMovementClasses; c++)
        weights[c] = melody::ParamValue(*controller, kMarkovWeightParams[c], at);
    // Offsets +-1 .. +-11 of each step set (bit m - 1: a step of m).
    int32 offsets[kMarkovStepSetClasses][11];
    int32 offsetCounts[kMarkovStepSetClasses] = {};
    for (int32 c = 0; c < kMarkovStepSetClasses; c++) {
        const int32 set = melody::ParamInt(*controller, kMarkovStepSetParams[c], at);
        // A set of 7 gives class 1 the offsets -1, -2 and -3. Bits above the eleventh, which
        // learning can set, have no effect here.
        for (int32 m = 1; m <= 11; m++) {
            if ((set >> (m - 1)) & 1)
                offsets[c][offsetCounts[c]++] = kUpward[c] ? m : -m;
        }
    }
    rnd_context random = melody::GeneratorRandom(*controller);
    auto randomOffset = [&](int32 c, int32 from) {
        // An empty set repeats the given note and takes no draw; DrawIndex could not handle a
        // count of 0.
        if (offsetCounts[c] == 0)
            return from;
        return from + offsets[c][DrawIndex(offsetCounts[c], random)];
    };

    PhraseNoteList& notes = instance.definition.notes;
    // The events are copied afresh from the rhythm on every run, so an earlier melody does not
    // feed into the new one.
    notes = instance.definition.rhythmNotes;
    int32 previous = 0;
    int32 current = 0;
    // Each pass writes the note found by the pass before and then works out the following one. The
    // first event therefore gets index 0, and the result of the last pass is not used.
    for (int32 k = 0; k < notes.events.Count(); k++) {
        PhraseNoteEvent& event = notes.events[k];
        event.noteIndex = int8(current);
        event.flags = 0x802;
        int32 next = current;
        // With a single note there is no movement to classify yet, so the second note comes from
        // the offsets of all classes together and the weights play no part.
        if (k == 0) {
            // There is room for 11 steps up and 11 down, which is the most that can remain once
            // duplicates are dropped.
            int32 all[22];
            int32 count = 0;
            // The rising classes come first, then the falling ones. This order fixes the list
            // before mixing and so affects which offset a given draw ends up at.
            for (int32 c : {0, 3, 4, 6, 1, 2, 5, 7}) {
                for (int32 i = 0; i < offsetCounts[c]; i++) {
                    // An offset shared by several classes is entered once, so it gets no extra
                    // chance. The setup's sets leave 1, 2, 3, -1, -2 and -3.
                    if (std::find(all, all + count, offsets[c][i]) == all + count)
                        all[count++] = offsets[c][i];
                }
            }
            // Two offsets are swapped without a draw. Longer lists take one draw per entry for the
            // mixing, and then one more picks the offset.
            if (count == 2) {
                std::swap(all[0], all[1]);
            } else if (count > 2) {
                for (int32 q = 0; q < count; q++) {
                    int32 r = DrawIndex(count, random);
                    // An entry that drew its own place is swapped with its neighbour instead: the
                    // next one, or the one before for the last entry. This needs at least two
                    // entries.
                    if (r == q)
                        r = q == count - 1 ? q - 1 : q + 1;
                    std::swap(all[q], all[r]);
                }
            }
            next = count > 0 ? all[DrawIndex(count, random)] : 0;
        } else {
            // From here s is the second last note and l the last one.
            const int32 s = previous;
            const int32 l = current;
            const int32 chosen = s < l   ? ChooseClass(kAfterRise, 5, weights, random)
                                 : s > l ? ChooseClass(kAfterFall, 5, weights, random)
                                         : ChooseClass(kAfterRepeat, 3, weights, random);
            switch (chosen) {
            // Between the two after a rise. A gap of 1 has no note inside, so s is taken, and a
            // gap of 2 has just one. Wider gaps draw a step down and stop at s + 1: with s = 0, l
            // = 5 and a step of -7, the result -2 becomes 1.
            case 1:
                if (offsetCounts[1] == 0)
                    next = l;
                else if (l == s + 1)
                    next = s;
                else if (l == s + 2)
                    next = l - 1;
                else
                    next = std::max(randomOffset(1, l), s + 1);
                break;
            // The mirror of case 1 after a fall: with s = 0, l = -5 and a step of 7, the result 2
            // is held at -1.
            case 4:
                if (offsetCounts[4] == 0)
                    next = l;
                else if (l == s - 1)
                    next = s;
                else if (l == s - 2)
                    next = l + 1;
                else
                    next = std::min(randomOffset(4, l), s - 1);
                break;
            case 8:
            case 9:
                next = s;
                break;
            case 10:
            case 11:
            case 12:
                next = l;
                break;
            default:
                next = randomOffset(chosen, l);
                break;
            }
        }
        previous = current;
        // The bound keeps a long walk in one direction from overflowing the integer arithmetic of
        // the next steps.
        current = std::clamp(next, -100000, 100000);
    }
    notes.SortEvents();
}

// Classifies note c by its height against the two notes before it, a and b, for learning. 60, 64,
// 62 is a rise with the third note in between, so class 1.
int32 MarkovMovementClass(int32 a, int32 b, int32 c)
{
    if (a == b)
        return c == b ? 12 : (c > b ? 6 : 7);
    if (a < b) {
        if (c > b)
            return 0;
        if (c == b)
            return 10;
        if (c == a)
            return 8;
        return c > a ? 1 : 2;
    }
    // After a fall a is the upper note. Once above a, equal to a and equal to b are ruled out, c
    // is either between the two or below both.
    if (c > a)
        return 3;
    if (c == a)
        return 9;
    if (c == b)
        return 11;
    return c > b ? 4 : 5;
}

// Counts the class of each run of three notes, collects the step sizes and turns the counts into
// percentages. 60, 62, 64, 62 gives class 0 with a step of 2, so set 2, and class 8; both get a
// weight of 50. With fewer than three notes the array is not read and may be null.
void LearnMarkovMovements(const int8* noteNumbers, int32 count,
                          float weights[kMarkovMovementClasses],
                          int32 stepSets[kMarkovStepSetClasses])
{
    int32 counters[kMarkovMovementClasses] = {};
    // Callers pass uninitialised arrays, and the loop only adds bits, so the sets must be cleared
    // first.
    std::fill(stepSets, stepSets + kMarkovStepSetClasses, 0);
    for (int32 k = 2; k < count; k++) {
        const int32 a = noteNumbers[k - 2];
        const int32 b = noteNumbers[k - 1];
        const int32 c = noteNumbers[k];
        const int32 movement = MarkovMovementClass(a, b, c);
        counters[movement]++;
        // The sign can be dropped because each class with a step set moves in one direction only,
        // the one kUpward gives back when generating.
        const int32 step = std::abs(c - b);
        // The repeat classes have no entry in stepSets, so the class must be tested before the
        // write. The largest step kept, 31, sets bit 30 and leaves the sign bit alone.
        if (movement < kMarkovStepSetClasses && step >= 1 && step <= 31)
            stepSets[movement] |= int32(1u << (step - 1));
    }
    // Percentages are taken within a group and cut to whole numbers, so three equal counts give 33
    // each. The missing 1 does no harm, as ChooseClass works from the actual total. A group that
    // did not occur gets zeros instead of a division by zero.
    auto share = [&](const int32* group, int32 size) {
        int32 total = 0;
        for (int32 i = 0; i < size; i++)
            total += counters[group[i]];
        for (int32 i = 0; i < size; i++)
            weights[group[i]] = total > 0 ? float(counters[group[i]] * 100 / total) : 0.0f;
    };
    share(kAfterRise, 5);
    share(kAfterFall, 5);
    share(kAfterRepeat, 3);
}

void StoreMarkovMovements(PhraseController& controller,
                          const float weights[kMarkovMovementClasses],
                          const int32 stepSets[kMarkovStepSetClasses])
{
    // Indices beyond the list are skipped, so a shorter controller takes the values it has room
    // for. Only the values are written; no change handler is called from here.
    const int32 count = controller.params.Count();
    for (int32 c = 0; c < kMarkovMovementClasses; c++) {
        if (kMarkovWeightParams[c] < count)
            controller.params.ItemAt(kMarkovWeightParams[c]).value = weights[c];
    }
    for (int32 c = 0; c < kMarkovStepSetClasses; c++) {
        if (kMarkovStepSetParams[c] < count)
            controller.params.ItemAt(kMarkovStepSetParams[c]).value = float(stepSets[c]);
    }
}

void ResetMarkovMelody(PhraseController& controller)
{
    float weights[kMarkovMovementClasses];
    // Equal weights make each class equally likely within its group: one in five after a rise or
    // fall, one in three after a repeat.
    std::fill(std::begin(weights), std::end(weights), 20.0f);
    StoreMarkovMovements(controller, weights, kSetupStepSets);
}

void RandomizeMarkovMelody(PhraseController& controller, rnd_context* random)
{
    // As step sets these allow a step of 1, steps 1 and 2, steps 1 to 3, or steps 2 and 3. None is
    // empty, so each class with a set can move.
    static constexpr int32 kSets[4] = {1, 3, 7, 6};
    float weights[kMarkovMovementClasses];
    // Weights fall on 0, 25, 50, 75 or 100: a draw of 0.5 gives 2.5, cut to 2, so 50. The clamp
    // keeps a draw of 1 at 100. All weights are drawn before the sets, and changing that order
    // would change the result for a given random state.
    for (float& weight : weights)
        weight = float(std::clamp(int32(5.0f * RandomFloat(random)), 0, 4) * 25);
    int32 sets[kMarkovStepSetClasses];
    for (int32& set : sets)
        set = kSets[RandomIndexFromDraw(4, RandomDraw(random))];
    StoreMarkovMovements(controller, weights, sets);
}

// ---- the parameters' change handlers ----

void StoreMarkovTransformerOption(PhraseController* controller, int32 index)
{
    // Without a stored state there is nothing to edit, so the change stays in the parameter alone.
    if (controller == nullptr || controller->markov == nullptr || index < 0 ||
        index >= controller->params.Count())
        return;
    const PhraseControllerParam& param = controller->params.ItemAt(index);
    const float value = param.value;
    const int32 whole = melody::SaturateToInt(value);
    const int32 second = melody::SaturateToInt(param.value2);
    MarkovState state;
    EditStoredChunk(*controller->markov, state, [&](MarkovState& s) {
        // The cases are positions in kTransformerRows. Rows 0 and 11 have no field here and would
        // end in the default, which changes nothing.
        switch (index) {
        case 1:
            s.expectedness = value;
            break;
        case 2:
            s.rhythmWeight = value;
            break;
        case 3:
            s.melodyWeight = value;
            break;
        case 4:
            s.sameScaleNoteWeight = value;
            break;
        case 5:
            // Clamping comes before the narrowing, so 40000 is stored as 32767 and does not wrap
            // to a negative number. Both ends of the range are written, whichever of them was
            // changed.
            s.lowestNote = int16(std::clamp(whole, -32768, 32767));
            s.highestNote = int16(std::clamp(second, -32768, 32767));
            break;
        case 6:
            s.scaleMode = uint8(std::clamp(whole, 0, 255));
            break;
        case 7:
            s.chordNoteMode = uint8(std::clamp(whole, 0, 255));
            break;
        case 8:
            s.longestChain = whole;
            break;
        case 9:
            s.biggestLeap = int16(std::clamp(whole, -32768, 32767));
            break;
        case 10:
            s.allowedRepetitions = int16(std::clamp(whole, -32768, 32767));
            break;
        case 12:
            s.velocityEqualization = uint8(std::clamp(whole, 0, 255));
            break;
        default:
            break;
        }
    });
}

// Reduces the dropped phrase to one voice, learns from its note numbers and writes the result into
// the parameters. The phrase of the controller is edited in place, so the notes removed here are
// gone from it afterwards.
void LearnMarkovMelody(PhraseController& controller)
{
    if (controller.phraseDef == nullptr)
        return;
    PhraseNoteList& notes = controller.phraseDef->notes;
    notes.SortEvents();
    notes.MakeMonophonic(1, notes.length, nullptr); // the highest note of each onset
    // Only the first note left after the reduction is tested, and it decides for the whole list.
    if (!notes.events.IsEmpty() && (notes.events[0].flags & kNoteFixedPitch) != 0)
        notes.CompactNoteBytes();
    TArray<int8> numbers;
    for (const PhraseNoteEvent& event : notes.events) {
        // Free events carry no note to learn from, so the notes on either side of one count as
        // neighbours.
        if (!event.IsFree())
            numbers.Add(event.noteIndex);
    }
    float weights[kMarkovMovementClasses];
    int32 stepSets[kMarkovStepSetClasses];
    // An empty array has no first element to point at, hence the null pointer, which goes with a
    // count of 0.
    LearnMarkovMovements(numbers.Count() > 0 ? &numbers[0] : nullptr, numbers.Count(), weights,
                         stepSets);
    // The result is stored even if there were fewer than three notes. All weights and sets are
    // then 0, and the generator stays on index 0: the first step finds no offsets, and after that
    // class 6 with its empty set repeats the last note.
    StoreMarkovMovements(controller, weights, stepSets);
}
