// The wake event: signals before a wait count once, a deadline ends a wait that nobody
// signals, and a signal from another thread is never lost however the two threads meet
// (run under ThreadSanitizer too).
#include "platform/os/WakeEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>

#include <string>
#include <thread>

#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

TEST(WakeEventTest, SignalsBeforeAWaitCountOnce)
{
    os::WakeEvent event;
    EXPECT_FALSE(event.TryConsume());
    event.Signal();
    event.Signal();
    EXPECT_TRUE(event.Wait(os::MonotonicMicroseconds() + 1000000));
    EXPECT_FALSE(event.TryConsume());
    event.Signal();
    EXPECT_TRUE(event.TryConsume());
}

TEST(WakeEventTest, ADeadlineEndsAnUnsignalledWait)
{
    os::WakeEvent event;
    const int64 start = os::MonotonicMicroseconds();
    EXPECT_FALSE(event.Wait(start + 20000));
    EXPECT_GE(os::MonotonicMicroseconds() - start, 20000);
    EXPECT_FALSE(event.Wait(start)); // a deadline already past returns at once
}

TEST(WakeEventTest, EverySignalFromAnotherThreadWakesTheWaiter)
{
    // The waiter counts rounds; the signaller raises the event once per round it sees
    // finished. A lost wake-up would leave the waiter asleep and the loop stuck at its
    // deadline, so every round must end well before it.
    constexpr int32 kRounds = 2000;
    os::WakeEvent event;
    std::atomic<int32> done{0};
    std::thread signaller([&] {
        for (int32 round = 0; round < kRounds; round++) {
            while (done.load() < round)
                std::this_thread::yield();
            event.Signal();
        }
    });
    int32 woken = 0;
    for (int32 round = 0; round < kRounds; round++) {
        if (event.Wait(os::MonotonicMicroseconds() + 5000000))
            woken++;
        done.store(round + 1);
    }
    signaller.join();
    EXPECT_EQ(woken, kRounds);
}

TEST(WakeEventTest, NamedThreadsCarryTheirNames)
{
    std::string seen;
    std::thread named([&seen] {
        os::NameCurrentThread("kv-a-rather-long-thread-name");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        seen = name;
    });
    named.join();
    EXPECT_EQ(seen, "kv-a-rather-lon"); // the first 15 bytes
}
