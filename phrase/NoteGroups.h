// NoteGroups.h — the notes of a phrase that start together, taken as one unit.
//
// A group is built from a sorted list: its members start within a tolerance of the first
// member's start (16 ticks for BuildNoteGroups). Its `span` reaches to where the next unit
// begins; `start` is where the timing steps have moved it, `buildStart` where it was built,
// so writing a group back moves its members by start - buildStart. `members` index the list
// the group was built from and hold only while that list is not reordered; a group that was
// split off another keeps its own `eventCopies`, which then stand for its members.
//
// Groups live for one operation, by value in a TArray or by pointer in an owning
// TObjectList. No lock: one thread at a time, like the list.
#pragma once

#include "framework/TArray.h"
#include "framework/Types.h"
#include "phrase/PhraseNoteEvent.h"
#include "phrase/PhraseNoteList.h"

struct PhraseNoteList::notes_and_rests_event_info {
    // Copying copies the scalars, the member indices and the event copies (deep); moving
    // takes the event copies over.
    void CopyFrom(const notes_and_rests_event_info& other) { *this = other; }
    void MoveFrom(notes_and_rests_event_info& other) { *this = std::move(other); }

    // Splits the group at `tick` (strictly inside its sounding range): `second` starts at
    // `tick` and holds copies of the members moved to start there (keeping their ends);
    // this group's members are cut to end at `tick`. Returns `second`.
    notes_and_rests_event_info& SplitAt(notes_and_rests_event_info& second, int32 tick,
                                        PhraseNoteList& list);
    // Fills target's eventCopies with copies of this group's events (its own copies when it
    // has any, else the list's events at `members`), replacing what target held.
    void CopyMemberEvents(notes_and_rests_event_info& target, const PhraseNoteList& list) const;

    int32 SoundingLength() const { return latestEnd - buildStart; }

    // ---- fields, in this order ----
    int32 kind = 0;       // 0 for every group the builders make
    int32 start = 0;      // earliest member start; the timing steps move it
    int32 span = 0;       // from start to where the next unit begins
    int32 buildStart = 0; // start when built; never moved
    int32 latestStart = 0;
    int32 latestEnd = 0;    // latest member end; the builders may raise it
    int32 previousSpan = 0; // the previous group's span when this one was built
    bool locked = false;    // a member carries kNoteLocked
    bool first = false;     // begins at event index 0
    bool last = false;      // its last member is the list's last event
    bool previousLocked = false;
    float averageVelocity = 0.0f; // mean of the velocity bytes read as int8, over 127
    TArray<int32> members;        // ascending indices into the list
    TArray<PhraseNoteEvent> eventCopies;
};

using NoteGroup = PhraseNoteList::notes_and_rests_event_info;

// Appends a group with every scalar 0 and empty arrays; valid until the array next grows.
NoteGroup& AddDefaultGroup(TArray<NoteGroup>& groups);

// Drops from `sectionIndices` every section that does not span at least two cells of
// `grid`: a section stays when SnapToGridCeil(start + length) - SnapToGridFloor(start) is at
// least 2 * grid.
void KeepWideSections(TArray<int32>& sectionIndices,
                      const TArray<PhraseNoteList::note_start>& sections, int32 grid);
