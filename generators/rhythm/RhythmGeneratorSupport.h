// RhythmGeneratorSupport.h — what the rhythm generators of this folder share: parameter
// tables, reading a parameter at the instance's position, the stored random state they draw
// from, the index and weighted picks, and the rhythm list every apply step rewrites.
//
// Threads: the apply steps that use these run on the editing thread or a render worker,
// never on the audio thread. TakeSeededState may seed a parameter's stored state from the
// process-wide random state; everything else works on copies and locals.
#pragma once

#include <cmath>
#include <cstdint>

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseNoteList.h"

class PhraseInstance;
class SongContext;

// One parameter of a generator's setup, in setup order. Null texts stay empty.
struct RhythmParamRow {
    const char* key;
    const char* label;
    int32 flags;
    int32 kind;
    uint8 valueType;
    float minimum;
    float maximum;
    float value;
    const char* format;
    const char* lowText;
    const char* midText;
    const char* highText;
    const char* help;
};

// Appends the rows' parameters to `controller` in order.
void AddRhythmParams(PhraseController& controller, const RhythmParamRow* rows, int32 count);
template <int32 N>
void AddRhythmParams(PhraseController& controller, const RhythmParamRow (&rows)[N])
{
    AddRhythmParams(controller, rows, N);
}

// A generator's setup: its name, controller flag bits, parameters in order and apply step.
void SetUpRhythmGenerator(PhraseController& controller, const char* name, uint32 flags,
                          const RhythmParamRow* rows, int32 count, PhraseApplyFunction apply);
template <int32 N>
void SetUpRhythmGenerator(PhraseController& controller, const char* name, uint32 flags,
                          const RhythmParamRow (&rows)[N], PhraseApplyFunction apply)
{
    SetUpRhythmGenerator(controller, name, flags, rows, N, apply);
}

// What an apply step starts from: its instance (null when the callback has nothing to work
// on) with the generate length and the instance's position to read parameters at.
struct RhythmApply {
    PhraseInstance* instance = nullptr;
    int32 length = 0;
    int32 at = 0;
};
RhythmApply BeginRhythmApply(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context);

// Parameter `index` at song position `position`; 0 for a parameter the controller lacks.
float ReadParam(const PhraseController& controller, int32 index, int32 position);
// The same truncated toward zero, held inside the int32 range (NaN reads 0).
int32 ReadParamInt(const PhraseController& controller, int32 index, int32 position);
inline int32 TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32(value);
}

// A copy of parameter `index`'s stored random state, seeded in place first when its first
// word is 0 (editing thread or render worker only). A missing parameter gives a zero state.
rnd_context TakeSeededState(PhraseController& controller, int32 index);
// The same without seeding.
rnd_context CopyParamState(const PhraseController& controller, int32 index);

// The draw of RandomFloat from `state` without advancing it.
float PeekFloat(const rnd_context& state);

// An index among `count` items from a draw: count - 1 above `threshold`, else trunc(count x
// draw), held to 0 .. count - 1; 0 for a count below 1.
inline int32 PickIndex(int32 count, float draw, float threshold = 0.99f)
{
    if (count < 1)
        return 0;
    if (draw > threshold)
        return count - 1;
    const int32 index = draw >= 0.0f ? TruncateToInt(double(count) * double(draw)) : 0;
    return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

// The shared weighted pick: 0 without drawing for no weights or a sum of 0; else the first
// index whose running total exceeds the sum times one draw (the last when none does). A
// null state steps the process-wide state and keeps 15 bits (editing side only).
int32 PickWeightedIndex(const TArray<float>& weights, rnd_context* state);

// The instance's rhythm list emptied, its length set when `length` is not negative.
PhraseNoteList& StartRhythm(PhraseInstance& instance, int32 length);

// Inserts `event` in position order after the events of its position (InsertEvent, not
// monophonic), appending directly when it starts at or after the last event: the rhythm
// lists these generators fill from empty have no free slots, and most grow in order, so
// long rhythms stay linear.
void InsertRhythmEvent(PhraseNoteList& list, const PhraseNoteEvent& event);

// A rhythm event with the defaults of generated events: timing offset 0, velocity factor
// 1.0, both pitch fields 0.
PhraseNoteEvent MakeRhythmEvent(int32 position, int32 length, uint8 velocity, uint32 flags,
                                int8 note = 0);
