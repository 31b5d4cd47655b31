// Track event lists: the insertion order of note-offs and other events, growth, open slots,
// removal of one controller's events, clearing and the teardown claim.
#include "song/TrackEventList.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Inserted {
    int32 tick;
    uint8 status;
    uint8 data1 = 60;
};

std::vector<int32> Ticks(const TrackEventList& list)
{
    std::vector<int32> ticks;
    for (int32 i = 0; i < list.Count(); i++)
        ticks.push_back(list.EventAt(i).tick);
    return ticks;
}

std::vector<uint8> Statuses(const TrackEventList& list)
{
    std::vector<uint8> statuses;
    for (int32 i = 0; i < list.Count(); i++)
        statuses.push_back(list.EventAt(i).status);
    return statuses;
}

void InsertAll(TrackEventList& list, const std::vector<Inserted>& events)
{
    for (const Inserted& event : events)
        list.InsertEvent(event.tick, 0, event.status, 100, event.data1, 100, 1);
}

} // namespace

TEST(TrackEventListTest, NewListHasRoomForAPassWithoutGrowing)
{
    TrackEventList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 1024);
    for (int32 i = 0; i < list.Capacity(); i++) {
        ASSERT_EQ(list.Events()[i].tag, kTrackEventPlainTag);
        ASSERT_EQ(list.Events()[i].status, 0);
    }
    for (int32 i = 0; i < 1024; i++)
        list.InsertEvent(i, 0, kStatusController, 0, 7, 100, 1);
    EXPECT_EQ(list.Capacity(), 1024);
    list.InsertEvent(2000, 0, kStatusController, 0, 7, 100, 1);
    EXPECT_EQ(list.Capacity(), 2560);
    EXPECT_EQ(list.Count(), 1025);
}

TEST(TrackEventListTest, InsertionOrder)
{
    const struct {
        const char* name;
        std::vector<Inserted> events;
        std::vector<int32> ticks;
        std::vector<uint8> statuses;
    } cases[] = {
        {"note-off between",
         {{10, kStatusNoteOn}, {20, kStatusNoteOn}, {20, kStatusNoteOn}, {15, kStatusNoteOff}},
         {10, 15, 20, 20},
         {0x90, 0x80, 0x90, 0x90}},
        {"note-off before its tick",
         {{10, kStatusNoteOn}, {30, kStatusNoteOn}, {10, kStatusNoteOff}},
         {10, 10, 30},
         {0x80, 0x90, 0x90}},
        {"note-off before every event of its tick",
         {{10, kStatusNoteOn}, {10, kStatusController}, {30, kStatusNoteOn}, {10, kStatusNoteOff}},
         {10, 10, 10, 30},
         {0x80, 0x90, 0xB0, 0x90}},
        {"controller after its tick",
         {{10, kStatusNoteOn}, {30, kStatusNoteOn}, {10, kStatusController}},
         {10, 10, 30},
         {0x90, 0xB0, 0x90}},
        {"note-off at the last tick appends",
         {{20, kStatusNoteOn}, {20, kStatusNoteOff}},
         {20, 20},
         {0x90, 0x80}},
        {"earliest goes first",
         {{10, kStatusNoteOn}, {5, kStatusNoteOn}, {-3, kStatusNoteOff}},
         {-3, 5, 10},
         {0x80, 0x90, 0x90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackEventList list;
        InsertAll(list, c.events);
        EXPECT_EQ(Ticks(list), c.ticks);
        EXPECT_EQ(Statuses(list), c.statuses);
    }
}

TEST(TrackEventListTest, InsertEventFillsTheSlotAndKeepsDataBytesMidi)
{
    TrackEventList list;
    list.InsertEvent(256, 128, kStatusNoteOn, 90, 64, 0x01020304, 7);
    ASSERT_EQ(list.Count(), 1);
    const TrackEvent& event = list.EventAt(0);
    EXPECT_EQ(event.status, kStatusNoteOn);
    EXPECT_EQ(event.reserved, 0);
    EXPECT_EQ(event.data1, 64);
    EXPECT_EQ(event.data2, 90);
    EXPECT_EQ(event.tick, 256);
    EXPECT_EQ(event.length, 128);
    EXPECT_EQ(event.startSample, 0);
    EXPECT_EQ(event.trackId, 7);
    EXPECT_EQ(event.tag, 0x01020304);

    list.InsertEvent(300, 10, kStatusNoteOn, 200, 64, 0, 7);      // loud: sent as 127
    list.InsertEvent(300, 10, kStatusNoteOn, 90, 128, 0, 7);      // no such note: dropped
    list.InsertEvent(300, 10, kStatusController, 0, 255, 100, 7); // no such controller
    list.InsertEvent(300, 10, kStatusNoteOn, 90, -1000, 0, 7);    // pitchless: dropped
    list.InsertEvent(300, 10, kStatusNoteOn, 90, 300, 0, 7);      // never wraps to 44
    list.InsertEvent(300, 10, kStatusNoteOff, -5, 64, 0, 7);      // sent as 0, last tick
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.EventAt(1).data2, 127);
    EXPECT_EQ(list.EventAt(2).status, kStatusNoteOff);
    EXPECT_EQ(list.EventAt(2).data2, 0);
}

TEST(TrackEventListTest, InsertAtOpensPlainSlots)
{
    TrackEventList list;
    InsertAll(list, {{10, kStatusNoteOn}, {20, kStatusNoteOn}});
    TrackEvent* slot = list.InsertAt(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->tick, 0);
    EXPECT_EQ(slot->status, 0);
    EXPECT_EQ(slot->tag, kTrackEventPlainTag);
    slot->tick = 15;
    list.InsertAt(-1)->tick = 30;
    list.InsertAt(99)->tick = 40;
    EXPECT_EQ(Ticks(list), (std::vector<int32>{10, 15, 20, 30, 40}));
}

TEST(TrackEventListTest, RemoveControllerEventsWithinTheRange)
{
    TrackEventList list;
    list.InsertEvent(0, 0, kStatusController, 1, 7, 100, 1);
    list.InsertEvent(0, 0, kStatusController, 2, 10, 100, 1);
    list.InsertEvent(50, 0, kStatusNoteOn, 90, 7, 100, 1);
    list.InsertEvent(50, 0, kStatusPitchBend, 64, 0, 100, 1);
    list.InsertEvent(60, 0, kStatusChannelPressure, 0, 30, 100, 1);
    list.InsertEvent(70, 0, kStatusKeyPressure, 40, 60, 100, 1);
    list.InsertEvent(100, 0, kStatusController, 3, 7, 100, 1);
    list.InsertEvent(101, 0, kStatusController, 4, 7, 100, 1);

    const struct {
        uint8 controller;
        int32 from;
        int32 to;
        std::vector<int32> ticks;
    } cases[] = {
        {7, 0, 100, {0, 50, 50, 60, 70, 101}},
        {7, 1, 99, {0, 0, 50, 50, 60, 70, 100, 101}},
        {10, 0, 0, {0, 50, 50, 60, 70, 100, 101}},
        {128, 0, 1000, {0, 0, 50, 60, 70, 100, 101}},
        {131, 0, 1000, {0, 0, 50, 50, 70, 100, 101}},
        {132, 0, 1000, {0, 0, 50, 50, 60, 100, 101}},
        {129, 0, 1000, {0, 0, 50, 50, 60, 70, 100, 101}},
        {7, 200, 100, {0, 0, 50, 50, 60, 70, 100, 101}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.controller));
        TrackEventList copy;
        for (int32 i = 0; i < list.Count(); i++) {
            const TrackEvent& e = list.EventAt(i);
            copy.InsertEvent(e.tick, 0, e.status, e.data2, e.data1, e.tag, e.trackId);
        }
        copy.RemoveControllerEvents(c.controller, c.from, c.to);
        EXPECT_EQ(Ticks(copy), c.ticks);
    }
}

TEST(TrackEventListTest, ClearKeepsTheStorage)
{
    TrackEventList list;
    for (int32 i = 0; i < 1500; i++)
        list.InsertEvent(i, 0, kStatusNoteOn, 1, 1, 0, 0);
    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 2560);
}

TEST(TrackEventListTest, AfterTheTeardownClaimOtherThreadsChangeNothing)
{
    TrackEventList list;
    list.InsertEvent(10, 0, kStatusNoteOn, 1, 1, 0, 0);
    list.ClaimForTeardown();
    bool cleared = true;
    std::thread other([&]() {
        list.InsertEvent(20, 0, kStatusNoteOn, 1, 1, 0, 0);
        cleared = list.Clear();
    });
    other.join();
    EXPECT_FALSE(cleared);
    EXPECT_EQ(Ticks(list), (std::vector<int32>{10}));
    // The claiming thread itself still gets in.
    list.InsertEvent(30, 0, kStatusNoteOn, 1, 1, 0, 0);
    EXPECT_EQ(list.Count(), 2);
}
