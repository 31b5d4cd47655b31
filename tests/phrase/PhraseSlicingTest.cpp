// Phrase slicing: boundaries in grid and note mode, merging, permutation with formulas,
// repeats and silences, the shuffle with locked slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/PhraseSlicing.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;
using phrase_test::SpanList;
using phrase_test::Spans;

std::vector<int32> Values(const TArray<int32>& array)
{
    return std::vector<int32>(array.begin(), array.end());
}

// Slices found by a plain permutation of no steps: the output equals the source order.
int32 CountSlices(const PhraseNoteList& list, int32 choice, int32 noteSlicing)
{
    PhraseNoteList out;
    TArray<int32> formula;
    rnd_context state = {1, 2};
    return list.SliceAndPermute(100, choice, 0, noteSlicing, 1024, &state, out, 0, formula, 0.0f,
                                0.0f);
}

} // namespace

TEST(PhraseSlicingTest, BoundariesByGridAndByNotes)
{
    const PhraseNoteList crossing = MakeNotes({{200, 100}});
    EXPECT_EQ(CountSlices(crossing, 4, 0), 3); // the boundary at 256 is skipped
    EXPECT_EQ(CountSlices(crossing, 4, 2), 4);
    EXPECT_EQ(CountSlices(MakeNotes({}), 0, 0), 1);

    // Note mode: boundaries at 256 and 512; a formula 1, 0, 2 shows them.
    const PhraseNoteList notes = MakeNotes({{0, 100}, {300, 100, 62}, {700, 100, 64}});
    PhraseNoteList out;
    TArray<int32> formula = {1, 0, 2};
    EXPECT_EQ(notes.SliceAndPermute(3, 0, 0, 1, 1024, nullptr, out, 1, formula, 0.0f, 0.0f), 3);
    EXPECT_EQ(Spans(out), (SpanList{{44, 100}, {256, 100}, {700, 100}}));
    EXPECT_EQ(out.length, notes.length);
    EXPECT_EQ(notes.FindFirstAtOrAfter(101), 1);
    EXPECT_EQ(notes.FindFirstAtOrAfter(701), -1);
}

TEST(PhraseSlicingTest, SplitPiecesKeepTheirLengthUpToTheSliceEnd)
{
    const PhraseNoteList list = MakeNotes({{200, 100}});
    PhraseNoteList out;
    TArray<int32> formula = {1, 0, 2, 3};
    list.SliceAndPermute(4, 4, 0, 2, 1024, nullptr, out, 1, formula, 0.0f, 0.0f);
    EXPECT_EQ(Spans(out), (SpanList{{0, 100}, {456, 56}}));
}

TEST(PhraseSlicingTest, MergingPrefersCoarseGridStarts)
{
    // Slices from notes at 0, 256, 320, 512, 768, 960 in note mode, merged down to four.
    const PhraseNoteList list =
        MakeNotes({{0, 200}, {256, 60}, {320, 150}, {512, 200}, {768, 150}, {960, 60}});
    PhraseNoteList out;
    TArray<int32> formula;
    rnd_context state = {3, 4};
    EXPECT_EQ(list.SliceAndPermute(4, 0, 0, 1, 1024, &state, out, 0, formula, 0.0f, 0.0f), 6);
    EXPECT_EQ(Values(formula), (std::vector<int32>{0, 1, 2, 3}));
    EXPECT_EQ(Spans(out), Spans(list));
}

TEST(PhraseSlicingTest, FormulasReplayAndKeepEntries)
{
    const PhraseNoteList list =
        MakeNotes({{0, 100}, {256, 100, 62}, {512, 100, 64}, {768, 100, 65}});
    PhraseNoteList first;
    TArray<int32> formula;
    rnd_context state = {21, 22};
    list.SliceAndPermute(4, 4, 5, 0, 1024, &state, first, 0, formula, 0.5f, 0.25f);
    ASSERT_EQ(formula.Count(), 4);
    int32 muted = 0;
    for (const int32 entry : formula)
        muted += (uint32(entry) & kSliceEntryMuted) != 0 ? 1 : 0;
    EXPECT_EQ(muted, 1);

    // Mode 1 writes the same output again and draws nothing.
    PhraseNoteList again;
    rnd_context untouched = {5, 5};
    list.SliceAndPermute(4, 4, 5, 0, 1024, &untouched, again, 1, formula, 0.5f, 0.25f);
    EXPECT_EQ(untouched, (rnd_context{5, 5}));
    EXPECT_EQ(Spans(again), Spans(first));

    // Mode 2 keeps the kept entry where it is.
    TArray<int32> kept = {int32(3 | kSliceEntryKept), 0, 1, 2};
    PhraseNoteList mixed;
    rnd_context other = {7, 8};
    list.SliceAndPermute(4, 4, 3, 0, 1024, &other, mixed, 2, kept, 0.0f, 0.0f);
    EXPECT_EQ(kept[0], int32(3 | kSliceEntryKept));
    std::vector<int32> rest;
    for (int32 i = 1; i < 4; i++)
        rest.push_back(kept[i] & 0xFFFF);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(rest, (std::vector<int32>{0, 1, 2}));
    EXPECT_EQ(mixed.events[0].pitch, 65);

    // A muted entry leaves its slice's time silent.
    TArray<int32> silent = {0, int32(1 | kSliceEntryMuted), 2, 3};
    PhraseNoteList gap;
    list.SliceAndPermute(4, 4, 0, 0, 1024, nullptr, gap, 1, silent, 0.0f, 0.0f);
    EXPECT_EQ(Spans(gap), (SpanList{{0, 100}, {512, 100}, {768, 100}}));
}

TEST(PhraseSlicingTest, ShuffleNeverMovesLockedSlices)
{
    ResetProcessRandomContext();
    const PhraseNoteList list =
        MakeNotes({{0, 100, 60}, {256, 100, 62, kNoteFixedPitch | kNoteLocked}, {512, 100, 64}});
    PhraseNoteList out;
    EXPECT_EQ(list.SliceAndShuffle(3, 256, 7, 1, 768, out), 3);
    std::vector<int16> pitches;
    for (const PhraseNoteEvent& event : out.events)
        pitches.push_back(event.pitch);
    EXPECT_EQ(pitches, (std::vector<int16>{64, 62, 60})); // two unlocked slices swap once
    EXPECT_EQ(out.events[1].position, 256);

    PhraseNoteList none;
    EXPECT_EQ(MakeNotes({}).SliceAndShuffle(4, 0, 3, 1, 1024, none), 0);
    EXPECT_TRUE(none.events.IsEmpty());
}
