// SingleWriter.h — a check that what has one writer is written by one thread at a time.
#pragma once

#include <atomic>

#include "framework/DebugCheck.h"

// What one thread at a time may write, such as what is handed to the audio thread: each write
// runs inside a SingleWriter::Scope, which checks in builds with checks that no other writer is
// inside at the same moment (two writers race on the hand-over, and the reader then reads
// memory one of them freed). Nothing in builds without checks.
class SingleWriter {
public:
    class Scope {
    public:
#ifdef NDEBUG
        explicit Scope(SingleWriter&) {}
#else
        explicit Scope(SingleWriter& writer) : fWriter(writer)
        {
            DEBUG_CHECK(!fWriter.fInside.exchange(true, std::memory_order_acq_rel),
                        "two threads write at once what has one writer");
        }
        ~Scope()
        {
            fWriter.fInside.store(false, std::memory_order_release);
        }

    private:
        SingleWriter& fWriter;
#endif
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
#ifndef NDEBUG
    std::atomic<bool> fInside{false};
#endif
};
