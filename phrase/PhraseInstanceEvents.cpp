// What an instance sends and how its pitches are set: RenderEvents (key switches, start
// messages, note on and off with the packed annotation tag, and the lanes), the accent
// velocities and velocity factors, octave doublings from the chord's voicing, and the
// instance-level pitch operations over the event-level ones of NotePitch.cpp.
//
// RenderEvents is the last stop before MIDI data bytes, so it never sends a pitch outside
// 0..127 and never a velocity above 127, whatever the notes hold: a velocity factor above 1
// is clamped, and a note whose pitch is not a MIDI pitch is skipped with its lanes.

#include <algorithm>
#include <cmath>

#include "music/VoicingCodes.h"
#include "phrase/InstanceTrack.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

constexpr uint8 kNoteOn = 0x90;
constexpr uint8 kNoteOff = 0x80;
constexpr uint8 kControlChange = 0xB0;
constexpr int32 kKeySwitchLength = 32;
constexpr uint32 kNoMessage = 0xFFFFFFFF;

// The note-on velocity of a factor: int(factor * 127) held within 0..127 (NaN gives 0). A
// factor worked out in single precision as v / 127 (through 1/127 as 0.007874016, a
// percentage, an expression) can land a few millionths below v; the product is lifted by a
// thousandth before it is cut, far less than any step of velocity, so it gives v again.
uint8 VelocityFromFactor(float factor)
{
    constexpr float kRoundingSlack = 0.001f;
    if (!(factor > 0.0f))
        return 0;
    const float scaled = factor * 127.0f + kRoundingSlack;
    return scaled >= 127.0f ? 127 : uint8(int32(scaled));
}

uint32 PackAnnotation(const PhraseNoteEvent& event)
{
    return uint32(event.harmonyClass) | uint32(event.harmonyIndex) << 8 |
           uint32(event.degree) << 16 | uint32(event.accidental) << 24;
}

// A start-message word (CC value, CC number, key-switch velocity, key-switch note from the
// low byte up): the key switch of 32 ticks, then the control change.
void SendStartMessage(uint32 word, int32 tick, uint32 tag, int32 trackId, NoteEventSink& events)
{
    const uint8 controllerValue = uint8(word);
    const uint8 controller = uint8(word >> 8);
    const uint8 switchVelocity = uint8(word >> 16);
    const uint8 switchNote = uint8(word >> 24);
    if (switchNote < 128) {
        events.InsertNoteEvent(tick, kKeySwitchLength, kNoteOn, switchNote,
                               ClampMidiDataByte(switchVelocity), tag, trackId);
        events.InsertNoteEvent(ClampTick(int64(tick) + kKeySwitchLength), 0, kNoteOff, switchNote,
                               0, tag, trackId);
    }
    if (controller < 128) {
        events.InsertNoteEvent(tick, 0, kControlChange, controller,
                               ClampMidiDataByte(controllerValue), tag, trackId);
    }
}

bool IsChordOrBassMode(uint32 flags)
{
    const uint32 word = flags & ~kNoteWrapped;
    if ((word & kNoteChordMode) != 0 || word == 0)
        return true;
    return (word & kNoteAbsoluteMode) == 0 && (word & kNoteBassMode) != 0;
}

bool IsBassMode(uint32 flags)
{
    const uint32 word = flags & ~kNoteWrapped;
    return word != 0 && (word & (kNoteChordMode | kNoteAbsoluteMode)) == 0 &&
           (word & kNoteBassMode) != 0;
}

} // namespace

void PhraseInstance::RenderEvents(int32 from, int32 to, NoteEventSink& events)
{
    if (silenced != 0)
        return;
    const LaneSinkFlush flush(events);
    if (definition.lanes != nullptr)
        definition.lanes->Render(position, from, to, events);
    const int32 trackId = track != nullptr ? track->TrackId() : 0;
    const TArray<PhraseNoteEvent>& notes = renderedNotes.events;
    for (int32 i = 0; i < notes.Count(); i++) {
        const PhraseNoteEvent& note = notes[i];
        const int32 tick = ClampTick(int64(position) + note.position);
        if (tick >= to)
            break;
        if (note.IsFree() || !IsMidiPitch(note.pitch))
            continue;
        const uint8 velocity = VelocityFromFactor(note.velocityFactor);
        const uint32 tag = PackAnnotation(note);
        const uint8 pitch = uint8(note.pitch);
        if (velocity != 0) {
            if (from <= tick && int64(to) - from > 1) {
                if (i == 0 && uint32(articulation) != kNoMessage)
                    SendStartMessage(uint32(articulation), tick, tag, trackId, events);
                if (note.StartMessage1Word() != kNoMessage)
                    SendStartMessage(note.StartMessage1Word(), tick, tag, trackId, events);
                if (note.StartMessage2Word() != kNoMessage)
                    SendStartMessage(note.StartMessage2Word(), tick, tag, trackId, events);
                events.InsertNoteEvent(tick, note.length, kNoteOn, pitch, velocity, tag, trackId);
            }
            const int64 end = int64(tick) + note.length;
            if (end >= from && end < to)
                events.InsertNoteEvent(int32(end), 0, kNoteOff, pitch, velocity, tag, trackId);
        }
        if (note.lanes != nullptr)
            note.lanes->Render(tick, from, to, events);
    }
}

void PhraseInstance::ResolveAccentFactors()
{
    for (PhraseNoteEvent& note : renderedNotes.events) {
        if (!note.IsFree())
            note.velocityFactor = VelocityByteFactor(note.velocity);
    }
}

int32 PhraseInstance::GetAccentVelocity(int32 velocityByte) const
{
    if (velocityByte < 128)
        return std::max(velocityByte, 0);
    const PhraseController* expression = nullptr;
    if (track != nullptr) {
        for (int32 i = 0; const PhraseController* controller = track->TrackControllerAt(i); i++) {
            if (controller->name == "Expression") {
                expression = controller;
                break;
            }
        }
    }
    if (expression == nullptr) {
        if (velocityByte == 255)
            return 127;
        return velocityByte == 253 ? 76 : 100;
    }
    const char* key = velocityByte == 255   ? "Strong Accent"
                      : velocityByte == 254 ? "Medium Accent"
                      : velocityByte == 253 ? "Weak Accent"
                                            : nullptr;
    if (key == nullptr)
        return 100;
    for (const PhraseControllerParam& param : expression->params) {
        if (param.key != key && param.label != key)
            continue;
        float value = param.value;
        if (!param.IsConstant())
            value = param.envelope.CountPoints() == 0 ? 0.0f : param.envelope.ValueAt(position);
        const float velocity = value * 1.27f;
        if (!(velocity > 0.0f))
            return 0;
        return velocity >= 127.0f ? 127 : int32(velocity);
    }
    return 100;
}

void PhraseInstance::AddVoicingDoublings(const BasicChord& voicedChord)
{
    const uint8* code = voicedChord.fVoicingCode;
    const int32 toneCount = voicedChord.fNoteCount;
    if (code[0] == kVoicingCodeEnd || code[0] == kVoicingAlternativesEnd || toneCount <= 0)
        return;
    // The octave positions of each tone's field, in code order; the first is the base.
    struct Field {
        int32 first = 0;
        int32 count = 0;
    };
    Field fields[kVoicingCodeSize];
    int32 fieldCount = 0;
    for (int32 at = 0; at < kVoicingCodeSize && code[at] != kVoicingCodeEnd;) {
        if (code[at] == kVoicingEmptyField) {
            fields[fieldCount++] = Field{};
            at++;
            continue;
        }
        const int32 values = code[at] & 0x1F;
        fields[fieldCount++] = Field{at + 1, std::min(values, kVoicingCodeSize - at - 1)};
        at += 1 + values;
    }
    const int32 before = renderedNotes.events.Count();
    bool added = false;
    for (int32 i = 0; i < before; i++) {
        const PhraseNoteEvent source = renderedNotes.events[i];
        if ((source.flags & kNoteChordMode) == 0 || source.pitch == kNoPitch)
            continue;
        int32 tone = source.noteIndex;
        tone = tone < 0 ? (tone + 120 * toneCount) % toneCount : tone % toneCount;
        if (tone >= fieldCount || fields[tone].count < 2)
            continue;
        const int32 base = int8(code[fields[tone].first]);
        for (int32 j = 1; j < fields[tone].count; j++) {
            const int32 shift = int8(code[fields[tone].first + j]) - base;
            if (shift == 0)
                continue;
            PhraseNoteEvent copy = source;
            copy.flags |= kNoteNotLinked;
            copy.octave = int8(std::clamp(int32(copy.octave) + shift, -127, 127));
            renderedNotes.events.Add(std::move(copy));
            added = true;
        }
    }
    if (added)
        renderedNotes.SortEvents();
}

// ---- pitches ----

void TransposeNotePitches(PhraseInstance& instance, int32 start, int32 length,
                          const BasicChord* chord, const Scale* scale, bool transpose,
                          bool allowWrap, bool secondList)
{
    PitchPassSettings settings;
    settings.instancePosition = instance.position;
    settings.transpose = transpose;
    settings.allowWrap = allowWrap;
    settings.transposeMode = instance.transposeMode;
    settings.transposeAmount = instance.transposeAmount;
    settings.keepChordVoicing = instance.track != nullptr && instance.track->KeepsChordVoicing();
    PhraseNoteList& list = secondList ? instance.workingNotes : instance.renderedNotes;
    PitchRange& range = secondList ? instance.workingRange : instance.renderedRange;
    TransposeEventPitches(list.events, start, length, chord, scale, settings, &range);
}

void PhraseInstance::TransposeRange(int32 start, int32 length, const BasicChord& rangeChord,
                                    const Scale* rangeScale, const BasicChord* referenceChord)
{
    if (transposeStyle == 0 || rangeScale == nullptr)
        return;
    // The bass note is the chord's lowest note in its own octave, which the closest voicing
    // leaves alone; it moves with the voicing's lowest note instead, or a voicing moved an
    // octave down would put the right hand's root on the bass's key.
    int32 bassShift = 0;
    BasicChord chordToUse =
        FindClosestChordVoicing(rangeChord, rangeScale, referenceChord, &bassShift);
    // Notes belong to the window their grid start lies in, as in TransposeEventPitches.
    const int64 end = int64(start) + length;
    for (PhraseNoteEvent& event : renderedNotes.events) {
        const int64 gridStart = int64(event.position) - event.timingOffset;
        if (event.IsFree() || gridStart < start || gridStart >= end || event.pitch == kNoPitch)
            continue;
        int32 pitch = event.ComputePitch(&chordToUse, rangeScale, true, false, transposeMode,
                                         transposeAmount, false);
        if (IsBassMode(event.flags) && pitch != kNoPitch)
            pitch += bassShift;
        if (!IsChordOrBassMode(event.flags) && pitch != kNoPitch &&
            !rangeScale->ContainsNote(int16(pitch)) && (event.flags & kNoteNotTransposed) == 0)
            pitch = SnapPitchByStyle(pitch, *rangeScale, transposeStyle);
        event.pitch = int16(std::clamp(pitch, int32(INT16_MIN), int32(INT16_MAX)));
        event.UpdateHarmonyInfo(&chordToUse, rangeScale);
    }
}

void PhraseInstance::MarkAnticipatedNotes()
{
    MarkAnticipatedEvents(definition.notes.events, position);
}

CCEnvelope* PhraseInstance::AddLane(uint8 controller)
{
    if (definition.lanes == nullptr)
        definition.lanes = std::make_unique<CCEnvelopeList>();
    return definition.lanes->AddLane(controller);
}
