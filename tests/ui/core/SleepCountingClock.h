// SleepCountingClock.h — a clock for proving that a thread never sleeps: it hands every call
// on to another clock (a test's PManualClock) but the sleeps of the thread that made it, which
// it counts and returns from at once, so that a sleep where none may be fails the test
// instead of hanging it on a manual clock nobody advances.
//
//     SleepCountingClock counting;            // before the fixture whose clock it wraps:
//     Fixture f;                              // it must outlive every thread sleeping in it
//     counting.HandOnTo(&f.clock);
//     ScopedClockForTesting useCounting(&counting);
//     ...the thread that made it dispatches an event...
//     EXPECT_EQ(counting.SleepsHere(), 0);
#pragma once

#include <atomic>
#include <thread>

#include "framework/PTime.h"

class SleepCountingClock : public PClock {
public:
    void HandOnTo(PClock* inner) { fInner = inner; }
    int64 SystemTime() override { return fInner->SystemTime(); }
    void Sleep(int64 milliseconds) override
    {
        if (!Counted())
            fInner->Sleep(milliseconds);
    }
    bool SleepUntilWoken(int64 milliseconds, PSleepWake& wake) override
    {
        return !Counted() && fInner->SleepUntilWoken(milliseconds, wake);
    }
    void Interrupt(PSleepWake& wake) override { fInner->Interrupt(wake); }
    int32 SleepsHere() const { return fSleeps.load(); }

private:
    bool Counted()
    {
        if (std::this_thread::get_id() != fThread)
            return false;
        fSleeps++;
        return true;
    }

    PClock* fInner = nullptr;
    const std::thread::id fThread = std::this_thread::get_id();
    std::atomic<int32> fSleeps{0};
};
