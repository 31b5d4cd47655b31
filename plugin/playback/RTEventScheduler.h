// RTEventScheduler.h — MIDI events waiting for their time, one table per plug-in object.
//
// The editing thread schedules preview notes and channel silencing; the audio thread
// collects what falls into its block (the renderer holder writes them out) and may schedule
// the note-offs of a stopping renderer. Until the editor connects its preview output the
// scheduler runs on the system clock and a timer thread of its own takes due events out
// (nobody plays them yet), sleeping until the event due first; from then on it runs on the holder's
// sample counter and only the audio thread takes events out.
//
// Times handed in and out are samples of the holder's sample counter in both modes; in
// system-clock mode the scheduler converts them to microseconds since its first use.
//
// Threads: every operation takes the scheduler's lock; the audio-thread ones never wait for
// it (a refusal skips the work: nothing collected, nothing scheduled). A slot is taken,
// filled and linked in one lock section, so two threads never take the same slot. A full
// table drops the newest event and counts it.
#pragma once

#include <atomic>
#include <thread>

#include "framework/PLooperLock.h"
#include "framework/Types.h"
#include "platform/os/WakeEvent.h"
#include "plugin/RealTimeLimits.h"

// One slot. A negative time marks a free slot.
struct ScheduledEvent {
    int64 time = -1;   // samples (or microseconds inside the table in system-clock mode)
    int32 tag = 0;     // the instrument's or track's tag
    uint8 status = 0;  // MIDI status with channel bits 0: 0x80, 0x90, 0xB0, ...
    uint8 channel = 0; // bus << 4 | MIDI channel
    uint8 data1 = 0;
    uint8 data2 = 0;
};

// Which notes of one tag and channel a note-on was let through for.
struct HeldNoteRecord {
    int32 tag;
    int16 channel;
    uint8 notes[128]; // 1: held
};

class RTEventScheduler {
public:
    // Host UI thread. Starts on the system clock; with `startTimer` its timer thread ticks from
    // 100 ms on whenever an event falls due (tests drive OnTimer themselves without it).
    explicit RTEventScheduler(bool startTimer = true);
    // Stops the timer thread and waits for it. Not on the audio thread.
    ~RTEventScheduler();
    RTEventScheduler(const RTEventScheduler&) = delete;
    RTEventScheduler& operator=(const RTEventScheduler&) = delete;

    // Editing threads; wait for the lock. False when refused or when the table is full.
    bool ScheduleEvent(int64 time, uint8 status, uint8 channel, uint8 data1, uint8 data2,
                       int32 tag);
    // Cancels the events of `channel` and `tag` later than `time`, then schedules at `time` a
    // sustain-off and a note-off for every note let through for them. False when refused (or
    // when some of the new events found no slot; those are dropped and counted).
    bool ScheduleAllNotesOff(int64 time, uint8 channel, int32 tag);

    // Audio thread; never waits. The same as above, false when the lock is busy.
    bool TryScheduleAllNotesOff(int64 time, uint8 channel, int32 tag);
    // Moves every event due before `until` (unsigned comparison) into `out`, in time order
    // (equal times first scheduled, first out), at most `capacity`; their slots are free on
    // return. Note-ons are remembered for a later all-notes-off. 0 when the lock is busy.
    int32 CollectDue(int64 until, ScheduledEvent* out, int32 capacity);

    // Timer thread (and tests): takes the due events out without sending them anywhere.
    void OnTimer();

    // The editor connects its output, editing thread: stops and joins the timer thread, frees
    // every slot, and from now on reads the time from `sampleCounter` (the holder's; it
    // outlives the scheduler). `sampleRate` is kept for the conversions of the system clock.
    void SwitchToSampleClock(const std::atomic<int64>* sampleCounter, int32 sampleRate);

    // The holder's sample counter once connected, 0 before. Any thread.
    int64 CurrentTime() const;
    bool UsesSystemClock() const { return fSystemClock.load(std::memory_order_acquire); }
    bool IsTimerRunning() const { return fRunning.load(std::memory_order_acquire); }

    // Statistics and checks, any thread.
    int64 DroppedEventCount() const { return fDropped.load(std::memory_order_relaxed); }
    int64 DroppedHeldNoteCount() const { return fDroppedHeld.load(std::memory_order_relaxed); }
    int32 PendingCount();                                  // waits for the lock
    bool IsNoteHeld(int32 tag, uint8 channel, int32 note); // waits for the lock

private:
    static constexpr int16 kNone = -1;

    bool ScheduleLocked(int64 time, uint8 status, uint8 channel, uint8 data1, uint8 data2,
                        int32 tag);
    bool AllNotesOffLocked(int64 time, uint8 channel, int32 tag);
    int16 TakeSlot();
    void FreeSlot(int16 slot);
    void InsertSorted(int16 slot);
    void InsertAfter(int16 previous, int16 slot); // kNone: at the front
    void UnlinkAfter(int16 previous, int16 slot);
    void MarkHeldNote(uint8 note, uint8 channel, int32 tag);
    HeldNoteRecord* FindHeldNotes(int32 tag, uint8 channel);
    void ClearTableLocked();
    // System-clock conversions; lock held.
    int64 ToTableTime(int64 sampleTime);
    int64 FromTableTime(int64 tableTime) const;
    int64 NowSinceStart();
    void TimerLoop();
    int64 NextTimerDeadline(); // the timer's next wake-up on the monotonic clock
    void StopTimer();

    PLooperLock fLock; // guards everything below it up to the timer fields
    ScheduledEvent fSlots[kSchedulerSlots];
    int16 fNext[kSchedulerSlots]; // the pending list, linked through the slots
    int16 fHead = kNone;          // earliest pending event
    int16 fTail = kNone;          // latest pending event
    int32 fPendingCount = 0;
    int16 fFree[kSchedulerSlots]; // free slots, a stack: taking and freeing cost O(1)
    int32 fFreeCount = 0;
    HeldNoteRecord fHeld[kHeldNoteRecords];
    int32 fHeldCount = 0;
    int64 fStart = 0; // system time of the first use in system-clock mode; 0 before

    std::atomic<const std::atomic<int64>*> fExternalClock{nullptr};
    std::atomic<int32> fSampleRate{48000};
    std::atomic<bool> fSystemClock{true};
    std::atomic<bool> fRunning{false}; // this scheduler's timer ticks; no other object's
    std::atomic<int64> fDropped{0};
    std::atomic<int64> fDroppedHeld{0};

    os::WakeEvent fTimerWake; // an earlier event or the stop; never waits, so any thread raises it
    std::atomic<bool> fTimerStop{false};
    std::thread fTimer;
};
