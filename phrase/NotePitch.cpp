// Pitch computation, the instance transposition of chords and scales, the encodings from
// a MIDI pitch to a pitch form, and the harmony annotation of a note.
//
// Two roads compute pitches and differ on purpose in small points: the render pass
// (TransposeEventPitches) transposes the scale's degree list and leaves transposed chord
// notes in the order the inversion left them, while ComputePitch (the editor's and the
// generators' one-note question) sorts the chord notes and moves the degree index instead.
// Both share the base-pitch and offset steps below.
//
// What is delicate: indexes come from stored notes (int8, either sign) and chords and
// scales from stored chunks, so every table index is taken with a floor modulo against a
// count known to be positive, and a pitchless note (-1000) or a negative pitch never
// reaches a table. The inversion loops run until a pitch passes a bound; the transposition
// amount is held within a MIDI range first, so they end after a few octaves.
#include "phrase/NotePitch.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "music/NoteNames.h"
#include "music/Scale.h"

namespace {

constexpr int32 kMaxChordNotes = BasicChord::kMaxVoicedNotes;

enum class PitchMode { kChord, kAbsolute, kBass, kFixed, kScaleDegree, kNone };

PitchMode ModeOf(uint32 flags)
{
    flags &= ~kNoteWrapped;
    if ((flags & kNoteChordMode) != 0 || flags == 0)
        return PitchMode::kChord;
    if ((flags & kNoteAbsoluteMode) != 0)
        return PitchMode::kAbsolute;
    if ((flags & kNoteBassMode) != 0)
        return PitchMode::kBass;
    if ((flags & kNoteFixedPitch) != 0)
        return PitchMode::kFixed;
    if ((flags & kNoteScaleDegreeMode) != 0)
        return PitchMode::kScaleDegree;
    return PitchMode::kNone;
}

int32 FloorMod(int32 value, int32 divisor)
{
    const int32 remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

int32 FloorDiv(int32 value, int32 divisor)
{
    const int32 quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

int32 ClampAmount(int32 amount)
{
    return std::clamp(amount, -kMaxTransposeAmount, kMaxTransposeAmount);
}

int16 ClampToInt16(int32 value)
{
    return int16(std::clamp<int32>(value, INT16_MIN, INT16_MAX));
}

int8 ClampToInt8(int32 value)
{
    return int8(std::clamp<int32>(value, INT8_MIN, INT8_MAX));
}

int32 ScaleDegreeCount(const Scale* scale)
{
    return scale == nullptr ? 0 : std::clamp<int32>(scale->noteCount, 0, Scale::kMaxNotes);
}

// Bit c set for every pitch class c of the scale.
uint32 ScaleMask(const Scale* scale)
{
    uint32 mask = 0;
    const int32 count = ScaleDegreeCount(scale);
    for (int32 i = 0; i < count; i++)
        mask |= 1u << FloorMod(scale->root + scale->notes[i], 12);
    return mask;
}

bool InMask(uint32 mask, int32 pitch)
{
    return (mask & (1u << FloorMod(pitch, 12))) != 0;
}

// Signed scale steps from one pitch to another: whole octaves count `perOctave` steps, the
// rest one step per scale pitch passed (the target counted going up, the start going down).
int32 CountScaleSteps(uint32 mask, int32 perOctave, int32 from, int32 to)
{
    int32 count = 0;
    if (from < to) {
        const int32 octaves = (to - from) / 12;
        count = octaves * perOctave;
        for (int32 p = from + 12 * octaves + 1; p <= to; p++)
            count += InMask(mask, p) ? 1 : 0;
    } else if (from > to) {
        const int32 octaves = (from - to) / 12;
        count = -octaves * perOctave;
        for (int32 p = to; p < from - 12 * octaves; p++)
            count -= InMask(mask, p) ? 1 : 0;
    }
    return count;
}

// The pitch of a degree index of any size: degree 0 is the root in the octave of MIDI 60.
int32 DegreePitch(const int16* degrees, int32 count, int32 root, int32 index)
{
    return root + 60 + 12 * FloorDiv(index, count) + degrees[FloorMod(index, count)];
}

// The chord, the scale and their transposed forms, prepared once for one computation or one
// render pass.
struct Harmony {
    int16 chordNotes[kMaxChordNotes];
    int32 chordCount = 0;
    int32 bassPitch = 0;
    int16 degrees[Scale::kMaxNotes]; // possibly transposed; read by scale-degree mode
    int32 degreeCount = 0;
    int32 root = 0;
    uint32 scaleMask = 0;         // untransposed: the offsets use it
    const Scale* scale = nullptr; // untransposed
};

void TakeChordNotes(const BasicChord& chord, Harmony& harmony)
{
    harmony.chordCount = std::clamp<int32>(chord.fVoicedCount, 0, kMaxChordNotes);
    std::memcpy(harmony.chordNotes, chord.fVoicedNotes, size_t(harmony.chordCount) * sizeof(int16));
}

void TakeScale(const Scale& scale, Harmony& harmony)
{
    harmony.scale = &scale;
    harmony.degreeCount = ScaleDegreeCount(&scale);
    std::memcpy(harmony.degrees, scale.notes, size_t(harmony.degreeCount) * sizeof(int16));
    harmony.root = scale.root;
    harmony.scaleMask = ScaleMask(&scale);
}

// How the two roads differ in the base step.
struct BaseRules {
    bool allowWrap;
    bool plainBelowChord; // a negative index below the chord ignores 0x100
};

// The base pitch of a chord-note index; false when the note gets no pitch.
bool ChordNoteBase(const Harmony& h, int32 f, uint32 flags, const BaseRules& rules, int32& pitch,
                   bool& wrapped)
{
    const int32 n = h.chordCount;
    const int16* notes = h.chordNotes;
    const int32 spanBonus = notes[n - 1] - notes[0] >= 12 ? 12 : 0;
    const bool mayWrap = (flags & kNoteMayWrap) != 0;
    if (f >= 0 && f < n) {
        pitch = notes[f];
        return true;
    }
    if (f >= n) {
        pitch = (f / n) * 12 + notes[f % n];
        if (!mayWrap)
            return true;
        if (!rules.allowWrap)
            return false;
        pitch += spanBonus;
        wrapped = true;
        return true;
    }
    if ((flags & kNoteCountFromTop) == 0) {
        pitch = ((f + 1) / n) * 12 + notes[FloorMod(f, n)] - 12;
        return true;
    }
    const int32 i = n + f;
    if (i >= 0) {
        pitch = notes[i];
        return true;
    }
    pitch = ((i + 1) / n) * 12 + notes[FloorMod(i, n)] - 12;
    if (!mayWrap || rules.plainBelowChord)
        return true;
    if (!rules.allowWrap)
        return false;
    pitch += spanBonus;
    wrapped = true;
    return true;
}

// The base pitch of a scale-degree index; false when the note gets no pitch.
bool ScaleDegreeBase(const Harmony& h, int32 f, uint32 flags, const BaseRules& rules, int32& pitch,
                     bool& wrapped)
{
    const int32 g = h.degreeCount;
    if (g == 0)
        return false;
    const int16* d = h.degrees;
    const int32 r = h.root;
    if (f >= 0 && f < g) {
        pitch = r + 60 + d[f];
        return true;
    }
    if (f >= g) {
        pitch = (f / g) * 12 + d[f % g] + r + 60;
        if ((flags & kNoteMayWrap) == 0)
            return true;
        if (!rules.allowWrap)
            return false;
        wrapped = true;
        return true;
    }
    const int32 i = (flags & kNoteCountFromTop) != 0 ? f + g : f;
    if (i >= 0) {
        pitch = r + 60 + d[i];
        return true;
    }
    pitch = ((i + 1) / g) * 12 + d[FloorMod(i, g)] + r + 48;
    return true;
}

int32 ApplyScaleSteps(int32 pitch, int32 steps, uint32 mask)
{
    if (steps == 0 || mask == 0)
        return pitch;
    const int32 direction = steps > 0 ? 1 : -1;
    for (int32 left = steps > 0 ? steps : -steps; left > 0;) {
        pitch += direction;
        if (InMask(mask, pitch))
            left--;
    }
    return pitch;
}

int32 SnapToScale(int32 pitch, uint32 flags, const Harmony& h)
{
    if (h.degreeCount == 0)
        return pitch;
    const int32 c = FloorMod(pitch, 12);
    int32 up = 100;
    int32 down = 100;
    for (int32 i = 0; i < h.degreeCount; i++) {
        const int32 s = FloorMod(h.root + h.scale->notes[i], 12);
        if (s == c)
            return pitch;
        if (s > c)
            up = std::min(up, s - c);
        else
            down = std::min(down, c - s);
    }
    if (up < down)
        return pitch + up;
    if (down < up)
        return pitch - down;
    return (flags & kNoteSnapUp) != 0 ? pitch + up : pitch - down;
}

// Scale steps, semitones and the snap, in that order; the octave is added by the caller.
int32 ApplyOffsetsBeforeOctave(const PhraseNoteEvent& event, int32 pitch, const Harmony& h)
{
    pitch = ApplyScaleSteps(pitch, event.scaleSteps, h.degreeCount > 0 ? h.scaleMask : 0);
    return pitch + event.semitones;
}

int32 ApplySnap(const PhraseNoteEvent& event, int32 pitch, const Harmony& h)
{
    return (event.flags & kNoteSnapRule) != 0 ? SnapToScale(pitch, event.flags, h) : pitch;
}

// Whole octaves a bass note moves by in the render pass: rounded away from zero downwards.
int32 BassOctaveShift(int32 amount)
{
    if (amount > 0)
        return 12 * (amount / 12);
    if (amount < 0)
        return 12 * ((amount - 11) / 12);
    return 0;
}

// Pitches moved by inversions, worked on in 32 bits so that no stored extreme can wrap.
// Each round moves the lowest (highest) pitch past all the others by whole octaves, so the
// lowest rises (the highest falls) every round; with the amount held to a MIDI range the
// bound is met within a few rounds per pitch.
class WorkPitches {
public:
    WorkPitches(const int16* pitches, int32 count) : fCount(count)
    {
        for (int32 i = 0; i < count; i++)
            fPitches[i] = pitches[i];
    }

    int32 Lowest() const { return *std::min_element(fPitches, fPitches + fCount); }
    int32 Highest() const { return *std::max_element(fPitches, fPitches + fCount); }

    // Until the lowest pitch reaches `bound`: the first lowest pitch goes up by octaves until
    // it lies above the highest (`strictly`) or at least at it (and up one octave at least).
    void InvertUp(int32 bound, bool strictly)
    {
        for (int32 lowest = Lowest(); lowest < bound; lowest = Lowest()) {
            const int32 highest = Highest();
            int32& moved = fPitches[IndexOf(lowest)];
            do
                moved += 12;
            while (strictly ? moved <= highest : moved < highest);
        }
    }

    void InvertDown(int32 bound, bool strictly)
    {
        for (int32 highest = Highest(); highest > bound; highest = Highest()) {
            const int32 lowest = Lowest();
            int32& moved = fPitches[IndexOf(highest)];
            do
                moved -= 12;
            while (strictly ? moved >= lowest : moved > lowest);
        }
    }

    void CopyTo(int16* pitches) const
    {
        for (int32 i = 0; i < fCount; i++)
            pitches[i] = ClampToInt16(fPitches[i]);
    }

private:
    int32 IndexOf(int32 value) const
    {
        for (int32 i = 0; i < fCount; i++) {
            if (fPitches[i] == value)
                return i;
        }
        return 0;
    }

    int32 fPitches[kMaxChordNotes];
    int32 fCount;
};

} // namespace

// ---- transposing chords and scales ----

void TransposeChordVoicing(int32 mode, int32 amount, int32 count, int16* pitches, bool guitarShape)
{
    amount = ClampAmount(amount);
    if (count <= 0 || amount == 0 || mode == 0 || guitarShape || pitches == nullptr)
        return;
    count = std::min(count, kMaxChordNotes);
    if (mode == 3) {
        const int32 k = amount > 0 ? (amount + 6) / 12 : (amount - 6) / 12;
        for (int32 i = 0; i < count; i++)
            pitches[i] = ClampToInt16(pitches[i] + 12 * k);
        return;
    }
    WorkPitches work(pitches, count);
    if (amount > 0)
        work.InvertUp(work.Lowest() + amount, true);
    else
        work.InvertDown(work.Highest() + amount, true);
    work.CopyTo(pitches);
    if (mode == 2)
        std::sort(pitches, pitches + count);
}

void TransposePitchValues(int32 mode, int32 amount, int32 count, int16* values)
{
    amount = ClampAmount(amount);
    if (count <= 0 || amount == 0 || mode == 0 || values == nullptr)
        return;
    count = std::min<int32>(count, 128);
    int16 before[128];
    std::memcpy(before, values, size_t(count) * sizeof(int16));
    uint32 mask = 0;
    for (int32 i = 0; i < count; i++)
        mask |= 1u << FloorMod(before[i], 12);
    // The steps are counted an octave up so that no pitch in the count lies below zero.
    const int32 wholeOctaves = amount > 0 ? (amount + 11) / 12 : (amount - 11) / 12;
    for (int32 i = 0; i < count; i++) {
        int32 steps;
        if (mode == 2)
            steps = CountScaleSteps(mask, count, 60, 60 + amount);
        else if (mode == 3)
            steps = CountScaleSteps(mask, count, 60, 60 + 12 * wholeOctaves);
        else
            steps = CountScaleSteps(mask, count, 60 + before[i], 60 + before[i] + amount);
        const int32 index = i + steps;
        values[i] = ClampToInt16(12 * FloorDiv(index, count) + before[FloorMod(index, count)]);
    }
}

int16 TransposeScaleDegreeIndex(int32 index, const Scale* scale, int32 mode, int32 amount)
{
    amount = ClampAmount(amount);
    const int32 count = ScaleDegreeCount(scale);
    if (amount == 0 || mode == 0 || count == 0)
        return ClampToInt16(index);
    const uint32 mask = ScaleMask(scale);
    const int32 rootPitch = scale->root + 60;
    int32 steps;
    if (mode == 2) {
        steps = CountScaleSteps(mask, count, rootPitch, rootPitch + amount);
    } else if (mode == 3) {
        const int32 k = amount > 0 ? (amount + 11) / 12 : (amount - 11) / 12;
        steps = CountScaleSteps(mask, count, rootPitch, rootPitch + 12 * k);
    } else {
        const int32 from = DegreePitch(scale->notes, count, scale->root, index);
        steps = CountScaleSteps(mask, count, from, from + amount);
    }
    return ClampToInt16(index + steps);
}

void FitPitchesToRange(int32 amount, int32 mode, int32 count, int16* pitches, int16& extraPitch)
{
    amount = ClampAmount(amount);
    if (amount == 0 || mode == 0 || count <= 0 || pitches == nullptr)
        return;
    count = std::min(count, kMaxChordNotes);
    WorkPitches work(pitches, count);
    int32 extra = extraPitch;
    if (amount < 0) {
        const int32 bound = work.Highest() + amount;
        work.InvertDown(bound, false);
        const int32 lowest = work.Lowest();
        while (extra > bound)
            extra -= 12;
        while (extra > lowest)
            extra -= 12;
    } else {
        const int32 bound = work.Lowest() + amount;
        work.InvertUp(bound, false);
        const int32 highest = work.Highest();
        while (extra < bound)
            extra += 12;
        while (extra < highest)
            extra += 12;
    }
    work.CopyTo(pitches);
    extraPitch = ClampToInt16(extra);
    if (mode == 2)
        std::sort(pitches, pitches + count);
}

BasicChord FindClosestChordVoicing(const BasicChord& chord, const Scale* scale,
                                   const BasicChord* referenceChord, int32* lowestNoteShift)
{
    if (lowestNoteShift != nullptr)
        *lowestNoteShift = 0;
    BasicChord result(chord);
    result.ResolveNotes(scale);
    const int32 n = std::clamp<int32>(result.fVoicedCount, 0, kMaxChordNotes);
    if (n == 0)
        return BasicChord();
    if (referenceChord == nullptr)
        return result;
    const int32 referenceCount = std::clamp<int32>(referenceChord->fVoicedCount, 0, kMaxChordNotes);
    int16 base[kMaxChordNotes];
    std::memcpy(base, result.fVoicedNotes, size_t(n) * sizeof(int16));
    std::sort(base, base + n);
    int16 best[kMaxChordNotes];
    std::memcpy(best, base, size_t(n) * sizeof(int16));
    int32 bestDistance = 100000000;
    int32 bestLowestShift = 0;
    int16 candidate[kMaxChordNotes];
    for (int32 shift = -5; shift <= 4; shift++) {
        for (int32 raised = 0; raised < n; raised++) {
            for (int32 i = 0; i < n; i++)
                candidate[i] = ClampToInt16(base[i] + 12 * shift + (i < raised ? 12 : 0));
            std::sort(candidate, candidate + n);
            const int32 distance =
                GetNoteSetDistance(candidate, n, referenceChord->fVoicedNotes, referenceCount);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestLowestShift = 12 * shift + (raised > 0 ? 12 : 0);
                std::memcpy(best, candidate, size_t(n) * sizeof(int16));
            }
        }
    }
    std::memcpy(result.fVoicedNotes, best, size_t(n) * sizeof(int16));
    if (lowestNoteShift != nullptr)
        *lowestNoteShift = bestLowestShift;
    return result;
}

// ---- one note ----

int16 PhraseNoteEvent::ComputePitch(BasicChord* chord, const Scale* scale, bool transpose,
                                    bool allowWrap, int32 mode, int32 amount, bool resolveChord)
{
    bool readsRole = false;
    const int16 result =
        PitchOfForm(chord, scale, transpose, allowWrap, mode, amount, resolveChord, readsRole);
    // The role of the pitch stored before, read once the base and offsets are known (the snap
    // reads only the flags and the harmony, never the role).
    if (readsRole)
        UpdateHarmonyInfo(chord, scale);
    return result;
}

int16 PhraseNoteEvent::PitchOfForm(BasicChord* chord, const Scale* scale, bool transpose,
                                   bool allowWrap, int32 mode, int32 amount, bool resolveChord,
                                   bool& readsRole)
{
    readsRole = false;
    flags &= ~kNoteWrapped;
    if (chord == nullptr || scale == nullptr)
        return kNoPitch;
    if (resolveChord)
        chord->ResolveNotes(scale);
    Harmony h;
    TakeChordNotes(*chord, h);
    if (h.chordCount == 0)
        return kNoPitch;
    TakeScale(*scale, h);
    amount = ClampAmount(amount);
    if (transpose) {
        TransposeChordVoicing(mode, amount, h.chordCount, h.chordNotes, false);
        std::sort(h.chordNotes, h.chordNotes + h.chordCount);
    }

    const BaseRules rules{allowWrap, true};
    bool wrapped = false;
    int32 pitch = 0;
    switch (ModeOf(flags)) {
    case PitchMode::kChord:
        if (!ChordNoteBase(h, noteIndex, flags, rules, pitch, wrapped))
            return kNoPitch;
        break;
    case PitchMode::kAbsolute:
        pitch = noteIndex;
        break;
    case PitchMode::kBass: {
        int16 bass = chord->GetLowestNote(scale);
        if (transpose)
            TransposeChordVoicing(mode, amount, 1, &bass, false);
        pitch = bass;
        break;
    }
    case PitchMode::kFixed:
        pitch = noteIndex;
        if (transpose && (flags & kNoteNotTransposed) == 0)
            pitch += amount;
        break;
    case PitchMode::kScaleDegree: {
        const int32 index =
            transpose ? TransposeScaleDegreeIndex(noteIndex, scale, mode, amount) : noteIndex;
        if (!ScaleDegreeBase(h, index, flags, rules, pitch, wrapped))
            return kNoPitch;
        break;
    }
    case PitchMode::kNone:
        // No pitch form to compute from; offsets on a missing base would only invent one.
        return kNoPitch;
    }
    if (wrapped)
        flags |= kNoteWrapped;
    pitch = ApplyOffsetsBeforeOctave(*this, pitch, h);
    readsRole = true;
    pitch = ApplySnap(*this, pitch, h);
    return ClampToInt16(pitch + 12 * octave);
}

void PhraseNoteEvent::UpdateHarmonyInfo(const BasicChord* chord, const Scale* scale)
{
    const int32 c = FloorMod(pitch, 12);
    const PitchMode mode = ModeOf(flags);
    if (chord != nullptr && (mode == PitchMode::kChord || (flags & kNoteFixedPitch) != 0)) {
        const int32 voiced = std::clamp<int32>(chord->fVoicedCount, 0, kMaxChordNotes);
        bool chordTone = false;
        for (int32 i = 0; i < voiced && !chordTone; i++)
            chordTone = FloorMod(chord->fVoicedNotes[i], 12) == c;
        if (chordTone) {
            harmonyClass = 2;
            // Resolution fills the 7th to 13th slots whenever the chord has notes.
            const int32 tones = chord->fResolvedCount <= 0
                                    ? 0
                                    : std::min<int32>(BasicChord::kMaxNotes,
                                                      std::max<int32>(chord->fResolvedCount, 7));
            for (int32 j = 0; j < tones; j++) {
                if (FloorMod(chord->fResolvedNotes[j], 12) != c)
                    continue;
                harmonyIndex = uint8(j);
                if (j == 0) {
                    degree = 1;
                    accidental = 0;
                } else {
                    int32 interval = chord->fResolvedNotes[j] - chord->fResolvedNotes[0];
                    if (interval >= 22 || interval < 0)
                        interval = FloorMod(interval, 12);
                    int8 alteration = 0;
                    degree = uint8(IntervalToDegree(interval, alteration));
                    accidental = uint8(alteration);
                }
                break;
            }
            return;
        }
    }
    if (scale == nullptr) {
        harmonyClass = 0;
        harmonyIndex = uint8(pitch & 0xFF);
        degree = 0;
        accidental = 0;
        return;
    }
    const ScaleDegreeEntry& entry = scale->degreeTable[c];
    degree = entry.degree == Scale::kNoDegree ? 0 : uint8(entry.degree + 1);
    accidental = uint8(entry.accidental);
    const int32 count = ScaleDegreeCount(scale);
    for (int32 i = 0; i < count; i++) {
        if (FloorMod(scale->root + scale->notes[i], 12) == c) {
            harmonyClass = 1;
            harmonyIndex = uint8(i);
            return;
        }
    }
    harmonyClass = 0;
    harmonyIndex = uint8(pitch & 0xFF);
}

// ---- a window of notes ----

void TransposeEventPitches(TArray<PhraseNoteEvent>& events, int32 start, int32 length,
                           const BasicChord* chord, const Scale* scale,
                           const PitchPassSettings& settings, PitchRange* range)
{
    if (scale == nullptr)
        return;
    std::optional<BasicChord> placeholder;
    if (chord == nullptr) {
        placeholder.emplace();
        placeholder->InitFromName("tmp");
        placeholder->ResolveNotes(scale);
        chord = &*placeholder;
    }
    Harmony h;
    TakeChordNotes(*chord, h);
    if (h.chordCount == 0)
        return;
    TakeScale(*scale, h);
    const int32 mode = settings.transposeMode;
    const int32 amount = ClampAmount(settings.transposeAmount);
    h.bassPitch = chord->GetLowestNote(scale);
    if (settings.transpose) {
        TransposeChordVoicing(mode, amount, h.chordCount, h.chordNotes, settings.keepChordVoicing);
        TransposePitchValues(mode, amount, h.degreeCount, h.degrees);
        h.bassPitch += BassOctaveShift(amount);
    }

    const int64 windowStart = start;
    const int64 windowEnd = int64(start) + length;
    const BaseRules rules{settings.allowWrap, false};
    for (PhraseNoteEvent& event : events) {
        if (event.IsFree())
            continue;
        const int64 gridStart = int64(event.position) - event.timingOffset;
        const int64 songStart = int64(settings.instancePosition) + event.position;
        const bool inWindow = gridStart >= windowStart && gridStart < windowEnd;
        const bool straddlesZero = songStart < 0 && songStart + event.length > 0;
        if (!inWindow && !straddlesZero)
            continue;
        event.flags &= ~kNoteWrapped;
        if ((event.flags & kNoteToRemove) != 0) {
            event.pitch = kNoPitch;
            continue;
        }
        bool wrapped = false;
        int32 pitch = event.pitch;
        bool sounds = true;
        switch (ModeOf(event.flags)) {
        case PitchMode::kChord:
            sounds = ChordNoteBase(h, event.noteIndex, event.flags, rules, pitch, wrapped);
            break;
        case PitchMode::kAbsolute:
            pitch = event.noteIndex;
            break;
        case PitchMode::kBass:
            pitch = h.bassPitch;
            break;
        case PitchMode::kFixed:
            pitch = event.noteIndex;
            if ((event.flags & kNoteNotTransposed) == 0)
                pitch += amount;
            break;
        case PitchMode::kScaleDegree:
            sounds = ScaleDegreeBase(h, event.noteIndex, event.flags, rules, pitch, wrapped);
            break;
        case PitchMode::kNone:
            // Without a pitch form the stored pitch already holds its offsets; applying them
            // again on every pass would walk the note away.
            continue;
        }
        if (!sounds) {
            event.pitch = kNoPitch;
            continue;
        }
        if (wrapped)
            event.flags |= kNoteWrapped;
        pitch = ApplySnap(event, ApplyOffsetsBeforeOctave(event, pitch, h), h);
        event.pitch = ClampToInt16(pitch + 12 * event.octave);
        // Inversions move chord notes by octaves only, so the untransposed chord names the
        // same pitch classes as the transposed one.
        event.UpdateHarmonyInfo(chord, scale);
        if (range != nullptr && event.pitch >= -64 && event.pitch <= 191) {
            range->highest = std::max(range->highest, event.pitch);
            range->lowest = std::min(range->lowest, event.pitch);
        }
    }
}

// ---- encodings ----

namespace {

void SetEncoding(EncodedPitch& out, uint32 flags, int32 index, int32 steps, int32 semitones,
                 int32 octave)
{
    out.flags = flags;
    out.noteIndex = ClampToInt8(index);
    out.scaleSteps = ClampToInt8(steps);
    out.semitones = ClampToInt8(semitones);
    out.octave = ClampToInt8(octave);
}

constexpr uint32 kFixedEncoding = kNoteFixedPitch;                               // 0x4000
constexpr uint32 kDegreeEncoding = kNoteScaleDegreeMode | kNoteSemitoneEncoding; // 18
constexpr uint32 kChordEncoding = kNoteChordMode | kNoteSemitoneEncoding;        // 17
constexpr uint32 kChordStepEncoding = kNoteChordMode | kNoteScaleStepEncoding;   // 65
constexpr uint32 kBassEncoding = kNoteBassMode | kNoteSemitoneEncoding;          // 144
constexpr uint32 kBassStepEncoding = kNoteBassMode | kNoteScaleStepEncoding;     // 192

int32 StepsInScale(const Scale& scale, int32 from, int32 to)
{
    return CountScaleSteps(ScaleMask(&scale), ScaleDegreeCount(&scale), from, to);
}

} // namespace

void EncodeNotePitch(int32 mode, int32 pitch, const Scale* scale, BasicChord* chord,
                     EncodedPitch& out)
{
    const bool hasScale = ScaleDegreeCount(scale) > 0;
    if (mode < 0 || mode > 5 || (mode == 0 && !hasScale) || (mode >= 1 && chord == nullptr)) {
        SetEncoding(out, kFixedEncoding, pitch, 0, 0, 0);
        return;
    }
    const bool inScale = hasScale && scale->ContainsNote(ClampToInt16(pitch));
    if (mode == 0) {
        int8 offset = 0;
        int8 octave = 0;
        const int32 index = scale->FindNearestDegree(ClampToInt16(pitch), offset, octave);
        SetEncoding(out, kDegreeEncoding, index, 0, offset, octave);
        return;
    }
    if (mode <= 3) {
        chord->ResolveNotes(scale);
        int8 offset = 0;
        int8 octave = 0;
        const int32 index = chord->FindNearestNote(pitch, &offset, &octave);
        if (index < 0) {
            SetEncoding(out, kBassEncoding, 0, 0, offset, octave);
        } else if (mode >= 2 && inScale) {
            const int32 from = 12 * octave + chord->fVoicedNotes[index];
            SetEncoding(out, kChordStepEncoding, index, StepsInScale(*scale, from, pitch), 0,
                        octave);
        } else {
            SetEncoding(out, kChordEncoding, index, 0, offset, octave);
        }
        return;
    }
    const int32 lowest = chord->GetLowestNote(scale);
    int32 octaves = FloorDiv(pitch - lowest, 12);
    int32 offset = pitch - (lowest + 12 * octaves);
    if (offset >= 6) {
        octaves++;
        offset -= 12;
    }
    if (mode == 4 && inScale) {
        SetEncoding(out, kBassStepEncoding, 0, StepsInScale(*scale, lowest + 12 * octaves, pitch),
                    0, octaves);
    } else {
        SetEncoding(out, kBassEncoding, 0, 0, offset, octaves);
    }
}

void EncodeNotePitchNearest(int32 mode, int32 pitch, BasicChord& scratch, const Scale* scale,
                            const BasicChord* chord, EncodedPitch& out)
{
    if (mode == 0 || mode < 0 || mode > 5 || chord == nullptr) {
        EncodeNotePitch(mode == 0 ? 0 : 6, pitch, scale, nullptr, out);
        return;
    }
    scratch = *chord;
    scratch.ResolveNotes(scale);
    const int32 count = std::clamp<int32>(scratch.fVoicedCount, 0, kMaxChordNotes);
    int32 bestIndex = -1;
    int32 bestDistance = 1000;
    int32 bestOffset = 0;
    int32 bestOctave = 0;
    bool bestAbove = false;
    for (int32 i = 0; i < count; i++) {
        const int32 note = scratch.fVoicedNotes[i];
        const int32 octave = FloorDiv(pitch - note, 12);
        const int32 down = pitch - (note + 12 * octave); // 0..11: the copy at or below
        if (down == 0) {
            bestIndex = i;
            bestOffset = 0;
            bestOctave = octave;
            break;
        }
        const int32 up = 12 - down; // the copy above
        const bool takeAbove = up <= down;
        const int32 distance = takeAbove ? up : down;
        if (distance < bestDistance || (distance == bestDistance && takeAbove && !bestAbove)) {
            bestIndex = i;
            bestDistance = distance;
            bestAbove = takeAbove;
            bestOffset = takeAbove ? -up : down;
            bestOctave = takeAbove ? octave + 1 : octave;
        }
    }
    if (bestIndex < 0) {
        // Nothing to measure from: keep the pitch itself.
        SetEncoding(out, kFixedEncoding, pitch, 0, 0, 0);
        return;
    }
    const bool inScale = ScaleDegreeCount(scale) > 0 && scale->ContainsNote(ClampToInt16(pitch));
    if (mode == 1 || !inScale) {
        SetEncoding(out, kChordEncoding, bestIndex, 0, bestOffset, bestOctave);
        return;
    }
    const int32 from = 12 * bestOctave + scratch.fVoicedNotes[bestIndex];
    SetEncoding(out, kChordStepEncoding, bestIndex, StepsInScale(*scale, from, pitch), 0,
                bestOctave);
}

void ApplyEncodedPitch(const EncodedPitch& encoded, PhraseNoteEvent& event)
{
    event.flags = encoded.flags;
    event.noteIndex = encoded.noteIndex;
    event.scaleSteps = encoded.scaleSteps;
    event.semitones = encoded.semitones;
    event.octave = encoded.octave;
}

// ---- writing a sounding pitch back ----

int32 OwnEncodingMode(const PhraseNoteEvent& event)
{
    switch (ModeOf(event.flags)) {
    case PitchMode::kChord:
        return 3;
    case PitchMode::kAbsolute:
        return -1;
    case PitchMode::kBass:
        return 4;
    case PitchMode::kScaleDegree:
        return 0;
    case PitchMode::kFixed:
    case PitchMode::kNone:
        break;
    }
    return 6;
}

int32 StepAlongScale(int32 pitch, int32 steps, const Scale* scale)
{
    const uint32 mask = ScaleMask(scale);
    return mask == 0 ? pitch + steps : ApplyScaleSteps(pitch, steps, mask);
}

int32 FoldIntoMidiRange(int32 pitch)
{
    if (pitch < 0)
        return pitch + 12 * ((11 - pitch) / 12);
    if (pitch > 127)
        return pitch - 12 * ((pitch - 127 + 11) / 12);
    return pitch;
}

void WriteFixedPitch(PhraseNoteEvent& event, int32 pitch)
{
    pitch = std::clamp(pitch, 0, 127);
    event.flags = (event.flags & ~(kNotePitchFormBits | kNoteWrapped)) | kNoteFixedPitch;
    event.noteIndex = int8(pitch);
    event.scaleSteps = 0;
    event.semitones = 0;
    event.octave = 0;
    event.pitch = int16(pitch);
}

void WritePitchInOwnMode(PhraseNoteEvent& event, int32 pitch, const Scale* scale,
                         const BasicChord* chord)
{
    pitch = std::clamp(pitch, 0, 127);
    const int32 mode = OwnEncodingMode(event);
    if (mode == 6 || chord == nullptr || scale == nullptr) {
        WriteFixedPitch(event, pitch);
        return;
    }
    if (mode < 0) {
        event.noteIndex = int8(pitch);
        event.scaleSteps = 0;
        event.semitones = 0;
        event.octave = 0;
        event.pitch = int16(pitch);
        return;
    }
    BasicChord resolved(*chord);
    resolved.ResolveNotes(scale);
    EncodedPitch encoded;
    EncodeNotePitch(mode, pitch, scale, &resolved, encoded);
    PhraseNoteEvent probe(event);
    probe.flags = (event.flags & ~(kNotePitchFormBits | kNoteWrapped)) | encoded.flags;
    probe.noteIndex = encoded.noteIndex;
    probe.scaleSteps = encoded.scaleSteps;
    probe.semitones = encoded.semitones;
    probe.octave = encoded.octave;
    // The encodings are exact within the MIDI range, but a form that gives another pitch
    // back would make the note sound other than it is drawn: the pitch itself is kept then.
    if (probe.ComputePitch(&resolved, scale, false, false, 0, 0, false) != pitch) {
        WriteFixedPitch(event, pitch);
        return;
    }
    event.flags = probe.flags;
    event.noteIndex = probe.noteIndex;
    event.scaleSteps = probe.scaleSteps;
    event.semitones = probe.semitones;
    event.octave = probe.octave;
    event.pitch = int16(pitch);
}

// ---- snapping and anticipation ----

int32 SnapPitchByStyle(int32 pitch, const Scale& scale, int32 style)
{
    if (style < 1 || style > 3 || ScaleDegreeCount(&scale) == 0)
        return pitch;
    if (scale.ContainsNote(ClampToInt16(pitch)))
        return pitch;
    int8 offset = 0;
    int8 octave = 0;
    const int32 degree = scale.FindNearestDegree(ClampToInt16(pitch), offset, octave);
    if (style == 1 || (style == 2 && offset < 0) || (style == 3 && offset > 0))
        return pitch - offset;
    // Walk to the first pitch that belongs to another degree and land on that degree.
    const int32 direction = style == 2 ? 1 : -1;
    for (int32 step = 1; step <= 12; step++) {
        const int32 candidate = pitch + direction * step;
        int8 candidateOffset = 0;
        if (scale.FindNearestDegree(ClampToInt16(candidate), candidateOffset, octave) != degree)
            return candidate - candidateOffset;
    }
    return pitch - offset;
}

void MarkAnticipatedEvents(TArray<PhraseNoteEvent>& events, int32 instancePosition)
{
    const int32 low = instancePosition & 0xFF;
    for (PhraseNoteEvent& event : events) {
        if (event.IsFree())
            continue;
        const int32 beatPhase = FloorMod(low + event.position, 256);
        if (beatPhase > 232)
            event.timingOffset = beatPhase - 256;
    }
}
