// Queries and selections of a note list: bar starts, the n-th start group, the range
// selections, extremes and the two overlap tests.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"

namespace {

struct NoteSpec {
    int32 position;
    int32 length;
    int16 pitch = 60;
    int32 timingOffset = 0;
};

PhraseNoteList MakeList(std::initializer_list<NoteSpec> notes)
{
    PhraseNoteList list;
    list.Clear(4096);
    for (const NoteSpec& note : notes) {
        PhraseNoteEvent event;
        event.position = note.position;
        event.length = note.length;
        event.pitch = note.pitch;
        event.timingOffset = note.timingOffset;
        list.AddEvent(event);
    }
    return list;
}

std::vector<int32> ToVector(const TArray<int32>& indices)
{
    return std::vector<int32>(indices.begin(), indices.end());
}

}  // namespace

TEST(NoteListQueriesTest, CountBarStartsUsesTheBarOfTheSignature)
{
    const PhraseNoteList list = MakeList({{-1024, 64}, {0, 64}, {256, 64}, {384, 64},
                                          {768, 64}, {1024, 64}, {1536, 64}, {2048, 64},
                                          {3072, 64}});
    const struct { int16 signature; int32 expected; } cases[] = {
        {0x0403, 3},                           // 3/4: 0, 768, 1536 (not 1024; 3072 is the end)
        {0x0404, 3},                           // 4/4: 0, 1024, 2048
        {0x0807, 1},                           // 7/8: bars of 896
        {0x1002, 7},                           // 2/16: bars of 128
        {0x0305, 6},                           // denominator 3: the 256-tick grid
        {0x0411, 6},                           // numerator 17: the 256-tick grid
        {0x0400, 6},                           // numerator 0
        {int16(0xFFFF), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        EXPECT_EQ(list.CountBarStarts(3072, c.signature), c.expected);
    }
    EXPECT_EQ(list.CountBarStarts(2048, 0x0403), 3);
    EXPECT_EQ(MakeList({}).CountBarStarts(2048, 0x0404), 0);
}

TEST(NoteListQueriesTest, SelectNthStartPicksAGroupOfGridStarts)
{
    // Grid starts 0, 0, 256, 512, 512 (the second event reaches 0 through its offset).
    const PhraseNoteList list =
        MakeList({{0, 64}, {10, 64, 60, 10}, {256, 64}, {512, 64}, {512, 32}});
    const struct { int32 n; std::vector<int32> expected; } cases[] = {
        {-1, {3, 4}}, {0, {0, 1}}, {1, {2}}, {2, {3, 4}}, {-2, {2}}, {-3, {0, 1}},
        {3, {}}, {-4, {}}, {1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        TArray<int32> out;
        list.SelectNthStart(out, c.n);
        EXPECT_EQ(ToVector(out), c.expected);
    }
}

TEST(NoteListQueriesTest, SelectNthStartSelectsEveryEventOfThatStartAndAppends)
{
    // Groups are runs in array order, but the selection spans the whole list.
    const PhraseNoteList list = MakeList({{0, 64}, {256, 64}, {0, 64}});
    TArray<int32> out;
    out.Add(99);
    list.SelectNthStart(out, 2);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{99, 0, 2}));

    // A missing group selects nothing, even an event whose grid start is -100.
    const PhraseNoteList early = MakeList({{-100, 64}, {0, 64}});
    TArray<int32> none;
    early.SelectNthStart(none, 5);
    EXPECT_TRUE(none.IsEmpty());
    MakeList({}).SelectNthStart(none, 0);
    EXPECT_TRUE(none.IsEmpty());
}

TEST(NoteListQueriesTest, RangeSelections)
{
    // Index: position, length, timing offset (grid start = position - offset).
    //   0:   0, 256        1: 200, 100       2: 300, 100, offset 50 (grid start 250)
    //   3: 500, 100        4: 700, -1 (open)
    const PhraseNoteList list =
        MakeList({{0, 256}, {200, 100}, {300, 100, 60, 50}, {500, 100}, {700, -1}});
    TArray<int32> out;

    list.SelectStartsNear(out, 250, 50);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{1, 2}));
    out.MakeEmpty();
    list.SelectEndsNear(out, 300, 44);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{0, 1}));
    out.MakeEmpty();
    list.SelectEndsNear(out, 699, 0);          // the open length ends a tick early
    EXPECT_EQ(ToVector(out), (std::vector<int32>{4}));

    out.MakeEmpty();
    list.SelectInside(out, 200, 400);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{1, 2}));
    out.MakeEmpty();
    list.SelectInside(out, 260, 400);          // grid start 250 is before 260
    EXPECT_TRUE(out.IsEmpty());

    out.MakeEmpty();
    EXPECT_EQ(list.SelectGridStartsIn(out, 200, 500), 400);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{1, 2}));
    out.MakeEmpty();
    EXPECT_EQ(list.SelectGridStartsIn(out, 800, 900), 0);
    EXPECT_TRUE(out.IsEmpty());

    // From 250: the events starting in [250, 600) and the one still sounding at 250; the end
    // reported is only that of the first kind.
    out.MakeEmpty();
    EXPECT_EQ(list.SelectOverlapping(out, 250, 600), 600);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{0, 1, 2, 3}));
    out.MakeEmpty();
    EXPECT_EQ(list.SelectOverlapping(out, 256, 260), 0);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{1, 2}));   // 0 ends exactly at 256
}

TEST(NoteListQueriesTest, RangeSelectionsDoNotOverflowAtTheEdgesOfInt32)
{
    const PhraseNoteList list = MakeList({{INT32_MAX - 10, 100}, {INT32_MIN, 10}});
    TArray<int32> out;
    list.SelectStartsNear(out, INT32_MAX, 20);
    list.SelectStartsNear(out, INT32_MIN, 1);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{0, 1}));
    out.MakeEmpty();
    EXPECT_EQ(list.SelectGridStartsIn(out, 0, INT32_MAX), INT32_MAX);
}

TEST(NoteListQueriesTest, ShortestAndLongest)
{
    const PhraseNoteList list = MakeList({{0, 64}, {0, 128}, {64, 64}, {128, 256}, {512, 256}});
    TArray<int32> out;
    list.SelectShortest(out);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{0, 2}));
    out.MakeEmpty();
    list.SelectLongest(out);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{3, 4}));

    // The longest starts from 0, so a list of open lengths has none; the shortest is -1.
    const PhraseNoteList open = MakeList({{0, -1}, {128, -1}});
    out.MakeEmpty();
    open.SelectLongest(out);
    EXPECT_TRUE(out.IsEmpty());
    open.SelectShortest(out);
    EXPECT_EQ(ToVector(out), (std::vector<int32>{0, 1}));
    out.MakeEmpty();
    MakeList({}).SelectShortest(out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(NoteListQueriesTest, ShortestStartDistance)
{
    const struct { const char* name; PhraseNoteList list; int32 expected; } cases[] = {
        {"0 0 96 256", MakeList({{0, 1}, {0, 1}, {96, 1}, {256, 1}}), 96},
        {"single", MakeList({{100, 1}}), 10000000},
        {"empty", MakeList({}), 10000000},
        {"all at one place", MakeList({{64, 1}, {64, 1}}), 10000000},
        {"neighbours only", MakeList({{0, 1}, {500, 1}, {10, 1}}), -490},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.GetShortestStartDistance(), c.expected);
    }
}

TEST(NoteListQueriesTest, HighestPitchIgnoresPitchesThatAreNotNotes)
{
    EXPECT_EQ(MakeList({{0, 1, 64}, {0, 1, -1000}, {0, 1, 129}, {0, 1, 72}}).GetHighestPitch(),
              72);
    EXPECT_EQ(MakeList({{0, 1, -1000}, {0, 1, 129}}).GetHighestPitch(), 0);
    EXPECT_EQ(MakeList({}).GetHighestPitch(), 0);

    // In a range: from <= position < from + length; the scan stops after the range.
    const PhraseNoteList list =
        MakeList({{0, 1, 90}, {256, 1, 60}, {300, 1, 129}, {511, 1, 70}, {512, 1, 100},
                  {513, 1, 110}, {100, 1, 127}});
    EXPECT_EQ(list.GetHighestPitchIn(256, 256), 70);
    EXPECT_EQ(list.GetHighestPitchIn(0, 1), 90);
    EXPECT_EQ(list.GetHighestPitchIn(2000, 100), 0);
    // The last event (127 at 100) lies past an event beyond the range, so it is not seen.
    EXPECT_EQ(list.GetHighestPitchIn(0, 256), 90);
}

TEST(NoteListQueriesTest, HasNoOverlaps)
{
    const struct { const char* name; PhraseNoteList list; bool expected; } cases[] = {
        {"empty", MakeList({}), true},
        {"legato notes that touch", MakeList({{0, 256}, {256, 256}, {512, 256}}), true},
        {"overlap", MakeList({{0, 257}, {256, 256}}), false},
        {"two at one place", MakeList({{0, 128}, {0, 128}}), false},
        {"a point at another's start", MakeList({{0, 0}, {0, 128}}), true},
        {"a point inside a note", MakeList({{0, 256}, {100, 0}}), false},
        {"open length", MakeList({{0, -1}, {0, 100}}), true},
        {"unsorted, apart", MakeList({{512, 100}, {0, 100}, {256, 100}}), true},
        {"unsorted, earlier still sounds", MakeList({{512, 100}, {0, 600}}), false},
        {"unsorted, earlier over at the start", MakeList({{512, 100}, {0, 512}}), true},
        {"unsorted point inside an earlier note", MakeList({{512, 0}, {0, 600}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.HasNoOverlaps(), c.expected);
    }
}

TEST(NoteListQueriesTest, OverlapsOthers)
{
    //   0: 0..256    1: 256..512    2: point at 300    3: 600..700    4: 650..660
    const PhraseNoteList list =
        MakeList({{0, 256}, {256, 256}, {300, 0}, {600, 100}, {650, 10}});
    const struct { int32 index; bool expected; } cases[] = {
        {0, false},                            // touches 1 only
        {1, true},                             // holds the point at 300
        {2, true},                             // lies inside 1
        {3, true},                             // holds 4
        {4, true},                             // inside 3
        {-5, false},                           // clamped to 0
        {99, true},                            // clamped to 4
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.OverlapsOthers(c.index), c.expected);
    }
    EXPECT_FALSE(MakeList({{0, 100}}).OverlapsOthers(0));
    EXPECT_FALSE(MakeList({}).OverlapsOthers(0));
}

// Asked for many notes at once, each answer is the one asked alone: lists in position order
// with long notes, points, negative lengths and shared starts, and an unordered one.
TEST(NoteListQueriesTest, OverlapsOthersOfManyAnswersAsEachAlone)
{
    for (uint64 seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(seed);
        rnd_context state = {seed, seed * 17};
        auto draw = [&state](int32 n) { return int32(RandomFloat(&state) * float(n)); };
        PhraseNoteList list;
        list.Clear(4096);
        int32 at = 0;
        for (int32 i = draw(20); i > 0; i--) {
            if (seed % 5 == 0)
                at = draw(2000); // out of order
            else
                at += draw(3) * 64;
            PhraseNoteEvent event;
            event.position = at;
            const int32 kind = draw(6);
            event.length =
                kind == 0 ? 0 : (kind == 1 ? -draw(200) : (kind == 2 ? 2000 : draw(300)));
            event.flags = draw(8) == 0 ? kNoteFreeSlot : kNoteFixedPitch;
            list.AddEvent(event);
        }
        TArray<int32> indexes = {-3, 0, 1, 2, 5, 9, 14, 99};
        TArray<bool> answers;
        list.OverlapsOthers(indexes, answers);
        ASSERT_EQ(answers.Count(), indexes.Count());
        for (int32 i = 0; i < indexes.Count(); i++)
            EXPECT_EQ(answers[i], list.OverlapsOthers(indexes[i])) << indexes[i];
    }
}
