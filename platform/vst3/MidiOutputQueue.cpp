// The outgoing MIDI queues. The short-message queue is kept sorted as it is filled:
// messages of one block mostly arrive in time order, so the insertion point is nearly always
// the end and finding it costs a comparison or two; only a message that belongs before some
// deferred ones walks back. Capacities are small (a few thousand records), so the worst case
// of a move over the whole array still fits in a block.
#include "platform/vst3/MidiOutputQueue.h"

#include <cstring>

namespace vst3 {

MidiOutputQueue::MidiOutputQueue(int32 capacity)
    : fMessages(new ShortMidiMessage[capacity > 0 ? capacity : 1]),
      fCapacity(capacity > 0 ? capacity : 0)
{
}

bool MidiOutputQueue::Add(const ShortMidiMessage& message)
{
    if (fCount >= fCapacity) {
        fDropped++;
        return false;
    }
    ShortMidiMessage copy = message;
    if (copy.offset < 0)
        copy.offset = 0;
    int32 index = fCount;
    while (index > 0 && fMessages[index - 1].offset > copy.offset) {
        fMessages[index] = fMessages[index - 1];
        index--;
    }
    fMessages[index] = copy;
    fCount++;
    return true;
}

int32 MidiOutputQueue::CountDue(int32 frames) const
{
    int32 due = 0;
    while (due < fCount && fMessages[due].offset < frames)
        due++;
    return due;
}

void MidiOutputQueue::Flush(int32 frames)
{
    if (frames < 0)
        frames = 0;
    const int32 due = CountDue(frames);
    const int32 left = fCount - due;
    for (int32 i = 0; i < left; i++) {
        fMessages[i] = fMessages[due + i];
        fMessages[i].offset -= frames;
    }
    fCount = left;
}

void MidiOutputQueue::Clear()
{
    fCount = 0;
}

SysExQueue::SysExQueue(int32 capacity, int32 maxBytes)
    : fCapacity(capacity > 0 ? capacity : 1), fMaxBytes(maxBytes > 0 ? maxBytes : 1)
{
    fBytes.reset(new uint8[size_t(fCapacity) * size_t(fMaxBytes)]);
    fOffsets.reset(new int32[fCapacity]);
    fLengths.reset(new int32[fCapacity]);
}

bool SysExQueue::Add(int32 offset, const uint8* bytes, int32 length)
{
    if (bytes == nullptr || length <= 0 || length > fMaxBytes || fCount >= fCapacity)
        return false;
    const int32 slot = Slot(fCount);
    std::memcpy(fBytes.get() + size_t(slot) * size_t(fMaxBytes), bytes, size_t(length));
    fOffsets[slot] = offset > 0 ? offset : 0;
    fLengths[slot] = length;
    fCount++;
    return true;
}

SysExQueue::Message SysExQueue::At(int32 index) const
{
    const int32 slot = Slot(index);
    return {fOffsets[slot], fLengths[slot], fBytes.get() + size_t(slot) * size_t(fMaxBytes)};
}

int32 SysExQueue::CountDue(int32 frames) const
{
    int32 due = 0;
    while (due < fCount && fOffsets[Slot(due)] < frames)
        due++;
    return due;
}

void SysExQueue::Flush(int32 frames)
{
    if (frames < 0)
        frames = 0;
    const int32 due = CountDue(frames);
    fHead = Slot(due);
    fCount -= due;
    for (int32 i = 0; i < fCount; i++)
        fOffsets[Slot(i)] -= frames;
}

void SysExQueue::Clear()
{
    fHead = 0;
    fCount = 0;
}

} // namespace vst3
