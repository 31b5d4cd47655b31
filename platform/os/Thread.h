// Thread.h — threads that start suspended, with a priority taken from a six-step scale.
//
// A Thread is a reference to a running or waiting thread. CreateSuspendedThread returns
// the one reference its owner holds; the owner gives it back with CloseThread. Closing does
// not stop a running thread (it runs on, detached); a thread closed before it was ever
// resumed ends without calling its entry function.
#pragma once

#include "framework/Types.h"

namespace os {

struct Thread;

// Windows-like steps. Linux grants lower priorities to anyone but higher ones only with
// privileges; a step it refuses leaves the thread at its inherited priority.
enum class ThreadPriority : int32 {
    kLowest,
    kBelowNormal,
    kNormal,
    kAboveNormal,
    kHighest,
    kTimeCritical,
};

using ThreadFunction = int32 (*)(void* argument);

constexpr int32 kThreadEnded = 0;
constexpr int32 kThreadStillRunning = 1;
constexpr int32 kThreadCannotWait = -1; // the calling thread is the one waited for

// Null when the system refuses. `name` (may be null) labels the thread for debuggers; only
// its first 15 bytes are kept. Returns once the thread exists and knows its id.
Thread* CreateSuspendedThread(const char* name, ThreadFunction entry, void* argument);
// Previous suspend count: 1 when the thread was waiting and now runs, 0 when it already ran.
int32 ResumeThread(Thread* thread);
// True when granted. Steps are relative to the priority the thread inherited from its creator.
bool SetThreadPriority(Thread* thread, ThreadPriority priority);
// Waits until the entry function has returned; `timeoutMicroseconds` < 0 waits for ever.
// kThreadEnded (with the entry's result in `exitCode`), kThreadStillRunning after a timeout,
// or kThreadCannotWait on the thread itself. Only the owner waits, and not after closing.
int32 WaitForThread(Thread* thread, int64 timeoutMicroseconds = -1, int32* exitCode = nullptr);
void CloseThread(Thread* thread);
// Labels the calling thread for process lists and debuggers (a std::thread's first call);
// only the first 15 bytes are kept.
void NameCurrentThread(const char* name);

uint32 ThreadID(const Thread* thread); // never 0
uint32 CurrentThreadID();              // never 0; the same numbers as ThreadID
uint32 CurrentProcessID();
// The nice value the thread runs at (Linux: higher is lower priority), for tests.
int32 ThreadNiceValue(const Thread* thread);

} // namespace os
