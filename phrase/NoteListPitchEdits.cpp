// Pitch edits of phrase note lists: resolving pitch forms by a scale or by a progression,
// transposing, mirroring in pitch, random steps, new chords where a chord repeats, and the
// contour flattening step.
//
// InvertVertically mirrors each value range between its own lowest and highest value, so a
// range that lies wholly below zero (octaves of -1) is mirrored onto itself. RandomPitchSteps
// and FormNewChords draw from the process-wide generator: they are the editor's buttons and
// run on the editing side only.
#include "phrase/PhraseNoteList.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/Random.h"
#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "music/Scale.h"
#include "phrase/NoteList.h"
#include "phrase/NotePitch.h"

namespace {

constexpr uint32 kKeptFlagBits = kNoteSelected | kNoteLocked;
constexpr uint32 kModeBits =
    kNoteChordMode | kNoteScaleDegreeMode | kNoteAbsoluteMode | kNoteBassMode | kNoteFixedPitch;
constexpr uint32 kScaleDegreeWithOffset = kNoteScaleDegreeMode | kNoteSemitoneEncoding;
constexpr int32 kUnsetChordLength = 512;
constexpr int32 kSemitoneStepRange = 12;
constexpr int32 kScaleStepRange = 7;

int8 AddToInt8(int8 value, int32 delta)
{
    return int8(uint8(int32(value) + delta));
}

bool Concerned(const PhraseNoteEvent& event, bool onlySelected)
{
    return !event.IsLocked() && (!onlySelected || event.IsSelected());
}

} // namespace

namespace {

// The chord ChordInForceAt finds at a tick, found by bisection of the chords' ends, worked out
// once: the sounding pitches ask for every note, and a scan for each cost notes times chords
// on every edit of a long phrase. The chords lie end to end from tick 0, so the chord in force
// is the first that ends past the tick. A progression with a chord of negative length has no
// ordered ends and is scanned as ChordInForceAt scans it.
class ChordsInForce {
public:
    // Only for a progression with chords.
    explicit ChordsInForce(const ChordProgression& chords) : fChords(chords)
    {
        const int32 count = chords.CountChords();
        fEnds.reserve(size_t(std::max(count, 0)));
        int64 end = 0;
        for (int32 i = 0; i < count && fOrdered; i++) {
            const BasicChord* chord = chords.ChordAt(i);
            const int64 length = chord->fLength == 0 ? kUnsetChordLength : chord->fLength;
            fOrdered = length > 0;
            end += length;
            fEnds.push_back(end);
        }
    }

    BasicChord* At(int32 position) const
    {
        const int32 count = fChords.CountChords();
        if (!fOrdered || count == 0 || position < 0)
            return ChordInForceAt(fChords, position);
        const auto past = std::upper_bound(fEnds.begin(), fEnds.end(), int64(position));
        return fChords.ChordAt(past == fEnds.end() ? count - 1 : int32(past - fEnds.begin()));
    }

private:
    const ChordProgression& fChords;
    std::vector<int64> fEnds; // each chord's end, from tick 0
    bool fOrdered = true;
};

} // namespace

BasicChord* ChordInForceAt(const ChordProgression& chords, int32 position)
{
    const int32 count = chords.CountChords();
    if (count == 0)
        return nullptr;
    if (position < 0)
        return chords.ChordAt(0);
    int64 start = 0;
    for (int32 i = 0; i < count; i++) {
        BasicChord* chord = chords.ChordAt(i);
        const int64 length = chord->fLength == 0 ? kUnsetChordLength : chord->fLength;
        if (position >= start && position < start + length)
            return chord;
        start += length;
    }
    return chords.ChordAt(count - 1);
}

namespace {

// What ComputePitch and UpdateHarmonyInfo read of a chord resolved against `scale`: the voiced
// notes, the chord tones it names roles by, and the bass.
bool ResolvedChordsAlike(const BasicChord& a, const BasicChord& b, const Scale* scale)
{
    BasicChord first(a);
    BasicChord second(b);
    first.ResolveNotes(scale);
    second.ResolveNotes(scale);
    if (first.fVoicedCount != second.fVoicedCount ||
        first.GetLowestNote(scale) != second.GetLowestNote(scale))
        return false;
    const int32 voiced = std::clamp<int32>(first.fVoicedCount, 0, BasicChord::kMaxVoicedNotes);
    if (!std::equal(first.fVoicedNotes, first.fVoicedNotes + voiced, second.fVoicedNotes))
        return false;
    // UpdateHarmonyInfo reads at least seven chord tones of a chord with any.
    auto tones = [](const BasicChord& chord) {
        return chord.fResolvedCount <= 0
                   ? 0
                   : std::min<int32>(BasicChord::kMaxNotes,
                                     std::max<int32>(chord.fResolvedCount, 7));
    };
    const int32 count = tones(first);
    return count == tones(second) &&
           std::equal(first.fResolvedNotes, first.fResolvedNotes + count, second.fResolvedNotes);
}

} // namespace

bool ChordsSoundAlike(const ChordProgression& a, const ChordProgression& b, const Scale* scale)
{
    const int32 count = a.CountChords();
    if (count != b.CountChords())
        return false;
    // The places first: they are compared without resolving a chord.
    for (int32 i = 0; i < count; i++) {
        if (a.ChordAt(i)->fLength != b.ChordAt(i)->fLength)
            return false;
    }
    for (int32 i = 0; i < count; i++) {
        if (!ResolvedChordsAlike(*a.ChordAt(i), *b.ChordAt(i), scale))
            return false;
    }
    return true;
}

namespace {

// Smallest and largest of the values seen; empty until the first.
struct ValueRange {
    int32 lowest = 0;
    int32 highest = 0;
    bool seen = false;
    void Add(int32 value)
    {
        lowest = !seen || value < lowest ? value : lowest;
        highest = !seen || value > highest ? value : highest;
        seen = true;
    }
    int8 Mirror(int8 value) const { return int8(uint8(lowest + highest - value)); }
};

// Event indices of the members of every group of the list's basic notes.
void CollectGroupMembers(PhraseNoteList& list, int32 tolerance, TArray<TArray<int32>>& members,
                         TArray<bool>& locked)
{
    NoteList notes;
    list.ToNoteList(notes);
    TObjectList<NoteList::event_info*> groups;
    notes.CollectEventInfo(groups, tolerance, 0, true);
    for (const NoteList::event_info* group : groups) {
        TArray<int32> indices;
        for (const int32 noteIndex : group->note_indices)
            indices.Add(notes.notes[noteIndex].source_index);
        members.Add(std::move(indices));
        locked.Add(group->has_locked);
    }
}

} // namespace

void PhraseNoteList::ResolvePitchesByScale(const Scale* scale)
{
    for (PhraseNoteEvent& event : events) {
        const uint32 keep = event.flags & kKeptFlagBits;
        if (scale != nullptr) {
            int8 offset = 0;
            int8 octave = 0;
            const int32 degree = scale->FindNearestDegree(int16(event.noteIndex), offset, octave);
            event.flags = kScaleDegreeWithOffset;
            event.noteIndex = int8(uint8(degree));
            event.scaleSteps = 0;
            event.semitones = offset;
            event.octave = octave;
        } else {
            event.flags = kNoteFixedPitch;
            event.scaleSteps = 0;
            event.semitones = 0;
            event.octave = 0;
        }
        event.flags |= keep;
    }
}

void PhraseNoteList::ResolvePitchesByChords(const Scale* scale, const ChordProgression* chords)
{
    BasicChord placeholder;
    placeholder.InitFromName("tmp");
    for (PhraseNoteEvent& event : events) {
        BasicChord* chord =
            chords == nullptr ? &placeholder : ChordInForceAt(*chords, event.position);
        const int16 pitch = chord == nullptr
                                ? kNoPitch
                                : event.ComputePitch(chord, scale, false, false, 0, 0, true);
        // A fresh event: lanes, editor marks and references, start messages and the aux
        // words go; the place, the guitar position and three annotation bytes stay.
        PhraseNoteEvent fixed;
        fixed.position = event.position;
        fixed.length = event.length;
        fixed.flags = kNoteImported | (event.flags & kKeptFlagBits);
        fixed.pitch = pitch;
        fixed.enteredPitch = pitch;
        fixed.noteIndex = int8(uint8(pitch));
        fixed.harmonyIndex = event.harmonyIndex;
        fixed.degree = event.degree;
        fixed.accidental = event.accidental;
        for (int32 i = 0; i < 4; i++)
            fixed.guitarPosition[i] = event.guitarPosition[i];
        // The note's role in its chord and scale (what the editor colours it by) is that of
        // the pitch it now has; a fresh event would otherwise read as outside the scale.
        if (chord != nullptr && IsMidiPitch(pitch))
            fixed.UpdateHarmonyInfo(chord, scale);
        event = std::move(fixed);
    }
}

namespace {

// No slot index a reading of a chord tone's role writes: slots run below BasicChord::kMaxNotes.
constexpr uint8 kUnnamedSlot = 0xFF;

// `event`'s role read from the pitch before it and then from `computed`, which it then has
// (a MIDI pitch, computed through the full road). The second reading overwrites the first but
// for a chord tone that no chord-tone slot names: that reading sets only the class, and the
// slot, degree and accidental stay from the first. Only then is the first reading made (a
// chord ResolveNotes voiced sounds its slots' tones only, so it is not made for those).
void ReadRoleOfNewPitch(PhraseNoteEvent& event, int16 computed, const BasicChord& chord,
                        const Scale* scale)
{
    const int16 before = event.pitch;
    const uint8 slot = event.harmonyIndex;
    const uint8 degree = event.degree;
    const uint8 accidental = event.accidental;
    event.pitch = computed;
    event.harmonyIndex = kUnnamedSlot;
    event.UpdateHarmonyInfo(&chord, scale);
    if (event.harmonyIndex != kUnnamedSlot)
        return;
    event.harmonyIndex = slot;
    event.degree = degree;
    event.accidental = accidental;
    event.pitch = before;
    event.UpdateHarmonyInfo(&chord, scale);
    event.pitch = computed;
    event.UpdateHarmonyInfo(&chord, scale);
}

} // namespace

void PhraseNoteList::ComputeSoundingPitches(const Scale* scale, const ChordProgression* chords)
{
    BasicChord placeholder;
    placeholder.InitFromName("tmp");
    const bool anyChord = chords != nullptr && chords->CountChords() > 0;
    std::optional<ChordsInForce> inForceAt; // at the first note that asks
    // Notes in list order mostly share their chord with the note before: it is resolved once
    // for each run of them.
    const BasicChord* resolvedFrom = nullptr;
    BasicChord chord;
    for (PhraseNoteEvent& event : events) {
        if (event.IsFree() || (event.flags & kNoteToRemove) != 0)
            continue;
        if ((event.flags & ~kNoteWrapped) != 0 && (event.flags & kModeBits) == 0)
            continue;
        const BasicChord* inForce = &placeholder;
        if (anyChord) {
            if (!inForceAt.has_value())
                inForceAt.emplace(*chords);
            inForce = inForceAt->At(event.GridStart());
        }
        if (inForce != resolvedFrom) {
            chord = *inForce;
            chord.ResolveNotes(scale);
            resolvedFrom = inForce;
        }
        // Nothing to compute against (no scale, a chord without notes): the render pass
        // leaves such notes as they are, and so does this.
        if (scale == nullptr || chord.fVoicedCount <= 0)
            continue;
        // The role as ComputePitch reads it (from the pitch stored before) and then, for a
        // pitch in the MIDI range, from the pitch the note now has.
        bool readsRole = false;
        const int16 computed =
            event.PitchOfForm(&chord, scale, false, false, 0, 0, false, readsRole);
        if (!IsMidiPitch(computed)) {
            if (readsRole)
                event.UpdateHarmonyInfo(&chord, scale);
            event.pitch = computed;
            continue;
        }
        ReadRoleOfNewPitch(event, computed, chord, scale);
    }
}

void PhraseNoteList::TransposeSelected(bool onlySelected, int32 step)
{
    for (PhraseNoteEvent& event : events) {
        if (!Concerned(event, onlySelected))
            continue;
        if (event.semitones == 0) {
            event.noteIndex = AddToInt8(event.noteIndex, step);
        } else {
            event.semitones = 0;
            event.noteIndex = AddToInt8(event.noteIndex, step > 0 ? step : step + 1);
        }
    }
}

void PhraseNoteList::InvertVertically(bool onlySelected, int32 degreesPerOctave)
{
    const int32 perOctave = degreesPerOctave;
    if (onlySelected) {
        int32 selected = 0;
        for (const PhraseNoteEvent& event : events)
            selected += event.IsSelected() ? 1 : 0;
        if (selected < 2)
            return;
    }
    ValueRange fixed, chordNotes, degrees, octaves, placedDegrees;
    const auto placed = [perOctave](const PhraseNoteEvent& event) {
        return int32(event.octave) * perOctave + int32(event.noteIndex);
    };
    for (const PhraseNoteEvent& event : events) {
        if (!Concerned(event, onlySelected))
            continue;
        if ((event.flags & kNoteFixedPitch) != 0)
            fixed.Add(event.noteIndex);
        if ((event.flags & (kNoteChordMode | kNoteCountFromTop)) == kNoteChordMode)
            chordNotes.Add(event.noteIndex);
        if ((event.flags & kNoteScaleDegreeMode) != 0) {
            degrees.Add(event.noteIndex);
            placedDegrees.Add(placed(event));
        }
        octaves.Add(event.octave);
    }
    for (PhraseNoteEvent& event : events) {
        if (!Concerned(event, onlySelected))
            continue;
        if ((event.flags & kNoteFixedPitch) != 0) {
            event.noteIndex = fixed.Mirror(event.noteIndex);
            event.scaleSteps = AddToInt8(0, -event.scaleSteps);
            event.semitones = AddToInt8(0, -event.semitones);
        } else if ((event.flags & kNoteChordMode) != 0) {
            event.scaleSteps = AddToInt8(0, -event.scaleSteps);
            event.semitones = AddToInt8(0, -event.semitones);
            event.octave = octaves.Mirror(event.octave);
            event.noteIndex = (event.flags & kNoteCountFromTop) != 0
                                  ? int8(~event.noteIndex)
                                  : chordNotes.Mirror(event.noteIndex);
        } else if ((event.flags & kNoteScaleDegreeMode) != 0 && perOctave > 0) {
            const int32 value = placedDegrees.lowest + placedDegrees.highest - placed(event);
            const int32 octave =
                value >= 0 ? value / perOctave : -((-value + perOctave - 1) / perOctave);
            event.noteIndex = int8(value - octave * perOctave);
            event.octave = int8(std::clamp(octave, -128, 127));
            event.scaleSteps = AddToInt8(0, -event.scaleSteps);
            event.semitones = AddToInt8(0, -event.semitones);
        } else if ((event.flags & kNoteScaleDegreeMode) != 0) {
            event.noteIndex = degrees.Mirror(event.noteIndex);
            event.scaleSteps = AddToInt8(0, -event.scaleSteps);
            event.semitones = AddToInt8(0, -event.semitones);
            event.octave = octaves.Mirror(event.octave);
        }
    }
}

void PhraseNoteList::RandomPitchSteps(bool onlySelected, int16 count, bool semitoneMode,
                                      uint16 upMask, uint16 downMask)
{
    if (upMask == 0 && downMask == 0)
        return;
    TArray<int32> candidates;
    for (int32 i = 0; i < events.Count(); i++) {
        if (Concerned(events[i], onlySelected))
            candidates.Add(i);
    }
    if (count > 0) {
        while (candidates.Count() > count)
            candidates.RemoveAt(RandomIndexFromDraw(candidates.Count(), RandomDraw(nullptr)));
    }
    const int32 range = semitoneMode ? kSemitoneStepRange : kScaleStepRange;
    TArray<int32> steps;
    for (int32 k = 1; k <= range; k++) {
        if ((upMask >> (k - 1) & 1) != 0)
            steps.Add(k);
    }
    for (int32 k = 1; k <= range; k++) {
        if ((downMask >> (k - 1) & 1) != 0)
            steps.Add(-k);
    }
    if (steps.IsEmpty())
        return; // every bit lies beyond the range: no step to take
    for (const int32 index : candidates) {
        PhraseNoteEvent& event = events[index];
        int32 step = steps.RandomItem(nullptr);
        if (semitoneMode) {
            // A step past either end of the MIDI range is folded back by octaves, as every
            // pitch edit keeps its notes inside; the 8-bit note byte would wrap instead.
            const int32 pitch = event.pitch + step;
            if (IsMidiPitch(event.pitch) && !IsMidiPitch(pitch))
                step = FoldIntoMidiRange(pitch) - event.pitch;
            event.pitch = int16(event.pitch + step);
        }
        event.noteIndex = AddToInt8(event.noteIndex, step);
    }
}

void PhraseNoteList::FormNewChords(bool onlySelected, int16 count, int32 tolerance)
{
    TArray<TArray<int32>> members;
    TArray<bool> locked;
    CollectGroupMembers(*this, tolerance, members, locked);
    auto repeats = [&](int32 k) {
        if (members[k].Count() != members[k - 1].Count())
            return false;
        for (const int32 index : members[k]) {
            bool found = false;
            for (const int32 other : members[k - 1]) {
                found = found || (events[other].noteIndex == events[index].noteIndex &&
                                  events[other].octave == events[index].octave);
            }
            if (!found)
                return false;
        }
        return true;
    };
    TArray<int32> candidates;
    auto addOnce = [&candidates](int32 value) {
        for (const int32 item : candidates) {
            if (item == value)
                return;
        }
        candidates.Add(value);
    };
    for (int32 k = 1; k < members.Count(); k++) {
        if (!repeats(k) || (locked[k] && locked[k - 1]))
            continue;
        addOnce(locked[k] ? k - 1 : k);
    }
    for (int32 round = 0; round < count && !candidates.IsEmpty(); round++) {
        const int32 pick = RandomIndexFromDraw(candidates.Count(), RandomDraw(nullptr));
        const int32 group = candidates[pick];
        candidates.RemoveAt(pick);
        int32 shift = int32(9.0f * RandomFloat(nullptr) - 4.0f);
        if (shift == 0) {
            shift = int32(9.0f * RandomFloat(nullptr) - 4.0f);
            if (shift == 0)
                shift = -2;
        }
        for (const int32 index : members[group]) {
            if (!onlySelected || events[index].IsSelected())
                events[index].noteIndex = AddToInt8(events[index].noteIndex, shift);
        }
    }
}

void PhraseNoteList::FlattenContourAt(PhraseNoteEvent& event, int32 index, const ContourPass& pass)
{
    const TArray<PhraseNoteEvent>& events = pass.list->events;
    if ((pass.onlySelected && !event.IsSelected()) || event.IsLocked() || index <= 0 ||
        index >= events.Count() - 1)
        return;
    const int32 d = event.pitch;
    const int32 e = events[index - 1].pitch;
    const int32 f = events[index + 1].pitch;
    int32 step = 0;
    if (e < d && f < d)
        step = -1;
    else if (d < e && d < f)
        step = 1;
    else if (d == e)
        step = f > d + 1 ? 1 : (f < d - 1 ? -1 : 0);
    else if (f == d)
        step = e > d + 1 ? 1 : (e < d - 1 ? -1 : 0);
    if (step == 0)
        return;
    event.noteIndex = AddToInt8(event.noteIndex, step);
    if (pass.changed != nullptr)
        *pass.changed = true;
}
