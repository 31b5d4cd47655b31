// Time-range edits of phrase note lists: cutting, inserting and deleting time, silencing a
// range, aligning to the beat, mirroring in time, merging, filling the largest gap and
// turning notes into a rhythm.
//
// Ends are computed in 64 bits and clamped (stored lists may hold any ticks). CutOutRange
// inserts the parts it keeps after its pass over the list, so the indices it walks never
// move under it. InsertNoteInLargestGap picks a grid that fits the gap: a new note never
// starts at or past the next event, and never gets a length of 0 or below.
#include "phrase/PhraseNoteList.h"

#include "framework/Random.h"
#include "phrase/GridSnap.h"
#include "phrase/NotePitch.h"

namespace {

constexpr int32 kBeat = 256;

int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

// The grid a new note in a gap of `gap` ticks is placed on.
int32 GapGrid(int64 gap)
{
    if (gap >= 512)
        return 256;
    if (gap >= 256)
        return 128;
    if (gap >= 128)
        return 64;
    if (gap >= 64)
        return 32;
    return 16;
}

} // namespace

void PhraseNoteList::SetPitchMarkerFrom(int32 tick)
{
    for (PhraseNoteEvent& event : events) {
        if (event.position >= tick)
            event.pitch = kCutPitch;
        else if (EndOf(event) > tick)
            event.length = ClampTick(int64(tick) - event.position);
    }
    RemoveInvalidPitches();
}

void PhraseNoteList::RemoveFrom(int32 tick)
{
    RemoveEventsIf([tick](const PhraseNoteEvent& event) { return event.position >= tick; });
}

void PhraseNoteList::ClipToStart()
{
    for (PhraseNoteEvent& event : events) {
        if (EndOf(event) < 1) {
            event.pitch = kCutPitch;
        } else if (event.position < 0) {
            event.length = ClampTick(EndOf(event));
            event.position = 0;
        }
    }
    RemoveInvalidPitches();
}

void PhraseNoteList::InsertTime(int32 at, int32 amount)
{
    for (PhraseNoteEvent& event : events) {
        if (event.position > at)
            event.position = ClampTick(int64(event.position) + amount);
        else if (at < EndOf(event))
            event.length = ClampTick(int64(event.length) + amount);
        if (event.position >= length)
            event.length = -1;
        else if (EndOf(event) >= length)
            event.length = length - event.position;
    }
    RemoveNegativeLengths();
}

void PhraseNoteList::DeleteTime(int32 at, int32 amount)
{
    const int64 to = int64(at) + amount;
    for (PhraseNoteEvent& event : events) {
        const int64 position = event.position;
        const int64 end = EndOf(event);
        if (position >= to) {
            event.position = ClampTick(position - amount);
        } else if (position < at) {
            if (end > to)
                event.length = ClampTick(int64(event.length) - amount);
            else if (end > at)
                event.length = ClampTick(at - position);
        } else if (end <= to) {
            event.length = -1;
        } else {
            event.position = at;
            event.length = ClampTick(end - to);
        }
    }
    RemoveNegativeLengths();
}

void PhraseNoteList::RemoveNegativeLengths()
{
    RemoveEventsIf([](const PhraseNoteEvent& event) { return event.length < 0; });
}

void PhraseNoteList::CutOutRange(int32 at, int32 amount, bool keepRemainder)
{
    const int64 to = int64(at) + amount;
    TArray<PhraseNoteEvent> remainders;
    for (PhraseNoteEvent& event : events) {
        const int64 position = event.position;
        const int64 end = EndOf(event);
        if (!(position < to && end > at))
            continue;
        if (position >= at && end <= to) {
            event.pitch = kCutPitch;
        } else if (position < at) {
            if (end > to && keepRemainder) {
                PhraseNoteEvent remainder(event);
                remainder.position = ClampTick(to);
                remainder.length = ClampTick(end - to);
                remainders.Add(std::move(remainder));
            }
            event.length = ClampTick(at - position);
        } else if (keepRemainder) {
            event.position = ClampTick(to);
            event.length = ClampTick(end - to);
        } else {
            event.pitch = kCutPitch;
        }
    }
    for (const PhraseNoteEvent& remainder : remainders)
        InsertEvent(remainder, false);
    RemoveInvalidPitches();
}

int32 PhraseNoteList::AlignToBeat()
{
    if (events.IsEmpty())
        return 0;
    const int32 shift = events[0].position / kBeat * kBeat;
    int32 first = -1;
    int32 last = -1;
    FindFirstAndLastNote(first, last);
    const int64 end = (EndOf(events[last]) + kBeat - 1) / kBeat * kBeat;
    length = ClampTick(end - shift);
    for (PhraseNoteEvent& event : events)
        event.position = ClampTick(int64(event.position) - shift);
    return shift;
}

void PhraseNoteList::FindFirstAndLastNote(int32& first, int32& last) const
{
    first = -1;
    last = -1;
    for (int32 i = 0; i < events.Count(); i++) {
        if (first < 0 || events[i].position < events[first].position)
            first = i;
        if (last < 0 || EndOf(events[i]) > EndOf(events[last]))
            last = i;
    }
}

int32 PhraseNoteList::GetEndOfNotes() const
{
    if (events.IsEmpty())
        return 0;
    int64 end = kNoNotesEnd;
    for (const PhraseNoteEvent& event : events) {
        if (IsMidiPitch(event.pitch) && EndOf(event) > end)
            end = EndOf(event);
    }
    return ClampTick(end);
}

void PhraseNoteList::InvertHorizontally(bool onlySelected)
{
    if (onlySelected) {
        auto concerned = [](const PhraseNoteEvent& event) {
            return event.IsSelected() && !event.IsLocked();
        };
        bool any = false;
        int64 earliest = 0;
        int64 latest = 0;
        for (const PhraseNoteEvent& event : events) {
            if (!concerned(event))
                continue;
            if (!any || event.position < earliest)
                earliest = event.position;
            if (!any || EndOf(event) > latest)
                latest = EndOf(event);
            any = true;
        }
        if (!any)
            return;
        for (PhraseNoteEvent& event : events) {
            if (concerned(event))
                event.position = ClampTick(latest + earliest - event.length - event.position);
        }
    } else {
        for (PhraseNoteEvent& event : events) {
            if (!event.IsLocked())
                event.position = ClampTick(int64(length) - event.length - event.position);
        }
    }
    SortEvents();
}

// Copies in rising position order go in with one pass over the list, landing where inserting
// them one by one would put each: before the first event that starts later, in the first slot
// of the free run just before that event when there is one. Copies out of order take the
// one-by-one way, and so does a copy that is itself a free slot.
void MergePhraseNoteEvents(PhraseNoteList& list, const TArray<PhraseNoteEvent>& source,
                           int32 offset, int32 limit)
{
    int32 taken = 0;
    bool rising = true;
    int32 previous = 0;
    for (const PhraseNoteEvent& event : source) {
        const int32 position = ClampTick(int64(event.position) + offset);
        if (limit >= 0 && position >= limit)
            break;
        rising = rising && (taken == 0 || position >= previous) && !event.IsFree();
        previous = position;
        taken++;
    }
    if (taken == 0)
        return;
    if (!rising || taken == 1) {
        for (int32 i = 0; i < taken; i++) {
            PhraseNoteEvent copy(source[i]);
            copy.position = ClampTick(int64(copy.position) + offset);
            list.InsertEvent(copy, false);
        }
        return;
    }
    TArray<PhraseNoteEvent>& events = list.events;
    const int32 count = events.Count();
    TArray<PhraseNoteEvent> merged;
    merged.SetGrowth(events.Growth());
    merged.Reserve(count + taken);
    int32 next = 0;    // the first event of the list not yet passed
    int32 freeRun = 0; // where the free run at the end of `merged` starts
    for (int32 i = 0; i < taken; i++) {
        PhraseNoteEvent copy(source[i]);
        copy.position = ClampTick(int64(copy.position) + offset);
        while (next < count && (events[next].IsFree() || events[next].position <= copy.position)) {
            const bool free = events[next].IsFree();
            merged.Add(std::move(events[next++]));
            if (!free)
                freeRun = merged.Count();
        }
        if (freeRun < merged.Count())
            merged[freeRun++] = std::move(copy);
        else {
            merged.Add(std::move(copy));
            freeRun = merged.Count();
        }
    }
    while (next < count)
        merged.Add(std::move(events[next++]));
    events = std::move(merged);
}

void PhraseNoteList::AppendEvents(const TArray<PhraseNoteEvent>& source)
{
    for (const PhraseNoteEvent& event : source)
        events.Add(event);
}

void AppendCopiesWithPitch(PhraseNoteList& target, TArray<int32>& indices,
                           const TArray<PhraseNoteEvent>& source, int8 pitch)
{
    if (!source.IsEmpty()) {
        for (const int32 index : indices) {
            PhraseNoteEvent copy(source.ItemAt(index));
            WriteFixedPitch(copy, pitch);
            target.events.Add(std::move(copy));
        }
    }
    indices.MakeEmpty();
}

void PhraseNoteList::InsertNoteInLargestGap(rnd_context* state)
{
    const int32 count = events.Count();
    int64 gapStart = 0;
    int64 gapEnd = length;
    int32 before = -1; // the event the gap follows; -1 before the first or in an empty list
    if (count > 0) {
        int64 largest = events[0].position > 0 ? events[0].position : INT64_MIN;
        for (int32 i = 0; i + 1 < count; i++) {
            const int64 gap = int64(events[i + 1].position) - events[i].position;
            if (gap > largest)
                largest = gap;
        }
        const int64 tail = int64(length) - events[count - 1].position;
        if (tail > largest)
            largest = tail;
        // Candidates in order: -1 for before the first event, i for after event i.
        TArray<int32> candidates;
        if (events[0].position > 0 && events[0].position >= largest)
            candidates.Add(-1);
        for (int32 i = 0; i + 1 < count; i++) {
            if (int64(events[i + 1].position) - events[i].position >= largest)
                candidates.Add(i);
        }
        if (tail >= largest)
            candidates.Add(count - 1);
        int32 pick = int32(RandomFloat(state) * float(candidates.Count()));
        pick = pick < 0 ? 0 : (pick >= candidates.Count() ? candidates.Count() - 1 : pick);
        before = candidates[pick];
        gapStart = before < 0 ? 0 : events[before].position;
        gapEnd = before + 1 < count ? events[before + 1].position : length;
    }

    const int32 grid = GapGrid(gapEnd - gapStart);
    int64 place = before < 0 ? 0 : SnapToGridCeil(ClampTick(gapStart + grid), grid);
    const int64 steps = (SnapToGridCeil(ClampTick(gapEnd - grid), grid) - place) / grid;
    if (steps != 0) {
        const int64 draw = int64(RandomFloat(state) * float(steps + 1));
        place += grid * (draw < 0 ? 0 : draw);
    }
    if (place >= gapEnd || place < gapStart)
        return; // no grid point inside the gap

    PhraseNoteEvent note;
    if (count > 0) {
        note = events[before < 0 ? 0 : before];
    } else {
        note.flags = kNoteImported;
        note.noteIndex = 60;
        note.pitch = 60;
        note.enteredPitch = 60;
        note.length = ClampTick(gapEnd - place);
    }
    note.position = ClampTick(place);
    if (EndOf(note) > length)
        note.length = ClampTick(int64(length) - place);
    if (note.length <= 0)
        return;
    InsertEvent(note, false);
}

void PhraseNoteList::ConvertToRhythm()
{
    int32 previousPosition = 0;
    for (int32 i = 0; i < events.Count(); i++) {
        PhraseNoteEvent& event = events[i];
        event.noteIndex = 60;
        event.scaleSteps = 0;
        event.semitones = 0;
        event.octave = 0;
        event.flags = kNoteGeneratedRhythm;
    }
    bool first = true;
    RemoveEventsIf([&](const PhraseNoteEvent& event) {
        const bool repeat = !first && event.position == previousPosition;
        first = false;
        previousPosition = event.position;
        return repeat;
    });
}
