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
