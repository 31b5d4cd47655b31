// The note commands of the phrase editor: moving the selection by steps, quantizing,
// deleting and copying, called directly and, for the commands the document context passes
// on, through the context's own command codes.
#include <gtest/gtest.h>

#include "PhraseEditorEditingSupport.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/Track.h"

using namespace editing_test;

namespace {

using Strings = std::vector<std::string>;

// Tests of the editor's note commands, each run on a small set of notes and checked against the
// whole list afterwards. Notes are put straight into the shown instance, a command is called on
// the editor or sent as a code to the document, and the result is read back as
// "position:length:pitch" strings, with a star for a selected note. The fixture's finished counter
// tells how often an edit was closed, so loops that check it set it to zero first. The two helpers
// serve the scale degree test: one stores notes as degrees, the other works out where a diatonic
// step must land.
class PhraseEditorCommandsTest : public EditingTest {
protected:
    // A note of the given pitch encoded as a scale degree of the editor's scale.
    int32 AddDegreeNote(int32 position, int32 pitch)
    {
        PhraseNoteEvent note;
        note.position = position;
        note.length = 128;
        note.pitch = int16(pitch);
        EncodedPitch encoded;
        BasicChord chord(editor->GetChord());
        EncodeNotePitch(0, pitch, &editor->GetScale(), &chord, encoded);
        ApplyEncodedPitch(encoded, note);
        // Added with |= after the encoding is applied, so whatever flags the encoding left on the
        // note stay.
        note.flags |= kNoteSelected;
        return Notes().AddEvent(note);
    }
    // The next pitch of C major above `pitch`.
    static int32 NextMajorPitch(int32 pitch)
    {
        // Indexed by pitch modulo 12 with C at 0, so the pitch passed in must not be negative.
        static const bool inScale[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
        // The step comes before the check, so a pitch already in the scale still moves on: 60
        // gives 62, 64 gives 65 and 71 gives 72.
        do
            pitch++;
        while (!inScale[pitch % 12]);
        return pitch;
    }
};

TEST_F(PhraseEditorCommandsTest, AStepUpMovesScaleDegreesByADegreeAndCtrlByASemitone)
{
    for (const bool chromatic : {false, true}) {
        SCOPED_TRACE(chromatic ? "chromatic" : "diatonic");
        Notes().RemoveAll();
        // Of the three notes only 60 tells the two modes apart, going to 62 by degree and 61 by
        // semitone. From 64 and 71 the next degree is a semitone away, so both modes give 65 and
        // 72.
        AddDegreeNote(0, 60);
        AddDegreeNote(256, 64);
        AddDegreeNote(512, 71);
        finished = 0;
        editor->MoveSelectedNotes(0, 1, chromatic);
        const int32 expected[] = {60, 64, 71};
        for (int32 i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            const int32 wanted = chromatic ? expected[i] + 1 : NextMajorPitch(expected[i]);
            EXPECT_EQ(Notes().events[i].pitch, wanted);
            EXPECT_EQ(Notes().events[i].flags & kNoteFixedPitch, 0u); // still a degree
        }
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(PhraseEditorCommandsTest, TheSelectionMovesAsABlockWithinTheMidiRangeAndFromTickZero)
{
    // The limits act on the block, not on single notes. One note at 127 holds back the one at 100
    // as well, and a move of -64 ticks with the first note at 32 becomes -32 for both, so 96 ends
    // at 64 and the spacing is kept.
    const struct {
        const char* name;
        int32 ticks, steps;
        Strings before;
        Strings expected;
    } cases[] = {
        {"up past 127: the block stays", 0, 1, {"0:64:127*", "64:64:100*"},
         {"0:64:127*", "64:64:100*"}},
        {"down past 0: the block stays", 0, -1, {"0:64:0*", "64:64:10*"},
         {"0:64:0*", "64:64:10*"}},
        {"up within the range", 0, 1, {"0:64:126*", "64:64:100*"}, {"0:64:127*", "64:64:101*"}},
        {"left past 0: stops with the first note at 0", -64, 0, {"32:64:60*", "96:64:62*"},
         {"0:64:60*", "64:64:62*"}},
        {"right by a snap of 0: nothing", 0, 0, {"32:64:60*"}, {"32:64:60*"}},
        {"unselected notes stay", 64, 0, {"32:64:60*", "96:64:62"}, {"96:64:60*", "96:64:62"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().RemoveAll();
        for (const std::string& text : c.before) {
            int32 position = 0, length = 0, pitch = 0;
            // The format ends at the pitch, so a trailing star is left unread here and is looked
            // at separately to set the selection.
            std::sscanf(text.c_str(), "%d:%d:%d", &position, &length, &pitch);
            Add(position, length, pitch,
                kNoteFixedPitch | (text.back() == '*' ? kNoteSelected : 0u));
        }
        editor->MoveSelectedNotes(c.ticks, c.steps, false);
        EXPECT_EQ(Shown(), c.expected);
    }
}

TEST_F(PhraseEditorCommandsTest, LockedNotesStayWhenTheSelectionMoves)
{
    // A locked note is skipped without holding back the rest of the selection: the other note
    // still goes from 128 to 192 and from 62 to 63.
    Add(0, 64, 60, kNoteFixedPitch | kNoteSelected | kNoteLocked);
    Add(128, 64, 62, kNoteFixedPitch | kNoteSelected);
    editor->MoveSelectedNotes(64, 1, true);
    EXPECT_EQ(Shown(), (Strings{"0:64:60*", "192:64:63*"}));
}

TEST_F(PhraseEditorCommandsTest, QuantizeTakesTheSelectionOrEveryNote)
{
    // On the 64-tick grid the starts 10, 70 and 200 go to their nearest points 0, 64 and 192,
    // while the lengths stay 32. With a selection, the unselected notes keep their off-grid
    // starts.
    const struct {
        const char* name;
        bool selectSecond;
        Strings expected;
    } cases[] = {
        {"nothing selected: every note", false, {"0:32:60", "64:32:62", "192:32:64"}},
        {"one selected: only it", true, {"10:32:60", "64:32:62*", "200:32:64"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Notes().RemoveAll();
        Add(10, 32, 60);
        Add(70, 32, 62, kNoteFixedPitch | (c.selectSecond ? kNoteSelected : 0u));
        Add(200, 32, 64);
        finished = 0;
        editor->QuantizeSelectedNotes(2); // the 64-tick grid
        EXPECT_EQ(Shown(), c.expected);
        EXPECT_EQ(finished, 1);
    }
}

TEST_F(PhraseEditorCommandsTest, DeleteRemovesSelectedUnlockedNotesAndStillFinishesOtherwise)
{
    Add(0, 64, 60, kNoteFixedPitch | kNoteSelected | kNoteLocked);
    Add(128, 64, 62);
    editor->DeleteSelectedNotes(); // only a locked note selected: nothing goes
    EXPECT_EQ(Shown(), (Strings{"0:64:60*", "128:64:62"}));
    // The edit is closed even though no note was removed.
    EXPECT_EQ(finished, 1);
    Notes().events[1].flags |= kNoteSelected;
    editor->DeleteSelectedNotes();
    EXPECT_EQ(Shown(), Strings{"0:64:60*"});

    // An editor that never deletes (the rhythm previews' flag).
    auto keeper = std::make_unique<PhraseEditorElement2>(nullptr, kEditorNoKeysOrShading,
                                                         kEditingModeMain);
    keeper->SetOwnerEditor(&owner);
    auto kept = MakeInstance(0, 1024);
    // Selected and not locked, so nothing but the editor's flag can keep this note from being
    // deleted.
    AddNote(kept->workingNotes, 0, 64, 60, kNoteFixedPitch | kNoteSelected);
    keeper->AddPhraseInstance(kept.get());
    keeper->DeleteSelectedNotes();
    EXPECT_EQ(kept->workingNotes.events.Count(), 1);
}

TEST_F(PhraseEditorCommandsTest, DeletingFromTracksDropsEmptiedInstancesUnlessKept)
{
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "kept" : "dropped");
        Song song;
        Track* track = AddSongTrack(song);
        ASSERT_NE(track, nullptr);
        PhraseInstance* first = PlaceOnTrack(track, MakeInstance(0, 1024));
        PhraseInstance* second = PlaceOnTrack(track, MakeInstance(1024, 1024));
        // The first instance holds nothing but a selected note and is emptied by the removal; the
        // second keeps its unselected note at 128.
        AddNote(first->workingNotes, 0, 64, 60, kNoteFixedPitch | kNoteSelected);
        AddNote(second->workingNotes, 0, 64, 60, kNoteFixedPitch | kNoteSelected);
        AddNote(second->workingNotes, 128, 64, 60);
        const EditingFlags2 flags = keeps ? EditingFlags2(kEditorKeepsEmptyInstances) : 0;
        PhraseEditorElement2 trackEditor(nullptr, flags, kEditingModeMain);
        trackEditor.SetOwnerEditor(&owner);
        trackEditor.AddTrack(track);
        trackEditor.RemoveSelectedNotes();
        EXPECT_EQ(track->instances.Count(), keeps ? 2 : 1);
        // The second instance is looked up where it must now be: at index 1 if the emptied first
        // one stayed, at index 0 if that was dropped. Its one remaining note shows that the right
        // instance went.
        EXPECT_EQ(track->instances.ItemAt(keeps ? 1 : 0)->workingNotes.events.Count(), 1);
        trackEditor.ClearTracks();
    }
}

TEST_F(PhraseEditorCommandsTest, CopyTakesTheSelectedNotesOfTheFirstInstance)
{
    // Starts with three lists so that the size of one afterwards proves the copy replaces the old
    // contents instead of adding to them.
    std::vector<PhraseNoteList> clipboard(3);
    editor->CopySelectedNotes(clipboard); // nothing selected: one list without notes
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_TRUE(Describe(clipboard[0]).empty());
    EXPECT_EQ(clipboard[0].length, 4096);

    Add(512, 64, 60, kNoteFixedPitch | kNoteSelected | kNoteLocked);
    Add(0, 64, 62);
    Add(256, 64, 64, kNoteFixedPitch | kNoteSelected);
    editor->CopySelectedNotes(clipboard);
    ASSERT_EQ(clipboard.size(), 1u);
    // Being locked does not keep a note from being copied. The notes come in order of position
    // although 512 was added first, and they keep their positions rather than being shifted to
    // start at 0.
    EXPECT_EQ(Describe(clipboard[0]), (Strings{"256:64:64*", "512:64:60*"}));
    EXPECT_EQ(Shown().size(), 3u); // the notes stay
}

TEST_F(PhraseEditorCommandsTest, TheDocumentsCommandsReachTheEditor)
{
    AttachDocument(false);
    Add(0, 64, 60, kNoteFixedPitch | kNoteSelected | kNoteLocked);
    Add(256, 64, 62, kNoteFixedPitch | kNoteSelected);
    Add(512, 64, 64);
    document->CommitToHistory(); // the notes as they were before the commands
    // Counted after the commit, so that the cut alone accounts for the one step more expected
    // below.
    const int32 steps = document->History().Count();

    // Cut: the clipboard holds what was selected, the locked note copied but kept.
    EXPECT_TRUE(document->HandleCommand('cut '));
    ASSERT_EQ(document->Clipboard().size(), 1u);
    EXPECT_EQ(Describe(document->Clipboard()[0]), (Strings{"0:64:60*", "256:64:62*"}));
    EXPECT_EQ(Describe(DocumentNotes()), (Strings{"0:64:60*", "512:64:64"}));
    EXPECT_EQ(document->History().Count(), steps + 1); // one undo step

    EXPECT_TRUE(document->HandleCommand('seal'));
    EXPECT_EQ(Describe(DocumentNotes()), (Strings{"0:64:60*", "512:64:64*"}));
    EXPECT_TRUE(document->HandleCommand('dese'));
    EXPECT_EQ(Describe(DocumentNotes()), (Strings{"0:64:60", "512:64:64"}));
    // After the cut, index 1 is the note at 512. It alone is selected, so the move to the right
    // takes it one snap of 64 ticks to 576 and leaves the other at 0.
    Notes().events[1].flags |= kNoteSelected;
    document->me_snap = 64;
    EXPECT_TRUE(document->HandleCommand('mvrt'));
    EXPECT_EQ(Describe(DocumentNotes()), (Strings{"0:64:60", "576:64:64*"}));

    // Undo brings the cut notes back.
    EXPECT_TRUE(document->HandleCommand('HUnd'));
    // The first undo takes back the move and this one the cut. Selecting and deselecting all came
    // between them without adding steps, or two undos would not reach the three notes.
    EXPECT_TRUE(document->HandleCommand('HUnd'));
    EXPECT_EQ(Describe(DocumentNotes()).size(), 3u);
}

} // namespace
