// What the melody generators share: parameter rows and reads, the random state of a
// generator, the rhythm copy, and chord and scale helpers.
//
// What is delicate: a controller may have fewer parameters than its setup made (an old or
// damaged stored controller); every read checks the count and reads 0. Scales without
// degrees and chords without voiced notes must give a usable note, never an index past an
// array or a division by zero.

#include "generators/melody/MelodyPrivate.h"

#include <algorithm>

#include "generators/melody/MelodySearch.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/SongContext.h"

namespace melody {

// Gives the melody generators their common steps, from parameter rows to a written note event.
// AddParams builds the parameters, and ParamInt, ParamBits and ParamRange turn their float values
// into bounded integers. ChordAt delivers a chord whose notes are resolved, which the voiced-note
// and chord-tone helpers then read. FirstNoteByRule joins those helpers with the range fold and
// the scale search, and WriteScaleDegree stores a pitch relative to a scale. Nothing is kept
// between calls here except a seed in the controller's parameter and a cached length in the
// instance.
void AddParams(PhraseController& controller, const ParamRow* rows, int32 count)
{
    for (int32 i = 0; i < count; i++) {
        const ParamRow& row = rows[i];
        // Parameters are made in row order and the reads below go by index, so moving a row
        // changes what an index reads.
        PhraseControllerParam* param = controller.AddParam();
        param->key = row.key;
        param->label = row.label;
        param->kind = row.kind;
        param->spec.kind = uint8(row.valueType);
        param->flags = row.flags;
        param->minimum = row.minimum;
        param->maximum = row.maximum;
        param->value = row.value;
        param->value2 = row.value2;
        param->value3 = row.value3;
        param->format = row.format;
        param->lowText = row.lowText;
        param->midText = row.midText;
        param->highText = row.highText;
        param->help = row.help;
    }
}

float ParamValue(const PhraseController& controller, int32 index, int32 position)
{
    if (index < 0 || index >= controller.params.Count())
        return 0.0f;
    return controller.params.ItemAt(index).GetValueAt(position);
}

int32 ParamInt(const PhraseController& controller, int32 index, int32 position)
{
    return SaturateToInt(ParamValue(controller, index, position));
}

int32 SaturateToInt(float value)
{
    // NaN is the one value that differs from itself; it becomes 0. The clamp comes before the cast
    // because converting a float outside the int32 range is undefined. 3.9 gives 3, -3.9 gives -3
    // and 1e12 gives 1000000.
    if (!(value == value))
        return 0;
    return int32(std::clamp(value, -1000000.0f, 1000000.0f));
}

uint32 ParamBits(const PhraseController& controller, int32 index, int32 position)
{
    constexpr float kMaxBits = 16777215.0f; // 24 bits: every integer up to it is exact
    const float value = ParamValue(controller, index, position);
    // The negated test catches NaN together with zero and negative values, none of which may reach
    // the unsigned cast.
    if (!(value > 0.0f))
        return 0;
    return uint32(std::min(value, kMaxBits));
}

void ParamRange(const PhraseController& controller, int32 index, int32& low, int32& high)
{
    const int32 count = controller.params.Count();
    low = 0;
    high = 127;
    if (count == 0)
        return;
    // An index past the end falls back to the last parameter, while a controller without
    // parameters keeps 0..127. The two ends are clamped one by one and not put in order.
    const PhraseControllerParam& param = controller.params.ItemAt(std::min(index, count - 1));
    // Clamped to MIDI notes: the folds step by octaves towards the range.
    low = std::clamp(SaturateToInt(param.value), 0, 127);
    high = std::clamp(SaturateToInt(param.value2), 0, 127);
}

// Returns a copy of the stored state, so a caller's draws do not advance it and the next call
// starts the same sequence again. The second parameter holds the state, or the first when it is
// alone; s0 of 0 counts as unseeded and is seeded once, in place. Without parameters there is
// nowhere to keep a seed, and the sequence differs from call to call.
rnd_context GeneratorRandom(PhraseController& controller)
{
    const int32 count = controller.params.Count();
    if (count == 0) {
        rnd_context fresh;
        SeedRandomContext(&fresh);
        return fresh;
    }
    PhraseControllerParam& param = controller.params.ItemAt(count > 1 ? 1 : 0);
    if (param.random.s0 == 0)
        SeedRandomContext(&param.random);
    return param.random;
}

SongContext* ContextOrFallback(SongContext* context, SongContext& fallback)
{
    if (context != nullptr)
        return context;
    // The caller owns the fallback, so the returned pointer is good only as long as that object
    // lives.
    fallback.Reset();
    return &fallback;
}

int32 InstanceRootLength(PhraseInstance& instance)
{
    if (instance.linked != nullptr)
        return instance.GetRootLength();
    // 0 means not cached yet. Once filled, the cache answers even if the definition's length
    // changes, until it is set to 0 again.
    if (instance.cachedLength == 0)
        instance.cachedLength = instance.definition.length;
    return instance.cachedLength;
}

bool CopyRhythmToNotes(PhraseInstance& instance)
{
    PhraseNoteList& notes = instance.definition.notes;
    notes = instance.definition.rhythmNotes;
    notes.SortEvents();
    notes.ConvertToRhythm();
    return notes.events.Count() > 0;
}

void ChordAt(SongContext& context, int32 tick, const Scale* scale, BasicChord& out)
{
    const BasicChord* chord = context.GetChordAt(tick);
    if (chord != nullptr)
        out = *chord;
    else
        out.ResetToMajor();
    // The notes are resolved in the caller's copy; the chord held by the context stays as it is.
    if (out.fVoicedCount <= 0 || out.fResolvedCount <= 0)
        out.ResolveNotes(scale);
}

int16 LowestVoicedNote(const BasicChord& chord)
{
    const int32 count = std::clamp(chord.fVoicedCount, 0, BasicChord::kMaxVoicedNotes);
    if (count == 0)
        return 60;
    return *std::min_element(chord.fVoicedNotes, chord.fVoicedNotes + count);
}

int16 RandomVoicedNote(const BasicChord& chord, rnd_context* random)
{
    const int32 count = std::clamp(chord.fVoicedCount, 0, BasicChord::kMaxVoicedNotes);
    // The index is worked out before the count is tested, but with no voiced notes it is not used
    // and 60 is returned.
    const int32 index = MelodyRandomIndex(count, random);
    return count == 0 ? int16(60) : chord.fVoicedNotes[index];
}

void FillChordTones(allowed_notes_info& record, const BasicChord& chord)
{
    record.chordToneCount = 0;
    const int32 count = std::clamp(chord.fResolvedCount, 0, BasicChord::kMaxNotes);
    for (int32 i = 0; i < count; i++) {
        // The remainder keeps the sign of a negative note, so 12 is added before the second
        // remainder: -1 gives -1, then 11; 60 gives 0.
        const int32 pc = ((chord.fResolvedNotes[i] % 12) + 12) % 12;
        record.AddChordTone(int16(pc));
    }
}

int32 NearestScaleNote(const Scale& scale, int32 note)
{
    if (scale.ContainsNote(int16(note)))
        return note;
    // Searches outwards, upper neighbour first, so a tie goes up: with 60 and 62 in the scale, 61
    // becomes 62. Six semitones to both sides reach all twelve pitch classes; if none fits, the
    // note comes back unchanged.
    for (int32 k = 1; k <= 6; k++) {
        if (scale.ContainsNote(int16(note + k)))
            return note + k;
        if (scale.ContainsNote(int16(note - k)))
            return note - k;
    }
    return note;
}

// Moves by octaves towards the side that was missed and does not test the other side. In a range
// narrower than an octave the result can pass it: 55 with 60..64 gives 67.
int32 FoldIntoRange(int32 note, int32 low, int32 high)
{
    if (note < low) {
        while (note < low)
            note += 12;
    } else {
        while (note > high)
            note -= 12;
    }
    return note;
}

int32 DegreePitch(const Scale& scale, int32 index)
{
    const int32 count = std::clamp(scale.noteCount, 0, Scale::kMaxNotes);
    if (count == 0)
        return scale.root;
    // The index is held at the last degree and does not wrap into the next octave.
    return scale.notes[std::clamp(index, 0, count - 1)] + scale.root;
}

int32 RandomNoteInRange(int32 low, int32 upper, rnd_context* random)
{
    const float r = RandomDraw(random);
    if (!(r >= 0.0f))
        return low;
    // The top of the draw is mapped by hand so that 1.0 cannot yield the exclusive upper end. With
    // 60 and 72, 0.5 gives 66 and 0.995 gives 71.
    if (r > 0.99f)
        return upper - 1;
    return low + int32(float(upper - low) * r);
}

int32 FirstNoteByRule(int32 rule, const BasicChord& chord, const Scale& scale, int32 low,
                      int32 high, rnd_context* random)
{
    switch (rule) {
    case 0:
        return FoldIntoRange(LowestVoicedNote(chord), low, high);
    case 1:
        return FoldIntoRange(RandomVoicedNote(chord, random), low, high);
    case 2:
        // Here the scale search comes after the range, so the note may end up to six semitones
        // outside it. The default case does the same from the middle: 48 and 72 start at 60.
        return NearestScaleNote(scale, RandomNoteInRange(low, high, random));
    default:
        return NearestScaleNote(scale, (low + high) / 2);
    }
}

int16 TonicRuleCandidate(const Scale& scale, int32 rule)
{
    // With no degrees the last case asks for -1, which DegreePitch answers with the root. Rule 0
    // keeps the full pitch; the others are reduced to a pitch class 0..11.
    const int32 degree = rule == 0 ? 0 : (rule == 1 ? 1 : scale.noteCount - 1);
    const int32 pitch = DegreePitch(scale, degree);
    return int16(rule == 0 ? pitch : (pitch % 12 + 12) % 12);
}

void ClearPitch(PhraseNoteEvent& event)
{
    event.flags = 0;
    event.noteIndex = int8(-1); // the note byte 255
}

void WriteScaleDegree(PhraseNoteEvent& event, const Scale& scale, int32 pitch)
{
    int8 offset = 0;
    int8 octave = 0;
    const int32 degree = scale.FindNearestDegree(int16(pitch), offset, octave);
    event.flags = kNoteSemitoneEncoding | kNoteScaleDegreeMode;
    // A scale that yields no degree is written as degree 0. The distance from the degree goes into
    // the semitones, so a pitch between scale tones keeps its offset.
    event.noteIndex = int8(degree < 0 ? 0 : degree);
    event.scaleSteps = 0;
    event.semitones = offset;
    event.octave = octave;
}

} // namespace melody
