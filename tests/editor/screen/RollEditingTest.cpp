// The piano roll as the main screen holds it, inside the scrolled timeline view: the rubber
// band and the move of a selection, driven through the window's event road as a user's
// drags are (the press, the pointer's motion, then the release).
#include <gtest/gtest.h>

#include <vector>

#include "editor/phrase/PhraseEditorElement2.h"
#include "tests/editor/screen/MainScreenFixture.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIScrollGroup.h"

namespace {

using namespace mainscreen_test;

class RollEditingTest : public MainScreenTest {
protected:
    PhraseEditorElement2* Roll() { return screen->PhraseEditor(); }
    // The window point of a tick and the middle of a pitch's row.
    PPoint At(int32 tick, int32 pitch)
    {
        return PPoint{std::floor(Roll()->TickToX(tick)),
                      std::floor(Roll()->PitchToY(int16(pitch)) + Roll()->RowHeight() / 2)};
    }
    // The roll zoomed (pixels a quarter) and the view scrolled right by `scroll` pixels.
    void Show(float zoom, float scroll)
    {
        ASSERT_TRUE(window->LockWindow());
        if (zoom > 0)
            Roll()->SetHorizontalZoom(zoom);
        window->UnlockWindow();
        // The content takes the zoomed width as the roll draws: scroll after that.
        LayOut();
        Draw();
        ASSERT_TRUE(window->LockWindow());
        screen->TimelineView()->ScrollHorizontallyTo(scroll);
        window->UnlockWindow();
        LayOut();
        Draw();
    }
    std::vector<int32> SelectedStarts(const PhraseNoteList& notes)
    {
        std::vector<int32> out;
        for (const PhraseNoteEvent& note : notes.events) {
            if (!note.IsFree() && note.IsSelected())
                out.push_back(note.position);
        }
        return out;
    }
    std::vector<int32> Starts()
    {
        std::vector<int32> out;
        for (const PhraseNoteEvent& note : Working().events) {
            if (!note.IsFree())
                out.push_back(note.position);
        }
        return out;
    }
};

TEST_F(RollEditingTest, ARubberBandSelectsTheNotesItEnclosesAtEveryView)
{
    // Notes a quarter apart climbing a tone; the band encloses the second to the fourth.
    const PhraseNoteList phrase =
        Phrase(4096, {Note(0, 120, 60), Note(1024, 120, 62), Note(1280, 120, 64),
                      Note(1536, 120, 66), Note(1792, 120, 68), Note(2048, 120, 62)});
    const struct {
        const char* name;
        float zoom;   // 0: the zoom the page fits
        float scroll; // pixels
        int32 points; // motions between the press and the release
        bool control;
        std::vector<int32> selected;
    } cases[] = {
        {"fitted", 0, 0, 2, true, {1024, 1280, 1536}},
        {"zoomed in", 128, 0, 2, true, {1024, 1280, 1536}},
        {"zoomed in and scrolled", 128, 400, 2, true, {1024, 1280, 1536}},
        {"a slow drag", 128, 400, 12, true, {1024, 1280, 1536}},
        {"without Ctrl no band", 128, 400, 2, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(phrase);
        Show(c.zoom, c.scroll);
        if (c.scroll > 0) {
            ASSERT_LT(Roll()->TickToX(0), 0.0f); // the phrase's start scrolled off
        }
        // From above the second note's row before it to below the fourth's, past its end.
        const PPoint from = At(1000, 67);
        const PPoint to = At(1600, 61);
        const PRect visible = screen->ScrollGroup()->Frame();
        ASSERT_GT(from.x, visible.left);
        ASSERT_LT(to.x, visible.right);
        std::vector<PPoint> path;
        for (int32 i = 1; i <= c.points; i++) {
            const float f = float(i) / float(c.points);
            path.push_back(PPoint{std::floor(from.x + (to.x - from.x) * f),
                                  std::floor(from.y + (to.y - from.y) * f)});
        }
        keys.control = c.control;
        PressAndHold(from, path, c.control ? kModifierControl : 0);
        keys.control = false;
        if (!c.control) {
            EXPECT_EQ(7u, Starts().size()); // the press made a note instead
            continue;
        }
        ASSERT_TRUE(window->LockWindow());
        const std::vector<int32> shown =
            SelectedStarts(Roll()->EditedNotes(*Roll()->FirstEditedInstance()));
        screen->TakeEditorSelection();
        window->UnlockWindow();
        EXPECT_EQ(c.selected, shown);
        EXPECT_EQ(c.selected, SelectedStarts(Working())); // the document has it too
    }
}

// A band drawn past the view's right edge scrolls the view on, and one drawn back over the
// key column scrolls it back; the band keeps its start where it was pressed in the phrase.
TEST_F(RollEditingTest, ARubberBandDrawnPastTheViewsEdgesScrollsTheView)
{
    Install(Phrase(8192, {Note(1024, 120, 64), Note(6144, 120, 64)}));
    Show(128, 0);
    UITimelineView* view = screen->TimelineView();
    const PRect visible = view->Frame();
    const PPoint from = At(1000, 67);
    ASSERT_GT(At(6144, 64).x, visible.right); // the second note lies beyond the view
    std::vector<PPoint> right;
    for (int32 i = 0; i < 8; i++) // in the edge zone, below the notes' row: each reading moves
        right.push_back(PPoint{std::floor(visible.right - 4), At(0, 62).y + float(i)});
    keys.control = true;
    PressAndHold(from, right, kModifierControl);
    const float scrolled = view->HorizontalScroll();
    EXPECT_GT(scrolled, 0.0f);
    ASSERT_TRUE(window->LockWindow());
    const std::vector<int32> selected =
        SelectedStarts(Roll()->EditedNotes(*Roll()->FirstEditedInstance()));
    window->UnlockWindow();
    EXPECT_EQ(selected, std::vector<int32>{1024});

    // Back over the key column: the view scrolls back towards the start.
    LayOut();
    Draw();
    const PPoint again{std::floor((visible.left + visible.right) / 2), At(0, 67).y};
    std::vector<PPoint> left;
    for (int32 i = 0; i < 8; i++)
        left.push_back(PPoint{std::floor(visible.left + 8), At(0, 62).y + float(i)});
    PressAndHold(again, left, kModifierControl);
    keys.control = false;
    EXPECT_LT(view->HorizontalScroll(), scrolled);
}

TEST_F(RollEditingTest, AMoveOfTheSelectionStopsAtThePhrasesEnds)
{
    // The last note ends an eighth before the phrase's end, the first starts a quarter in.
    const PhraseNoteList phrase =
        Phrase(1024, {Note(256, 120, 60), Note(512, 120, 62), Note(768, 128, 64)});
    const struct {
        const char* name;
        int32 ticks; // the pointer's move
        std::vector<int32> starts;
    } cases[] = {
        {"right within the phrase", 64, {320, 576, 832}},
        {"right past the end: up to it", 512, {384, 640, 896}},
        {"left past the start: down to it", -512, {0, 256, 512}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(phrase);
        Show(128, 0);
        ASSERT_TRUE(window->LockWindow());
        screen->SelectAllNotes();
        window->UnlockWindow();
        const PPoint from = At(512 + 60, 62);
        const float dx = Roll()->TickToX(std::abs(c.ticks)) - Roll()->TickToX(0);
        const float sign = c.ticks < 0 ? -1.0f : 1.0f;
        PressAndHold(from, {PPoint{std::floor(from.x + sign * dx / 2), from.y},
                            PPoint{std::floor(from.x + sign * dx), from.y}});
        EXPECT_EQ(c.starts, Starts()); // no note lost, none past an end
        EXPECT_EQ(1024, Working().length);
    }
}

} // namespace
