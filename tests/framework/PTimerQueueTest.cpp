// Timer queues under a manual clock: the test moves time by one period and waits until the
// timer thread sleeps again, so every pass runs exactly when the test says and the timers'
// counters are read only after that pass is over.
#include "framework/PTimerQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "framework/PTime.h"

namespace {

constexpr int64 kPeriod = PTimerQueue::kDefaultPeriod;

// Counts the firings of one timer and remembers the fire count each call was given.
struct FiringLog {
    std::vector<int32> countsSeen;
    bool answer = true;

    std::function<bool(int32)> Function()
    {
        return [this](int32 fireCount) {
            countsSeen.push_back(fireCount);
            return answer;
        };
    }
    int32 Firings() const { return int32(countsSeen.size()); }
};

class PTimerQueueTest : public testing::Test {
protected:
    void TearDown() override { StopQueues(); }

    // Lets the sleeping timer threads out, so the destructors' waits end. Time runs freely
    // meanwhile and due timers fire: whatever their functions use must outlive this, as the
    // fixture's logs do.
    void StopQueues()
    {
        clock.SetAdvanceOnSleep(true);
        queues.clear();
        clock.SetAdvanceOnSleep(false);
    }

    FiringLog& NewLog()
    {
        logs.emplace_back();
        return logs.back();
    }

    // A queue whose thread has finished its first pass and sleeps.
    PTimerQueue& StartQueue(int64 period = kPeriod)
    {
        queues.push_back(std::make_unique<PTimerQueue>(period));
        EXPECT_TRUE(clock.WaitForSleepers(int32(queues.size())));
        return *queues.back();
    }

    // Moves time by `advance` (one period when 0) and waits until that pass is over. A
    // command the test just queued has woken the thread, which then reads the time and
    // chooses how long to sleep: time moved in between would lengthen that sleep by the
    // advance and skip the pass. So time moves only once every thread sleeps again.
    void RunPass(PTimerQueue& queue, int64 advance = 0)
    {
        ASSERT_TRUE(clock.WaitForSleepers(int32(queues.size())));
        clock.Advance(advance != 0 ? advance : queue.Period());
        ASSERT_TRUE(clock.WaitForSleepers(int32(queues.size())));
    }

    PManualClock clock;
    ScopedClockForTesting useClock{&clock};
    std::deque<FiringLog> logs; // outlive the queues
    std::vector<std::unique_ptr<PTimerQueue>> queues;
};

} // namespace

TEST_F(PTimerQueueTest, IntervalRepeatLimitAndAnswerDecideHowOftenATimerFires)
{
    const struct {
        const char* name;
        int64 delay;
        int64 interval;
        int32 repeatLimit;
        bool answer;
        int32 firings; // after five passes
        int32 timersLeft;
    } cases[] = {
        {"interval 0 fires once", 0, 0, 0, true, 1, 0},
        {"false ends the timer", 0, kPeriod, 0, false, 1, 0},
        {"repeat limit 3", 0, kPeriod, 3, true, 3, 0},
        {"no limit", 0, kPeriod, 0, true, 5, 1},
        {"pauses after each firing", 0, kPeriod, -1, true, 1, 1},
        {"first firing after the delay", 3 * kPeriod, kPeriod, 0, true, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTimerQueue& queue = StartQueue();
        FiringLog& log = NewLog();
        log.answer = c.answer;
        ASSERT_NE(queue.AddTimer(log.Function(), 'test', c.delay, c.interval, c.repeatLimit),
                  nullptr);
        for (int32 pass = 0; pass < 5; pass++)
            RunPass(queue);
        EXPECT_EQ(log.Firings(), c.firings);
        for (int32 i = 0; i < log.Firings(); i++)
            EXPECT_EQ(log.countsSeen[i], i) << "the count before each firing";
        EXPECT_EQ(queue.CountTimers(), c.timersLeft);
        StopQueues();
    }
}

TEST_F(PTimerQueueTest, TimerAddedWithoutDelayFiresInTheNextPass)
{
    PTimerQueue& queue = StartQueue();
    int32 user = 0;
    ASSERT_NE(queue.AddTimer(
                  [](void* value) {
                      ++*static_cast<int32*>(value);
                      return true;
                  },
                  &user, 'over', 0, 0, 0),
              nullptr);
    EXPECT_EQ(user, 0);
    RunPass(queue);
    EXPECT_EQ(user, 1) << "the plain callback gets its user value";
    RunPass(queue);
    EXPECT_EQ(user, 1);

    // Nothing to call: nothing is queued.
    EXPECT_EQ(queue.AddTimer(std::function<bool(int32)>(), 'none', 0, 0, 0), nullptr);
    EXPECT_EQ(queue.AddTimer(nullptr, nullptr, 'none', 0, 0, 0), nullptr);
    RunPass(queue);
    EXPECT_EQ(queue.CountTimers(), 0);
    StopQueues(); // before `user` goes
}

TEST_F(PTimerQueueTest, TimeMarkRestartsOnlyPausedHelpTimersAFullIntervalLater)
{
    PTimerQueue& queue = StartQueue();
    FiringLog& help = NewLog();
    FiringLog& other = NewLog();
    queue.AddTimer(help.Function(), 'help', 0, 2 * kPeriod, -1);
    queue.AddTimer(other.Function(), 'over', 0, 2 * kPeriod, -1);
    for (int32 pass = 0; pass < 3; pass++)
        RunPass(queue);
    EXPECT_EQ(help.Firings(), 1);
    EXPECT_EQ(other.Firings(), 1);
    EXPECT_EQ(queue.CountTimers(), 2) << "paused timers stay in the list";

    queue.QueueTimeMark(); // due two periods from now
    RunPass(queue);
    EXPECT_EQ(help.Firings(), 1);
    RunPass(queue);
    EXPECT_EQ(help.Firings(), 2);
    EXPECT_EQ(other.Firings(), 1);
    RunPass(queue);
    EXPECT_EQ(help.Firings(), 2) << "paused again after the restart";
}

TEST_F(PTimerQueueTest, NextFiringCountsFromThePassNotFromTheDueTime)
{
    PTimerQueue& queue = StartQueue();
    FiringLog& log = NewLog();
    queue.AddTimer(log.Function(), 'test', 0, 2 * kPeriod, 0);
    RunPass(queue, kPeriod + kPeriod / 2); // a late pass: fires, next due 2 periods on
    EXPECT_EQ(log.Firings(), 1);
    RunPass(queue); // past the old due time plus the interval
    EXPECT_EQ(log.Firings(), 1);
    RunPass(queue);
    EXPECT_EQ(log.Firings(), 2);
}

TEST_F(PTimerQueueTest, SleepsThroughPassesWithNothingDueAndWakesForAnEarlierTimer)
{
    PTimerQueue& queue = StartQueue();
    const int64 idleSleeps = clock.SleepCalls();
    for (int32 pass = 0; pass < 5; pass++)
        RunPass(queue);
    EXPECT_EQ(clock.SleepCalls(), idleSleeps) << "no timer: the thread sleeps until told";

    FiringLog& late = NewLog();
    FiringLog& early = NewLog();
    queue.AddTimer(late.Function(), 'late', 10 * kPeriod, 0, 0);
    RunPass(queue); // the thread has chosen the late timer's pass and sleeps until it
    const int64 lateSleeps = clock.SleepCalls();
    RunPass(queue);
    RunPass(queue);
    EXPECT_EQ(clock.SleepCalls(), lateSleeps) << "the passes before it are skipped";

    queue.AddTimer(early.Function(), 'erly', kPeriod, 0, 0); // while it sleeps
    RunPass(queue);
    EXPECT_EQ(early.Firings(), 1) << "the earlier timer is not kept waiting for the later";
    EXPECT_EQ(late.Firings(), 0);
    for (int32 pass = 0; pass < 5; pass++)
        RunPass(queue);
    EXPECT_EQ(late.Firings(), 0);
    RunPass(queue);
    EXPECT_EQ(late.Firings(), 1) << "ten periods after it was added";
    EXPECT_EQ(queue.CountTimers(), 0);
}

TEST_F(PTimerQueueTest, PowerOfTwoMillisecondTimersLowerThePeriodForGood)
{
    const struct {
        const char* name;
        int64 delay;
        int64 interval;
        int64 period;
    } cases[] = {
        {"256 ms interval", 0, 256000, 256000},
        {"2 ms delay", 2000, kPeriod, 2000},
        {"300 ms is no power of two", 0, 300000, kPeriod},
        {"half a millisecond", 500, 0, kPeriod},
        {"2048 ms is above the top", 2048000, 2048000, kPeriod},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTimerQueue& queue = StartQueue();
        FiringLog& log = NewLog();
        timer_data* timer = queue.AddTimer(log.Function(), 'test', c.delay, c.interval, 0);
        RunPass(queue);
        EXPECT_EQ(queue.Period(), c.period);
        queue.QueueTimer(timer);
        RunPass(queue);
        EXPECT_EQ(queue.CountTimers(), 0);
        EXPECT_EQ(queue.Period(), c.period) << "removing the timer keeps the period";
        StopQueues();
    }
}

TEST_F(PTimerQueueTest, RemovalQueuedDuringAPassTakesEffectAtItsEnd)
{
    // The first timer removes the second and adds a third from its own function: no lock of
    // the queue is held while timers run, and the second still fires in this pass.
    PTimerQueue& queue = StartQueue();
    FiringLog& second = NewLog();
    FiringLog& third = NewLog();
    timer_data* secondTimer = nullptr;
    std::atomic<int32> firstCalls{0};
    queue.AddTimer(
        [&](int32) {
            firstCalls++;
            queue.QueueTimer(secondTimer);
            queue.AddTimer(third.Function(), 'thrd', 0, 0, 0);
            return true;
        },
        'frst', 0, 0, 0);
    secondTimer = queue.AddTimer(second.Function(), 'scnd', 0, kPeriod, 0);
    RunPass(queue);
    EXPECT_EQ(firstCalls.load(), 1);
    EXPECT_EQ(second.Firings(), 1);
    EXPECT_EQ(third.Firings(), 0);
    EXPECT_EQ(queue.CountTimers(), 1) << "only the third is left";
    RunPass(queue);
    EXPECT_EQ(second.Firings(), 1);
    EXPECT_EQ(third.Firings(), 1);
    EXPECT_EQ(queue.CountTimers(), 0);

    // Removing a timer that already finished and left the list deletes nothing twice.
    timer_data* once = queue.AddTimer(second.Function(), 'once', 0, 0, 0);
    RunPass(queue);
    queue.QueueTimer(once);
    RunPass(queue);
    EXPECT_EQ(second.Firings(), 2);
    StopQueues(); // before the locals the first timer uses
}

TEST_F(PTimerQueueTest, DestructionDeletesEveryTimerAndItsFunction)
{
    auto held = std::make_shared<int32>(0);
    PTimerQueue& queue = StartQueue();
    queue.AddTimer([held](int32) { return true; }, 'late', 100 * kPeriod, kPeriod, 0);
    RunPass(queue);
    queue.AddTimer([held](int32) { return true; }, 'new', 100 * kPeriod, kPeriod, 0);
    EXPECT_EQ(held.use_count(), 3);
    StopQueues();
    EXPECT_EQ(held.use_count(), 1);
}

TEST(PTimerQueueSystemClockTest, FiresOnTheRealClockAndStopsPromptly)
{
    // One-millisecond passes on the system clock: the timer fires within a few of them.
    std::mutex mutex;
    std::condition_variable fired;
    int32 firings = 0;
    {
        PTimerQueue queue(1000);
        queue.AddTimer(
            [&](int32) {
                std::lock_guard guard(mutex);
                firings++;
                fired.notify_all();
                return true;
            },
            'real', 0, 1000, 2);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(fired.wait_for(lock, std::chrono::seconds(10), [&] { return firings == 2; }));
    }
    EXPECT_EQ(firings, 2);
}
