// Phrase note events: copying with the lane rule, the pitch text and the 'PhNo' chunk.
//
// The delicate parts are ownership and the reader. An event owns its lane list and its
// scratch lane; a copy drops the scratch lane and keeps the list only when it holds a point,
// which is also the one condition under which a chunk carries the list. The reader parses
// into a local event and commits only a complete chunk, so a cut or damaged chunk leaves the
// event as it was. The lane code itself is reached through a table it registers; until it
// does, events have no lanes and a chunk that carries a list is refused (kNoLaneHooks).
#include "phrase/PhraseNoteEvent.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/NoteNames.h"
#include "music/Scale.h"

// ---- velocity ----

uint8 ScaleVelocityByte(uint8 velocity, float factor)
{
    const float scaled = float(ResolveVelocityByte(velocity)) * factor;
    // NaN fails both tests and ends at 1, like every value below 1.
    if (scaled >= 127.0f)
        return 127;
    if (!(scaled >= 1.0f))
        return 1;
    return uint8(scaled);
}

// ---- lanes ----

namespace {

bool NoLanePoints(const CCEnvelopeList*)
{
    return false;
}

CCEnvelopeList* NoLaneCopy(const CCEnvelopeList*)
{
    return nullptr;
}

void NoLaneRelease(CCEnvelopeList*) {}

void NoLaneDelete(CCEnvelope*) {}

void NoLaneSave(const CCEnvelopeList*, PBuffer&) {}

// Never called: without registered hooks Load refuses a chunk with lanes itself.
CCEnvelopeList* NoLaneLoad(PBuffer&)
{
    return nullptr;
}

const PhraseNoteLaneHooks kFallbackLaneHooks = {
    NoLanePoints, NoLaneCopy, NoLaneRelease, NoLaneDelete, NoLaneSave, NoLaneLoad,
};

// Set at start-up, read by every copy: atomic, so a registration racing a reader is defined.
std::atomic<const PhraseNoteLaneHooks*> sLaneHooks{&kFallbackLaneHooks};

const PhraseNoteLaneHooks& Hooks()
{
    return *sLaneHooks.load(std::memory_order_acquire);
}

bool LaneHooksRegistered()
{
    return sLaneHooks.load(std::memory_order_acquire) != &kFallbackLaneHooks;
}

uint32 PackWord(const uint8 bytes[4])
{
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
           uint32(bytes[3]) << 24;
}

void UnpackWord(uint32 word, uint8 bytes[4])
{
    for (int32 i = 0; i < 4; i++)
        bytes[i] = uint8(word >> (8 * i));
}

} // namespace

void SetPhraseNoteLaneHooks(const PhraseNoteLaneHooks* hooks)
{
    sLaneHooks.store(hooks != nullptr ? hooks : &kFallbackLaneHooks, std::memory_order_release);
}

const PhraseNoteLaneHooks* PhraseNoteLaneHooksInUse()
{
    return LaneHooksRegistered() ? sLaneHooks.load(std::memory_order_acquire) : nullptr;
}

// ---- life cycle ----

void PhraseNoteEvent::SetDefaults()
{
    Destroy();
    *this = PhraseNoteEvent();
}

void PhraseNoteEvent::AssignWithLanes(const PhraseNoteEvent& other)
{
    // The copy of the lanes is made before anything is released, in case `other` shares
    // nothing with this event but is reached through it.
    CCEnvelopeList* copiedLanes = nullptr;
    if (other.lanes != nullptr && Hooks().hasPoints(other.lanes))
        copiedLanes = Hooks().copy(other.lanes);
    Destroy();
    CopyPlainFields(other);
    lanes = copiedLanes;
}

void PhraseNoteEvent::ReleaseOwned()
{
    if (lanes != nullptr) {
        Hooks().release(lanes);
        lanes = nullptr;
    }
    if (lane != nullptr) {
        Hooks().deleteLane(lane);
        lane = nullptr;
    }
}

// ---- queries ----

bool PhraseNoteEvent::HasLanePoints() const
{
    return lanes != nullptr && Hooks().hasPoints(lanes);
}

bool PhraseNoteEvent::HasSamePitch(const PhraseNoteEvent& other) const
{
    const auto sameOffsets = [&]() {
        return noteIndex == other.noteIndex && scaleSteps == other.scaleSteps &&
               semitones == other.semitones && octave == other.octave;
    };
    if ((flags & kNoteChordMode) != 0)
        return (other.flags & kNoteChordMode) != 0 && sameOffsets();
    if ((flags & kNoteScaleDegreeMode) != 0)
        return (other.flags & kNoteScaleDegreeMode) != 0 && sameOffsets();
    if ((flags & kNoteBassMode) != 0)
        return (other.flags & kNoteBassMode) != 0 && sameOffsets();
    if ((flags & kNoteFixedPitch) != 0 && (other.flags & kNoteFixedPitch) != 0)
        return noteIndex == other.noteIndex;
    return false;
}

uint32 PhraseNoteEvent::StartMessage1Word() const
{
    return PackWord(startMessage1);
}

uint32 PhraseNoteEvent::StartMessage2Word() const
{
    return PackWord(startMessage2);
}

void PhraseNoteEvent::SetStartMessage1Word(uint32 word)
{
    UnpackWord(word, startMessage1);
}

void PhraseNoteEvent::SetStartMessage2Word(uint32 word)
{
    UnpackWord(word, startMessage2);
}

uint32 PhraseNoteEvent::GuitarPositionWord() const
{
    return PackWord(reinterpret_cast<const uint8*>(guitarPosition));
}

// ---- pitch text ----

namespace {

constexpr uint32 kModeBits =
    kNoteChordMode | kNoteScaleDegreeMode | kNoteAbsoluteMode | kNoteBassMode | kNoteFixedPitch;

int32 FloorModulo(int32 value, int32 divisor)
{
    const int32 remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

bool ChordHasResolvedNotes(const BasicChord* chord)
{
    return chord != nullptr && !chord->fName.IsEmpty() && chord->fNoteCount > 0 &&
           chord->fResolvedCount > 0;
}

PString ChordNoteText(const BasicChord& chord, int32 index, bool countFromTop)
{
    const int32 count =
        chord.fResolvedCount < BasicChord::kMaxNotes ? chord.fResolvedCount : BasicChord::kMaxNotes;
    int32 wrapped = index;
    if (countFromTop && index < 0)
        wrapped = count + index;
    wrapped = FloorModulo(wrapped, count);
    if (wrapped == 0)
        return PString("1");
    int32 interval = chord.fResolvedNotes[wrapped] - chord.fResolvedNotes[0];
    if (interval >= 22)
        interval %= 12;
    if (interval < 0)
        interval = FloorModulo(interval, 12);
    int8 alteration = 0;
    const int32 degree = IntervalToDegree(interval, alteration);
    PString text;
    if (alteration < 0)
        text = "♭";
    else if (alteration > 0)
        text = "♯";
    text += PString::Format("%d", int(degree));
    return text;
}

PString ChordNoteTextWithoutChord(int32 index, bool countFromTop)
{
    if (countFromTop && index < 0)
        return index == -1 ? PString("#TOP") : PString::Format("#TOP%d", int(index + 1));
    if (index >= 0 && index <= 11)
        return PString::Format("#%d", int(index + 1));
    return PString::Format("#%+d", int(index));
}

PString ScaleDegreeText(const Scale& scale, int32 index)
{
    const int32 count = scale.noteCount < Scale::kMaxNotes ? scale.noteCount : Scale::kMaxNotes;
    const int32 degreeIndex = FloorModulo(index, count);
    const int32 pitchClass = FloorModulo(scale.root + scale.notes[degreeIndex], 12);
    const ScaleDegreeEntry& entry = scale.degreeTable[pitchClass];
    if (entry.degree == Scale::kNoDegree)
        return FormatScaleDegree(degreeIndex, 0);
    return FormatScaleDegree(entry.degree, entry.accidental);
}

} // namespace

PString PhraseNoteEvent::GetPitchText(const Scale* scale, const BasicChord* chord) const
{
    PString text;
    const bool chordMode = (flags & kNoteChordMode) != 0 || (flags & kModeBits) == 0;
    const bool countFromTop = (flags & kNoteCountFromTop) != 0;
    if (chordMode && ChordHasResolvedNotes(chord)) {
        text = ChordNoteText(*chord, noteIndex, countFromTop);
    } else if (chordMode) {
        text = ChordNoteTextWithoutChord(noteIndex, countFromTop);
    } else if ((flags & kNoteAbsoluteMode) != 0) {
        text = PString::Format("Semitone(%d)", int(noteIndex));
    } else if ((flags & kNoteScaleDegreeMode) != 0 && scale != nullptr && scale->noteCount > 0) {
        text = ScaleDegreeText(*scale, noteIndex);
    } else if ((flags & kNoteBassMode) != 0) {
        text = "Bass";
    } else if ((flags & kNoteFixedPitch) != 0 && (IsMidiPitch(pitch) || noteIndex >= 0)) {
        // A pitch not computed yet (or cut) names the entered note instead.
        text = GetNoteNameWithOctave(IsMidiPitch(pitch) ? pitch : int16(noteIndex), scale, true);
    } else {
        text = "Error";
    }

    if (scaleSteps != 0) {
        const int32 steps = scaleSteps;
        if (steps >= -23 && steps <= 23) {
            const TArray<const char*>& numerals = GetRomanNumeralTable();
            const int32 magnitude = steps < 0 ? -steps : steps;
            text += steps < 0 ? "-" : "+";
            text += numerals.ItemAt(magnitude - 1);
        } else {
            text += PString::Format("%+d Steps", int(steps));
        }
    }
    if (semitones != 0) {
        text += PString::Format("%+d", int(semitones));
        text += " semi";
    }
    return text;
}

// ---- the 'PhNo' chunk ----
//
// Little-endian; every narrower field is written sign-extended to an int32.
//   int32   tag 'PhNo' (bytes "oNhP")
//   int32   version, 1
//   int32   position
//   int32   timingOffset
//   int32   length
//   int32   noteIndex
//   int32   flags
//   int32   velocity (255 is written as -1)
//   float   velocityFactor
//   int32   octave
//   int32   scaleSteps
//   int32   semitones
//   int32   enteredPitch
//   int32   pitch
//   int32   aux3
//   int32   aux4
//   int32   aux1
//   int32   startMessage1 (byte 0 lowest)
//   int32   aux2
//   int32   startMessage2
//   int16   1 when a lane holds a point, else 0
//   ...     when 1: the lane list as its "sCCM" chunk
// Narrow fields keep the low byte or half of what is read. Every field must be present: a
// chunk cut anywhere is refused.

void PhraseNoteEvent::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(kChunkVersion);
    buffer.AddInt32(position);
    buffer.AddInt32(timingOffset);
    buffer.AddInt32(length);
    buffer.AddInt32(noteIndex);
    buffer.AddUInt32(flags);
    buffer.AddInt32(int8(velocity));
    buffer.AddFloat(velocityFactor);
    buffer.AddInt32(octave);
    buffer.AddInt32(scaleSteps);
    buffer.AddInt32(semitones);
    buffer.AddInt32(enteredPitch);
    buffer.AddInt32(pitch);
    buffer.AddInt32(aux3);
    buffer.AddInt32(aux4);
    buffer.AddInt32(aux1);
    buffer.AddUInt32(StartMessage1Word());
    buffer.AddInt32(aux2);
    buffer.AddUInt32(StartMessage2Word());
    const bool withLanes = HasLanePoints();
    buffer.AddInt16(withLanes ? 1 : 0);
    if (withLanes)
        Hooks().save(lanes, buffer);
}

int32 PhraseNoteEvent::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    if (buffer.BytesLeft() < kChunkSizeWithoutLanes)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag || buffer.ReadInt32() != kChunkVersion)
        return fail();

    // The fields a chunk does not hold come from this event; its lanes do not.
    PhraseNoteEvent parsed;
    parsed.harmonyClass = harmonyClass;
    parsed.harmonyIndex = harmonyIndex;
    parsed.degree = degree;
    parsed.accidental = accidental;
    parsed.editorMarks[0] = editorMarks[0];
    parsed.editorMarks[1] = editorMarks[1];
    parsed.editorRefs[0] = editorRefs[0];
    parsed.editorRefs[1] = editorRefs[1];
    for (int32 i = 0; i < 4; i++)
        parsed.guitarPosition[i] = guitarPosition[i];

    parsed.position = buffer.ReadInt32();
    parsed.timingOffset = buffer.ReadInt32();
    parsed.length = buffer.ReadInt32();
    parsed.noteIndex = int8(buffer.ReadInt32());
    parsed.flags = buffer.ReadUInt32();
    parsed.velocity = uint8(buffer.ReadInt32());
    parsed.velocityFactor = buffer.ReadFloat();
    parsed.octave = int8(buffer.ReadInt32());
    parsed.scaleSteps = int8(buffer.ReadInt32());
    parsed.semitones = int8(buffer.ReadInt32());
    parsed.enteredPitch = int16(buffer.ReadInt32());
    parsed.pitch = int16(buffer.ReadInt32());
    parsed.aux3 = buffer.ReadInt32();
    parsed.aux4 = buffer.ReadInt32();
    parsed.aux1 = buffer.ReadInt32();
    parsed.SetStartMessage1Word(buffer.ReadUInt32());
    parsed.aux2 = buffer.ReadInt32();
    parsed.SetStartMessage2Word(buffer.ReadUInt32());
    const int16 laneFlag = buffer.ReadInt16();
    if ((laneFlag & 1) != 0) {
        // Without the lane code's hooks the list could only be stepped over, and the next
        // save would lose it: the program has to register them first.
        if (!LaneHooksRegistered()) {
            buffer.SetPosition(start);
            return kNoLaneHooks;
        }
        parsed.lanes = Hooks().load(buffer);
        if (parsed.lanes == nullptr)
            return fail();
    }

    CCEnvelope* keptLane = lane;
    lane = nullptr;
    *this = std::move(parsed);
    lane = keptLane;
    return kOK;
}

// ---- event arrays ----

PhraseNoteEvent& AddDefaultEvent(TArray<PhraseNoteEvent>& events)
{
    events.Add(PhraseNoteEvent());
    return events[events.Count() - 1];
}

void SwapEvents(TArray<PhraseNoteEvent>& events, int32 a, int32 b)
{
    if (a == b || a < 0 || b < 0 || a >= events.Count() || b >= events.Count())
        return;
    PhraseNoteEvent held(std::move(events[a]));
    events[a] = std::move(events[b]);
    events[b] = std::move(held);
}
