// Rhythm displacement, rhythm mapping by index and by groups, warping and position matching.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/Random.h"
#include "phrase/NoteList.h"
#include "tests/phrase/BasicNotes.h"

namespace {

using phrase_test::BasicSpans;
using phrase_test::MakeBasicNotes;
using Spans = std::vector<std::pair<int32, int32>>;

// Every note but the last ends where the next begins, so a displaced start must also change the
// length of a neighbour.
NoteList FourQuarterNotes()
{
    return MakeBasicNotes({{0, 256}, {256, 256}, {512, 256}, {768, 256}});
}

// Pairs compare by position first and length second, so the checks do not depend on the order in
// which a displacement leaves the array.
Spans Sorted(const NoteList& list)
{
    Spans spans = BasicSpans(list);
    std::sort(spans.begin(), spans.end());
    return spans;
}

std::vector<int32> Values(const TArray<int32>& array)
{
    return std::vector<int32>(array.begin(), array.end());
}

} // namespace

TEST(RhythmMappingTest, EmptyListDisplacesNothingAndDrawsNothing)
{
    NoteList empty;
    empty.length = 1024;
    // The state is compared after all four calls: a draw in one of them would have changed it, and
    // a replayed seed would then give other results after an empty list.
    rnd_context state = {1, 2};
    for (int32 direction = 0; direction < 2; direction++) {
        for (int32 scope = 0; scope < 2; scope++)
            EXPECT_FALSE(empty.DoRhythmDisplacement(direction, scope, 0, &state));
    }
    EXPECT_EQ(state, (rnd_context{1, 2}));
}

TEST(RhythmMappingTest, SingleGroupDisplacementMovesOneGroup)
{
    for (uint64 seed = 1; seed < 20; seed++) {
        SCOPED_TRACE(seed);
        rnd_context state = {seed, seed * 3};
        NoteList right = FourQuarterNotes();
        ASSERT_TRUE(right.DoRhythmDisplacement(1, 1, 0, &state));
        const Spans moved = Sorted(right);
        EXPECT_EQ(moved[0].first, 0); // the first group never moves
        // One group moved 128 later with length 128; the note before grew to reach it.
        int32 shifted = 0;
        // The original starts are multiples of 256, so a remainder of 128 marks the displaced
        // group. If group 2 is picked, 512 becomes 640 and its length 128, so its end stays at
        // 768, while note 1 grows from 256 to 384 ticks to reach 640.
        for (int32 i = 1; i < 4; i++) {
            if (moved[i].first % 256 == 128) {
                shifted++;
                EXPECT_EQ(moved[i].second, 128);
                EXPECT_EQ(moved[i - 1].first + moved[i - 1].second, moved[i].first);
            }
        }
        EXPECT_EQ(shifted, 1);

        NoteList left = FourQuarterNotes();
        ASSERT_TRUE(left.DoRhythmDisplacement(0, 1, 0, &state));
        const Spans earlier = Sorted(left);
        // 384 is the old length of 256 plus the step of 128, so exactly one note took up the step.
        int32 grown = 0;
        for (const auto& span : earlier)
            grown += span.second == 384 ? 1 : 0;
        EXPECT_EQ(grown, 1);
        EXPECT_EQ(earlier[0].first, 0);
    }
    // Worked case: the group at 256 moves right by 128.
    NoteList list = FourQuarterNotes();
    // The members are array indexes and 256 is their common start. Note 1 keeps its end at 512,
    // note 0 is stretched to reach 384, and the two later notes keep their spans.
    TArray<int32> members = {1};
    list.ShiftGroupLater(256, 128, members);
    EXPECT_EQ(BasicSpans(list), (Spans{{0, 384}, {384, 128}, {512, 256}, {768, 256}}));
}

TEST(RhythmMappingTest, LockedGroupsAndTheirFollowersStay)
{
    // No group qualifies here, so the answer must be false and the notes unchanged whatever the
    // seed is.
    for (uint64 seed = 1; seed < 20; seed++) {
        rnd_context state = {seed, seed + 11};
        NoteList list = MakeBasicNotes({{0, 256}, {256, 256, 60, kBasicNoteLocked}, {512, 256}});
        const bool moved = list.DoRhythmDisplacement(1, 1, 0, &state);
        EXPECT_FALSE(moved); // 256 is locked, 512 follows a locked group, 0 is first
        EXPECT_EQ(BasicSpans(list), (Spans{{0, 256}, {256, 256}, {512, 256}}));
    }
}

TEST(RhythmMappingTest, RangeDisplacements)
{
    // Range left on gaps of 512: a window of 256 closes up.
    rnd_context state = {9, 10};
    NoteList left = MakeBasicNotes({{0, 100}, {512, 100}, {1024, 100}, {1536, 100}}, 2048);
    ASSERT_TRUE(left.DoRhythmDisplacement(0, 0, 0, &state));
    const Spans after = Sorted(left);
    ASSERT_EQ(after.size(), 4u);
    // Whichever gap closes, the last group lies behind it and moves: 1536 - 256 = 1280. It leaves
    // a remainder of 256 when divided by 512, which is how the loop below recognises a moved
    // group.
    EXPECT_EQ(after[3].first, 1280);
    int32 moved = 0;
    for (size_t i = 1; i < 4; i++)
        moved += after[i].first % 512 == 256 ? 1 : 0;
    EXPECT_GE(moved, 1);

    // Range right with an offset as large as the last candidate's gap: nothing, true.
    NoteList right = MakeBasicNotes({{0, 100}, {128, 100}, {256, 100}}, 384);
    // True does not prove that a note moved: this call reports success and leaves all the spans as
    // they were.
    const Spans before = BasicSpans(right);
    ASSERT_TRUE(right.DoRhythmDisplacement(1, 0, 128, &state));
    EXPECT_EQ(BasicSpans(right), before);

    // Range right, automatic: time opens after the chosen group and the list is clipped.
    NoteList open = MakeBasicNotes({{0, 256}, {256, 256}, {512, 512}}, 1024);
    ASSERT_TRUE(open.DoRhythmDisplacement(1, 0, 0, &state));
    // The last note already ends at 1024, so opening time before it keeps this bound only if the
    // list is clipped afterwards.
    for (const BasicNote& note : open.notes)
        EXPECT_LE(note.position + note.length, 1024);
}

TEST(RhythmMappingTest, MapRhythmToNotesByIndex)
{
    // FromRhythm takes the rhythm's length but raises 8 to 16. PreserveLengthOrShorten takes the
    // smaller of the two lengths. PreserveOriginalLength keeps 300 although the rhythm event has
    // only 128.
    const struct {
        NoteList::MapOption option;
        int32 rhythmLength, noteLength, expected;
    } cases[] = {
        {NoteList::FromRhythm, 64, 100, 64},
        {NoteList::FromRhythm, 8, 100, 16},
        {NoteList::PreserveLengthOrShorten, 128, 512, 128},
        {NoteList::PreserveLengthOrShorten, 128, 32, 32},
        {NoteList::PreserveOriginalLength, 128, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option * 1000 + c.rhythmLength);
        // Two notes on one start form a single group, so one rhythm event at 128 must move both of
        // them.
        const NoteList notes = MakeBasicNotes({{0, c.noteLength}, {0, c.noteLength, 64}});
        const NoteList rhythm = MakeBasicNotes({{128, c.rhythmLength}});
        const NoteList mapped = notes.MapRhythmToNotes2(rhythm, c.option, 8);
        EXPECT_EQ(BasicSpans(mapped), (Spans{{128, c.expected}, {128, c.expected}}));
        EXPECT_EQ(notes.notes[0].position, 0); // the source is untouched
    }
    // Groups beyond the rhythm's count keep their places; ends scale with their span.
    const NoteList notes = MakeBasicNotes({{0, 128}, {256, 128}, {512, 64}});
    const NoteList rhythm = MakeBasicNotes({{0, 512}, {512, 512}});
    // The first group spans 256 ticks up to the next start and gets 512, so its end doubles from
    // 128 to 256. The third has no rhythm event and stays at 512, where it now shares its start
    // with the second.
    const NoteList mapped = notes.MapRhythmToNotes2(rhythm, NoteList::ScaleToNewLength, 8);
    EXPECT_EQ(BasicSpans(mapped), (Spans{{0, 256}, {512, 128}, {512, 64}}));
}

TEST(RhythmMappingTest, MapGroupsToRhythm)
{
    NoteList notes = MakeBasicNotes({{0, 128}}, 256);
    NoteList rhythm = MakeBasicNotes({{512, 512}}, 1024);
    NoteList out;
    // The note fills half of its 256 ticks and so half of the rhythm's 512. The result takes its
    // list length from the notes, not the 1024 of the rhythm.
    notes.MapGroupsToRhythm(out, &rhythm, NoteList::ScaleToNewLength);
    EXPECT_EQ(BasicSpans(out), (Spans{{512, 256}}));
    EXPECT_EQ(out.length, 256);

    // More groups than rhythm events: the matched groups are kept.
    NoteList many = MakeBasicNotes({{0, 100}, {500, 100}, {1000, 100, 67}}, 1024);
    NoteList two = MakeBasicNotes({{0, 256}, {1000, 24}}, 1024);
    // The groups at 0 and 1000 match the two rhythm events, and the one at 500 is dropped. Pitch
    // 67 and source index 2 identify the survivor. The output is reused, so a count of 2 also
    // shows that the earlier note was replaced.
    many.MapGroupsToRhythm(out, &two, NoteList::PreserveOriginalLength);
    ASSERT_EQ(out.notes.Count(), 2);
    EXPECT_EQ(out.notes[1].pitch, 67);
    EXPECT_EQ(out.notes[1].source_index, 2);

    // Fewer groups than rhythm events: spans reach over the unmatched events and the rests
    // between the rhythm's events are cut out.
    NoteList one = MakeBasicNotes({{0, 1024}}, 1024);
    NoteList three = MakeBasicNotes({{0, 128}, {256, 128}, {512, 512}}, 1024);
    // One note of 1024 ticks is matched to the first event and reaches over the other two, so it
    // comes back as three pieces, with silence from 128 to 256 and from 384 to 512.
    one.MapGroupsToRhythm(out, &three, NoteList::ScaleToNewLength);
    EXPECT_EQ(Sorted(out), (Spans{{0, 128}, {256, 128}, {512, 512}}));
}

TEST(RhythmMappingTest, WarpAndMatch)
{
    TArray<BasicNote> notes;
    BasicNote note;
    note.position = 100;
    note.length = 100;
    notes.Add(note);
    TArray<BasicNote> scaled = notes;
    // A span of 400 from 0 is mapped onto 200 from 1000, a factor of one half: 1000 + 100 / 2 =
    // 1050, and the length halves to 50.
    WarpNotesToSpan(scaled, 0, 400, 1000, 200, 0);
    EXPECT_EQ(scaled[0].position, 1050);
    EXPECT_EQ(scaled[0].length, 50);
    TArray<BasicNote> capped = notes;
    // With the last argument 1 the length is not scaled but capped at the target's end: the start
    // is 1000 + 100 / 4 = 1025, and 100 ticks would pass 1100, so 75 remain.
    WarpNotesToSpan(capped, 0, 400, 1000, 100, 1);
    EXPECT_EQ(capped[0].position, 1025);
    EXPECT_EQ(capped[0].length, 75);
    TArray<BasicNote> flat = notes;
    WarpNotesToSpan(flat, 100, 0, 500, 100, 0); // no span: onto the target's start
    EXPECT_EQ(flat[0].position, 500);

    // The expected values are indexes into b, one for each entry of a, in rising order. The first
    // entry gets index 0 even when another is nearer: 700 alone maps to 0, not to 500. In the last
    // case 500 goes to 490, at index 2.
    const struct {
        std::vector<int32> a, b, expected;
    } cases[] = {
        {{0, 1000}, {0, 500, 1000}, {0, 2}},
        {{}, {0, 500}, {}},
        {{0, 10}, {3, 12}, {0, 1}},
        {{700}, {0, 500, 1000}, {0}},
        {{0, 500, 1000}, {0, 100, 490, 900, 1000}, {0, 2, 4}},
    };
    for (const auto& c : cases) {
        TArray<int32> a;
        TArray<int32> b;
        for (const int32 value : c.a)
            a.Add(value);
        for (const int32 value : c.b)
            b.Add(value);
        EXPECT_EQ(Values(MatchEventPositions(a, b)), c.expected);
    }
}
