// From a chord's definition to the pitches that sound: resolution, the voicing decode, the
// voice-leading distance and automatic inversion, plain and scale-degree forms, the nearest
// chord tone, and the cached guitar fingering.
//
// Resolution fills resolved slots 3 to 6 with a 7th, 9th, 11th and 13th whenever the chord
// has no tone of its own there, so that voicing groups "+7:" to "+13:" always find a tone.
// Each extra tone comes from the first candidate interval the Scale contains, or from the
// slot's usual interval when there is no Scale or none fits, so resolving twice gives the
// same pitches.
//
// Decoding walks a 64-byte code whose entries come from stored chunks as well as from our
// own parser, so every index it uses is checked against the chord's fixed arrays.
#include <algorithm>
#include <cstring>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

int32 PitchClass(int32 pitch)
{
    const int32 r = pitch % 12;
    return r < 0 ? r + 12 : r;
}

// The pitch an octave number starts at. Octaves come from stored chunks too, so one past the
// MIDI range is held at the top octave instead of overflowing the pitch arithmetic.
int32 OctaveBase(int32 octave)
{
    constexpr int32 kTopOctave = 10;
    if (octave < 0)
        return 60;
    return (octave > kTopOctave ? kTopOctave : octave) * 12;
}

// The intervals tried for the 7th, 9th, 11th and 13th slots, first the usual one.
struct ExtraTone {
    int16 usual;
    int16 candidates[3];
    int32 candidateCount;
};

constexpr ExtraTone kExtraTones[4] = {
    {11, {10, 11, 0}, 2},
    {14, {14, 13, 15}, 3},
    {17, {17, 16, 18}, 3},
    {21, {20, 19, 21}, 3},
};

// The degree a scale-degree chord's root may name: inside the Scale's reference list.
int32 ClampRootDegree(int32 degree, const Scale& scale)
{
    const int32 count = scale.namingNoteCount > 0 ? scale.namingNoteCount : scale.noteCount;
    if (degree >= count)
        degree = count - 1;
    return degree < 0 ? 0 : degree;
}

// Above this many choices of positions the exact walk would take too long; chords that
// large (more than a dozen voiced notes against about half as many) do not occur in use.
constexpr int64 kMaxDistanceChoices = 200000;

int64 CountChoices(int32 n, int32 k)
{
    int64 result = 1;
    for (int32 i = 1; i <= k; i++) {
        result = result * (n - k + i) / i;
        if (result > kMaxDistanceChoices)
            return kMaxDistanceChoices + 1;
    }
    return result;
}

// The smallest total over all choices, by dynamic programming over ordered matches.
int32 SmallestMatchTotal(const int16* longer, int32 longCount, const int16* shorter,
    int32 shortCount)
{
    // best[j]: the smallest total matching the first i shorter notes within longer[0..j].
    int32 best[BasicChord::kMaxVoicedNotes + 1];
    int32 next[BasicChord::kMaxVoicedNotes + 1];
    constexpr int32 kFar = 1 << 30;
    for (int32 j = 0; j <= longCount; j++)
        best[j] = 0;
    for (int32 i = 1; i <= shortCount; i++) {
        next[0] = kFar;
        for (int32 j = 1; j <= longCount; j++) {
            const int32 skip = next[j - 1];
            const int32 previous = best[j - 1];
            const int32 d = longer[j - 1] - shorter[i - 1];
            const int32 take = previous >= kFar ? kFar : previous + (d < 0 ? -d : d);
            next[j] = skip < take ? skip : take;
        }
        std::memcpy(best, next, sizeof(int32) * size_t(longCount + 1));
    }
    return best[longCount];
}

}  // namespace

// ---- resolution ----

void BasicChord::ResolveNotes(const Scale* scale)
{
    const int32 base = OctaveBase(fOctave);
    const int32 count = fNoteCount < 0 ? 0 : (fNoteCount > kMaxNotes ? kMaxNotes : fNoteCount);
    int32 rootPitch;
    if (fIsScaleDegree) {
        if (fKind == kGuitarChord) {
            std::memcpy(fResolvedNotes, fNotes, size_t(count) * sizeof(int16));
            fResolvedCount = count;
            DecodeVoicing();
            return;
        }
        if (scale == nullptr) {
            fResolvedCount = 0;
            return;
        }
        fRoot = int16(ClampRootDegree(fRoot, *scale));
        rootPitch = scale->GetDegreePitchClass(fRoot, 0) + fRootAlteration;
        for (int32 i = 0; i < count; i++)
            fResolvedNotes[i] = int16(rootPitch + base + fNotes[i]);
    } else {
        rootPitch = fRoot;
        for (int32 i = 0; i < count; i++) {
            fResolvedNotes[i] = fKind == kGuitarChord ? fNotes[i]
                                                      : int16(fNotes[i] + fRoot + base);
        }
    }
    fResolvedCount = count;
    for (int32 slot = 3; slot <= 6; slot++) {
        if (count > slot)
            continue;
        const ExtraTone& tone = kExtraTones[slot - 3];
        int32 interval = tone.usual;
        if (scale != nullptr) {
            for (int32 c = 0; c < tone.candidateCount; c++) {
                if (scale->ContainsNote(int16(rootPitch + tone.candidates[c]))) {
                    interval = tone.candidates[c];
                    break;
                }
            }
        }
        fResolvedNotes[slot] = int16(rootPitch + base + interval);
    }
    DecodeVoicing();
}

void BasicChord::DecodeVoicing()
{
    if (fVoicingCode[0] == kVoicingCodeEnd) {
        std::memcpy(fVoicedNotes, fResolvedNotes, sizeof(fResolvedNotes));
        fVoicedCount = fResolvedCount;
        return;
    }
    // Slots 3..6 always hold a tone after resolution; beyond them only the chord's own.
    const int32 soundingSlots = std::min<int32>(kMaxNotes, std::max<int32>(fResolvedCount, 7));
    int16 voiced[kMaxVoicedNotes];
    int32 voicedCount = 0;
    int32 recordCount = 0;
    int32 index = 0;
    auto markRecord = [this, &recordCount](int32 at, int32 value) {
        if (at < 0 || at >= kMaxVoiceRecords)
            return;
        // Tones a jump to the 7th..13th skipped over do not sound.
        for (int32 i = recordCount; i < at; i++)
            fVoiceRecords[i] = -1;
        fVoiceRecords[at] = value;
        recordCount = std::max(recordCount, at + 1);
    };
    int32 i = 0;
    while (i < kCodeSize) {
        const uint8 header = fVoicingCode[i];
        if (header == kVoicingCodeEnd)
            break;
        if (header == kVoicingEmptyField) {
            markRecord(index, -1);
            index++;
            i++;
            continue;
        }
        const int32 count = header & 31;
        const int32 kind = header >> 5;
        if (kind >= 1 && kind <= 4)
            index = kind + 2;
        const bool sounds = index < soundingSlots;
        const int32 pitch = sounds ? fResolvedNotes[index] : 0;
        for (int32 k = 0; k < count && i + 1 + k < kCodeSize; k++) {
            const int32 shift = int8(fVoicingCode[i + 1 + k]);
            const int32 shifted = pitch + 12 * shift;
            if (k == 0) {
                markRecord(index, sounds ? int32((uint32(uint8(shift)) << 24) |
                                                 (uint32(index & 0xFF) << 16) |
                                                 uint32(uint16(shifted)))
                                         : -1);
            }
            if (sounds && voicedCount < kMaxVoicedNotes)
                voiced[voicedCount++] = int16(shifted);
        }
        i += 1 + count;
        index++;
    }
    std::sort(voiced, voiced + voicedCount);
    fVoicedCount = std::min<int32>(voicedCount, kMaxNotes);
    std::memcpy(fVoicedNotes, voiced, size_t(fVoicedCount) * sizeof(int16));
    std::sort(fVoiceRecords, fVoiceRecords + recordCount,
        [](int32 a, int32 b) { return uint16(a) < uint16(b); });
    fVoiceRecordCount = recordCount;
}

// ---- voice leading ----

int32 GetNoteSetDistance(const int16* a, int32 countA, const int16* b, int32 countB)
{
    if (countA == countB) {
        int32 total = 0;
        for (int32 i = 0; i < countA; i++)
            total += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        return total;
    }
    const int16* longer = countA > countB ? a : b;
    const int16* shorter = countA > countB ? b : a;
    const int32 longCount = countA > countB ? countA : countB;
    const int32 shortCount = countA > countB ? countB : countA;
    if (shortCount == 0)
        return 0;
    if (longCount > BasicChord::kMaxVoicedNotes ||
        CountChoices(longCount, shortCount) > kMaxDistanceChoices)
        return SmallestMatchTotal(longer, std::min(longCount, BasicChord::kMaxVoicedNotes),
            shorter, shortCount);

    // Every choice of positions in the longer list, in lexicographic order. A later choice
    // wins only when it is no farther in total and strictly more balanced (smaller net
    // movement), which keeps chords from drifting up or down over a progression.
    int32 chosen[BasicChord::kMaxVoicedNotes];
    for (int32 i = 0; i < shortCount; i++)
        chosen[i] = i;
    int32 keptTotal = 1 << 30;
    int32 keptNet = 1 << 30;
    while (true) {
        int32 total = 0;
        int32 net = 0;
        for (int32 i = 0; i < shortCount; i++) {
            const int32 d = longer[chosen[i]] - shorter[i];
            total += d < 0 ? -d : d;
            net += d;
        }
        if (total <= keptTotal && (net < 0 ? -net : net) < (keptNet < 0 ? -keptNet : keptNet)) {
            keptTotal = total;
            keptNet = net;
        }
        int32 k = shortCount - 1;
        while (k >= 0 && chosen[k] == longCount - shortCount + k)
            k--;
        if (k < 0)
            break;
        chosen[k]++;
        for (int32 j = k + 1; j < shortCount; j++)
            chosen[j] = chosen[j - 1] + 1;
    }
    return keptTotal;
}

int32 GetNoteSetDistance(const TArray<int16>& a, const TArray<int16>& b)
{
    return GetNoteSetDistance(a.Data(), a.Count(), b.Data(), b.Count());
}

int32 BasicChord::GetVoicingDistance(const BasicChord& other) const
{
    // The voiced notes are copied out as the pitch lists the distance works on; fixed
    // arrays on the stack serve, as both lists live inside the chords.
    const int32 mine = std::clamp<int32>(fVoicedCount, 0, kMaxVoicedNotes);
    const int32 theirs = std::clamp<int32>(other.fVoicedCount, 0, kMaxVoicedNotes);
    return GetNoteSetDistance(fVoicedNotes, mine, other.fVoicedNotes, theirs);
}

void BasicChord::AutoVoiceLead(bool choose, const BasicChord& reference, const Scale* scale)
{
    auto restore = [this]() {
        if (fSavedOctave <= kNoSavedOctave)
            return;
        fOctave = fSavedOctave;
        fSavedOctave = kNoSavedOctave;
        SetVoicing(fSavedVoicingText);
    };
    if (!choose) {
        restore();
        return;
    }
    if (fSavedOctave > kNoSavedOctave)
        return;
    fSavedOctave = fOctave;
    fSavedVoicingText = fVoicingText;

    const char* const candidates[] = {
        nullptr, kVoicing1stInversion, kVoicing2ndInversion, kVoicing3rdUp, kVoicingDrop3rd,
        kVoicing3rdInversion, kVoicing4thInversion,
    };
    int32 bestDistance = 100000000;
    int32 bestOctave = -1;
    int32 bestCandidate = -1;
    for (int32 octave = 0; octave <= 7; octave++) {
        for (int32 c = 0; c < int32(sizeof(candidates) / sizeof(candidates[0])); c++) {
            if (candidates[c] == kVoicing3rdInversion && fNoteCount <= 3)
                continue;
            if (candidates[c] == kVoicing4thInversion && fNoteCount <= 4)
                continue;
            fOctave = octave;
            SetVoicingName(candidates[c] != nullptr ? PString(candidates[c]) : PString());
            ResolveNotes(scale);
            const int32 distance = GetVoicingDistance(reference);
            if (distance < bestDistance) {
                bestDistance = distance;
                bestOctave = octave;
                bestCandidate = c;
            }
        }
    }
    if (bestOctave == -1) {
        restore();
        return;
    }
    fOctave = bestOctave;
    if (candidates[bestCandidate] == nullptr)
        SetVoicing(PString());
    else
        SetVoicing(PString(candidates[bestCandidate]));
}

// ---- bass, plain and scale-degree forms ----

void BasicChord::UpdateBassFromVoicing(const Scale* scale)
{
    SetVoicingName(PString(GetVoicingText()));
    ResolveNotes(scale);
    if (fVoicedCount > 0) {
        const int32 lowest = PitchClass(fVoicedNotes[0]);
        if (!fIsScaleDegree) {
            fBassAlteration = 0;
            fBass = int16(lowest == fRoot ? -1 : lowest);
        } else if (scale != nullptr) {
            const ScaleDegreeEntry& entry = scale->degreeTable[lowest];
            if (lowest == scale->GetDegreePitchClass(fRoot, fRootAlteration) ||
                entry.degree == Scale::kNoDegree) {
                fBass = -1;
                fBassAlteration = 0;
            } else {
                fBass = entry.degree;
                fBassAlteration = entry.accidental;
            }
        }
    }
    SetVoicing(PString(fVoicingText));
    ResolveNotes(scale);
}

void BasicChord::ResolveScaleDegrees(const Scale* scale, bool carry)
{
    if (!fIsScaleDegree || scale == nullptr)
        return;
    fRoot = int16(ClampRootDegree(fRoot, *scale));
    if (fBass >= scale->noteCount)
        fBass = int16(scale->noteCount - 1);
    const int32 r = scale->GetDegreePitchClass(fRoot, 0) + fRootAlteration;
    fRootAlteration = 0;
    int32 b = -1;
    if (fBass >= 0) {
        b = scale->GetDegreePitchClass(fBass, 0) + fBassAlteration;
        if (b < 0)
            b += 120;
        fBassAlteration = 0;
    }
    const int32 carried = r / 12;
    if (fOctave >= 0)
        fOctave += carried;
    else if (fOctave == -1 && carried > 0 && carry)
        fOctave = carried + 5;
    if (fOctave == 5)
        fOctave = -1;
    fIsScaleDegree = false;
    fRoot = int16((r < 0 ? r + 120 : r) % 12);
    fBass = int16(b < 0 ? -1 : b % 12);
}

bool BasicChord::ConvertToScaleDegrees(const Scale* scale)
{
    if (scale == nullptr)
        return false;
    fScaleFitFlags = 0;
    if (fIsScaleDegree)
        return true;
    const ScaleDegreeEntry& root = scale->degreeTable[PitchClass(fRoot)];
    ScaleDegreeEntry bass;
    if (fBass >= 0)
        bass = scale->degreeTable[PitchClass(fBass)];
    if (root.degree != Scale::kNoDegree) {
        fRoot = root.degree;
        fRootAlteration = root.accidental;
        const bool hasBassDegree = fBass >= 0 && bass.degree != Scale::kNoDegree;
        fBass = int16(hasBassDegree ? bass.degree : -1);
        fBassAlteration = hasBassDegree ? bass.accidental : 0;
        fIsScaleDegree = true;
        if (scale->ContainsChord(*this))
            return true;
    }
    fScaleFitFlags = 1;
    return false;
}

// ---- nearest chord tone ----

int32 BasicChord::FindNearestNote(int32 pitch, int8* distance, int8* octaveShift) const
{
    int32 bestIndex = -1;
    int32 bestDistance = 10000;
    int32 bestReported = 0;
    int32 bestShift = 0;
    const int32 count = std::clamp<int32>(fVoicedCount, 0, kMaxVoicedNotes);
    for (int32 i = 0; i < count; i++) {
        // The copy of the note an octave-whole number of steps away in (pitch - 12, pitch].
        const int32 note = fVoicedNotes[i];
        int32 shift = (pitch - note) / 12;
        if (note + 12 * shift > pitch)
            shift--;
        while (note + 12 * shift <= pitch - 12)
            shift++;
        while (note + 12 * shift > pitch)
            shift--;
        const int32 v = note + 12 * shift;
        if (v == pitch) {
            bestIndex = i;
            bestReported = 0;
            bestShift = shift;
            break;
        }
        const int32 d = pitch - v;
        const int32 u = 12 - d;
        const int32 away = d < u ? d : u;
        if (away < bestDistance) {
            bestDistance = away;
            bestIndex = i;
            bestReported = d < u ? d : d - 12;
            bestShift = d < u ? shift : shift + 1;
        }
    }
    if (distance != nullptr)
        *distance = int8(bestIndex < 0 ? 0 : bestReported);
    if (octaveShift != nullptr)
        *octaveShift = int8(bestIndex < 0 ? 0 : bestShift);
    return bestIndex;
}

// ---- guitar fingering ----

guitar_fingering* BasicChord::UpdateGuitarShape()
{
    if (fGuitarFingering.IsPresent() && fFingeringKeyCount > 0) {
        const bool changed = fFingeringKeyCount != fResolvedCount ||
            std::memcmp(fFingeringKey, fResolvedNotes,
                size_t(std::clamp<int32>(fFingeringKeyCount, 0, kMaxNotes)) * sizeof(int16)) != 0;
        if (changed)
            fGuitarFingering.Reset();
    }
    if (fGuitarFingering.IsPresent())
        return &fGuitarFingering;
    if (fResolvedCount == 0) {
        if (fIsScaleDegree)
            return &fGuitarFingering;
        ResolveNotes(nullptr);
    }
    const int32 count = std::clamp<int32>(fResolvedCount, 0, kMaxNotes);
    fFingeringKeyCount = count;
    std::memcpy(fFingeringKey, fResolvedNotes, size_t(count) * sizeof(int16));

    TArray<int32> pitches;
    for (int32 i = 0; i < count; i++)
        pitches.Add(fResolvedNotes[i]);
    const guitar_settings& settings = GuitarSettings();
    TArray<guitar_fingering> results;
    struct Attempt {
        int8 fromFret, toFret, maxSpread, maxFingers;
        guitar_fingering_sorting sorting;
        int8 minInterval;
    };
    const Attempt attempts[3] = {
        {settings.fromFret, settings.toFret, settings.maxSpread, settings.maxFingers,
            settings.sorting, settings.minInterval},
        {settings.fromFret, settings.toFret, 8, 5, kFingeringSortRelaxed, 0},
        {0, 23, 12, 5, kFingeringSortRelaxed, 0},
    };
    for (int32 a = 0; a < 3; a++) {
        results.MakeEmpty();
        const guitar_error_t status = FindPossibleFingerings2(pitches, results,
            settings.tuning, attempts[a].fromFret, attempts[a].toFret, attempts[a].maxSpread,
            attempts[a].maxFingers, attempts[a].sorting, settings.minNoteCount,
            attempts[a].minInterval);
        if (results.Count() > 0 && status != kFingeringSearchFailed) {
            fGuitarFingering = results[0];
            fGuitarFingering.status = a == 0 ? status : guitar_fingering::kStatusRelaxed;
            return &fGuitarFingering;
        }
    }
    fGuitarFingering.status = guitar_fingering::kStatusFailed;
    return &fGuitarFingering;
}
