// The wake event on a Linux futex. The raiser and the sleeper meet in two words: the sleeper
// announces itself in fSleepers before it looks at the flag for the last time, the raiser
// raises the flag before it looks at fSleepers, both sequentially consistent, so either the
// sleeper sees the flag or the raiser sees the sleeper and wakes it. The futex wait itself
// returns at once when the flag was raised between that look and the sleep.
#include "platform/os/WakeEvent.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/os/Clock.h"

namespace os {

static_assert(sizeof(std::atomic<uint32>) == sizeof(uint32) &&
              std::atomic<uint32>::is_always_lock_free);

namespace {

uint32* Word(std::atomic<uint32>& atomic)
{
    return reinterpret_cast<uint32*>(&atomic);
}

} // namespace

void WakeEvent::Signal()
{
    if (fRaised.exchange(1, std::memory_order_seq_cst) != 0)
        return; // raised already: whoever raised it woke the sleeper
    if (fSleepers.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, Word(fRaised), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

bool WakeEvent::TryConsume()
{
    return fRaised.exchange(0, std::memory_order_acq_rel) != 0;
}

bool WakeEvent::Wait(int64 deadline)
{
    for (;;) {
        if (TryConsume())
            return true;
        timespec until{};
        if (deadline != kNoDeadline) {
            // The futex's absolute timeout runs on CLOCK_MONOTONIC, MonotonicMicroseconds' clock.
            if (MonotonicMicroseconds() >= deadline)
                return false;
            until.tv_sec = time_t(deadline / 1000000);
            until.tv_nsec = long(deadline % 1000000) * 1000;
        }
        fSleepers.fetch_add(1, std::memory_order_seq_cst);
        if (fRaised.load(std::memory_order_seq_cst) == 0)
            syscall(SYS_futex, Word(fRaised), FUTEX_WAIT_BITSET_PRIVATE, 0,
                    deadline != kNoDeadline ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
        fSleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

} // namespace os
