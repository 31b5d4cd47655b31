// PTime.h — system time in microseconds, sleeping, and the clock tests put in their place.
//
// Every PSystemTime and PSleep of the framework goes through one process-wide PClock: the
// system's, unless a test installs its own. With a PManualClock a test moves time itself,
// so loopers and timer queues run their passes exactly when it says, without real waiting.
//
//     PManualClock clock;
//     ScopedClockForTesting useClock(&clock);
//     ...start the thread that sleeps...
//     ASSERT_TRUE(clock.WaitForSleepers(1));   // it is asleep in its pass's sleep
//     clock.Advance(256000);                   // it wakes and runs one pass
//     ASSERT_TRUE(clock.WaitForSleepers(1));   // that pass is over
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "framework/Types.h"

// Microseconds since 1 January 1601 UTC of a fixed day (1 January 2024, 00:00), the time a
// PManualClock starts at unless told otherwise.
constexpr int64 kManualClockStart = 13348540800LL * 1000000;

class PClock;

// What ends a PSleepUntilWoken early. Wake from any thread; several wakes before one sleep
// count once, and the sleep lowers the flag again. One sleeper at a time.
class PSleepWake {
public:
    void Wake();

private:
    friend class PClock;
    friend class PManualClock;
    friend bool PSleepUntilWoken(int64 microseconds, PSleepWake& wake);
    bool TakeRaisedLocked(); // fMutex held: the flag, lowered

    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fRaised = false;
    PClock* fClock = nullptr; // the clock a sleep in progress waits in
};

class PClock {
public:
    virtual ~PClock() = default;
    virtual int64 SystemTime() = 0;             // microseconds since 1 January 1601 UTC
    virtual void Sleep(int64 milliseconds) = 0; // 0 or less: yield only
    // Sleeps `milliseconds` (negative: for ever) or until `wake` is raised; true when it was.
    // This one waits in real time on the wake; a clock of its own may wait in its time.
    virtual bool SleepUntilWoken(int64 milliseconds, PSleepWake& wake);
    virtual void Interrupt(PSleepWake& wake) {} // `wake` was raised while it slept here
};

// The current system time (UTC) in microseconds since 1 January 1601.
int64 PSystemTime();
// Sleeps `microseconds` truncated toward zero to whole milliseconds (999 sleeps 0, which
// only yields); returns 0.
int32 PSleep(int64 microseconds);
// Sleeps `microseconds` (rounded up to whole milliseconds; negative: for ever) or until
// `wake` is raised, whichever comes first. True when woken. A thread with nothing due sleeps
// here at no cost until another thread has something for it.
bool PSleepUntilWoken(int64 microseconds, PSleepWake& wake);

// Makes PSystemTime and PSleep use `clock`; null puts the system clock back. Returns the
// clock that was in place (null for the system's). The caller owns `clock` and keeps it
// alive until it is replaced and no thread can still be inside it.
PClock* SetClockForTesting(PClock* clock);

class ScopedClockForTesting {
public:
    explicit ScopedClockForTesting(PClock* clock) : fPrevious(SetClockForTesting(clock)) {}
    ~ScopedClockForTesting() { SetClockForTesting(fPrevious); }
    ScopedClockForTesting(const ScopedClockForTesting&) = delete;
    ScopedClockForTesting& operator=(const ScopedClockForTesting&) = delete;

private:
    PClock* fPrevious;
};

// A clock whose time moves only by Advance. Sleep blocks the calling thread until time has
// been advanced past its wake time; Sleep(0) returns at once. In free-running mode
// (SetAdvanceOnSleep) every Sleep moves time forward by its own length and returns, which
// also lets threads out of a test that no longer advances (a destructor's wait loop).
// Any thread may call anything; WaitForSleepers is the one way to wait for another thread.
class PManualClock : public PClock {
public:
    explicit PManualClock(int64 startTime = kManualClockStart);
    ~PManualClock() override; // no thread may still be sleeping in it

    int64 SystemTime() override;
    void Sleep(int64 milliseconds) override;
    // In this clock's time; a sleep for ever ends only by its wake (free-running mode too).
    // A raised wake ends the sleeper's time ahead at once, so WaitForSleepers waits until it
    // sleeps again.
    bool SleepUntilWoken(int64 milliseconds, PSleepWake& wake) override;
    void Interrupt(PSleepWake& wake) override;

    void Advance(int64 microseconds);     // wakes each sleeper whose time has come
    void SetTime(int64 time);             // also wakes; time may go back
    void SetAdvanceOnSleep(bool advance); // true also wakes the current sleepers
    // Waits (in real time, up to `timeoutMilliseconds`) until at least `count` threads
    // sleep here with their wake time still ahead. False on timeout.
    bool WaitForSleepers(int32 count, int64 timeoutMilliseconds = 10000);
    int32 Sleepers();   // threads asleep with their time ahead
    int64 SleepCalls(); // every Sleep so far, Sleep(0) included

private:
    struct Sleeper {
        int64 id;
        int64 wakeTime;
        PSleepWake* wake; // null for a plain Sleep
        bool woken;       // its wake was raised
    };
    int32 CountSleepersLocked() const;
    std::vector<Sleeper>::iterator FindSleeperLocked(int64 id);

    std::mutex fMutex;
    std::condition_variable fChanged;
    int64 fTime; // everything below guarded by fMutex
    bool fAdvanceOnSleep = false;
    std::vector<Sleeper> fSleepers; // one per sleeping thread
    int64 fNextSleeper = 0;
    int64 fSleepCalls = 0;
};
