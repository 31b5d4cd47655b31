/*
 * Exercises the table of held keys and the worker that passes incoming MIDI messages to registered
 * handlers. HandleMIDIIn updates the table before it returns, with or without a worker, and a
 * running worker then calls the handlers on its own thread. The worker lives as long as at least
 * one editor is registered, so handlers can only be reached between AddEditor and the matching
 * RemoveEditor. The tests share one process-wide instance, which is why they begin by resetting
 * the keys and give back each editor they add, or destroy the instance.
 */
#include "plugin/playback/RTMidiEventHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Packs the status into the low byte and the data bytes above it: Message(0x90, 60, 100) is
// 0x643C90. Nothing is masked, so key numbers above 127 pass through for the range test.
uint32 Message(uint32 status, uint32 data1, uint32 data2)
{
    return status | data1 << 8 | data2 << 16;
}

// Only the key table and its count start afresh. The processor's handled and dropped totals carry
// over between tests, so those are compared with an earlier reading.
RTMidiEventHandler* FreshHandler()
{
    RTMidiEventHandler* handler = RTMidiEventHandler::Get();
    handler->ResetHeldKeys();
    return handler;
}

struct Seen {
    std::atomic<int32> calls{0};
    std::atomic<uint32> lastMessage{0};
    std::atomic<int32> lastHeldCount{0};
    std::atomic<int32> heldKey60{0};
    // Not atomic, so it is set before the handler is registered and changed again only after its
    // removal.
    bool consume = false;
};

bool Record(void* context, unsigned int& message, int heldCount, signed char* heldKeys)
{
    Seen* seen = static_cast<Seen*>(context);
    seen->lastMessage = message;
    seen->lastHeldCount = heldCount;
    seen->heldKey60 = heldKeys[60];
    // Raised last, so that a test which sees the new count also sees the fields stored for that
    // call.
    seen->calls.fetch_add(1);
    return seen->consume;
}

// Polls for about two seconds at most, then reports failure instead of hanging when the worker
// never delivers.
bool WaitFor(const std::atomic<int32>& value, int32 wanted)
{
    for (int32 i = 0; i < 2000 && value.load() < wanted; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return value.load() >= wanted;
}

} // namespace

TEST(RTMidiEventHandlerTest, HeldKeysFollowNoteOnsAndOffs)
{
    RTMidiEventHandler* handler = FreshHandler();
    EXPECT_EQ(RTMidiEventHandler::Existing(), handler);
    const struct {
        uint32 message;
        int8 key60;
        int32 count;
    } steps[] = {
        {Message(0x90, 60, 100), 1, 1}, // pressed
        {Message(0x91, 60, 0), 0, 0},   // a note-on with velocity 0 is a note-off
        {Message(0x80, 60, 0), 0, -1},  // a second release: the count goes below
        {Message(0x92, 60, 1), 1, 0},   // any channel
        {Message(0xB0, 60, 127), 1, 0}, // other messages leave the table alone
        {Message(0xE0, 60, 0), 1, 0},   {Message(0x85, 60, 64), 0, -1},
    };
    // The steps build on each other, each starting from the state the last one left. The key's
    // entry stays at 0 or 1 while the count drifts: 1, 0, -1, 0, 0, 0, -1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        RTMidiEventHandler::HandleMIDIIn(step.message);
        EXPECT_EQ(handler->HeldKey(60), step.key60);
        EXPECT_EQ(handler->HeldCount(), step.count);
    }
}

TEST(RTMidiEventHandlerTest, KeyNumbersAbove127NeverIndexTheTable)
{
    RTMidiEventHandler* handler = FreshHandler();
    int8 before[128];
    // Compared with a later snapshot byte for byte, so a write to a wrong entry shows up wherever
    // in the table it lands.
    handler->CopyHeldKeys(before);
    for (uint32 key : {128u, 200u, 255u}) {
        RTMidiEventHandler::HandleMIDIIn(Message(0x90, key, 100));
        RTMidiEventHandler::HandleMIDIIn(Message(0x80, key, 0));
    }
    int8 after[128];
    handler->CopyHeldKeys(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
    EXPECT_EQ(handler->HeldKey(200), 0);
    EXPECT_EQ(handler->HeldKey(-1), 0);
}

TEST(RTMidiEventHandlerTest, WorkerOffersEveryMessageToEveryHandler)
{
    RTMidiEventHandler* handler = FreshHandler();
    Seen first;
    Seen second;
    first.consume = true;
    handler->AddEditor();
    ASSERT_TRUE(handler->Processor().IsRunning());
    handler->AddHandler(Record, &first);
    handler->AddHandler(Record, &second);
    const int64 handled = handler->Processor().HandledCount();
    RTMidiEventHandler::HandleMIDIIn(Message(0x90, 60, 100));
    ASSERT_TRUE(WaitFor(second.calls, 1));
    // Read without a wait of its own: the first handler was registered earlier and is expected to
    // have run before the second.
    EXPECT_EQ(first.calls.load(), 1); // consumed by the first, still offered to the second
    EXPECT_EQ(second.lastMessage.load(), Message(0x90, 60, 100));
    EXPECT_EQ(second.lastHeldCount.load(), 1);
    EXPECT_EQ(second.heldKey60.load(), 1);
    RTMidiEventHandler::HandleMIDIIn(Message(0x90, 60, 0));
    ASSERT_TRUE(WaitFor(second.calls, 2));
    EXPECT_EQ(second.lastMessage.load(), Message(0x80, 60, 0)); // queued as a note-off
    EXPECT_EQ(second.heldKey60.load(), 0);

    unsigned int message = Message(0xB0, 1, 2);
    int8 keys[128] = {};
    // Called directly on this thread, past the queue. The result is false once some handler has
    // consumed the message, even though the second one declines it, and true when none has.
    EXPECT_FALSE(handler->Processor().HandleSingleEvent(message, 0, keys));
    // Function and context together identify a handler, so the second registration of Record
    // stays.
    handler->RemoveHandler(Record, &first);
    first.consume = false;
    EXPECT_TRUE(handler->Processor().HandleSingleEvent(message, 0, keys));
    // Taken after the two direct calls, which also raised the count.
    const int32 secondCalls = second.calls.load();

    // The last editor stops the worker: Stop returns once it has ended, later messages drop.
    handler->RemoveEditor();
    EXPECT_FALSE(handler->Processor().IsRunning());
    EXPECT_GE(handler->Processor().HandledCount(), handled + 2);
    const int64 dropped = handler->Processor().DroppedCount();
    RTMidiEventHandler::HandleMIDIIn(Message(0x90, 61, 100));
    EXPECT_EQ(handler->Processor().DroppedCount(), dropped + 1);
    EXPECT_EQ(handler->HeldKey(61), 1); // the table is kept all the same
    // The handlers went with the last editor.
    handler->AddEditor();
    RTMidiEventHandler::HandleMIDIIn(Message(0x90, 62, 100));
    // A call that must not happen cannot be waited for, so the worker gets 20 ms in which a
    // leftover handler would show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(second.calls.load(), secondCalls);
    handler->RemoveEditor();
}

TEST(RTMidiEventHandlerTest, EditorCountDecidesTheWorkersLife)
{
    RTMidiEventHandler* handler = FreshHandler();
    handler->AddEditor();
    // The editor count goes 1, 2, 1, 0, and the worker has to survive the step back to 1.
    handler->AddEditor();
    handler->RemoveEditor();
    EXPECT_TRUE(handler->Processor().IsRunning());
    handler->RemoveEditor();
    EXPECT_FALSE(handler->Processor().IsRunning());
    handler->RemoveEditor(); // one too many: nothing
    EXPECT_FALSE(handler->Processor().IsRunning());
}

TEST(RTMidiEventHandlerTest, DestroyStopsTheWorkerAndLaterMessagesFindNothing)
{
    RTMidiEventHandler* handler = FreshHandler();
    handler->AddEditor();
    // Destroyed with an editor still registered and the worker running. The old pointer is dead
    // from here on, and the instance made by the next Get starts with neither.
    RTMidiEventHandler::Destroy();
    EXPECT_EQ(RTMidiEventHandler::Existing(), nullptr);
    RTMidiEventHandler::HandleMIDIIn(Message(0x90, 60, 100)); // nothing to update: no effect
    RTMidiEventHandler::Destroy();                            // a second time: nothing
    RTMidiEventHandler* fresh = RTMidiEventHandler::Get();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->HeldKey(60), 0);
    EXPECT_FALSE(fresh->Processor().IsRunning());
}
