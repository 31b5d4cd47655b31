#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/os/Clock.h"
#include "platform/os/Semaphore.h"

namespace {

struct Shared {
    std::atomic<int32> runs{0};
    std::atomic<uint32> seenID{0};
    os::Thread* self = nullptr; // written before the thread is resumed
    int32 selfWait = 0;
    os::Semaphore go;
    os::Semaphore done;
};

int32 CountRun(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    shared->seenID = os::CurrentThreadID();
    shared->runs.fetch_add(1);
    return 42;
}

int32 WaitForGo(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    shared->go.Acquire();
    shared->runs.fetch_add(1);
    shared->done.Release();
    return 7;
}

int32 WaitForItself(void* argument)
{
    auto* shared = static_cast<Shared*>(argument);
    shared->selfWait = os::WaitForThread(shared->self);
    return 0;
}

} // namespace

TEST(ThreadTest, RunsOnlyAfterResumeAndReportsItsResult)
{
    Shared shared;
    os::Thread* thread = os::CreateSuspendedThread("worker", CountRun, &shared);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(os::ThreadID(thread), 0u);
    EXPECT_NE(os::ThreadID(thread), os::CurrentThreadID());
    EXPECT_EQ(shared.runs.load(), 0); // held at the gate

    EXPECT_EQ(os::ResumeThread(thread), 1);
    int32 exitCode = 0;
    EXPECT_EQ(os::WaitForThread(thread, -1, &exitCode), os::kThreadEnded);
    EXPECT_EQ(exitCode, 42);
    EXPECT_EQ(shared.runs.load(), 1);
    EXPECT_EQ(shared.seenID.load(), os::ThreadID(thread));

    EXPECT_EQ(os::ResumeThread(thread), 0);                 // it already ran
    EXPECT_EQ(os::WaitForThread(thread), os::kThreadEnded); // a second wait returns at once
    os::CloseThread(thread);
}

TEST(ThreadTest, TimedWaitReportsAThreadStillRunning)
{
    Shared shared;
    os::Thread* thread = os::CreateSuspendedThread("waiter", WaitForGo, &shared);
    ASSERT_NE(thread, nullptr);
    os::ResumeThread(thread);
    EXPECT_EQ(os::WaitForThread(thread, 1000), os::kThreadStillRunning);
    shared.go.Release();
    int32 exitCode = 0;
    EXPECT_EQ(os::WaitForThread(thread, -1, &exitCode), os::kThreadEnded);
    EXPECT_EQ(exitCode, 7);
    os::CloseThread(thread);
}

TEST(ThreadTest, WaitingForItselfFailsInsteadOfHanging)
{
    Shared shared;
    shared.self = os::CreateSuspendedThread("self", WaitForItself, &shared);
    ASSERT_NE(shared.self, nullptr);
    os::ResumeThread(shared.self);
    EXPECT_EQ(os::WaitForThread(shared.self), os::kThreadEnded);
    EXPECT_EQ(shared.selfWait, os::kThreadCannotWait);
    os::CloseThread(shared.self);
}

TEST(ThreadTest, ClosedRunningThreadRunsToItsEnd)
{
    Shared shared;
    os::Thread* thread = os::CreateSuspendedThread("detached", WaitForGo, &shared);
    ASSERT_NE(thread, nullptr);
    os::ResumeThread(thread);
    os::CloseThread(thread); // lets go without stopping it
    shared.go.Release();
    shared.done.Acquire();
    EXPECT_EQ(shared.runs.load(), 1);
}

TEST(ThreadTest, ClosedSuspendedThreadNeverRunsItsEntry)
{
    static Shared shared; // outlives the thread, which ends on its own
    os::Thread* thread = os::CreateSuspendedThread("never", CountRun, &shared);
    ASSERT_NE(thread, nullptr);
    os::CloseThread(thread);
    os::SleepMilliseconds(5);
    EXPECT_EQ(shared.runs.load(), 0);
}

TEST(ThreadTest, NullEntryIsRefused)
{
    EXPECT_EQ(os::CreateSuspendedThread("none", nullptr, nullptr), nullptr);
}

// Lowering is always allowed; raising may be refused, which leaves the inherited value.
TEST(ThreadTest, PriorityStepsMoveTheNiceValue)
{
    Shared shared;
    os::Thread* thread = os::CreateSuspendedThread("low", CountRun, &shared);
    ASSERT_NE(thread, nullptr);
    const int32 inherited = os::ThreadNiceValue(thread);
    EXPECT_TRUE(os::SetThreadPriority(thread, os::ThreadPriority::kNormal));
    EXPECT_EQ(os::ThreadNiceValue(thread), inherited);
    EXPECT_TRUE(os::SetThreadPriority(thread, os::ThreadPriority::kBelowNormal));
    EXPECT_EQ(os::ThreadNiceValue(thread), std::min(inherited + 5, 19));
    EXPECT_TRUE(os::SetThreadPriority(thread, os::ThreadPriority::kLowest));
    EXPECT_EQ(os::ThreadNiceValue(thread), std::min(inherited + 10, 19));

    const bool granted = os::SetThreadPriority(thread, os::ThreadPriority::kTimeCritical);
    const int32 after = os::ThreadNiceValue(thread);
    if (granted)
        EXPECT_EQ(after, std::max(inherited - 15, -20));
    else
        EXPECT_EQ(after, std::min(inherited + 10, 19));

    os::ResumeThread(thread);
    EXPECT_EQ(os::WaitForThread(thread), os::kThreadEnded);
    EXPECT_FALSE(os::SetThreadPriority(thread, os::ThreadPriority::kLowest)); // it has ended
    os::CloseThread(thread);
}

TEST(ThreadTest, NullHandlesAreHarmless)
{
    EXPECT_EQ(os::ResumeThread(nullptr), -1);
    EXPECT_EQ(os::WaitForThread(nullptr), os::kThreadCannotWait);
    EXPECT_FALSE(os::SetThreadPriority(nullptr, os::ThreadPriority::kLowest));
    EXPECT_EQ(os::ThreadID(nullptr), 0u);
    os::CloseThread(nullptr);
    EXPECT_NE(os::CurrentThreadID(), 0u);
    EXPECT_EQ(os::CurrentThreadID(), os::CurrentThreadID());
    EXPECT_NE(os::CurrentProcessID(), 0u);
}
