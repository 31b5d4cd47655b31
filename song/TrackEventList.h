// TrackEventList.h — the tick-ordered MIDI events one track rendered for a window of ticks.
//
// The hand-over point between rendering and playback. Renderers insert (InsertEvent takes the
// list's lock, InsertEvents takes it once for a whole window of events, InsertEventHeld is
// for a renderer that holds it already); the playback renderer on the audio thread walks the
// list without it. 1024
// slots are allocated up front and the list grows by 1024 at a time, so a normal render pass
// never allocates. A list being destroyed closes its lock's gate first: from then on other
// threads' inserts and clears are refused and change nothing.
#pragma once

#include "framework/PLooperLock.h"
#include "framework/TArray.h"
#include "framework/Types.h"

// MIDI status bytes (channel nibble 0) of track events.
constexpr uint8 kStatusNoteOff = 0x80;
constexpr uint8 kStatusNoteOn = 0x90;
constexpr uint8 kStatusKeyPressure = 0xA0;
constexpr uint8 kStatusController = 0xB0;
constexpr uint8 kStatusProgram = 0xC0;
constexpr uint8 kStatusChannelPressure = 0xD0;
constexpr uint8 kStatusPitchBend = 0xE0;

// The tag of an event that is not a note's.
constexpr int32 kTrackEventPlainTag = 100;

struct TrackEvent {
    uint8 status = 0; // channel nibble 0; the track gives the channel
    uint8 reserved = 0;
    uint8 data1 = 0;       // note, controller or program number
    uint8 data2 = 0;       // velocity or value; 0 where there is none
    int32 tick = 0;        // song position
    int64 length = 0;      // ticks of a note-on; 0 for other events
    int64 startSample = 0; // cached by the player; 0 when inserted
    int64 endSample = 0;   // cached by the player
    int32 trackId = 0;
    int32 tag = kTrackEventPlainTag; // a note's four annotation bytes, else 100
};

// One event as InsertEvent takes it, for InsertEvents: the data bytes wide, data2 clamped and
// an event with data1 outside 0..127 dropped, exactly as there.
struct TrackEventInput {
    int32 tick = 0;
    int32 length = 0;
    uint8 status = 0;
    int32 data2 = 0;
    int32 data1 = 0;
    int32 tag = kTrackEventPlainTag;
    int32 trackId = 0;
};

class TrackEventList {
public:
    using Input = TrackEventInput; // what InsertEvents takes, for the phrase model's sinks
    static constexpr int32 kInitialCapacity = 1024;
    static constexpr int32 kGrowth = 1024;

    TrackEventList();  // 1024 open slots, a fresh lock
    ~TrackEventList(); // claims the lock, then frees the events
    TrackEventList(const TrackEventList&) = delete;
    TrackEventList& operator=(const TrackEventList&) = delete;

    // Inserts one event in tick order: after every event of its tick, except that a note-off
    // goes before the events of its tick unless it lands at the end. Note the argument order:
    // data2 before data1. Under the lock; a refused lock drops the event. The data bytes are
    // taken wide so that no caller's pitch wraps into range: an event whose data1 lies
    // outside 0..127 (a pitch never brought into range, -1000) is dropped, and data2 is held
    // inside 0..127, so nothing else reaches an output.
    void InsertEvent(int32 tick, int32 length, uint8 status, int32 data2, int32 data1, int32 tag,
                     int32 trackId);
    // InsertEvent for a caller that holds Lock() (or runs inside the render pass): no lock
    // taken, and an event at or behind the last tick is a plain append.
    void InsertEventHeld(int32 tick, int32 length, uint8 status, int32 data2, int32 data1,
                         int32 tag, int32 trackId);
    // `count` events under one hold of the lock, leaving the list (and its capacity) exactly
    // as `count` calls of InsertEvent in that order would, in O(k log k) for k new events
    // plus the list events they land among, rather than one scan and shift each. The number
    // inserted (dropped ones do not count), or -1 when the lock was refused and nothing
    // changed. Allocates only as the list grows, and a scratch run for windows that are not
    // in rising order, kept for the next one.
    int32 InsertEvents(const TrackEventInput* events, int32 count);
    // Opens a slot (all 0, tag 100) at `index`, moving later events up; -1 (or an index past
    // the end) appends. No lock: the caller holds it or runs inside the render pass.
    TrackEvent* InsertAt(int32 index);
    // Removes the events of one lane controller (0..127 controllers, 128 pitch bend, 131
    // channel pressure, 132 key pressure; any other number nothing) with from <= tick <= to.
    // No lock, as InsertAt.
    void RemoveControllerEvents(uint8 controller, int32 from, int32 to);
    // Starts a new pass: under the lock, count 0 with the storage kept. False when the lock
    // was refused; the old events then stay.
    bool Clear();

    // Reading (the player: no lock).
    int32 Count() const { return fEvents.Count(); }
    int32 Capacity() const { return fEvents.Capacity(); }
    const TrackEvent& EventAt(int32 index) const { return fEvents[index]; } // unchecked
    TrackEvent* Events() { return fEvents.Data(); }
    const TrackEvent* Events() const { return fEvents.Data(); }

    // For renderers that call InsertAt directly, and for the teardown.
    PLooperLock& Lock() { return *fLock; }
    // Closes the lock's gate to every thread but the caller's; the destructor does this first.
    void ClaimForTeardown();

private:
    TrackEvent* OpenSlot(int32 index);
    int32 FindInsertIndex(int32 tick, uint8 status) const;
    void MergeScratch(int32 count);

    TArray<TrackEvent> fEvents;  // ordered; 32-byte aligned; growth 1024
    TArray<TrackEvent> fScratch; // InsertEvents: a window's events out of order, kept
    PLooperLock* fLock;         // owned
};
