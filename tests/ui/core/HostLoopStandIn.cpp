/*
 * Runs a poll loop on a thread of its own and times it. Start launches the thread and waits until
 * it has taken its role; Stop raises a flag, wakes the poll and joins. Control and figures cross
 * between threads through atomics: the loop writes the figures, and a reset is a request it
 * carries out on its next pass. A pass waits, dispatches if the kit needs it, then serves the
 * timer if due.
 */
#include "HostLoopStandIn.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "ui/core/UIApplicationKit.h"

namespace {

int64 Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The time the calling thread has waited, ready to run, for a processor, in microseconds
// (the kernel's schedstat run delay); 0 where the kernel keeps none.
int64 RunDelay()
{
    // The path resolves to the thread that opens it, so each thread needs a descriptor of its own.
    thread_local const int descriptor = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    char text[128];
    const ssize_t length = pread(descriptor, text, sizeof text - 1, 0);
    if (length <= 0)
        return 0;
    text[length] = 0;
    unsigned long long running = 0, waiting = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
        return 0;
    return int64(waiting / 1000);
}

} // namespace

HostLoopStandIn::HostLoopStandIn(UIApplicationKit& kit, int64 periodMicroseconds)
    : fKit(kit), fPeriod(periodMicroseconds)
{
}

HostLoopStandIn::~HostLoopStandIn()
{
    Stop();
}

void HostLoopStandIn::Start()
{
    if (fThread.joinable())
        return;
    fStop.store(false);
    PSemaphore started;
    fThread = std::thread([this, &started] {
        if (fKit.Application() != nullptr)
            fKit.Application()->AdoptApplicationThread();
        started.Release();
        Run();
    });
    started.Acquire();
}

void HostLoopStandIn::Stop()
{
    if (!fThread.joinable())
        return;
    fStop.store(true);
    fKit.Kit().Wake();
    fThread.join();
}

void HostLoopStandIn::ResetTimer()
{
    fReset.store(true);
}

int64 HostLoopStandIn::LongestGap() const
{
    // Counting the open gap shows a stalled loop at once: 12000 recorded and 50000 since the last
    // call give 50000.
    return std::max(fLongestGap.load(), Now() - fLastCall.load());
}

void HostLoopStandIn::Run()
{
    int64 last = Now();
    int64 lastDelay = RunDelay();
    fLastCall.store(last);
    int64 next = last + fPeriod;
    std::vector<pollfd> polled;
    int64 now = last;
    while (!fStop.load()) {
        if (fReset.exchange(false)) {
            fCalls.store(0);
            fLongestGap.store(0);
            fLongestHeld.store(0);
            fLongestDispatch.store(0);
            last = now;
            lastDelay = RunDelay();
            fLastCall.store(now);
            next = now + fPeriod;
        }
        // The kit's due work and the loop's own timer, whichever comes first.
        const int32 kitDue = fKit.Kit().NextPollTimeout();
        // Rounded up to whole milliseconds: with 1 microsecond left it waits 1 ms, where rounding
        // down would spin on a zero timeout.
        int64 timeout = std::max<int64>(0, (next - now + 999) / 1000);
        if (kitDue >= 0)
            timeout = std::min<int64>(timeout, kitDue);
        polled.clear();
        for (const int32 descriptor : fKit.Kit().Descriptors())
            polled.push_back(pollfd{descriptor, POLLIN, 0});
        const int ready = poll(polled.data(), polled.size(), int(timeout));
        now = Now();
        // With the kit due in 4 ms and the timer in 10, the poll waits 4 and its timeout
        // dispatches; with the kit due in 12 it waits 10, and a timeout serves only the timer.
        if (ready > 0 || kitDue == 0 || (kitDue > 0 && timeout == kitDue)) {
            const int64 delay = RunDelay();
            fKit.Dispatch();
            const int64 after = Now();
            // A dispatch of 9000 on the wall clock, during which the run delay grew by 2500, was
            // held for 6500.
            const int64 held = after - now - (RunDelay() - delay);
            fLongestDispatch.store(std::max(fLongestDispatch.load(), held));
            now = after;
        }
        if (now >= next) {
            const int64 delay = RunDelay();
            fLongestGap.store(std::max(fLongestGap.load(), now - last));
            fLongestHeld.store(std::max(fLongestHeld.load(), now - last - (delay - lastDelay)));
            fCalls.fetch_add(1);
            last = now;
            lastDelay = delay;
            fLastCall.store(now);
            // Counted from this call rather than from the missed due time, so a late loop does not
            // make up lost calls in a burst.
            next = now + fPeriod;
        }
    }
}
