// WakeEvent.h — a flag a worker thread sleeps on until another thread raises it.
//
// Signal is the audio thread's way to wake a worker: it never blocks, never allocates, takes
// no lock and makes a system call only when the worker is asleep, so raising it on every
// block costs two atomic operations. Several signals before one wait count once. Wait sleeps
// until the flag is raised or a monotonic deadline passes; a thread with nothing due passes
// no deadline and costs nothing until it is woken.
//
// Threads: one waiter at a time; Signal from any thread. The event must outlive every call.
#pragma once

#include <atomic>

#include "framework/Types.h"

namespace os {

class WakeEvent {
public:
    static constexpr int64 kNoDeadline = -1;

    WakeEvent() = default;
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Signal(); // any thread, the audio thread too
    // Sleeps until signalled or until MonotonicMicroseconds() reaches `deadline` (kNoDeadline:
    // for ever). True when it was signalled; the flag is lowered again either way.
    bool Wait(int64 deadline = kNoDeadline);
    bool TryConsume(); // never waits; true (and lowered) when the flag was raised

private:
    std::atomic<uint32> fRaised{0};
    std::atomic<uint32> fSleepers{0};
};

} // namespace os
