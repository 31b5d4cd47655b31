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

void PSleepWake::Wake()
{
    PClock* clock = nullptr;
    {
        std::lock_guard lock(fMutex);
        fRaised = true;
        clock = fClock;
        fChanged.notify_all();
    }
    if (clock != nullptr)
        clock->Interrupt(*this);
}

bool PSleepWake::TakeRaisedLocked()
{
    const bool raised = fRaised;
    fRaised = false;
    return raised;
}

bool PClock::SleepUntilWoken(int64 milliseconds, PSleepWake& wake)
{
    std::unique_lock lock(wake.fMutex);
    if (milliseconds < 0)
        wake.fChanged.wait(lock, [&wake] { return wake.fRaised; });
    else
        wake.fChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&wake] { return wake.fRaised; });
    return wake.TakeRaisedLocked();
}

bool PSleepUntilWoken(int64 microseconds, PSleepWake& wake)
{
    const int64 milliseconds = microseconds < 0 ? -1 : (microseconds + 999) / 1000;
    if (PClock* clock = sClock.load(std::memory_order_acquire))
        return clock->SleepUntilWoken(milliseconds, wake);
    std::unique_lock lock(wake.fMutex);
    if (milliseconds < 0) {
        wake.fChanged.wait(lock, [&wake] { return wake.fRaised; });
    } else {
        // Monotonic: a change of the wall clock neither shortens nor stretches the sleep.
        wake.fChanged.wait_until(
            lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds),
            [&wake] { return wake.fRaised; });
    }
    return wake.TakeRaisedLocked();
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
    const int64 id = fNextSleeper++;
    fSleepers.push_back({id, wakeTime, nullptr, false});
    fChanged.notify_all(); // a WaitForSleepers may be waiting for this
    fChanged.wait(lock, [this, wakeTime] { return fTime >= wakeTime || fAdvanceOnSleep; });
    if (fTime < wakeTime)
        fTime = wakeTime; // released by free-running mode
    fSleepers.erase(FindSleeperLocked(id));
}

bool PManualClock::SleepUntilWoken(int64 milliseconds, PSleepWake& wake)
{
    std::unique_lock lock(fMutex);
    ++fSleepCalls;
    {
        std::lock_guard wakeLock(wake.fMutex);
        if (wake.TakeRaisedLocked())
            return true;
        if (milliseconds == 0)
            return false;
        wake.fClock = this; // from here on a Wake reaches Interrupt
    }
    const bool forever = milliseconds < 0;
    const int64 wakeTime = forever ? INT64_MAX : fTime + milliseconds * 1000;
    if (!forever && fAdvanceOnSleep) {
        fTime = std::max(fTime, wakeTime);
        fChanged.notify_all();
    } else {
        const int64 id = fNextSleeper++;
        fSleepers.push_back({id, wakeTime, &wake, false});
        fChanged.notify_all();
        fChanged.wait(lock, [this, id, wakeTime, forever] {
            return FindSleeperLocked(id)->woken || fTime >= wakeTime ||
                   (!forever && fAdvanceOnSleep);
        });
        const auto sleeper = FindSleeperLocked(id);
        if (!sleeper->woken && fTime < wakeTime)
            fTime = wakeTime; // released by free-running mode
        fSleepers.erase(sleeper);
    }
    std::lock_guard wakeLock(wake.fMutex);
    wake.fClock = nullptr;
    return wake.TakeRaisedLocked();
}

void PManualClock::Interrupt(PSleepWake& wake)
{
    std::lock_guard lock(fMutex);
    for (Sleeper& sleeper : fSleepers) {
        if (sleeper.wake == &wake) {
            sleeper.woken = true;
            sleeper.wakeTime = fTime; // no longer ahead: it is about to run
        }
    }
    fChanged.notify_all();
}

std::vector<PManualClock::Sleeper>::iterator PManualClock::FindSleeperLocked(int64 id)
{
    return std::find_if(fSleepers.begin(), fSleepers.end(),
                        [id](const Sleeper& sleeper) { return sleeper.id == id; });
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
    return int32(std::count_if(fSleepers.begin(), fSleepers.end(), [this](const Sleeper& sleeper) {
        return sleeper.wakeTime > fTime;
    }));
}
