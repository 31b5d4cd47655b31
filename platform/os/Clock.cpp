// Time and sleep on POSIX clocks. Sleeping runs to an absolute monotonic deadline, so a
// signal that interrupts it neither cuts the sleep short nor stretches it.

#include "platform/os/Clock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace os {

namespace {

int64 ReadClock(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

int64 WallTimeMicroseconds()
{
    return ReadClock(CLOCK_REALTIME) + kMicrosecondsFrom1601To1970;
}

int64 MonotonicMicroseconds()
{
    return ReadClock(CLOCK_MONOTONIC);
}

void SleepMilliseconds(int64 milliseconds)
{
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(milliseconds / 1000);
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace os
