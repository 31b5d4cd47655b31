// The main screen's roll and timeline callbacks: MIDI files dropped on the roll (every kind
// of file, the meter they bring, a file changed under its path), Shift-clicks on a chord's
// notes, the right-click menu, the preview instrument, the playhead, and the timeline's range
// reaching the renderers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "MainScreenFixture.h"
#include "database/InstrumentDB.h"
#include "editor/harmony/UITimeline.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/options/OptionTabs.h"
#include "framework/PMessage.h"
#include "music/Signature.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/RTSongRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/editor/options/OptionTabsFixture.h"
#include "tests/song/MidiFileBytes.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace mainscreen_test;
using songtest::TrackBytes;

// Adds to the main screen's fixture a folder of files to drop and readers for what a drop leaves
// behind: the texts the window shows and the pitches of the working phrase. Tests change the
// document through the screen's own callbacks and then read it back.
class MainScreenWiringTest : public MainScreenTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, and the folder's path is then asked of the application. The
        // result of mkdir is not looked at: a folder that could not be made shows up as a failed
        // write in WriteMidi or WriteText.
        MainScreenTest::SetUp();
        folder = std::string(application->PublicDocumentsFolder().String()) + "/drops";
        mkdir(folder.c_str(), 0700);
    }

    // A file of one track at 96 ticks per quarter note (256 of ours).
    std::string WriteMidi(const std::string& name, const TrackBytes& track)
    {
        const std::string path = folder + "/" + name;
        // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns a string. The path comes back even when the
        // write failed, and the drop then fails as well.
        EXPECT_TRUE(songtest::WriteBytes(path, songtest::File(96, {track})));
        return path;
    }
    std::string WriteText(const std::string& name, const std::string& text)
    {
        const std::string path = folder + "/" + name;
        // The bytes are taken by the string's length and not up to the first zero, so a text with
        // zeros inside, like the cut-off MIDI header below, is written whole.
        EXPECT_TRUE(songtest::WriteBytes(path, std::vector<uint8>(text.begin(), text.end())));
        return path;
    }
    // A file's drop as the window delivers it: to the element that takes drops under the
    // middle of the roll, with the window lock held. An empty path drops a message without
    // a file. The element found.
    UIElement* DropOnRoll(const std::string& path)
    {
        PhraseEditorElement2* roll = screen->PhraseEditor();
        const PPoint point = Middle(roll);
        bool covered = false;
        // The target is looked up from the position, as for a real drop, so an element lying over
        // the roll would be found in its place. With no target nothing is delivered and null is
        // returned, which the caller's comparison with the roll reports.
        UIElement* target = window->FindDropTarget(point, '_DRP', &covered);
        PMessage drop('_DRP');
        if (!path.empty())
            drop.AddString("file", path.c_str());
        EXPECT_TRUE(window->LockWindow());
        if (target != nullptr)
            target->MessageReceived(point, &drop);
        window->UnlockWindow();
        return target;
    }
    // The text of each UIString in all the window's layers, so messages come mixed with the
    // screen's ordinary labels. Callers therefore compare the counts before and after an action
    // and not the list itself.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> out;
        EXPECT_TRUE(window->LockWindow());
        for (int32 i = 0; i < window->CountLayers(); i++) {
            for (UIString* text : option_tabs_test::AllIn<UIString>(window->LayerAt(i)->element))
                out.push_back(text->Text().String());
        }
        window->UnlockWindow();
        return out;
    }
    // Counts whole-text matches, so a message that is part of a longer text does not count.
    int32 Shown(const char* text)
    {
        int32 count = 0;
        for (const std::string& shown : Messages())
            count += shown == text ? 1 : 0;
        return count;
    }
    // The pitches in the order the phrase stores its events. Free entries are slots without a note
    // and are skipped.
    std::vector<int32> Pitches()
    {
        std::vector<int32> out;
        for (const PhraseNoteEvent& note : Working().events) {
            if (!note.IsFree())
                out.push_back(note.pitch);
        }
        return out;
    }

    std::string folder;
};

// ---- drops ----

TEST_F(MainScreenWiringTest, ADroppedFileBecomesThePhraseOrSaysWhyNot)
{
    const std::string missing = folder + "/missing.mid";
    const std::string pipe = folder + "/pipe.mid";
    // The ASSERT matters: without the pipe its path would name nothing, and the case would still
    // see kDropUnreadable without having tried a pipe.
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600)); // opening it would wait for a writer
    const std::string subfolder = folder + "/folder.mid";
    mkdir(subfolder.c_str(), 0700);
    // The files are written while this table is built, before the first drop. A message does not
    // always mean a refusal: the percussion case expects both a message and the new notes. The
    // cut-off file has nine bytes, a header that announces six bytes of data and holds one.
    const struct {
        const char* name;
        std::string path;
        const char* message;        // null: none
        std::vector<int32> pitches; // empty: the phrase stays as it was
    } cases[] = {
        {"no file in the drop", "", KestrovaMainScreen::kDropUnreadable, {}},
        {"nothing there", missing, KestrovaMainScreen::kDropUnreadable, {}},
        {"a folder", subfolder, KestrovaMainScreen::kDropUnreadable, {}},
        {"a pipe", pipe, KestrovaMainScreen::kDropUnreadable, {}},
        {"a text file", WriteText("notes.txt", "C E G\n"), KestrovaMainScreen::kDropUnreadable, {}},
        {"a cut-off file",
         WriteText("cut.mid", std::string("MThd\0\0\0\6\0", 9)),
         KestrovaMainScreen::kDropUnreadable,
         {}},
        {"no tracks",
         WriteMidi("names.mid", TrackBytes().Name("only a name")),
         KestrovaMainScreen::kDropNoTracks,
         {}},
        {"no notes",
         WriteMidi("program.mid", TrackBytes().Event(0, {0xC0, 5})),
         KestrovaMainScreen::kDropEmpty,
         {}},
        {"a melody",
         WriteMidi("melody.mid", TrackBytes().Note(0, 96, 0, 62).Note(96, 96, 0, 65)),
         nullptr,
         {62, 65}},
        {"drums on channel 10",
         WriteMidi("drums.mid", TrackBytes().Note(0, 48, 9, 36).Note(48, 48, 9, 38)),
         KestrovaMainScreen::kDropPercussion,
         {36, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a single note of pitch 72, which none of the files contain, so a
        // phrase left alone cannot be mistaken for one that was replaced.
        Install(Phrase(1024, {Note(0, 256, 72)}));
        const size_t messages = Messages().size();
        // Taken before the drop, because the same text may already be on show from an earlier
        // case: four refusals in a row expect kDropUnreadable. One more than before is what proves
        // this drop's message.
        const int32 shown = c.message != nullptr ? Shown(c.message) : 0;
        EXPECT_EQ(screen->PhraseEditor(), DropOnRoll(c.path));
        // The message is looked for right after the drop with no waiting, so the handler must have
        // put it up by the time it returns. Where none is expected, the number of texts of any
        // kind must stay the same.
        if (c.message != nullptr)
            EXPECT_EQ(shown + 1, Shown(c.message));
        else
            EXPECT_EQ(messages, Messages().size());
        if (c.pitches.empty()) {
            EXPECT_EQ(std::vector<int32>{72}, Pitches());
            continue;
        }
        EXPECT_EQ(c.pitches, Pitches());
        EXPECT_FALSE(document->History().CanUndo()); // a new document's history
    }
}

TEST_F(MainScreenWiringTest, ADroppedFileSetsItsMeterOnlyWhenItIsOne)
{
    // The power gives the note value as two to that power: 3 is an eighth, 5 a 32nd, and 8 would
    // be 256, one more than a byte holds. Cases that expect 5/4 are the refused meters, which
    // leave the document's own in place.
    const struct {
        const char* name;
        int32 numerator; // -1: no meter event
        uint8 power;     // of two: the note value
        Signature expected;
    } cases[] = {
        {"7/8", 7, 3, Signature(7, 8)},
        {"3/4", 3, 2, Signature(3, 4)},
        {"none: the reader's 4/4", -1, 0, Signature(4, 4)},
        {"17/4", 17, 2, Signature(5, 4)},
        {"0/0", 0, 0, Signature(5, 4)}, // never a meter to divide by
        {"4 over a note value past the byte", 4, 8, Signature(5, 4)},
        {"4/32", 4, 5, Signature(5, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window->LockWindow());
        // 5/4 is neither in a file of the table nor the reader's default, so a meter that was kept
        // can be told from one that was taken.
        document->SetSignature(Signature(5, 4));
        window->UnlockWindow();
        TrackBytes track;
        // Only -1 leaves the event out. A numerator of 0 is still written, so 0/0 reaches the
        // reader as a real meter event and not as a missing one.
        if (c.numerator >= 0)
            track.Meter(0, uint8(c.numerator), c.power);
        track.Note(0, 96, 0, 60).Note(96, 96, 0, 64);
        // The case's index makes the file name, since the case names contain slashes and would be
        // read as folders.
        DropOnRoll(WriteMidi(std::string("meter-") + std::to_string(&c - cases) + ".mid", track));
        // A refused meter does not refuse the file: the notes arrive in all the cases.
        EXPECT_EQ(std::vector<int32>({60, 64}), Pitches());
        EXPECT_TRUE(document->GetSignature() == c.expected);
        // The beat timing carries a signature of its own, which must follow the document's. An
        // update of one without the other fails here.
        EXPECT_TRUE(document->GetBeatTiming().signature == c.expected);
        EXPECT_NE(0, document->GetSignature().numerator);
    }
}

TEST_F(MainScreenWiringTest, AFileSavedAgainUnderItsPathIsReadAgain)
{
    const std::string path = WriteMidi("again.mid", TrackBytes().Note(0, 96, 0, 60));
    DropOnRoll(path);
    EXPECT_EQ(std::vector<int32>{60}, Pitches());
    // The same path now holds other notes, and more of them. A reader that remembered its result
    // by path alone would still give the single 60.
    WriteMidi("again.mid", TrackBytes().Note(0, 96, 0, 67).Note(96, 96, 0, 69));
    DropOnRoll(path);
    EXPECT_EQ(std::vector<int32>({67, 69}), Pitches());
}

// ---- the roll's other callbacks ----

TEST_F(MainScreenWiringTest, ShiftClickOnAChordNoteSelectsOrDeselectsTheChord)
{
    // The click has already switched its own note when the callback runs, so the callback copies
    // that state to the rest of the chord: note 1 selected gives three selected, note 1 deselected
    // gives none. An index of -1 names no note, so the flags stay as they were even with Shift.
    const struct {
        const char* name;
        bool shift;
        int32 index;    // given to the callback
        int32 selected; // the clicked note's state before; the other two are selected
        std::vector<bool> after;
    } cases[] = {
        {"Shift on a selected note", true, 1, 1, {true, true, true}},
        {"Shift on an unselected note", true, 1, 0, {false, false, false}},
        {"no Shift", false, 1, 0, {true, false, true}},
        {"the rubber band's -1 with Shift", true, -1, 0, {true, false, true}},
        {"the rubber band's -1", false, -1, 0, {true, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One chord of three notes; the clicked one as the click left it.
        Install(Phrase(1024, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}));
        ASSERT_TRUE(window->LockWindow());
        for (int32 i = 0; i < 3; i++) {
            PhraseNoteEvent& note = Working().events[i];
            // Cleared first, then set again for notes 0 and 2 and, where the case says so, for the
            // clicked note 1. The result does not depend on the flags Install left.
            note.flags &= ~kNoteSelected;
            if (i != 1 || c.selected == 1)
                note.flags |= kNoteSelected;
        }
        screen->InvalidateEditor(); // the roll shows it too
        // The callback gets no modifiers as an argument, so Shift is given through the fixture's
        // key state. It is taken back right after the call, or the following cases would run with
        // Shift held.
        keys.shift = c.shift;
        screen->PhraseEditor()->CallSectionCallback(c.index);
        keys.shift = false;
        std::vector<bool> after;
        for (int32 i = 0; i < 3; i++)
            after.push_back(Working().events[i].IsSelected());
        window->UnlockWindow();
        EXPECT_EQ(c.after, after);
        // Holds for all the cases, including those where no flag changes.
        EXPECT_EQ(KestrovaContext::kSelectionClickOperation, document->LastOperation());
    }
}

TEST_F(MainScreenWiringTest, TheRightClickMenuPostsItsCommands)
{
    Install(Phrase(1024, {Note(0, 256, 60), Note(256, 256, 64)}));
    {
        // The block ends this answer's life before the next one is made for the second menu.
        MenuAnswer answer("Select all");
        ASSERT_TRUE(window->LockWindow());
        screen->PhraseEditor()->CallContextMenu(false, Middle(screen->PhraseEditor()));
        window->UnlockWindow();
        EXPECT_EQ(1, answer.shown);
        std::vector<std::string> labels;
        // Separators are offered as an empty text or a dash. They are left out of the labels here
        // and counted below: eight labels and two separators make ten.
        for (const std::string& text : answer.offered) {
            if (!text.empty() && text != "-")
                labels.push_back(text);
        }
        EXPECT_EQ(std::vector<std::string>({"Select all", "Deselect all", "Cut", "Copy",
                                            "Paste to current time", "Delete", "Lock selection",
                                            "Unlock selection"}),
                  labels);
        EXPECT_EQ(10u, answer.offered.size()); // and two separators
    }
    // The command runs later on the document's looper.
    EXPECT_TRUE(Eventually([&] {
        for (const PhraseNoteEvent& note : Working().events) {
            if (!note.IsFree() && !note.IsSelected())
                return false;
        }
        return true;
    }));
    {
        // The wait above has seen both notes selected, so locking the selection must lock both.
        // Opening this menu before that wait would race with the posted "Select all".
        MenuAnswer answer("Lock selection");
        ASSERT_TRUE(window->LockWindow());
        screen->PhraseEditor()->CallContextMenu(false, Middle(screen->PhraseEditor()));
        window->UnlockWindow();
    }
    EXPECT_TRUE(Eventually([&] {
        for (const PhraseNoteEvent& note : Working().events) {
            if (!note.IsFree() && !note.IsLocked())
                return false;
        }
        return true;
    }));
}

TEST_F(MainScreenWiringTest, TheRightClickMenuOffersEntriesOnlyWhenTheyHaveSomethingToActOn)
{
    // Cut, Copy and Delete need a selection; Lock and Unlock a note (a modifier may take the
    // unselected ones); Paste a copy.
    const struct {
        const char* name;
        bool notes;
        bool select;
        bool copied;
    } cases[] = {
        {"nothing selected", true, false, false},
        {"one note selected", true, true, false},
        {"an empty phrase", false, false, false},
        {"an empty phrase with a copy to paste", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.notes)
            Install(Phrase(1024, {Note(0, 256, 60), Note(256, 256, 64)}));
        else
            Install(Phrase(1024, {}));
        ASSERT_TRUE(window->LockWindow());
        for (PhraseNoteEvent& note : Working().events)
            note.flags &= ~kNoteSelected;
        // A case with select set must have notes set too, since this indexes the second note.
        if (c.select)
            Working().events[1].flags |= kNoteSelected;
        // The clipboard is the document's and not the phrase's, so it is emptied for each case by
        // itself and Paste depends on c.copied alone.
        document->Clipboard().clear();
        if (c.copied)
            document->Clipboard().push_back(Phrase(256, {Note(0, 128, 62)}));
        screen->InvalidateEditor(); // the roll's copy follows
        MenuAnswer answer("");
        screen->PhraseEditor()->CallContextMenu(false, Middle(screen->PhraseEditor()));
        window->UnlockWindow();
        // An ASSERT, because the loop below uses one index for both lists.
        ASSERT_EQ(answer.offered.size(), answer.grayed.size());
        for (size_t i = 0; i < answer.offered.size(); i++) {
            const std::string& text = answer.offered[i];
            if (text.empty() || text == "-")
                continue;
            const bool onSelection = text == "Cut" || text == "Copy" || text == "Delete";
            const bool onNotes = text == "Lock selection" || text == "Unlock selection";
            // "Select all" and "Deselect all" match none of the three conditions, so they must
            // stay available even in an empty phrase. With nothing selected and no copy, Cut,
            // Copy, Delete and Paste are gray while Lock and Unlock are not.
            const bool grayed = (onSelection && !c.select) || (onNotes && !c.notes) ||
                                (text == "Paste to current time" && !c.copied);
            EXPECT_EQ(grayed, bool(answer.grayed[i])) << text;
        }
    }
}

TEST_F(MainScreenWiringTest, ANoteMadeWithTheMouseKeepsTheRowsAPhraseReplacedRefitsThem)
{
    Install(Phrase(4096, {Note(0, 256, 60), Note(256, 256, 64)}));
    PhraseEditorElement2* roll = screen->PhraseEditor();
    ASSERT_TRUE(window->LockWindow());
    Draw(); // the roll fits itself as it draws
    const int16 low = roll->FittedLowPitch(), high = roll->FittedHighPitch();
    const float rowHeight = roll->RowHeight();
    // A new note on the top row the roll shows, on empty space past the two notes: the next
    // click must land on the pitch the user sees there.
    const PPoint at{roll->TickToX(2048) + 4, roll->PitchToY(high) + rowHeight / 2};
    // Read before the click and compared at the same height afterwards: if the rows had moved, the
    // same y would give another pitch.
    const int16 pitch = roll->PitchAtY(at.y, true);
    window->UnlockWindow();
    Click(at);
    ASSERT_TRUE(window->LockWindow());
    // The count shows that the click really made a note. Without it, unchanged rows would prove
    // nothing.
    int32 notes = 0;
    for (const PhraseNoteEvent& note : Working().events)
        notes += note.IsFree() ? 0 : 1;
    EXPECT_EQ(3, notes);
    EXPECT_EQ(low, roll->FittedLowPitch());
    EXPECT_EQ(high, roll->FittedHighPitch());
    EXPECT_EQ(rowHeight, roll->RowHeight());
    EXPECT_EQ(pitch, roll->PitchAtY(at.y, true));
    window->UnlockWindow();

    // A phrase that replaces it brings the rows to its own notes.
    Install(Phrase(4096, {Note(0, 256, 36), Note(256, 256, 84)}));
    ASSERT_TRUE(window->LockWindow());
    // The new notes lie four octaves apart, from 36 to 84, far outside the 60 to 64 of the first
    // phrase. The checks are bounds, as the roll may show more rows than the notes need.
    EXPECT_LE(roll->FittedLowPitch(), 36);
    EXPECT_GE(roll->FittedHighPitch(), 84);
    window->UnlockWindow();
}

TEST_F(MainScreenWiringTest, TheRollAndItsRulerFillAWiderWindow)
{
    Install(Phrase(4096, {Note(0, 256, 60), Note(256, 256, 64)}));
    // The last width is smaller than the one before, so the roll must also follow a window that
    // shrinks.
    for (const float width : {1200.0f, 1500.0f, 1900.0f, 1300.0f}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(window->LockWindow());
        // Lays out the element tree directly at the given width, without resizing the window
        // itself.
        window->RootElement()->LayoutNow(width, float(kHeight));
        UITimelineView* view = screen->TimelineView();
        view->LayOutContent(); // as drawing does
        // The space between the roll's right edge and the view's. It may be the zoom-out margin
        // with two pixels to spare; a roll that kept the width of an earlier, narrower layout
        // would leave far more.
        const float gap = view->Frame().right - screen->PhraseEditor()->Frame().right;
        EXPECT_LE(gap, UITimeline::kZoomOutMargin + 2);
        EXPECT_LE(view->Frame().right - view->Timeline()->Frame().right,
                  UITimeline::kZoomOutMargin + 2);
        window->UnlockWindow();
    }
}

TEST_F(MainScreenWiringTest, PreviewInstrumentPlayheadAndEditsReachTheDocument)
{
    Install(Phrase(2048, {Note(0, 256, 60)}));
    ASSERT_TRUE(window->LockWindow());
    PhraseEditorElement2* roll = screen->PhraseEditor();

    InstrumentDef* instrument = nullptr;
    // Starting values that the callback has to overwrite; -5 is no channel it could be expected to
    // give.
    int32 channel = -5;
    float tempo = 0;
    EXPECT_TRUE(roll->CallPreviewInstrument(&instrument, &channel, &tempo));
    InstrumentDef* host =
        GetInstrumentDB()->FindInstrument(kHostInstrumentGroup, kHostInstrumentName);
    ASSERT_NE(nullptr, host);
    EXPECT_EQ(host, instrument);
    // An instrument without a channel of its own is previewed on channel 1.
    EXPECT_EQ(host->channel != nullptr ? *host->channel : 1, channel);
    EXPECT_FLOAT_EQ(document->Tempo(), tempo);

    roll->SetPlayheadTick(512);
    roll->CallPlayheadMoved();
    EXPECT_EQ(512, screen->TimelineView()->Timeline()->PlayheadTick());

    // The roll records an edit itself: one undo step, not two.
    const int32 entries = document->History().Count();
    // These are the notes the roll edits, not the document's working phrase. The change reaches
    // the history through FinishEdit.
    PhraseNoteList& shown = roll->EditedNotes(*roll->FirstEditedInstance());
    ASSERT_FALSE(shown.events.IsEmpty());
    // The new velocity must differ from the old, or there would be no edit to record: 90 becomes
    // 91, and any other value becomes 90.
    shown.events[0].velocity = uint8(shown.events[0].velocity == 90 ? 91 : 90);
    roll->FinishEdit();
    EXPECT_EQ(entries + 1, document->History().Count());
    window->UnlockWindow();
}

// ---- the playback range ----

TEST_F(MainScreenWiringTest, TheRangeGoesToThePlayingPreviewElseToTheHostRenderer)
{
    Install(Phrase(4096, {Note(0, 256, 60), Note(1024, 256, 64)}));
    RTSongRendererHandler* holder = unit->Holder();
    // Finds the first unfinished renderer of the wanted kind, with the renderer lock held while
    // the list is copied and searched. Null means there is none or that it is not an
    // RTSongRenderer, so callers assert the result before using it.
    const auto renderer = [&](bool preview) -> RTSongRenderer* {
        RTSongRendererHandler::RendererLock lock(*holder);
        RTPlaybackRenderer* renderers[kMaxRenderers];
        const int32 count = holder->CopyRenderers(renderers, kMaxRenderers);
        for (int32 i = 0; i < count; i++) {
            if (renderers[i]->IsPreview() == preview && !renderers[i]->IsFinished())
                return dynamic_cast<RTSongRenderer*>(renderers[i]);
        }
        return nullptr;
    };
    RTSongRenderer* host = renderer(false);
    ASSERT_NE(nullptr, host);
    KestrovaContext::PlaybackRange& range = document->Range();
    // Writes the document's range through the reference and then tells the screen, which hands it
    // on. Writing the range alone notifies nobody.
    const auto changed = [&](bool enabled, int32 start, int32 end) {
        ASSERT_TRUE(window->LockWindow());
        range = {enabled, start, end};
        screen->PlaybackRangeChanged();
        window->UnlockWindow();
    };

    changed(true, 1024, 2048);
    EXPECT_EQ(2048, host->EndPosition());
    // The positions stay as they were and just the flag goes, so the end must return to -1 because
    // of the flag.
    changed(false, 1024, 2048); // cleared: the whole song
    EXPECT_EQ(-1, host->EndPosition());
    changed(true, 2048, 1024); // an empty range is none
    EXPECT_EQ(-1, host->EndPosition());

    Click(Toolbar().preview);
    ASSERT_TRUE(document->IsPreviewing());
    // Looked up after the click, when the preview is running; the host's renderer found earlier
    // stays in use for the comparison.
    RTSongRenderer* preview = renderer(true);
    ASSERT_NE(nullptr, preview);
    changed(true, 0, 1024);
    EXPECT_EQ(1024, preview->EndPosition());
    // The host stood at -1 before this change, so a range sent to both renderers would show here
    // as 1024.
    EXPECT_EQ(-1, host->EndPosition()); // only the preview's
}

} // namespace
