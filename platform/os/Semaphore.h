// Semaphore.h — a counting semaphore that threads sleep on until there is work.
#pragma once

#include <condition_variable>
#include <mutex>

#include "framework/Types.h"

namespace os {

// Every Release lets exactly one Acquire through, whichever comes first. Any thread may call
// either; the count starts at 0.
class Semaphore {
public:
    Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Acquire();                             // waits while the count is 0
    bool TryAcquire();                          // never waits; false when the count is 0
    bool AcquireFor(int64 timeoutMicroseconds); // false when the time ran out first
    void Release();
    int32 Count() const; // a snapshot, for tests

private:
    mutable std::mutex fMutex;
    std::condition_variable fAvailable;
    int32 fCount = 0; // guarded by fMutex
};

} // namespace os
