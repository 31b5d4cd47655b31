// NoteList.h — the light note list of the rhythm and melody algorithms: a length and an array
// of 32-byte BasicNote records, without pitch forms, lanes or per-note state.
//
// Mutating operations leave the notes in no particular order; every query sorts the list by
// position first (unstably), so asking a query reorders the notes in place. A position group
// is a maximal run of sorted notes with exactly equal positions; its span reaches to the next
// group's position, or to `length` for the last group. No lock: one thread at a time.
#pragma once

#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class PBuffer;
struct rnd_context;

struct BasicNote {
    int32 position = 0; // ticks from the list's start
    int32 length = 0;   // negative: to be removed by RemoveInvalid
    int32 pitch = 0;    // note byte of the event; -1000 pitchless
    int32 semitone_offset = 0;
    int32 octave = 0;
    float velocity = 0.0f;  // 0..1
    int32 source_index = 0; // the phrase event it came from; carried along
    int32 flags = 0;        // kBasicNoteSelected, kBasicNoteLocked
};
static_assert(sizeof(BasicNote) == 32, "BasicNote is a 32-byte record");

constexpr int32 kBasicNoteSelected = 0x1;
constexpr int32 kBasicNoteLocked = 0x2;
constexpr int32 kPitchlessNote = -1000;

class NoteList {
public:
    // The summary of one group of notes that start within a tolerance of its first note.
    struct event_info {
        int32 start = 0; // position of the group's first note
        int32 gap = 0;   // to the next group's first note, or to length
        int32 min_start = 0;
        int32 max_start = 0;
        int32 max_end = 0;      // largest position + length, at least start
        int32 previous_gap = 0; // of the group before, recorded or not
        bool has_locked = false;
        bool is_first = false; // starts at note 0
        bool is_last = false;  // reaches the last note
        bool previous_has_locked = false;
        float average_velocity = 0.0f;
        TArray<int32> note_indices; // into the sorted notes, ascending
    };

    // The length rule of a rhythm mapping ("Event length: ").
    enum MapOption : int32 {
        ScaleToNewLength = 0,        // "Scale to new length"
        PreserveLengthOrShorten = 1, // "Preserve length or shorten"
        PreserveOriginalLength = 2,  // "Preserve original length"
        FromRhythm = 3,              // "From rhythm"
    };

    NoteList() = default;            // length 0, no notes
    NoteList(const NoteList& other); // length, growth and notes; room for >= 1
    NoteList& operator=(const NoteList& other);
    NoteList(NoteList&& other) noexcept = default;
    NoteList& operator=(NoteList&& other) noexcept = default;

    // Reads an 'NLst' chunk (layout in NoteList.cpp), versions 1 and 2. 0, or -1 on a wrong
    // tag or version, a count the bytes cannot hold or a chunk cut short; on -1 the list is
    // untouched and the read position back where it was.
    int32 Load(PBuffer& buffer);
    // Writes the chunk as version 2, which Load reads back to equal notes.
    void Save(PBuffer& buffer) const;

    // Order and cleaning.
    void Sort();          // by position; equal positions in any order
    void RemoveInvalid(); // negative lengths and pitchless notes go

    // Position-group queries; each sorts first. `index` counts groups from 0; a missing
    // group gives 0 (and leaves out-arrays untouched where said).
    int32 CountGroups();
    int32 GetGroupPosition(int32 index);
    int32 GetGroupSpan(int32 index);
    // Fills `notes` (cleared first) with the group's notes; the span. Pointers live until
    // the notes next change.
    int32 GetGroupNotes(int32 index, TArray<BasicNote*>& notes);
    // Fills `notes` (cleared first) with copies; writes the group's position (0 when there
    // is no such group); the span.
    int32 CopyGroupNotes(int32 index, TArray<BasicNote>& notes, int32* position = nullptr);
    // As GetGroupNotes over the groups that hold a pitched note and span at least
    // `minimumSpan`; position 0 and result 0 when there is no such group.
    int32 GetSoundingGroup(int32 index, int32 minimumSpan, TArray<BasicNote*>* notes = nullptr,
                           int32* position = nullptr);
    int32 CountSoundingGroups(int32 minimumSpan); // 0 for an empty list
    int32 GetLongestSpan();                       // 0 for an empty list
    // One note per cluster of notes within 8 ticks of the cluster's first: its position,
    // velocity and source, the cluster's longest length, pitch 60.
    NoteList GetRhythm();

    // Sorts, then appends one summary per group (notes within `tolerance` of the group's
    // first note, inclusive) whose gap reaches `minimumGap` and that holds no locked note
    // unless `includeLocked`. `out` owns what is appended.
    void CollectEventInfo(TObjectList<event_info*>& out, int32 tolerance, int32 minimumGap,
                          bool includeLocked);

    // Transforms (NoteListTransforms.cpp).
    void ScalePitchIntervals(float factor); // distances from note 0's pitch
    // Appends copies shifted by period, 2 x period, ... until `count` notes; a period below 1
    // is the last note's end rounded up to a quarter. The list must not be empty.
    void RepeatToCount(int32 count, int32 period);
    void SplitAt(int32 position); // notes containing it become two; then sorts
    // Notes starting where note `index` starts last until the next start (sorted list).
    void MakeGroupLegato(int32 index);
    // Velocities around `centre`; draws from a copy of `state` (null: of the process-wide
    // state), so equal calls give equal results and no caller's state moves.
    void RandomizeVelocities(float centre, float range, const rnd_context* state);
    // Removes the notes' content inside [start, start + length) without closing up; with
    // keepTails the parts after the range survive as notes. Not sorted afterwards.
    void ClearRange(int32 start, int32 length, bool keepTails);
    // Removes the time [from, to) and closes up: notes after it move earlier, notes crossing
    // it lose its length, notes starting inside it go (or, with keepInnerTails, keep their
    // part after it, moved to `from`). Then RemoveInvalid.
    void CloseUpRange(int32 from, int32 to, bool keepInnerTails);
    // Opens `distance` ticks at `tick`: later notes move, notes sounding across it grow.
    // With `inclusive` a note at the tick moves and one ending at it grows; without, a note
    // must start after it to move and end after it to grow.
    void OpenTimeAt(int32 tick, int32 distance, bool inclusive);
    // Notes starting at or after `length` get length -1; notes reaching it end there.
    void ClipNotesToLength();

    // Rhythm displacement and mapping (RhythmMapping.cpp). A null state is the process-wide
    // generator (editing side only).
    // One random displacement: direction 0 left, 1 right; scope 0 a range, else one group;
    // offset 0 or less automatic. False when nothing could be chosen. Sorts the list.
    bool DoRhythmDisplacement(int32 direction, int32 scope, int32 offset, rnd_context* state);
    void ShiftGroupLater(int32 start, int32 distance, const TArray<int32>& noteIndices);
    // A copy with each group moved onto the rhythm note of the same index; neither list
    // changes.
    NoteList MapRhythmToNotes2(const NoteList& rhythm, MapOption option, int32 tolerance) const;
    // `out` gets this list's groups warped into the rhythm's events (groups matched by
    // position when the counts differ); notes keep their source_index. Sorts both lists.
    NoteList& MapGroupsToRhythm(NoteList& out, NoteList* rhythm, MapOption option);

    static constexpr uint32 kChunkTag = 'NLst'; // bytes "tsLN"
    static constexpr int32 kVersion1NoteSize = 24;
    static constexpr int32 kVersion2NoteSize = 32;

    // ---- fields, in this order ----
    int32 length = 0;
    TArray<BasicNote> notes; // growth 128, 32-byte aligned

private:
    // Sorts, then gives the first note of group `index` and sets `groupEnd` past its last
    // note; -1 (groupEnd untouched) when there is no such group.
    int32 FindGroupStart(int32 index, int32* groupEnd);
};

// Appends a note with every field 0 and returns it (valid until the array next grows).
BasicNote& AddNewNote(TArray<BasicNote>& notes);

// Moves notes from the span [sourceStart, sourceStart + sourceSpan) onto [targetStart,
// targetStart + targetLength); option 0 warps the ends too, 1 keeps lengths but ends by the
// target's end, others keep lengths.
void WarpNotesToSpan(TArray<BasicNote>& notes, int32 sourceStart, int32 sourceSpan,
                     int32 targetStart, int32 targetLength, int32 option);
// For every position of `a` (the shorter list), the index of a matching position of `b`,
// rising, so that the ends match closely.
TArray<int32> MatchEventPositions(const TArray<int32>& a, const TArray<int32>& b);
// One step of the matching: the `b` indices (x, y) for a[lo] and a[hi] within b's free range
// from..to.
void MatchEventPair(const TArray<int32>& a, const TArray<int32>& b, int32 lo, int32 hi, int32 from,
                    int32 to, int32& x, int32& y);

// Removes, and deletes, every summary for which `predicate` is true; the rest keep order.
template <typename Predicate>
void RemoveEventInfoIf(TObjectList<NoteList::event_info*>& list, Predicate predicate)
{
    for (int32 i = 0; i < list.Count();) {
        if (predicate(list.ItemAt(i)))
            list.RemoveItemAt(i);
        else
            i++;
    }
}
