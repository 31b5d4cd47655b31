// PhraseNoteEvent.h — one note of a phrase: its place in time, its pitch form, its
// velocity, its state flags and its optional per-note automation lanes.
//
// Events are values held in TArray<PhraseNoteEvent> (as a rule inside a PhraseNoteList).
// Copying follows the phrase model's rule: the scratch `lane` is never copied, and `lanes`
// is copied deeply only when one of its lanes holds a point, so an event whose lanes are all
// empty loses its list on copy. Moving hands both over. No lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class BasicChord;
class CCEnvelope;
class CCEnvelopeList;
class PBuffer;
class Scale;

// Bits of PhraseNoteEvent::flags.
constexpr uint32 kNoteChordMode = 0x1;       // noteIndex counts chord notes (also: no mode)
constexpr uint32 kNoteScaleDegreeMode = 0x2; // noteIndex is a scale degree
constexpr uint32 kNoteAbsoluteMode = 0x8;    // noteIndex is the pitch
constexpr uint32 kNoteSemitoneEncoding = 0x10;
constexpr uint32 kNoteScaleStepEncoding = 0x40;
constexpr uint32 kNoteBassMode = 0x80;      // the bass note of the chord
constexpr uint32 kNoteMayWrap = 0x100;      // beyond the chord only where wrapping is allowed
constexpr uint32 kNoteCountFromTop = 0x200; // negative indexes count from the top
constexpr uint32 kNoteSelected = 0x400;
constexpr uint32 kNoteWrapped = 0x2000;    // written by pitch computation
constexpr uint32 kNoteFixedPitch = 0x4000; // noteIndex is a MIDI note
constexpr uint32 kNoteMuted = 0x8000;
constexpr uint32 kNoteSnapUp = 0x10000;
constexpr uint32 kNoteNotTransposed = 0x80000; // a fixed pitch the instance keeps
constexpr uint32 kNoteSnapRule = 0x100000;
constexpr uint32 kNoteNotLinked = 0x200000; // left out of a linked instance's copies
constexpr uint32 kNoteToRemove = 0x400000;  // dropped by the next RemoveMarked
constexpr uint32 kNoteLocked = 0x800000;    // the user's lock: edits skip it
constexpr uint32 kNoteFixedGuitarPosition = 0x2000000;
constexpr uint32 kNoteFreeSlot = 0xFFFFFFFF;    // the whole word: a free slot in a list
constexpr uint32 kNoteGeneratedRhythm = 0x4010; // what the default render writes
constexpr uint32 kNoteImported = 0xC000;        // notes brought in from MIDI files

// Values of PhraseNoteEvent::pitch besides 0..127.
constexpr int16 kNoPitch = -1000; // not computed; sounds nothing
constexpr int16 kCutPitch = 129;  // marked for removal by a cleanup

// Symbolic velocities (128 and up) and what they sound as.
constexpr uint8 kVelocityFull = 255; // 127
constexpr uint8 kVelocityWeak = 253; // 76; every other symbol is 100

// True for a pitch that may go out as a MIDI data byte.
constexpr bool IsMidiPitch(int32 pitch)
{
    return pitch >= 0 && pitch <= 127;
}

// A value clamped into a MIDI data byte, 0..127.
constexpr uint8 ClampMidiDataByte(int32 value)
{
    return uint8(value < 0 ? 0 : (value > 127 ? 127 : value));
}

// A tick computed in 64 bits, held inside the int32 range.
constexpr int32 ClampTick(int64 tick)
{
    return tick > INT32_MAX ? INT32_MAX : (tick < INT32_MIN ? INT32_MIN : int32(tick));
}

// The MIDI velocity 0..127 of a stored velocity byte: symbols resolved as above.
constexpr uint8 ResolveVelocityByte(uint8 velocity)
{
    if (velocity < 128)
        return velocity;
    return velocity == kVelocityFull ? 127 : (velocity == kVelocityWeak ? 76 : 100);
}

// The loudness a velocity byte stands for, 0..1 for plain velocities: the symbols 255, 254
// and 253 are full, 0.8 and 0.6 (other symbols v / 127, as plain values).
constexpr float VelocityByteFactor(uint8 velocity)
{
    return velocity == 255 ? 1.0f
                           : (velocity == 254 ? 0.8f : (velocity == 253 ? 0.6f : velocity / 127.0f));
}

// The note-on velocity of a velocity byte times a factor, truncated: 1..127 whatever the
// factor (a factor above 1 must never make a data byte of 128 or more; NaN gives 1).
uint8 ScaleVelocityByte(uint8 velocity, float factor);

struct PhraseNoteEvent {
    // Life cycle: SetDefaults, CopyConstruct and Assign, Destroy. Events are copied, moved
    // and reset by the thousand in every edit, so the usual case (no lanes on either side)
    // stays inline: the plain fields, and no call into the lane code.
    PhraseNoteEvent() = default; // the defaults below
    PhraseNoteEvent(const PhraseNoteEvent& other) { Assign(other); }
    PhraseNoteEvent(PhraseNoteEvent&& other) noexcept { TakeOver(other); }
    PhraseNoteEvent& operator=(const PhraseNoteEvent& other) // Assign; self does nothing
    {
        Assign(other);
        return *this;
    }
    PhraseNoteEvent& operator=(PhraseNoteEvent&& other) noexcept // takes lanes and lane
    {
        if (this != &other) {
            Destroy();
            TakeOver(other);
        }
        return *this;
    }
    ~PhraseNoteEvent() { Destroy(); }

    void SetDefaults(); // every field to its default; releases lanes
    // Copies every field; `lane` becomes null and `lanes` a deep copy only when one of the
    // other's lanes holds a point. Releases what this event held before.
    void Assign(const PhraseNoteEvent& other)
    {
        if (this == &other)
            return;
        if (other.lanes != nullptr) {
            AssignWithLanes(other);
            return;
        }
        Destroy();
        CopyPlainFields(other);
    }
    // Releases lanes and lane; both null after.
    void Destroy()
    {
        if (lanes != nullptr || lane != nullptr)
            ReleaseOwned();
    }

    // Queries.
    bool IsFree() const { return flags == kNoteFreeSlot; }
    bool IsSelected() const { return (flags & kNoteSelected) != 0; }
    bool IsLocked() const { return (flags & kNoteLocked) != 0; }
    // Computed wide and held inside the int32 range, so stored extremes cannot overflow.
    int32 End() const { return ClampTick(int64(position) + length); }
    int32 GridStart() const { return ClampTick(int64(position) - timingOffset); }
    uint8 MidiVelocity() const { return ResolveVelocityByte(velocity); }
    bool HasLanePoints() const; // a lane of `lanes` holds a point
    // Same pitch form, judged by this event's mode: chord note, scale degree or bass
    // compare mode, noteIndex and the three offsets; fixed pitches compare noteIndex.
    bool HasSamePitch(const PhraseNoteEvent& other) const;
    // The text that names the pitch form ("1", "♭3", "#TOP", "Semitone(60)", "Bass",
    // "C4", with "+II" or "-3 semi" after it); either argument may be null.
    PString GetPitchText(const Scale* scale, const BasicChord* chord) const;
    // The sounding pitch of the pitch form against a chord and a scale (NotePitch.cpp);
    // kNoPitch when either is missing or the chord has no resolved notes. Refreshes the
    // annotation bytes and the wrap bit; storing the result is the caller's duty.
    int16 ComputePitch(BasicChord* chord, const Scale* scale, bool transpose, bool allowWrap,
                       int32 mode, int32 amount, bool resolveChord);
    // ComputePitch without its refresh of the annotation bytes: `readsRole` is set when
    // ComputePitch would have refreshed them, from the pitch stored before. For a caller that
    // stores the result and reads the role from it at once.
    int16 PitchOfForm(BasicChord* chord, const Scale* scale, bool transpose, bool allowWrap,
                      int32 mode, int32 amount, bool resolveChord, bool& readsRole);
    // Fills harmonyClass, harmonyIndex, degree and accidental from the stored pitch.
    void UpdateHarmonyInfo(const BasicChord* chord, const Scale* scale);

    // The start-message words and the guitar position as the 32-bit words stored in chunks
    // (byte 0 lowest). A start-message word of 0xFFFFFFFF means none.
    uint32 StartMessage1Word() const;
    uint32 StartMessage2Word() const;
    void SetStartMessage1Word(uint32 word);
    void SetStartMessage2Word(uint32 word);
    uint32 GuitarPositionWord() const; // 0x00FFFFFF for the empty position

    // The 'PhNo' chunk (layout in PhraseNoteEvent.cpp). Save cannot fail. Load returns 0, or
    // -1 on a wrong tag or version, a chunk cut short or a damaged lane list, or kNoLaneHooks
    // for a chunk with lanes read before the lane code registered its hooks; on failure the
    // event is untouched and the read position back where it was. The annotation bytes,
    // editor marks and references, guitarPosition and lane keep what the caller set.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);
    static constexpr int32 kNoLaneHooks = -2; // RegisterControllerLaneHooks was not called

    static constexpr uint32 kChunkTag = 'PhNo'; // bytes "oNhP"
    static constexpr int32 kChunkVersion = 1;
    static constexpr int32 kChunkSizeWithoutLanes = 82;

    // ---- fields, in this order ----
    int32 position = 0;     // ticks from the start of the note list
    int32 timingOffset = 0; // shift applied by the timing transform
    int32 length = 0;       // -1: open, closed by rendering
    float velocityFactor = 1.0f;
    uint32 flags = 0;       // the bits above
    int16 pitch = 0;        // computed MIDI pitch; kNoPitch, kCutPitch
    int16 enteredPitch = 0; // the pitch as entered for a fixed pitch
    int8 noteIndex = 0;     // chord note, degree or MIDI note by the mode
    int8 scaleSteps = 0;
    int8 semitones = 0;
    int8 octave = 0;
    uint8 velocity = kVelocityFull; // 1..127, or a symbol from 128 up
    uint8 harmonyClass = 0;         // 2 chord tone, 1 scale tone, 0 outside
    uint8 harmonyIndex = 0;
    uint8 degree = 0;                                  // 1 = root
    uint8 accidental = 0;                              // 0 natural, 1 sharp, 255 flat
    uint16 editorMarks[2] = {0, 0};                    // the phrase editor's sub-lanes; not saved
    uint8 startMessage1[4] = {0xFF, 0xFF, 0xFF, 0xFF}; // CC value, CC number, KS velocity, KS pitch
    int32 aux1 = 0;
    uint8 startMessage2[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int32 aux2 = 0;
    int32 aux3 = 0;
    int32 aux4 = 0;
    int8 guitarPosition[4] = {-1, -1, -1, 0}; // string, fret, finger, note
    CCEnvelopeList* lanes = nullptr;          // owned; per-note controller lanes
    CCEnvelope* lane = nullptr;               // owned scratch lane; never copied
    void* editorRefs[2] = {nullptr, nullptr}; // borrowed; only the phrase editor reads them

private:
    // Every field but the two owned pointers, which become null. The fields from
    // `position` up to `lanes` are plain values, copied as one block.
    void CopyPlainFields(const PhraseNoteEvent& other)
    {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other),
                    offsetof(PhraseNoteEvent, lanes));
        editorRefs[0] = other.editorRefs[0];
        editorRefs[1] = other.editorRefs[1];
        lanes = nullptr;
        lane = nullptr;
    }
    // The plain fields, then other's lanes and lane, which it no longer holds; this event
    // holds nothing before.
    void TakeOver(PhraseNoteEvent& other)
    {
        CCEnvelopeList* otherLanes = other.lanes;
        CCEnvelope* otherLane = other.lane;
        CopyPlainFields(other);
        lanes = otherLanes;
        lane = otherLane;
        other.lanes = nullptr;
        other.lane = nullptr;
    }
    void AssignWithLanes(const PhraseNoteEvent& other); // Assign for an other with lanes
    void ReleaseOwned();
};
static_assert(std::is_standard_layout_v<PhraseNoteEvent> &&
                  offsetof(PhraseNoteEvent, position) == 0,
              "CopyPlainFields copies the fields before `lanes` as one block");

// Event arrays. TArray<PhraseNoteEvent> already gives SetCapacity, Reserve, Add (with an
// index: Insert), RemoveAt, Sort and copying with the phrase model's rules; these add the
// rest.
using PhraseNoteEventArray = TArray<PhraseNoteEvent>;

// Appends an event with the defaults and returns it (valid until the array next grows).
PhraseNoteEvent& AddDefaultEvent(TArray<PhraseNoteEvent>& events);
// Exchanges two events with everything they own; nothing for a = b or an index outside
// 0..count-1.
void SwapEvents(TArray<PhraseNoteEvent>& events, int32 a, int32 b);

// What an event needs of the automation-lane code, which registers these at start-up (and
// tests that use lanes). Until then events hold no lanes, and a 'PhNo' chunk that carries an
// "sCCM" list fails to load with kNoLaneHooks: stepping over the list would lose it at the
// next save.
struct PhraseNoteLaneHooks {
    bool (*hasPoints)(const CCEnvelopeList* lanes);       // a lane holds a point
    CCEnvelopeList* (*copy)(const CCEnvelopeList* lanes); // CCEnvelopeList::CopyConstruct
    void (*release)(CCEnvelopeList* lanes);               // CCEnvelopeList::Delete
    void (*deleteLane)(CCEnvelope* lane);
    void (*save)(const CCEnvelopeList* lanes, PBuffer& buffer); // the "sCCM" chunk
    // Reads an "sCCM" chunk into a new list the caller owns; null on failure.
    CCEnvelopeList* (*load)(PBuffer& buffer);
};
// At start-up, before any event is copied or loaded (events made with one table must not be
// released through another). Null restores the fallback.
void SetPhraseNoteLaneHooks(const PhraseNoteLaneHooks* hooks);
const PhraseNoteLaneHooks* PhraseNoteLaneHooksInUse(); // null while the fallback serves
