// Rhythm and melody transfers between phrase note lists.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;
using phrase_test::Pitches;
using phrase_test::SpanList;
using phrase_test::Spans;

// The chord tones are listed out of pitch order, so choosing the lowest or highest cannot pass by
// taking the first or last entry. The chord overlaps the note at 256 by 44 ticks, which exposes
// the trim to 256.
PhraseNoteList ChordAndNote()
{
    return MakeNotes({{0, 300, 64}, {0, 300, 60}, {0, 300, 67}, {256, 100, 72}});
}

} // namespace

TEST(NoteListTransfersTest, MakeMonophonicKeepsOneNotePerStart)
{
    PhraseNoteList lowest = ChordAndNote();
    lowest.MakeMonophonic(0, -1, nullptr);
    EXPECT_EQ(Pitches(lowest), (std::vector<int16>{60, 72}));
    EXPECT_EQ(Spans(lowest), (SpanList{{0, 256}, {256, 100}}));

    PhraseNoteList highest = ChordAndNote();
    highest.AddEvent(phrase_test::MakeNote({600, 100, 50}));
    // The end bound of 512 removes the added note at 600; the calls with -1 set no such bound.
    highest.MakeMonophonic(1, 512, nullptr);
    EXPECT_EQ(Pitches(highest), (std::vector<int16>{67, 72}));

    rnd_context state = {4, 5};
    PhraseNoteList random = ChordAndNote();
    // The random pick itself is not pinned down, just that one chord tone survives and is trimmed
    // like the others.
    random.MakeMonophonic(2, -1, &state);
    ASSERT_EQ(random.events.Count(), 2);
    EXPECT_EQ(random.events[0].length, 256);

    // Unresolved scale degrees compare by octave, then degree.
    PhraseNoteList degrees = MakeNotes(
        {{0, 100, kNoPitch, kNoteScaleDegreeMode}, {0, 100, kNoPitch, kNoteScaleDegreeMode}});
    degrees.events[0].noteIndex = 4;
    degrees.events[1].noteIndex = 2;
    degrees.MakeMonophonic(0, -1, nullptr);
    ASSERT_EQ(degrees.events.Count(), 1);
    EXPECT_EQ(degrees.events[0].noteIndex, 2);
}

TEST(NoteListTransfersTest, CompactNoteBytesClosesRowGaps)
{
    PhraseNoteList list = MakeNotes({{0, 10, 40}, {10, 10, 43}, {20, 10, 44}, {30, 10, 37}});
    // Sorted, the rows 37 40 43 44 become 38 40 42 43: distances of 3 shrink to 2, neighbours stay
    // neighbours, and the order of the rows is kept.
    list.CompactNoteBytes();
    std::vector<int32> rows;
    for (const PhraseNoteEvent& event : list.events)
        rows.push_back(event.noteIndex);
    EXPECT_EQ(rows, (std::vector<int32>{40, 42, 43, 38})); // each gap shrinks by one
}

TEST(NoteListTransfersTest, ExtractRhythmJoinsStartsWithinTolerance)
{
    PhraseNoteList list = MakeNotes(
        {{0, 100, 60, kNoteFixedPitch | kNoteLocked}, {10, 300, 64}, {20, 50, 67}, {200, 100}});
    list.events[1].velocity = 90;
    list.events[0].velocity = 200; // a symbol never wins over a plain velocity
    PhraseNoteList rhythm;
    // The tolerance counts from the first start of a group. 10 joins 0, but 20 opens a new group
    // although it lies just 10 after the previous note. The joined note would last past 20, so it
    // is cut there.
    list.ExtractRhythm(rhythm, 16);
    EXPECT_EQ(rhythm.length, list.length);
    EXPECT_EQ(Spans(rhythm), (SpanList{{0, 20}, {20, 50}, {200, 100}}));
    EXPECT_EQ(rhythm.events[0].velocity, 90);
    EXPECT_EQ(rhythm.events[0].flags, kNoteGeneratedRhythm | kNoteLocked);
    EXPECT_EQ(rhythm.events[1].flags, kNoteGeneratedRhythm);
    EXPECT_EQ(rhythm.events[1].noteIndex, 60);
}

TEST(NoteListTransfersTest, SplitEventsRecutsByTheRhythm)
{
    PhraseNoteList list = MakeNotes({{0, 512}});
    PhraseNoteList rhythm = MakeNotes({{0, 128}, {128, 128}}, 256);
    rhythm.events[1].velocity = 50;
    // The rhythm is 256 long and repeats under the 512 tick note, giving four pieces.
    list.SplitEvents(rhythm, false, false, false);
    EXPECT_EQ(Spans(list), (SpanList{{0, 128}, {128, 128}, {256, 128}, {384, 128}}));
    EXPECT_EQ(list.events[1].velocity, 50);

    // A note starting inside a rhythm step: whole unless partial pieces are dropped.
    PhraseNoteList late = MakeNotes({{64, 128}});
    // The note covers 64 to 192. The cut at 128 leaves the piece 64 to 128, which begins inside a
    // step and is dropped.
    late.SplitEvents(rhythm, false, true, true);
    EXPECT_EQ(Spans(late), (SpanList{{128, 64}}));
    PhraseNoteList none = MakeNotes({{0, 10}});
    PhraseNoteList empty = MakeNotes({}, 0);
    none.SplitEvents(empty, false, false, false);
    EXPECT_EQ(Spans(none), (SpanList{{0, 10}}));
}

TEST(NoteListTransfersTest, ApplyMelodyChangesTheNearestNote)
{
    PhraseNoteList melody = MakeNotes({{0, 256, 65}});
    PhraseNoteList alone = MakeNotes({{0, 256, 60}, {0, 256, 64}, {0, 256, 67}});
    // 65 is 1 away from 64 and 2 away from 67, so 64 is the note replaced.
    alone.ApplyMelody(melody, false, false, false);
    EXPECT_EQ(Pitches(alone), (std::vector<int16>{60, 65, 67}));

    PhraseNoteList follow = MakeNotes({{0, 512, 60}, {0, 256, 64}, {0, 256, 67}});
    follow.ApplyMelody(melody, true, true, true);
    EXPECT_EQ(Pitches(follow), (std::vector<int16>{60, 65})); // 67 dropped; tail unclaimed
    EXPECT_EQ(follow.events[0].length, 256);
}

TEST(NoteListTransfersTest, ApplyShapeRetimesBySourceIndex)
{
    const PhraseNoteList source = MakeNotes({{0, 128, 60}, {256, 128, 64}}, 512);
    const PhraseNoteList shape = MakeNotes({{0, 64}, {512, 256}}, 1024);
    PhraseNoteList out = MakeNotes({{5, 5}}, 2048);
    // Notes pair by list index, not by time: the source note at 256 takes the shape's second
    // start, 512. The old contents of the target are replaced, while its own length of 2048 stays.
    out.ApplyShape(source, shape);
    EXPECT_EQ(out.length, 2048);
    EXPECT_EQ(Pitches(out), (std::vector<int16>{60, 64}));
    EXPECT_EQ(Spans(out), (SpanList{{0, 32}, {512, 128}}));
}
