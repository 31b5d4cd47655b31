// The wrapper's queues of outgoing MIDI: order, capacity, and the carrying of messages past
// a block's end into the next block's time.
#include "platform/vst3/MidiOutputQueue.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vst3;

namespace {

ShortMidiMessage Message(int32 offset, uint8 data1, uint8 bus = 0)
{
    ShortMidiMessage message;
    message.offset = offset;
    message.status = 0x90;
    message.data1 = data1;
    message.data2 = 100;
    message.bus = bus;
    return message;
}

} // namespace

TEST(MidiOutputQueueTest, KeepsSampleOrderAndArrivalOrderWithinASample)
{
    MidiOutputQueue queue(16);
    for (const auto& [offset, key] : {std::pair{5, 1}, {2, 2}, {5, 3}, {-7, 4}, {9, 5}, {2, 6}})
        ASSERT_TRUE(queue.Add(Message(offset, uint8(key))));
    const int32 offsets[] = {0, 2, 2, 5, 5, 9};
    const int32 keys[] = {4, 2, 6, 1, 3, 5};
    ASSERT_EQ(6, queue.Count());
    for (int32 i = 0; i < 6; i++) {
        EXPECT_EQ(offsets[i], queue.At(i).offset) << i;
        EXPECT_EQ(keys[i], queue.At(i).data1) << i;
    }
    EXPECT_EQ(0, queue.CountDue(0));
    EXPECT_EQ(3, queue.CountDue(3));
    EXPECT_EQ(6, queue.CountDue(10));
}

TEST(MidiOutputQueueTest, FlushCarriesTheRestIntoTheNextBlock)
{
    MidiOutputQueue queue(8);
    queue.Add(Message(3, 1));
    queue.Add(Message(8, 2)); // at the end of an 8-frame block: the next block's frame 0
    queue.Add(Message(20, 3));
    queue.Flush(8);
    ASSERT_EQ(2, queue.Count());
    EXPECT_EQ(0, queue.At(0).offset);
    EXPECT_EQ(2, queue.At(0).data1);
    EXPECT_EQ(12, queue.At(1).offset);
    queue.Flush(0); // a zero-frame block moves nothing
    EXPECT_EQ(2, queue.Count());
    EXPECT_EQ(0, queue.At(0).offset);
    queue.Flush(13);
    EXPECT_EQ(0, queue.Count());
}

TEST(MidiOutputQueueTest, FullQueueDropsAndCounts)
{
    MidiOutputQueue queue(3);
    EXPECT_TRUE(queue.Add(Message(1, 1)));
    EXPECT_TRUE(queue.Add(Message(2, 2)));
    EXPECT_TRUE(queue.Add(Message(3, 3)));
    EXPECT_FALSE(queue.Add(Message(0, 4)));
    EXPECT_EQ(3, queue.Count());
    EXPECT_EQ(1, queue.Dropped());
    EXPECT_EQ(1, queue.At(0).data1);
    queue.Clear();
    EXPECT_EQ(0, queue.Count());

    MidiOutputQueue none(0);
    EXPECT_FALSE(none.Add(Message(0, 1)));
    none.Flush(16);
    EXPECT_EQ(0, none.Count());
}

TEST(SysExQueueTest, FirstInFirstOutAcrossBlocks)
{
    SysExQueue queue(3, 8);
    const uint8 a[] = {0xF0, 1, 0xF7};
    const uint8 b[] = {0xF0, 2, 2, 0xF7};
    const uint8 tooLong[9] = {0xF0};
    EXPECT_TRUE(queue.Add(4, a, 3));
    EXPECT_TRUE(queue.Add(40, b, 4));
    EXPECT_FALSE(queue.Add(0, tooLong, 9));
    EXPECT_FALSE(queue.Add(0, nullptr, 3));
    EXPECT_FALSE(queue.Add(0, a, 0));
    ASSERT_EQ(2, queue.Count());
    EXPECT_EQ(1, queue.CountDue(32));

    const SysExQueue::Message sent = queue.At(0);
    queue.Flush(32);
    // What went out this block stays readable until a later Add takes its slot.
    EXPECT_EQ(0, std::memcmp(sent.bytes, a, 3));
    ASSERT_EQ(1, queue.Count());
    EXPECT_EQ(8, queue.At(0).offset);
    EXPECT_EQ(4, queue.At(0).length);

    // Wrapping round the slots keeps the order.
    EXPECT_TRUE(queue.Add(9, a, 3));
    EXPECT_TRUE(queue.Add(10, a, 3));
    EXPECT_FALSE(queue.Add(11, a, 3));
    EXPECT_EQ(8, queue.At(0).offset);
    EXPECT_EQ(9, queue.At(1).offset);
    EXPECT_EQ(10, queue.At(2).offset);
    queue.Flush(10);
    ASSERT_EQ(1, queue.Count());
    EXPECT_EQ(0, queue.At(0).offset);
}
