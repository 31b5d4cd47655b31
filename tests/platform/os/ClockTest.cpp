#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <time.h>

namespace {

// time() may read the kernel's coarse clock, which trails the fine one by up to a tick, so
// the bounds are read from the fine clock itself.
int64 RealtimeSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64(ts.tv_sec);
}

} // namespace

TEST(ClockTest, WallTimeCountsFrom1601)
{
    const int64 before = RealtimeSeconds();
    const int64 wall = os::WallTimeMicroseconds();
    const int64 after = RealtimeSeconds();
    const int64 seconds = (wall - os::kMicrosecondsFrom1601To1970) / 1000000;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(os::kMicrosecondsFrom1601To1970, 11644473600000000LL);
}

TEST(ClockTest, SleepWaitsAtLeastItsMilliseconds)
{
    const int64 start = os::MonotonicMicroseconds();
    os::SleepMilliseconds(2);
    const int64 slept = os::MonotonicMicroseconds() - start;
    EXPECT_GE(slept, 2000);

    const int64 again = os::MonotonicMicroseconds();
    os::SleepMilliseconds(0); // yields only
    os::SleepMilliseconds(-5);
    EXPECT_GE(os::MonotonicMicroseconds(), again);
}
