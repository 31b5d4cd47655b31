// Track event lists: ordered insertion under the list's lock, open slots for the lane
// renderer, removal of one controller's events and the teardown claim.
//
// Renderers insert mostly in rising tick order, so insertion first tries the append and only
// then scans back from the end. A note-off that lands among events of its own tick goes
// before them, so that a note ending where the next one of the same pitch starts is released
// before it sounds again; at the very end it is simply appended. 1024 slots exist from the
// start and the list grows 1024 + 1.5 x capacity at a time (1024, 2560, 6400, ...), so a
// normal pass on the audio thread never allocates.
#include "song/TrackEventList.h"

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

void TrackEventList::InsertEvent(int32 tick, int32 length, uint8 status, int32 data2, int32 data1,
                                 int32 tag, int32 trackId)
{
    // MIDI data bytes are seven bits. A note or controller number beyond them names nothing
    // (a pitch that was never brought into range); a value beyond them is the nearest one.
    if (data1 < 0 || data1 > 127)
        return;
    data2 = data2 < 0 ? 0 : (data2 > 127 ? 127 : data2);
    if (!fLock->TryLock())
        return;
    TrackEvent* slot = OpenSlot(FindInsertIndex(tick, status));
    slot->status = status;
    slot->reserved = 0;
    slot->data1 = uint8(data1);
    slot->data2 = uint8(data2);
    slot->tick = tick;
    slot->length = length;
    slot->startSample = 0;
    slot->endSample = 0;
    slot->trackId = trackId;
    slot->tag = tag;
    fLock->Unlock();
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
