// PLooperLock.h — a recursive lock whose gate refuses other threads while its owner tears down.
//
// The gate holds a thread id. 0 lets every thread lock; any other id lets only that thread
// lock, and every other thread is refused at once, also one that was already waiting when
// the gate closed. A refused caller holds nothing and must not unlock; it skips its locked
// work. That is what lets an object be torn down while other threads still try to lock it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "framework/Types.h"

class PLooperLock {
public:
    PLooperLock() = default;
    ~PLooperLock(); // refuses waiters, then waits until they left
    PLooperLock(const PLooperLock&) = delete;
    PLooperLock& operator=(const PLooperLock&) = delete;

    // Locking. The same thread may lock again; every true is matched by one Unlock.
    bool TryLock();       // waits as long as it takes, unless refused
    bool TryLockNoWait(); // never waits: false also while another holds it
    void Unlock();        // only by the holder; no gate check

    // For a nested loop that serves the holder's thread (a pop-up menu's): LendAll lets go of
    // every hold the calling thread has and returns their number (0: it held none); TakeBack
    // takes that many again, waiting as TryLock does but past the gate, since the thread was
    // inside before any teardown closed it and the teardown waits out whoever is inside.
    int32 LendAll();
    void TakeBack(int32 count);

    // The teardown gate. Closing it wakes threads waiting in TryLock so that they give up.
    void SetGate(uint32 threadID); // 0 opens it to every thread
    uint32 Gate() const;

    // For checks and tests.
    bool IsLockedByCurrentThread() const; // exact for the calling thread
    bool HasWaiters() const;              // a snapshot: some thread waits in TryLock

private:
    bool Refuses(uint32 threadID) const;
    bool TakeIfFree(uint32 threadID);
    uint32 Owner() const { return uint32(fState.load(std::memory_order_relaxed)); }

    // The holder is claimed with one compare-and-swap and released with another; fMutex and
    // fReleased serve only the threads that have to wait, and SetGate. The state word holds
    // the holder's thread id (0 when free) in its low half and the number of threads inside
    // the waiting part of TryLock in its high half, so that one swap both releases the lock
    // and finds that nobody waits.
    static constexpr uint64 kOwnerMask = 0xFFFFFFFFull;
    static constexpr uint64 kOneWaiter = 1ull << 32;
    std::atomic<uint64> fState{0};
    int32 fCount = 0; // nesting depth; only the holder touches it
    std::atomic<uint32> fGate{0};
    std::atomic<int32> fBusy{0}; // waiters and waking unlockers still touching the lock
    std::mutex fMutex;
    std::condition_variable fReleased; // on a release seen by a waiter; on SetGate
};
