// RealTimeQueue.h — a fixed-capacity queue of plain records that any thread may push to and
// pop from without a lock, a wait or an allocation.
//
// Each cell carries a sequence number that says whose turn it is: a producer claims the
// write position with one compare-and-swap when the cell's number equals the position, fills
// the cell and publishes it by storing position + 1; a consumer does the mirror image. A full
// queue refuses the push (the caller drops or retries later), an empty one the pop. The
// storage is inside the object, so constructing it is the only allocation (the owner's).
#pragma once

#include <atomic>
#include <cstddef>

#include "framework/Types.h"

template <typename T, int32 Capacity> class RealTimeQueue {
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0,
                  "the capacity is a power of two");

public:
    RealTimeQueue()
    {
        for (int32 i = 0; i < Capacity; i++)
            fCells[i].sequence.store(size_t(i), std::memory_order_relaxed);
    }
    RealTimeQueue(const RealTimeQueue&) = delete;
    RealTimeQueue& operator=(const RealTimeQueue&) = delete;

    // Any thread. False, and nothing queued, when the queue is full.
    bool TryPush(const T& value)
    {
        size_t position = fWrite.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = fCells[position & kMask];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const intptr_t difference = intptr_t(sequence) - intptr_t(position);
            if (difference == 0) {
                if (fWrite.compare_exchange_weak(position, position + 1,
                                                 std::memory_order_relaxed)) {
                    cell.value = value;
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = fWrite.load(std::memory_order_relaxed);
            }
        }
    }

    // Any thread. False, and `value` untouched, when the queue is empty.
    bool TryPop(T& value)
    {
        size_t position = fRead.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = fCells[position & kMask];
            const size_t sequence = cell.sequence.load(std::memory_order_acquire);
            const intptr_t difference = intptr_t(sequence) - intptr_t(position + 1);
            if (difference == 0) {
                if (fRead.compare_exchange_weak(position, position + 1,
                                                std::memory_order_relaxed)) {
                    value = cell.value;
                    cell.sequence.store(position + kMask + 1, std::memory_order_release);
                    return true;
                }
            } else if (difference < 0) {
                return false;
            } else {
                position = fRead.load(std::memory_order_relaxed);
            }
        }
    }

    // A snapshot for tests and statistics; exact only while no other thread uses the queue.
    int32 Count() const
    {
        return int32(fWrite.load(std::memory_order_acquire) -
                     fRead.load(std::memory_order_acquire));
    }
    static constexpr int32 kCapacity = Capacity;

private:
    static constexpr size_t kMask = size_t(Capacity) - 1;

    struct Cell {
        std::atomic<size_t> sequence;
        T value;
    };

    Cell fCells[Capacity];
    alignas(64) std::atomic<size_t> fWrite{0};
    alignas(64) std::atomic<size_t> fRead{0};
};
