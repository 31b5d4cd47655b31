// HostLoopStandIn.h — a host's UI run loop in miniature, on a thread of its own. It becomes
// the application thread, polls the window kit's descriptors and dispatches when one is
// readable or the kit has something due (what a plug-in view's event handler and timer do),
// and between them serves a timer of its own every period, noting the longest gap between two
// of its calls. A handler that keeps the thread (a press polling the pointer until the
// release) shows as a gap as long as the press.
//
// Each gap is measured twice: on the wall clock, and as the loop itself held it, which leaves
// out the time the thread waited, ready to run, for a processor the system gave others (the
// kernel's run delay of the thread, /proc/thread-self/schedstat). On a loaded machine the
// first grows with the load; the second only with what the loop did, sleeps included: a
// handler that waits for the pointer inside a press holds it as long.
#pragma once

#include <atomic>
#include <thread>

#include "framework/Types.h"

class UIApplicationKit;

class HostLoopStandIn {
public:
    // The kit must have no event thread of its own.
    explicit HostLoopStandIn(UIApplicationKit& kit, int64 periodMicroseconds = 10000);
    ~HostLoopStandIn(); // stops the loop
    HostLoopStandIn(const HostLoopStandIn&) = delete;
    HostLoopStandIn& operator=(const HostLoopStandIn&) = delete;

    void Start(); // returns once the loop's thread is the application thread
    void Stop();  // not from the loop's thread

    // The loop's own timer since the last ResetTimer (the time from the reset to the first
    // call counts as a gap too, and so does the gap still open), in microseconds.
    void ResetTimer();
    int64 TimerCalls() const { return fCalls.load(); }
    int64 LongestGap() const;                                         // on the wall clock
    int64 LongestHeldGap() const { return fLongestHeld.load(); }      // as the loop held it
    int64 LongestDispatch() const { return fLongestDispatch.load(); } // as held, too

private:
    void Run();

    UIApplicationKit& fKit;
    int64 fPeriod;
    std::thread fThread;
    std::atomic<bool> fStop{false};
    std::atomic<bool> fReset{false};
    std::atomic<int64> fCalls{0};
    std::atomic<int64> fLongestGap{0};
    std::atomic<int64> fLongestHeld{0};
    std::atomic<int64> fLastCall{0}; // or the reset
    std::atomic<int64> fLongestDispatch{0};
};
