// NoteEventSink.h — where an instance's RenderEvents writes: the lane events of
// LaneEventSink plus note events with their length, annotation tag and track id.
//
// The song model's TrackEventList is reached through TrackEventListNoteSink, written against
// the list's interface as ControllerLaneSink.h is:
//     TrackEventListNoteSink<TrackEventList> sink(events);
//     instance.RenderEvents(from, to, sink);
#pragma once

#include "phrase/ControllerLaneSink.h"

class NoteEventSink : public LaneEventSink {
public:
    // Inserted in tick order after the events of its tick, under the list's own lock. Data
    // bytes arrive in 0..127.
    virtual void InsertNoteEvent(int32 tick, int32 length, uint8 status, uint8 data1, uint8 data2,
                                 uint32 tag, int32 trackId) = 0;
};

template <typename EventList> class TrackEventListNoteSink final : public NoteEventSink {
public:
    explicit TrackEventListNoteSink(EventList& events) : fLanes(events) {}

    // Through the lane sink's batch, so that notes and lane events keep their order.
    void InsertNoteEvent(int32 tick, int32 length, uint8 status, uint8 data1, uint8 data2,
                         uint32 tag, int32 trackId) override
    {
        fLanes.Insert(tick, length, status, data2, data1, int32(tag), trackId);
    }
    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        fLanes.InsertEvent(tick, status, data2, data1);
    }
    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        return fLanes.InsertAfterTick(tick, status, data2, data1);
    }
    void RemoveControllerEvents(uint8 controller, int32 from, int32 to) override
    {
        fLanes.RemoveControllerEvents(controller, from, to);
    }
    void Flush() override { fLanes.Flush(); }

private:
    TrackEventListLaneSink<EventList> fLanes; // the list's inserts and the lane events' rules
};
