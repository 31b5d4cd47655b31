// "Clave Rhythm" and "Schillinger's Interference". What is delicate: the clave draws happen
// in a fixed order across all the two-bar builds of one apply (type, counts, weighted
// picks), and a Random type is drawn again for every build; the pulse positions keep
// triplets on the beat grid by the alignment rule, which the Euclidean generator shares.

#include "generators/rhythm/ClaveRhythm.h"

#include <algorithm>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

// clang-format off
constexpr RhythmParamRow kClaveParams[] = {
    {"type", "Type|2:3 Clave|3:2 Clave|Random", 1, 57, 15, 0, 2, 0, "", nullptr, nullptr,
     nullptr, "Select the type of the 2-bar clave rhythm. Other controls modify this pattern."},
    {"remo", "Remove clave notes|None|1|2|3|4|Random", 1, 57, 15, 0, 5, 0, "", nullptr, nullptr,
     nullptr, "Optionally you can remove some clave notes from the pattern."},
    {"add", "Add non-clave notes|None|1|2|3|4|Random", 1, 57, 15, 0, 5, 0, "", nullptr, nullptr,
     nullptr, "Optionally you can add new notes to the pattern."},
    {"multi", "Create multi-bar pattern|No|Yes|Yes, same clave notes|Yes, same added notes", 1,
     57, 15, 0, 3, 0, "", nullptr, nullptr, nullptr,
     "You can make interesting 2-8 bar patterns. Set the rhythm length above in the 'Length' "
     "menu.\n[b]No[/b]: the first 2-bar pattern is repeated.\n[b]Yes[/b]: the pattern is "
     "generated again with the same settings.\n[b]Yes, same clave notes[/b]: the clave notes "
     "(and the removed ones) of the first pattern are kept.\n[b]Yes, same added notes[/b]: "
     "the added notes are kept and different clave notes are used."},
};

constexpr const char* kDurationHelp1 = "Duration of first pulse in the interval specified below\n(quarter note, 8th note, 16th note, 32nd note or 64th note).";
constexpr const char* kDurationHelp2 = "Duration of second pulse in the interval specified below\n(quarter note, 8th note, 16th note, 32nd note or 64th note).";
constexpr const char* kDurationHelp3 = "Duration of third pulse in the interval specified below\n(quarter note, 8th note, 16th note, 32nd note or 64th note).";
constexpr RhythmParamRow kSchillingerParams[] = {
    {"duration1", "Duration1", 0x101, 1, 0, 1, 16, 3, "%.0f", "1", nullptr, "16", kDurationHelp1},
    {"phase1", "Phase1", 0x201, 1, 0, 0, 16, 0, "%.0f", "0", nullptr, "16",
     "Starting phase of first pulse in 'pulse width' events."},
    {"duration2", "Duration2", 0x101, 1, 0, 1, 16, 2, "%.0f", "1", nullptr, "16", kDurationHelp2},
    {"phase2", "Phase2", 0x201, 1, 0, 0, 16, 0, "%.0f", "0", nullptr, "16",
     "Starting phase of second pulse in 'pulse width' events."},
    {"duration3", "Duration3", 0x101, 1, 0, 0, 16, 0, "%.0f", "0", nullptr, "16", kDurationHelp3},
    {"phase3", "Phase3", 0x201, 1, 0, 0, 16, 0, "%.0f", "0", nullptr, "16",
     "Starting phase of third pulse in 'pulse width' events."},
    {"pulsewidth", "Pulse Width|1/4|1/8|1/16|1/32|1/64|1/4T|1/8T|1/16T", 1, 57, 15, 0, 7, 2, "",
     nullptr, nullptr, nullptr, "Pulse interval"},
    {"onep", "1 Pulse|No Event|Strong Accent|Medium Accent|Weak Accent", 1, 57, 15, 0, 3, 3, "",
     nullptr, nullptr, nullptr,
     "Specify what happens when there is\n1 pulse occuring at a given time."},
    {"twop", "2 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent", 1, 57, 15, 0, 3, 2, "",
     nullptr, nullptr, nullptr,
     "Specify what happens when there are\n2 pulses occuring at a given time."},
    {"threep", "3 Pulses|No Event|Strong Accent|Medium Accent|Weak Accent", 1, 57, 15, 0, 3, 1,
     "", nullptr, nullptr, nullptr,
     "Specify what happens when there are\n3 pulses occuring at a given time."},
};
// clang-format on

constexpr int32 kClaveSteps[2][5] = {{2, 4, 8, 11, 14}, {0, 3, 6, 10, 12}};
// Each row has weight just on its clave's own steps, so a removal pick silences a note that was
// really laid. The heaviest weight, 1.0, sits on step 8 of the 2:3 row and step 0 of the 3:2 row,
// the same note once the two bars are swapped. A change to kClaveSteps has to be repeated here and
// in kAddWeights.
constexpr float kRemoveWeights[2][16] = {
    {0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 1.0f, 0, 0, 0.5f, 0, 0, 0.5f, 0},
    {1.0f, 0, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0}};
// The zeros fall exactly on the clave steps of the same row, which keeps added notes off the
// clave. Row 1 is row 0 with its two bars exchanged: step 7 and step 15 both carry 1.0.
constexpr float kAddWeights[2][16] = {
    {0.5f, 0.5f, 0, 0.1f, 0, 0.5f, 0.5f, 1.0f, 0, 0.5f, 0.1f, 0, 0.5f, 0.5f, 0, 0.5f},
    {0, 0.5f, 0.1f, 0, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0.5f, 0, 0.1f, 0, 0.5f, 0.5f, 1.0f}};
// Indexed by the "Pulse Width" choice, so the order must match that menu. A quarter is 256 ticks;
// the triplet entries are cut to whole ticks (a quarter triplet is 170.67, stored as 170), and
// AdvanceAlignedPulse makes up the lost fractions.
constexpr int32 kPulseTicks[8] = {256, 128, 64, 32, 16, 170, 85, 42};

// Hands out a fresh array because the pick loops zero its entries as they go, while the constant
// tables must stay whole for the next build.
TArray<float> Weights(const float (&table)[16])
{
    TArray<float> weights;
    for (const float w : table)
        weights.Add(w);
    return weights;
}

// Steps 1 to 3 of a build: the type (drawn for Random) and the clave laid.
int32 StartPattern(rnd_context* state, int32 type, ClavePattern& pattern)
{
    // A std::array declared without an initializer holds indeterminate values, so the steps are
    // cleared before the clave is laid.
    pattern.fill(0);
    if (type == 2)
        type = TruncateToInt(RandomFloat(state) * 2.0);
    // A type outside 0 and 1 lays no clave notes at all, yet the function still returns a valid
    // table index.
    if (type == 0 || type == 1) {
        for (const int32 step : kClaveSteps[type])
            pattern[size_t(step)] = 1;
    }
    return type == 0 ? 0 : 1; // any other type uses the 3:2 weight tables
}

// Choice 5 is Random: a draw of 0.7 gives 3.5, cut to 3. A fixed count makes no draw, so switching
// between fixed and Random shifts all later draws of the same apply. An unseeded state, drawing
// 0.0, gives a count of 0.
int32 DrawCount(rnd_context* state, int32 count)
{
    return count == 5 ? TruncateToInt(RandomFloat(state) * 5.0) : count;
}

// Silences `count` steps by weighted pick and, when `removed` is given, records them so that later
// builds can repeat the same removals.
void RemoveSteps(rnd_context* state, int32 table, int32 count, ClavePattern& pattern,
                 TArray<int32>* removed)
{
    TArray<float> weights = Weights(kRemoveWeights[table]);
    for (int32 i = 0; i < count; i++) {
        const int32 k = PickWeightedIndex(weights, state);
        // A picked step loses its weight, so the next pick weighs just the steps that are left.
        weights[k] = 0.0f;
        pattern[size_t(k)] = 0;
        if (removed != nullptr)
            removed->Add(k);
    }
}

void AddSteps(rnd_context* state, int32 table, int32 count, ClavePattern& pattern,
              TArray<int32>* added)
{
    TArray<float> weights = Weights(kAddWeights[table]);
    for (int32 i = 0; i < count; i++) {
        const int32 k = PickWeightedIndex(weights, state);
        weights[k] = 0.0f;
        // The value 2 keeps added notes apart from clave notes, which lets GenerateClaveRhythm
        // give them a softer accent.
        pattern[size_t(k)] = 2;
        if (added != nullptr)
            added->Add(k);
    }
}

// Turns an accent menu choice into the event's accent value, stronger accents being higher. 0
// stands for "No Event" and is tested by the caller, which then inserts nothing.
uint8 AccentByte(int32 choice)
{
    switch (choice) {
    case 1:
        return 255;
    case 2:
        return 254;
    case 3:
        return 253;
    default:
        return 0;
    }
}

} // namespace

ClavePattern BuildClavePattern(rnd_context* state, int32 type, int32 removeCount, int32 addCount,
                               TArray<int32>& removed, TArray<int32>& added)
{
    ClavePattern pattern;
    // The lists are emptied first so that they describe this build alone, even when the caller
    // passes the same arrays again.
    removed.MakeEmpty();
    added.MakeEmpty();
    const int32 table = StartPattern(state, type, pattern);
    // Both counts are drawn before any step is picked. Swapping these calls would give a different
    // rhythm from the same stored state.
    removeCount = DrawCount(state, removeCount);
    addCount = DrawCount(state, addCount);
    RemoveSteps(state, table, removeCount, pattern, &removed);
    AddSteps(state, table, addCount, pattern, &added);
    return pattern;
}

ClavePattern BuildClavePatternSameClave(rnd_context* state, int32 type,
                                        const TArray<int32>& removed, int32 addCount)
{
    ClavePattern pattern;
    const int32 table = StartPattern(state, type, pattern);
    addCount = DrawCount(state, addCount);
    // The earlier removals are replayed without a draw. They are cleared before the additions
    // because a Random type may have changed the clave, and a kept step can then be one where a
    // new note is added. The mask keeps the index within the 16 steps.
    for (const int32 step : removed)
        pattern[size_t(step & 15)] = 0;
    AddSteps(state, table, addCount, pattern, nullptr);
    return pattern;
}

ClavePattern BuildClavePatternSameAdded(rnd_context* state, int32 type, int32 removeCount,
                                        const TArray<int32>& added)
{
    ClavePattern pattern;
    const int32 table = StartPattern(state, type, pattern);
    removeCount = DrawCount(state, removeCount);
    RemoveSteps(state, table, removeCount, pattern, nullptr);
    // Written last, so a kept added note wins over the clave. Step 0 added to a 2:3 pattern, for
    // example, becomes 2 even when this build laid a 3:2 clave with its own note there.
    for (const int32 step : added)
        pattern[size_t(step & 15)] = 2;
    return pattern;
}

// Restores the ticks lost to truncated triplet lengths so that pulses meet each quarter beat
// exactly. Sixteenth triplets of 42 run 0, 42, 85, 128, 170, 212, 256; eighth triplets of 85 run
// 0, 85, 170, 256; quarter triplets of 170 run 0, 170, 341, 512. Straight widths starting from 0
// pass through unchanged.
int64 AdvanceAlignedPulse(int64 position, int32 step, bool tripletSixteenth, bool tripletQuarter)
{
    // Six steps of 42 with two corrections end at 254, two ticks short of the beat.
    if ((position + step) % 256 == 254)
        position += step + 2;
    else
        position += step;
    // Catches eighth triplets (three times 85) and the third quarter triplet (341 + 170 = 511),
    // each one tick short.
    if (position % 256 == 255)
        position += 1;
    const int64 within = position % 256;
    if (tripletSixteenth && (within == 84 || within == 127))
        position += 1;
    if (tripletQuarter && within == 84)
        position += 1;
    return position;
}

void InitializeClaveRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Clave Rhythm", 0x20000, kClaveParams, GenerateClaveRhythm);
}

void InitializeSchillingersInterference(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Schillinger's Interference", 0, kSchillingerParams,
                         GenerateSchillingersInterference);
}

void GenerateClaveRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    // Reads the stored value itself rather than the value at a position, as the Schillinger
    // generator does. A missing parameter counts as 0: 2:3 clave, nothing removed or added, first
    // pattern repeated.
    auto constant = [controller](int32 index) {
        return index < controller->params.Count() ? TruncateToInt(controller->params[index].value)
                                                  : 0;
    };
    // Held to the choices: a stored count far beyond them would only loop longer.
    const int32 type = constant(0);
    const int32 removeCount = std::clamp(constant(1), 0, 16);
    const int32 addCount = std::clamp(constant(2), 0, 16);
    const int32 mode = constant(3);
    rnd_context state = CopyParamState(*controller, 0);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    TArray<int32> removed;
    TArray<int32> added;
    // This build is laid as it stands just in mode 0. In the other modes the loop builds again
    // even for the first two bars, so here it supplies the removed and added steps for modes 2 and
    // 3 and moves the random state on.
    ClavePattern pattern = BuildClavePattern(&state, type, removeCount, addCount, removed, added);
    const TArray<int32> firstRemoved = removed;
    const TArray<int32> firstAdded = added;
    int64 offset = 0;
    while (offset < length) {
        if (mode == 1)
            pattern = BuildClavePattern(&state, type, removeCount, addCount, removed, added);
        else if (mode == 2)
            pattern = BuildClavePatternSameClave(&state, type, firstRemoved, addCount);
        else if (mode == 3)
            pattern = BuildClavePatternSameAdded(&state, type, removeCount, firstAdded);
        // One pass covers 16 steps of 128 ticks, 2048 in all. The length test inside cuts the last
        // pattern short: with a length of 3072, the second pass stops after 8 steps.
        for (int32 i = 0; i < 16 && offset < length; i++) {
            if (pattern[size_t(i)] != 0) {
                PhraseNoteEvent event = MakeRhythmEvent(
                    int32(offset), 128, pattern[size_t(i)] == 1 ? 255 : 254, 0xC800, 60);
                event.pitch = 60;
                event.enteredPitch = 60;
                InsertRhythmEvent(rhythm, event);
            }
            // Silent steps advance the time too; the outer loop relies on this to end.
            offset += 128;
        }
    }
}

void GenerateSchillingersInterference(PhraseController* controller, const PhraseApplyTarget& target,
                                      SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    int32 duration[3];
    int32 phase[3];
    // Duration and phase alternate in the parameter list, at 2k and 2k + 1 for line k, so
    // kSchillingerParams must keep its row order. Pulse width follows at 6 and the accents at 7 to
    // 9.
    for (int32 k = 0; k < 3; k++) {
        duration[k] = ReadParamInt(*controller, 2 * k, at);
        phase[k] = ReadParamInt(*controller, 2 * k + 1, at);
    }
    // The first two lines can't be switched off, and their durations are divisors below. The third
    // may stay at 0, which turns it off.
    duration[0] = std::max(duration[0], 1);
    duration[1] = std::max(duration[1], 1);
    const int32 width = std::clamp(ReadParamInt(*controller, 6, at), 0, 7);
    const uint8 accents[3] = {AccentByte(ReadParamInt(*controller, 7, at)),
                              AccentByte(ReadParamInt(*controller, 8, at)),
                              AccentByte(ReadParamInt(*controller, 9, at))};
    bool active[3] = {true, false, false};
    // A line with the same duration and phase as an earlier one is dropped. Otherwise two
    // identical lines would count as a coincidence at every hit and take the "2 Pulses" accent.
    active[1] = duration[1] != duration[0] || phase[1] != phase[0];
    active[2] = duration[2] >= 1 && (duration[2] != duration[0] || phase[2] != phase[0]) &&
                (duration[2] != duration[1] || phase[2] != phase[1]);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    const int32 step = kPulseTicks[width];
    // Pulse n is a hit of line k when n - phase is a multiple of its duration: each line
    // keeps that remainder as it goes rather than dividing at every pulse.
    int64 remainder[3] = {0, 0, 0};
    // C++ keeps the sign of the dividend in a remainder, hence the added duration and second
    // modulo. Duration 3 with phase 1 starts at 2, so pulse 0 is silent and pulse 1 hits. Phase 4
    // gives the same start: a phase beyond the duration doesn't delay the first hit. Skipping
    // inactive lines also avoids dividing by a third duration of 0.
    for (int32 k = 0; k < 3; k++) {
        if (active[k])
            remainder[k] = ((-int64(phase[k])) % duration[k] + duration[k]) % duration[k];
    }
    int64 position = 0;
    while (position < length) {
        int32 hits = 0;
        for (int32 k = 0; k < 3; k++) {
            if (!active[k])
                continue;
            if (remainder[k] == 0)
                hits++;
            if (++remainder[k] == duration[k])
                remainder[k] = 0;
        }
        // At most three lines hit, so the index stays within 0 to 2. Durations 3 and 2 without
        // phase, at sixteenths of 64 ticks, coincide at 0 and 384 and hit singly at 128, 192 and
        // 256.
        if (hits > 0 && accents[hits - 1] != 0)
            InsertRhythmEvent(rhythm, MakeRhythmEvent(int32(position), 0, accents[hits - 1], 0));
        // The flags follow the menu order: 7 is 1/16T and 5 is 1/4T. 1/8T needs neither, as the
        // general rule for 255 covers it.
        position = AdvanceAlignedPulse(position, step, width == 7, width == 5);
    }
    // Pulses go in with length 0, so this has to wait until all of them are placed: a legato
    // length depends on where the next note starts.
    rhythm.MakeLegato();
}
