// The looper lock: a recursive lock whose gate is consulted both before and during a wait.
//
// The uncontended path is one compare-and-swap on the state word to lock and one to unlock,
// so a thread that must not wait (TryLockNoWait) never touches a mutex. Only a thread that
// has to wait takes fMutex: it counts itself in the word's waiter half, retries the swap and
// sleeps on fReleased. The last unlock swaps "held by me, nobody waiting" for "free"; when
// that fails, somebody counted himself, and the unlocker clears only the owner half and wakes
// him under the mutex. A waiter counts itself before it retries, so either the unlocker's
// swap sees the count, or the waiter's retry sees the lock free. No wake-up is lost.
//
// The gate is read once without the mutex for the quick refusal, and again by a waiter each
// time it wakes. SetGate changes it under the mutex and wakes every waiter, so a thread that
// was admitted before the gate closed cannot sleep on through a teardown and then take the
// lock from the thread that is tearing down.
//
// Teardown deletes a lock right after taking and releasing it, while a refused waiter may
// still be on its way out of TryLock and another thread's Unlock may still be waking a
// waiter. Both count themselves in fBusy for as long as they touch the lock (an unlock that
// found nobody waiting touches nothing after its swap), and the destructor closes the gate
// to every thread and waits until fBusy is 0.
#include "framework/PLooperLock.h"

#include <thread>

#include "framework/DebugCheck.h"
#include "platform/os/Thread.h"

namespace {

// A gate no thread passes: thread ids are never this large.
constexpr uint32 kClosedToAll = 0xFFFFFFFF;

} // namespace

PLooperLock::~PLooperLock()
{
    // The holder may delete the lock it holds: nothing is held then but the owner word.
    SetGate(kClosedToAll);
    while (fBusy.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

bool PLooperLock::Refuses(uint32 threadID) const
{
    const uint32 gate = fGate.load(std::memory_order_acquire);
    return gate != 0 && gate != threadID;
}

bool PLooperLock::TakeIfFree(uint32 threadID)
{
    uint64 state = 0; // the common guess: free, nobody waiting
    while ((state & kOwnerMask) == 0) {
        if (fState.compare_exchange_weak(state, state | threadID, std::memory_order_seq_cst)) {
            fCount = 1;
            return true;
        }
    }
    return false;
}

bool PLooperLock::TryLock()
{
    const uint32 self = os::CurrentThreadID();
    if (Refuses(self))
        return false;
    if (Owner() == self) {
        fCount++;
        return true;
    }
    if (TakeIfFree(self))
        return true;

    fBusy.fetch_add(1, std::memory_order_relaxed);
    bool taken = false;
    {
        std::unique_lock guard(fMutex);
        fState.fetch_add(kOneWaiter, std::memory_order_seq_cst);
        fReleased.wait(guard, [&] { return Refuses(self) || (taken = TakeIfFree(self)); });
        fState.fetch_sub(kOneWaiter, std::memory_order_relaxed);
    }
    fBusy.fetch_sub(1, std::memory_order_release); // the last touch
    return taken;
}

int32 PLooperLock::LendAll()
{
    if (Owner() != os::CurrentThreadID())
        return 0;
    const int32 count = fCount;
    fCount = 1;
    Unlock();
    return count;
}

void PLooperLock::TakeBack(int32 count)
{
    if (count <= 0)
        return;
    const uint32 self = os::CurrentThreadID();
    if (!TakeIfFree(self)) {
        fBusy.fetch_add(1, std::memory_order_relaxed);
        {
            std::unique_lock guard(fMutex);
            fState.fetch_add(kOneWaiter, std::memory_order_seq_cst);
            fReleased.wait(guard, [&] { return TakeIfFree(self); });
            fState.fetch_sub(kOneWaiter, std::memory_order_relaxed);
        }
        fBusy.fetch_sub(1, std::memory_order_release);
    }
    fCount = count;
}

bool PLooperLock::TryLockNoWait()
{
    const uint32 self = os::CurrentThreadID();
    if (Refuses(self))
        return false;
    if (Owner() == self) {
        fCount++;
        return true;
    }
    return TakeIfFree(self);
}

void PLooperLock::Unlock()
{
    DEBUG_CHECK(Owner() == os::CurrentThreadID() && fCount > 0,
                "Unlock by a thread that does not hold the lock");
    if (--fCount > 0)
        return;
    uint64 state = Owner(); // held by us, nobody waiting
    if (fState.compare_exchange_strong(state, 0, std::memory_order_seq_cst))
        return; // the last touch
    // Somebody waits. Counted before the release, so a thread that takes the lock next and
    // destroys it sees this unlock still busy.
    fBusy.fetch_add(1, std::memory_order_relaxed);
    fState.fetch_and(~kOwnerMask, std::memory_order_seq_cst);
    // Taking the mutex orders this wake-up after the waiter's check, never between its check
    // and its sleep.
    {
        std::lock_guard guard(fMutex);
    }
    fReleased.notify_one();
    fBusy.fetch_sub(1, std::memory_order_release); // the last touch
}

void PLooperLock::SetGate(uint32 threadID)
{
    {
        std::lock_guard guard(fMutex);
        fGate.store(threadID, std::memory_order_release);
    }
    // Every waiter re-checks: the ones the gate now refuses leave, another may take the lock.
    fReleased.notify_all();
}

uint32 PLooperLock::Gate() const
{
    return fGate.load(std::memory_order_acquire);
}

bool PLooperLock::IsLockedByCurrentThread() const
{
    // Only the calling thread can make its own id the owner, so for it the answer is exact.
    return Owner() == os::CurrentThreadID();
}

bool PLooperLock::HasWaiters() const
{
    return (fState.load(std::memory_order_acquire) >> 32) > 0;
}
