// Note groups and rhythm sections: the builders with and without rests, splitting, re-spacing
// by a rest pattern, the wide-section filter and re-rhythmizing.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "framework/TObjectList.h"
#include "phrase/NoteGroups.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;
using phrase_test::SpanList;
using phrase_test::Spans;

// A standard vector lets gtest compare the whole array in one check and print its entries when a
// test fails.
std::vector<int32> Values(const TArray<int32>& array)
{
    return std::vector<int32>(array.begin(), array.end());
}

} // namespace

// The window is measured from a group's first start, not from the note before: 10 and 16 lie
// within 16 ticks of 0, while 17 opens a second group although it comes one tick after 16.
TEST(NoteGroupsTest, GroupsGatherStartsWithinSixteenTicks)
{
    PhraseNoteList list = MakeNotes({{16, 50}, {0, 100}, {10, 120}, {17, 30}}, 512);
    TArray<NoteGroup> groups;
    TArray<int32> rests;
    list.BuildNoteGroups(groups, rests, true);
    ASSERT_EQ(groups.Count(), 2);
    EXPECT_EQ(Values(groups[0].members), (std::vector<int32>{0, 1, 2}));
    EXPECT_EQ(groups[0].start, 0);
    EXPECT_EQ(groups[0].latestStart, 16);
    // The latest end comes from the note at 10 (10 + 120 = 130), not from the one that starts
    // last, which ends at 66.
    EXPECT_EQ(groups[0].latestEnd, 130);
    // A span runs to the next group's start even while notes of the group still sound, here until
    // 130.
    EXPECT_EQ(groups[0].span, 17);
    EXPECT_TRUE(groups[0].first);
    EXPECT_FALSE(groups[0].last);
    EXPECT_EQ(groups[1].start, 17);
    EXPECT_EQ(groups[1].previousSpan, 17);
    // With no group after it, the last one spans to the end of the list.
    EXPECT_EQ(groups[1].span, 512 - 17);
    EXPECT_TRUE(groups[1].last);
    EXPECT_TRUE(rests.IsEmpty());
}

// With rests on, a span ends where the notes end and the silence goes to the rests: 300 to 512
// gives 212. A gap of 10 ticks is too short for that, so both span and latest end stretch from 100
// to 110. With rests off, the span swallows the gap (0 to 200) but the latest end stays at 100.
// Silence before the first note is a rest of its own.
TEST(NoteGroupsTest, SpansAndRestsWithAndWithoutRests)
{
    const struct {
        const char* name;
        PhraseNoteList list;
        bool noRests;
        std::vector<int32> spans, ends, rests;
    } cases[] = {
        {"short silence absorbed",
         MakeNotes({{0, 100}, {110, 90}}, 200),
         false,
         {110, 90},
         {110, 200},
         {}},
        {"rests recorded",
         MakeNotes({{0, 100}, {200, 100}}, 512),
         false,
         {100, 100},
         {100, 300},
         {100, 212}},
        {"no rests", MakeNotes({{0, 100}, {200, 100}}, 512), true, {200, 312}, {100, 300}, {}},
        {"rest before the first note", MakeNotes({{64, 100}}, 512), false, {100}, {164}, {64, 348}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = c.list;
        TArray<NoteGroup> groups;
        TArray<int32> rests;
        list.BuildNoteGroups(groups, rests, c.noRests);
        std::vector<int32> spans, ends;
        for (const NoteGroup& group : groups) {
            spans.push_back(group.span);
            ends.push_back(group.latestEnd);
        }
        EXPECT_EQ(spans, c.spans);
        EXPECT_EQ(ends, c.ends);
        EXPECT_EQ(Values(rests), c.rests);
    }
}

// One locked member is enough to lock its group, and the next group learns of it through
// previousLocked. The average is (127 - 1) / 2 = 63, scaled to the range of 0 to 1.
TEST(NoteGroupsTest, GroupsReadLocksAndVelocities)
{
    PhraseNoteList list = MakeNotes({{0, 100}, {0, 100, 64, kNoteLocked}, {256, 100}});
    list.events[0].velocity = 127;
    list.events[1].velocity = 255; // a symbol counts as -1
    TArray<NoteGroup> groups;
    TArray<int32> rests;
    list.BuildNoteGroups(groups, rests, true);
    ASSERT_EQ(groups.Count(), 2);
    EXPECT_TRUE(groups[0].locked);
    EXPECT_FLOAT_EQ(groups[0].averageVelocity, 63.0f * 0.007874016f);
    EXPECT_TRUE(groups[1].previousLocked);
    EXPECT_FALSE(groups[1].locked);

    TObjectList<NoteGroup*> owned;
    rests.MakeEmpty();
    // The last argument widens the gathering window to 300 ticks, so the note at 256 joins the two
    // at 0 in a single group.
    list.BuildNoteGroupList(owned, rests, false, 300);
    ASSERT_EQ(owned.Count(), 1);
    EXPECT_EQ(owned.ItemAt(0)->members.Count(), 3);

    PhraseNoteList empty = MakeNotes({});
    TArray<NoteGroup> none;
    empty.BuildNoteGroups(none, rests, false);
    EXPECT_TRUE(none.IsEmpty());
}

// The list keeps the head of the note, shortened in place, while the tail from 128 to 256 lives as
// an event copy in the second group. The old span of 512 is shared out as 128 and 384.
TEST(NoteGroupsTest, SplitAtCutsTheMembersAndCopiesTheRest)
{
    PhraseNoteList list = MakeNotes({{0, 256}}, 512);
    TArray<NoteGroup> groups;
    TArray<int32> rests;
    list.BuildNoteGroups(groups, rests, true);
    NoteGroup second;
    NoteGroup& returned = groups[0].SplitAt(second, 128, list);
    EXPECT_EQ(&returned, &second);
    EXPECT_EQ(list.events[0].length, 128);
    EXPECT_EQ(groups[0].latestEnd, 128);
    EXPECT_EQ(groups[0].span, 128);
    ASSERT_EQ(second.eventCopies.Count(), 1);
    EXPECT_EQ(second.eventCopies[0].position, 128);
    EXPECT_EQ(second.eventCopies[0].length, 128);
    EXPECT_EQ(second.start, 128);
    EXPECT_EQ(second.span, 512 - 128);
    // Members are indices into the list, and the tail is not stored there, so the second group has
    // copies but no members.
    EXPECT_TRUE(second.members.IsEmpty());
    EXPECT_FALSE(second.first);

    // Splitting the split part again copies its own copies.
    NoteGroup third;
    second.SplitAt(third, 192, list);
    ASSERT_EQ(third.eventCopies.Count(), 1);
    EXPECT_EQ(third.eventCopies[0].position, 192);
    EXPECT_EQ(third.eventCopies[0].length, 64);
    EXPECT_EQ(second.eventCopies[0].length, 64);
}

// The pattern's inner gaps are 200 (100 to 300) and 50 (350 to 400). Each group after the first
// starts one gap after the previous group's end: 128 + 200 = 328, then 328 + 128 + 50 = 506.
TEST(NoteGroupsTest, ApplyRestPatternTakesTheGapsInTurn)
{
    const PhraseNoteList source = MakeNotes({{0, 128}, {200, 128}, {400, 128}}, 1024);
    const PhraseNoteList pattern = MakeNotes({{0, 100}, {300, 50}, {400, 10}}, 1024);
    PhraseNoteList out;
    PhraseNoteList::ApplyRestPattern(source, out, pattern, nullptr);
    EXPECT_EQ(Spans(out), (SpanList{{0, 128}, {328, 128}, {506, 128}}));

    // A generator swaps the two gaps.
    rnd_context state = {1, 2};
    // With the gaps swapped the second note lands at 128 + 50 = 178, but the third stays at 506
    // because the sum of the gaps is the same. The output of the call before is replaced, not
    // added to.
    PhraseNoteList::ApplyRestPattern(source, out, pattern, &state);
    EXPECT_EQ(Spans(out), (SpanList{{0, 128}, {178, 128}, {506, 128}}));

    // One note gives no rests: the groups stay where they are.
    const PhraseNoteList single = MakeNotes({{64, 100}});
    PhraseNoteList::ApplyRestPattern(source, out, single, nullptr);
    EXPECT_EQ(Spans(out), Spans(source));
}

// A section takes starts less than 16 ticks after its own first start, so 16 opens a new one here,
// whereas a note group would still take it in. Starts do not chain: 24 is 12 after its neighbour
// but 24 after the first. The last section runs to the list's end, 512 - 16 = 496.
TEST(NoteGroupsTest, RhythmSectionsMeasureFromTheFirstStart)
{
    const struct {
        const char* name;
        PhraseNoteList list;
        std::vector<int32> starts, lengths;
    } cases[] = {
        {"0 10 15 then 16",
         MakeNotes({{0, 10}, {10, 10}, {15, 10}, {16, 10}}, 512),
         {0, 16},
         {16, 496}},
        {"0 12 24", MakeNotes({{0, 10}, {12, 10}, {24, 10}}, 512), {0, 24}, {24, 488}},
        {"empty", MakeNotes({}), {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<PhraseNoteList::note_start> sections;
        c.list.GetRhythmSections(sections);
        std::vector<int32> starts, lengths;
        for (const auto& section : sections) {
            starts.push_back(section.start);
            lengths.push_back(section.length);
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(lengths, c.lengths);
    }
}

// Position on the grid counts, not length alone: 100 to 200 is shorter than a cell of 128 but
// straddles the line at 128 and stays, while 0 to 128 fills exactly one cell and goes.
TEST(NoteGroupsTest, KeepWideSectionsNeedsTwoGridCells)
{
    TArray<PhraseNoteList::note_start> sections;
    const int32 bounds[][2] = {{0, 128}, {0, 256}, {100, 100}, {64, 200}};
    for (const auto& bound : bounds) {
        PhraseNoteList::note_start section;
        section.start = bound[0];
        section.length = bound[1];
        sections.Add(std::move(section));
    }
    // Index 9 has no section behind it and must be dropped without being looked up.
    TArray<int32> indices = {0, 1, 2, 3, 9};
    KeepWideSections(indices, sections, 128);
    EXPECT_EQ(Values(indices), (std::vector<int32>{1, 2, 3}));
}

TEST(NoteGroupsTest, RerhythmizeKeepsNotesInsideTheirSections)
{
    const PhraseNoteList source = MakeNotes({{0, 100}, {512, 100}}, 1024);
    PhraseNoteList out;
    // Zero rounds need no generator and must give back the source's timing, including the list
    // length.
    source.Rerhythmize(out, 0, nullptr);
    EXPECT_EQ(out.length, 1024);
    EXPECT_EQ(Spans(out), Spans(source));

    const PhraseNoteList four =
        MakeNotes({{0, 256}, {256, 256}, {512, 256}, {768, 256}, {768, 100, 64}}, 1024);
    rnd_context state = {0x1234, 0x5678};
    four.Rerhythmize(out, 3, &state);
    ASSERT_EQ(out.events.Count(), 5);
    int32 previous = -1;
    for (const PhraseNoteEvent& event : out.events) {
        EXPECT_EQ(event.position % 128, 0); // every boundary lies on the grid of 128
        EXPECT_GE(event.position, previous);
        EXPECT_GT(event.length, 0);
        EXPECT_LE(event.End(), 1024);
        previous = event.position;
    }
    // The two notes at 768 share a section, so they have to move together and stay a chord.
    EXPECT_EQ(out.events[3].position, out.events[4].position);
    PhraseNoteList again;
    rnd_context same = {0x1234, 0x5678};
    four.Rerhythmize(again, 3, &same);
    EXPECT_EQ(Spans(again), Spans(out));
}

TEST(NoteGroupsTest, RerhythmizeSurvivesSectionsOfNoLength)
{
    // Events at and past the list's end give sections of no or negative length.
    const PhraseNoteList source = MakeNotes({{0, 100}, {1024, 100}, {1100, 50}}, 1024);
    PhraseNoteList out;
    rnd_context state = {7, 9};
    source.Rerhythmize(out, 4, &state);
    ASSERT_EQ(out.events.Count(), 3);
    for (int32 i = 1; i < 3; i++) {
        // The order of the events must survive even for the one at 1100, which is pulled back to
        // 1024 at the latest.
        EXPECT_GE(out.events[i].position, out.events[i - 1].position);
        EXPECT_LE(out.events[i].position, 1024);
    }
}
