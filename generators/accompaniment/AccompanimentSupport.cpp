// What the accompaniment generators share: parameter reading, the random-state and index
// rules, the instance length, the selection text and the setups' parameter rows.
//
// The one delicate rule is the random state: a generator draws from a copy, and the stored
// state is written only to seed a zero state, so rendering the same controller twice gives
// the same notes.

#include "generators/accompaniment/AccompanimentPrivate.h"

#include <cmath>

#include "music/Signature.h"
#include "phrase/NoteSelectionPattern.h"
#include "phrase/PhraseNoteList.h"

namespace accompaniment {

// An index outside the parameter list reads as 0, so a generator may ask a controller with fewer
// parameters than its setup made without reading past the array. ParamInt relies on this too.
float ParamValue(const PhraseController& controller, int32 index, int32 position)
{
    if (index < 0 || index >= controller.params.Count())
        return 0.0f;
    return controller.params[index].GetValueAt(position);
}

int32 ParamInt(const PhraseController& controller, int32 index, int32 position)
{
    const float value = ParamValue(controller, index, position);
    // NaN is the one value unequal to itself, and converting it to int32 would be undefined.
    if (!(value == value))
        return 0;
    // 2147483520 is the largest float below 2^31. The next one up no longer fits an int32, so the
    // value is saturated before the cast.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483520.0f)
        return INT32_MIN;
    // The cast drops the fraction: 3.9 gives 3 and -0.5 gives 0.
    return int32(value);
}

const char* ParamText(const PhraseController& controller, int32 index)
{
    if (index < 0 || index >= controller.params.Count())
        return nullptr;
    return controller.params[index].format.String();
}

// The state is returned by value, so the caller's draws advance its own copy and the next render
// starts from the same stored words.
rnd_context LocalRandom(PhraseController& controller, int32 index)
{
    const int32 count = controller.params.Count();
    if (count == 0)
        return rnd_context{};
    // With six parameters, index 9 falls back to parameter 5.
    if (index >= count)
        index = count - 1;
    if (index < 0)
        index = 0;
    // This must stay a reference: seeding a copy would leave the stored state at zero, and each
    // render would then draw a new seed.
    rnd_context& stored = controller.params[index].random;
    if (stored.s0 == 0)
        SeedRandomContext(&stored);
    return stored;
}

// With a count of 4, r = 0.5 gives 2 and r = 0.995 gives 3 through the threshold.
int32 DrawIndex(int32 count, float r, float threshold)
{
    // Written as a negated comparison so that NaN ends here as well as negative draws.
    if (count <= 0 || !(r >= 0.0f))
        return 0;
    if (r > threshold)
        return count - 1;
    const int32 index = int32(double(count) * double(r));
    // Matters when a caller passes a threshold of 1 or more: r = 1.0 would otherwise give `count`
    // itself, one past the end.
    return index >= count ? count - 1 : index;
}

int32 InstanceLength(PhraseInstance& instance)
{
    return instance.GetRootLength();
}

int32 BarTicks(int32 signature)
{
    const Signature meter = Signature::FromPacked(int16(signature));
    // The fallback of 256 ticks is one quarter note, as the Arpeggiator counts them, and keeps the
    // bar length above zero for an invalid meter.
    return meter.IsValid() ? meter.BarTicks() : 256;
}

void ResetNoteList(PhraseNoteList& list, int32 length)
{
    list.Clear(length >= 0 ? length : -1);
}

// Callers depend on getting at least one element: GenerateArpeggiator divides by the count.
void ParseSelection(const PhraseController& controller, int32 index, TArray<PhraseNoteEvent>& out)
{
    ParseNoteSelectionPattern(out, ParamText(controller, index));
    if (out.IsEmpty()) { // the parser gives "#1" for an empty text; keep that promise here too
        PhraseNoteEvent& first = AddDefaultEvent(out);
        first.flags = 0x201;
    }
}

// The flags are replaced, not merged, so the note loses those it had. Position, length and
// velocity stay as they were.
void TakePitchForm(PhraseNoteEvent& note, const PhraseNoteEvent& element, uint32 extraFlags)
{
    note.flags = element.flags | extraFlags;
    note.noteIndex = element.noteIndex;
    note.scaleSteps = element.scaleSteps;
    note.semitones = element.semitones;
    note.octave = element.octave;
}

// Note byte and octave saturate instead of wrapping: 200 becomes 127, not -56. Scale steps and
// semitones keep their defaults.
PhraseNoteEvent MakeNote(int32 position, int32 length, uint32 flags, int32 noteByte, int32 octave,
                         uint8 velocity)
{
    PhraseNoteEvent note;
    note.position = position;
    note.length = length;
    note.flags = flags;
    note.noteIndex = SaturateInt8(noteByte);
    note.octave = SaturateInt8(octave);
    note.velocity = velocity;
    return note;
}

// Row order is part of the contract, because generators read their parameters by index: the
// Arpeggiator's "keyrange" is its third row and is read as parameter 2. Null texts are stored as
// empty ones.
void AddParams(PhraseController& controller, const ParamRow* rows, int32 count)
{
    for (int32 i = 0; i < count; i++) {
        const ParamRow& row = rows[i];
        PhraseControllerParam* param = controller.AddParam();
        param->key = row.key;
        param->label = row.label;
        param->options = uint32(row.control);
        param->kind = row.valueType;
        param->minimum = row.minimum;
        param->maximum = row.maximum;
        param->value = row.value;
        param->flags = row.flags;
        param->format = row.format != nullptr ? row.format : "";
        param->lowText = row.lowText != nullptr ? row.lowText : "";
        param->highText = row.highText != nullptr ? row.highText : "";
        param->help = row.help != nullptr ? row.help : "";
    }
}

} // namespace accompaniment
