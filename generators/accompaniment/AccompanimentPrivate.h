// AccompanimentPrivate.h — what the accompaniment generators of this folder share: reading
// parameters, the random-state rule, the index rule, the instance length, the selection text
// and the parameter rows of the setups. Folder-only.
#pragma once

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"

class SongContext;

namespace accompaniment {

// Bit every chord-driven generator adds to the notes it writes.
constexpr uint32 kGeneratedMark = 0x800;

// The value of parameter `index` at `position`; 0 when the controller lacks it.
float ParamValue(const PhraseController& controller, int32 index, int32 position);
// The same truncated toward zero (and held inside the int32 range; NaN gives 0).
int32 ParamInt(const PhraseController& controller, int32 index, int32 position);
// The text of parameter `index` (its display-format field), or null when it is missing.
const char* ParamText(const PhraseController& controller, int32 index);

// A local copy of parameter `index`'s random state (the last parameter's when the controller
// has fewer; a zero state when it has none). The stored state is seeded first when its first
// word is 0; that is the only write into it.
rnd_context LocalRandom(PhraseController& controller, int32 index);
// An index below `count` from a draw: 0 for r < 0 (or NaN), count - 1 above `threshold`,
// else trunc(count * r). 0 when count is not positive.
int32 DrawIndex(int32 count, float r, float threshold = 0.99f);

// The instance's length: the root length of a linked instance, else its cached length
// (filled from its definition when 0).
int32 InstanceLength(PhraseInstance& instance);
// The bar of a packed signature (numerator low byte) in ticks; 256 for one that is no meter.
int32 BarTicks(int32 signature);
// Empties `list` and takes `length` when it is not negative.
void ResetNoteList(PhraseNoteList& list, int32 length);

// The selection list of the text in parameter `index` (at least one element).
void ParseSelection(const PhraseController& controller, int32 index, TArray<PhraseNoteEvent>& out);
// Copies the pitch form of `element` (flags, note byte, three shifts) onto `note`, with
// `extraFlags` added to the flags.
void TakePitchForm(PhraseNoteEvent& note, const PhraseNoteEvent& element, uint32 extraFlags);
// A fresh event at `position` with the pitch form given and the defaults otherwise.
PhraseNoteEvent MakeNote(int32 position, int32 length, uint32 flags, int32 noteByte, int32 octave,
                         uint8 velocity);

// An int8 field from a wider value, saturated.
constexpr int8 SaturateInt8(int32 value)
{
    return int8(value < -128 ? -128 : (value > 127 ? 127 : value));
}

// One parameter row of a setup. `control` and `valueType` are the two control codes: the
// control code goes into `options`, the value type into `kind` (which decides, for the text
// types, that the text is saved with the parameter).
struct ParamRow {
    const char* key;
    const char* label;
    int32 control;
    int32 valueType;
    float minimum;
    float maximum;
    float value;
    int32 flags;
    const char* format; // the display format; the value itself for the text types
    const char* lowText;
    const char* highText;
    const char* help;
};
void AddParams(PhraseController& controller, const ParamRow* rows, int32 count);

} // namespace accompaniment
