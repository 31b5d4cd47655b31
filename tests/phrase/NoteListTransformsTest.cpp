// Basic note list transforms: interval scaling, repetition, splitting, group legato,
// velocity randomisation, range clearing and the shared time edits.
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

} // namespace

TEST(NoteListTransformsTest, ScalePitchIntervalsRoundsHalfUp)
{
    const struct {
        float factor;
        std::vector<int32> pitches;
    } cases[] = {
        {0.5f, {60, 62, 64}},
        {2.0f, {60, 68, 74}},
        {-1.0f, {60, 56, 53}},
        {0.0f, {60, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        NoteList list = MakeBasicNotes({{0, 10, 60}, {10, 10, 64}, {20, 10, 67}});
        // The first pitch is the anchor. With 0.5, 67 lies 7 above 60, and half of that, 3.5,
        // becomes 4 and gives 64. A negative factor mirrors the line below the anchor.
        list.ScalePitchIntervals(c.factor);
        EXPECT_EQ(phrase_test::BasicPitches(list), c.pitches);
    }
    NoteList empty;
    empty.ScalePitchIntervals(2.0f);
    EXPECT_TRUE(empty.notes.IsEmpty());
}

TEST(NoteListTransformsTest, RepeatToCountAndSplitAt)
{
    NoteList list = MakeBasicNotes({{0, 100}, {128, 100}});
    // The pair repeats every 256 ticks although its last note ends at 228, and the third pass
    // stops halfway once five notes exist.
    list.RepeatToCount(5, 0);
    EXPECT_EQ(BasicSpans(list), (Spans{{0, 100}, {128, 100}, {256, 100}, {384, 100}, {512, 100}}));
    list.RepeatToCount(3, 0); // already holds enough
    EXPECT_EQ(list.notes.Count(), 5);

    NoteList split = MakeBasicNotes({{0, 128}, {64, 10}, {32, 32}});
    // Just the note that crosses 64 is cut. One that starts at 64 and one that ends there stay
    // whole.
    split.SplitAt(64);
    Spans spans = BasicSpans(split);
    // Sorted first, so the test does not depend on where the new tail is stored.
    std::sort(spans.begin(), spans.end());
    EXPECT_EQ(spans, (Spans{{0, 64}, {32, 32}, {64, 10}, {64, 64}}));
}

TEST(NoteListTransformsTest, MakeGroupLegatoOverEveryIndex)
{
    NoteList list = MakeBasicNotes({{0, 10}, {0, 20, 64}, {256, 10}});
    // Index 1 belongs to a group already stretched through index 0, so a second visit must change
    // nothing. The last group has no follower and runs to the list's end at 1024.
    for (int32 i = 0; i < list.notes.Count(); i++)
        list.MakeGroupLegato(i);
    EXPECT_EQ(BasicSpans(list), (Spans{{0, 256}, {0, 256}, {256, 768}}));
}

TEST(NoteListTransformsTest, RandomizeVelocitiesCopiesTheState)
{
    const rnd_context seed = {5, 6};
    NoteList first = MakeBasicNotes({{0, 10}, {10, 10}, {20, 10}, {30, 10}});
    NoteList second = first;
    first.RandomizeVelocities(0.9f, 0.4f, &seed);
    // The same seed must give the same velocities, which works because the caller's state is not
    // advanced. The bounds follow from 0.9 plus or minus half of 0.4, with the upper end capped at
    // 1.0.
    second.RandomizeVelocities(0.9f, 0.4f, &seed);
    EXPECT_EQ(seed, (rnd_context{5, 6}));
    for (int32 i = 0; i < first.notes.Count(); i++) {
        EXPECT_LE(first.notes[i].velocity, 1.0f);
        EXPECT_GE(first.notes[i].velocity, 0.7f);
        EXPECT_EQ(first.notes[i].velocity, second.notes[i].velocity);
    }
}

TEST(NoteListTransformsTest, ClearRangeKeepsOrDropsTails)
{
    NoteList keep = MakeBasicNotes({{0, 1024}, {300, 100}, {400, 300}, {600, 10}});
    // The second argument is a length, so 256 to 512 is cleared. The long note keeps its head in
    // place and its tail is appended last; 400 to 700 keeps 512 to 700, which is 188 ticks.
    keep.ClearRange(256, 256, true);
    EXPECT_EQ(BasicSpans(keep), (Spans{{0, 256}, {512, 188}, {600, 10}, {512, 512}}));
    NoteList drop = MakeBasicNotes({{0, 1024}, {300, 100}});
    drop.ClearRange(256, 256, false);
    EXPECT_EQ(BasicSpans(drop), (Spans{{0, 256}}));
    NoteList none = MakeBasicNotes({{0, 1024}});
    none.ClearRange(256, 0, false);
    EXPECT_EQ(BasicSpans(none), (Spans{{0, 1024}}));
}

TEST(NoteListTransformsTest, CloseUpAndOpenTime)
{
    NoteList close = MakeBasicNotes({{0, 600}, {0, 300}, {300, 100}, {400, 300}, {600, 100}});
    // Here the second argument is the end of the range, unlike in ClearRange. Later material moves
    // 256 earlier: the rest of 400 to 700 lands at 256, and 600 becomes 344.
    close.CloseUpRange(256, 512, true);
    EXPECT_EQ(BasicSpans(close), (Spans{{0, 344}, {0, 256}, {256, 188}, {344, 100}}));
    NoteList drop = MakeBasicNotes({{400, 300}});
    drop.CloseUpRange(256, 512, false);
    EXPECT_TRUE(drop.notes.IsEmpty());

    NoteList open = MakeBasicNotes({{0, 256}, {256, 100}, {100, 100}});
    // The flag decides what happens to notes touching the insertion point. When true, a note
    // ending at 256 grows and one starting there moves; when false, the first stays and the second
    // grows in place.
    open.OpenTimeAt(256, 64, true);
    EXPECT_EQ(BasicSpans(open), (Spans{{0, 320}, {320, 100}, {100, 100}}));
    NoteList strict = MakeBasicNotes({{0, 256}, {256, 100}, {100, 200}});
    strict.OpenTimeAt(256, 64, false);
    EXPECT_EQ(BasicSpans(strict), (Spans{{0, 256}, {256, 164}, {100, 264}}));
    // The first clip runs with the list's original length and changes nothing; after the length
    // drops to 300, the last two notes are cut to end there.
    strict.ClipNotesToLength();
    strict.length = 300;
    strict.ClipNotesToLength();
    EXPECT_EQ(BasicSpans(strict), (Spans{{0, 256}, {256, 44}, {100, 200}}));
}
