#include "framework/PThread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

#include "framework/PTime.h"
#include "framework/Status.h"

namespace {

struct Job {
    std::atomic<int32> runs{0};
    std::atomic<uint32> seenID{0};
    PThread* self = nullptr; // set before Resume
    int32 selfWait = 0;
};

int32 RunJob(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    job->seenID = CurrentThreadID();
    job->runs.fetch_add(1);
    return 5;
}

int32 WaitForSelf(void* argument)
{
    auto* job = static_cast<Job*>(argument);
    job->selfWait = job->self->WaitForExit();
    return 0;
}

} // namespace

TEST(PThreadTest, MissingNameOrEntryIsRecorded)
{
    Job job;
    const struct {
        const char* label;
        const char* name;
        PThreadFunction entry;
    } cases[] = {
        {"no name", nullptr, RunJob},
        {"no entry", "worker", nullptr},
        {"neither", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PThread thread(c.name, c.entry, 10, &job);
        EXPECT_EQ(thread.Status(), kMissingArgument);
        EXPECT_EQ(thread.ThreadID(), uint32(kNoThreadID));
        EXPECT_EQ(thread.Handle(), nullptr);
        EXPECT_EQ(thread.Resume(), kResumeNeverCreated);
        EXPECT_EQ(thread.WaitForExit(), kFailed);
    }
    EXPECT_EQ(job.runs.load(), 0);
}

TEST(PThreadTest, CreatedSuspendedAndResumedOnce)
{
    Job job;
    PThread thread("worker", RunJob, 10, &job);
    ASSERT_EQ(thread.Status(), kOK);
    EXPECT_NE(thread.ThreadID(), uint32(kNoThreadID));
    EXPECT_NE(thread.ThreadID(), CurrentThreadID());
    EXPECT_EQ(thread.ProcessID(), os::CurrentProcessID());
    EXPECT_EQ(job.runs.load(), 0); // suspended until Resume

    EXPECT_EQ(thread.Resume(), kOK);
    int32 exitCode = 0;
    EXPECT_EQ(thread.WaitForExit(&exitCode), kOK);
    EXPECT_EQ(exitCode, 5);
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_EQ(job.seenID.load(), thread.ThreadID());
    EXPECT_EQ(thread.Resume(), kResumeNotSuspended);
}

TEST(PThreadTest, LevelsMapToPriorities)
{
    using P = os::ThreadPriority;
    const struct {
        int32 level;
        P priority;
    } cases[] = {
        {-100, P::kLowest}, {5, P::kLowest},    {6, P::kBelowNormal},    {7, P::kBelowNormal},
        {8, P::kNormal},    {10, P::kNormal},   {11, P::kAboveNormal},   {15, P::kAboveNormal},
        {16, P::kHighest},  {110, P::kHighest}, {111, P::kTimeCritical}, {100000, P::kTimeCritical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(ThreadPriorityForLevel(c.level), c.priority);
    }
}

// Linux grants lower priorities freely and refuses higher ones without privileges; either
// way the thread exists and runs. A new thread starts at its creator's nice value.
TEST(PThreadTest, EveryLevelGivesARunningThread)
{
    const int32 creatorNice = getpriority(PRIO_PROCESS, 0);
    const struct {
        int32 level;
        int32 niceAtLeast;
        int32 niceAtMost;
    } cases[] = {
        {5, std::min(creatorNice + 10, 19), std::min(creatorNice + 10, 19)},
        {7, std::min(creatorNice + 5, 19), std::min(creatorNice + 5, 19)},
        {10, creatorNice, creatorNice},
        {15, std::max(creatorNice - 5, -20), creatorNice},
        {110, std::max(creatorNice - 10, -20), creatorNice},
        {111, std::max(creatorNice - 15, -20), creatorNice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Job job;
        PThread thread("levels", RunJob, c.level, &job);
        ASSERT_EQ(thread.Status(), kOK);
        const int32 nice = os::ThreadNiceValue(thread.Handle());
        EXPECT_GE(nice, c.niceAtLeast);
        EXPECT_LE(nice, c.niceAtMost);
        EXPECT_EQ(thread.Resume(), kOK);
        EXPECT_EQ(thread.WaitForExit(), kOK);
        EXPECT_EQ(job.runs.load(), 1);
    }
}

TEST(PThreadTest, WaitingForItselfFails)
{
    Job job;
    PThread thread("self", WaitForSelf, 10, &job);
    job.self = &thread;
    ASSERT_EQ(thread.Resume(), kOK);
    EXPECT_EQ(thread.WaitForExit(), kOK);
    EXPECT_EQ(job.selfWait, kFailed);
}

TEST(PThreadTest, DestroyedBeforeResumeNeverRuns)
{
    static Job job; // the released thread may end after this test
    {
        PThread thread("dropped", RunJob, 10, &job);
    }
    PSleep(3000); // room for a wrongly released entry to run
    EXPECT_EQ(job.runs.load(), 0);
}

TEST(PThreadTest, DuplicatingAnotherProcessHandleFails)
{
    EXPECT_EQ(DuplicateThreadHandle(1, nullptr), nullptr);
}
