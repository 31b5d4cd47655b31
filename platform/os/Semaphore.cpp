// The counting semaphore. Release wakes its waiter while still holding the mutex: a woken
// thread may destroy the semaphore as soon as it gets the mutex (a looper quitting from its
// own thread does), so nothing may touch the semaphore after the unlock.

#include "platform/os/Semaphore.h"

#include <algorithm>
#include <chrono>

namespace os {

void Semaphore::Acquire()
{
    std::unique_lock lock(fMutex);
    fAvailable.wait(lock, [this] { return fCount > 0; });
    --fCount;
}

bool Semaphore::TryAcquire()
{
    std::lock_guard lock(fMutex);
    if (fCount <= 0)
        return false;
    --fCount;
    return true;
}

bool Semaphore::AcquireFor(int64 timeoutMicroseconds)
{
    std::unique_lock lock(fMutex);
    if (!fAvailable.wait_for(lock,
                             std::chrono::microseconds(std::max<int64>(timeoutMicroseconds, 0)),
                             [this] { return fCount > 0; }))
        return false;
    --fCount;
    return true;
}

void Semaphore::Release()
{
    std::lock_guard lock(fMutex);
    ++fCount;
    fAvailable.notify_one();
}

int32 Semaphore::Count() const
{
    std::lock_guard lock(fMutex);
    return fCount;
}

} // namespace os
