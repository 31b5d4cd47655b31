// The looper lock: recursion, the non-blocking attempt, and the gate that refuses other
// threads at once, including a thread that was already waiting when the gate closed.
#include "framework/PLooperLock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/Thread.h"

namespace {

// Runs `attempt` on a fresh thread and returns its result.
template <typename Attempt> bool OnOtherThread(Attempt attempt)
{
    bool result = false;
    std::thread other([&] { result = attempt(); });
    other.join();
    return result;
}

} // namespace

TEST(PLooperLockTest, SameThreadNestsAndOthersWaitUntilTheLastUnlock)
{
    PLooperLock lock;
    ASSERT_TRUE(lock.TryLock());
    ASSERT_TRUE(lock.TryLock());
    ASSERT_TRUE(lock.TryLockNoWait());
    EXPECT_TRUE(lock.IsLockedByCurrentThread());

    auto tryOther = [&] {
        return OnOtherThread([&] {
            const bool locked = lock.TryLockNoWait();
            if (locked)
                lock.Unlock();
            return locked;
        });
    };
    EXPECT_FALSE(tryOther());
    lock.Unlock();
    lock.Unlock();
    EXPECT_FALSE(tryOther()) << "still held once";
    lock.Unlock();
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    EXPECT_TRUE(tryOther());
}

TEST(PLooperLockTest, TryLockWaitsForTheHolder)
{
    PLooperLock lock;
    std::atomic<bool> released{false};
    ASSERT_TRUE(lock.TryLock());
    std::thread waiter([&] {
        ASSERT_TRUE(lock.TryLock());
        EXPECT_TRUE(released.load()) << "took the lock before the holder let go";
        lock.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    released = true;
    lock.Unlock();
    waiter.join();
}

TEST(PLooperLockTest, GateAdmitsOnlyItsThread)
{
    PLooperLock lock;
    const uint32 self = os::CurrentThreadID();
    const struct {
        const char* name;
        bool gateIsSelf;
        bool selfLocks;
        bool otherLocks;
    } cases[] = {
        {"open", false, true, true},
        {"names this thread", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lock.SetGate(c.gateIsSelf ? self : 0);
        const bool selfLocked = lock.TryLock();
        EXPECT_EQ(selfLocked, c.selfLocks);
        if (selfLocked)
            lock.Unlock();
        EXPECT_EQ(OnOtherThread([&] {
                      const bool locked = lock.TryLock();
                      if (locked)
                          lock.Unlock();
                      return locked;
                  }),
                  c.otherLocks);
        EXPECT_EQ(OnOtherThread([&] {
                      const bool locked = lock.TryLockNoWait();
                      if (locked)
                          lock.Unlock();
                      return locked;
                  }),
                  c.otherLocks);
    }

    // A gate naming a thread other than the caller refuses the caller too, without waiting.
    std::atomic<uint32> otherID{0};
    std::thread([&] { otherID = os::CurrentThreadID(); }).join();
    lock.SetGate(otherID);
    EXPECT_FALSE(lock.TryLock());
    EXPECT_FALSE(lock.TryLockNoWait());
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    lock.SetGate(0);
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
}

TEST(PLooperLockTest, ClosingTheGateRefusesAThreadAlreadyWaiting)
{
    // The holder closes the gate while another thread waits: the waiter must give up instead
    // of taking the lock once the holder lets go (the teardown would then wait on it).
    PLooperLock lock;
    ASSERT_TRUE(lock.TryLock());
    std::atomic<int> answer{-1};
    std::thread waiter([&] {
        const bool locked = lock.TryLock();
        if (locked)
            lock.Unlock();
        answer = locked ? 1 : 0;
    });
    while (!lock.HasWaiters())
        std::this_thread::yield();
    lock.SetGate(os::CurrentThreadID());
    // Bounded, so that a waiter that sleeps on is seen as a failure rather than a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answer == -1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    lock.Unlock();
    waiter.join();
    EXPECT_EQ(answer.load(), 0);
}

// A nested loop on the holder's thread (a pop-up menu's) lends the lock out: every hold goes
// at once, another thread gets in meanwhile, and the holds come back afterwards, also once a
// teardown closed the gate to everybody else, since the lender was inside before it closed.
TEST(PLooperLockTest, LentHoldsGoAtOnceAndComeBackPastTheGate)
{
    PLooperLock lock;
    EXPECT_EQ(lock.LendAll(), 0); // held by nobody: nothing to lend
    ASSERT_TRUE(lock.TryLock());
    ASSERT_TRUE(lock.TryLock());
    const int32 holds = lock.LendAll();
    EXPECT_EQ(holds, 2);
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    std::atomic<bool> closed{false};
    std::thread teardown([&] {
        ASSERT_TRUE(lock.TryLock()); // gets in while the holds are lent
        lock.SetGate(os::CurrentThreadID());
        closed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lock.Unlock();
    });
    while (!closed)
        std::this_thread::yield();
    lock.TakeBack(holds); // waits out the teardown's hold, past its gate
    EXPECT_TRUE(lock.IsLockedByCurrentThread());
    lock.Unlock();
    EXPECT_TRUE(lock.IsLockedByCurrentThread()); // both holds came back
    lock.Unlock();
    EXPECT_FALSE(lock.IsLockedByCurrentThread());
    teardown.join();
}

TEST(PLooperLockTest, NoWaitAttemptFailsWhileAnotherThreadHolds)
{
    PLooperLock lock;
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        ASSERT_TRUE(lock.TryLock());
        holding = true;
        while (!done)
            std::this_thread::yield();
        lock.Unlock();
    });
    while (!holding)
        std::this_thread::yield();
    EXPECT_FALSE(lock.TryLockNoWait());
    done = true;
    holder.join();
    EXPECT_TRUE(lock.TryLockNoWait());
    lock.Unlock();
}

TEST(PLooperLockTest, ExcludesOtherThreadsUnderContention)
{
    // A plain counter changed only under the lock, nested once: any lapse in exclusion shows
    // as a lost increment here and as a race under the thread sanitizer.
    PLooperLock lock;
    int64 counter = 0;
    constexpr int32 kThreads = 4;
    constexpr int32 kRounds = 2000;
    std::vector<std::thread> threads;
    for (int32 t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int32 i = 0; i < kRounds; i++) {
                const bool locked = (i + t) % 3 == 0 ? lock.TryLockNoWait() : lock.TryLock();
                if (!locked) {
                    ASSERT_TRUE(lock.TryLock());
                }
                ASSERT_TRUE(lock.TryLock());
                counter++;
                lock.Unlock();
                lock.Unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, int64(kThreads) * kRounds);
}
