// The document context's command dispatcher and the widening of a clicked selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/PMessage.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/ContextTestViews.h"

namespace {

// A context whose fake phrase editor edits its working notes; four quarter notes in a bar of
// 1024 ticks, the middle two selected.
class CommandFixture : public ::testing::Test {
protected:
    // The order matters: the phrase is set first, because the fake editor is then pointed at that
    // phrase's working notes, and the recorded calls are cleared last, so a test compares only the
    // calls its own commands make.
    void SetUp() override
    {
        context = new KestrovaContext(&root, &holder, &factory);
        context->SetViews(&views);
        context->CurrentScale().InitFromName("Major");
        PhraseNoteList notes;
        notes.Clear(1024);
        notes.AddEvent(FixedPitchNote(0, 256, 60));
        notes.AddEvent(FixedPitchNote(256, 256, 62, kNoteSelected));
        notes.AddEvent(FixedPitchNote(512, 256, 64, kNoteSelected));
        notes.AddEvent(FixedPitchNote(768, 256, 65));
        context->SetPhrase(notes);
        views.editorNotes = &Working();
        views.calls.clear();
    }
    // The context is given up by its reference count, not by delete. This runs before the
    // fixture's members are destroyed, so the root, holder, factory and views the context points
    // to are still alive.
    void TearDown() override { context->Release(); }

    // A live reference into the current phrase: tests change notes through it directly, with no
    // command and no commit in between.
    PhraseNoteList& Working() { return context->Phrase()->workingNotes; }
    // Keeps the raw bits, so expected lists hold 0 or the flag's own value, not 0 or 1.
    std::vector<uint32> FlagsOf(uint32 mask)
    {
        std::vector<uint32> flags;
        for (const PhraseNoteEvent& event : Working().events)
            flags.push_back(event.flags & mask);
        return flags;
    }
    std::vector<int32> Positions()
    {
        std::vector<int32> positions;
        for (const PhraseNoteEvent& event : Working().events)
            positions.push_back(event.position);
        return positions;
    }
    // Tests compare this with a count taken just before the command and so need not know how many
    // steps the set-up leaves.
    int32 Steps() const { return context->History().Count(); }

    Context root{nullptr, "plugin"};
    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    FakeRendererFactory factory;
    RecordingViews views;
    KestrovaContext* context = nullptr;
};

using KestrovaContextCommandsTest = CommandFixture;

TEST_F(KestrovaContextCommandsTest, KnownCodesAreHandledOthersPassOn)
{
    // The codes are four characters packed into one number, hence the blank that fills up 'cut '.
    // They run one after another on the same context: 'remo' follows a 'cut ' that has already
    // taken the selected notes, and still has to report true. The result says that the code is
    // known, not that something changed.
    const uint32 known[] = {'HUnd', 'HRed', 'copy', 'cut ', 'remo', 'Remo', 'past', 'seal',
                            'SAll', 'dese', 'Dese', 'mvup', 'mvdn', 'mvlt', 'mvrt', 'Quan',
                            'Lock', 'UnLk', 'UnLA', 'InvH', 'InvV', 'MElo'};
    for (const uint32 code : known) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(context->HandleCommand(code));
    }
    // Codes are compared exactly, case included: 'copY' is refused although 'copy' is known.
    for (const uint32 code : {uint32('xxxx'), uint32(0), uint32('DrpM'), uint32('copY')}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(context->HandleCommand(code));
    }
    // A posted command without a looper is handled at once through the message slot.
    EXPECT_TRUE(context->PostCommand('MElo'));
    EXPECT_FALSE(context->PostCommand('xxxx'));
}

TEST_F(KestrovaContextCommandsTest, OnlyTheDocumentEditsLeaveAnUndoStep)
{
    // The rows share one context, so their order counts. 'cut ' takes the two selected notes, and
    // 'seal' then selects what is left, which gives 'copy', 'past' and 'Lock' something to work
    // on.
    const struct {
        uint32 command;
        bool addsStep;
    } cases[] = {
        {'cut ', false}, {'remo', false}, {'Quan', false}, {'mvrt', false},
        {'seal', false}, {'copy', false}, {'past', true},  {'Lock', true},
        {'UnLk', true},  {'UnLA', false}, {'InvH', true},  {'InvV', true},
    };
    context->Clipboard().clear();
    context->HandleCommand('copy');
    for (const auto& c : cases) {
        // Unpacks the code from its highest byte down, so a failure names the command as text.
        // Each cast to char keeps the low eight bits of the shifted value.
        SCOPED_TRACE(std::string(1, char(c.command >> 24)) + char(c.command >> 16) +
                     char(c.command >> 8) + char(c.command));
        // 'UnLA' after 'UnLk' finds nothing locked: a change of nothing is no undo step.
        const int32 before = Steps();
        EXPECT_TRUE(context->HandleCommand(c.command));
        EXPECT_EQ(Steps() - before, c.addsStep ? 1 : 0);
    }
}

TEST_F(KestrovaContextCommandsTest, EditorCommandsCallTheEditorAndUpdateTheDefinition)
{
    // One move in time is one snap: the selected notes go from 256 and 512 to 320 and 576, while
    // the unselected ones stay at 0 and 768, even though the third note now runs into the fourth.
    context->me_snap = 64;
    context->HandleCommand('mvrt');
    EXPECT_EQ(Positions(), (std::vector<int32>{0, 320, 576, 768}));
    context->HandleCommand('mvlt');
    {
        // The key counts as held only inside this block, which is why 'mvup' is recorded as
        // chromatic and the 'mvdn' after it is not.
        HeldModifiers held(kModifierControl);
        context->HandleCommand('mvup');
    }
    context->HandleCommand('mvdn');
    EXPECT_EQ(views.calls, (std::vector<std::string>{"move 64 0", "move -64 0",
                                                     "move 0 1 chromatic", "move 0 -1"}));

    views.calls.clear();
    context->HandleCommand('cut ');
    // The copy has to come before the delete, since afterwards no selected notes would be left to
    // copy.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"copy", "delete"}));
    ASSERT_EQ(context->Clipboard().size(), 1u);
    EXPECT_EQ(context->Clipboard()[0].events.Count(), 2);
    // The definition follows the working notes without a commit.
    EXPECT_EQ(context->Phrase()->definition.notes.events.Count(), 2);

    views.calls.clear();
    context->quantize_division = 2;
    context->HandleCommand('seal');
    context->HandleCommand('Dese');
    context->HandleCommand('Quan');
    // The first three calls come from 'seal', the next four from 'Dese' and the last from 'Quan',
    // which hands the chosen division to the editor even with nothing selected.
    EXPECT_EQ(views.calls, (std::vector<std::string>{"select all", "notify -1", "invalidate",
                                                     "deselect all", "update selected phrase",
                                                     "notify -1", "invalidate", "quantize 2"}));
}

TEST_F(KestrovaContextCommandsTest, QuantizeSnapsToTheChosenDivision)
{
    // A selected note at 300 and an unselected one at 700; the division is the toolbar's
    // choice, and the definition follows without an undo step.
    const struct {
        const char* name;
        int32 division;
        // A quarter is 256 ticks, so a sixteenth is 64, and 300 is nearer to 320 than to 256. For
        // the triplet the grid is 1024 / 6, cut to 170, and two steps make 340. For the septuplet
        // it is 256 * 6 / 7, cut to 219, and 300 is nearer to 219 than to 438.
        int32 selected; // where the note at 300 lands
    } cases[] = {
        {"Off: nothing moves", -1, 300},
        {"1/4", 0, 256},
        {"1/8", 1, 256},
        {"1/16", 2, 320},
        {"1/4T: 300 is past the half of 170", 6, 340},
        {"Septuplets 7:6", 13, 219},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList notes;
        notes.Clear(1024);
        notes.AddEvent(FixedPitchNote(300, 100, 60, kNoteSelected));
        notes.AddEvent(FixedPitchNote(700, 100, 64));
        // Puts the note back at 300, as the row before may have moved it.
        context->SetPhrase(notes);
        // The fake editor edits through this pointer, so it is set again after each new phrase.
        views.editorNotes = &Working();
        views.calls.clear();
        context->quantize_division = c.division;
        const int32 steps = Steps();
        EXPECT_TRUE(context->HandleCommand('Quan'));
        EXPECT_EQ(views.calls, std::vector<std::string>{"quantize " + std::to_string(c.division)});
        // 700 lies on none of the grids used here, so the second note would show it if the command
        // also moved unselected notes: with 1/4 it would land on 768.
        EXPECT_EQ(Positions(), (std::vector<int32>{c.selected, 700}));
        std::vector<int32> defined;
        for (const PhraseNoteEvent& event : context->Phrase()->definition.notes.events)
            defined.push_back(event.position);
        EXPECT_EQ(defined, (std::vector<int32>{c.selected, 700}));
        EXPECT_EQ(Steps(), steps);
    }
}

TEST_F(KestrovaContextCommandsTest, EditorCommandsWithoutAWindowDoNothing)
{
    // With the lock refused, the editor cannot be reached. The commands still count as handled,
    // but neither the notes nor the recorded calls may change.
    views.refuseLock = true;
    const std::vector<int32> before = Positions();
    for (const uint32 code : {'mvrt', 'cut ', 'remo', 'seal', 'Quan'})
        EXPECT_TRUE(context->HandleCommand(code));
    EXPECT_EQ(Positions(), before);
    EXPECT_TRUE(views.calls.empty());
}

TEST_F(KestrovaContextCommandsTest, LocksFollowTheModifierKeys)
{
    constexpr uint32 L = kNoteLocked;
    const struct {
        const char* name;
        uint32 startFlags; // on every note before the command
        int32 modifiers;
        uint32 command;
        std::vector<uint32> locked;
    } cases[] = {
        {"selected", 0, 0, 'Lock', {0, L, L, 0}},
        {"unselected", 0, kModifierShift, 'Lock', {L, 0, 0, L}},
        {"every note", 0, kModifierControl, 'Lock', {L, L, L, L}},
        {"unlock selected", L, 0, 'UnLk', {L, 0, 0, L}},
        {"unlock unselected", L, kModifierShift, 'UnLk', {0, L, L, 0}},
        {"unlock every note", L, kModifierControl, 'UnLk', {0, 0, 0, 0}},
        {"unlock all ignores the keys", L, kModifierShift, 'UnLA', {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the lock bit alone. Locks left by the row before are cleared, while the
        // selection of the middle two notes, on which the expected lists depend, survives from row
        // to row.
        for (PhraseNoteEvent& event : Working().events)
            event.flags = (event.flags & ~kNoteLocked) | c.startFlags;
        views.calls.clear();
        // Lives until the end of the loop body, so the keys are released before the next row.
        HeldModifiers held(c.modifiers);
        context->HandleCommand(c.command);
        EXPECT_EQ(FlagsOf(kNoteLocked), c.locked);
        EXPECT_EQ(FlagsOf(kNoteSelected),
                  (std::vector<uint32>{0, kNoteSelected, kNoteSelected, 0}));
        EXPECT_TRUE(views.Called("invalidate"));
        // The committed definition holds the new locks.
        const DocumentStep* last = context->History().Current();
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->definition.notes.events[0].flags & kNoteLocked, c.locked[0]);
    }
}

TEST_F(KestrovaContextCommandsTest, ReverseInTimeKeepsLockedNotes)
{
    // Without a selection every unlocked note mirrors within the phrase length.
    Working().DeselectAll();
    Working().events[3].flags |= kNoteLocked;
    // A shorter note shows that the mirror works on a note's end, not its start: the new position
    // is 1024 - 256 - 128 = 640, where mirroring the start alone would give 768.
    Working().events[1].length = 128;
    context->HandleCommand('InvH');
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kReverseOperation);
    const struct {
        int32 pitch;
        int32 position;
        int32 length;
    } expected[] = {{64, 256, 256}, {62, 640, 128}, {60, 768, 256}, {65, 768, 256}};
    // The list is in time order again after the mirror, so the notes are expected by their new
    // positions, not in the order they were added.
    ASSERT_EQ(Working().events.Count(), 4);
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& event = Working().events[i];
        EXPECT_EQ(event.pitch, expected[i].pitch);
        EXPECT_EQ(event.position, expected[i].position);
        EXPECT_EQ(event.length, expected[i].length);
    }
}

TEST_F(KestrovaContextCommandsTest, ReverseInTimeOfASelectionStaysInItsSpan)
{
    context->HandleCommand('InvH');
    // The two selected notes (256..768) swap places; the others stay.
    EXPECT_EQ(Positions(), (std::vector<int32>{0, 256, 512, 768}));
    // The positions read the same before and after the swap, so it is the pitches that prove it.
    EXPECT_EQ(Working().events[1].pitch, 64);
    EXPECT_EQ(Working().events[2].pitch, 62);
}

TEST_F(KestrovaContextCommandsTest, InvertPitchesLeavesLockedNotes)
{
    views.hasEditorScale = true;
    views.editorScale.InitFromName("Major");
    // Without the chord database the detected chord cannot resolve; lay down none.
    context->Chords().Assign(nullptr);
    // With nothing selected the command takes every unlocked note, so the 65, which the fixture
    // leaves unselected, is mirrored too.
    Working().DeselectAll();
    Working().events[0].flags |= kNoteLocked;
    context->HandleCommand('InvV');
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kInvertOperation);
    std::vector<int32> pitches;
    // The locked note does not widen the range either. Were 60 counted, C to F would be the span
    // and 65 would turn into 60 instead of 62.
    for (const PhraseNoteEvent& event : Working().events)
        pitches.push_back(event.pitch);
    // 62, 64, 65 mirror by scale degree within their range (D and F swap, E stays); the
    // locked 60 stays.
    EXPECT_EQ(pitches, (std::vector<int32>{60, 65, 64, 62}));
    // The locked note is untouched: still of a fixed pitch, not re-encoded.
    EXPECT_TRUE(Working().events[0].IsLocked());
    EXPECT_NE(Working().events[0].flags & kNoteFixedPitch, 0u);
    // For a note of fixed pitch the index is the pitch itself.
    EXPECT_EQ(Working().events[0].noteIndex, 60);
}

TEST_F(KestrovaContextCommandsTest, PasteLandsAtTheCursorInTheNoteModes)
{
    const struct {
        int32 mode;
        // The copied notes start at 256 and 512. In mode 2 the first lands on 1024 and the second
        // keeps its distance at 1280, past the phrase's 1024 ticks; in mode 6 they land on 100 and
        // 356. Mode 0 ignores the cursor and pastes at 0 and 256.
        int32 cursor;
        std::vector<int32> positions;
    } cases[] = {
        {2, 1024, {0, 256, 512, 768, 1024, 1280}},
        {6, 100, {0, 100, 256, 356, 512, 768}},
        {0, 1024, {0, 0, 256, 256, 512, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each row needs the four original notes, without those pasted by the row before. Every
        // release is paired with a new context, and the framework's own tear-down releases the
        // last one.
        TearDown();
        SetUp();
        views.editorMode = c.mode;
        views.cursorTick = c.cursor;
        context->HandleCommand('copy');
        const int32 before = Steps();
        context->HandleCommand('past');
        EXPECT_EQ(Positions(), c.positions);
        EXPECT_EQ(Steps(), before + 1);
    }
}

TEST_F(KestrovaContextCommandsTest, PasteTakesTheEarliestNoteNotBeforeZero)
{
    PhraseNoteList entry;
    entry.Clear(1024);
    entry.AddEvent(FixedPitchNote(-64, 32, 70));
    entry.AddEvent(FixedPitchNote(300, 32, 71));
    entry.AddEvent(FixedPitchNote(200, 32, 72));
    // Replaces the whole clipboard with this one entry, whose notes were added out of time order
    // on purpose: the anchor at 200 is neither the first nor the last added.
    context->Clipboard().assign(1, entry);
    views.editorMode = 2;
    // The shift is the cursor less the anchor, 0 - 200. Had the note at -64 been the anchor, the
    // others would land on 264 and 364.
    views.cursorTick = 0;
    context->HandleCommand('past');
    // 200 lands on 0 and the others keep their distance, the one before 0 too.
    std::vector<std::pair<int32, int32>> pasted;
    for (const PhraseNoteEvent& event : Working().events) {
        // The fixture's own notes lie between 60 and 65, so the pitch tells the pasted ones apart.
        if (event.pitch >= 70)
            pasted.emplace_back(event.pitch, event.position);
    }
    EXPECT_EQ(pasted, (std::vector<std::pair<int32, int32>>{{70, -264}, {72, 0}, {71, 100}}));

    // An empty clipboard is handled and changes nothing.
    context->Clipboard().clear();
    const int32 before = Steps();
    const int32 count = Working().events.Count();
    EXPECT_TRUE(context->HandleCommand('past'));
    EXPECT_EQ(Steps(), before);
    EXPECT_EQ(Working().events.Count(), count);
}

TEST_F(KestrovaContextCommandsTest, LoopToggleTwiceChangesNothing)
{
    // The starting value is read, not assumed; what counts is that one toggle flips it, the view
    // follows, and a second toggle restores both.
    const bool before = context->PreviewLoop();
    context->HandleCommand('MElo');
    EXPECT_NE(context->PreviewLoop(), before);
    EXPECT_EQ(views.looping, context->PreviewLoop());
    context->HandleCommand('MElo');
    EXPECT_EQ(context->PreviewLoop(), before);
    EXPECT_EQ(views.looping, before);
}

TEST_F(KestrovaContextCommandsTest, ExtendSelectionByMode)
{
    PhraseNoteList notes;
    notes.Clear(2048);
    notes.AddEvent(FixedPitchNote(0, 256, 60, kNoteSelected));
    // Starts 10 ticks after the selected note and ends at 260, 4 ticks after its end at 256.
    notes.AddEvent(FixedPitchNote(10, 250, 67));               // starts within 16, ends within 16
    notes.AddEvent(FixedPitchNote(17, 100, 64));               // starts 17 ticks later
    notes.AddEvent(FixedPitchNote(512, 240, 62));              // nothing in common
    // Positions count from the start of the phrase, not of the bar: this note opens the second
    // bar, yet mode 1 does not join it to the one at 0.
    notes.AddEvent(FixedPitchNote(1024, 128, 60));             // the same pitch
    notes.AddEvent(FixedPitchNote(1200, 72, 65, kNoteLocked)); // ends at 1272: nothing in common
    const struct {
        // The mode is a set of bits: 1 joins notes with nearly the same start, 2 those with nearly
        // the same end, 4 those of the same pitch, and 7 is all three, where meeting one of them
        // is enough.
        int32 mode;
        std::vector<uint32> selected;
    } cases[] = {
        {0, {1, 0, 0, 0, 0, 0}}, {1, {1, 1, 0, 0, 0, 0}}, {2, {1, 1, 0, 0, 0, 0}},
        {4, {1, 0, 0, 0, 1, 0}}, {7, {1, 1, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Starts again from the single selected note; a selection widened by the row before would
        // otherwise widen further.
        context->SetPhrase(notes);
        context->auto_select_mode = c.mode;
        context->ExtendSelection();
        std::vector<uint32> selected;
        for (const PhraseNoteEvent& event : Working().events)
            selected.push_back(event.IsSelected() ? 1 : 0);
        EXPECT_EQ(selected, c.selected);
    }
    // Nothing selected: nothing to widen.
    Working().DeselectAll();
    // All three rules are on, so a note that became selected here would have been matched against
    // no selected note at all.
    context->auto_select_mode = 7;
    context->ExtendSelection();
    for (const PhraseNoteEvent& event : Working().events)
        EXPECT_FALSE(event.IsSelected());
}

} // namespace
