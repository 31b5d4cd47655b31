// The stand-in run loops. Each walks its own lists the way its host does; where a handler's
// change would make the host's walk step on freed memory, the walk notes the fault and stops.
#include "tests/platform/vst3/StandInRunLoops.h"

#include <poll.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/vst3/InterfaceSupport.h"

using namespace vst3;

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so a wait doesn't end just short of the moment and send the loop round again with a
// timeout of 0. With 0.2 ms left the answer is 1, and a moment already past gives 0.
int32 MillisecondsUntil(Clock::time_point when)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return int32(std::max<int64>(left, 0));
}

// The readable descriptors among `descriptors`, after a poll of at most `timeout` ms.
std::vector<int32> ReadyAmong(const std::vector<int32>& descriptors, int32 timeout)
{
    std::vector<pollfd> polled;
    for (const int32 descriptor : descriptors)
        polled.push_back(pollfd{descriptor, POLLIN, 0});
    std::vector<int32> ready;
    // With nothing to poll the time is slept through instead, so a loop that has only timers
    // doesn't spin.
    if (polled.empty()) {
        if (timeout > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return ready;
    }
    // A timeout gives 0 and a failed or interrupted poll gives -1; both count as nothing ready,
    // and the caller's next pass polls again.
    if (poll(polled.data(), nfds_t(polled.size()), timeout) <= 0)
        return ready;
    for (const pollfd& entry : polled) {
        // poll reports a hang-up or an error without being asked for it. Those count as ready too,
        // so a handler hears of a descriptor whose other end is closed.
        if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            ready.push_back(entry.fd);
    }
    return ready;
}

// The descriptor of each entry of a loop's list, in the list's order.
template <typename Entries, typename Descriptor>
std::vector<int32> DescriptorsOf(const Entries& entries, Descriptor descriptor)
{
    // The loops store the descriptor in different places, as the map's key or as the second of a
    // pair, so the caller says how to get it from an entry.
    std::vector<int32> descriptors;
    for (const auto& entry : entries)
        descriptors.push_back(descriptor(entry));
    return descriptors;
}

// The handler is not owned. The due time is a moment on the steady clock, so changes to the
// system's time don't move it.
struct Timer {
    ITimerHandler* handler;
    Clock::duration interval;
    Clock::time_point due;
};

// The SDK editorhost's loop: descriptor to handler in a map, walked while the handlers run.
class MapWalkingLoop final : public StandInLoop {
public:
    using StandInLoop::StandInLoop;

    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        NoteChange("registerEventHandler");
        // The descriptor is the key: registering it again replaces its handler, while one handler
        // may hold several descriptors.
        fDescriptors[fd] = handler;
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        NoteChange("unregisterEventHandler");
        // One descriptor of the handler's, the first the map holds.
        for (auto entry = fDescriptors.begin(); entry != fDescriptors.end(); ++entry) {
            if (entry->second == handler) {
                // Returning at once matters, as the erased iterator can't be advanced. A handler
                // with three descriptors therefore needs three calls to leave entirely.
                fDescriptors.erase(entry);
                return kResultOk;
            }
        }
        return kResultFalse;
    }
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override
    {
        NoteChange("registerTimer");
        const auto interval = std::chrono::milliseconds(milliseconds);
        // Each registration gets a number of its own, so a handler may have several timers, and
        // the walk meets them in the order they were registered.
        fTimers[fNextTimer++] = Timer{handler, interval, Clock::now() + interval};
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        NoteChange("unregisterTimer");
        for (auto entry = fTimers.begin(); entry != fTimers.end(); ++entry) {
            if (entry->second.handler == handler) {
                fTimers.erase(entry);
                return kResultOk;
            }
        }
        return kResultFalse;
    }

    // Waits for descriptors until the nearest timer or the deadline, calls the handlers of the
    // ready ones, then those of the due timers. The test at the end of the loop means that even 0
    // ms makes one full pass.
    void Serve(int32 milliseconds) override
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            Clock::time_point wake = deadline;
            for (const auto& [id, timer] : fTimers)
                wake = std::min(wake, timer.due);
            fd_set readable;
            FD_ZERO(&readable);
            int32 highest = -1;
            for (const auto& [fd, handler] : fDescriptors) {
                // An fd_set has no room for such a descriptor, and setting it would write outside
                // the set, so it is left unserved.
                if (fd >= FD_SETSIZE)
                    continue;
                FD_SET(fd, &readable);
                highest = std::max(highest, fd);
            }
            const int32 timeout = MillisecondsUntil(wake);
            // Split into seconds and microseconds: 1250 ms becomes 1 s and 250000 us.
            timeval wait{timeout / 1000, (timeout % 1000) * 1000};
            // Without descriptors the first argument is 0 and select just waits. After an error
            // the set can't be relied on, which is why the walk needs a count above 0.
            const int32 count = select(highest + 1, &readable, nullptr, nullptr, &wait);
            if (count > 0) {
                for (auto entry = fDescriptors.begin(); entry != fDescriptors.end(); ++entry) {
                    if (!FD_ISSET(entry->first, &readable))
                        continue;
                    if (!Call(*entry->second, entry->first))
                        break; // the host would go on with an iterator the call erased
                }
            }
            const Clock::time_point now = Clock::now();
            for (auto entry = fTimers.begin(); entry != fTimers.end(); ++entry) {
                if (entry->second.due > now)
                    continue;
                // Set before the call, because the call may erase this entry. Counting from now
                // skips missed beats: a 20 ms timer due at 100 and served at 150 is next due at
                // 170.
                entry->second.due = now + entry->second.interval;
                if (!Call(*entry->second.handler))
                    break;
            }
        } while (Clock::now() < deadline);
    }

    std::vector<int32> Descriptors() const override
    {
        return DescriptorsOf(fDescriptors, [](const auto& entry) { return entry.first; });
    }
    int32 CountTimers() const override { return int32(fTimers.size()); }

private:
    // One handler's call in the middle of a walk; false when the lists changed during it.
    bool Call(IEventHandler& handler, int32 fd)
    {
        // Taken before the call and compared after it. The change counter goes up with every
        // registration or removal, so a difference means the handler touched the lists.
        const int64 generation = fGeneration;
        Enter();
        fCounts.descriptorCalls++;
        handler.onFDIsSet(fd);
        Leave();
        return WalkSurvives(generation, "onFDIsSet");
    }
    bool Call(ITimerHandler& handler)
    {
        const int64 generation = fGeneration;
        Enter();
        fCounts.timerCalls++;
        handler.onTimer();
        Leave();
        return WalkSurvives(generation, "onTimer");
    }
    // One counter covers both lists, so a handler that adds a timer during the descriptor walk
    // ends that walk too. Such a change leaves two faults, this one and the one NoteChange records
    // at the call itself.
    bool WalkSurvives(int64 generation, const char* call)
    {
        if (generation == fGeneration)
            return true;
        Fault(std::string("the lists the loop walks changed inside ") + call);
        return false;
    }

    std::map<int32, IEventHandler*> fDescriptors;
    std::map<int32, Timer> fTimers;
    int32 fNextTimer = 1;
};

// Loops that keep their handlers in plain lists, a handler leaving whole.
class ListLoop : public StandInLoop {
public:
    using StandInLoop::StandInLoop;

    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        NoteChange("registerEventHandler");
        // Duplicates are kept: a pair registered twice has two entries and is called for both.
        fDescriptors.push_back({handler, fd});
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        NoteChange("unregisterEventHandler");
        const size_t before = fDescriptors.size();
        // Removes every entry of the handler at once, unlike the map's loop, which drops one per
        // call. The size before and after tells whether there was any.
        std::erase_if(fDescriptors, [&](const auto& entry) { return entry.first == handler; });
        return before != fDescriptors.size() ? kResultOk : kResultFalse;
    }
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override
    {
        NoteChange("registerTimer");
        const auto interval = std::chrono::milliseconds(milliseconds);
        fTimers.push_back(Timer{handler, interval, Clock::now() + interval});
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        NoteChange("unregisterTimer");
        const size_t before = fTimers.size();
        std::erase_if(fTimers, [&](const Timer& timer) { return timer.handler == handler; });
        return before != fTimers.size() ? kResultOk : kResultFalse;
    }

    std::vector<int32> Descriptors() const override
    {
        return DescriptorsOf(fDescriptors, [](const auto& entry) { return entry.second; });
    }
    int32 CountTimers() const override { return int32(fTimers.size()); }

protected:
    std::vector<std::pair<IEventHandler*, int32>> fDescriptors;
    std::vector<Timer> fTimers;
};

// A loop that gathers first and then calls in an order of its own.
class ShufflingLoop final : public ListLoop {
public:
    // The seed fixes the sequence of random draws behind the extra calls and the shuffling, so a
    // test can choose it.
    ShufflingLoop(uint32 seed, ResizeFunction resize) : ListLoop(std::move(resize)), fRandom(seed)
    {
    }

    void Serve(int32 milliseconds) override
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            Clock::time_point wake = deadline;
            for (const Timer& timer : fTimers)
                wake = std::min(wake, timer.due);
            const std::vector<int32> ready = ReadyAmong(Descriptors(), MillisecondsUntil(wake));
            // The calls of the pass, gathered before any is made: a handler that leaves during
            // the pass is still called, as such a host calls it.
            std::vector<std::function<void()>> calls;
            for (const auto& [handler, fd] : fDescriptors) {
                const bool isReady = std::find(ready.begin(), ready.end(), fd) != ready.end();
                // Besides the ready descriptors, about one in eight of the others is called as
                // well, so a handler must cope with a call when there is nothing to read.
                if (isReady || fRandom() % 8 == 0) {
                    // The call holds copies of the handler and the descriptor, not a reference to
                    // the list's entry, which an earlier call of the pass could move or erase.
                    IEventHandler* target = handler;
                    const int32 descriptor = fd;
                    calls.push_back([this, target, descriptor] {
                        fCounts.descriptorCalls++;
                        target->onFDIsSet(descriptor);
                    });
                }
            }
            const Clock::time_point now = Clock::now();
            for (Timer& timer : fTimers) {
                if (timer.due > now)
                    continue;
                // The next due time is set while gathering, when the list can't change under the
                // walk; by the time the calls run this entry may be gone.
                timer.due = now + timer.interval;
                ITimerHandler* target = timer.handler;
                calls.push_back([this, target] {
                    fCounts.timerCalls++;
                    target->onTimer();
                });
            }
            // Descriptor and timer calls are mixed together, so a handler can't count on hearing
            // of its descriptor before its timer.
            std::shuffle(calls.begin(), calls.end(), fRandom);
            for (const std::function<void()>& call : calls) {
                Enter();
                call();
                Leave();
            }
        } while (Clock::now() < deadline);
    }

private:
    std::mt19937 fRandom;
};

// A correct loop: copies of its lists, a poll until the next timer, only handlers still there.
class CarefulLoop final : public ListLoop {
public:
    using ListLoop::ListLoop;

    void Serve(int32 milliseconds) override
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            Clock::time_point wake = deadline;
            for (const Timer& timer : fTimers)
                wake = std::min(wake, timer.due);
            // The walk goes over this copy, so a handler may register or leave while it runs
            // without upsetting the iteration.
            const auto descriptors = fDescriptors;
            const std::vector<int32> ready = ReadyAmong(Descriptors(), MillisecondsUntil(wake));
            for (const auto& [handler, fd] : descriptors) {
                // Two conditions for a call: the descriptor was ready, and the same pair is still
                // in the live list. The second leaves out a handler that an earlier call of this
                // pass removed.
                if (std::find(ready.begin(), ready.end(), fd) == ready.end() ||
                    std::find(fDescriptors.begin(), fDescriptors.end(), std::pair{handler, fd}) ==
                        fDescriptors.end())
                    continue;
                Enter();
                fCounts.descriptorCalls++;
                handler->onFDIsSet(fd);
                Leave();
            }
            // Read after the descriptor calls, so a timer that came due while they ran is served
            // in this pass.
            const Clock::time_point now = Clock::now();
            std::vector<ITimerHandler*> due;
            for (Timer& timer : fTimers) {
                if (timer.due > now)
                    continue;
                // Keeps the timer's beat but doesn't pile up missed ones. At an interval of 10, a
                // timer due at 100 and served at 103 is next due at 110; served at 150, it is due
                // at 150 and not at 110.
                timer.due = std::max(timer.due + timer.interval, now);
                due.push_back(timer.handler);
            }
            // The due handlers were gathered first because onTimer may change the list of timers.
            // Before each call the live list is asked again, so a handler that has left in the
            // meantime isn't called.
            for (ITimerHandler* handler : due) {
                if (std::none_of(fTimers.begin(), fTimers.end(),
                                 [&](const Timer& timer) { return timer.handler == handler; }))
                    continue;
                Enter();
                fCounts.timerCalls++;
                handler->onTimer();
                Leave();
            }
        } while (Clock::now() < deadline);
    }
};

} // namespace

tresult StandInLoop::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    // FUnknown is a base of both interfaces, so the way to it has to be named; it goes through
    // IPlugFrame, which gives every query for FUnknown the same pointer.
    if (ProvideInterface<FUnknown, IPlugFrame>(this, iid, obj) ||
        ProvideInterface<IPlugFrame>(this, iid, obj) || ProvideInterface<IRunLoop>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

// The host's side goes first: its resize function, if there is one, gets the width and height
// worked out from the rectangle's edges. If it refuses, the view isn't told; otherwise the view's
// own answer is the result.
tresult StandInLoop::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    if (fResize && !fResize(newSize->right - newSize->left, newSize->bottom - newSize->top))
        return kResultFalse;
    return view->onSize(newSize);
}

// Every registration and removal comes here before it changes a list. The counter rises even for a
// removal that then finds nothing, so the walks treat that as a change too.
void StandInLoop::NoteChange(const char* what)
{
    fGeneration++;
    const std::string call(what);
    // The names are compared as text, and whatever isn't one of the first three counts as a timer
    // removal. A new caller has to pass one of these exact names or add a branch.
    if (call == "registerEventHandler")
        fCounts.handlerRegistrations++;
    else if (call == "unregisterEventHandler")
        fCounts.handlerRemovals++;
    else if (call == "registerTimer")
        fCounts.timerRegistrations++;
    else
        fCounts.timerRemovals++;
    // Enter and Leave bracket the handlers' calls, so a count above 0 means that the change comes
    // from inside one of them.
    if (fInCall > 0)
        Fault(call + " from inside one of the loop's calls");
}

void StandInLoop::Fault(std::string what)
{
    fFaults.push_back(std::move(what));
}

// The loop classes are local to this source file, so callers get them through these functions and
// hold them by the base class.
std::unique_ptr<StandInLoop> MakeMapWalkingLoop(StandInLoop::ResizeFunction resize)
{
    return std::make_unique<MapWalkingLoop>(std::move(resize));
}

std::unique_ptr<StandInLoop> MakeShufflingLoop(uint32 seed, StandInLoop::ResizeFunction resize)
{
    return std::make_unique<ShufflingLoop>(seed, std::move(resize));
}

std::unique_ptr<StandInLoop> MakeCarefulLoop(StandInLoop::ResizeFunction resize)
{
    return std::make_unique<CarefulLoop>(std::move(resize));
}

// ---- the timer-polled loop ----

tresult TimerPolledLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    NoteChange("registerEventHandler");
    fDescriptors[handler] = fd; // a second descriptor of the handler replaces the first
    return kResultOk;
}

tresult TimerPolledLoop::unregisterEventHandler(IEventHandler* handler)
{
    NoteChange("unregisterEventHandler");
    fDescriptors.erase(handler);
    // Answers kResultOk even if the handler was not registered, unlike the other loops, so a
    // caller can't learn from the result whether it was there.
    return kResultOk;
}

tresult TimerPolledLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds)
{
    NoteChange("registerTimer");
    // The handler is the key, so a second timer of the same handler replaces the first and starts
    // its counter again.
    fTimers[handler] = TimerItem{milliseconds, 0};
    // The host's timer runs at the shortest interval it was ever started with, from 30 ms.
    const int32 period = fPeriod != 0 ? fPeriod : kDefaultPeriodMilliseconds;
    // The period can shrink but a removal doesn't raise it again. A first timer of 100 ms gives
    // 30, one of 10 then gives 10, and a later one of 50 leaves it at 10.
    fPeriod = std::min<int32>(period, int32(milliseconds));
    fRunning = true;
    return kResultOk;
}

tresult TimerPolledLoop::unregisterTimer(ITimerHandler* handler)
{
    NoteChange("unregisterTimer");
    fTimers.erase(handler);
    if (fTimers.empty())
        fRunning = false; // and with it every poll of the descriptors
    return kResultOk;
}

void TimerPolledLoop::Serve(int32 milliseconds)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        // Without a timer no tick is run. The time is slept away in pieces of at most the default
        // period, and the continue goes on to the test of the deadline.
        if (!fRunning) {
            std::this_thread::sleep_for(std::chrono::milliseconds(
                std::min(MillisecondsUntil(deadline), kDefaultPeriodMilliseconds)));
            continue;
        }
        RunTick(true);
    } while (Clock::now() < deadline);
}

// One beat of the host's timer: the timers first, then a look at the descriptors. With wait set,
// select may block for up to a period, which paces Serve; without it the tick just looks and
// returns.
void TimerPolledLoop::RunTick(bool wait)
{
    if (!fRunning)
        return;
    const int64 generation = fGeneration;
    for (auto& [handler, item] : fTimers) {
        // Each tick adds the nominal period and not the time that really passed. At a period of 30
        // an interval of 100 is reached on the fourth tick, at 120.
        item.counter += TimerInterval(fPeriod);
        if (item.counter < item.interval)
            continue;
        Enter();
        fCounts.timerCalls++;
        handler->onTimer();
        Leave();
        item.counter = 0;
        if (generation != fGeneration) {
            Fault("the timers the loop walks changed inside onTimer");
            return;
        }
    }
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    int32 highest = 0;
    for (const auto& [handler, fd] : fDescriptors) {
        if (fd >= FD_SETSIZE)
            continue;
        FD_SET(fd, &readable);
        FD_SET(fd, &writable);
        FD_SET(fd, &failed);
        highest = std::max(highest, fd);
    }
    const int32 timeout = wait ? fPeriod : 0;
    timeval until{timeout / 1000, (timeout % 1000) * 1000};
    // nfds is the highest descriptor, not one more: the highest is never looked at.
    if (select(highest, &readable, &writable, nullptr, &until) <= 0)
        return;
    // The third set never went to select: every descriptor it holds counts as set, so once
    // anything is ready every handler hears of its descriptor, as the host's loop does.
    for (const auto& [handler, fd] : fDescriptors) {
        // The size is tested again ahead of the sets, because such a descriptor was not put into
        // them and asking for it would read outside them.
        if (fd >= FD_SETSIZE ||
            (!FD_ISSET(fd, &readable) && !FD_ISSET(fd, &writable) && !FD_ISSET(fd, &failed)))
            continue;
        Enter();
        fCounts.descriptorCalls++;
        handler->onFDIsSet(fd);
        Leave();
        // Compared with the counter from the start of the tick, before the loop steps on to the
        // next entry, so the walk ends without using an iterator the handler may have erased.
        if (generation != fGeneration) {
            Fault("the descriptors the loop walks changed inside onFDIsSet");
            return;
        }
    }
}

std::vector<int32> TimerPolledLoop::Descriptors() const
{
    // The map is keyed by handler, so this gives one descriptor per handler, the one registered
    // last.
    return DescriptorsOf(fDescriptors, [](const auto& entry) { return entry.second; });
}

} // namespace standin
