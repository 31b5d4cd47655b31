// PThread on the platform's suspended threads. Creation fills the status and the thread
// id the way callers test them; nothing here waits for or stops the thread except
// WaitForExit, which only the owner calls.

#include "framework/PThread.h"

#include "framework/Status.h"

PThread::PThread(const char* name, PThreadFunction entry, int32 level, void* argument)
{
    if (name == nullptr || entry == nullptr) {
        fStatus = kMissingArgument;
        fThreadID = uint32(kNoThreadID);
        return;
    }
    fHandle = os::CreateSuspendedThread(name, entry, argument);
    if (fHandle == nullptr) {
        fStatus = kThreadCreateRefused;
        fThreadID = uint32(kNoThreadID);
        return;
    }
    // Raising a priority needs privileges on Linux; a refusal keeps the inherited one.
    os::SetThreadPriority(fHandle, ThreadPriorityForLevel(level));
    fThreadID = os::ThreadID(fHandle);
    fProcessID = os::CurrentProcessID();
    fStatus = kOK;
}

PThread::~PThread()
{
    os::CloseThread(fHandle);
}

int32 PThread::Resume()
{
    if (fStatus < 0)
        return kResumeNeverCreated;
    int32 previousCount;
    if (os::CurrentProcessID() == fProcessID) {
        previousCount = os::ResumeThread(fHandle);
    } else {
        os::Thread* duplicate = DuplicateThreadHandle(fProcessID, fHandle);
        if (duplicate == nullptr)
            return kFailed;
        previousCount = os::ResumeThread(duplicate);
        os::CloseThread(duplicate);
    }
    if (previousCount == 0)
        return kResumeNotSuspended;
    return previousCount < 0 ? kFailed : kOK;
}

int32 PThread::WaitForExit(int32* exitCode)
{
    if (fHandle == nullptr)
        return kFailed;
    return os::WaitForThread(fHandle, -1, exitCode) == os::kThreadEnded ? kOK : kFailed;
}

os::ThreadPriority ThreadPriorityForLevel(int32 level)
{
    if (level <= 5)
        return os::ThreadPriority::kLowest;
    if (level <= 7)
        return os::ThreadPriority::kBelowNormal;
    if (level <= 10)
        return os::ThreadPriority::kNormal;
    if (level <= 15)
        return os::ThreadPriority::kAboveNormal;
    if (level <= 110)
        return os::ThreadPriority::kHighest;
    return os::ThreadPriority::kTimeCritical;
}

os::Thread* DuplicateThreadHandle(uint32 processID, os::Thread* handle)
{
    return nullptr;
}

uint32 CurrentThreadID()
{
    return os::CurrentThreadID();
}
