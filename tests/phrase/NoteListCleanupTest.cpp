// The repairs and reshapings of a note list: trimming, fixing overlaps, merging doubles, the
// echo insertion, quantizing and humanizing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"

namespace {

// The defaults give notes one pitch and one note index, so cases that name just position and
// length are about the same note. Pitch and noteIndex are set apart because FixOverlaps looks at
// both.
struct NoteSpec {
    int32 position;
    int32 length;
    int16 pitch = 60;
    uint32 flags = kNoteFixedPitch;
    int8 noteIndex = 60;
};

PhraseNoteEvent MakeEvent(const NoteSpec& note)
{
    PhraseNoteEvent event;
    event.position = note.position;
    event.length = note.length;
    event.pitch = note.pitch;
    event.flags = note.flags;
    event.noteIndex = note.noteIndex;
    return event;
}

// Clear sets the list's length, which TrimLengths uses as the limit for note ends, before the
// events go in.
PhraseNoteList MakeList(std::initializer_list<NoteSpec> notes, int32 length = 4096)
{
    PhraseNoteList list;
    list.Clear(length);
    for (const NoteSpec& note : notes)
        list.AddEvent(MakeEvent(note));
    return list;
}

// Position, length and pitch of every event, to compare lists at a glance.
struct Placed {
    int32 position;
    int32 length;
    int16 pitch;
    // The vector comparison inside EXPECT_EQ needs this operator; defaulted, it compares the
    // members in turn.
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::vector<Placed> Placement(const PhraseNoteList& list)
{
    std::vector<Placed> placed;
    for (const PhraseNoteEvent& event : list.events)
        placed.push_back({event.position, event.length, event.pitch});
    return placed;
}

// It stands in the namespace of Placed so that gtest finds it by argument-dependent lookup and
// prints a failing list as numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "{" << p.position << ", " << p.length << ", " << p.pitch << "}";
}

// Everything Quantize and Humanize may touch, to show two lists are the same.
struct TimingFields {
    int32 position;
    int32 timingOffset;
    int32 length;
    uint8 velocity;
    // Compared exactly, without tolerance, so the expected values must be the very floats the code
    // produces.
    float velocityFactor;
    friend bool operator==(const TimingFields&, const TimingFields&) = default;
};

std::vector<TimingFields> Timing(const PhraseNoteList& list)
{
    std::vector<TimingFields> fields;
    for (const PhraseNoteEvent& event : list.events)
        fields.push_back({event.position, event.timingOffset, event.length, event.velocity,
                          event.velocityFactor});
    return fields;
}

}  // namespace

// Notes are matched by pitch here, not by note index: 60 and 64 overlap freely although both carry
// index 60. An end past the list is cut back (1024 - 900 = 124), but a note that starts past it is
// left alone, since the cut would give a negative length. Pitches 0 and 127 count as real; -1000
// and 129 do not.
TEST(NoteListCleanupTest, TrimLengths)
{
    const struct {
        const char* name;
        PhraseNoteList list;
        std::vector<Placed> expected;
    } cases[] = {
        {"a later note of the pitch cuts the earlier",
         MakeList({{0, 256}, {128, 256}}), {{0, 128, 60}, {128, 256, 60}}},
        {"of two at one place the longer goes",
         MakeList({{0, 256}, {0, 128}}), {{0, 128, 60}}},
        {"of two equal ones the first goes",
         MakeList({{0, 128, 60, kNoteFixedPitch, 1}, {0, 128, 60, kNoteFixedPitch, 2}}),
         {{0, 128, 60}}},
        {"other pitches overlap freely",
         MakeList({{0, 256, 60}, {128, 256, 64}}), {{0, 256, 60}, {128, 256, 64}}},
        {"cut at the list's end", MakeList({{900, 256}}, 1024), {{900, 124, 60}}},
        {"a note past the end keeps its length", MakeList({{1100, 256}}, 1024),
         {{1100, 256, 60}}},
        {"wrapped and pitchless notes go",
         MakeList({{0, 64, 60, kNoteFixedPitch | kNoteWrapped}, {64, 64, -1000},
                   {128, 64, 129}, {192, 64, 127}, {256, 64, 0}}),
         {{192, 64, 127}, {256, 64, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and the edit works in place, so each case runs on a copy.
        PhraseNoteList list = c.list;
        list.TrimLengths();
        EXPECT_EQ(Placement(list), c.expected);
    }
}

TEST(NoteListCleanupTest, TrimLengthsRemovesFreeSlots)
{
    PhraseNoteList list = MakeList({{0, 64}, {64, 64}, {128, 64}});
    // The assignment replaces the whole flag word and leaves position, length and pitch intact, so
    // the flag alone must get the event removed.
    list.events[1].flags = kNoteFreeSlot;
    list.TrimLengths();
    EXPECT_EQ(Placement(list), (std::vector<Placed>{{0, 64, 60}, {128, 64, 60}}));
}

// Two notes clash if they share either the pitch form (mode bits and note index) or the resolved
// pitch. Thus pitches 61 and 62 with the same index are doubles, and chord notes with indices 1
// and 2 clash when both resolve to 64. Pitch 0 counts as unresolved here, although TrimLengths
// keeps it as a real pitch.
TEST(NoteListCleanupTest, FixOverlaps)
{
    const uint32 chord = kNoteChordMode;
    const struct {
        const char* name;
        PhraseNoteList list;
        std::vector<Placed> expected;
    } cases[] = {
        {"different pitches that overlap stay",
         MakeList({{0, 256, 60, kNoteFixedPitch, 60}, {128, 256, 64, kNoteFixedPitch, 64}}),
         {{0, 256, 60}, {128, 256, 64}}},
        {"the longer of one pitch form at one place goes",
         MakeList({{0, 128}, {0, 256}}), {{0, 128, 60}}},
        {"on equal lengths the first goes",
         MakeList({{0, 128, 61}, {0, 128, 62}}), {{0, 128, 62}}},
        {"a later note of one pitch form cuts the earlier",
         MakeList({{0, 256}, {100, 256}}), {{0, 100, 60}, {100, 256, 60}}},
        {"a later note of one resolved pitch cuts the earlier",
         MakeList({{0, 256, 64, chord, 1}, {100, 256, 64, chord, 2}}),
         {{0, 100, 64}, {100, 256, 64}}},
        {"pitch 0 is no resolved pitch",
         MakeList({{0, 256, 0, chord, 1}, {100, 256, 0, chord, 2}}),
         {{0, 256, 0}, {100, 256, 0}}},
        {"touching notes stay", MakeList({{0, 100}, {100, 100}}), {{0, 100, 60}, {100, 100, 60}}},
        {"three doubles at one place leave the shortest",
         MakeList({{0, 300}, {0, 200}, {0, 100}}), {{0, 100, 60}}},
        {"removing the first steps back to the one before",
         MakeList({{0, 64, 50, kNoteFixedPitch, 50}, {100, 300}, {100, 200}, {150, 64, 70,
                   kNoteFixedPitch, 70}}),
         {{0, 64, 50}, {100, 200, 60}, {150, 64, 70}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = c.list;
        // The result is the number of events left, not of those removed: the first case changes
        // nothing and returns 2.
        EXPECT_EQ(list.FixOverlaps(), int32(c.expected.size()));
        EXPECT_EQ(Placement(list), c.expected);
    }
}

// Here the longest note wins, the reverse of FixOverlaps. Only equal starts merge: the note at 256
// stays even though the merged one sounds until 512. Two notes of no length do not merge with each
// other, but once one of them has grown to 100 it must be checked against the other again, or a
// stray point would be left.
TEST(NoteListCleanupTest, MergeDuplicateNotes)
{
    const struct {
        const char* name;
        PhraseNoteList list;
        std::vector<Placed> expected;
    } cases[] = {
        {"two at one place become one to the later end",
         MakeList({{0, 128}, {0, 256}}), {{0, 256, 60}}},
        {"a point inside a note merges",
         MakeList({{0, 0}, {0, 256}}), {{0, 256, 60}}},
        {"two points stay", MakeList({{0, 0}, {0, 0}}), {{0, 0, 60}, {0, 0, 60}}},
        {"other pitches stay", MakeList({{0, 128, 60}, {0, 128, 64}}),
         {{0, 128, 60}, {0, 128, 64}}},
        {"other places stay", MakeList({{0, 128}, {64, 128}}), {{0, 128, 60}, {64, 128, 60}}},
        {"three merge into the first",
         MakeList({{0, 64}, {0, 512}, {0, 128}, {256, 64}}), {{0, 512, 60}, {256, 64, 60}}},
        {"a point that grows pairs again with an earlier point",
         MakeList({{0, 0}, {0, 0}, {0, 100}}), {{0, 100, 60}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = c.list;
        list.MergeDuplicateNotes();
        EXPECT_EQ(Placement(list), c.expected);
    }
}

// The result is the index at which the event was inserted, or -1 if it was dropped. The call may
// shorten two things: the sounding note before the new event and the new event itself.
TEST(NoteListCleanupTest, InsertWithoutSamePitchOverlap)
{
    // Too close after a sounding note of the pitch: dropped, nothing changes.
    PhraseNoteList list = MakeList({{0, 256}});
    PhraseNoteEvent echo = MakeEvent({20, 256});
    // The echo starts 20 ticks into a note of its own pitch; cutting that note would leave a stub
    // of 20 ticks.
    EXPECT_EQ(list.InsertWithoutSamePitchOverlap(echo), -1);
    EXPECT_EQ(Placement(list), (std::vector<Placed>{{0, 256, 60}}));

    // Far enough: the sounding note ends where the echo starts.
    echo = MakeEvent({100, 256});
    EXPECT_EQ(list.InsertWithoutSamePitchOverlap(echo), 1);
    EXPECT_EQ(Placement(list), (std::vector<Placed>{{0, 100, 60}, {100, 256, 60}}));

    // The echo ends where the next note of its pitch starts; other pitches do not cut it.
    list = MakeList({{0, 64}, {128, 64, 64, kNoteFixedPitch, 64}, {200, 64}});
    echo = MakeEvent({100, 256});
    EXPECT_EQ(list.InsertWithoutSamePitchOverlap(echo), 1);
    // The event is passed by reference and comes back shortened: 100 + 256 would reach 356, but
    // the next note of pitch 60 starts at 200. The first note ended at 64 and needs no cut.
    EXPECT_EQ(echo.length, 100);
    EXPECT_EQ(Placement(list),
              (std::vector<Placed>{{0, 64, 60}, {100, 100, 60}, {128, 64, 64}, {200, 64, 60}}));

    // A note of another pitch that sounds does not stop the echo.
    list = MakeList({{0, 256, 64, kNoteFixedPitch, 64}});
    echo = MakeEvent({10, 64});
    // The same start would be close enough to be dropped if the sounding note had the same pitch.
    EXPECT_EQ(list.InsertWithoutSamePitchOverlap(echo), 1);
    EXPECT_EQ(list.events.Count(), 2);
}

// The batch gives what one call per event gives, for lists of every shape: sorted and
// not, with free slots, events of every pitch form (some carrying several mode bits), open
// lengths, starts shared by many events and long notes that many later ones start inside.
TEST(NoteListCleanupTest, InsertEventsWithoutSamePitchOverlapMatchesOneByOne)
{
    // Combined mode bits and no bits at all are included because the batch must sort such events
    // into the same pitch forms as the single call does.
    const uint32 forms[] = {kNoteChordMode,
                            kNoteScaleDegreeMode,
                            kNoteBassMode,
                            kNoteFixedPitch,
                            kNoteChordMode | kNoteFixedPitch,
                            kNoteScaleDegreeMode | kNoteBassMode,
                            0};
    for (uint64 seed = 1; seed <= 40; seed++) {
        SCOPED_TRACE(seed);
        // The state depends on the seed alone, so a failing seed from the trace can be run again.
        // The product wraps, which is defined for unsigned types.
        rnd_context dice{seed * 0x9E3779B97F4A7C15ull, seed + 7};
        // Gives 0 to n - 1. It divides by n, so n must not be zero.
        auto below = [&](int32 n) { return int32(RandomStep(dice) % uint64(n)); };
        const int32 spread = seed % 3 == 0 ? 8 : 64; // few starts: many events share one
        auto randomEvent = [&]() {
            PhraseNoteEvent event;
            // Starts lie on multiples of 32, and about one in four is pushed up to 39 ticks off.
            // With a spread of 8 the regular places are just 0 to 224.
            event.position = below(spread) * 32 + (below(4) == 0 ? below(40) : 0);
            // About one length in ten is open; of the others, one in six is 2000 ticks, long
            // enough for many later events to start inside it. The rest are 0 to 299, so notes of
            // no length occur too.
            event.length = below(10) == 0 ? -1 : (below(6) == 0 ? 2000 : below(300));
            event.flags = forms[below(7)];
            // The small ranges for index, steps and pitch make clashes frequent, and drawing them
            // independently gives events of one form with different pitches as well as the
            // reverse.
            event.noteIndex = int8(below(3));
            event.scaleSteps = int8(below(2));
            event.pitch = int16(60 + below(3));
            return event;
        };
        PhraseNoteList list;
        list.Clear(4096);
        // The limit is drawn anew on every pass, so the list gets at least 40 and at most 79
        // events.
        for (int32 i = 0; i < 40 + below(40); i++)
            list.AddEvent(randomEvent());
        // Seeds 1, 5, 9 and so on keep the list in the order in which it was filled.
        if (seed % 4 != 1)
            list.SortEvents();
        // Marked after the sort, so the slot sits at a random place among the events. The count is
        // at least 40 here, which keeps the draw from dividing by zero.
        if (seed % 5 == 2)
            list.events[below(list.events.Count())].flags = kNoteFreeSlot;
        std::vector<PhraseNoteEvent> incoming;
        for (int32 i = 0; i < 150; i++)
            incoming.push_back(randomEvent());

        PhraseNoteList oneByOne = list;
        // The loop copies each event because the insertion may shorten its argument. With a
        // reference, the batch below would be fed events already cut.
        for (PhraseNoteEvent event : incoming)
            oneByOne.InsertWithoutSamePitchOverlap(event);
        PhraseNoteList batch = list;
        batch.InsertEventsWithoutSamePitchOverlap(incoming.data(), int32(incoming.size()));
        PBuffer expected;
        PBuffer actual;
        // The saved bytes are compared so that differences in fields beyond position, length and
        // pitch show as well.
        oneByOne.Save(expected);
        batch.Save(actual);
        // This has to stop the test on a mismatch: memcmp reads as many bytes as the batch saved,
        // which could run past the end of the shorter buffer.
        ASSERT_EQ(actual.Position(), expected.Position());
        EXPECT_EQ(std::memcmp(actual.Data(), expected.Data(), size_t(actual.Position())), 0);
        // Adds nothing to the byte check except a readable list when it fails.
        EXPECT_EQ(Placement(batch), Placement(oneByOne));
    }
}

// The new position is the old one plus strength times the distance to the target. For grid 6 at
// 600 the target is 682, so strength 0.5 adds half of 82 and gives 641. Thirds and fifths are cut
// to whole ticks, as in 512 / 3 = 170. Grids 0 and 1 round a halfway start up, whereas grid 5
// rounds it down.
TEST(NoteListCleanupTest, QuantizeMovesTowardTheGrid)
{
    const struct { int32 grid; float strength; int32 position; int32 expected; } cases[] = {
        {1, 0.5f, 100, 114},                   // target 128
        {1, 1.0f, 64, 128},                    // halfway goes up
        {0, 1.0f, 127, 0},
        {0, 1.0f, 128, 256},
        {4, 1.0f, 9, 16},
        {6, 1.0f, 600, 682},                   // 512 + 170: remainder 88 > 85
        {6, 0.5f, 600, 641},
        {5, 1.0f, 200, 384},                   // remainder 200 > 192
        {5, 1.0f, 192, 0},                     // exactly half rounds down
        {5, 1.0f, 900, 768},                   // groups of three beats start at 768
        {7, 1.0f, 300, 341},                   // beat 256, remainder 44 > 42
        {8, 1.0f, 530, 512},                   // beat 512: remainder 18 is below 21
        {8, 1.0f, 535, 554},                   // remainder 23: up to 512 + 42
        {11, 1.0f, 1300, 1228},                // bar 1024, fifths of 204
        {13, 1.0f, 1600, 1536},                // groups of six beats
        {1, 0.0f, 100, 100},
        {0, -1.0f, 100, 200},                  // a negative strength pushes away
        {0, 2.0f, 100, 0},                     // past zero stops at 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "grid " << c.grid << " at " << c.position);
        PhraseNoteList list = MakeList({{c.position, 64}});
        // Quantize must leave the offset as it was, unlike Humanize, which writes its own move
        // there.
        list.events[0].timingOffset = 7;
        list.Quantize(c.grid, c.strength, false);
        EXPECT_EQ(list.events[0].position, c.expected);
        EXPECT_EQ(list.events[0].timingOffset, 7);
    }
}

// Index 13 still works in the test above, so 14 is the first one refused. Refusing means that no
// field changes; full strength on grid 0, for instance, would have moved both notes.
TEST(NoteListCleanupTest, QuantizeRefusesAGridOutsideTheTable)
{
    const PhraseNoteList original = MakeList({{100, 64}, {300, 64}});
    for (const int32 grid : {-1, 14, 15, 1000, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(grid);
        PhraseNoteList list = original;
        list.Quantize(grid, 1.0f, false);
        EXPECT_EQ(Timing(list), Timing(original));
    }
}

// The selection decides which notes move, so 100 stays until the second call ignores it and takes
// it down to 0.
TEST(NoteListCleanupTest, QuantizeSelectedOnly)
{
    PhraseNoteList list = MakeList({{100, 64}, {300, 64}});
    list.events[1].flags |= kNoteSelected;
    list.Quantize(0, 1.0f, true);
    EXPECT_EQ(list.events[0].position, 100);
    EXPECT_EQ(list.events[1].position, 256);
    list.Quantize(0, 1.0f, false);
    EXPECT_EQ(list.events[0].position, 0);
}

TEST(NoteListCleanupTest, HumanizeWithoutStateRepeatsItsFixedSeeds)
{
    PhraseNoteList list = MakeList({{1000, 256}, {2000, 256}, {3000, 256}});
    for (PhraseNoteEvent& event : list.events) {
        event.velocity = 100;
        event.velocityFactor = 0.5f;
    }
    const PhraseNoteList original = list;
    // Without a caller's state the streams start afresh on every call, so the second list below
    // must match. The expected offsets equal the moves (986 - 1000 = -14), and the velocity factor
    // is reset from 0.5 to 1.
    list.Humanize(100.0f, 100.0f, 100.0f, 0, nullptr);
    // Pinned from the three fixed streams: a change to a seed or to the arithmetic shows.
    const std::vector<TimingFields> expected = {
        {986, -14, 158, 127, 1.0f}, {1972, -28, 166, 77, 1.0f}, {2972, -28, 370, 57, 1.0f}};
    EXPECT_EQ(Timing(list), expected);

    PhraseNoteList again = original;
    again.Humanize(100.0f, 100.0f, 100.0f, 0, nullptr);
    EXPECT_EQ(Timing(again), Timing(list));
}

TEST(NoteListCleanupTest, HumanizeDrawsEveryPassFromTheCallersState)
{
    PhraseNoteList list = MakeList({{1000, 256}, {2000, 256}, {3000, 256}, {4000, 256}});
    const PhraseNoteList original = list;
    const rnd_context seed = {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};

    rnd_context state = seed;
    list.Humanize(50.0f, 50.0f, 50.0f, 0, &state);
    rnd_context expected = seed;
    // Stepping a copy of the seed twelve times shows that each pass draws once for each event. An
    // extra or skipped draw would shift the results of whatever uses the state next.
    for (int32 i = 0; i < 3 * 4; i++)
        RandomStep(expected);
    EXPECT_EQ(state, expected);                // four draws for each of the three passes

    PhraseNoteList again = original;
    rnd_context sameSeed = seed;
    again.Humanize(50.0f, 50.0f, 50.0f, 0, &sameSeed);
    EXPECT_EQ(Timing(again), Timing(list));

    // A pass that is off draws nothing.
    rnd_context untouched = seed;
    PhraseNoteList quiet = original;
    // A negative amount counts as off, just like zero.
    quiet.Humanize(0.0f, -1.0f, 0.0f, 0, &untouched);
    EXPECT_EQ(untouched, seed);
    EXPECT_EQ(Timing(quiet), Timing(original));
}

TEST(NoteListCleanupTest, HumanizeKeepsNotesInRange)
{
    // Loud and quiet velocities, symbols, and amounts far beyond 100.
    PhraseNoteList list;
    list.Clear(4096);
    const uint8 velocities[] = {1, 127, 255, 253, 254, 128, 0, 64};
    for (int32 i = 0; i < 64; i++) {
        PhraseNoteEvent event = MakeEvent({i * 10, 100});
        // The values above 127 are symbols rather than levels; after the call they must have
        // become plain velocities.
        event.velocity = velocities[i % 8];
        event.velocityFactor = 3.0f;
        list.AddEvent(event);
    }
    rnd_context state = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    // Each round starts from the output of the one before, so clamped positions, lengths and
    // velocities are fed in again.
    for (int32 round = 0; round < 20; round++) {
        list.Humanize(1000.0f, 1000.0f, 1e9f, 0, &state);
        for (const PhraseNoteEvent& event : list.events) {
            ASSERT_LE(event.velocity, 127);
            ASSERT_GE(event.position, 0);
            ASSERT_GE(event.length, 0);
            ASSERT_EQ(event.velocityFactor, 1.0f);
        }
    }
}

TEST(NoteListCleanupTest, HumanizeBounds)
{
    // Timing 100 moves a note by at most 38 ticks, length 100 changes it by up to half,
    // velocity 100 by up to 63; an open length stays open.
    PhraseNoteList list;
    list.Clear(1 << 20);
    for (int32 i = 0; i < 200; i++) {
        PhraseNoteEvent event = MakeEvent({1000 + i * 100, 200});
        // From 64 a change of 63 reaches 1 or 127 at most, so no clamp can hide a change that is
        // too large. Starts from 1000 on keep clear of zero for the same reason.
        event.velocity = 64;
        list.AddEvent(event);
    }
    list.events[7].length = -1;
    const PhraseNoteList original = list;
    list.Humanize(100.0f, 100.0f, 100.0f, 0, nullptr);
    for (int32 i = 0; i < list.events.Count(); i++) {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& before = original.events[i];
        const PhraseNoteEvent& after = list.events[i];
        EXPECT_LE(std::abs(after.position - before.position), 38);
        // The offset records the whole move, so subtracting it gives back the old start.
        EXPECT_EQ(after.position - before.position, after.timingOffset);
        if (i == 7) {
            EXPECT_EQ(after.length, -1);
        } else {
            EXPECT_GE(after.length, 100);
            EXPECT_LE(after.length, 300);
        }
        EXPECT_LE(std::abs(int32(after.velocity) - 64), 63);
    }
}

TEST(NoteListCleanupTest, HumanizeMovingBeforeZeroStopsAtZero)
{
    PhraseNoteList list = MakeList({{2, 64}});
    list.events[0].timingOffset = 5;
    // The first timing draw of the fixed stream moves a note 14 ticks earlier (see above).
    list.Humanize(100.0f, 0.0f, 0.0f, 0, nullptr);
    EXPECT_EQ(list.events[0].position, 0);
    // When the start is clamped the offset is cleared; it is neither 5 - 14 = -9 nor the move
    // actually made, which is -2.
    EXPECT_EQ(list.events[0].timingOffset, 0);
}
