// PhraseNoteList.h — a phrase's notes: a length in ticks and its phrase note events.
//
// Conventions every edit keeps: after SortEvents the events are in EventGoesBefore order
// (position first); an event whose flags are all ones is a free slot that edits ignore,
// InsertEvent reuses and RemoveFree drops; kNoteToRemove marks an event for RemoveMarked;
// kNoteLocked events are skipped by edits that honour the selection; `pitch` holds 0..127
// for a real note, kNoPitch or kCutPitch otherwise.
//
// Copying copies `length` and every event deeply (lane lists only when they hold points).
// The operations take no lock; their callers serialise access to a list.
#pragma once

#include <utility>

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseNoteEvent.h"

class ChordProgression;
class NoteList;
class PBuffer;
class Scale;
struct rnd_context;
template <typename T> class TObjectList;

class PhraseNoteList {
public:
    // A rhythm section: events that start together and the time up to the next section.
    struct note_start {
        int32 start = 0;      // position of the section's first event
        int32 length = 0;     // to the next section's start (last: list end)
        TArray<int32> events; // indices of the members, in array order
    };
    // A group of events that start together, with the time to the next group (NoteGroups.h).
    struct notes_and_rests_event_info;

    // Construction: length 1024 and eight generated rhythm notes at 0, 128, ..., 896 (pitch
    // 60, length 128, flags kNoteGeneratedRhythm). Made once: changing `length` later keeps
    // the events.
    PhraseNoteList();
    // Empty, of length 0, with no storage yet: what Clear(0) leaves of a new list, without
    // laying the eight notes first.
    struct Empty {};
    explicit PhraseNoteList(Empty) : length(0) {}
    PhraseNoteList(const PhraseNoteList& other) = default;
    PhraseNoteList(PhraseNoteList&& other) noexcept = default;
    PhraseNoteList& operator=(const PhraseNoteList& other) = default;
    PhraseNoteList& operator=(PhraseNoteList&& other) noexcept = default;
    ~PhraseNoteList() = default;

    // Emptying.
    void Clear(int32 newLength); // frees all events; a newLength >= 0 is taken
    void RemoveAll();            // frees all events, keeps `length`

    // Adding and ordering.
    int32 AddEvent(const PhraseNoteEvent& event); // appends a copy; its index
    bool SortEvents();                            // true when the events were out of order
    // Inserts a copy in position order, after the events of its position, reusing a free
    // run just before that point. Monophonic: an event already at that position is
    // overwritten, and the event before is cut to end where the new one starts. Returns the
    // index of the copy.
    int32 InsertEvent(const PhraseNoteEvent& event, bool monophonic);
    // The order of every sort of phrase events: position, noteIndex, then scaleSteps (or
    // semitones when both scaleSteps are 0), then octave. An unstable order.
    static bool EventGoesBefore(const PhraseNoteEvent& a, const PhraseNoteEvent& b);

    // Removal passes; the survivors keep their order.
    void MarkRangeFree(int32 from, int32 to); // events with from <= position < to
    void RemoveMarked();                      // events flagged kNoteToRemove
    void RemoveFree();                        // free slots
    void RemoveInvalidPitches();              // events whose pitch is outside 0..127

    // The light note list of the rhythm and melody algorithms.
    NoteList& ToNoteList(NoteList& out) const;
    void FromNoteList(const NoteList& in);
    // As FromNoteList for a NoteList made from this list's own ToNoteList and then moved in
    // time: a note whose source_index names an event of this list becomes a copy of that
    // event (pitch form, flags, lanes, velocity byte) with the note's position and length,
    // and with the note's velocity only when the algorithm changed it. Other notes come in
    // as FromNoteList builds them; notes from free slots are dropped.
    void RetimeFromNoteList(const NoteList& in);

    // Maps the source notes of each rhythm section onto the span of the matching target
    // event (section i onto target event i), appending the copies to `out`. With bit 0 of
    // `flags` a copy takes the target event's length, else it is cut to end by the span's
    // end. A section of no length maps its notes onto the span's start.
    static void ApplyRhythmSections(const TArray<PhraseNoteEvent>& target,
                                    const TArray<note_start>& sections,
                                    const TArray<PhraseNoteEvent>& sourceNotes, int32 end,
                                    int32 flags, TArray<PhraseNoteEvent>& out);

    // Rhythm sections and groups (NoteGroups.cpp). The group builders sort the list first.
    // Sections (of a sorted list): an event joins the last section while it starts within 15 ticks
    // of that section's first start; `out` is emptied first. The two further arguments are unused.
    void GetRhythmSections(TArray<note_start>& out, int32 unused = 0,
                           bool unusedFlag = false) const;
    // Groups (within 16 ticks of the first start) are appended to `groups` and the rests
    // between them to `rests`; with noRests each span reaches the next group's start.
    void BuildNoteGroups(TArray<notes_and_rests_event_info>& groups, TArray<int32>& rests,
                         bool noRests);
    void BuildNoteGroupList(TObjectList<notes_and_rests_event_info*>& groups, TArray<int32>& rests,
                            bool noRests, int32 tolerance);
    // Moves section boundaries `changes` times to other grid points, keeping each note in its
    // section; `out` receives the result (this list, which should be sorted, is unchanged).
    void Rerhythmize(PhraseNoteList& out, int32 changes, rnd_context* state) const;
    // `out` becomes `source` with its groups re-spaced by the rests of `pattern`; a pattern
    // of fewer than two notes has no rests to give, and `out` is then a plain copy.
    static PhraseNoteList& ApplyRestPattern(const PhraseNoteList& source, PhraseNoteList& out,
                                            const PhraseNoteList& pattern, rnd_context* state);

    // The "tsln" chunk (layout in PhraseNoteList.cpp). Save cannot fail. Load returns 0, or
    // -1 on a wrong tag or version, a count the bytes cannot hold, a chunk cut short or a
    // damaged event, or PhraseNoteEvent::kNoLaneHooks for an event with lanes read before
    // the lane hooks were registered; on failure the list is untouched and the read position
    // back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);

    static constexpr uint32 kChunkTag = 'nlst'; // 0x6E6C7374: bytes "tsln"
    static constexpr uint8 kChunkVersion = 1;
    static constexpr int32 kLegacyRecordSize = 74;
    static constexpr int32 kDefaultLength = 1024;

    // Queries and selections. A selection appends ascending
    // indices to `out` without clearing it; none of these changes the list.
    int32 CountBarStarts(int32 end, int16 signature) const;
    void SelectNthStart(TArray<int32>& out, int32 n) const;
    void SelectStartsNear(TArray<int32>& out, int32 tick, int32 tolerance) const;
    void SelectEndsNear(TArray<int32>& out, int32 tick, int32 tolerance) const;
    void SelectInside(TArray<int32>& out, int32 from, int32 to) const;
    int32 SelectGridStartsIn(TArray<int32>& out, int32 from, int32 to) const;
    int32 SelectOverlapping(TArray<int32>& out, int32 from, int32 to) const;
    void SelectShortest(TArray<int32>& out) const;
    void SelectLongest(TArray<int32>& out) const;
    int32 GetShortestStartDistance() const;
    int16 GetHighestPitch() const;
    int16 GetHighestPitchIn(int32 from, int32 length) const;
    bool HasNoOverlaps() const;
    bool OverlapsOthers(int32 index) const;
    // OverlapsOthers of each of `indexes`, in their order; a list in position order is
    // answered by looking only at the events near each one.
    void OverlapsOthers(const TArray<int32>& indexes, TArray<bool>& out) const;

    // Cleanup, quantize and humanize.
    void TrimLengths();
    int32 FixOverlaps(); // the event count afterwards
    void MergeDuplicateNotes();
    int32 InsertWithoutSamePitchOverlap(PhraseNoteEvent& event); // -1: dropped
    // InsertWithoutSamePitchOverlap for `count` events in turn, taking each over (it is left
    // moved from): the same list as the calls one by one, in O(k log k) for the k events of
    // both when this list is sorted and has no free slots (otherwise it makes those calls).
    void InsertEventsWithoutSamePitchOverlap(PhraseNoteEvent* incoming, int32 count);
    void Quantize(int32 grid, float strength, bool selectedOnly);
    void Humanize(float timing, float length, float velocity, int32 unused, rnd_context* state);

    // Time-range edits (NoteListTimeEdits.cpp). "Removed" events go at the end of the call.
    void SetPitchMarkerFrom(int32 tick); // keeps what starts before tick, cut to end there
    void RemoveFrom(int32 tick);         // events at or after tick
    void ClipToStart();                  // cuts away everything before tick 0
    void InsertTime(int32 at, int32 amount);
    void DeleteTime(int32 at, int32 amount);
    void RemoveNegativeLengths();
    // Silences [at, at + amount); with keepRemainder the parts of notes after it survive.
    void CutOutRange(int32 at, int32 amount, bool keepRemainder);
    int32 AlignToBeat(); // moves the first note's beat to 0; the shift
    // Smallest position and greatest end, first on ties; both -1 for an empty list.
    void FindFirstAndLastNote(int32& first, int32& last) const;
    // The greatest end of a sounding event; 0 for an empty list, kNoNotesEnd without one.
    int32 GetEndOfNotes() const;
    static constexpr int32 kNoNotesEnd = -10000000;
    void InvertHorizontally(bool onlySelected);
    void AppendEvents(const TArray<PhraseNoteEvent>& source); // copies, unsorted
    // Adds a note into a random one of the largest gaps between starts, on a grid that
    // fits the gap; `state` null draws from the process-wide generator (editing side).
    void InsertNoteInLargestGap(rnd_context* state);
    void ConvertToRhythm(); // one generated rhythm note per start; the list must be sorted

    // Rhythm and melody transfers (NoteListTransfers.cpp). The list should be sorted.
    // One note per start: mode 0 the lowest, 1 the highest, else a random one (null state:
    // process-wide); from `end` on (when not negative) nothing is kept.
    void MakeMonophonic(int32 mode, int32 end, rnd_context* state);
    void CompactNoteBytes(); // closes the gaps between the noteIndex rows in use
    // `dest` gets one generated rhythm note per run of starts within `tolerance`.
    void ExtractRhythm(PhraseNoteList& dest, int32 tolerance) const;
    // Re-cuts every event by the repeated rhythm (whose length must be positive).
    void SplitEvents(const PhraseNoteList& rhythm, bool joinTiesFirst, bool dropPartial,
                     bool keepVelocity);
    // The pieces of `event` under the rhythm repeated from the bar it starts in.
    static void SplitEventByRhythm(const PhraseNoteEvent& event, const PhraseNoteList& rhythm,
                                   bool dropPartial, bool keepVelocity,
                                   TArray<PhraseNoteEvent>& out);
    void ApplyMelody(const PhraseNoteList& melody, bool otherNotesFollow, bool takeVelocity,
                     bool dropHigher);
    // This list becomes `source` re-timed by the events of `shape`; `length` stays.
    void ApplyShape(const PhraseNoteList& source, const PhraseNoteList& shape);

    // Length fitting and repetition (NoteListRepetition.cpp).
    void ScaleTime(int32 from, int32 to); // positions and lengths times to / from
    void RepeatToLength(int32 sourceLength, int32 targetLength);
    bool ClipToLength(int32 end); // end <= 0: the list's length; whether anything changed
    // Repeats segments of `segmentLength` up to `targetLength`, each chosen by a 4-bit digit
    // of `pattern` among the plain segment and four variants built with `variantBytes`.
    // Draws from a copy of `seed` and never writes it: an empty seed (both words 0) draws
    // from kDefaultVariationSeed, and EnsureVariationSeed is the editing side's way to give
    // a controller a seed of its own.
    void RepeatWithVariations(int32 segmentLength, int32 targetLength, uint32 variantBytes,
                              uint32 pattern, const rnd_context* seed);
    static void EnsureVariationSeed(rnd_context* seed); // editing side only
    static constexpr rnd_context kDefaultVariationSeed = {0x12345678ABCDEF01ull,
                                                          0xBABEFACE12345678ull};
    void ApplyVariantStep(uint8 flags, rnd_context* state); // null: process-wide
    void InsertShiftedCopies(const PhraseNoteList& source, int32 shift, int32 end);
    void CutAtNextStart();
    void Rotate(int32 shift, int32 rotateLength, int32 grid);
    void PasteShifted(const PhraseNoteList& source, int32 shift); // copies come selected

    // Slicing (PhraseSlicing.cpp). Both engines read this list and fill `out`.
    int32 SliceAndPermute(int32 sliceCount, int32 boundaryChoice, int32 permutationSteps,
                          int32 noteSlicing, int32 phraseLength, rnd_context* state,
                          PhraseNoteList& out, int32 formulaMode, TArray<int32>& formula,
                          float repeatShare, float silenceShare) const;
    int32 SliceAndShuffle(int32 sliceCount, int32 boundaryTicks, int32 permutationSteps,
                          int32 noteSlicing, int32 phraseLength, PhraseNoteList& out) const;
    int32 FindFirstAtOrAfter(int32 tick) const; // -1: none

    // Connecting notes (ConnectingNotes.cpp). A null state is the process-wide generator.
    void InsertConnectingNotes(int32 count, int32 type, int32 noteLength, rnd_context* state);
    int32 CountGaps(int32 minGap);
    int32 FindGap(int32 n, int32 minGap, TArray<PhraseNoteEvent*>* runEvents, int32* runStart);
    bool InsertConnectionToNextPhrase(int32 type, int32 direction, int32 noteLength,
                                      rnd_context* state, int32 targetPitch, const Scale& scale);

    // Note editing (NoteListNoteEdits.cpp). Indexes are clamped into the list.
    void SplitEventAt(int32 index, int32 tick);
    bool CanJoinWithNeighbour(int32 index, bool backwards) const;
    void JoinWithNeighbour(int32 index, bool backwards);
    void JoinTouchingNotes(int32 tolerance);
    // As JoinTouchingNotes, but a note whose grid start is in keepApart is never absorbed.
    void JoinTouchingNotesExcept(const TArray<int32>& keepApart, int32 tolerance);
    void DuplicateSelected();
    void LockUnselected();
    void UnlockUnselected();
    bool DeselectAll(); // whether any event was selected
    void ClearEditorMarks(uint8 which);
    void RemoveParallelNotes(bool onlySelected, int32 tolerance);

    // Pitch edits (NoteListPitchEdits.cpp). Locked events are skipped where the selection is
    // honoured; the two draws marked "process-wide" are the editing side's.
    void ResolvePitchesByScale(const Scale* scale);
    // Every event becomes a fixed pitch: the one its form gives under the chord at its start,
    // with the chord and scale role of that pitch.
    void ResolvePitchesByChords(const Scale* scale, const ChordProgression* chords);
    // Every note's pitch and harmony role recomputed from its pitch form against the chord in
    // force at its grid start (the chord "tmp" without chords) and `scale`: the one road by
    // which what a note sounds is read. A form without mode bits keeps its stored pitch, as
    // the render pass keeps it.
    void ComputeSoundingPitches(const Scale* scale, const ChordProgression* chords);
    void TransposeSelected(bool onlySelected, int32 step);
    // Mirrors the concerned notes between their lowest and highest value, each form in its
    // own values. With `degreesPerOctave` above 0 a scale degree's value is its octave times
    // that plus its degree, so the line is mirrored about the middle of its whole range (the
    // axis of every other form); 0 mirrors degrees and octaves each in its own range.
    void InvertVertically(bool onlySelected, int32 degreesPerOctave = 0);
    void RandomPitchSteps(bool onlySelected, int16 count, bool semitoneMode, uint16 upMask,
                          uint16 downMask);                              // process-wide
    void FormNewChords(bool onlySelected, int16 count, int32 tolerance); // process-wide
    // One step of contour flattening for events[index]; sets *changed when it changed.
    struct ContourPass {
        PhraseNoteList* list = nullptr;
        bool* changed = nullptr;
        bool onlySelected = false;
    };
    static void FlattenContourAt(PhraseNoteEvent& event, int32 index, const ContourPass& pass);

    // Length and velocity edits (NoteListLengthEdits.cpp). A null state draws from the
    // process-wide generator (editing side only).
    void MakeLegato();
    void SetLengthsWithinGaps(int32 newLength);
    void SetLengths(int32 newLength, bool onlySelected);
    void AddToLengths(int32 delta, bool onlySelected);
    void RandomLengthsOnGrid(int32 grid, rnd_context* state);
    void AddToVelocities(int16 delta, bool onlySelected);
    void SetVelocities(int16 velocity, bool onlySelected);
    void ScaleVelocities(float factor);
    struct VelocitySpread {
        bool onlySelected = false;
        float spread = 0.0f; // 0..1 of the whole range
        rnd_context* state = nullptr;
    };
    void RandomizeVelocities(const VelocitySpread& spread);

    // Removes every event for which drop(event) is true; the survivors keep their order.
    template <typename Drop> void RemoveEventsIf(Drop drop);

    // ---- fields, in this order ----
    int32 length = kDefaultLength;  // ticks; events may reach beyond it
    TArray<PhraseNoteEvent> events; // owns the events and their lanes; growth 128
};

template <typename Drop> void PhraseNoteList::RemoveEventsIf(Drop drop)
{
    const int32 count = events.Count();
    int32 kept = 0;
    for (int32 i = 0; i < count; i++) {
        if (drop(events[i]))
            continue;
        if (kept != i)
            events[kept] = std::move(events[i]);
        kept++;
    }
    for (int32 i = kept; i < count; i++)
        events[i] = PhraseNoteEvent(); // nothing a dropped event owned outlives the pass
    events.SetCount(kept);
}

// Merges copies of `source` moved by `offset` into `list` in position order, stopping at the
// first copy at or after `limit` (a negative limit: none).
// The chord of `chords` laid end to end from tick 0 (a chord without a length counts 512
// ticks) that sounds at `tick`: the first before 0, the last after the end; null for none.
BasicChord* ChordInForceAt(const ChordProgression& chords, int32 tick);
// True when ComputeSoundingPitches gives every note the same pitch and role under `a` as
// under `b` with `scale`: the chords lie at the same places and, resolved, offer the same
// voiced notes, chord tones and bass. Names, voicing texts and the rest may differ.
bool ChordsSoundAlike(const ChordProgression& a, const ChordProgression& b, const Scale* scale);

void MergePhraseNoteEvents(PhraseNoteList& list, const TArray<PhraseNoteEvent>& source,
                           int32 offset, int32 limit);
// Appends copies of source[index] (clamped) for every index with noteIndex and pitch set to
// `pitch`, as a fixed pitch whatever form the source had (an index read in a chord-note or
// degree form would sound elsewhere), then empties `indices`.
void AppendCopiesWithPitch(PhraseNoteList& target, TArray<int32>& indices,
                           const TArray<PhraseNoteEvent>& source, int8 pitch);

// Steps run over the groups NoteList::CollectEventInfo collected from the list's ToNoteList:
// a group's note indices are taken as event indices of the list.
struct GroupVelocitySpread {
    PhraseNoteList* list = nullptr;
    float spread = 0.0f;
    rnd_context* state = nullptr; // null: process-wide (editing side)
    bool onlySelected = false;
};
void RandomizeGroupVelocity(const GroupVelocitySpread& context, NoteList::event_info& group);
struct GroupAccents {
    PhraseNoteList* list = nullptr;
    int32 period = 4;
    int16 accentVelocity = 127;
    int16 normalVelocity = 80;
    bool onlySelected = false;
};
void AccentGroups(const GroupAccents& context, NoteList::event_info& group, int32 groupIndex);
