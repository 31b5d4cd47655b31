#include "platform/os/Semaphore.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SemaphoreTest, EachReleaseLetsExactlyOneAcquireThrough)
{
    os::Semaphore semaphore;
    EXPECT_FALSE(semaphore.TryAcquire());
    for (int i = 0; i < 3; ++i)
        semaphore.Release();
    EXPECT_EQ(semaphore.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(semaphore.TryAcquire());
    }
    EXPECT_FALSE(semaphore.TryAcquire());
    EXPECT_FALSE(semaphore.AcquireFor(1000));
    semaphore.Release();
    EXPECT_TRUE(semaphore.AcquireFor(0));
    EXPECT_EQ(semaphore.Count(), 0);
}

TEST(SemaphoreTest, ProducersAndConsumersBalance)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    os::Semaphore semaphore;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                semaphore.Acquire();
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i)
                semaphore.Release();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(semaphore.Count(), 0);
}

// A waiter may destroy the semaphore as soon as its Acquire returns.
TEST(SemaphoreTest, WaiterMayDestroyItAfterAcquire)
{
    for (int round = 0; round < 50; ++round) {
        auto* semaphore = new os::Semaphore;
        std::thread waiter([semaphore] {
            semaphore->Acquire();
            delete semaphore;
        });
        semaphore->Release();
        waiter.join();
    }
}
