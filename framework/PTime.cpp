// System time, sleep and the replaceable clock. The clock pointer is an atomic so tests can
// swap it while framework threads read it; the system clock is the null pointer, so no
// clock object has to outlive static destruction.

#include "framework/PTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "framework/Status.h"
#include "platform/os/Clock.h"

namespace {

std::atomic<PClock*> sClock{nullptr};

} // namespace

int64 PSystemTime()
{
    if (PClock* clock = sClock.load(std::memory_order_acquire))
        return clock->SystemTime();
    return os::WallTimeMicroseconds();
}

int32 PSleep(int64 microseconds)
{
    const int64 milliseconds = microseconds / 1000; // C++ division truncates toward zero
    if (PClock* clock = sClock.load(std::memory_order_acquire))
        clock->Sleep(milliseconds);
    else
        os::SleepMilliseconds(milliseconds);
    return kOK;
}

PClock* SetClockForTesting(PClock* clock)
{
    return sClock.exchange(clock, std::memory_order_acq_rel);
}

PManualClock::PManualClock(int64 startTime) : fTime(startTime) {}

PManualClock::~PManualClock() = default;

int64 PManualClock::SystemTime()
{
    std::lock_guard lock(fMutex);
    return fTime;
}

void PManualClock::Sleep(int64 milliseconds)
{
    std::unique_lock lock(fMutex);
    ++fSleepCalls;
    if (milliseconds <= 0)
        return;
    const int64 wakeTime = fTime + milliseconds * 1000;
    if (fAdvanceOnSleep) {
        fTime = std::max(fTime, wakeTime);
        fChanged.notify_all();
        return;
    }
    fWakeTimes.push_back(wakeTime);
    fChanged.notify_all(); // a WaitForSleepers may be waiting for this
    fChanged.wait(lock, [this, wakeTime] { return fTime >= wakeTime || fAdvanceOnSleep; });
    if (fTime < wakeTime)
        fTime = wakeTime; // released by free-running mode
    fWakeTimes.erase(std::find(fWakeTimes.begin(), fWakeTimes.end(), wakeTime));
}

void PManualClock::Advance(int64 microseconds)
{
    std::lock_guard lock(fMutex);
    fTime += microseconds;
    fChanged.notify_all();
}

void PManualClock::SetTime(int64 time)
{
    std::lock_guard lock(fMutex);
    fTime = time;
    fChanged.notify_all();
}

void PManualClock::SetAdvanceOnSleep(bool advance)
{
    std::lock_guard lock(fMutex);
    fAdvanceOnSleep = advance;
    fChanged.notify_all();
}

bool PManualClock::WaitForSleepers(int32 count, int64 timeoutMilliseconds)
{
    std::unique_lock lock(fMutex);
    return fChanged.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                             [this, count] { return CountSleepersLocked() >= count; });
}

int32 PManualClock::Sleepers()
{
    std::lock_guard lock(fMutex);
    return CountSleepersLocked();
}

int64 PManualClock::SleepCalls()
{
    std::lock_guard lock(fMutex);
    return fSleepCalls;
}

int32 PManualClock::CountSleepersLocked() const
{
    return int32(std::count_if(fWakeTimes.begin(), fWakeTimes.end(),
                               [this](int64 wakeTime) { return wakeTime > fTime; }));
}
