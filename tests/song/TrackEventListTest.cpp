// Track event lists: the insertion order of note-offs and other events, growth, open slots,
// removal of one controller's events, clearing and the teardown claim.
#include "song/TrackEventList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Lists only what decides the order. The default data1 is a valid number for notes and controllers
// alike, so no event is dropped for its data.
struct Inserted {
    int32 tick;
    uint8 status;
    uint8 data1 = 60;
};

// One field of every event, in list order.
template <typename Field> auto Column(const TrackEventList& list, Field TrackEvent::*field)
{
    // Copying one field into a vector lets a whole list be compared at once and printed when it
    // differs.
    std::vector<Field> values;
    for (int32 i = 0; i < list.Count(); i++)
        values.push_back(list.EventAt(i).*field);
    return values;
}

std::vector<int32> Ticks(const TrackEventList& list)
{
    return Column(list, &TrackEvent::tick);
}

std::vector<uint8> Statuses(const TrackEventList& list)
{
    return Column(list, &TrackEvent::status);
}

void InsertAll(TrackEventList& list, const std::vector<Inserted>& events)
{
    // InsertEvent takes the second data byte before the first: the 100 after the status is data2,
    // followed by data1, the tag and the track id.
    for (const Inserted& event : events)
        list.InsertEvent(event.tick, 0, event.status, 100, event.data1, 100, 1);
}

} // namespace

TEST(TrackEventListTest, NewListHasRoomForAPassWithoutGrowing)
{
    TrackEventList list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 1024);
    // Reads the raw storage beyond Count(), which is 0 here: unused slots must already carry the
    // plain tag and status 0.
    for (int32 i = 0; i < list.Capacity(); i++) {
        ASSERT_EQ(list.Events()[i].tag, kTrackEventPlainTag);
        ASSERT_EQ(list.Events()[i].status, 0);
    }
    for (int32 i = 0; i < 1024; i++)
        list.InsertEvent(i, 0, kStatusController, 0, 7, 100, 1);
    EXPECT_EQ(list.Capacity(), 1024);
    // Event 1025 is the first that does not fit. Capacity goes from 1024 to 2560 in one step,
    // while the count rises by one.
    list.InsertEvent(2000, 0, kStatusController, 0, 7, 100, 1);
    EXPECT_EQ(list.Capacity(), 2560);
    EXPECT_EQ(list.Count(), 1025);
}

// Whether a note-off lands at the end decides its place among equal ticks. With 10 and 30 in the
// list, a note-off at 10 is below the last tick and goes in front of the note-on at 10. With only
// 20 in the list, a note-off at 20 is appended behind it.
TEST(TrackEventListTest, InsertionOrder)
{
    // Events are given in call order. The statuses are compared as well because ticks such as 10,
    // 10, 30 look the same whichever of the two equal events comes first.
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
    // Every argument has a different value, so two swapped fields would show, and the four
    // different bytes of the tag would reveal a truncated one.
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
    // Data1 outside 0..127 drops the event, data2 outside it is only clamped. Four of the six
    // calls are dropped, which leaves 1 + 2 = 3 events.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.EventAt(1).data2, 127);
    EXPECT_EQ(list.EventAt(2).status, kStatusNoteOff);
    EXPECT_EQ(list.EventAt(2).data2, 0);
}

TEST(TrackEventListTest, InsertAtOpensPlainSlots)
{
    TrackEventList list;
    InsertAll(list, {{10, kStatusNoteOn}, {20, kStatusNoteOn}});
    // Moves the event at 20 up and returns a blank slot at index 1. InsertAt does not look at
    // ticks, so the caller has to pick an index that keeps the list in order.
    TrackEvent* slot = list.InsertAt(1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->tick, 0);
    EXPECT_EQ(slot->status, 0);
    EXPECT_EQ(slot->tag, kTrackEventPlainTag);
    slot->tick = 15;
    // An index outside the list, negative or too large, appends: 30 goes behind 20, then 40 behind
    // 30.
    list.InsertAt(-1)->tick = 30;
    list.InsertAt(99)->tick = 40;
    EXPECT_EQ(Ticks(list), (std::vector<int32>{10, 15, 20, 30, 40}));
}

TEST(TrackEventListTest, RemoveControllerEventsWithinTheRange)
{
    TrackEventList list;
    list.InsertEvent(0, 0, kStatusController, 1, 7, 100, 1);
    list.InsertEvent(0, 0, kStatusController, 2, 10, 100, 1);
    // This note has data1 7, the same number as the controller removed below, and must stay
    // because its status is not a controller.
    list.InsertEvent(50, 0, kStatusNoteOn, 90, 7, 100, 1);
    list.InsertEvent(50, 0, kStatusPitchBend, 64, 0, 100, 1);
    list.InsertEvent(60, 0, kStatusChannelPressure, 0, 30, 100, 1);
    list.InsertEvent(70, 0, kStatusKeyPressure, 40, 60, 100, 1);
    list.InsertEvent(100, 0, kStatusController, 3, 7, 100, 1);
    list.InsertEvent(101, 0, kStatusController, 4, 7, 100, 1);

    // Both ends of the range count: 0 to 100 removes controller 7 at 0 and at 100 but not at 101.
    // Numbers above 127 reach other kinds of event: 128 takes one event at 50, 131 the channel
    // pressure at 60 and 132 the key pressure at 70. With 129, or with a range whose start lies
    // behind its end, nothing goes.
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
        // Removal changes the list, so each case works on a fresh copy. The source is in tick
        // order and holds no note-offs, so inserting its events one after another keeps their
        // order.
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
    // 1500 events go past the first 1024 slots, so the capacity checked after clearing is the
    // grown one.
    for (int32 i = 0; i < 1500; i++)
        list.InsertEvent(i, 0, kStatusNoteOn, 1, 1, 0, 0);
    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 2560);
}

// The claim belongs to the thread that made it. From then on, an insert from another thread
// returns without effect and Clear reports the refusal as false.
TEST(TrackEventListTest, AfterTheTeardownClaimOtherThreadsChangeNothing)
{
    TrackEventList list;
    list.InsertEvent(10, 0, kStatusNoteOn, 1, 1, 0, 0);
    list.ClaimForTeardown();
    // Starts as true, so that the false expected below can only have come from Clear.
    bool cleared = true;
    std::thread other([&]() {
        list.InsertEvent(20, 0, kStatusNoteOn, 1, 1, 0, 0);
        cleared = list.Clear();
    });
    // The join comes before any check, so `cleared` and the list are read only after the other
    // thread has finished with them.
    other.join();
    EXPECT_FALSE(cleared);
    EXPECT_EQ(Ticks(list), (std::vector<int32>{10}));
    // The claiming thread itself still gets in.
    list.InsertEvent(30, 0, kStatusNoteOn, 1, 1, 0, 0);
    EXPECT_EQ(list.Count(), 2);
}

namespace {

// Every stored byte of two lists' events, and their capacities.
void ExpectSameLists(const TrackEventList& expected, const TrackEventList& actual)
{
    // Stops here when the counts differ, since the loop below would otherwise index past the
    // shorter list.
    ASSERT_EQ(actual.Count(), expected.Count());
    EXPECT_EQ(actual.Capacity(), expected.Capacity());
    for (int32 i = 0; i < expected.Count(); i++) {
        SCOPED_TRACE(i);
        const TrackEvent& a = expected.EventAt(i);
        const TrackEvent& b = actual.EventAt(i);
        // Comparing the raw bytes also covers fields that no test names, and the first difference
        // ends the helper to keep the output short.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof(TrackEvent)), 0)
            << "tick " << a.tick << "/" << b.tick << " status " << int(a.status) << "/"
            << int(b.status) << " tag " << a.tag << "/" << b.tag;
    }
}

// The seed is taken by reference and moves on with every event. Successive calls therefore give
// different windows, yet every run of the test sees the same ones.
std::vector<TrackEventInput> RandomWindow(uint32& seed, int32 count, int32 ticks, int32 base)
{
    // Note-off is listed twice, so about two events in five follow the special rule for equal
    // ticks.
    static const uint8 kStatuses[] = {kStatusNoteOff, kStatusNoteOn, kStatusController,
                                      kStatusNoteOff, kStatusPitchBend};
    std::vector<TrackEventInput> window;
    for (int32 i = 0; i < count; i++) {
        // Unsigned arithmetic wraps around by definition, so the sequence is the same on every
        // platform.
        seed = seed * 1664525u + 1013904223u;
        TrackEventInput in;
        // Ticks run from base to base + ticks - 1: base 9000 with 50 ticks gives 9000 to 9049.
        in.tick = base + int32((seed >> 8) % uint32(ticks));
        in.length = int32(seed % 97);
        in.status = kStatuses[(seed >> 20) % 5];
        // The remainder 0..139 less 4 gives -4..135, so 12 of the 140 possible values lie outside
        // the MIDI range.
        in.data1 = int32((seed >> 4) % 140) - 4;       // a few outside 0..127: dropped
        in.data2 = int32((seed >> 12) % 150) - 10;     // a few outside: clamped
        in.tag = int32(seed % 1000);                   // tells equal events apart
        in.trackId = 3;
        window.push_back(in);
    }
    return window;
}

int32 InsertOneByOne(TrackEventList& list, const std::vector<TrackEventInput>& window)
{
    // Returns the growth of the list and not the window's size, because events with invalid data1
    // are dropped. InsertEvents has to report the same number.
    const int32 before = list.Count();
    for (const TrackEventInput& in : window)
        list.InsertEvent(in.tick, in.length, in.status, in.data2, in.data1, in.tag, in.trackId);
    return list.Count() - before;
}

// The same through InsertEventHeld, under one hold of the lock.
void InsertHeld(TrackEventList& list, const std::vector<TrackEventInput>& window)
{
    // InsertEventHeld leaves locking to its caller. No other thread uses the list here, so TryLock
    // is expected to succeed at once.
    ASSERT_TRUE(list.Lock().TryLock());
    for (const TrackEventInput& in : window)
        list.InsertEventHeld(in.tick, in.length, in.status, in.data2, in.data1, in.tag, in.trackId);
    list.Lock().Unlock();
}

} // namespace

// Runs every window through single inserts and through one InsertEvents call. The results must
// agree in each byte, in the capacity and in the number of events added.
TEST(TrackEventListTest, InsertEventsMatchesOneInsertPerEvent)
{
    // Windows in random order over few ticks (many ties, note-offs in front and behind),
    // windows behind the list, windows overlapping it, and windows already rising.
    const struct {
        const char* name;
        int32 count;
        int32 ticks;
        int32 base;
        bool sorted;
    } cases[] = {
        {"ties everywhere", 300, 7, 0, false},
        {"wide random", 2000, 5000, 0, false},
        {"rising window", 1500, 4000, 0, true},
        {"behind the list", 200, 50, 9000, false},
        {"before the list", 200, 50, -100, false},
        {"single event", 1, 3, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32 seed = 77;
        TrackEventList expected;
        TrackEventList actual;
        // The same start for both: a few events spread over the ticks, some note-offs.
        const std::vector<TrackEventInput> start = RandomWindow(seed, 50, 60, 0);
        InsertOneByOne(expected, start);
        InsertOneByOne(actual, start);
        // Rounds two and three meet a list that already holds the earlier windows, so merging is
        // tested as well as filling.
        for (int32 round = 0; round < 3; round++) {
            // Only the sorted case moves its base, by one tick range per round: 0, 4000, 8000. Its
            // later windows thus start beyond everything already in the list, while the other
            // cases hit the same ticks again.
            std::vector<TrackEventInput> window =
                RandomWindow(seed, c.count, c.ticks, c.base + round * (c.sorted ? c.ticks : 0));
            if (c.sorted) {
                // A stable sort keeps events of equal tick in the order they were generated.
                std::stable_sort(window.begin(), window.end(),
                                 [](const TrackEventInput& a, const TrackEventInput& b) {
                                     return a.tick < b.tick;
                                 });
            }
            const int32 added = InsertOneByOne(expected, window);
            EXPECT_EQ(actual.InsertEvents(window.data(), int32(window.size())), added);
            ExpectSameLists(expected, actual);
        }
    }
}

TEST(TrackEventListTest, InsertEventsRefusedOrEmpty)
{
    TrackEventList list;
    // A null window adds nothing even with a count of 4, and so does a valid pointer with a count
    // of 0.
    EXPECT_EQ(list.InsertEvents(nullptr, 4), 0);
    TrackEventInput one;
    one.tick = 5;
    // A valid note number, so the event would be accepted if the call were not refused.
    one.data1 = 60;
    EXPECT_EQ(list.InsertEvents(&one, 0), 0);
    EXPECT_EQ(list.Count(), 0);
    list.ClaimForTeardown();
    // Starts at 0, the result for nothing added, to tell it apart from the -1 of a refused call.
    int32 result = 0;
    std::thread other([&]() { result = list.InsertEvents(&one, 1); });
    other.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(list.Count(), 0);
}

TEST(TrackEventListTest, InsertEventHeldMatchesInsertEvent)
{
    // 3000 events over 400 ticks give many ties and push the list past its first capacity, so
    // growth under a held lock is covered too.
    uint32 seed = 5;
    const std::vector<TrackEventInput> window = RandomWindow(seed, 3000, 400, 0);
    TrackEventList expected;
    InsertOneByOne(expected, window);
    TrackEventList held;
    InsertHeld(held, window);
    ExpectSameLists(expected, held);
}

namespace {

// The insertion rule, written out without the list's fast paths: after every event of its
// tick, except that a note-off that does not land at the very end goes before the events of
// its tick. Events are told apart by their tags.
std::vector<int32> ModelTags(const std::vector<TrackEventInput>& window)
{
    std::vector<TrackEventInput> model;
    for (const TrackEventInput& in : window) {
        if (in.data1 < 0 || in.data1 > 127)
            continue;
        // An equal tick counts as the end, so a note-off at the last tick is appended like any
        // other event.
        const bool atEnd = model.empty() || in.tick >= model.back().tick;
        size_t at = model.size();
        if (!atEnd) {
            at = 0;
            // Stops at the first event of the same or a later tick, which is where a note-off
            // goes. With ticks 10, 10, 30 a note-off at 10 gets index 0, while any other event at
            // 10 moves on past the ties to index 2.
            while (at < model.size() && model[at].tick < in.tick)
                at++;
            if (in.status != kStatusNoteOff) {
                while (at < model.size() && model[at].tick == in.tick)
                    at++;
            }
        }
        model.insert(model.begin() + std::ptrdiff_t(at), in);
    }
    std::vector<int32> tags;
    for (const TrackEventInput& in : model)
        tags.push_back(in.tag);
    return tags;
}

std::vector<int32> Tags(const TrackEventList& list)
{
    return Column(list, &TrackEvent::tag);
}

} // namespace

// Appends at the end (rising and equal ticks) and inserts in the middle give the list the rule
// gives, whichever insertion call builds it; equal ticks keep the order they came in.
TEST(TrackEventListTest, AppendsAndInsertsFollowTheRule)
{
    // With one tick only, every event lands at the end, so even note-offs keep their order of
    // arrival. The random cases are the ones that reach the middle of the list.
    const struct {
        const char* name;
        int32 ticks; // the random ticks spread over 0..ticks-1
        bool rising; // sorted first: every event an append
    } cases[] = {
        {"one tick only", 1, false},      {"rising with ties", 40, true},
        {"rising, few ties", 5000, true}, {"random with ties", 12, false},
        {"random", 3000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32 seed = 901;
        std::vector<TrackEventInput> window = RandomWindow(seed, 1500, c.ticks, 0);
        // The generated tags repeat, having only 1000 values for 1500 events. Numbering them by
        // position, before any sorting, makes each event identifiable.
        for (size_t i = 0; i < window.size(); i++)
            window[i].tag = int32(i);
        if (c.rising) {
            // The sort must be stable: equal ticks have to stay in order of arrival for the
            // comparison of tags to show whether the list keeps that order.
            std::stable_sort(
                window.begin(), window.end(),
                [](const TrackEventInput& a, const TrackEventInput& b) { return a.tick < b.tick; });
        }
        const std::vector<int32> expected = ModelTags(window);

        // Three separate lists, one for each way to insert, are each compared with the model and
        // not with one another, so an error common to all three would still show.
        TrackEventList inserted;
        InsertOneByOne(inserted, window);
        EXPECT_EQ(Tags(inserted), expected);

        TrackEventList held;
        InsertHeld(held, window);
        EXPECT_EQ(Tags(held), expected);

        TrackEventList windowed;
        windowed.InsertEvents(window.data(), int32(window.size()));
        EXPECT_EQ(Tags(windowed), expected);
    }
}
