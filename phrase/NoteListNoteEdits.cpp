// Note editing operations of phrase note lists: splitting, joining with a neighbour or with
// touching notes, duplicating the selection, locks, selection and editor marks, and removing
// parallel notes.
//
// Joining compares by `pitch`, or for events without a computed pitch (0 and below) by the
// whole pitch form. The parallel-note pass works on the groups of the list's basic notes and
// maps them back through each note's source index, so it never depends on the two sorts
// agreeing.
#include "phrase/PhraseNoteList.h"

#include <cstdlib>
#include <utility>

#include "framework/TObjectList.h"
#include "phrase/NoteList.h"

namespace {

// Applies to joining with a neighbour; joining touching notes uses the caller's tolerance instead.
constexpr int32 kLargestJoinGap = 256;

// Widened before the addition, so the sum is formed in 64 bits.
int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

// JoinTouching measures both the distance and the joined length from grid starts, so the two stay
// consistent; the other edits use EndOf.
int64 GridEndOf(const PhraseNoteEvent& event)
{
    return int64(event.GridStart()) + event.length;
}

bool SoundsSame(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    // Only the first event's pitch picks the way of comparing. If it has a computed pitch and the
    // other does not, they count as different.
    if (a.pitch > 0)
        return a.pitch == b.pitch;
    return a.noteIndex == b.noteIndex && a.scaleSteps == b.scaleSteps &&
           a.semitones == b.semitones && a.octave == b.octave && a.flags == b.flags;
}

// With a count of 0 no index is valid and the result can be -1, so the caller has to rule out an
// empty list first.
int32 ClampIndex(int32 index, int32 count)
{
    return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

bool Contains(const TArray<int32>& values, int32 value)
{
    for (const int32 item : values) {
        if (item == value)
            return true;
    }
    return false;
}

// Lets each event absorb the later ones that match it, however many entries lie between them.
// After a removal k stays put, because the next event has moved into that slot, and the grown
// event is compared again, so a chain of touching notes collapses into one.
void JoinTouching(PhraseNoteList& list, const TArray<int32>* keepApart, int32 tolerance)
{
    TArray<PhraseNoteEvent>& events = list.events;
    for (int32 i = 0; i < events.Count(); i++) {
        int32 k = i + 1;
        while (k < events.Count()) {
            PhraseNoteEvent& earlier = events[i];
            const PhraseNoteEvent& later = events[k];
            // Negative for a gap and positive for an overlap; both must stay within the tolerance.
            // A note from 0 to 240 and one from 250 to 490 are 10 apart, so a tolerance of 20
            // joins them into a length of 490.
            const int64 distance = GridEndOf(earlier) - later.GridStart();
            if (std::llabs(distance) > tolerance || !SoundsSame(earlier, later) ||
                (keepApart != nullptr && Contains(*keepApart, later.GridStart()))) {
                k++;
                continue;
            }
            // A later note that ends inside the earlier one is dropped without shortening it.
            if (GridEndOf(later) >= GridEndOf(earlier))
                earlier.length = ClampTick(GridEndOf(later) - earlier.GridStart());
            events.RemoveAt(k);
        }
    }
}

} // namespace

// Cuts one event in two at an absolute tick, and an index outside the list picks the nearest end
// of it. An event at 0 with length 480 split at 120 becomes lengths 120 and 360.
void PhraseNoteList::SplitEventAt(int32 index, int32 tick)
{
    if (events.IsEmpty())
        return;
    index = ClampIndex(index, events.Count());
    PhraseNoteEvent& event = events[index];
    // The tick must lie strictly inside the event, otherwise one half would have no length.
    if (event.position >= tick || tick >= EndOf(event))
        return;
    PhraseNoteEvent second(event);
    second.position = tick;
    // Must come before the first half is shortened, since EndOf still needs the original length.
    second.length = ClampTick(EndOf(event) - tick);
    event.length = ClampTick(int64(tick) - event.position);
    // Only the first half loses the selection; the copy was made earlier and keeps it if the event
    // had it.
    event.flags &= ~kNoteSelected;
    // Inserting may move the array's storage, so the event reference must not be used after this.
    events.Add(std::move(second), index + 1);
}

bool PhraseNoteList::CanJoinWithNeighbour(int32 index, bool backwards) const
{
    if (index < 0 || index >= events.Count())
        return false;
    const PhraseNoteEvent& event = events[index];
    // One loop serves both directions: backwards it covers 0 to index - 1, otherwise index + 1 to
    // the end.
    for (int32 j = backwards ? 0 : index + 1; j < (backwards ? index : events.Count()); j++) {
        const PhraseNoteEvent& other = events[j];
        if (other.pitch != event.pitch)
            continue;
        const int64 gap =
            backwards ? int64(event.position) - EndOf(other) : int64(other.position) - EndOf(event);
        // Overlapping notes have a negative gap and do not count as joinable; notes that meet
        // exactly have a gap of 0 and do.
        if (gap >= 0 && gap <= kLargestJoinGap)
            return true;
    }
    return false;
}

void PhraseNoteList::JoinWithNeighbour(int32 index, bool backwards)
{
    if (index < 0 || index >= events.Count())
        return;
    int32 chosen = -1;
    int64 chosenGap = 0;
    if (backwards) {
        for (int32 j = 0; j < index; j++) {
            if (events[j].pitch != events[index].pitch)
                continue;
            const int64 gap = int64(events[index].position) - EndOf(events[j]);
            if (gap < 0 || gap > kLargestJoinGap)
                continue;
            // The smallest gap wins, and on a tie the entry found first stays.
            if (chosen < 0 || gap < chosenGap) {
                chosen = j;
                chosenGap = gap;
            }
        }
        if (chosen < 0)
            return;
        PhraseNoteEvent& event = events[index];
        // The end has to be saved before the position moves, or the joined note would lose its old
        // end.
        const int64 end = EndOf(event);
        event.position = events[chosen].position;
        event.length = ClampTick(end - event.position);
        // The chosen entry lies before the joined event, which therefore moves down to index - 1.
        // Callers that hold the index must allow for this.
        events.RemoveAt(chosen);
        return;
    }
    for (int32 j = index + 1; j < events.Count(); j++) {
        if (events[j].pitch != events[index].pitch)
            continue;
        const int64 gap = int64(events[j].position) - EndOf(events[index]);
        // An overlapping candidate is only a placeholder that the next one of the same pitch
        // replaces. Gaps of -10, 30 and 5 choose the first, then the second, then the third. If
        // the gap is still negative after the loop, nothing is joined.
        if (chosen < 0 || chosenGap < 0 || (gap >= 0 && gap < chosenGap)) {
            chosen = j;
            chosenGap = gap;
        }
    }
    if (chosen < 0 || chosenGap < 0)
        return;
    events[index].length = ClampTick(EndOf(events[chosen]) - events[index].position);
    events.RemoveAt(chosen);
}

void PhraseNoteList::JoinTouchingNotes(int32 tolerance)
{
    JoinTouching(*this, nullptr, tolerance);
}

// A note whose grid start is in keepApart is not merged into an earlier one, but it can still
// absorb later notes.
void PhraseNoteList::JoinTouchingNotesExcept(const TArray<int32>& keepApart, int32 tolerance)
{
    JoinTouching(*this, &keepApart, tolerance);
}

// Each copy shares its original's position, and the selection ends up on the later entry of the
// pair. For the last event that entry is the copy, and the return is needed because the loop would
// otherwise reach the selected copy and go on duplicating without end.
void PhraseNoteList::DuplicateSelected()
{
    for (int32 i = 0; i < events.Count(); i++) {
        if (!events[i].IsSelected())
            continue;
        PhraseNoteEvent copy(events[i]);
        if (i + 1 < events.Count()) {
            copy.flags &= ~kNoteSelected;
            events.Add(std::move(copy), i);
            i++; // past the original, which keeps the selection
        } else {
            events[i].flags &= ~kNoteSelected;
            events.Add(std::move(copy));
            return;
        }
    }
}

void PhraseNoteList::LockUnselected()
{
    for (PhraseNoteEvent& event : events) {
        if (!event.IsSelected())
            event.flags |= kNoteLocked;
    }
}

// Clears the lock of every unselected event, including locks that were there before LockUnselected
// ran.
void PhraseNoteList::UnlockUnselected()
{
    for (PhraseNoteEvent& event : events) {
        if (!event.IsSelected())
            event.flags &= ~kNoteLocked;
    }
}

bool PhraseNoteList::DeselectAll()
{
    bool any = false;
    for (PhraseNoteEvent& event : events) {
        // The selection must be read before the next statement clears it.
        any = any || event.IsSelected();
        event.flags &= ~kNoteSelected;
    }
    return any;
}

void PhraseNoteList::ClearEditorMarks(uint8 which)
{
    for (PhraseNoteEvent& event : events) {
        // Values of 2 and up clear no mark, but the first reference of each event is still reset.
        if (which < 2)
            event.editorMarks[which] = 0;
        event.editorRefs[0] = nullptr;
    }
}

// Thins each group of parallel notes. Without a locked member the highest pitch among the
// concerned notes stays, so 60, 64 and 67 leave 67; with one, the locked notes stay and the
// concerned unlocked ones go.
void PhraseNoteList::RemoveParallelNotes(bool onlySelected, int32 tolerance)
{
    NoteList notes;
    ToNoteList(notes);
    TObjectList<NoteList::event_info*> groups;
    notes.CollectEventInfo(groups, tolerance, 0, true);
    const int32 count = events.Count();
    // Removals are collected per event index, so the events keep their places while the groups
    // still refer to them.
    TArray<uint8> marked;
    marked.SetCapacity(count);
    marked.SetCount(count);
    for (int32 i = 0; i < count; i++)
        marked[i] = 0;

    TArray<int32> members;
    for (const NoteList::event_info* group : groups) {
        members.MakeEmpty();
        for (const int32 noteIndex : group->note_indices) {
            const int32 index = notes.notes[noteIndex].source_index;
            if (index >= 0 && index < count)
                members.Add(index);
        }
        const int64 groupEnd = int64(group->start) + group->gap;
        bool hasLocked = false;
        for (const int32 index : members) {
            PhraseNoteEvent& event = events[index];
            // Applies to all members, locked and unselected ones included. In a group starting at
            // 0 with a gap of 240, a member at 0 with length 480 is cut to 240.
            if (EndOf(event) > groupEnd)
                event.length = ClampTick(groupEnd - event.position);
            hasLocked = hasLocked || event.IsLocked();
        }
        // Unlike the length and velocity edits this does not look at locks; hasLocked deals with
        // them.
        auto concerned = [&](int32 index) { return !onlySelected || events[index].IsSelected(); };
        int32 kept = -1;
        if (!hasLocked) {
            for (const int32 index : members) {
                // The strict comparison means that of equal pitches the first member is kept.
                if (concerned(index) && events[index].pitch > 0 &&
                    (kept < 0 || events[index].pitch > events[kept].pitch))
                    kept = index;
            }
        }
        for (const int32 index : members) {
            if (index == kept || !concerned(index))
                continue;
            if (!hasLocked || !events[index].IsLocked())
                marked[index] = 1;
        }
    }
    for (int32 i = 0; i < count; i++) {
        // Clears a removal flag left from earlier, so that RemoveMarked sees only the marks set in
        // this pass.
        events[i].flags &= ~kNoteToRemove;
        if (marked[i] != 0)
            events[i].flags |= kNoteToRemove;
    }
    RemoveMarked();
    SortEvents();
    TrimLengths();
}
