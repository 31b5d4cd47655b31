// The main screen as the editor builds it at 1200 x 600: its parts in their places, the tab
// buttons over the option panels, the rebuild of the panels, the document's phrase and chords
// on the drawn page, and what the document's view calls change on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainScreenFixture.h"
#include "editor/main/KestrovaEditor.h"
#include "ui/core/UIColorManager.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UISelectorGroup.h"

using namespace mainscreen_test;

namespace {

int32 IndexOfChild(const UIElement* parent, const UIElement* child)
{
    for (int32 i = 0; i < parent->CountChildren(); i++) {
        if (parent->ChildAt(i) == child)
            return i;
    }
    return -1;
}

bool Contains(const UIElement* tree, const UIElement* element)
{
    return tree == element || tree->HasDescendant(element);
}

} // namespace

TEST_F(MainScreenTest, ThePageHoldsItsPartsTopToBottom)
{
    UIElement* panel = screen->Panel();
    ASSERT_EQ(4, panel->CountChildren());
    // The toolbar, the option area, the editor column, the empty row.
    EXPECT_TRUE(Contains(panel->ChildAt(0), Toolbar().preview));
    EXPECT_TRUE(Contains(panel->ChildAt(0), screen->ScaleController()));
    EXPECT_TRUE(Contains(panel->ChildAt(1), screen->OptionSelector()));
    UIElement* editorColumn = panel->ChildAt(2);
    EXPECT_TRUE(Contains(editorColumn->ChildAt(0), NoteToolbar().quantize));
    EXPECT_EQ(screen->ScrollGroup(), editorColumn->ChildAt(1));
    EXPECT_STREQ("scrollg", screen->ScrollGroup()->Name());
    EXPECT_EQ(0, panel->ChildAt(3)->CountChildren());

    // The timeline view: the chords header's column, the options row, the phrase editor.
    UIElement* view = screen->TimelineView();
    EXPECT_EQ(view, screen->ScrollGroup()->content);
    EXPECT_EQ(0, IndexOfChild(view, screen->ChordsHeader()->Parent()));
    EXPECT_EQ(2, IndexOfChild(view, screen->PhraseEditor()));

    // Laid out top to bottom in the window, each part below the one before.
    const float toolbarBottom = panel->ChildAt(0)->Frame().bottom;
    const float optionsBottom = panel->ChildAt(1)->Frame().bottom;
    EXPECT_LE(toolbarBottom, panel->ChildAt(1)->Frame().top);
    EXPECT_LE(optionsBottom, NoteToolbar().quantize->Frame().top);
    EXPECT_LE(NoteToolbar().quantize->Frame().bottom, screen->ChordsHeader()->Frame().top);
    EXPECT_LE(screen->ChordsHeader()->Frame().bottom, screen->PhraseEditor()->Frame().top);
    EXPECT_GT(screen->PhraseEditor()->Frame().Height(), 40);
    EXPECT_LE(screen->PhraseEditor()->Frame().bottom, float(kHeight));

    // The option panels, in tab order, the first one shown.
    static const char* const captions[] = {"Rhythm",  "Rhythm Gen.", "Melody", "Timing",
                                           "Accents", "Chords",      "Shape"};
    ASSERT_EQ(kOptionTabCount, screen->OptionSelector()->CountChildren());
    for (int32 i = 0; i < kOptionTabCount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ("[m]" + std::string(captions[i]) + "[/m]",
                  std::string(screen->TabButton(i)->Label().String()));
        EXPECT_EQ(i == 0 ? 1 : 0, screen->TabButton(i)->Value());
    }
    EXPECT_EQ(screen->OptionSelector()->ChildAt(0), screen->OptionSelector()->Selected());
}

TEST_F(MainScreenTest, ATabButtonShowsItsPanelAndReleasesTheOthers)
{
    UISelectorGroup* selector = screen->OptionSelector();
    for (int32 round = 0; round < 2; round++) {
        SCOPED_TRACE(round); // the second click on the pressed button changes nothing
        Click(screen->TabButton(3));
        EXPECT_EQ(selector->ChildAt(3), selector->Selected());
        for (int32 i = 0; i < kOptionTabCount; i++)
            EXPECT_EQ(i == 3 ? 1 : 0, screen->TabButton(i)->Value()) << i;
    }
}

TEST_F(MainScreenTest, RebuiltPanelsShowTheTabShownBefore)
{
    Click(screen->TabButton(5));
    UISelectorGroup* selector = screen->OptionSelector();
    UIElement* before = selector->Selected();
    screen->RebuildOptionPanels();
    ASSERT_EQ(kOptionTabCount, selector->CountChildren());
    EXPECT_NE(before, selector->ChildAt(5)); // a new panel
    EXPECT_EQ(selector->ChildAt(5), selector->Selected());
    EXPECT_EQ(1, screen->TabButton(5)->Value());
}

TEST_F(MainScreenTest, ThePageShowsThePhrasesNotesUnderItsChordBoxes)
{
    // Two bars of 4/4: a C major triad held for a bar, then an A minor one.
    Install(Phrase(2048, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67),
                          Note(1024, 1024, 57), Note(1024, 1024, 60), Note(1024, 1024, 64)}));
    ASSERT_TRUE(window->LockWindow());
    const int16 triad[] = {0, 4, 7};
    const int16 minor[] = {0, 3, 7};
    BasicChord c, a;
    c.InitFromNotes("C", 3, triad, false);
    a.InitFromNotes("Am", 3, minor, false);
    a.fRoot = 9;
    c.fLength = a.fLength = 1024;
    document->Chords().Assign(nullptr);
    document->Chords().InsertChord(c, -1);
    document->Chords().InsertChord(a, -1);
    document->RefreshEditor();
    screen->RegenerateChordsHeader();
    window->UnlockWindow();
    screen->ZoomTimelineIfPending();
    LayOut();
    const PBitmap* surface = Draw();
    ASSERT_NE(surface, nullptr);
    const uint32 workspace = UIColorManager::Resolve(0x200000, 0);

    // Every note's rectangle in the roll holds a colour other than the roll's background.
    PhraseEditorElement2* roll = screen->PhraseEditor();
    PhraseInstance* shown = roll->FirstEditedInstance();
    ASSERT_NE(shown, nullptr);
    int32 notes = 0;
    for (const PhraseNoteEvent& note : roll->EditedNotes(*shown).events) {
        if (note.IsFree())
            continue;
        notes++;
        const PRect r = roll->GetNoteRect(*shown, note);
        SCOPED_TRACE(note.pitch);
        ASSERT_TRUE(r.IsValid());
        EXPECT_GE(r.left, roll->Frame().left);
        EXPECT_LE(r.right, screen->TimelineView()->Frame().right); // all of it shows
        const uint32 pixel =
            surface->PixelAt(int32((r.left + r.right) / 2), int32((r.top + r.bottom) / 2));
        EXPECT_NE(workspace, pixel);
    }
    EXPECT_EQ(6, notes);

    // One chord box per chord, side by side above the roll, in their alternating shades.
    UIChordsHeaderKV* header = screen->ChordsHeader();
    ASSERT_GE(header->CountBoxes(), 2);
    const uint32 background = UIColorManager::Resolve(0xF00000, 0);
    for (int32 i = 0; i < header->CountBoxes(); i++) {
        const PRect box = header->BoxAt(i)->Frame();
        SCOPED_TRACE(i);
        EXPECT_LE(box.bottom, roll->Frame().top);
        EXPECT_GT(box.Width(), 20);
        EXPECT_EQ(UIChordBoxKV::FillColor(i, background),
                  surface->PixelAt(int32(box.left) + 2, int32(box.top) + 1));
    }
    // The first box starts where the roll's first tick is, the last ends at the phrase's end.
    EXPECT_NEAR(roll->TickToX(0), header->BoxAt(0)->Frame().left, 1.5f);
    EXPECT_NEAR(roll->TickToX(2048), header->BoxAt(header->CountBoxes() - 1)->Frame().right, 1.5f);
}

TEST_F(MainScreenTest, TheDocumentsViewCallsReachTheControls)
{
    ASSERT_TRUE(window->LockWindow());
    screen->SetUndoButtons(true, false, true);
    EXPECT_TRUE(Toolbar().undo->IsEnabled());
    EXPECT_FALSE(Toolbar().redo->IsEnabled());
    EXPECT_TRUE(Toolbar().restart->IsEnabled());
    screen->SetTempo(96.5f);
    EXPECT_STREQ("96.50 BPM", Toolbar().tempo->Text().String());
    screen->SetSignature(Signature{3, 4});
    EXPECT_EQ(3, Toolbar().signature->GetSignature().numerator);
    screen->SetLoopButton(true);
    EXPECT_EQ(1, Toolbar().loop->Value());
    screen->ResetPlayButton();
    EXPECT_EQ(0, Toolbar().preview->Value());
    screen->SetPlayButtonEnabled(false);
    EXPECT_FALSE(Toolbar().preview->IsEnabled());

    // The scale controller is the document's scale in force; the editor keeps its own.
    Scale minor;
    minor.InitFromName("Minor");
    minor.root = 9;
    minor.UpdateDegreeTable();
    screen->SetSelectorScale(minor);
    EXPECT_TRUE(screen->ScaleController()->GetScale().IsSameAs(&minor));
    EXPECT_EQ(&screen->ScaleController()->GetScale(), screen->SelectorScale());
    window->UnlockWindow();
}
