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

#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseNoteEvent.h"

class NoteList;
class PBuffer;
struct rnd_context;

class PhraseNoteList {
public:
    // A rhythm section: events that start together and the time up to the next section.
    struct note_start {
        int32 start = 0;      // position of the section's first event
        int32 length = 0;     // to the next section's start (last: list end)
        TArray<int32> events; // indices of the members, in array order
    };

    // Construction: length 1024 and eight generated rhythm notes at 0, 128, ..., 896 (pitch
    // 60, length 128, flags kNoteGeneratedRhythm). Made once: changing `length` later keeps
    // the events.
    PhraseNoteList();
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

    // Maps the source notes of each rhythm section onto the span of the matching target
    // event (section i onto target event i), appending the copies to `out`. With bit 0 of
    // `flags` a copy takes the target event's length, else it is cut to end by the span's
    // end. A section of no length maps its notes onto the span's start.
    static void ApplyRhythmSections(const TArray<PhraseNoteEvent>& target,
                                    const TArray<note_start>& sections,
                                    const TArray<PhraseNoteEvent>& sourceNotes, int32 end,
                                    int32 flags, TArray<PhraseNoteEvent>& out);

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

    // Cleanup, quantize and humanize.
    void TrimLengths();
    int32 FixOverlaps(); // the event count afterwards
    void MergeDuplicateNotes();
    int32 InsertWithoutSamePitchOverlap(PhraseNoteEvent& event); // -1: dropped
    void Quantize(int32 grid, float strength, bool selectedOnly);
    void Humanize(float timing, float length, float velocity, int32 unused, rnd_context* state);

    // ---- fields, in this order ----
    int32 length = kDefaultLength;  // ticks; events may reach beyond it
    TArray<PhraseNoteEvent> events; // owns the events and their lanes; growth 128
};
