// The document context's chord operations: re-voicing each chord of the chord track, adding a
// voice below, forming new chords where a chord repeats, adding thirds, fifths and sevenths
// at the outer notes or taking the outer notes away, and a random progression from the scale
// formulas of the progression database. Also the steps every operation of the option screen
// shares: the three ways of starting, the commit tail and the rule that locked notes stay.
//
// The voicing search is the delicate part. A section's allowed chord-tone pitches form a
// window of slots; a voicing is a bit mask over them whose top slot is always set, and the
// search walks the combinations of the other slots in co-lexicographic order, judging each
// against the chord tones, the octave rule and the minimum distance. The number of
// combinations grows as C(W - 1, wanted - 1): a range of 0..127 over a seven-note chord has
// some 70 slots and 10^19 combinations. So the window keeps at most 64 slots (the top of the
// range, where the voicing is built from) and one section visits at most kMaxVoicingSteps
// combinations, the ones passed over included: at some 15 ns a visit, a 4-bar click over
// the whole MIDI range stays near a third of a millisecond. What was found by then is chosen from,
// and a section with nothing found is reported like one the rules refuse. Ordinary ranges (two or
// three octaves) have a few dozen combinations and never reach the bound.
#include <bit>
#include <cmath>
#include <memory>

#include "framework/Random.h"
#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "music/Scale.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"
#include "plugin/KestrovaContextViews.h"
#include "song/Song.h"
#include "song/SongFragment.h"

namespace {

constexpr int32 kFormNewChordsOperation = 13;
constexpr int32 kVoicingOperation = 10;
constexpr int32 kExtendVoicingOperation = 12;
constexpr int32 kNoteWindow = 128;
constexpr int32 kHighestChordTone = 7;
constexpr int32 kTicksPerQuarter = 256;
constexpr int32 kMinorTriad = 1;

// A share of 0..1 as stored in a document; anything else (NaN too) is held inside.
double UnitShare(float value)
{
    return value >= 0.0f ? (value <= 1.0f ? double(value) : 1.0) : 0.0;
}

// A copy of `source` sounding `pitch` as a fixed pitch (the index of a chord-note or degree
// form is no pitch); every other field, lanes included, stays.
PhraseNoteEvent CopyAtPitch(const PhraseNoteEvent& source, int32 pitch)
{
    PhraseNoteEvent copy(source);
    WriteFixedPitch(copy, pitch);
    copy.flags &= ~kNoteToRemove;
    return copy;
}

// The slots of one voicing search: the window's pitches and chord tones, lowest first.
struct VoicingWindow {
    int32 count = 0;
    int32 pitches[KestrovaContext::kMaxVoicingSlots] = {};
    int32 tones[KestrovaContext::kMaxVoicingSlots] = {};
};

struct VoicingCandidate {
    uint64 mask = 0;
    double score = 0.0;
};

struct VoicingRules {
    int32 wanted = 0;
    int32 toneCount = 0; // every chord tone 0 .. toneCount - 1 must be voiced
    bool allowRepeat = false;
    int32 minDistance = 0;
};

// The score of a mask, or a negative value when the rules refuse it. Walks the set bits only.
double JudgeVoicing(const VoicingWindow& window, uint64 mask, const VoicingRules& rules)
{
    uint32 tonesSeen = 0;
    for (uint64 rest = mask; rest != 0; rest &= rest - 1) {
        const int32 tone = window.tones[std::countr_zero(rest)];
        if (tone >= 0 && tone < 32)
            tonesSeen |= 1u << tone;
    }
    const int32 toneCount = rules.toneCount < 32 ? rules.toneCount : 32;
    const uint32 allTones = toneCount <= 0 ? 0u : (toneCount >= 32 ? ~0u : (1u << toneCount) - 1);
    if ((tonesSeen & allTones) != allTones)
        return -1.0;
    double score = 0.0;
    int32 previous = -1;
    for (uint64 rest = mask; rest != 0; rest &= rest - 1) {
        const int32 slot = std::countr_zero(rest);
        if (previous >= 0) {
            const int32 x = window.pitches[slot] - window.pitches[previous];
            if (!rules.allowRepeat && x == 12)
                return -1.0;
            if (rules.minDistance > 0 && x < rules.minDistance)
                return -1.0;
            score += std::sqrt(double(x));
        }
        previous = slot;
    }
    return score;
}

// The next combination of `k` chosen slots among 0 .. limit - 1 in co-lexicographic order:
// the first chosen slot with an unchosen one above it moves up, the chosen slots below it go
// to the bottom. False after the last one (the top k slots).
bool NextCombination(int32* chosen, int32 k, int32 limit)
{
    for (int32 j = 0; j < k; j++) {
        const int32 above = j + 1 < k ? chosen[j + 1] : limit;
        if (chosen[j] + 1 < above) {
            chosen[j]++;
            for (int32 i = 0; i < j; i++)
                chosen[i] = i;
            return true;
        }
    }
    return false;
}

// Lists the admissible voicings of the window. The top slot is in every one; a window of
// one slot, or of as many slots as voices wanted, is taken whole without judging.
void EnumerateVoicings(const VoicingWindow& window, const VoicingRules& rules,
                       TArray<VoicingCandidate>& out)
{
    const int32 w = window.count;
    if (w <= 1) {
        out.Add({1, 1.0});
        return;
    }
    if (rules.wanted >= w) {
        out.Add({w >= 64 ? ~uint64(0) : (uint64(1) << w) - 1, 1.0});
        return;
    }
    // The other chosen slots among 0 .. w - 2; slot w - 1 is always chosen.
    const int32 k = rules.wanted - 1;
    int32 chosen[KestrovaContext::kMaxVoicingSlots];
    for (int32 i = 0; i < k; i++)
        chosen[i] = i;
    auto maskOf = [&]() {
        uint64 mask = uint64(1) << (w - 1);
        for (int32 i = 0; i < k; i++)
            mask |= uint64(1) << chosen[i];
        return mask;
    };
    int32 steps = 0;
    bool more = true;
    while (more && steps < KestrovaContext::kMaxVoicingSteps) {
        const uint64 mask = maskOf();
        if (const double score = JudgeVoicing(window, mask, rules); score >= 0.0)
            out.Add({mask, score});
        // Combinations without the lowest slot are passed over unless the second slot is
        // voiced and the lowest slot's chord tone is the top one's.
        do {
            more = NextCombination(chosen, k, w - 1);
            steps++;
            if (!more)
                break;
            const uint64 next = maskOf();
            const bool lowest = (next & 1u) != 0;
            const bool second = (next & 2u) != 0;
            if (lowest || (second && window.tones[0] == window.tones[w - 1]))
                break;
        } while (steps < KestrovaContext::kMaxVoicingSteps);
    }
}

} // namespace

// The searches of one click: sections with the same window and rules (a chord that comes
// back) take the list the first one found. Bounded: past kEntries, searches go uncached.
struct KestrovaContext::VoicingSearches {
    static constexpr int32 kEntries = 32;
    struct Entry {
        VoicingWindow window;
        VoicingRules rules;
        TArray<VoicingCandidate> candidates;
    };
    TArray<std::unique_ptr<Entry>> entries;

    static bool Same(const Entry& entry, const VoicingWindow& window, const VoicingRules& rules)
    {
        const VoicingRules& r = entry.rules;
        if (entry.window.count != window.count || r.wanted != rules.wanted ||
            r.toneCount != rules.toneCount || r.allowRepeat != rules.allowRepeat ||
            r.minDistance != rules.minDistance)
            return false;
        for (int32 i = 0; i < window.count; i++) {
            if (entry.window.pitches[i] != window.pitches[i] ||
                entry.window.tones[i] != window.tones[i])
                return false;
        }
        return true;
    }

    // The admissible voicings of the window, searched once per distinct window and rules.
    const TArray<VoicingCandidate>& Find(const VoicingWindow& window, const VoicingRules& rules,
                                         TArray<VoicingCandidate>& uncached)
    {
        for (const std::unique_ptr<Entry>& entry : entries) {
            if (Same(*entry, window, rules))
                return entry->candidates;
        }
        if (entries.Count() >= kEntries) {
            uncached.MakeEmpty();
            EnumerateVoicings(window, rules, uncached);
            return uncached;
        }
        auto entry = std::make_unique<Entry>();
        entry->window = window;
        entry->rules = rules;
        EnumerateVoicings(window, rules, entry->candidates);
        entries.Add(std::move(entry));
        return entries[entries.Count() - 1]->candidates;
    }
};

// ---- shared steps of the operations ----

void KestrovaContext::KeepLockedNotes(const PhraseNoteList& before)
{
    if (fPhrase == nullptr)
        return;
    PhraseNoteList& working = fPhrase->workingNotes;
    working.RemoveEventsIf(
        [](const PhraseNoteEvent& event) { return !event.IsFree() && event.IsLocked(); });
    for (const PhraseNoteEvent& event : before.events) {
        if (!event.IsFree() && event.IsLocked())
            working.events.Add(event);
    }
}

// ---- note sections ----

const KestrovaContext::section_tone* KestrovaContext::note_section::FindSoundingTone(int32 t) const
{
    auto lowestSounding = [this](int32 tone) -> const section_tone* {
        for (const section_tone& candidate : allTones) {
            if (candidate.toneIndex == tone && candidate.Sounds())
                return &candidate;
        }
        return nullptr;
    };
    for (int32 j = t; j >= 0; j--) {
        if (const section_tone* found = lowestSounding(j))
            return found;
    }
    if (t < kHighestChordTone) {
        for (int32 j = t + 1; j <= kHighestChordTone; j++) {
            if (const section_tone* found = lowestSounding(j))
                return found;
        }
    }
    return nullptr;
}

KestrovaContext::note_section* KestrovaContext::BuildNoteSection(const BasicChord& chord)
{
    EnsurePhrase();
    auto section = std::make_unique<note_section>();
    PhraseNoteList& working = fPhrase->workingNotes;
    section->notes = &working;
    section->start = chord.fStart;
    section->length = chord.fLength;
    // Wholly inside: the grid start at or after the chord's start, the end by its end.
    working.SelectInside(section->noteIndexes, chord.fStart,
                         ClampTick(int64(chord.fStart) + chord.fLength));
    const Scale& scale = ScaleInForce();
    for (int32 pitch = 0; pitch <= 127; pitch++) {
        int32 toneIndex = 0;
        if (!chord.ContainsNote(int16(pitch), &scale, &toneIndex))
            continue;
        section_tone tone;
        tone.pitch = int16(pitch);
        tone.toneIndex = int16(toneIndex);
        for (const int32 index : section->noteIndexes) {
            if (!working.events[index].IsFree() && working.events[index].pitch == pitch)
                tone.notes.Add(index);
        }
        if (pitch >= fOptions.voicing_lowest_note && pitch <= fOptions.voicing_highest_note)
            section->tonesInRange.Add(tone);
        section->allTones.Add(std::move(tone));
    }
    return section.release();
}

void KestrovaContext::CollectNoteSections(TObjectList<note_section*>& list)
{
    list.MakeEmpty();
    for (const BasicChord* chord : fChords.Chords())
        list.AddItem(BuildNoteSection(*chord));
}

// ---- voicing ----

void KestrovaContext::VoiceNoteSection(note_section& section, int32 mode, PString& message,
                                       VoicingSearches& searches)
{
    if (section.noteIndexes.IsEmpty())
        return;
    TArray<section_tone>& tones = section.tonesInRange;
    const int32 n = tones.Count();
    int32 wanted = int32(std::floor(double(n) * UnitShare(fOptions.voicing_density) + 0.5));
    wanted = wanted < 3 ? 3 : wanted;
    int32 highestTone = -1;
    for (const section_tone& tone : tones)
        highestTone = tone.toneIndex > highestTone ? tone.toneIndex : highestTone;
    const int32 e = highestTone + 1;
    const double spread = (1.0 - UnitShare(fOptions.voicing_note_range)) * double(n - e);
    int32 i0 = spread > 0.0 ? int32(std::floor(spread)) : 0;
    i0 = i0 > n ? n : i0;
    int32 w = n - i0;

    // Tones sounding a locked note keep it and leave the search.
    for (section_tone& tone : tones) {
        tone.usable = true;
        for (const int32 index : tone.notes) {
            if (section.notes->events[index].IsLocked())
                tone.usable = false;
        }
        if (!tone.usable) {
            w--;
            wanted--;
        }
    }
    if (w <= 0 || wanted <= 0)
        return;

    VoicingWindow window;
    {
        // The usable tones from i0 up, at most kMaxVoicingSlots of them from the top.
        int32 usable[128];
        int32 usableCount = 0;
        for (int32 i = i0; i < n && usableCount < 128; i++) {
            if (tones[i].usable)
                usable[usableCount++] = i;
        }
        int32 take = w < usableCount ? w : usableCount;
        int32 first = 0;
        if (take > kMaxVoicingSlots) {
            first = take - kMaxVoicingSlots;
            take = kMaxVoicingSlots;
        }
        for (int32 slot = 0; slot < take; slot++) {
            const section_tone& tone = tones[usable[first + slot]];
            window.pitches[slot] = tone.pitch;
            window.tones[slot] = tone.toneIndex;
        }
        window.count = take;
    }
    if (window.count <= 0)
        return;
    VoicingRules rules;
    rules.wanted = wanted < window.count ? wanted : window.count;
    rules.toneCount = e;
    rules.allowRepeat = fOptions.voicing_allow_repeat != 0;
    rules.minDistance = fOptions.voicing_min_distance;

    TArray<VoicingCandidate> uncached;
    const TArray<VoicingCandidate>& candidates = searches.Find(window, rules, uncached);
    if (candidates.IsEmpty()) {
        message += PString::Format(
            "Notes unchanged from %d/4, length: %d/4 (no voicing found based on the rules)\n",
            section.start / kTicksPerQuarter, section.length / kTicksPerQuarter);
        return;
    }

    int32 pick = 0;
    if (mode == 1) {
        double best = candidates[0].score;
        for (const VoicingCandidate& candidate : candidates)
            best = candidate.score > best ? candidate.score : best;
        TArray<int32> widest;
        for (int32 i = 0; i < candidates.Count(); i++) {
            if (candidates[i].score == best)
                widest.Add(i);
        }
        pick = widest.Count() > 1 ? widest.RandomItem(nullptr) : widest[0];
    } else {
        pick = candidates.RandomIndex(nullptr);
    }
    const uint64 mask = candidates[pick].mask;

    // The new voices go straight to the end of the list: the indexes the tones hold stay.
    TArray<PhraseNoteEvent>& events = section.notes->events;
    for (int32 slot = 0; slot < window.count; slot++) {
        if (((mask >> slot) & 1u) == 0)
            continue;
        const section_tone* source = section.FindSoundingTone(window.tones[slot]);
        if (source == nullptr)
            continue;
        for (const int32 index : source->notes)
            events.Add(CopyAtPitch(events[index], window.pitches[slot]));
    }
    // The old voices go with the next RemoveMarked; locked ones and other notes stay.
    for (const section_tone& tone : tones) {
        if (!tone.usable)
            continue;
        for (const int32 index : tone.notes)
            events[index].flags |= kNoteToRemove;
    }
}

void KestrovaContext::ApplyVoicing(int32 mode)
{
    TakeSnapshot(kVoicingOperation, 1, 1);
    TObjectList<note_section*> sections;
    CollectNoteSections(sections);
    PString message;
    VoicingSearches searches;
    for (note_section* section : sections)
        VoiceNoteSection(*section, mode, message, searches);
    if (!message.IsEmpty() && fViews != nullptr)
        fViews->ShowErrorBubble(message.String());
    fPhrase->workingNotes.RemoveMarked();
    CommitOperation(false);
}

void KestrovaContext::ExtendSectionVoicingDown(note_section& section)
{
    const TArray<section_tone>& tones = section.tonesInRange;
    int32 lowest = -1;
    for (int32 i = 0; i < tones.Count() && lowest < 0; i++) {
        if (tones[i].Sounds())
            lowest = i;
    }
    if (lowest < 0)
        return;
    const section_tone& l = tones[lowest];
    for (const int32 index : l.notes) {
        if (section.notes->events[index].IsLocked())
            return;
    }
    const bool allowRepeat = fOptions.voicing_allow_repeat != 0;
    for (int32 i = lowest - 1; i >= 0; i--) {
        const section_tone& t = tones[i];
        if (!allowRepeat && t.toneIndex == l.toneIndex)
            continue;
        if (std::abs(l.pitch - t.pitch) < fOptions.voicing_min_distance)
            continue;
        const section_tone* source = section.FindSoundingTone(t.toneIndex);
        if (source == nullptr)
            source = &l;
        TArray<int32> indexes = source->notes; // emptied by the append
        AppendCopiesWithPitch(*section.notes, indexes, section.notes->events, int8(t.pitch));
        return;
    }
}

void KestrovaContext::ExtendVoicingDown()
{
    TakeSnapshot(kExtendVoicingOperation, 1, 1);
    TObjectList<note_section*> sections;
    CollectNoteSections(sections);
    for (note_section* section : sections)
        ExtendSectionVoicingDown(*section);
    CommitOperation(false);
}

// ---- chord notes ----

void KestrovaContext::FormNewChords(bool fromSnapshot, bool newVariant)
{
    StartRandomOperation(kFormNewChordsOperation, fromSnapshot, newVariant);
    MakeNotesScaleRelative();
    PhraseNoteList& working = fPhrase->workingNotes;
    working.FormNewChords(HasSelectedNotes(working), fOptions.new_chords_count, fNoteOnTolerance);
    MakeNotesAbsolute();
    FinishOperation();
    CommitToHistory();
}

namespace {

// The note of each 128-tick window with the lowest (or highest) pitch; the first on ties.
void CollectOuterNotes(const PhraseNoteList& notes, bool highest, TArray<int32>& out)
{
    int64 window = -1;
    int32 best = -1;
    auto flush = [&]() {
        if (best >= 0 && (out.IsEmpty() || out[out.Count() - 1] != best))
            out.Add(best);
        best = -1;
    };
    for (int32 i = 0; i < notes.events.Count(); i++) {
        const PhraseNoteEvent& event = notes.events[i];
        if (event.IsFree() || event.position < 0 || !IsMidiPitch(event.pitch))
            continue;
        const int64 start = int64(event.position) / kNoteWindow * kNoteWindow;
        if (start >= notes.length)
            continue;
        if (start != window) {
            flush();
            window = start;
        }
        if (best < 0 || (highest ? event.pitch > notes.events[best].pitch
                                 : event.pitch < notes.events[best].pitch))
            best = i;
    }
    flush();
}

// The pitch `interval` chord steps above (positive) or below the note, preferring the
// candidates that lie in the scale; -1 when it would leave the MIDI range.
int32 IntervalPitch(int32 pitch, int32 interval, const Scale& scale)
{
    static constexpr int32 kThird[] = {4, 3};
    static constexpr int32 kFifth[] = {7, 6, 8};
    static constexpr int32 kSeventh[] = {11, 10};
    const int32 size = interval < 0 ? -interval : interval;
    const int32* steps = kThird;
    int32 count = 2;
    if (size == 5) {
        steps = kFifth;
        count = 3;
    } else if (size == 7) {
        steps = kSeventh;
    }
    const int32 sign = interval < 0 ? -1 : 1;
    int32 chosen = pitch + sign * steps[0];
    for (int32 i = 0; i < count; i++) {
        const int32 candidate = pitch + sign * steps[i];
        if (scale.ContainsNote(int16(candidate))) {
            chosen = candidate;
            break;
        }
    }
    return IsMidiPitch(chosen) ? chosen : -1;
}

} // namespace

void KestrovaContext::CollectLowestNotes(TArray<int32>& out) const
{
    if (fPhrase != nullptr)
        CollectOuterNotes(fPhrase->workingNotes, false, out);
}

void KestrovaContext::CollectHighestNotes(TArray<int32>& out) const
{
    if (fPhrase != nullptr)
        CollectOuterNotes(fPhrase->workingNotes, true, out);
}

void KestrovaContext::AddChordIntervalNotes(int32 interval)
{
    EnsurePhrase();
    PhraseNoteList& working = fPhrase->workingNotes;
    working.SortEvents();
    TArray<int32> targets;
    if (interval > 0)
        CollectHighestNotes(targets);
    else
        CollectLowestNotes(targets);
    const Scale& scale = ScaleInForce();
    TArray<PhraseNoteEvent> added;
    for (const int32 index : targets) {
        const PhraseNoteEvent& target = working.events[index];
        const int32 pitch = IntervalPitch(target.pitch, interval, scale);
        if (pitch >= 0) // a note beyond 0..127 could not sound; none is added
            added.Add(CopyAtPitch(target, pitch));
    }
    MergePhraseNoteEvents(working, added, 0, -1);
    CommitOperation(false);
}

void KestrovaContext::RemoveOuterNotes(int32 side)
{
    EnsurePhrase();
    PhraseNoteList& working = fPhrase->workingNotes;
    working.SortEvents();
    TArray<int32> candidates;
    if (side > 0)
        CollectHighestNotes(candidates);
    else
        CollectLowestNotes(candidates);
    for (PhraseNoteEvent& event : working.events) {
        if (!event.IsFree())
            event.flags &= ~kNoteToRemove;
    }
    // A note that sounds alone is never taken, and neither is a locked one.
    TArray<bool> overlapping;
    working.OverlapsOthers(candidates, overlapping);
    for (int32 i = 0; i < candidates.Count(); i++) {
        PhraseNoteEvent& event = working.events[candidates[i]];
        if (overlapping[i] && !event.IsLocked())
            event.flags |= kNoteToRemove;
    }
    working.RemoveMarked();
    CommitOperation(false);
}

// ---- progression ----

ChordProgression* KestrovaContext::PickRandomProgression(bool major, int32 count, int32 limit) const
{
    const std::vector<ScaleFormula>& formulas = ScaleFormulaProgressions();
    TArray<ChordProgression*> found;
    for (const ScaleFormula& formula : formulas) {
        if (formula.progression == nullptr || formula.major != major)
            continue;
        const int32 chords = formula.progression->CountChords();
        if (count < limit ? chords == count : chords >= limit)
            found.Add(formula.progression);
    }
    if (found.IsEmpty()) {
        const int32 least = count < limit ? count : limit;
        for (const ScaleFormula& formula : formulas) {
            if (formula.progression != nullptr && formula.major == major &&
                formula.progression->CountChords() >= least)
                found.Add(formula.progression);
        }
    }
    if (found.IsEmpty())
        return nullptr;
    return found.RandomItem(nullptr);
}

void KestrovaContext::RandomizeProgression()
{
    EnsurePhrase();
    MakeNotesChordRelative();
    const bool major = ScaleInForce().GetTonicTriadKind() != kMinorTriad;
    const int32 setting = fOptions.progression_chord_count;
    const int32 count = setting != 0 ? setting : fChords.CountChords();
    const int32 limit = setting != 0 ? 5 : 0x7fff;
    ChordProgression* progression = PickRandomProgression(major, count, limit);
    if (progression == nullptr) {
        if (fViews != nullptr)
            fViews->ShowErrorBubble("No progression found.");
    } else {
        if (fPreviewSong == nullptr)
            RebuildPreviewSong();
        SongFragment* root = fPreviewSong != nullptr ? fPreviewSong->Root() : nullptr;
        SongFragment* part = root != nullptr ? root->ChildAt(0) : nullptr;
        const int32 length = fPhrase->definition.length > 0 ? fPhrase->definition.length : 1024;
        fChords.Assign(progression);
        if (part != nullptr) {
            // The part shares its beats out among the new chords in its meter and adapts
            // them to its scale; the chord track takes them back with their lengths.
            fChords.AssignToSong(part, count == 0 ? -1 : length, true);
            part->AdaptChordsToScales();
            ChordProgression laid;
            laid.SetName(fChords.Name().String());
            int64 start = 0;
            for (int32 i = 0; i < part->CountChildren(); i++) {
                const BasicChord* chord = part->GetChildChord(i);
                if (chord == nullptr)
                    continue;
                BasicChord copy;
                copy.CopyConstruct(*chord);
                copy.fStart = ClampTick(start);
                copy.fLength = part->GetChildLength(i);
                start += copy.fLength;
                laid.InsertChord(copy, -1);
            }
            if (laid.CountChords() > 0)
                fChords.Assign(&laid);
        }
        if (fChords.CountChords() > 0)
            fChords.RecalcPositions(length);
    }
    RebuildPreviewSong();
    MakeNotesAbsolute();
    RepairOverlaps();
    SyncScaleAndChords(true, true);
}
