#include "plugin/playback/RTEventScheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "framework/PTime.h"

namespace {

// A scheduler on a sample clock the test moves itself.
struct SampleClockScheduler {
    std::atomic<int64> counter{0};
    RTEventScheduler scheduler{false};
    SampleClockScheduler() { scheduler.SwitchToSampleClock(&counter, 48000); }

    std::vector<ScheduledEvent> Collect(int64 until)
    {
        std::vector<ScheduledEvent> events(kSchedulerSlots);
        const int32 count = scheduler.CollectDue(until, events.data(), kSchedulerSlots);
        events.resize(size_t(count));
        return events;
    }
};

} // namespace

TEST(RTEventSchedulerTest, EqualTimesLeaveInSchedulingOrder)
{
    SampleClockScheduler s;
    ASSERT_TRUE(s.scheduler.ScheduleEvent(100, 0x90, 0, 60, 100, 1));
    ASSERT_TRUE(s.scheduler.ScheduleEvent(50, 0x90, 0, 62, 100, 1));
    ASSERT_TRUE(s.scheduler.ScheduleEvent(100, 0x80, 0, 61, 0, 1));
    ASSERT_TRUE(s.scheduler.ScheduleEvent(100, 0xB0, 0, 64, 0, 1));
    ASSERT_TRUE(s.scheduler.ScheduleEvent(200, 0x90, 0, 63, 100, 1));

    const std::vector<ScheduledEvent> due = s.Collect(101);
    ASSERT_EQ(due.size(), 4u);
    const uint8 expected[] = {62, 60, 61, 64};
    for (size_t i = 0; i < due.size(); i++)
        EXPECT_EQ(due[i].data1, expected[i]) << i;
    EXPECT_EQ(due[0].time, 50);
    EXPECT_EQ(s.scheduler.PendingCount(), 1); // the event at 200 is not due yet
}

TEST(RTEventSchedulerTest, AllNotesOffReleasesCollectedNotesAndCancelsLaterEvents)
{
    SampleClockScheduler s;
    s.scheduler.ScheduleEvent(0, 0x90, 3, 60, 100, 7);
    s.scheduler.ScheduleEvent(0, 0x90, 3, 64, 100, 7);
    s.scheduler.ScheduleEvent(24000, 0x80, 3, 60, 0, 7); // cancelled
    s.scheduler.ScheduleEvent(24000, 0x80, 3, 64, 0, 8); // another tag: stays
    s.scheduler.ScheduleEvent(24000, 0x80, 4, 64, 0, 7); // another channel: stays
    ASSERT_EQ(s.Collect(1).size(), 2u);
    EXPECT_TRUE(s.scheduler.IsNoteHeld(7, 3, 60));

    ASSERT_TRUE(s.scheduler.ScheduleAllNotesOff(100, 3, 7));
    EXPECT_FALSE(s.scheduler.IsNoteHeld(7, 3, 60));
    const std::vector<ScheduledEvent> due = s.Collect(1 << 20);
    // Something later is pending, so each new event went in front of the one made before it.
    const struct {
        int64 time;
        uint8 status, channel, data1;
        int32 tag;
    } expected[] = {
        {100, 0x80, 3, 64, 7},   {100, 0x80, 3, 60, 7},   {100, 0xB0, 3, 64, 7},
        {24000, 0x80, 3, 64, 8}, {24000, 0x80, 4, 64, 7},
    };
    ASSERT_EQ(due.size(), std::size(expected));
    for (size_t i = 0; i < due.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(due[i].time, expected[i].time);
        EXPECT_EQ(due[i].status, expected[i].status);
        EXPECT_EQ(due[i].channel, expected[i].channel);
        EXPECT_EQ(due[i].data1, expected[i].data1);
        EXPECT_EQ(due[i].tag, expected[i].tag);
    }
}

TEST(RTEventSchedulerTest, AllNotesOffWithNothingLaterAppendsInOrderMade)
{
    SampleClockScheduler s;
    s.scheduler.ScheduleEvent(0, 0x90, 0, 67, 100, 1);
    s.scheduler.ScheduleEvent(0, 0x90, 0, 60, 100, 1);
    s.Collect(1);
    ASSERT_TRUE(s.scheduler.ScheduleAllNotesOff(10, 0, 1));
    const std::vector<ScheduledEvent> due = s.Collect(11);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].status, 0xB0);
    EXPECT_EQ(due[0].data1, 64);
    EXPECT_EQ(due[1].data1, 60); // ascending notes
    EXPECT_EQ(due[2].data1, 67);
    // Released notes are no longer held: a second call only sends the sustain-off.
    ASSERT_TRUE(s.scheduler.ScheduleAllNotesOff(20, 0, 1));
    EXPECT_EQ(s.Collect(21).size(), 1u);
}

TEST(RTEventSchedulerTest, FullTableDropsTheNewestEvent)
{
    SampleClockScheduler s;
    for (int32 i = 0; i < kSchedulerSlots; i++)
        ASSERT_TRUE(s.scheduler.ScheduleEvent(i, 0x90, 0, uint8(i & 0x7F), 1, 0));
    EXPECT_FALSE(s.scheduler.ScheduleEvent(0, 0x90, 0, 1, 1, 99));
    EXPECT_EQ(s.scheduler.DroppedEventCount(), 1);
    const std::vector<ScheduledEvent> due = s.Collect(1 << 20);
    ASSERT_EQ(due.size(), size_t(kSchedulerSlots));
    for (const ScheduledEvent& event : due)
        EXPECT_NE(event.tag, 99);
    // The slots are free again.
    EXPECT_TRUE(s.scheduler.ScheduleEvent(0, 0x90, 0, 1, 1, 0));
}

TEST(RTEventSchedulerTest, CollectStopsAtCapacityAndComparesUnsigned)
{
    SampleClockScheduler s;
    for (int32 i = 0; i < 5; i++)
        s.scheduler.ScheduleEvent(i, 0x90, 0, uint8(60 + i), 1, 0);
    ScheduledEvent out[3];
    EXPECT_EQ(s.scheduler.CollectDue(100, out, 3), 3);
    EXPECT_EQ(out[2].data1, 62);
    EXPECT_EQ(s.scheduler.PendingCount(), 2);
    // A negative limit is a huge unsigned one: everything is due.
    EXPECT_EQ(s.scheduler.CollectDue(-1, out, 3), 2);
}

TEST(RTEventSchedulerTest, HeldNoteTableFullIsCountedNotOverrun)
{
    SampleClockScheduler s;
    for (int32 tag = 0; tag <= kHeldNoteRecords; tag++) {
        s.scheduler.ScheduleEvent(0, 0x90, 0, 60, 100, tag);
        s.Collect(1);
    }
    EXPECT_EQ(s.scheduler.DroppedHeldNoteCount(), 1);
    EXPECT_TRUE(s.scheduler.IsNoteHeld(kHeldNoteRecords - 1, 0, 60));
    EXPECT_FALSE(s.scheduler.IsNoteHeld(kHeldNoteRecords, 0, 60));
    // A note number above 127 is never marked.
    s.scheduler.ScheduleEvent(0, 0x90, 0, 200, 100, 0);
    EXPECT_EQ(s.Collect(1).size(), 1u);
}

TEST(RTEventSchedulerTest, SystemClockTickTakesDueEventsAndMarksNoteOns)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    RTEventScheduler scheduler(false);
    ASSERT_TRUE(scheduler.UsesSystemClock());
    EXPECT_FALSE(scheduler.IsTimerRunning());
    scheduler.OnTimer(); // without a running timer a tick does nothing
    // 48000 samples at the default rate are one second away.
    scheduler.ScheduleEvent(0, 0x90, 2, 60, 100, 5);
    scheduler.ScheduleEvent(48000, 0x80, 2, 60, 0, 5);
    EXPECT_EQ(scheduler.PendingCount(), 2);

    // A running timer is needed for ticks; start one that never fires on its own (the manual
    // clock does not move the timer thread's real sleep) and tick by hand.
    RTEventScheduler ticking(true);
    ticking.ScheduleEvent(0, 0x90, 1, 61, 100, 5);
    ticking.ScheduleEvent(48000, 0x80, 1, 61, 0, 5);
    ticking.OnTimer();
    EXPECT_EQ(ticking.PendingCount(), 1);
    EXPECT_TRUE(ticking.IsNoteHeld(5, 1, 61));
    clock.Advance(999000);
    ticking.OnTimer();
    EXPECT_EQ(ticking.PendingCount(), 1); // 1 ms (plus the tick's lead) still ahead
    clock.Advance(1000);
    ticking.OnTimer();
    EXPECT_EQ(ticking.PendingCount(), 0);
}

TEST(RTEventSchedulerTest, SwitchingOneSchedulerLeavesAnotherTimerRunning)
{
    RTEventScheduler first(true);
    RTEventScheduler second(true);
    ASSERT_TRUE(first.IsTimerRunning());
    std::atomic<int64> counter{5};
    first.ScheduleEvent(1000, 0x90, 0, 60, 1, 0);
    first.SwitchToSampleClock(&counter, 44100);
    EXPECT_FALSE(first.IsTimerRunning());
    EXPECT_FALSE(first.UsesSystemClock());
    EXPECT_EQ(first.PendingCount(), 0); // the switch frees every slot
    EXPECT_EQ(first.CurrentTime(), 5);
    EXPECT_TRUE(second.IsTimerRunning());
    RTEventScheduler third(true);
    EXPECT_FALSE(first.IsTimerRunning()); // a new scheduler restarts nobody else's timer
}
