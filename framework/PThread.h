// PThread.h — a platform thread created suspended at a priority level.
#pragma once

#include "framework/Types.h"
#include "platform/os/Thread.h"

// The entry function's result becomes the thread's exit code.
using PThreadFunction = int32 (*)(void* argument);

// Created suspended; runs only after Resume. PThread never stops or joins its thread: the
// owner waits where it needs to (WaitForExit), and a thread that is only started ends by
// returning from its entry function. Destroying the PThread lets go of the handle only; a
// running thread runs on, and one never resumed ends without running its entry.
class PThread {
public:
    // A null name or entry leaves status kMissingArgument and thread id kNoThreadID; a
    // refused creation kThreadCreateRefused. The name labels the thread; it is not kept.
    // A priority Linux refuses (raising one needs privileges) is not a failure.
    PThread(const char* name, PThreadFunction entry, int32 level, void* argument);
    ~PThread();
    PThread(const PThread&) = delete;
    PThread& operator=(const PThread&) = delete;

    // kOK when the thread was suspended and now runs, kResumeNotSuspended when it already
    // ran, kResumeNeverCreated when creation failed, kFailed when the platform refused.
    int32 Resume();
    // Waits until the entry function has returned and gives its result. kFailed when the
    // thread was never created or this is the thread itself (it would wait for ever). The
    // thread must have been resumed, or this waits for ever.
    int32 WaitForExit(int32* exitCode = nullptr);

    uint32 ThreadID() const { return fThreadID; }   // kNoThreadID when not created
    os::Thread* Handle() const { return fHandle; }  // null when not created
    uint32 ProcessID() const { return fProcessID; } // the process that created it
    int32 Status() const { return fStatus; }

private:
    uint32 fThreadID = 0;
    os::Thread* fHandle = nullptr; // owned reference
    uint32 fProcessID = 0;
    int32 fStatus = 0;
};

// Level to priority: 5 or less lowest, 6-7 below normal, 8-10 normal, 11-15 above normal,
// 16-110 highest, above 110 time critical. The framework's threads use 10 (loopers, window
// threads, "async" tasks) and 7 (the timer thread).
os::ThreadPriority ThreadPriorityForLevel(int32 level);

// Reaching a thread of another process through its handle is not possible here: always
// null, so a Resume from another process (after a fork) fails with kFailed.
os::Thread* DuplicateThreadHandle(uint32 processID, os::Thread* handle);

// The calling thread's id, in the numbers ThreadID uses; never 0 (0 means "any thread" to
// a looper lock's gate).
uint32 CurrentThreadID();
