// ControllerLaneSink.h — lets lanes render into a track event list.
//
// The phrase model sits below the song model, so it cannot name TrackEventList; this adapter
// is written against the list's interface (InsertEvent, InsertAt, RemoveControllerEvents,
// Lock, Count, EventAt) and instantiated by the song model, which has the type:
//     TrackEventListLaneSink<TrackEventList> sink(events);
//     lanes->Render(offset, from, to, sink);
#pragma once

#include "phrase/ControllerLane.h"

template <typename EventList> class TrackEventListLaneSink final : public LaneEventSink {
public:
    explicit TrackEventListLaneSink(EventList& events) : fEvents(events) {}

    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        fEvents.InsertEvent(tick, 0, status, data2, data1, kTag, 0);
    }

    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        if (!fEvents.Lock().TryLock())
            return false;
        // Lanes render in rising tick order, so the place is almost always the end.
        int32 index = fEvents.Count();
        while (index > 0 && fEvents.EventAt(index - 1).tick > tick)
            index--;
        auto* slot = fEvents.InsertAt(index);
        slot->status = status;
        slot->data1 = data1;
        slot->data2 = data2;
        slot->tick = tick;
        slot->length = 0;
        slot->tag = kTag;
        slot->trackId = 0;
        fEvents.Lock().Unlock();
        return true;
    }

    void RemoveControllerEvents(uint8 controller, int32 from, int32 to) override
    {
        fEvents.RemoveControllerEvents(controller, from, to);
    }

private:
    static constexpr int32 kTag = 100; // the tag of an event that is not a note's
    EventList& fEvents;                // borrowed
};
