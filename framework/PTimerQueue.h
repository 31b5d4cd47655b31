// PTimerQueue.h — a thread that fires timers after a delay and then at a fixed interval.
//
// Other threads never touch the timer list: they queue commands, which the timer thread
// applies at the start and at the end of each pass, and whenever a new one wakes it. Timer
// functions run on the timer thread with no lock of the queue held, so they may add, restart
// and remove timers themselves. Passes keep the period's beat, but the thread skips the ones
// in which nothing is due: it sleeps until the first pass that has a timer to fire, and
// without a running timer until a command arrives. Times are PSystemTime microseconds and
// the thread sleeps through PSleepUntilWoken, so a test that installs a PManualClock
// (framework/PTime.h) decides when each pass runs.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "framework/PLooperLock.h"
#include "framework/PTime.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class PThread;

// One timer. The queue owns it from AddTimer on; the caller keeps the pointer only to hand it
// to QueueTimer, and only while the timer can still be in the list (see QueueTimer).
struct timer_data {
    uint32 id = 0;                                 // four-character code, e.g. 'help'
    std::function<bool(int32 fireCount)> function; // used when there is no plain callback
    bool (*callback)(void* user) = nullptr;
    void* user = nullptr;
    int64 due = 0;         // system time of the next firing; 0 paused
    int64 delay = 0;       // from adding to the first firing
    int64 interval = 0;    // between firings; 0 fires once
    int32 repeatLimit = 0; // 0 none; -1 pause after each firing; n > 0
    int32 fireCount = 0;   // firings so far
};

class PTimerQueue {
public:
    static constexpr int64 kDefaultPeriod = 1024000; // microseconds between passes

    // Starts the timer thread at below-normal priority. A period below one millisecond is
    // raised to one, so the thread always sleeps between passes.
    // What the owner hands every timer function through: `door` calls it (under the lock of
    // what the timers touch, say) and answers true, or refuses (false) and the function is not
    // called this time; the timer goes on as though it had fired and asked to go on. Empty:
    // timer functions are called as they are.
    using CallDoor = std::function<bool(const std::function<void()>& call)>;
    explicit PTimerQueue(int64 period = kDefaultPeriod, CallDoor door = nullptr);
    // Stops the thread (waking it) and waits until it has left its loop (at most the pass
    // under way); then deletes every timer, queued ones too. Never on the timer thread.
    ~PTimerQueue();
    PTimerQueue(const PTimerQueue&) = delete;
    PTimerQueue& operator=(const PTimerQueue&) = delete;

    // Any thread. Queues a timer that first fires `delay` from now; see timer_data for the
    // interval and repeat limit. Null for an empty function or callback (nothing queued).
    timer_data* AddTimer(std::function<bool(int32)> function, uint32 id, int64 delay,
                         int64 interval, int32 repeatLimit);
    timer_data* AddTimer(bool (*callback)(void*), void* user, uint32 id, int64 delay,
                         int64 interval, int32 repeatLimit);
    // Any thread. The timer is removed and deleted at the thread's next application of
    // commands; it may still fire once before that. A timer no longer in the list (one that
    // finished and was removed) is left alone.
    void QueueTimer(timer_data* timer);
    // Any thread. Restarts every 'help' timer a full interval (its delay, when it has no
    // interval) from now: the pop-up help waits again after each pointer move.
    void QueueTimeMark();

    // For the owner and tests.
    int64 Period() const;  // lowered by timers, never raised
    int32 CountTimers();   // timers in the list now (commands applied)
    bool HasEnded() const; // the thread has left its loop

private:
    struct Command {
        int32 code;
        timer_data* timer;
        uint32 id;
        int64 time;
    };

    static int32 ThreadEntry(void* queue);
    void RunPasses();
    void SleepUntilNextPass(int64 lastPass);
    int64 NextPassTime(int64 lastPass) const; // timer thread; -1: no timer runs
    void QueueCommand(const Command& command);
    void ApplyCommands();   // timer lock held
    void RecomputePeriod(); // timer lock held
    void FireTimer(timer_data* timer, int64 now);

    std::atomic<int64> fPeriod;
    const CallDoor fDoor; // set before the thread starts, never changed
    std::atomic<bool> fRunning{true};
    std::atomic<bool> fEnded{false};
    TObjectList<timer_data*> fTimers; // owns its timers; guarded by fTimerLock
    PLooperLock fTimerLock;           // before fCommandLock
    PThread* fThread = nullptr;       // owned
    bool fStarted = false;            // the thread runs; destruction waits for it
    PSleepWake fWake;                 // a queued command, or the end
    std::mutex fCommandLock;
    TArray<Command> fCommands; // guarded by fCommandLock
    TArray<Command> fApplying; // timer thread only
    TList<timer_data*> fDue;   // timer thread only: this pass's firings
};
