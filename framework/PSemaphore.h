// PSemaphore.h — the counting semaphore loopers and workers sleep on until there is work.
#pragma once

#include "framework/Types.h"
#include "platform/os/Semaphore.h"

// A mutex, a condition variable and a count that starts at 0. Every Release lets exactly one
// Acquire through, in either order; any thread may call either. Spurious wake-ups are
// absorbed: a waiter re-checks the count.
class PSemaphore {
public:
    int32 Acquire(); // waits while the count is 0; returns 0
    void Release();
    bool TryAcquire(); // never waits; false when the count is 0

private:
    os::Semaphore fSemaphore;
};
