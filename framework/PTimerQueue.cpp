// The timer thread. Each pass reads the time once, applies the queued commands, collects the
// timers that are due, lets go of the timer lock and fires them, then applies the commands
// queued meanwhile (the firings' own removals among them) and sleeps until the first later
// beat of the period at which a timer is due. A command queued meanwhile wakes it to apply
// the command and choose the beat again, without a pass.
//
// Only the timer thread ever touches a timer after AddTimer has queued it, so the timers need
// no lock of their own; the timer lock keeps the list consistent for CountTimers and for an
// owner that closes its gate during teardown. A timer's next firing counts from the pass's
// time, not from its previous due time, so a late pass never causes a burst of catch-ups.
//
// Commands are moved out from under the command lock before they are applied, so deleting
// a timer (and with it whatever its function object holds) never runs under that lock.
#include "framework/PTimerQueue.h"

#include <algorithm>

#include "framework/DebugCheck.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "framework/Status.h"

namespace {

// Command codes, as other threads queue them.
constexpr int32 kCommandAdd = 0;
constexpr int32 kCommandRemove = 1;
constexpr int32 kCommandTimeMark = 4;

constexpr int32 kTimerThreadLevel = 7; // below normal
constexpr int64 kMinimumPeriod = 1000;

// True for 1, 2, 4 ... 1024 whole milliseconds.
bool IsPowerOfTwoMilliseconds(int64 microseconds)
{
    if (microseconds <= 0 || microseconds % 1000 != 0)
        return false;
    const int64 milliseconds = microseconds / 1000;
    return milliseconds <= 1024 && (milliseconds & (milliseconds - 1)) == 0;
}

} // namespace

PTimerQueue::PTimerQueue(int64 period, CallDoor door)
    : fPeriod(std::max(period, kMinimumPeriod)), fDoor(std::move(door))
{
    fCommands.Grow(16);
    fCommands.SetGrowth(32);
    fApplying.Grow(16);
    fApplying.SetGrowth(32);

    fThread = new PThread("PTimerQueue", ThreadEntry, kTimerThreadLevel, this);
    fStarted = fThread->Resume() == kOK;
    if (!fStarted) {
        // No thread: timers never fire, and destruction has nothing to wait for.
        fRunning = false;
        fEnded = true;
    }
}

PTimerQueue::~PTimerQueue()
{
    DEBUG_CHECK(!fStarted || fThread->ThreadID() != CurrentThreadID(),
                "a timer queue destroyed by its own timer");
    fRunning = false;
    fWake.Wake();
    if (fStarted)
        fThread->WaitForExit();
    delete fThread;

    // Timers whose adding was never applied are owned too; the list deletes the rest.
    for (const Command& command : fCommands) {
        if (command.code == kCommandAdd && !fTimers.HasItem(command.timer))
            delete command.timer;
    }
}

int32 PTimerQueue::ThreadEntry(void* queue)
{
    static_cast<PTimerQueue*>(queue)->RunPasses();
    return 0;
}

void PTimerQueue::RunPasses()
{
    while (fRunning) {
        const int64 now = PSystemTime();
        if (fTimerLock.TryLock()) {
            ApplyCommands();
            for (timer_data* timer : fTimers) {
                if (timer->due != 0 && timer->due <= now)
                    fDue.AddItem(timer);
            }
            fTimerLock.Unlock();

            // Removals queued by the firings below are applied only after the last of
            // them, so none of these timers can be deleted before its turn.
            for (timer_data* timer : fDue)
                FireTimer(timer, now);
            fDue.FreeStorage();
        }
        if (fTimerLock.TryLock()) {
            ApplyCommands();
            fTimerLock.Unlock();
        }
        if (!fRunning)
            break;
        SleepUntilNextPass(now);
    }
    fEnded = true;
}

int64 PTimerQueue::NextPassTime(int64 lastPass) const
{
    int64 earliest = -1;
    for (const timer_data* timer : fTimers) {
        if (timer->due != 0 && (earliest < 0 || timer->due < earliest))
            earliest = timer->due;
    }
    if (earliest < 0)
        return -1;
    const int64 period = fPeriod.load(std::memory_order_relaxed);
    const int64 beats = std::max<int64>(1, (earliest - lastPass + period - 1) / period);
    return lastPass + beats * period;
}

void PTimerQueue::SleepUntilNextPass(int64 lastPass)
{
    while (fRunning) {
        const int64 next = NextPassTime(lastPass);
        int64 left = -1; // nothing runs: until a command comes
        if (next >= 0) {
            left = next - PSystemTime();
            if (left <= 0)
                return;
        }
        const bool woken = PSleepUntilWoken(left, fWake);
        if (!woken && next >= 0 && PSystemTime() >= next)
            return;
        if (fTimerLock.TryLock()) {
            ApplyCommands();
            fTimerLock.Unlock();
        }
    }
}

void PTimerQueue::FireTimer(timer_data* timer, int64 now)
{
    if (timer->due == 0 || timer->due > now)
        return;
    const int32 countBefore = timer->fireCount++;
    bool keep = true; // a door that refuses leaves the timer going
    const auto call = [&] {
        keep = timer->callback != nullptr ? timer->callback(timer->user)
                                          : timer->function(countBefore);
    };
    if (fDoor)
        fDoor(call);
    else
        call();
    if (!keep || timer->interval == 0)
        QueueCommand({kCommandRemove, timer, 0, 0});
    else if (timer->repeatLimit == -1)
        timer->due = 0;
    else if (timer->repeatLimit > 0 && timer->fireCount >= timer->repeatLimit)
        QueueCommand({kCommandRemove, timer, 0, 0});
    else
        timer->due = now + timer->interval;
}

void PTimerQueue::QueueCommand(const Command& command)
{
    {
        std::lock_guard guard(fCommandLock);
        fCommands.Add(command);
    }
    fWake.Wake();
}

void PTimerQueue::ApplyCommands()
{
    {
        std::lock_guard guard(fCommandLock);
        for (const Command& command : fCommands)
            fApplying.Add(command);
        fCommands.MakeEmpty();
    }
    if (fApplying.IsEmpty())
        return;

    for (const Command& command : fApplying) {
        switch (command.code) {
        case kCommandAdd:
            fTimers.AddItem(command.timer);
            break;
        case kCommandRemove:
            // Looked up, never dereferenced: the thread and the owner may both have queued
            // the removal of a finished timer, and the second must not delete it again.
            fTimers.RemoveItem(command.timer);
            break;
        case kCommandTimeMark:
            for (timer_data* timer : fTimers) {
                if (timer->id == command.id)
                    timer->due =
                        (timer->interval != 0 ? timer->interval : timer->delay) + command.time;
            }
            break;
        default:
            break;
        }
    }
    fApplying.MakeEmpty();
    RecomputePeriod();
}

void PTimerQueue::RecomputePeriod()
{
    // Only whole power-of-two milliseconds lower the period. A value of another length would
    // suggest one eighth of itself, rounded to such a power, but that suggestion is combined
    // by taking the larger, so it never lowers the period: it is left out here.
    int64 candidate = kDefaultPeriod;
    for (const timer_data* timer : fTimers) {
        for (const int64 value : {timer->delay, timer->interval}) {
            if (IsPowerOfTwoMilliseconds(value) && value < candidate)
                candidate = value;
        }
    }
    if (candidate < fPeriod.load(std::memory_order_relaxed))
        fPeriod.store(candidate, std::memory_order_relaxed);
}

timer_data* PTimerQueue::AddTimer(std::function<bool(int32)> function, uint32 id, int64 delay,
                                  int64 interval, int32 repeatLimit)
{
    if (!function)
        return nullptr;
    timer_data* timer = new timer_data;
    timer->id = id;
    timer->function = std::move(function);
    timer->due = PSystemTime() + delay;
    timer->delay = delay;
    timer->interval = interval;
    timer->repeatLimit = repeatLimit;
    QueueCommand({kCommandAdd, timer, id, 0});
    return timer;
}

timer_data* PTimerQueue::AddTimer(bool (*callback)(void*), void* user, uint32 id, int64 delay,
                                  int64 interval, int32 repeatLimit)
{
    if (callback == nullptr)
        return nullptr;
    timer_data* timer = new timer_data;
    timer->id = id;
    timer->callback = callback;
    timer->user = user;
    timer->due = PSystemTime() + delay;
    timer->delay = delay;
    timer->interval = interval;
    timer->repeatLimit = repeatLimit;
    QueueCommand({kCommandAdd, timer, id, 0});
    return timer;
}

void PTimerQueue::QueueTimer(timer_data* timer)
{
    if (timer != nullptr)
        QueueCommand({kCommandRemove, timer, 0, 0});
}

void PTimerQueue::QueueTimeMark()
{
    QueueCommand({kCommandTimeMark, nullptr, 'help', PSystemTime()});
}

int64 PTimerQueue::Period() const
{
    return fPeriod.load(std::memory_order_relaxed);
}

int32 PTimerQueue::CountTimers()
{
    if (!fTimerLock.TryLock())
        return 0;
    const int32 count = fTimers.Count();
    fTimerLock.Unlock();
    return count;
}

bool PTimerQueue::HasEnded() const
{
    return fEnded;
}
