// Presses on the main phrase editor in a scripted window: creating notes, selecting them by
// click and by rubber band, deleting by double-click, splitting and joining with Alt, the key
// column, the context menu, and the hover cursors and marker.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "PhraseEditorEditingSupport.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "phrase/PhraseInstance.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIScrollState.h"

using namespace editing_test;

namespace {

using Strings = std::vector<std::string>;

class PhraseEditorMouseTest : public EditingTest {};

TEST_F(PhraseEditorMouseTest, APressOnEmptySpaceCreatesASelectedNoteOnTheGrid)
{
    const struct {
        const char* name;
        int32 tickUnderPointer;
        int32 modifiers;
        const char* expected;
    } cases[] = {
        {"snap 64, rounded down", 100, 0, "64:64:60*"},
        {"on a grid point", 128, 0, "128:64:60*"},
        {"Shift: exactly there, 16 long", 100, kModifierShift, "100:16:60*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().RemoveAll();
        finished = 0;
        Press(At(c.tickUnderPointer, 60), c.modifiers);
        EXPECT_EQ(Shown(), Strings{c.expected});
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(PhraseEditorMouseTest, CreationDeselectsTheOthersAndStaysOutsideTheRows)
{
    Add(512, 64, 62, kNoteFixedPitch | kNoteSelected);
    Press(At(0, 60));
    EXPECT_EQ(Shown(), (Strings{"0:64:60*", "512:64:62"})); // inserted in position order

    const struct {
        const char* name;
        float y;
    } outside[] = {
        {"on the top margin", 0.5f},
        {"on the bottom margin", kFrameBottom - 0.5f},
    };
    for (const auto& c : outside) {
        SCOPED_TRACE(c.name);
        finished = 0;
        Press(PPoint{XOf(1024), c.y});
        EXPECT_EQ(Notes().events.Count(), 2);
        EXPECT_EQ(finished, 0);
    }
}

TEST_F(PhraseEditorMouseTest, OnlyTheMainEditorWithAnEditorObjectTakesPresses)
{
    // Without an editor object nothing happens.
    editor->SetOwnerEditor(nullptr);
    Press(At(0, 60));
    EXPECT_TRUE(Shown().empty());
    editor->SetOwnerEditor(&owner);

    // A preview editor takes no presses.
    auto preview = std::make_unique<PhraseEditorElement2>(nullptr, 0, kEditingModePreview);
    auto previewed = MakeInstance(0, 1024);
    preview->AddPhraseInstance(previewed.get());
    preview->SetOwnerEditor(&owner);
    preview->SetFrame(editor->Frame());
    preview->MouseDown(At(0, 60), 1, 1, 0);
    EXPECT_EQ(previewed->definition.notes.events.Count(), 0);
}

TEST_F(PhraseEditorMouseTest, DoubleClickOnAnUnselectedNoteDeletesItOnce)
{
    Add(0, 256, 60);
    Add(512, 256, 60);
    Press(At(64, 60), 0, {}, 1);
    EXPECT_EQ(Shown(), (Strings{"0:256:60*", "512:256:60"}));
    EXPECT_EQ(finished, 0); // the move ended without a change
    EXPECT_EQ(sections, std::vector<int32>{0});
    Press(At(64, 60), 0, {}, 2);
    EXPECT_EQ(Shown(), Strings{"512:256:60"});
    EXPECT_EQ(finished, 1);

    // A locked note is not deleted.
    Notes().events[0].flags |= kNoteLocked | kNoteSelected;
    Press(At(576, 60), 0, {}, 2);
    EXPECT_EQ(Notes().events.Count(), 1);
}

TEST_F(PhraseEditorMouseTest, AltClickSplitsInsideAndJoinsAtTheEnds)
{
    const struct {
        const char* name;
        int32 tick; // under the pointer; rounded to the nearest 64
        Strings expected;
    } cases[] = {
        {"strictly inside: split", 250, {"0:96:60", "128:128:60", "256:128:60*", "448:64:60"}},
        {"on the start: joined with the earlier note", 135, {"0:384:60*", "448:64:60"}},
        {"on the end, in the resize zone: joined with the later note", 380,
         {"0:96:60", "128:384:60*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().RemoveAll();
        Add(0, 96, 60);
        Add(128, 256, 60);
        Add(448, 64, 60);
        Notes().events[1].flags |= kNoteSelected;
        finished = 0;
        Press(At(c.tick, 60), kModifierAlt);
        EXPECT_EQ(Shown(), c.expected);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(PhraseEditorMouseTest, AltClickOffTheGridPointsOfANoteChangesNothing)
{
    // A note whose ends lie off the grid: the nearest grid point is neither inside nor an end.
    Add(130, 60, 60, kNoteFixedPitch | kNoteSelected);
    Press(At(140, 60), kModifierAlt);
    EXPECT_EQ(Shown(), Strings{"130:60:60*"});
}

TEST_F(PhraseEditorMouseTest, RightPressesSelectNotesAndOpenTheMenu)
{
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    Add(512, 256, 62);
    Press(At(64, 72), 0, {}, 1, 2); // empty space: the selection stays
    EXPECT_EQ(Shown(), (Strings{"0:256:60*", "512:256:62"}));
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_TRUE(menus[0].first);

    Press(At(576, 62), kModifierControl, {}, 1, 2); // Ctrl keeps the others selected
    EXPECT_EQ(Shown(), (Strings{"0:256:60*", "512:256:62*"}));
    Notes().events[1].flags &= ~kNoteSelected;
    Press(At(576, 62), 0, {}, 1, 2);
    EXPECT_EQ(Shown(), (Strings{"0:256:60", "512:256:62*"}));
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_FALSE(menus[2].first);
}

TEST_F(PhraseEditorMouseTest, CtrlClickTogglesAndCtrlDragDuplicates)
{
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    Press(At(64, 60), kModifierControl); // released without a drag
    EXPECT_EQ(Shown(), Strings{"0:256:60"});
    Press(At(64, 60), kModifierControl);
    EXPECT_EQ(Shown(), Strings{"0:256:60*"});

    // Dragged: an unselected copy stays behind, the selected note moves. The wait for the
    // drag reads the pointer up to where it has gone 5 pixels; the move starts from there.
    Press(At(64, 60), kModifierControl, {At(80, 60), At(80, 60), At(64 + 512, 60)});
    EXPECT_EQ(Shown(), (Strings{"0:256:60", "512:256:60*"}));
    EXPECT_EQ(finished, 1);
}

TEST_F(PhraseEditorMouseTest, TheRubberBandSelectsWhatItCoversInEitherDirection)
{
    // The instance starts at 1024: the band's ticks are the view's, so its notes count from
    // there. A second instance's notes are never touched.
    instance->position = 1024;
    auto other = MakeInstance(0, 4096);
    AddNote(other->workingNotes, 1100, 64, 60);
    editor->AddPhraseInstance(other.get());
    Add(0, 64, 60);    // absolute 1024
    Add(128, 64, 64);  // 1152
    Add(512, 64, 60);  // 1536: beyond the band
    Add(64, 64, 70);   // above the band
    Add(192, 64, -1);  // no pitch: keeps its state
    Notes().events[4].flags |= kNoteSelected;
    Notes().events[2].flags |= kNoteSelected; // deselected by the press
    const PPoint a = At(1000, 66);
    const PPoint b = At(1300, 59);
    const struct {
        const char* name;
        PPoint from, to;
    } cases[] = {
        {"top left to bottom right", a, b},
        {"bottom right to top left", b, a},
        {"bottom left to top right", PPoint{a.x, b.y}, PPoint{b.x, a.y}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The band starts once the pointer left the press's x; it follows from there.
        const PPoint started{c.from.x + 3, c.from.y};
        Press(c.from, kModifierControl, {started, started, c.to});
        EXPECT_EQ(Shown(), (Strings{"0:64:60*", "128:64:64*", "512:64:60", "64:64:70", "192:64:-1"}));
        EXPECT_EQ(Describe(other->workingNotes), Strings{"1100:64:60"});
        EXPECT_FALSE(editor->IsRubberBandActive());
        EXPECT_EQ(sections.back(), -1);
        for (int32 i = 0; i < 2; i++)
            Notes().events[i].flags &= ~kNoteSelected;
    }
    // A note without a pitch keeps whatever state it had (the press above cleared it).
    Notes().events[4].flags |= kNoteSelected;
    editor->SetRubberBand(a.x, a.y, b.x, b.y);
    editor->SelectNotesInRubberBand(1);
    EXPECT_TRUE(Notes().events[4].IsSelected());
    editor->ClearRubberBand();
    editor->ClearPhraseInstances();
}

TEST_F(PhraseEditorMouseTest, ARubberBandReleasedBeforeAnyMoveSelectsNothing)
{
    Add(0, 64, 60, kNoteFixedPitch | kNoteSelected);
    Press(At(512, 70), kModifierControl, {PPoint{XOf(512), YOf(60)}}); // vertical only
    EXPECT_EQ(Shown(), Strings{"0:64:60"}); // the press deselected, no band followed
}

TEST_F(PhraseEditorMouseTest, DraggingNearTheScrollViewsEdgesScrollsIt)
{
    UIElement view(kLayoutLeaf, "timeline");
    view.SetFrame(PRect{0, 0, 800, 400});
    view.SetScrollContent(PRect{0, 0, 3000, 400}, false);
    const struct {
        const char* name;
        float from, x;
        bool scrolls;
        float to;
    } cases[] = {
        {"under the key column: left by half the distance", 500, 10, true, 469},
        {"in the middle: nothing", 500, 400, false, 500},
        {"in the right zone: right by half the distance", 500, 790, true, 511},
        {"not past the content's end", 2195, 800, true, 2200},
        {"not before 0", 10, 0, true, 0},
    };
    editor->SetDragScrollView(&view, 72);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.ScrollTo(PPoint{c.from, 0}, true);
        EXPECT_EQ(editor->AutoScrollWhileDragging(c.x), c.scrolls);
        EXPECT_EQ(view.ScrollState()->offset.x, c.to);
    }
    editor->SetDragScrollView(nullptr, 0);
    EXPECT_FALSE(editor->AutoScrollWhileDragging(10));
}

TEST_F(PhraseEditorMouseTest, TheKeyColumnScrollsZoomsAndResetsTheRows)
{
    const PPoint key{30, YOf(60)};
    Press(key, 0, {PPoint{30, YOf(60) + 32}}); // dragged down two rows: two higher come in
    EXPECT_EQ(editor->FixedLowPitch(), kLowPitch + 2);
    Press(key, kModifierControl, {PPoint{30, YOf(60) - 5}, PPoint{30, YOf(60) - 9}});
    EXPECT_EQ(editor->FixedRowHeight(), kRow + 2); // one step per move, upwards taller

    const struct {
        const char* name;
        int32 clicks, button;
    } resets[] = {{"double-click", 2, 1}, {"right press", 1, 2}};
    for (const auto& c : resets) {
        SCOPED_TRACE(c.name);
        FixView();
        Press(key, 0, {}, c.clicks, c.button);
        EXPECT_EQ(editor->FixedLowPitch(), -1);
        EXPECT_EQ(editor->FixedRowHeight(), -1.0f);
        EXPECT_TRUE(menus.empty());
    }
}

TEST_F(PhraseEditorMouseTest, TheSnapFollowsShiftTheEditorObjectAndTheSetting)
{
    const struct {
        const char* name;
        int32 snap;
        bool owned;
        int32 modifiers;
        int32 expected;
    } cases[] = {
        {"the setting", 32, true, 0, 32},
        {"0 stands for 64", 0, true, 0, 64},
        {"negative: a quarter", -5, true, 0, 256},
        {"no editor object: a quarter", 32, false, 0, 256},
        {"Shift: tick by tick", 32, true, kModifierShift, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->SetSnap(c.snap);
        editor->SetOwnerEditor(c.owned ? &owner : nullptr);
        keys.held = c.modifiers;
        EXPECT_EQ(editor->GetSnap(), c.expected);
        keys.held = 0;
    }
}

TEST_F(PhraseEditorMouseTest, HoverSetsTheCursorAndTheMarker)
{
    Add(0, 256, 60);
    Add(320, 64, 60); // a neighbour 64 ticks after the first note's end
    Add(1024, 256, 64);
    const struct {
        const char* name;
        PPoint at;
        int32 modifiers;
        int32 cursor;
        bool marker;
        bool dashed;
    } cases[] = {
        {"empty space: pencil and marker", At(600, 62), 0, kPhraseCursorPencil, true, false},
        {"a note: hand, no marker", At(40, 60), 0, kPhraseCursorHand, false, false},
        {"its right edge: resize", At(250, 60), 0, kPhraseCursorResize, false, false},
        {"Ctrl: arrow, no marker", At(600, 62), kModifierControl, kPhraseCursorArrow, false, false},
        {"Alt inside a note: scissors", At(100, 60), kModifierAlt, kPhraseCursorScissors, true, true},
        {"Alt at an end with a neighbour: glue", At(252, 60), kModifierAlt, kPhraseCursorGlue, true,
         true},
        {"Alt at an end without one: arrow", At(1276, 64), kModifierAlt, kPhraseCursorArrow, false,
         false},
        {"the key column: arrow", PPoint{30, YOf(60)}, 0, kPhraseCursorArrow, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UICursor::SetTo(CursorUnchanged, nullptr);
        Hover(c.at, c.modifiers);
        EXPECT_EQ(int32(UICursor::CurrentShape()), c.cursor);
        const PRect marker = editor->HoverMarker();
        EXPECT_EQ(marker.top < marker.bottom, c.marker);
        if (c.marker) {
            EXPECT_EQ(editor->IsHoverMarkerDashed(), c.dashed);
        }
    }

    // The marker covers one grid step of the row under the pointer.
    Hover(At(600, 62));
    const PRect marker = editor->HoverMarker();
    EXPECT_EQ(editor->HoverTick(), 576);
    EXPECT_EQ(editor->HoverPitch(), 62);
    EXPECT_EQ(marker.left, editor->TickToX(576)); // where the tick is drawn
    EXPECT_EQ(marker.right, marker.left + 32);
    EXPECT_EQ(marker.bottom, kFrameBottom - 1 - kRow * (62 - kLowPitch));
    EXPECT_EQ(marker.top, marker.bottom - kRow);

    // Leaving restores the arrow and clears the marker.
    editor->MouseMoved(At(600, 62), kTransitExited, nullptr);
    EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
    EXPECT_FALSE(editor->HoverMarker().top < editor->HoverMarker().bottom);
    editor->MouseMoved(At(600, 62), kTransitEntered, nullptr);
    EXPECT_EQ(UICursor::CurrentShape(), CursorPencil);
    EXPECT_TRUE(editor->HasPencilCursor());
}

std::vector<uint32> SurfacePixels(const PBitmap& surface)
{
    const auto* first = reinterpret_cast<const uint32*>(surface.pixels);
    return std::vector<uint32>(first, first + size_t(surface.width) * size_t(surface.height));
}

// A press's first frame, drawn before the button comes up, shows what a whole draw of the
// window shows at that moment, though a press on empty space draws again only the notes it
// deselects and the one it makes. Seeded rolls of overlapping notes (both sub-lane layouts),
// some selected, in each note shape, labelled or not, with the hover marker or without, shown
// as the editor's own instance or as the document's song track; presses on empty space and on
// notes. Prints the seed and the step.
TEST_F(PhraseEditorMouseTest, APresssFirstFrameShowsTheRollAsAWholeDrawWould)
{
    window->drawsImmediately = true;
    const PRect all{0, 0, 800, 400};
    std::vector<uint32> early, whole;
    PRect shown;
    window->onFlush = [&](PRect area) {
        if (!early.empty())
            return; // the frames after the first
        shown = area;
        early = SurfacePixels(*window->GetSurface());
        window->Invalidate(all);
        window->DrawRect(all);
        whole = SurfacePixels(*window->GetSurface());
    };
    int32 narrow = 0; // first frames that drew less than the roll
    for (const uint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        std::mt19937 random(seed);
        const auto pick = [&](int32 low, int32 high) {
            return std::uniform_int_distribution<int32>(low, high)(random);
        };
        if (seed % 2 == 0 && document == nullptr)
            AttachDocument(true);
        // Plain notes and the shaped ends; no sub-lanes and both layouts; labels or none.
        SetNoteShape(int32(seed % 4));
        editor->SetSubLaneLayout(int32(seed / 2 % 3));
        editor->SetShowNoteInformation(seed % 3 == 0 ? 2 : 0);
        for (int32 step = 0; step < 12; step++) {
            Notes().RemoveAll();
            const int32 count = pick(0, 10);
            for (int32 i = 0; i < count; i++)
                Add(32 * pick(0, 40), 32 * pick(1, 12), pick(50, 58),
                    kNoteFixedPitch | (pick(0, 3) == 0 ? kNoteSelected : 0));
            Notes().SortEvents(); // in position order, as a phrase keeps them
            // Their pitches and roles worked out, as a shown phrase's are.
            editor->CommitInstance(editor->FirstEditedInstance());
            const PPoint at = At(32 * pick(0, 44) + 8, pick(50, 58));
            if (pick(0, 1) == 0)
                Hover(at);
            window->Invalidate(all);
            window->DrawRect(all);
            ASSERT_FALSE(window->IsDirty());
            early.clear();
            Press(at);
            ASSERT_FALSE(early.empty()) << "seed " << seed << " step " << step << ": no frame";
            ASSERT_TRUE(early == whole) << "seed " << seed << " step " << step;
            narrow += shown.Width() < 400 ? 1 : 0;
        }
    }
    EXPECT_GT(narrow, 10); // presses on empty space drew their notes' places only
    window->onFlush = nullptr;
}

} // namespace
