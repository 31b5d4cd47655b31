// Time-range edits of note lists: cuts, inserted and deleted time, silenced ranges, beat
// alignment, mirroring in time, merging, gap filling and rhythm conversion.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNote;
using phrase_test::MakeNotes;
using phrase_test::Note;
using phrase_test::SpanList;
using phrase_test::Spans;

} // namespace

TEST(NoteListTimeEditsTest, CutsAtATickAndAtTheStart)
{
    PhraseNoteList list = MakeNotes({{0, 600}, {512, 188}});
    // A note sounding across the tick is shortened to end there, 600 to 512, and a note that
    // starts on the tick is removed.
    list.SetPitchMarkerFrom(512);
    EXPECT_EQ(Spans(list), (SpanList{{0, 512}}));

    PhraseNoteList early = MakeNotes({{-100, 150}, {-100, 100}, {20, 10}});
    // The part before 0 is taken off the length, 150 - 100 = 50. A note that ends exactly at 0 has
    // nothing left and is removed.
    early.ClipToStart();
    EXPECT_EQ(Spans(early), (SpanList{{0, 50}, {20, 10}}));

    PhraseNoteList tail = MakeNotes({{0, 100}, {300, 10}, {299, 5}});
    // Only the start counts: the note at 299 stays and keeps its full length although it ends at
    // 304.
    tail.RemoveFrom(300);
    EXPECT_EQ(Spans(tail), (SpanList{{0, 100}, {299, 5}}));
}

TEST(NoteListTimeEditsTest, InsertAndDeleteTime)
{
    // Inserting treats a note that starts exactly at the insertion point as sounding across it:
    // {256, 44} stays in place and grows to 172. Deleting maps ends as well as starts: {300, 300}
    // starts inside the range and moves to 256, and its end goes from 600 to 344, leaving 88
    // ticks.
    const struct {
        const char* name;
        PhraseNoteList list;
        bool insert;
        int32 at, amount;
        SpanList expected;
    } cases[] = {
        {"insert stretches what sounds across",
         MakeNotes({{0, 300}, {256, 44}, {300, 10}}),
         true,
         256,
         128,
         {{0, 428}, {256, 172}, {428, 10}}},
        {"insert pushes out of the list",
         MakeNotes({{950, 50}, {800, 150}}),
         true,
         0,
         128,
         {{928, 96}}},
        {"delete",
         MakeNotes({{0, 300}, {300, 300}, {600, 100}}),
         false,
         256,
         256,
         {{0, 256}, {256, 88}, {344, 100}}},
        {"delete swallows a note inside",
         MakeNotes({{300, 100}, {0, 100}}),
         false,
         256,
         256,
         {{0, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the edit works on a copy.
        PhraseNoteList list = c.list;
        if (c.insert)
            list.InsertTime(c.at, c.amount);
        else
            list.DeleteTime(c.at, c.amount);
        EXPECT_EQ(Spans(list), c.expected);
        // Both edits keep the list length: time pushed past 1024 is lost, and deleting does not
        // shorten the list.
        EXPECT_EQ(list.length, 1024);
    }
}

TEST(NoteListTimeEditsTest, CutOutRangeSilencesTheRange)
{
    PhraseNoteList keep = MakeNotes({{0, 1024}, {300, 100}, {400, 300}});
    // With true, what sounds beyond the range survives as a separate note: {0, 1024} splits into
    // {0, 256} and {512, 512}, and {400, 300} keeps its 188 ticks after 512. With false those
    // tails go too, so a note that starts inside the range disappears entirely.
    keep.CutOutRange(256, 256, true);
    EXPECT_EQ(Spans(keep), (SpanList{{0, 256}, {512, 188}, {512, 512}}));

    PhraseNoteList drop = MakeNotes({{0, 1024}, {300, 100}, {400, 300}});
    drop.CutOutRange(256, 256, false);
    EXPECT_EQ(Spans(drop), (SpanList{{0, 256}}));
}

TEST(NoteListTimeEditsTest, AlignToBeatAndTheEnds)
{
    PhraseNoteList list = MakeNotes({{300, 100}, {600, 300}, {400, 50}}, 2048);
    // The earliest start, 300, lies in the beat that begins at 256, so the notes move back by 256,
    // which is also the return value. The latest end is then 900 - 256 = 644, and the length
    // becomes the next full beat, 768.
    EXPECT_EQ(list.AlignToBeat(), 256);
    EXPECT_EQ(list.length, 768);
    EXPECT_EQ(list.events[0].position, 44);
    int32 first = 0;
    int32 last = 0;
    // The notes are still in their stored order, 44, 344, 144. The last note is found by time, so
    // it is index 1 and not the final array entry.
    list.FindFirstAndLastNote(first, last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 1);

    PhraseNoteList empty = MakeNotes({});
    EXPECT_EQ(empty.AlignToBeat(), 0);
    empty.FindFirstAndLastNote(first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(empty.GetEndOfNotes(), 0);
    PhraseNoteList silent = MakeNotes({{0, 100, kNoPitch}});
    // A list that holds only pitchless notes is reported differently from an empty one, which
    // gives 0. With pitched notes present the pitchless ones are ignored, so the end below is 60 +
    // 90 = 150 and not 350.
    EXPECT_EQ(silent.GetEndOfNotes(), PhraseNoteList::kNoNotesEnd);
    EXPECT_EQ(MakeNotes({{0, 100}, {50, 300, kNoPitch}, {60, 90}}).GetEndOfNotes(), 150);
}

TEST(NoteListTimeEditsTest, InvertHorizontallyMirrorsInTime)
{
    PhraseNoteList selected = MakeNotes({{0, 100, 60, kNoteFixedPitch | kNoteSelected},
                                         {200, 100, 62, kNoteFixedPitch | kNoteSelected},
                                         {500, 10}});
    // The mirror spans the selection, from 0 to 300, so the two notes trade places and the
    // unselected one stays. The spans look the same afterwards; the pitch shows that the swap took
    // place.
    selected.InvertHorizontally(true);
    EXPECT_EQ(Spans(selected), (SpanList{{0, 100}, {200, 100}, {500, 10}}));
    EXPECT_EQ(selected.events[0].pitch, 62);

    PhraseNoteList all = MakeNotes({{0, 100}, {300, 50, 60, kNoteFixedPitch | kNoteLocked}});
    // Without a selection the mirror spans the whole list, so {0, 100} moves to 1024 - 100 = 924.
    // The locked note does not move.
    all.InvertHorizontally(false);
    EXPECT_EQ(Spans(all), (SpanList{{300, 50}, {924, 100}}));
}

TEST(NoteListTimeEditsTest, MergeAndAppend)
{
    PhraseNoteList list = MakeNotes({{0, 100}, {512, 100}});
    const PhraseNoteList clip = MakeNotes({{0, 50}, {100, 50}, {300, 50}});
    // The limit is exclusive and applies to the shifted position: the third copy would start at
    // 300 + 200 = 500 and is left out.
    MergePhraseNoteEvents(list, clip.events, 200, 500);
    EXPECT_EQ(Spans(list), (SpanList{{0, 100}, {200, 50}, {300, 50}, {512, 100}}));
    // Unlike merging, appending neither shifts nor sorts, so the last event sits at 300 behind the
    // one at 512.
    list.AppendEvents(clip.events);
    EXPECT_EQ(list.events.Count(), 7);
    EXPECT_EQ(list.events[6].position, 300);

    PhraseNoteList target = MakeNotes({});
    // Index 9 is past the end of the clip and resolves to its last event, the one at 300. The
    // index array is emptied by the call.
    TArray<int32> indices = {0, 9};
    AppendCopiesWithPitch(target, indices, clip.events, 67);
    EXPECT_TRUE(indices.IsEmpty());
    ASSERT_EQ(target.events.Count(), 2);
    EXPECT_EQ(target.events[1].position, 300);
    EXPECT_EQ(target.events[1].pitch, 67);
    EXPECT_EQ(target.events[1].noteIndex, 67);
}

// Each copy lands where inserting it alone would put it: after the events of its position and
// before the first later one, in the first slot of a free run just before that event.
TEST(NoteListTimeEditsTest, MergePlacesEachCopyAsInsertingItAloneWould)
{
    using Placed = std::vector<std::pair<int32, int16>>; // position, pitch (0: a free slot)
    const Note free = {0, 0, 0, kNoteFreeSlot};
    // A limit of -1 means no limit. In the first case the copies at 200 and 300 use up the two
    // free slots, and the one at 400 needs a new entry before 512.
    const struct {
        const char* name;
        PhraseNoteList list;
        PhraseNoteList clip;
        int32 limit;
        Placed expected;
    } cases[] = {
        {"free run before the later event",
         MakeNotes({{0, 100, 60}, free, free, {512, 100, 61}}),
         MakeNotes({{200, 10, 70}, {300, 10, 71}, {400, 10, 72}}),
         -1,
         {{0, 60}, {200, 70}, {300, 71}, {400, 72}, {512, 61}}},
        {"after the events of its position",
         MakeNotes({{0, 100, 60}, {200, 100, 61}, {200, 100, 62}}),
         MakeNotes({{200, 10, 70}, {200, 10, 71}}),
         -1,
         {{0, 60}, {200, 61}, {200, 62}, {200, 70}, {200, 71}}},
        {"copies out of order",
         MakeNotes({{0, 100, 60}, {200, 100, 61}}),
         MakeNotes({{300, 10, 70}, {100, 10, 71}}),
         -1,
         {{0, 60}, {100, 71}, {200, 61}, {300, 70}}},
        {"a free slot past the later event stays",
         MakeNotes({{0, 100, 60}, {500, 100, 61}, free}),
         MakeNotes({{100, 10, 70}, {600, 10, 71}}),
         -1,
         {{0, 60}, {100, 70}, {500, 61}, {600, 71}}},
        {"stops at the limit",
         MakeNotes({{0, 100, 60}}),
         MakeNotes({{100, 10, 70}, {200, 10, 71}, {300, 10, 72}}),
         300,
         {{0, 60}, {100, 70}, {200, 71}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = c.list;
        MergePhraseNoteEvents(list, c.clip.events, 0, c.limit);
        Placed placed;
        for (const PhraseNoteEvent& event : list.events) {
            // Leftover free slots are not listed in the expectations; the random lists further
            // down compare them too.
            if (!event.IsFree())
                placed.emplace_back(event.position, event.pitch);
        }
        EXPECT_EQ(placed, c.expected);
    }

    // Lists with free slots anywhere and rising or shuffled copies: the same events in the
    // same order as the copies inserted one at a time.
    for (uint64 seed = 1; seed <= 200; seed++) {
        SCOPED_TRACE(seed);
        rnd_context state = {seed, seed * 31};
        // Turns a random float into a whole number below n. Steps drawn with it can be zero, which
        // gives several events on one position.
        auto draw = [&state](int32 n) { return int32(RandomFloat(&state) * float(n)); };
        PhraseNoteList list = MakeNotes({});
        int32 at = 0;
        for (int32 i = draw(12); i > 0; i--) {
            at += draw(3) * 100;
            // The counter runs down, so the pitches within a list differ, and copies use pitches
            // above 80. Events on the same position can therefore be told apart when the order is
            // compared.
            list.AddEvent(MakeNote(draw(4) == 0 ? free : Note{at, 50, int16(40 + i)}));
        }
        PhraseNoteList clip = MakeNotes({});
        at = draw(2) * 100;
        for (int32 i = draw(8); i > 0; i--) {
            at += draw(3) * 100;
            // Every third seed draws positions independently, which gives copies out of order; the
            // other seeds give rising ones.
            clip.AddEvent(MakeNote({seed % 3 == 0 ? draw(12) * 100 : at, 10, int16(80 + i)}));
        }
        // The reference result: one insertion per copy, moved by the same 50 ticks that the merge
        // is given as its shift.
        PhraseNoteList expected = list;
        for (const PhraseNoteEvent& event : clip.events) {
            PhraseNoteEvent copy(event);
            copy.position += 50;
            expected.InsertEvent(copy, false);
        }
        MergePhraseNoteEvents(list, clip.events, 50, -1);
        // The count includes free slots, and so do the flags below, so the merge must also reuse
        // the same slots as the single insertions.
        ASSERT_EQ(list.events.Count(), expected.events.Count());
        for (int32 i = 0; i < list.events.Count(); i++) {
            EXPECT_EQ(list.events[i].flags, expected.events[i].flags) << i;
            EXPECT_EQ(list.events[i].position, expected.events[i].position) << i;
            EXPECT_EQ(list.events[i].pitch, expected.events[i].pitch) << i;
        }
    }
}

TEST(NoteListTimeEditsTest, InsertNoteInLargestGapLandsInsideTheGap)
{
    for (uint64 seed = 1; seed < 40; seed++) {
        SCOPED_TRACE(seed);
        rnd_context state = {seed, seed * 77};
        PhraseNoteList empty = MakeNotes({});
        empty.InsertNoteInLargestGap(&state);
        ASSERT_EQ(empty.events.Count(), 1);
        // In an empty list the note starts on a beat and fills the rest of the list, so its end is
        // exactly 1024.
        EXPECT_EQ(empty.events[0].position % 256, 0);
        EXPECT_EQ(empty.events[0].End(), 1024);
        EXPECT_EQ(empty.events[0].flags, kNoteImported);

        // The largest gap lies between the notes at 128 and 640. The strict bounds and the 128
        // grid leave 256, 384 and 512 as possible starts, so the new note is at index 2.
        PhraseNoteList list = MakeNotes({{0, 100}, {128, 100, 62}, {640, 100}, {1000, 24}});
        list.InsertNoteInLargestGap(&state);
        ASSERT_EQ(list.events.Count(), 5);
        EXPECT_EQ(list.events[2].pitch, 62); // a copy of the note before the gap
        EXPECT_GT(list.events[2].position, 128);
        EXPECT_LT(list.events[2].position, 640);
        EXPECT_EQ(list.events[2].position % 128, 0);

        // Gaps all below 64 ticks: the note lands inside one, never past the next event.
        PhraseNoteList tight = MakeNotes({{0, 40}, {40, 40}, {80, 40}}, 120);
        tight.InsertNoteInLargestGap(&state);
        for (const PhraseNoteEvent& event : tight.events) {
            EXPECT_GT(event.length, 0);
            EXPECT_LE(event.End(), 120);
        }
        for (const PhraseNoteEvent& event : tight.events) {
            // Starts of 0, 40 and 80 belong to the original notes, and 40 is off the 16-tick grid,
            // so they are skipped and only the inserted note is checked.
            if (event.position % 40 != 0) {
                EXPECT_EQ(event.position % 16, 0);
            }
        }
    }
}

TEST(NoteListTimeEditsTest, ConvertToRhythmLeavesOneNotePerStart)
{
    // Three notes share the start at 0 and must collapse into one. The locked flag, the pitch 72
    // and the octave set below show that these properties are reset and not carried over.
    PhraseNoteList list = MakeNotes(
        {{0, 100, 60, kNoteFixedPitch | kNoteLocked}, {0, 100, 64}, {0, 100, 67}, {256, 100, 72}});
    list.events[3].octave = 2;
    list.ConvertToRhythm();
    ASSERT_EQ(list.events.Count(), 2);
    for (const PhraseNoteEvent& event : list.events) {
        EXPECT_EQ(event.flags, kNoteGeneratedRhythm);
        EXPECT_EQ(event.noteIndex, 60);
        EXPECT_EQ(event.octave, 0);
    }
    EXPECT_EQ(list.events[1].position, 256);
}
