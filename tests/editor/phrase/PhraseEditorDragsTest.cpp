// The note drags of the main phrase editor: moving the selection in time and pitch, resizing
// it, and the pitch and length of a note right after its creation, driven by scripted
// pointer reads with the keys held at each.
#include <gtest/gtest.h>

#include "PhraseEditorEditingSupport.h"
#include "phrase/PhraseInstance.h"

using namespace editing_test;

namespace {

using Strings = std::vector<std::string>;
using Step = ScriptWindow::Step;

Step Held(PPoint point, int32 modifiers = 0)
{
    return Step{point, 1, modifiers};
}

class PhraseEditorDragsTest : public EditingTest {};

TEST_F(PhraseEditorDragsTest, AMoveSnapsTheSelectionAndFollowsThePitchRow)
{
    const struct {
        const char* name;
        std::vector<Step> steps;
        Strings expected;
    } cases[] = {
        {"200 ticks right: the nearest grid point",
         {Held(At(500, 60))},
         {"448:128:60*", "1216:64:64*", "2048:64:62"}},
        {"Shift: tick by tick",
         {Held(At(500, 60), kModifierShift)},
         {"456:128:60*", "1224:64:64*", "2048:64:62"}},
        {"Shift let go: on the grid again",
         {Held(At(500, 60), kModifierShift), Held(At(502, 60))},
         {"448:128:60*", "1216:64:64*", "2048:64:62"}},
        {"three rows up and back 100 ticks",
         {Held(At(300, 63)), Held(At(200, 63))},
         {"128:128:63*", "896:64:67*", "2048:64:62"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().RemoveAll();
        Add(256, 128, 60, kNoteFixedPitch | kNoteSelected);
        Add(1024, 64, 64, kNoteFixedPitch | kNoteSelected);
        Add(2048, 64, 62);
        finished = 0;
        Script(At(300, 60), 0, c.steps);
        EXPECT_EQ(Shown(), c.expected);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(window->CountLayers(), 0); // the pitch hint went with the drag
    }
}

TEST_F(PhraseEditorDragsTest, APitchOnlyMoveSnapsEachStartToItsNearestGridPoint)
{
    Add(130, 60, 60, kNoteFixedPitch | kNoteSelected);
    Script(At(150, 60), 0, {Held(At(150, 61))});
    EXPECT_EQ(Shown(), Strings{"128:60:61*"});
}

TEST_F(PhraseEditorDragsTest, LockedNotesStayWhereTheyAreAndKeepTheirLength)
{
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    Add(512, 256, 64, kNoteFixedPitch | kNoteSelected | kNoteLocked);
    Script(At(100, 60), 0, {Held(At(100 + 256, 62))});
    EXPECT_EQ(Shown(), (Strings{"256:256:62*", "512:256:64*"}));
    Script(At(256 + 250, 62), 0, {Held(At(256 + 250 + 128, 62))}); // the first note's edge
    EXPECT_EQ(Shown(), (Strings{"256:384:62*", "512:256:64*"}));

    // Only locked notes selected: the move does not start.
    Notes().events[0].flags &= ~kNoteSelected;
    EXPECT_EQ(editor->MakeNoteMove(At(600, 64), &Notes()), nullptr);
}

TEST_F(PhraseEditorDragsTest, AResizeSnapsTheLengthAndNeverGoesBelowOneStep)
{
    const struct {
        const char* name;
        std::vector<Step> steps;
        int32 expected;
    } cases[] = {
        {"200 ticks longer: the nearest grid point", {Held(At(450, 60))}, 448},
        {"far shorter: one grid step", {Held(At(10, 60))}, 64},
        {"far shorter with Shift: 16 ticks", {Held(At(10, 60), kModifierShift)}, 16},
        {"above the rows: nothing, until it comes back",
         {Held(PPoint{XOf(450), 0.5f}), Held(PPoint{XOf(600), 0.5f}), Held(At(600, 60))},
         576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().RemoveAll();
        Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
        finished = 0;
        Script(At(250, 60), 0, c.steps);
        ASSERT_EQ(Notes().events.Count(), 1);
        EXPECT_EQ(Notes().events[0].length, c.expected);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(PhraseEditorDragsTest, CtrlMakesEverySelectedNoteAsLongAsTheClickedOne)
{
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    Add(512, 64, 62, kNoteFixedPitch | kNoteSelected);
    // Ctrl held: both become the clicked note's new length; let go: each by the same amount.
    Script(At(250, 60), 0, {Held(At(450, 60), kModifierControl)});
    EXPECT_EQ(Shown(), (Strings{"0:448:60*", "512:448:62*"}));
    Notes().events[0].length = 256;
    Notes().events[1].length = 64;
    Script(At(250, 60), 0, {Held(At(450, 60), kModifierControl), Held(At(452, 60))});
    EXPECT_EQ(Shown(), (Strings{"0:448:60*", "512:256:62*"}));
}

TEST_F(PhraseEditorDragsTest, RightAfterCreationTheDragSetsPitchAndLength)
{
    Script(At(256, 60), 0, {Held(At(256, 63)), Held(At(456, 63))});
    ASSERT_EQ(Notes().events.Count(), 1);
    const PhraseNoteEvent& note = Notes().events[0];
    EXPECT_EQ(note.position, 256);
    EXPECT_EQ(note.length, 256); // 64 + 200 ticks, on the grid
    EXPECT_EQ(note.pitch, 63);
    // Stored in the instance's pitch encoding, not as a fixed pitch: computed against the
    // editor's chord and scale it sounds the row it was dragged to.
    EXPECT_EQ(note.flags & kNoteFixedPitch, 0u);
    PhraseNoteEvent probe(note);
    BasicChord chord(editor->GetChord());
    EXPECT_EQ(probe.ComputePitch(&chord, &editor->GetScale(), false, true, 0, 0, true), 63);
    EXPECT_TRUE(note.IsSelected());
    EXPECT_EQ(finished, 1);
}

TEST_F(PhraseEditorDragsTest, ADragEndsWhenAMessageMakesTheEditorShowOtherInstances)
{
    // The document shows a new song's track after an edit; a message handled between two of
    // the drag's events may do that while the button is still held. The drag must stop and
    // leave both the old instance (gone) and the new one alone.
    Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
    auto replacement = MakeInstance(0, 4096);
    AddNote(replacement->workingNotes, 1024, 64, 64, kNoteFixedPitch | kNoteSelected);
    for (const bool resize : {false, true}) {
        SCOPED_TRACE(resize ? "resize" : "move");
        if (instance == nullptr) {
            instance = MakeInstance(0, 4096);
            editor->AddPhraseInstance(instance.get());
            Add(0, 256, 60, kNoteFixedPitch | kNoteSelected);
        }
        window->beforeMove = [&](size_t pending) {
            if (pending != 2 || instance == nullptr)
                return;
            editor->ClearPhraseInstances();
            editor->AddPhraseInstance(replacement.get());
            instance.reset(); // what the old song took with it
        };
        const PPoint press = resize ? At(250, 60) : At(100, 60);
        Script(press, 0, {Held(At(300, 60)), Held(At(400, 62)), Held(At(500, 62))});
        window->beforeMove = nullptr;
        EXPECT_EQ(Describe(replacement->workingNotes), Strings{"1024:64:64*"});
        editor->ClearPhraseInstances();
    }
}

} // namespace
