// The roll's note drags as the window's events drive them: a press on a note hands the window
// its drag and returns, every motion event moves or resizes the notes and is drawn before the
// next one comes, the modifiers are each event's own, and however the drag ends (the release,
// Escape, a lost grab, a motion with no button held, the window unmapped) the notes stay where
// the last motion put them and the edit is closed once, as one undo step. A Ctrl press waits
// for its hold as a window task, on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PhraseEditorEditingSupport.h"
#include "phrase/PhraseInstance.h"
#include "tests/editor/DragEnds.h"
#include "ui/core/UIDrag.h"

using namespace editing_test;

namespace {

using Strings = std::vector<std::string>;

class PhraseEditorDragEventsTest : public EditingTest {
protected:
    // The three notes of the moves: two selected, one not.
    void AddThree()
    {
        Notes().RemoveAll();
        Add(256, 128, 60, kNoteFixedPitch | kNoteSelected);
        Add(1024, 64, 64, kNoteFixedPitch | kNoteSelected);
        Add(2048, 64, 62);
    }
    // A motion, then whether the step was drawn in the pass that handled it.
    void MoveDrawn(PPoint point, int32 modifiers = 0)
    {
        const int32 before = window->flushes;
        SendMove(window, point, 1, modifiers);
        EXPECT_GT(window->flushes, before) << "the step waited for a later pass";
        EXPECT_FALSE(window->IsDirty());
    }
};

TEST_F(PhraseEditorDragEventsTest, APressReturnsAndEveryMotionMovesTheNotesAndIsDrawn)
{
    AddThree();
    window->drawsImmediately = true;
    SendPress(window, At(300, 60));
    ASSERT_TRUE(window->HasPointerCapture()); // the press returned with the drag held
    EXPECT_EQ(window->CountLayers(), 1);      // the pitch hint
    MoveDrawn(At(500, 60));
    EXPECT_EQ(Shown(), (Strings{"448:128:60*", "1216:64:64*", "2048:64:62"}));
    MoveDrawn(At(300, 63));
    EXPECT_EQ(Shown(), (Strings{"256:128:63*", "1024:64:67*", "2048:64:62"}));
    MoveDrawn(At(200, 63));
    EXPECT_EQ(Shown(), (Strings{"128:128:63*", "896:64:67*", "2048:64:62"}));
    EXPECT_EQ(finished, 0); // the edit closes at the end, not on every step
    SendRelease(window, At(200, 63));
    EXPECT_FALSE(window->HasPointerCapture());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(window->CountLayers(), 0);
}

TEST_F(PhraseEditorDragEventsTest, ModifiersComeFromEachMotionsEvent)
{
    // No key is held on the keyboard's side: the events alone carry Shift and Ctrl.
    AddThree();
    SendPress(window, At(300, 60));
    SendMove(window, At(500, 60), 1, kModifierShift);
    EXPECT_EQ(Shown(), (Strings{"456:128:60*", "1224:64:64*", "2048:64:62"})); // tick by tick
    SendMove(window, At(502, 60));
    EXPECT_EQ(Shown(), (Strings{"448:128:60*", "1216:64:64*", "2048:64:62"})); // on the grid
    SendRelease(window, At(502, 60));

    Notes().RemoveAll();
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    Add(512, 64, 62, kNoteFixedPitch | kNoteSelected);
    SendPress(window, At(250, 60)); // the first note's right edge
    SendMove(window, At(450, 60), 1, kModifierControl);
    EXPECT_EQ(Shown(), (Strings{"0:448:60*", "512:448:62*"})); // all the clicked one's length
    SendMove(window, At(452, 60));
    EXPECT_EQ(Shown(), (Strings{"0:448:60*", "512:256:62*"})); // each by the same amount
    SendRelease(window, At(452, 60));
    EXPECT_EQ(finished, 2);
}

TEST_F(PhraseEditorDragEventsTest, EveryEndKeepsTheLastStepAndClosesTheEditOnce)
{
    const struct {
        const char* name;
        std::function<void(ScriptWindow*)> end;
    } ends[] = {
        {"the release", [](ScriptWindow* w) { SendRelease(w, At(500, 62)); }},
        {"Escape", [](ScriptWindow* w) { SendKey(w, kKitEscape); }},
        {"a lost grab", [](ScriptWindow* w) { w->EndPointerCapture(UIDragEnd::kLost); }},
        {"a motion with no button held", [](ScriptWindow* w) { SendMove(w, At(600, 50), 0); }},
        {"the window unmapped", [](ScriptWindow* w) { w->NoteNativeWindowShown(false); }},
    };
    for (const bool document : {false, true}) {
        if (document)
            AttachDocument(false);
        for (const auto& e : ends) {
            for (const bool resize : {false, true}) {
                SCOPED_TRACE(std::string(e.name) + (resize ? ", resize" : ", move") +
                             (document ? ", document" : ""));
                Notes().RemoveAll();
                Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
                editor->CommitInstance(editor->FirstEditedInstance());
                const int32 steps = document ? this->document->History().Count() : 0;
                finished = 0;
                SendPress(window, resize ? At(250, 60) : At(100, 60));
                ASSERT_TRUE(window->HasPointerCapture());
                SendMove(window, resize ? At(380, 60) : At(228, 61));
                SendMove(window, resize ? At(500, 62) : At(356, 62));
                e.end(window);
                EXPECT_FALSE(window->HasPointerCapture());
                EXPECT_EQ(finished, 1);
                EXPECT_EQ(window->CountLayers(), 0);
                const Strings expected{resize ? "0:512:60*" : "256:256:62*"};
                EXPECT_EQ(Shown(), expected);
                if (document) {
                    EXPECT_EQ(Describe(DocumentNotes()), expected);
                    EXPECT_EQ(this->document->History().Count(), steps + 1);
                }
                // Nothing follows the pointer any more.
                SendMove(window, At(900, 50));
                EXPECT_EQ(Shown(), expected);
                SendRelease(window, At(900, 50));
                EXPECT_EQ(finished, 1);
                window->NoteNativeWindowShown(true);
            }
        }
    }
}

TEST_F(PhraseEditorDragEventsTest, ACreatedNotesLengthAndPitchFollowTheEvents)
{
    SendPress(window, At(256, 60));
    ASSERT_TRUE(window->HasPointerCapture());
    EXPECT_EQ(Shown(), Strings{"256:64:60*"}); // created at the press
    SendMove(window, At(256, 63));
    SendMove(window, At(456, 63));
    EXPECT_EQ(finished, 0);
    SendKey(window, kKitEscape); // ends it as the release would: the note stays as dragged
    ASSERT_EQ(Notes().events.Count(), 1);
    EXPECT_EQ(Notes().events[0].length, 256);
    EXPECT_EQ(Notes().events[0].pitch, 63);
    EXPECT_EQ(finished, 1);
}

// Ctrl on a selected note: a click toggles it, a drag duplicates the selection and moves it.
// The press waits as a window task for the pointer to go 5 pixels or the button to be held
// 1.2 s; the handler has long returned meanwhile.
TEST_F(PhraseEditorDragEventsTest, ACtrlPressStartsItsDragAtTheHoldAsAWindowTask)
{
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    clock.SetAdvanceOnSleep(false); // the hold waits for the test's own steps
    SendPress(window, At(64, 60), 1, kModifierControl);
    SendRelease(window, At(64, 60), kModifierControl);
    EXPECT_EQ(Shown(), Strings{"0:256:60"}); // a click: toggled off
    SendPress(window, At(64, 60), 1, kModifierControl);
    SendRelease(window, At(64, 60), kModifierControl);
    EXPECT_EQ(Shown(), Strings{"0:256:60*"});
    EXPECT_EQ(window->CountTasks(), 0); // each release took the hold's task with it

    SendPress(window, At(64, 60), 1, kModifierControl);
    SendMove(window, At(66, 60), 1, kModifierControl); // within the 5 pixels
    EXPECT_EQ(Shown(), Strings{"0:256:60*"});
    ASSERT_TRUE(clock.WaitForSleepers(1));
    int64 waited = 0;
    for (; waited < 1300000 && window->CountTasks() > 0;
         waited += int64(UIWindowBase::kTaskPeriod)) {
        ASSERT_TRUE(window->LockWindow());
        EXPECT_EQ(Notes().events.Count(), 1) << "started before the hold, at " << waited;
        window->UnlockWindow();
        clock.Advance(int64(UIWindowBase::kTaskPeriod));
        // The pass that starts the drag ends the task, and the thread then sleeps untimed.
        for (int32 i = 0; i < 2000 && !clock.WaitForSleepers(1, 1) && window->CountTasks() > 0; i++)
            ;
    }
    EXPECT_GE(waited, 1200000 - int64(UIWindowBase::kTaskPeriod));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(Shown(), (Strings{"0:256:60", "0:256:60*"})); // duplicated at the hold
    EXPECT_EQ(window->CountLayers(), 1);                    // the move's hint is up
    window->UnlockWindow();
    clock.SetAdvanceOnSleep(true);
    SendMove(window, At(64 + 512, 60), 1, kModifierControl);
    SendRelease(window, At(64 + 512, 60), kModifierControl);
    EXPECT_EQ(Shown(), (Strings{"0:256:60", "512:256:60*"}));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(window->CountTasks(), 0);
}

TEST_F(PhraseEditorDragEventsTest, AKeyCommandBetweenTwoMotionsEndsTheDrag)
{
    // Delete while the button is held: the drag lets go of the notes it named by index.
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    Add(512, 64, 62, kNoteFixedPitch | kNoteSelected);
    SendPress(window, At(100, 60));
    SendMove(window, At(164, 60));
    editor->RemoveSelectedNotes();
    SendMove(window, At(300, 60));
    EXPECT_FALSE(window->HasPointerCapture());
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(finished, 1); // the moved step closed as at a release
    EXPECT_EQ(window->CountLayers(), 0);
    SendRelease(window, At(300, 60));
}

// The rubber band and the key column are drags of the window as well: the press returns with
// the pointer held, each motion takes its step (the band grows and selects what it covers, the
// rows scroll, or with the motion's own Ctrl grow a step), and every end closes the gesture
// where the last motion left it; nothing follows the pointer after.
TEST_F(PhraseEditorDragEventsTest, TheRubberBandAndTheKeyColumnFollowTheEventsToEveryEnd)
{
    for (const DragEndCase& e : DragEnds()) {
        SCOPED_TRACE(e.name);
        Notes().RemoveAll();
        Add(256, 64, 60);
        Add(1024, 64, 60);
        sections.clear();
        SendPress(window, At(128, 66), 1, kModifierControl);
        ASSERT_TRUE(window->HasPointerCapture());
        EXPECT_FALSE(editor->IsRubberBandActive()); // not before a motion leaves the press's x
        SendMove(window, At(128, 58), 1, kModifierControl);
        EXPECT_FALSE(editor->IsRubberBandActive());
        SendMove(window, At(140, 58), 1, kModifierControl);
        EXPECT_TRUE(editor->IsRubberBandActive());
        SendMove(window, At(512, 58), 1, kModifierControl);
        EXPECT_EQ(Shown(), (Strings{"256:64:60*", "1024:64:60"}));
        e.end(window, At(512, 58));
        EXPECT_FALSE(window->HasPointerCapture());
        EXPECT_FALSE(editor->IsRubberBandActive());
        EXPECT_EQ(Shown(), (Strings{"256:64:60*", "1024:64:60"}));
        ASSERT_FALSE(sections.empty());
        EXPECT_EQ(sections.back(), -1);
        SendMove(window, At(1200, 58));
        EXPECT_EQ(Shown(), (Strings{"256:64:60*", "1024:64:60"}));
        SendRelease(window, At(1200, 58));
        window->NoteNativeWindowShown(true);

        FixView();
        const PPoint key{30, YOf(60)};
        SendPress(window, key);
        ASSERT_TRUE(window->HasPointerCapture());
        SendMove(window, PPoint{key.x, key.y + 32}); // down two rows: two higher come in
        EXPECT_EQ(editor->FixedLowPitch(), kLowPitch + 2);
        SendMove(window, PPoint{key.x, key.y + 27}, 1, kModifierControl); // up, Ctrl: taller
        EXPECT_EQ(editor->FixedRowHeight(), kRow + 1);
        const int32 low = editor->FixedLowPitch();
        e.end(window, PPoint{key.x, key.y + 27});
        EXPECT_FALSE(window->HasPointerCapture());
        SendMove(window, PPoint{key.x, key.y + 80});
        EXPECT_EQ(editor->FixedLowPitch(), low);
        EXPECT_EQ(editor->FixedRowHeight(), kRow + 1);
        SendRelease(window, PPoint{key.x, key.y + 80});
        window->NoteNativeWindowShown(true);
    }
}

} // namespace
