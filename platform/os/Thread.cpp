// Suspended threads on pthreads. pthreads cannot create a thread suspended, so the new thread
// starts at once, publishes its id and then waits on a gate until ResumeThread opens it.
//
// The delicate part is the life of the shared record: both the owner and the thread hold a
// reference, and whichever lets go last deletes it. The thread's own reference goes in the
// same critical section that marks it ended, so a waiter that sees "ended" may close and
// delete at once. A thread that nobody joins is detached when its owner closes it, so its
// system resources go when it returns; a thread closed while still at the gate is let
// through the gate with nothing to run.

#include "platform/os/Thread.h"

#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace os {

struct Thread {
    pthread_t handle{};
    ThreadFunction entry = nullptr;
    void* argument = nullptr;
    char name[16] = {};

    std::mutex mutex;
    std::condition_variable changed;
    // Everything below is guarded by `mutex`.
    uint32 id = 0;      // set by the thread before the gate
    int32 baseNice = 0; // the nice value it inherited
    bool resumed = false;
    bool closed = false;
    bool ended = false;
    bool joinClaimed = false; // someone has joined or is joining
    int32 exitCode = 0;
    int32 references = 2; // the owner's and the thread's own
};

namespace {

thread_local uint32 sCurrentThreadID = 0;

// Nice offsets of the steps. Windows' steps are -2..+2 and 15; five nice steps apart keep
// them distinct in the scheduler's weights (each nice step is about 1.25x).
constexpr int32 kNiceOffsets[] = {
    10,  // kLowest
    5,   // kBelowNormal
    0,   // kNormal
    -5,  // kAboveNormal
    -10, // kHighest
    -15, // kTimeCritical
};

int32 ReadNice(uint32 id)
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, id);
    return errno == 0 ? value : 0;
}

void* ThreadMain(void* raw)
{
    Thread* thread = static_cast<Thread*>(raw);
    const uint32 id = CurrentThreadID();
    if (thread->name[0] != '\0')
        NameCurrentThread(thread->name);

    std::unique_lock lock(thread->mutex);
    thread->id = id;
    thread->baseNice = ReadNice(id);
    thread->changed.notify_all();
    thread->changed.wait(lock, [thread] { return thread->resumed || thread->closed; });
    const bool run = thread->resumed;
    lock.unlock();

    const int32 result = run ? thread->entry(thread->argument) : 0;

    lock.lock();
    thread->exitCode = result;
    thread->ended = true;
    thread->changed.notify_all();
    const bool last = --thread->references == 0;
    lock.unlock();
    if (last)
        delete thread;
    return nullptr;
}

} // namespace

void NameCurrentThread(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return;
    char kept[16] = {};
    memcpy(kept, name, strnlen(name, sizeof(kept) - 1)); // the kernel keeps 15 bytes
    pthread_setname_np(pthread_self(), kept);
}

Thread* CreateSuspendedThread(const char* name, ThreadFunction entry, void* argument)
{
    if (entry == nullptr)
        return nullptr;
    Thread* thread = new Thread;
    thread->entry = entry;
    thread->argument = argument;
    if (name != nullptr)
        strncpy(thread->name, name, sizeof(thread->name) - 1);
    if (pthread_create(&thread->handle, nullptr, ThreadMain, thread) != 0) {
        delete thread;
        return nullptr;
    }
    // The id must be known before Resume: callers record it and gate locks on it.
    std::unique_lock lock(thread->mutex);
    thread->changed.wait(lock, [thread] { return thread->id != 0; });
    return thread;
}

int32 ResumeThread(Thread* thread)
{
    if (thread == nullptr)
        return -1;
    std::lock_guard lock(thread->mutex);
    if (thread->closed)
        return -1;
    if (thread->resumed)
        return 0;
    thread->resumed = true;
    thread->changed.notify_all();
    return 1;
}

bool SetThreadPriority(Thread* thread, ThreadPriority priority)
{
    if (thread == nullptr)
        return false;
    const int32 step = std::clamp(int32(priority), 0, int32(std::size(kNiceOffsets)) - 1);
    // Held so the thread cannot end (and its id be reused) while its nice value changes.
    std::lock_guard lock(thread->mutex);
    if (thread->ended)
        return false;
    const int32 target = std::clamp(thread->baseNice + kNiceOffsets[step], -20, 19);
    if (ReadNice(thread->id) == target)
        return true;
    return setpriority(PRIO_PROCESS, thread->id, target) == 0;
}

int32 WaitForThread(Thread* thread, int64 timeoutMicroseconds, int32* exitCode)
{
    if (thread == nullptr)
        return kThreadCannotWait;
    std::unique_lock lock(thread->mutex);
    if (thread->id == CurrentThreadID())
        return kThreadCannotWait;
    const auto hasEnded = [thread] { return thread->ended; };
    if (timeoutMicroseconds < 0)
        thread->changed.wait(lock, hasEnded);
    else if (!thread->changed.wait_for(lock, std::chrono::microseconds(timeoutMicroseconds),
                                       hasEnded))
        return kThreadStillRunning;
    if (exitCode != nullptr)
        *exitCode = thread->exitCode;
    if (!thread->joinClaimed) {
        // The entry has returned; the join only waits out the last few instructions.
        thread->joinClaimed = true;
        const pthread_t handle = thread->handle;
        lock.unlock();
        pthread_join(handle, nullptr);
    }
    return kThreadEnded;
}

void CloseThread(Thread* thread)
{
    if (thread == nullptr)
        return;
    std::unique_lock lock(thread->mutex);
    thread->closed = true;
    thread->changed.notify_all();
    const bool detach = !thread->joinClaimed;
    thread->joinClaimed = true;
    const pthread_t handle = thread->handle;
    const bool last = --thread->references == 0;
    lock.unlock();
    if (detach)
        pthread_detach(handle);
    if (last)
        delete thread;
}

uint32 ThreadID(const Thread* thread)
{
    // Written once before CreateSuspendedThread returned; constant from then on.
    return thread != nullptr ? thread->id : 0;
}

uint32 CurrentThreadID()
{
    if (sCurrentThreadID == 0)
        sCurrentThreadID = uint32(gettid());
    return sCurrentThreadID;
}

uint32 CurrentProcessID()
{
    return uint32(getpid());
}

int32 ThreadNiceValue(const Thread* thread)
{
    return thread != nullptr ? ReadNice(thread->id) : 0;
}

} // namespace os
