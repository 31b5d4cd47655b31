// RTMidiEventHandler.h — incoming MIDI: the process-wide table of held keys and the worker
// thread that offers each message to the registered input handlers.
//
// Every plug-in object's audio thread hands the channel messages of its blocks to
// HandleMIDIIn, which keeps the held-key table and queues the message with a snapshot of the
// table; the worker offers it to the handlers in registration order. No part of the system
// registers a handler yet, so messages end with the worker; the table is kept all the same.
//
// Life: the handler is made at start-up (Get, host UI thread) and lives until the module is
// left for the last time (Destroy), so no audio thread can see it disappear. The worker runs from
// the first editor of the process to the last (AddEditor / RemoveEditor); while none runs, messages
// still update the table and are not queued.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/PLooperLock.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "platform/os/WakeEvent.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/RealTimeQueue.h"

// A handler returns true when it consumed the message; it may change it.
using MidiInputHandler = bool (*)(void* context, unsigned int& message, int heldCount,
                                  signed char* heldKeys);

struct midi_handler_info {
    MidiInputHandler handler;
    void* context;
};

// One queued message, 140 bytes.
struct MidiInRecord {
    int32 message; // status | data 1 << 8 | data 2 << 16
    int32 time;    // milliseconds of the monotonic clock
    int32 heldCount;
    int8 heldKeys[128];
};
static_assert(sizeof(MidiInRecord) == 140);

class RTMidiEventHandler;

class MIDIInAsyncProcessor {
public:
    explicit MIDIInAsyncProcessor(RTMidiEventHandler* owner);
    ~MIDIInAsyncProcessor(); // stops the worker

    void Start(); // starts the worker; editing thread
    // Ends the worker: returns once it has left its loop; the queue is emptied. Editing thread.
    void Stop();
    bool IsRunning() const { return fRunning.load(std::memory_order_acquire); }

    // Any thread, the audio thread too; never waits. False (dropped, counted) when the queue
    // is full or no worker runs.
    bool Enqueue(int32 message, int32 time);
    // The worker (and tests): offers the message to every handler; true when none consumed it.
    bool HandleSingleEvent(unsigned int& message, int heldCount, signed char* heldKeys);

    int64 HandledCount() const { return fHandled.load(std::memory_order_relaxed); }
    int64 DroppedCount() const { return fDropped.load(std::memory_order_relaxed); }

private:
    void WorkerLoop();

    RTMidiEventHandler* fOwner;
    std::atomic<bool> fRunning{false};
    os::WakeEvent fWake; // a queued message or a stop; the worker sleeps on it
    RealTimeQueue<MidiInRecord, kMidiInputQueueCapacity> fQueue;
    std::atomic<int64> fHandled{0};
    std::atomic<int64> fDropped{0};
    std::thread fWorker;
};

class RTMidiEventHandler {
public:
    // The process's handler, made on the first call. Host UI thread at start-up (and any
    // editing thread later); the audio thread uses Existing.
    static RTMidiEventHandler* Get();
    static RTMidiEventHandler* Existing(); // null before start-up; never makes it
    // Stops the worker and deletes the handler. Only while no audio thread can call
    // HandleMIDIIn (the module's last exit); the next Get makes a new one.
    static void Destroy();

    // Audio thread. A channel message (status below 0xF0): a note-on with velocity 0 counts
    // as a note-off; note-ons and note-offs update the table (a key number above 127 is not a
    // key and leaves it alone); then the message is queued for the worker.
    static void HandleMIDIIn(uint32 message);

    // The editor count, editing threads: the first editor starts the worker, the last stops
    // it (waiting until it has ended) and removes the handlers.
    void AddEditor();
    void RemoveEditor();

    // Handlers, editing threads. A removed handler is never called after RemoveHandler returns.
    void AddHandler(MidiInputHandler handler, void* context);
    void RemoveHandler(MidiInputHandler handler, void* context);

    // Any thread; a snapshot.
    int8 HeldKey(int32 note) const;
    int32 HeldCount() const { return fHeldCount.load(std::memory_order_relaxed); }
    void CopyHeldKeys(int8* keys) const; // 128 bytes
    MIDIInAsyncProcessor& Processor() { return fProcessor; }
    // Forgets every held key (tests).
    void ResetHeldKeys();

private:
    friend class MIDIInAsyncProcessor;

    RTMidiEventHandler();
    void Handle(uint32 message);

    std::atomic<int8> fHeldKeys[128];
    std::atomic<int32> fHeldCount{0}; // note-ons minus note-offs, not clamped
    PLooperLock fHandlerLock;
    TObjectList<midi_handler_info*> fHandlers; // owns its entries; null entries are removed
    std::mutex fEditorMutex;
    int32 fEditors = 0; // guarded by fEditorMutex
    MIDIInAsyncProcessor fProcessor;
};
