// Note editing operations: split, joins, duplication, locks, selection, editor marks and
// the removal of parallel notes.
#include <gtest/gtest.h>

#include <vector>

#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;
using phrase_test::SpanList;
using phrase_test::Spans;

// Selection is one bit beside the pitch form, so both flags have to be set together.
constexpr uint32 kSelectedNote = kNoteFixedPitch | kNoteSelected;

} // namespace

TEST(NoteListNoteEditsTest, SplitEventAtInsideOnly)
{
    PhraseNoteList list = MakeNotes({{0, 256, 60, kSelectedNote}, {300, 10}});
    // A cut must fall strictly inside the note: at its end (256) or its start (0) one part would
    // have no length, so both calls leave the list alone.
    list.SplitEventAt(0, 256);
    list.SplitEventAt(0, 0);
    EXPECT_EQ(Spans(list), (SpanList{{0, 256}, {300, 10}}));
    list.SplitEventAt(0, 100);
    EXPECT_EQ(Spans(list), (SpanList{{0, 100}, {100, 156}, {300, 10}}));
    // The selection goes to the second part only.
    EXPECT_FALSE(list.events[0].IsSelected());
    EXPECT_TRUE(list.events[1].IsSelected());
    // Index 99 becomes 2, the note from 300 to 310, and the cut at 305 leaves five ticks on each
    // side.
    list.SplitEventAt(99, 305); // clamped to the last event
    EXPECT_EQ(Spans(list).back(), std::make_pair(305, 5));
}

TEST(NoteListNoteEditsTest, JoinWithNeighbours)
{
    // The widest gap that can be joined is 256 ticks: 356 - 100 = 256 passes, 623 - 366 = 257 does
    // not.
    const PhraseNoteList list = MakeNotes({{0, 100}, {356, 10}, {623, 10}, {50, 10, 62}});
    EXPECT_TRUE(list.CanJoinWithNeighbour(0, false));  // 256 after the end
    EXPECT_FALSE(list.CanJoinWithNeighbour(1, false)); // 257 after the end
    EXPECT_TRUE(list.CanJoinWithNeighbour(1, true));
    EXPECT_FALSE(list.CanJoinWithNeighbour(3, true)); // no other 62
    // An index past the end is refused here, not clamped as in SplitEventAt.
    EXPECT_FALSE(list.CanJoinWithNeighbour(9, true));

    PhraseNoteList backwards = MakeNotes({{0, 90}, {40, 50}, {100, 20}});
    // The note asked for absorbs its neighbour and keeps its own place in the array, so the result
    // (0 to 120) stands after the note at 40.
    backwards.JoinWithNeighbour(2, true); // both end 10 before: the earlier index wins
    EXPECT_EQ(Spans(backwards), (SpanList{{40, 50}, {0, 120}}));

    PhraseNoteList forwards = MakeNotes({{0, 100}, {50, 100}, {700, 10}, {400, 20}});
    forwards.JoinWithNeighbour(0, false); // 50 overlaps; 400 is nearer than 700
    EXPECT_EQ(Spans(forwards), (SpanList{{0, 420}, {50, 100}, {700, 10}}));
}

TEST(NoteListNoteEditsTest, JoinTouchingNotes)
{
    PhraseNoteList list = MakeNotes({{0, 100}, {120, 80}, {120, 50, 64}, {260, 40}});
    // The gap of 20 closes and gives 0 to 200; the next one, 260 - 200 = 60, is over 32. The 64
    // has another pitch and stays out.
    list.JoinTouchingNotes(32);
    EXPECT_EQ(Spans(list), (SpanList{{0, 200}, {120, 50}, {260, 40}}));

    PhraseNoteList apart = MakeNotes({{0, 100}, {120, 80}});
    // This is the start tick of the second note; without it the gap of 20 would be joined as
    // above.
    const TArray<int32> keepApart = {120};
    apart.JoinTouchingNotesExcept(keepApart, 32);
    EXPECT_EQ(apart.events.Count(), 2);
}

TEST(NoteListNoteEditsTest, DuplicationLocksAndSelection)
{
    PhraseNoteList list =
        MakeNotes({{0, 10, 60, kSelectedNote}, {100, 10}, {200, 10, 60, kSelectedNote}});
    list.DuplicateSelected();
    ASSERT_EQ(list.events.Count(), 5);
    int32 selected = 0;
    for (const PhraseNoteEvent& event : list.events)
        selected += event.IsSelected() ? 1 : 0;
    EXPECT_EQ(selected, 2);
    // Each original is followed by its copy, and the selection moves to the copy: pairs at 0, 1
    // and 3, 4, with the unselected note between them.
    EXPECT_TRUE(list.events[1].IsSelected());
    EXPECT_FALSE(list.events[3].IsSelected());
    EXPECT_TRUE(list.events[4].IsSelected());

    list.LockUnselected();
    EXPECT_TRUE(list.events[2].IsLocked());
    EXPECT_FALSE(list.events[1].IsLocked());
    list.UnlockUnselected();
    EXPECT_FALSE(list.events[2].IsLocked());
    EXPECT_TRUE(list.DeselectAll());
    // The result tells whether anything was deselected, so a second call returns false.
    EXPECT_FALSE(list.DeselectAll());

    int32 marker = 0;
    list.events[0].editorMarks[1] = 5;
    list.events[0].editorMarks[0] = 6;
    list.events[0].editorRefs[0] = &marker;
    // The argument picks the mark to clear, but the reference in slot 0 goes as well.
    list.ClearEditorMarks(1);
    EXPECT_EQ(list.events[0].editorMarks[1], 0);
    EXPECT_EQ(list.events[0].editorMarks[0], 6);
    EXPECT_EQ(list.events[0].editorRefs[0], nullptr);
}

TEST(NoteListNoteEditsTest, RemoveParallelNotesKeepsTheTopOrTheLocked)
{
    const struct {
        const char* name;
        // Added to the flags of the 64 only; a lock outranks height, so the 67 then goes.
        uint32 lockedE;
        bool onlySelected;
        std::vector<int16> pitches;
    } cases[] = {
        {"top note", 0, false, {67, 72}},
        {"locked note", kNoteLocked, false, {64, 72}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = MakeNotes({{0, 300, 60},
                                         {0, 300, 64, kNoteFixedPitch | c.lockedE},
                                         {0, 300, 67},
                                         {256, 100, 72}});
        list.RemoveParallelNotes(c.onlySelected, 8);
        std::vector<int16> pitches;
        for (const PhraseNoteEvent& event : list.events)
            pitches.push_back(event.pitch);
        EXPECT_EQ(pitches, c.pitches);
        // The survivor is also cut from 300 to 256, where the 72 starts.
        EXPECT_EQ(list.events[0].length, 256);
    }
    // With a selection only the selected members compete and go.
    PhraseNoteList some =
        MakeNotes({{0, 100, 60, kSelectedNote}, {0, 100, 64, kSelectedNote}, {0, 100, 67}});
    some.RemoveParallelNotes(true, 8);
    // One of the selected pair goes and the unselected 67 stays; had it competed too, one note
    // would be left.
    EXPECT_EQ(some.events.Count(), 2);
}
