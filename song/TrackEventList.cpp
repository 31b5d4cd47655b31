// Track event lists: ordered insertion under the list's lock, open slots for the lane
// renderer, removal of one controller's events and the teardown claim.
//
// Renderers insert mostly in rising tick order, so insertion first tries the append and only
// then scans back from the end. A note-off that lands among events of its own tick goes
// before them, so that a note ending where the next one of the same pitch starts is released
// before it sounds again; at the very end it is simply appended. 1024 slots exist from the
// start and the list grows 1024 + 1.5 x capacity at a time (1024, 2560, 6400, ...), so a
// normal pass on the audio thread never allocates.
//
// InsertEvents gives the same list as one InsertEvent per event, without the scans. Within
// one tick the sequential inserts build a deque: every event but a note-off goes behind the
// events of its tick, and so does a note-off while no later tick is in the list yet (it
// "lands at the end"); any other note-off goes in front of them. Since events are only ever
// added, "a later tick is in the list" is a running maximum. So each new event gets a rank
// (front ones counting down from -1, back ones up from 1, the events already there standing
// at 0 between them), the window is sorted by (tick, rank) and merged in from the back.
#include "song/TrackEventList.h"

#include <algorithm>
#include <climits>

#include "platform/os/Thread.h"

TrackEventList::TrackEventList() : fLock(new PLooperLock)
{
    fEvents.SetGrowth(kGrowth);
    fEvents.SetCapacity(kInitialCapacity);
    TrackEvent* slots = fEvents.Data();
    for (int32 i = 0; i < fEvents.Capacity(); i++)
        slots[i] = TrackEvent();
}

TrackEventList::~TrackEventList()
{
    // Close the gate first, so that a writer on another thread gives up instead of taking
    // the lock between our release and the delete; then wait out one that holds it now.
    ClaimForTeardown();
    if (fLock->TryLock())
        fLock->Unlock();
    delete fLock;
    fLock = nullptr;
    fEvents.DeleteArray();
}

void TrackEventList::ClaimForTeardown()
{
    fLock->SetGate(os::CurrentThreadID());
}

int32 TrackEventList::FindInsertIndex(int32 tick, uint8 status) const
{
    const int32 count = fEvents.Count();
    if (count == 0 || tick >= fEvents[count - 1].tick)
        return count;
    int32 at = count - 1;
    while (at >= 0 && fEvents[at].tick > tick)
        at--;
    if (at < 0)
        return 0;
    if (status == kStatusNoteOff && fEvents[at].tick == tick) {
        while (at > 0 && fEvents[at - 1].tick == tick)
            at--;
        return at;
    }
    return at + 1;
}

TrackEvent* TrackEventList::OpenSlot(int32 index)
{
    const int32 count = fEvents.Count();
    if (index < 0 || index >= count) {
        fEvents.Add(TrackEvent());
        return &fEvents[count];
    }
    fEvents.Add(TrackEvent(), index);
    return &fEvents[index];
}

TrackEvent* TrackEventList::InsertAt(int32 index)
{
    return OpenSlot(index);
}

namespace {

// MIDI data bytes are seven bits. A note or controller number beyond them names nothing (a
// pitch that was never brought into range); a value beyond them is the nearest one.
bool IsInsertable(int32 data1)
{
    return data1 >= 0 && data1 <= 127;
}

void FillEvent(TrackEvent& slot, int32 tick, int32 length, uint8 status, int32 data2, int32 data1,
               int32 tag, int32 trackId)
{
    slot.status = status;
    slot.reserved = 0;
    slot.data1 = uint8(data1);
    slot.data2 = uint8(data2 < 0 ? 0 : (data2 > 127 ? 127 : data2));
    slot.tick = tick;
    slot.length = length;
    slot.startSample = 0;
    slot.endSample = 0;
    slot.trackId = trackId;
    slot.tag = tag;
}

// Scratch events carry their rank in startSample until the merge puts them in place.
bool GoesBefore(const TrackEvent& a, const TrackEvent& b)
{
    return a.tick != b.tick ? a.tick < b.tick : a.startSample < b.startSample;
}

} // namespace

void TrackEventList::InsertEvent(int32 tick, int32 length, uint8 status, int32 data2, int32 data1,
                                 int32 tag, int32 trackId)
{
    if (!IsInsertable(data1))
        return;
    if (!fLock->TryLock())
        return;
    InsertEventHeld(tick, length, status, data2, data1, tag, trackId);
    fLock->Unlock();
}

void TrackEventList::InsertEventHeld(int32 tick, int32 length, uint8 status, int32 data2,
                                     int32 data1, int32 tag, int32 trackId)
{
    if (!IsInsertable(data1))
        return;
    const int32 count = fEvents.Count();
    TrackEvent* slot;
    if (count == 0 || tick >= fEvents[count - 1].tick) {
        fEvents.EnsureRoom();
        fEvents.SetCount(count + 1);
        slot = &fEvents[count];
    } else {
        slot = OpenSlot(FindInsertIndex(tick, status));
    }
    FillEvent(*slot, tick, length, status, data2, data1, tag, trackId);
}

int32 TrackEventList::InsertEvents(const TrackEventInput* events, int32 count)
{
    if (events == nullptr || count <= 0)
        return 0;
    if (!fLock->TryLock())
        return -1;
    const int32 before = fEvents.Count();
    // While the window comes in rising order behind the list, every event is an append.
    int32 latest = before > 0 ? fEvents[before - 1].tick : INT32_MIN;
    int32 at = 0;
    for (; at < count; at++) {
        const TrackEventInput& in = events[at];
        if (!IsInsertable(in.data1))
            continue;
        if (in.tick < latest)
            break;
        InsertEventHeld(in.tick, in.length, in.status, in.data2, in.data1, in.tag, in.trackId);
        latest = in.tick;
    }
    const int32 appended = fEvents.Count() - before;
    if (at == count) {
        fLock->Unlock();
        return appended;
    }

    // The rest goes through the scratch run, ranked, sorted and merged.
    fScratch.SetCount(0);
    fScratch.Grow(count - at);
    int64 frontRank = -1;
    int64 backRank = 1;
    for (; at < count; at++) {
        const TrackEventInput& in = events[at];
        if (!IsInsertable(in.data1))
            continue;
        fScratch.EnsureRoom();
        const int32 index = fScratch.Count();
        fScratch.SetCount(index + 1);
        TrackEvent& event = fScratch[index];
        FillEvent(event, in.tick, in.length, in.status, in.data2, in.data1, in.tag, in.trackId);
        const bool front = in.status == kStatusNoteOff && in.tick < latest;
        event.startSample = front ? frontRank-- : backRank++;
        if (in.tick > latest)
            latest = in.tick;
    }
    const int32 added = fScratch.Count();
    std::sort(fScratch.begin(), fScratch.end(), GoesBefore);
    MergeScratch(added);
    fScratch.SetCount(0);
    fLock->Unlock();
    return appended + added;
}

// Merges the sorted scratch run into the events from the back. An event already in the list
// has rank 0: a new one of its tick goes behind it when its rank is positive.
void TrackEventList::MergeScratch(int32 added)
{
    const int32 old = fEvents.Count();
    // The capacity one insert at a time would have reached: the same steps, taken at once.
    int32 capacity = fEvents.Capacity();
    while (capacity < old + added)
        capacity = TArrayGrownCapacity(capacity, capacity, fEvents.Growth());
    fEvents.Grow(capacity);
    fEvents.SetCount(old + added);
    TrackEvent* list = fEvents.Data();
    const TrackEvent* scratch = fScratch.Data();
    int32 from = old - 1;
    int32 next = added - 1;
    int32 to = old + added - 1;
    while (next >= 0) {
        const TrackEvent& candidate = scratch[next];
        if (from >= 0 && (list[from].tick > candidate.tick ||
                          (list[from].tick == candidate.tick && candidate.startSample < 0))) {
            list[to--] = list[from--];
        } else {
            list[to] = candidate;
            list[to--].startSample = 0;
            next--;
        }
    }
}

namespace {

bool IsEventOfController(const TrackEvent& event, uint8 controller)
{
    if (controller <= 127)
        return event.status == kStatusController && event.data1 == controller;
    switch (controller) {
    case 128:
        return event.status == kStatusPitchBend;
    case 131:
        return event.status == kStatusChannelPressure;
    case 132:
        return event.status == kStatusKeyPressure;
    default:
        return false;
    }
}

} // namespace

void TrackEventList::RemoveControllerEvents(uint8 controller, int32 from, int32 to)
{
    const int32 count = fEvents.Count();
    TrackEvent* events = fEvents.Data();
    int32 read = 0;
    while (read < count && events[read].tick < from)
        read++;
    int32 write = read;
    for (; read < count && events[read].tick <= to; read++) {
        if (!IsEventOfController(events[read], controller))
            events[write++] = events[read];
    }
    if (write == read)
        return;
    for (; read < count; read++)
        events[write++] = events[read];
    fEvents.SetCount(write);
}

bool TrackEventList::Clear()
{
    if (!fLock->TryLock())
        return false;
    fEvents.SetCount(0);
    fLock->Unlock();
    return true;
}
