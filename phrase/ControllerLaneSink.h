// ControllerLaneSink.h — lets lanes render into a track event list.
//
// The phrase model sits below the song model, so it cannot name TrackEventList; this adapter
// is written against the list's interface (InsertEvent, InsertAt, RemoveControllerEvents,
// Lock, Count, EventAt, and InsertEvents with its Input where the list has them) and
// instantiated by the song model, which has the type:
//     TrackEventListLaneSink<TrackEventList> sink(events);
//     lanes->Render(offset, from, to, sink);
//
// Inserts are gathered and handed over together (InsertEvents, which leaves the list as the
// inserts one by one would), so that a renderer's out-of-order events cost no scan and shift
// each: before any other change of the list, when the batch is full, at Flush and at the end.
#pragma once

#include <type_traits>

#include "phrase/ControllerLane.h"

namespace lane_sink_detail {

// The list's InsertEvents input record, or void for a list without InsertEvents.
template <typename EventList, typename = void> struct BatchInput {
    using Type = void;
};
template <typename EventList> struct BatchInput<EventList, std::void_t<typename EventList::Input>> {
    using Type = typename EventList::Input;
};

} // namespace lane_sink_detail

template <typename EventList> class TrackEventListLaneSink final : public LaneEventSink {
public:
    explicit TrackEventListLaneSink(EventList& events) : fEvents(events) {}
    ~TrackEventListLaneSink() override { Flush(); }
    TrackEventListLaneSink(const TrackEventListLaneSink&) = delete;
    TrackEventListLaneSink& operator=(const TrackEventListLaneSink&) = delete;

    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        Insert(tick, 0, status, data2, data1, kTag, 0);
    }

    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        Flush();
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
        Flush();
        fEvents.RemoveControllerEvents(controller, from, to);
    }

    // EventList::InsertEvent, in the list's argument order, gathered into the batch.
    void Insert(int32 tick, int32 length, uint8 status, int32 data2, int32 data1, int32 tag,
                int32 trackId)
    {
        if constexpr (kBatches) {
            if (fPending == kBatch)
                Flush();
            fBatch[fPending++] = Input{tick, length, status, data2, data1, tag, trackId};
        } else {
            fEvents.InsertEvent(tick, length, status, data2, data1, tag, trackId);
        }
    }

    void Flush() override
    {
        if constexpr (kBatches) {
            if (fPending > 0)
                fEvents.InsertEvents(fBatch, fPending);
            fPending = 0;
        }
    }

private:
    using Input = typename lane_sink_detail::BatchInput<EventList>::Type;
    static constexpr bool kBatches = !std::is_void_v<Input>;
    static constexpr int32 kBatch = 64; // a window's events in few hand-overs, on the stack
    static constexpr int32 kTag = 100;  // the tag of an event that is not a note's

    EventList& fEvents; // borrowed
    std::conditional_t<kBatches, Input, char> fBatch[kBatch] = {};
    int32 fPending = 0;
};
