// The helpers the rhythm generators share. The delicate part is the random state: a
// generator reads the stored state of one fixed parameter, seeds it only while its first
// word is 0, and then draws from a copy, so that an unchanged controller renders the same
// rhythm every time.

#include "generators/rhythm/RhythmGeneratorSupport.h"

#include <cmath>

#include "generators/GeneratorRegistry.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

// Setup copies a table of rows into a controller and gives it a name, flag bits and an apply
// function. When that function runs, BeginRhythmApply supplies the instance, length and read
// position, parameters and their random states are fetched by index, and StartRhythm empties the
// list that MakeRhythmEvent and InsertRhythmEvent help to fill. An index is simply the order in
// which parameters were added, so moving a row in a table changes which parameter the later reads
// find.
void AddRhythmParams(PhraseController& controller, const RhythmParamRow* rows, int32 count)
{
    for (int32 i = 0; i < count; i++) {
        const RhythmParamRow& row = rows[i];
        PhraseControllerParam* param = controller.AddParam();
        param->key = row.key;
        param->label = row.label != nullptr ? row.label : "";
        param->flags = row.flags;
        param->kind = row.kind;
        param->spec.kind = row.valueType;
        param->minimum = row.minimum;
        param->maximum = row.maximum;
        param->value = row.value;
        param->format = row.format != nullptr ? row.format : "";
        param->lowText = row.lowText != nullptr ? row.lowText : "";
        param->midText = row.midText != nullptr ? row.midText : "";
        param->highText = row.highText != nullptr ? row.highText : "";
        param->help = row.help != nullptr ? row.help : "";
    }
}

void SetUpRhythmGenerator(PhraseController& controller, const char* name, uint32 flags,
                          const RhythmParamRow* rows, int32 count, PhraseApplyFunction apply)
{
    controller.name = name;
    // Combined with OR, so bits already set on the controller survive the setup.
    controller.flags |= flags;
    AddRhythmParams(controller, rows, count);
    controller.apply = apply;
}

RhythmApply BeginRhythmApply(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context)
{
    RhythmApply begun;
    if (controller == nullptr || target.instance == nullptr)
        return begun;
    begun.instance = target.instance;
    begun.length = GetGenerateLength(*controller, *target.instance, context);
    begun.at = target.instance->position;
    return begun;
}

float ReadParam(const PhraseController& controller, int32 index, int32 position)
{
    if (index < 0 || index >= controller.params.Count())
        return 0.0f;
    return controller.params[index].GetValueAt(position);
}

int32 ReadParamInt(const PhraseController& controller, int32 index, int32 position)
{
    return TruncateToInt(ReadParam(controller, index, position));
}

rnd_context TakeSeededState(PhraseController& controller, int32 index)
{
    if (index < 0 || index >= controller.params.Count())
        return {};
    rnd_context& stored = controller.params[index].random;
    // Written through a reference, so the seed stays in the controller and later applies find it.
    // The second word plays no part in the test.
    if (stored.s0 == 0)
        SeedRandomContext(&stored);
    return stored;
}

rnd_context CopyParamState(const PhraseController& controller, int32 index)
{
    if (index < 0 || index >= controller.params.Count())
        return {};
    return controller.params[index].random;
}

float PeekFloat(const rnd_context& state)
{
    rnd_context copy = state;
    return RandomFloat(&copy);
}

int32 PickWeightedIndex(const TArray<float>& weights, rnd_context* state)
{
    const int32 count = weights.Count();
    if (count == 0)
        return 0;
    float sum = 0.0f;
    for (int32 i = 0; i < count; i++)
        sum += weights[i];
    if (sum == 0.0f)
        return 0;
    const float target = sum * RandomDraw(state);
    float running = 0.0f;
    for (int32 i = 0; i < count; i++) {
        running += weights[i];
        // The comparison is strict, so among non-negative weights a weight of 0 cannot win, even
        // with a target of 0. With weights 1, 2, 1 and a draw of 0.5 the target is 2, and the
        // running totals 1, then 3, pick index 1.
        if (running > target)
            return i;
    }
    // Reached when no running total passes the target, as with a draw of exactly 1.
    return count - 1;
}

PhraseNoteList& StartRhythm(PhraseInstance& instance, int32 length)
{
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    rhythm.Clear(length >= 0 ? length : -1);
    return rhythm;
}

void InsertRhythmEvent(PhraseNoteList& list, const PhraseNoteEvent& event)
{
    const int32 count = list.events.Count();
    // Appending needs a last slot that is in use and does not start later. With the last event at
    // 256, a new one at 256 is appended behind it, while one at 128 has to go through InsertEvent.
    if (count == 0 ||
        (!list.events[count - 1].IsFree() && list.events[count - 1].position <= event.position))
        list.AddEvent(event);
    else
        list.InsertEvent(event, false);
}

PhraseNoteEvent MakeRhythmEvent(int32 position, int32 length, uint8 velocity, uint32 flags,
                                int8 note)
{
    PhraseNoteEvent event;
    event.position = position;
    event.timingOffset = 0;
    event.length = length;
    event.velocityFactor = 1.0f;
    event.flags = flags;
    event.pitch = 0;
    event.enteredPitch = 0;
    event.noteIndex = note;
    event.velocity = velocity;
    return event;
}
