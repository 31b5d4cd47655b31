// MidiOutputQueue.h — the wrapper's fixed-capacity queues of outgoing MIDI: short messages,
// kept in sample order and carried into later blocks when they fall past the block's end,
// and system-exclusive messages.
//
// Both are filled and drained on the audio thread only. Their storage is allocated once by
// the constructor; adding, draining and flushing never allocate, free or block.
#pragma once

#include <memory>

#include "framework/Types.h"

namespace vst3 {

// One short MIDI message of a block: the frame it falls on and the output bus it goes to.
struct ShortMidiMessage {
    int32 offset = 0; // frames from the start of the block; never negative in a queue
    uint8 status = 0;
    uint8 data1 = 0;
    uint8 data2 = 0;
    uint8 bus = 0; // event output bus index
};

// Messages in ascending offset order; messages with equal offsets keep the order in which
// they were added.
class MidiOutputQueue {
public:
    explicit MidiOutputQueue(int32 capacity);

    // Inserts a copy (a negative offset counts as 0). False, and the message dropped, when
    // the queue is full.
    bool Add(const ShortMidiMessage& message);

    int32 Count() const { return fCount; }
    int32 Capacity() const { return fCapacity; }
    const ShortMidiMessage& At(int32 index) const { return fMessages[index]; }
    // Messages at the front that fall inside a block of `frames` frames.
    int32 CountDue(int32 frames) const;

    // Ends a block of `frames` frames: drops the messages that fell inside it and moves the
    // others `frames` frames earlier, into the next block's time.
    void Flush(int32 frames);
    void Clear();

    int32 Dropped() const { return fDropped; } // since construction; for diagnostics

private:
    std::unique_ptr<ShortMidiMessage[]> fMessages;
    int32 fCapacity;
    int32 fCount = 0;
    int32 fDropped = 0;
};

// System-exclusive messages, first in, first out. Each slot holds up to `maxBytes` bytes.
// The bytes of a message that Flush removed stay where they were until a later Add reuses
// the slot, so an event handed to the host during a block may point at them until the
// block's process call is over.
class SysExQueue {
public:
    struct Message {
        int32 offset;
        int32 length;
        const uint8* bytes;
    };

    SysExQueue(int32 capacity, int32 maxBytes);

    // Queues a copy. False, and nothing queued, when the queue is full, the message is
    // longer than a slot or `bytes` is null.
    bool Add(int32 offset, const uint8* bytes, int32 length);

    int32 Count() const { return fCount; }
    Message At(int32 index) const;      // index 0 is the oldest
    int32 CountDue(int32 frames) const; // oldest messages that fall inside the block
    void Flush(int32 frames);           // as MidiOutputQueue::Flush, oldest first
    void Clear();

private:
    int32 Slot(int32 index) const { return (fHead + index) % fCapacity; }

    std::unique_ptr<uint8[]> fBytes; // fCapacity slots of fMaxBytes
    std::unique_ptr<int32[]> fOffsets;
    std::unique_ptr<int32[]> fLengths;
    int32 fCapacity;
    int32 fMaxBytes;
    int32 fHead = 0;
    int32 fCount = 0;
};

} // namespace vst3
