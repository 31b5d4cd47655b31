// A click redraws only what it changed, and what it redraws leaves the window exactly as a
// redraw of everything would: after each step of a table (tab buttons, the tabs' main
// controls, edits in the roll, a resize) the surface drawn from the dirty areas alone is
// compared pixel for pixel with the same state drawn whole. A stale pixel means something
// changed without saying where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MainScreenFixture.h"
#include "editor/harmony/UITimingEditor.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "tests/editor/app/EditorPages.h"
#include "ui/widgets/UISelectorGroup.h"

using namespace mainscreen_test;

namespace {

// Four bars of C major triads, a quarter each.
PhraseNoteList Triads()
{
    PhraseNoteList notes;
    notes.Clear(4096);
    for (int32 i = 0; i < 16; i++)
        for (const int16 pitch : {48, 52, 55})
            notes.AddEvent(Note(i * 256, 256, pitch));
    return notes;
}

class PartialRedrawTest : public MainScreenTest {
public:
    struct Frame {
        std::vector<uint32> pixels;
        int32 width = 0;
        int32 height = 0;
        float drawnShare = 0; // of the window's area, by the partial pass
    };
    struct Step {
        const char* name;
        std::function<void(PartialRedrawTest&)> act;
        float largestShare; // of the window the partial pass may redraw
    };

    // The page drawn whole and shown: what follows starts from a clean window.
    void Settle()
    {
        ASSERT_TRUE(window->LockWindow());
        window->InvalidateAll();
        window->DrawWindowCallback();
        window->TakeDrawnAreas();
        window->UnlockWindow();
    }
    // The dirty areas drawn, kept, then everything drawn again over the same state (the
    // window lock held throughout, so no timer changes the state between the two).
    void DrawBothWays(Frame* partial, Frame* whole)
    {
        ASSERT_TRUE(window->LockWindow());
        window->DrawWindowCallback();
        const UIDirtyAreas drawn = window->TakeDrawnAreas();
        const PBitmap* surface = window->GetSurface();
        float area = 0;
        for (int32 i = 0; i < drawn.Count(); i++)
            area += drawn.At(i).Width() * drawn.At(i).Height();
        Copy(surface, partial);
        partial->drawnShare = area / float(surface->width * surface->height);
        window->InvalidateAll();
        window->DrawWindowCallback();
        window->TakeDrawnAreas();
        Copy(window->GetSurface(), whole);
        window->UnlockWindow();
    }
    static void Copy(const PBitmap* surface, Frame* frame)
    {
        frame->width = surface->width;
        frame->height = surface->height;
        frame->pixels.resize(size_t(surface->width) * size_t(surface->height));
        std::memcpy(frame->pixels.data(), surface->pixels, frame->pixels.size() * 4);
    }
    void RunSteps(const std::vector<Step>& steps);

    // The steps.
    UIElement* ShownPanel() { return screen->OptionSelector()->Selected(); }
    void ShowTab(int32 index) { Click(screen->TabButton(index)); }
    void Press(const char* label)
    {
        UIButton* button = editor_test::FindButton(ShownPanel(), label);
        ASSERT_NE(button, nullptr) << label;
        Click(button);
    }
    void ResetTimingBeat()
    {
        UIElement* found = editor_test::FindElement(
            ShownPanel(), [](UIElement* e) { return dynamic_cast<UITimingEditor*>(e) != nullptr; });
        auto* editor = dynamic_cast<UITimingEditor*>(found);
        ASSERT_NE(editor, nullptr);
        const PRect row = editor->RowRect(1);
        Click(PPoint{editor->TickToX(editor->Timing().positions[1]), (row.top + row.bottom) / 2},
              2);
    }
    void ClickInRoll(float xShare, float yShare)
    {
        const PRect f = screen->PhraseEditor()->Frame();
        Click(PPoint{std::floor(f.left + f.Width() * xShare),
                     std::floor(f.top + f.Height() * yShare)});
    }
    void DragFirstNote()
    {
        PhraseEditorElement2* roll = screen->PhraseEditor();
        PhraseInstance* shown = roll->FirstEditedInstance();
        ASSERT_NE(shown, nullptr);
        const PhraseNoteEvent& note = roll->EditedNotes(*shown).events[0];
        const PRect r = roll->GetNoteRect(*shown, note);
        const PPoint from{std::floor((r.left + r.right) / 2), std::floor((r.top + r.bottom) / 2)};
        PressAndHold(from, {PPoint{from.x + 20, from.y - 12}});
    }
    void Resize(int32 width, int32 height)
    {
        window->SetBounds(width, height);
        window->SetSurfaceSize(width, height);
    }
};

void PartialRedrawTest::RunSteps(const std::vector<Step>& steps)
{
    Install(Triads());
    screen->ZoomTimelineIfPending();
    LayOut();
    Settle();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const bool monophonic = document->IsMonophonic();
        step.act(*this);
        // An edit that makes the phrase one voice or several (a generated melody, a note
        // moved or drawn over another: which, the random melody decides) switches the Shape
        // panel's rows, and the page is laid out again: such a step may redraw as much as a
        // press that remakes the notes.
        const float largestShare = document->IsMonophonic() != monophonic
                                       ? std::max(step.largestShare, 0.95f)
                                       : step.largestShare;
        Frame partial, whole;
        DrawBothWays(&partial, &whole);
        ASSERT_EQ(partial.width, whole.width);
        ASSERT_EQ(partial.height, whole.height);
        int32 stale = 0;
        int32 firstX = -1, firstY = -1;
        for (int32 y = 0; y < whole.height; y++) {
            for (int32 x = 0; x < whole.width; x++) {
                const size_t i = size_t(y) * size_t(whole.width) + size_t(x);
                if (partial.pixels[i] != whole.pixels[i] && stale++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        }
        EXPECT_EQ(stale, 0) << "first stale pixel at " << firstX << ", " << firstY;
        EXPECT_LE(partial.drawnShare, largestShare);
    }
}

} // namespace

TEST_F(PartialRedrawTest, EveryStepLeavesTheWindowAsAWholeRedrawWould)
{
    using T = PartialRedrawTest;
    RunSteps({
        // A tab shown redraws the option area (and the roll, which every layout pass places
        // again), a press what its operation changed: the control, the roll's notes and the
        // chords header.
        {"Melody shown", [](T& t) { t.ShowTab(2); }, 0.85f},
        {"Generate melody", [](T& t) { t.Press("['flsh'] Generate melody"); }, 0.95f},
        {"Timing shown", [](T& t) { t.ShowTab(3); }, 0.85f},
        {"a beat's timing reset", [](T& t) { t.ResetTimingBeat(); }, 0.95f},
        {"Accents shown", [](T& t) { t.ShowTab(4); }, 0.85f},
        {"Set accents", [](T& t) { t.Press("Set accents:"); }, 0.6f},
        {"Chords shown", [](T& t) { t.ShowTab(5); }, 0.85f},
        {"Randomize voicing", [](T& t) { t.Press("['flsh'] Randomize voicing"); }, 0.6f},
        {"Shape shown", [](T& t) { t.ShowTab(6); }, 0.85f},
        {"a note dragged in the roll", [](T& t) { t.DragFirstNote(); }, 0.95f},
        {"a click on the roll's empty space", [](T& t) { t.ClickInRoll(0.9f, 0.1f); }, 0.6f},
        {"Rhythm shown", [](T& t) { t.ShowTab(0); }, 0.85f},
        {"the window made smaller", [](T& t) { t.Resize(1000, 560); }, 1},
        {"and larger again", [](T& t) { t.Resize(kWidth, kHeight); }, 1},
    });
}
