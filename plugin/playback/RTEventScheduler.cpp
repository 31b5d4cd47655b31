// The event scheduler: a fixed table of 1024 slots, the pending events linked through it in
// time order, and the notes let through per tag and channel.
//
// What is delicate:
// - Three threads use the table (editing, audio, timer). Taking a slot, filling it and
//   linking it happen in one section of the lock, so no two threads ever hold the same slot;
//   the audio thread only ever attempts the lock.
// - Free slots sit on a stack, so a full table is known at once: the newest event is dropped
//   and counted, a pending one is never overwritten.
// - The held-note table is fixed as well; the audio thread marks notes in it while it
//   collects, so it cannot grow there. A pair beyond its capacity is not remembered (counted).
// - The timer belongs to this scheduler alone: connecting one editor stops only its own
//   instance's timer, and a new scheduler never restarts anybody else's.
#include "plugin/playback/RTEventScheduler.h"

#include <algorithm>
#include <cstring>

#include "framework/PTime.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

namespace {

constexpr int64 kTimerFirstTickMicroseconds = 100000;
constexpr int64 kTimerPeriodMicroseconds = 1000; // a refused lock is tried again this soon
constexpr int64 kTimerLeadMicroseconds = 300; // a tick also takes what is due this soon
constexpr int64 kTimerLongestWaitMicroseconds = 100000;

constexpr uint8 kNoteOn = 0x90;
constexpr uint8 kNoteOff = 0x80;
constexpr uint8 kControlChange = 0xB0;
constexpr uint8 kSustainPedal = 64;

// Releases a lock this scope took; a refused attempt holds nothing.
class LockHolder {
public:
    LockHolder(PLooperLock& lock, bool wait)
        : fLock(lock), fHeld(wait ? lock.TryLock() : lock.TryLockNoWait())
    {
    }
    ~LockHolder()
    {
        if (fHeld)
            fLock.Unlock();
    }
    bool IsHeld() const { return fHeld; }

private:
    PLooperLock& fLock;
    bool fHeld;
};

} // namespace

RTEventScheduler::RTEventScheduler(bool startTimer)
{
    ClearTableLocked(); // nobody else can see the table yet
    if (startTimer) {
        fRunning.store(true, std::memory_order_release);
        fTimer = std::thread([this] { TimerLoop(); });
    }
}

RTEventScheduler::~RTEventScheduler()
{
    StopTimer();
}

void RTEventScheduler::StopTimer()
{
    fRunning.store(false, std::memory_order_release);
    fTimerStop.store(true, std::memory_order_release);
    fTimerWake.Signal();
    if (fTimer.joinable())
        fTimer.join();
}

int64 RTEventScheduler::NextTimerDeadline()
{
    LockHolder lock(fLock, true);
    if (!lock.IsHeld())
        return os::MonotonicMicroseconds() + kTimerPeriodMicroseconds; // try again soon
    if (fHead == kNone)
        return os::WakeEvent::kNoDeadline;
    // Table times count microseconds of PSystemTime from fStart; the wait runs on the
    // monotonic clock. A wall clock that jumps cannot hold a due event back for long.
    const int64 wait = fSlots[fHead].time - kTimerLeadMicroseconds - NowSinceStart();
    return os::MonotonicMicroseconds() + std::clamp<int64>(wait, 0, kTimerLongestWaitMicroseconds);
}

void RTEventScheduler::TimerLoop()
{
    os::NameCurrentThread("kv-scheduler");
    const int64 firstTick = os::MonotonicMicroseconds() + kTimerFirstTickMicroseconds;
    while (!fTimerStop.load(std::memory_order_acquire) && os::MonotonicMicroseconds() < firstTick)
        fTimerWake.Wait(firstTick); // an event scheduled meanwhile waits for the first tick
    while (!fTimerStop.load(std::memory_order_acquire)) {
        OnTimer();
        fTimerWake.Wait(NextTimerDeadline());
    }
}

void RTEventScheduler::ClearTableLocked()
{
    for (int32 i = 0; i < kSchedulerSlots; i++) {
        fSlots[i] = ScheduledEvent{};
        fNext[i] = kNone;
        fFree[i] = int16(kSchedulerSlots - 1 - i); // slot 0 on top
    }
    fFreeCount = kSchedulerSlots;
    fHead = kNone;
    fTail = kNone;
    fPendingCount = 0;
}

int64 RTEventScheduler::CurrentTime() const
{
    const std::atomic<int64>* clock = fExternalClock.load(std::memory_order_acquire);
    return clock != nullptr ? clock->load(std::memory_order_acquire) : 0;
}

int64 RTEventScheduler::NowSinceStart()
{
    const int64 now = PSystemTime();
    if (fStart == 0)
        fStart = now;
    return now - fStart;
}

int64 RTEventScheduler::ToTableTime(int64 sampleTime)
{
    if (!UsesSystemClock())
        return sampleTime;
    const int64 sinceStart = NowSinceStart();
    const int64 rate = fSampleRate.load(std::memory_order_relaxed);
    return (sampleTime - CurrentTime()) * 1000000 / (rate > 0 ? rate : 48000) + sinceStart;
}

int64 RTEventScheduler::FromTableTime(int64 tableTime) const
{
    if (!UsesSystemClock())
        return tableTime;
    const int64 rate = fSampleRate.load(std::memory_order_relaxed);
    return tableTime * rate / 1000000;
}

int16 RTEventScheduler::TakeSlot()
{
    if (fFreeCount == 0)
        return kNone;
    return fFree[--fFreeCount];
}

void RTEventScheduler::FreeSlot(int16 slot)
{
    fSlots[slot].time = -1;
    fNext[slot] = kNone;
    fFree[fFreeCount++] = slot;
}

void RTEventScheduler::InsertAfter(int16 previous, int16 slot)
{
    if (previous == kNone) {
        fNext[slot] = fHead;
        fHead = slot;
    } else {
        fNext[slot] = fNext[previous];
        fNext[previous] = slot;
    }
    if (fNext[slot] == kNone)
        fTail = slot;
    fPendingCount++;
}

void RTEventScheduler::UnlinkAfter(int16 previous, int16 slot)
{
    if (previous == kNone)
        fHead = fNext[slot];
    else
        fNext[previous] = fNext[slot];
    if (fTail == slot)
        fTail = previous;
    fPendingCount--;
}

void RTEventScheduler::InsertSorted(int16 slot)
{
    // After every event at or before the new time: equal times leave first in, first out.
    const int64 time = fSlots[slot].time;
    if (fTail != kNone && fSlots[fTail].time <= time) {
        InsertAfter(fTail, slot);
        return;
    }
    int16 previous = kNone;
    for (int16 at = fHead; at != kNone && fSlots[at].time <= time; at = fNext[at])
        previous = at;
    InsertAfter(previous, slot);
}

bool RTEventScheduler::ScheduleLocked(int64 time, uint8 status, uint8 channel, uint8 data1,
                                      uint8 data2, int32 tag)
{
    const int16 slot = TakeSlot();
    if (slot == kNone) {
        fDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    fSlots[slot] = ScheduledEvent{ToTableTime(time), tag, status, channel, data1, data2};
    InsertSorted(slot);
    if (fHead == slot && fRunning.load(std::memory_order_relaxed))
        fTimerWake.Signal(); // the timer sleeps until the event due first; this one is earlier
    return true;
}

bool RTEventScheduler::ScheduleEvent(int64 time, uint8 status, uint8 channel, uint8 data1,
                                     uint8 data2, int32 tag)
{
    LockHolder lock(fLock, true);
    if (!lock.IsHeld())
        return false;
    return ScheduleLocked(time, status, channel, data1, data2, tag);
}

HeldNoteRecord* RTEventScheduler::FindHeldNotes(int32 tag, uint8 channel)
{
    for (int32 i = 0; i < fHeldCount; i++) {
        if (fHeld[i].tag == tag && fHeld[i].channel == channel)
            return &fHeld[i];
    }
    return nullptr;
}

void RTEventScheduler::MarkHeldNote(uint8 note, uint8 channel, int32 tag)
{
    if (note > 127)
        return;
    HeldNoteRecord* record = FindHeldNotes(tag, channel);
    if (record == nullptr) {
        if (fHeldCount == kHeldNoteRecords) {
            fDroppedHeld.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        record = &fHeld[fHeldCount++];
        record->tag = tag;
        record->channel = channel;
        std::memset(record->notes, 0, sizeof(record->notes));
    }
    record->notes[note] = 1;
}

bool RTEventScheduler::AllNotesOffLocked(int64 time, uint8 channel, int32 tag)
{
    const int64 at = ToTableTime(time);
    // Cancel what this tag and channel would still play after `time`, and any stray free time.
    int16 previous = kNone;
    for (int16 slot = fHead; slot != kNone;) {
        const int16 next = fNext[slot];
        const ScheduledEvent& event = fSlots[slot];
        if (event.time < 0 || (event.time > at && event.channel == channel && event.tag == tag)) {
            UnlinkAfter(previous, slot);
            FreeSlot(slot);
        } else {
            previous = slot;
        }
        slot = next;
    }
    // The new events sit together in front of the first later event: each one in front of the
    // one made before it, or, with nothing later pending, appended in the order made.
    int16 before = kNone;
    bool append = true;
    for (int16 slot = fHead; slot != kNone; slot = fNext[slot]) {
        if (fSlots[slot].time > at) {
            append = false;
            break;
        }
        before = slot;
    }
    bool allFitted = true;
    auto add = [&](uint8 status, uint8 data1) {
        const int16 slot = TakeSlot();
        if (slot == kNone) {
            fDropped.fetch_add(1, std::memory_order_relaxed);
            allFitted = false;
            return;
        }
        fSlots[slot] = ScheduledEvent{at, tag, status, channel, data1, 0};
        InsertAfter(append ? fTail : before, slot);
    };
    add(kControlChange, kSustainPedal);
    if (HeldNoteRecord* held = FindHeldNotes(tag, channel)) {
        for (int32 note = 0; note < 128; note++) {
            if (held->notes[note] == 0)
                continue;
            held->notes[note] = 0;
            add(kNoteOff, uint8(note));
        }
    }
    return allFitted;
}

bool RTEventScheduler::ScheduleAllNotesOff(int64 time, uint8 channel, int32 tag)
{
    LockHolder lock(fLock, true);
    return lock.IsHeld() && AllNotesOffLocked(time, channel, tag);
}

bool RTEventScheduler::TryScheduleAllNotesOff(int64 time, uint8 channel, int32 tag)
{
    LockHolder lock(fLock, false);
    return lock.IsHeld() && AllNotesOffLocked(time, channel, tag);
}

int32 RTEventScheduler::CollectDue(int64 until, ScheduledEvent* out, int32 capacity)
{
    LockHolder lock(fLock, false);
    if (!lock.IsHeld())
        return 0;
    const uint64 limit = uint64(ToTableTime(until));
    int32 count = 0;
    int16 previous = kNone;
    for (int16 slot = fHead; slot != kNone && count < capacity;) {
        const int16 next = fNext[slot];
        ScheduledEvent& event = fSlots[slot];
        // The list is in time order, so past the first event that is not yet due only events
        // of negative time could still compare lower, and those sort before it.
        if (event.time >= 0 && int64(limit) >= 0 && uint64(event.time) >= limit)
            break;
        if (uint64(event.time) < limit) {
            if (event.status == kNoteOn)
                MarkHeldNote(event.data1, event.channel, event.tag);
            out[count] = event;
            out[count].time = FromTableTime(event.time);
            count++;
            UnlinkAfter(previous, slot);
            FreeSlot(slot);
        } else {
            previous = slot;
        }
        slot = next;
    }
    return count;
}

void RTEventScheduler::OnTimer()
{
    if (!fRunning.load(std::memory_order_acquire))
        return;
    LockHolder lock(fLock, false);
    if (!lock.IsHeld())
        return;
    const int64 deadline =
        UsesSystemClock() ? NowSinceStart() + kTimerLeadMicroseconds : CurrentTime();
    while (fRunning.load(std::memory_order_relaxed) && fHead != kNone) {
        const int16 slot = fHead;
        const ScheduledEvent& event = fSlots[slot];
        if (event.time > deadline)
            break;
        if (event.status == kNoteOn)
            MarkHeldNote(event.data1, event.channel, event.tag);
        UnlinkAfter(kNone, slot);
        FreeSlot(slot);
    }
}

void RTEventScheduler::SwitchToSampleClock(const std::atomic<int64>* sampleCounter,
                                           int32 sampleRate)
{
    fSystemClock.store(false, std::memory_order_release);
    StopTimer();
    {
        LockHolder lock(fLock, true);
        if (lock.IsHeld())
            ClearTableLocked();
    }
    if (sampleRate > 0)
        fSampleRate.store(sampleRate, std::memory_order_relaxed);
    fExternalClock.store(sampleCounter, std::memory_order_release);
}

int32 RTEventScheduler::PendingCount()
{
    LockHolder lock(fLock, true);
    return lock.IsHeld() ? fPendingCount : 0;
}

bool RTEventScheduler::IsNoteHeld(int32 tag, uint8 channel, int32 note)
{
    LockHolder lock(fLock, true);
    if (!lock.IsHeld() || note < 0 || note > 127)
        return false;
    const HeldNoteRecord* record = FindHeldNotes(tag, channel);
    return record != nullptr && record->notes[note] != 0;
}
