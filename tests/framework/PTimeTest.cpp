#include "framework/PTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/Status.h"
#include "platform/os/Clock.h"

namespace {

// Records what PSleep hands its clock, and a fixed time.
class RecordingClock : public PClock {
public:
    int64 SystemTime() override { return 123; }
    void Sleep(int64 milliseconds) override { fSlept.push_back(milliseconds); }

    std::vector<int64> fSlept;
};

} // namespace

// The epoch itself is the wall clock's own test; here the system time must read that clock
// when no clock is set for testing.
TEST(PTimeTest, SystemTimeIsMicrosecondsSince1601)
{
    const int64 before = os::WallTimeMicroseconds();
    const int64 now = PSystemTime();
    const int64 after = os::WallTimeMicroseconds();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(PTimeTest, SleepTruncatesToWholeMilliseconds)
{
    RecordingClock clock;
    ScopedClockForTesting useClock(&clock);
    const struct {
        int64 microseconds;
        int64 milliseconds;
    } cases[] = {
        {999, 0}, {1000, 1}, {2500, 2}, {1999999, 1999}, {0, 0}, {-2500, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.microseconds);
        clock.fSlept.clear();
        EXPECT_EQ(PSleep(c.microseconds), kOK);
        ASSERT_EQ(clock.fSlept.size(), 1u);
        EXPECT_EQ(clock.fSlept[0], c.milliseconds);
    }
    EXPECT_EQ(PSystemTime(), 123);
}

TEST(PTimeTest, ClockForTestingNestsAndRestores)
{
    RecordingClock outer;
    PManualClock inner(5000);
    EXPECT_EQ(SetClockForTesting(&outer), nullptr);
    EXPECT_EQ(PSystemTime(), 123);
    {
        ScopedClockForTesting useInner(&inner);
        EXPECT_EQ(PSystemTime(), 5000);
    }
    EXPECT_EQ(PSystemTime(), 123);
    EXPECT_EQ(SetClockForTesting(nullptr), &outer);
    EXPECT_GT(PSystemTime(), kManualClockStart); // the real clock again
}

TEST(PTimeTest, ManualClockSleepsUntilAdvanced)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    EXPECT_EQ(PSystemTime(), kManualClockStart);

    std::atomic<int64> wokeAt{0};
    std::thread sleeper([&] {
        PSleep(3000); // 3 ms
        wokeAt = PSystemTime();
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(2000); // not yet due
    EXPECT_EQ(clock.Sleepers(), 1);
    EXPECT_EQ(wokeAt.load(), 0);
    clock.Advance(1000); // due: no longer counted as asleep
    EXPECT_EQ(clock.Sleepers(), 0);
    sleeper.join();
    EXPECT_EQ(wokeAt.load(), kManualClockStart + 3000);

    PSleep(999); // Sleep(0) returns at once
    EXPECT_EQ(clock.SleepCalls(), 2);
    EXPECT_EQ(PSystemTime(), kManualClockStart + 3000);
}

// The lock-step a timer or looper test runs: each Advance releases exactly one pass.
TEST(PTimeTest, ManualClockRunsAThreadPassByPass)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    std::atomic<int32> passes{0};
    std::atomic<bool> running{true};
    std::thread worker([&] {
        while (running) {
            passes.fetch_add(1);
            PSleep(256000);
        }
    });
    for (int32 pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(clock.WaitForSleepers(1));
        EXPECT_EQ(passes.load(), pass);
        clock.Advance(256000);
    }
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(passes.load(), 4);
    running = false;
    clock.Advance(256000);
    worker.join();
    EXPECT_EQ(PSystemTime(), kManualClockStart + 4 * 256000);
}

TEST(PTimeTest, FreeRunningClockReleasesSleepers)
{
    PManualClock clock(0);
    ScopedClockForTesting useClock(&clock);
    std::thread sleeper([] { PSleep(100000); });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.SetAdvanceOnSleep(true); // a test that stops advancing lets it out
    sleeper.join();
    EXPECT_EQ(PSystemTime(), 100000);
    PSleep(5000); // returns at once, moving time itself
    EXPECT_EQ(PSystemTime(), 105000);
    EXPECT_FALSE(clock.WaitForSleepers(1, 1));
    clock.SetTime(7);
    EXPECT_EQ(PSystemTime(), 7);
}

// A wakeable sleep ends at its time or at the first wake, whichever comes first, on the real
// clock and on a manual one; a wake raised before the sleep ends it at once, and several
// count once.
TEST(PTimeTest, SleepUntilWokenEndsAtItsTimeOrAtAWake)
{
    PSleepWake wake;
    EXPECT_FALSE(PSleepUntilWoken(1000, wake)) << "a millisecond with nobody waking it";
    wake.Wake();
    wake.Wake();
    EXPECT_TRUE(PSleepUntilWoken(-1, wake)) << "raised before: no sleep for ever";
    std::thread waker([&wake] { wake.Wake(); });
    EXPECT_TRUE(PSleepUntilWoken(-1, wake));
    waker.join();

    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    std::atomic<int32> woken{-1};
    std::thread sleeper([&] { woken = PSleepUntilWoken(5000, wake) ? 1 : 0; });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(5000);
    sleeper.join();
    EXPECT_EQ(woken.load(), 0) << "its time came";

    std::thread forever([&] { woken = PSleepUntilWoken(-1, wake) ? 1 : 0; });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(1000000000);
    EXPECT_EQ(clock.Sleepers(), 1) << "no time ends a sleep for ever";
    wake.Wake();
    EXPECT_EQ(clock.Sleepers(), 0) << "woken: no longer counted as asleep";
    forever.join();
    EXPECT_EQ(woken.load(), 1);
}
