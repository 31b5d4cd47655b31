// PSemaphore over the platform semaphore, which wakes its waiter before it lets go of the
// mutex so that a woken thread may destroy the semaphore at once.

#include "framework/PSemaphore.h"

#include "framework/Status.h"

int32 PSemaphore::Acquire()
{
    fSemaphore.Acquire();
    return kOK;
}

void PSemaphore::Release()
{
    fSemaphore.Release();
}

bool PSemaphore::TryAcquire()
{
    return fSemaphore.TryAcquire();
}
