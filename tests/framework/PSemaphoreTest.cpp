#include "framework/PSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/PTime.h"
#include "framework/Status.h"

TEST(PSemaphoreTest, ThreeReleasesLetExactlyThreeAcquiresThrough)
{
    PSemaphore semaphore;
    for (int i = 0; i < 3; ++i)
        semaphore.Release();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(semaphore.Acquire(), kOK);
    }
    EXPECT_FALSE(semaphore.TryAcquire());

    // The fourth waits until the next release.
    std::atomic<bool> through{false};
    std::thread fourth([&] {
        semaphore.Acquire();
        through = true;
    });
    PSleep(2000);
    EXPECT_FALSE(through.load());
    semaphore.Release();
    fourth.join();
    EXPECT_TRUE(through.load());
    EXPECT_FALSE(semaphore.TryAcquire());
}

TEST(PSemaphoreTest, ReleasesAndAcquiresBalanceAcrossThreads)
{
    constexpr int kWorkers = 4;
    constexpr int kTurns = 250;
    PSemaphore work;
    std::atomic<int32> taken{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&] {
            for (int i = 0; i < kTurns; ++i) {
                work.Acquire();
                taken.fetch_add(1);
            }
        });
    for (int i = 0; i < kWorkers * kTurns; ++i)
        work.Release();
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(taken.load(), kWorkers * kTurns);
    EXPECT_FALSE(work.TryAcquire());
}
