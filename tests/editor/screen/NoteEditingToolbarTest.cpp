// The note editing toolbar over a real document: the drag gestures and the values they reach,
// dragging back, double clicks, the snap, grid and quantize selectors, locks, the selection
// switches, the mirrors and the wheel steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "MainScreenFixture.h"
#include "tests/editor/DragEnds.h"
#include "ui/core/UIDrag.h"
#include "ui/values/UIUniversalController2T.h"

using namespace mainscreen_test;

namespace {

struct Facts {
    std::vector<int32> positions, lengths, pitches, velocities;
};

Facts FactsOf(const PhraseNoteList& notes)
{
    Facts facts;
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.IsFree())
            continue;
        facts.positions.push_back(event.position);
        facts.lengths.push_back(event.length);
        facts.pitches.push_back(event.pitch);
        facts.velocities.push_back(event.MidiVelocity());
    }
    return facts;
}

bool AnySelected(const PhraseNoteList& notes)
{
    return std::any_of(notes.events.begin(), notes.events.end(),
                       [](const PhraseNoteEvent& e) { return !e.IsFree() && e.IsSelected(); });
}

// C major's C E G, off the quarter-note grid by 40 ticks, and an A: four quarter notes.
PhraseNoteList Melody()
{
    return Phrase(1024,
                  {Note(40, 200, 60), Note(296, 200, 64), Note(552, 200, 67), Note(808, 200, 69)});
}

} // namespace

TEST_F(MainScreenTest, DragsReachTheirValuesFromThePointersHeight)
{
    const struct {
        const char* name;
        int32 button; // 0 quantize, 1 transpose, 2 velocity, 3 length
        std::vector<float> dys;
        int32 modifiers;
        const char* bubble;
        std::vector<int32> expected; // positions, pitches, velocities or lengths by button
    } cases[] = {
        {"quantize 200 px up from 0 % is fully quantized",
         0,
         {-100, -200, -260},
         0,
         "Quantize amount: 100 %",
         {0, 256, 512, 768}},
        {"transpose 25 px up is two scale steps", 1, {-25}, 0, "+2 scale steps", {64, 67, 71, 72}},
        {"transpose 10 px down is one step down", 1, {10}, 0, "-1 scale step", {59, 62, 65, 67}},
        {"chromatic transposition by semitones",
         1,
         {-30},
         kModifierControl,
         "+3 semitones",
         {63, 67, 70, 72}},
        {"velocity with Ctrl 60 px down is the least, 8",
         2,
         {60},
         kModifierControl,
         "Velocity= 8",
         {8, 8, 8, 8}},
        {"velocity with Ctrl 70 px up stops at 127",
         2,
         {-70},
         kModifierControl,
         "Velocity= 134",
         {127, 127, 127, 127}},
        {"velocity 20 px up adds 20", 2, {-20}, 0, "Velocity: +20", {120, 120, 120, 120}},
        {"length with Ctrl 5 steps down sets 1/32",
         3,
         {50},
         kModifierControl,
         "Length= -5/32",
         {32, 32, 32, 32}},
        {"length 3 steps up adds 3/32, the list's end cuts the last",
         3,
         {-30},
         0,
         "Length: +3/32",
         {296, 296, 296, 216}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Melody());
        document->quantize_division = 0; // quarter notes
        document->quantize_amount = 0;
        NoteToolbar().quantize->SetEnabled(true);
        UIButton* buttons[] = {NoteToolbar().quantize, NoteToolbar().transpose,
                               NoteToolbar().velocity, NoteToolbar().lengths};
        const int32 entries = document->History().Count();
        Drag(buttons[c.button], c.dys, c.modifiers);
        EXPECT_STREQ(c.bubble, NoteToolbar().BubbleText().String());
        const Facts facts = FactsOf(Working());
        const std::vector<int32>* got[] = {&facts.positions, &facts.pitches, &facts.velocities,
                                           &facts.lengths};
        EXPECT_EQ(c.expected, *got[c.button]);
        EXPECT_EQ(0, buttons[c.button]->Value()); // released
        EXPECT_GT(document->History().Count(), entries);
    }
}

TEST_F(MainScreenTest, DraggingBackGivesBackTheNotesOfThePress)
{
    for (UIButton* button :
         {NoteToolbar().velocity, NoteToolbar().lengths, NoteToolbar().transpose}) {
        SCOPED_TRACE(button->Label().String());
        Install(Melody());
        const Facts before = FactsOf(Working());
        const int32 entries = document->History().Count();
        Drag(button, {-40, 30, 0});
        const Facts after = FactsOf(Working());
        EXPECT_EQ(before.velocities, after.velocities);
        EXPECT_EQ(before.lengths, after.lengths);
        EXPECT_EQ(before.pitches, after.pitches);
        // A drag that comes back to where it began changed nothing: it leaves no undo step.
        EXPECT_EQ(entries, document->History().Count());
    }
}

// A drag button's press returns with the pointer held by the window; each motion event is a
// step shown at once, and whatever ends the drag (not only the release) keeps the last step:
// the bubble closes, the button comes up and the drag is one undo step; nothing follows after.
TEST_F(MainScreenTest, EveryEndOfAButtonDragKeepsItsLastStepAsOneUndoStep)
{
    for (const DragEndCase& e : DragEnds()) {
        SCOPED_TRACE(e.name);
        Install(Melody());
        UIButton* velocity = NoteToolbar().velocity;
        const int32 entries = document->History().Count();
        const int32 layers = window->CountLayers();
        const PPoint from = Middle(velocity);
        SendPress(window, from);
        ASSERT_TRUE(window->HasPointerCapture());
        EXPECT_EQ(window->CountLayers(), layers + 1); // the bubble
        SendMove(window, PPoint{from.x, from.y - 10});
        EXPECT_EQ(FactsOf(Working()).velocities, (std::vector<int32>{110, 110, 110, 110}));
        SendMove(window, PPoint{from.x, from.y - 20});
        EXPECT_STREQ("Velocity: +20", NoteToolbar().BubbleText().String());
        e.end(window, PPoint{from.x, from.y - 20});
        EXPECT_FALSE(window->HasPointerCapture());
        EXPECT_EQ(window->CountLayers(), layers);
        EXPECT_EQ(0, velocity->Value());
        EXPECT_EQ(FactsOf(Working()).velocities, (std::vector<int32>{120, 120, 120, 120}));
        EXPECT_EQ(entries + 1, document->History().Count());
        SendMove(window, PPoint{from.x, from.y - 60});
        SendRelease(window, PPoint{from.x, from.y - 60});
        EXPECT_EQ(FactsOf(Working()).velocities, (std::vector<int32>{120, 120, 120, 120}));
        EXPECT_EQ(entries + 1, document->History().Count());
        window->NoteNativeWindowShown(true);
    }
}

// The drags' property: whatever path the pointer takes, a drag leaves the document as the
// one operation at the value it ended at would, and is one undo step, which gives back the
// notes of the press (none where the drag changed nothing). Seeded random phrases (notes
// overlapping, some selected, some locked) and paths of one to eight heights; a failure names the
// seed and the drag.
class ToolbarDragProperty : public MainScreenTest {
protected:
    static constexpr uint32 kSeeds = 24;

    struct Document {
        std::vector<uint8> stored; // the state blob a host saves
        Facts facts;
        std::vector<uint32> flags;
    };

    Document Now()
    {
        Document d;
        PBuffer state;
        Locked([&] { document->SaveState(&state); });
        d.stored.assign(state.Data(), state.Data() + state.Position());
        d.facts = FactsOf(Working());
        for (const PhraseNoteEvent& event : Working().events) {
            if (!event.IsFree())
                d.flags.push_back(event.flags);
        }
        return d;
    }
    static void ExpectSame(const Document& want, const Document& got)
    {
        EXPECT_EQ(want.facts.positions, got.facts.positions);
        EXPECT_EQ(want.facts.lengths, got.facts.lengths);
        EXPECT_EQ(want.facts.pitches, got.facts.pitches);
        EXPECT_EQ(want.facts.velocities, got.facts.velocities);
        EXPECT_EQ(want.flags, got.flags);
        EXPECT_TRUE(want.stored == got.stored) << "the stored documents differ";
    }
    static PhraseNoteList RandomPhrase(const std::function<int32(int32)>& draw)
    {
        const int32 length = 1024 * (1 + draw(4));
        const bool selecting = draw(3) == 0;
        PhraseNoteList phrase;
        phrase.Clear(length);
        for (int32 count = 1 + draw(16); count > 0; count--) {
            uint32 flags = 0;
            if (selecting && draw(2) == 0)
                flags |= kNoteSelected;
            if (draw(6) == 0)
                flags |= kNoteLocked;
            PhraseNoteEvent note = Note(draw(length - 16), 16 + draw(400), 48 + draw(30), flags);
            note.velocity = uint8(30 + draw(98));
            phrase.AddEvent(note);
        }
        return phrase;
    }
    // The phrase installed, and committed as an earlier edit would have left it.
    void Installed(const PhraseNoteList& phrase)
    {
        Install(phrase);
        Locked([&] { document->CommitToHistory(); });
    }
    // One drag of `button` along `path` as one undo step, or none where it changed nothing;
    // `pressed` takes the document of the press.
    Document DragOnce(UIButton* button, const std::vector<float>& path, int32 modifiers,
                      Document& pressed)
    {
        pressed = Now();
        const int32 index = document->History().Index();
        Drag(button, path, modifiers);
        const Document dragged = Now();
        fStepped = dragged.stored != pressed.stored;
        EXPECT_EQ(index + (fStepped ? 1 : 0), document->History().Index()); // one undo step
        return dragged;
    }
    bool fStepped = false; // the last drag made an undo step
    void ExpectUndoGives(const Document& pressed)
    {
        if (!fStepped)
            return; // nothing to undo
        SCOPED_TRACE("undo");
        Locked([&] { document->Undo(); });
        const Document undone = Now();
        EXPECT_EQ(pressed.facts.positions, undone.facts.positions);
        EXPECT_EQ(pressed.facts.lengths, undone.facts.lengths);
        EXPECT_EQ(pressed.facts.pitches, undone.facts.pitches);
    }
};

// Quantize: the document is one QuantizeNotes at the amount the drag ended at. A second drag
// starts again from the notes before the first, as a repeated quantize does.
TEST_F(ToolbarDragProperty, AQuantizeDragEndsAsOneQuantizeAtItsLastAmount)
{
    for (uint32 seed = 1; seed <= kSeeds; seed++) {
        std::mt19937 random(seed);
        const auto draw = [&](int32 n) { return int32(random() % uint32(n)); };
        const PhraseNoteList phrase = RandomPhrase(draw);
        const int32 division = draw(14);
        Installed(phrase);
        document->quantize_division = division;
        document->quantize_amount = float(draw(11)) / 10;
        NoteToolbar().quantize->SetEnabled(true);
        std::vector<float> ended;
        std::vector<Document> dragged;
        Document pressed;
        for (int32 d = 0; d < 2; d++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " drag " + std::to_string(d));
            const float from = document->quantize_amount;
            // The amount moves at least once: the path's first height is a step away.
            std::vector<float> path{from < 1 ? -float(1 + draw(260)) : float(1 + draw(260))};
            for (int32 more = draw(8); more > 0; more--)
                path.push_back(float(draw(521) - 260));
            dragged.push_back(DragOnce(NoteToolbar().quantize, path, 0, pressed));
            // 200 pixels are the whole amount.
            const float expected = std::clamp(from - path.back() / 200, 0.0f, 1.0f);
            EXPECT_NEAR(expected, document->quantize_amount, 1e-6);
            ended.push_back(document->quantize_amount);
        }
        {
            SCOPED_TRACE("seed " + std::to_string(seed));
            ExpectUndoGives(pressed);
        }

        Installed(phrase);
        document->quantize_division = division;
        for (size_t d = 0; d < ended.size(); d++) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " drag " + std::to_string(d));
            document->quantize_amount = ended[d];
            Locked([&] {
                screen->TakeEditorSelection();
                document->QuantizeNotes();
            });
            ExpectSame(Now(), dragged[d]);
        }
        if (HasFailure()) {
            ADD_FAILURE() << "the first failing seed is " << seed;
            return;
        }
    }
}

// Transpose: the document is one transposition by the steps the drag ended at, as the wheel
// makes one step (diatonic, or chromatic with Ctrl held at the press). The heights stay within
// twelve steps, so no note meets the end of the MIDI range on the way.
TEST_F(ToolbarDragProperty, ATransposeDragEndsAsOneTranspositionByItsLastSteps)
{
    for (uint32 seed = 1; seed <= kSeeds; seed++) {
        std::mt19937 random(seed);
        const auto draw = [&](int32 n) { return int32(random() % uint32(n)); };
        const PhraseNoteList phrase = RandomPhrase(draw);
        const bool chromatic = draw(2) == 0;
        std::vector<float> path;
        for (int32 heights = 1 + draw(8); heights > 0; heights--)
            path.push_back(float(draw(241) - 120));
        if (std::abs(path.back()) < 10) // the drag ends a step away at least
            path.back() = path.back() < 0 ? -10 : 10;
        // Ten pixels a step, toward zero.
        const int32 steps = int32(std::trunc(-path.back() / 10));
        SCOPED_TRACE("seed " + std::to_string(seed));

        Installed(phrase);
        Document pressed;
        const Document dragged =
            DragOnce(NoteToolbar().transpose, path, chromatic ? kModifierControl : 0, pressed);
        ExpectUndoGives(pressed);

        Installed(phrase);
        Locked([&] {
            screen->TakeEditorSelection();
            const bool selected = AnySelected(Working());
            document->TakeSnapshot(2, 0, 1);
            document->EditPitches(chromatic, [selected, steps](PhraseNoteList& notes) {
                notes.TransposeSelected(selected, steps);
            });
            document->FinishOperation();
            document->CommitToHistory();
        });
        ExpectSame(Now(), dragged);
        if (HasFailure()) {
            ADD_FAILURE() << "the first failing seed is " << seed;
            return;
        }
    }
}

TEST_F(MainScreenTest, DoubleClicksSetVelocitiesAndFillLengths)
{
    // Two notes of one pitch: the first grows to the second's start, the last to the end.
    Install(Phrase(1024, {Note(0, 100, 60), Note(300, 100, 60), Note(512, 64, 64)}));
    for (PhraseNoteEvent& event : Working().events)
        event.velocity = 30;
    const int32 entries = document->History().Count();
    Locked([&] { NoteToolbar().LengthClicked(0, 2, 0); });
    EXPECT_EQ((std::vector<int32>{300, 724, 512}), FactsOf(Working()).lengths);
    Locked([&] { NoteToolbar().VelocityClicked(0, 2, 0); });
    EXPECT_EQ((std::vector<int32>{100, 100, 100}), FactsOf(Working()).velocities);
    EXPECT_EQ(entries + 2, document->History().Count());
}

TEST_F(MainScreenTest, SnapGridAndDivisionSelectors)
{
    ASSERT_TRUE(window->LockWindow());
    PhraseEditorElement2* roll = screen->PhraseEditor();
    auto choose = [](UIUniversalController2T<int>* field, int32 value) {
        field->SetValue(value);
        field->onChange(field);
    };
    choose(NoteToolbar().snap, 128);
    EXPECT_EQ(128, document->me_snap);
    EXPECT_EQ(128, roll->Snap());
    EXPECT_EQ(64, roll->Grid());   // its own grid stays
    choose(NoteToolbar().grid, 0); // "(Snap)": the grid follows the snap
    EXPECT_EQ(128, roll->Grid());
    choose(NoteToolbar().snap, 42);
    EXPECT_EQ(42, roll->Grid());
    choose(NoteToolbar().grid, 256);
    EXPECT_EQ(256, roll->Grid());
    EXPECT_STREQ("1/4", NoteToolbar().grid->Text().String());

    choose(NoteToolbar().division, 2);
    EXPECT_TRUE(NoteToolbar().quantize->IsEnabled());
    EXPECT_FLOAT_EQ(1.0f, document->quantize_amount);
    document->quantize_amount = 0.5f;
    choose(NoteToolbar().division, -1); // "Off"
    EXPECT_FALSE(NoteToolbar().quantize->IsEnabled());
    EXPECT_FLOAT_EQ(1.0f, document->quantize_amount);
    EXPECT_STREQ("Off", NoteToolbar().division->Text().String());
    window->UnlockWindow();
}

TEST_F(MainScreenTest, LockAndUnlockTakeTheirNotesByClick)
{
    const struct {
        const char* name;
        bool lock;
        int32 clicks, modifiers;
        std::vector<bool> locked; // of notes selected, unselected, selected, locked before
    } cases[] = {
        {"a click locks the selected notes", true, 1, 0, {true, false, true, true}},
        {"a double click locks every note", true, 2, 0, {true, true, true, true}},
        {"Shift locks the unselected notes", true, 1, kModifierShift, {false, true, false, true}},
        {"a click unlocks the selected notes", false, 1, 0, {false, false, false, true}},
        {"a double click unlocks every note", false, 2, 0, {false, false, false, false}},
        {"Shift unlocks the unselected notes",
         false,
         1,
         kModifierShift,
         {false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Phrase(1024, {Note(0, 100, 60, kNoteSelected), Note(200, 100, 62),
                              Note(400, 100, 64, kNoteSelected), Note(600, 100, 65, kNoteLocked)}));
        const int32 entries = document->History().Count();
        // A first press would make a second one a double click: that one goes to the handler.
        if (c.clicks == 1)
            Click(Middle(c.lock ? NoteToolbar().lock : NoteToolbar().unlock), 1, 1, c.modifiers);
        else
            Locked([&] { NoteToolbar().LockClicked(c.lock, c.clicks, c.modifiers); });
        std::vector<bool> locked;
        for (const PhraseNoteEvent& event : Working().events)
            locked.push_back((event.flags & kNoteLocked) != 0);
        EXPECT_EQ(c.locked, locked);
        // One undo step where a lock changed, none where the click changed nothing.
        const std::vector<bool> installed = {false, false, false, true};
        EXPECT_EQ(entries + (locked != installed ? 1 : 0), document->History().Count());
    }
}

TEST_F(MainScreenTest, SelectSwitchesSetTheAutomaticSelection)
{
    for (int32 bit = 0; bit < 3; bit++) {
        SCOPED_TRACE(bit);
        Click(NoteToolbar().select[bit]);
        EXPECT_EQ(1 << bit, document->auto_select_mode & (1 << bit));
        Click(NoteToolbar().select[bit]);
        EXPECT_EQ(0, document->auto_select_mode & (1 << bit));
    }
}

TEST_F(MainScreenTest, MirrorsTurnTheNotesInTimeOrInPitch)
{
    // C E G B in C major: the diatonic mirror of the degrees, the chromatic one of the
    // semitones, the time mirror of the places.
    const struct {
        const char* name;
        bool vertical;
        int32 modifiers;
        std::vector<int32> positions, pitches;
    } cases[] = {
        {"in time", false, 0, {768, 512, 256, 0}, {60, 64, 67, 71}},
        {"by scale degrees", true, 0, {0, 256, 512, 768}, {71, 67, 64, 60}},
        {"by semitones with Ctrl", true, kModifierControl, {0, 256, 512, 768}, {71, 67, 64, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Phrase(
            1024, {Note(0, 256, 60), Note(256, 256, 64), Note(512, 256, 67), Note(768, 256, 71)}));
        Click(Middle(c.vertical ? NoteToolbar().mirrorV : NoteToolbar().mirrorH), 1, 1,
              c.modifiers);
        const Facts facts = FactsOf(Working());
        std::vector<std::pair<int32, int32>> notes, expected;
        for (size_t i = 0; i < facts.positions.size(); i++)
            notes.emplace_back(facts.positions[i], facts.pitches[i]);
        for (size_t i = 0; i < c.positions.size(); i++)
            expected.emplace_back(c.positions[i], c.pitches[i]);
        std::sort(notes.begin(), notes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, notes);
    }
    // A note off the scale keeps its distance from the others when the mirror is chromatic:
    // C E-flat G becomes G E C.
    Install(Phrase(1024, {Note(0, 256, 60), Note(256, 256, 63), Note(512, 256, 67)}));
    Click(Middle(NoteToolbar().mirrorV), 1, 1, kModifierControl);
    EXPECT_EQ((std::vector<int32>{67, 64, 60}), FactsOf(Working()).pitches);
}

TEST_F(MainScreenTest, WheelStepsArePostedAndReleaseTheirButtons)
{
    const struct {
        const char* name;
        int32 button; // 0 velocity, 1 length, 2 transpose
        float delta;
        std::vector<int32> expected;
    } cases[] = {
        {"velocity up by 8", 0, 1, {108, 108, 108, 108}},
        {"velocity down by 8", 0, -1, {92, 92, 92, 92}},
        {"length down by 1/32", 1, -1, {168, 168, 168, 168}},
        {"transpose up a scale step", 2, 1, {62, 65, 69, 71}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Melody());
        UIButton* buttons[] = {NoteToolbar().velocity, NoteToolbar().lengths,
                               NoteToolbar().transpose};
        const int32 entries = document->History().Count();
        ASSERT_TRUE(window->LockWindow());
        EXPECT_TRUE(buttons[c.button]->InvokeMouseWheelHandler(c.delta, 0));
        EXPECT_EQ(1, buttons[c.button]->Value()); // shown pressed until the step has run
        window->UnlockWindow();
        ASSERT_TRUE(Eventually([&] { return buttons[c.button]->Value() == 0; }));
        const Facts facts = FactsOf(Working());
        const std::vector<int32>* got[] = {&facts.velocities, &facts.lengths, &facts.pitches};
        EXPECT_EQ(c.expected, *got[c.button]);
        EXPECT_EQ(entries + 1, document->History().Count());
    }
}

TEST_F(MainScreenTest, TheRollsSelectionIsTheOneTheButtonsWorkOn)
{
    // The roll shows the preview song's copy of the phrase; a note selected there is the one
    // a button changes, and the roll shows the change.
    Install(Melody());
    PhraseEditorElement2* roll = screen->PhraseEditor();
    ASSERT_TRUE(window->LockWindow());
    PhraseInstance* shown = roll->FirstEditedInstance();
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown, document->Phrase());
    roll->SelectNote(shown, 2);
    NoteToolbar().LockClicked(true, 1, 0); // the button's handler, under the lock
    window->UnlockWindow();
    std::vector<bool> locked, shownLocked;
    for (const PhraseNoteEvent& event : Working().events)
        locked.push_back(event.IsLocked());
    ASSERT_TRUE(window->LockWindow());
    for (const PhraseNoteEvent& event : roll->EditedNotes(*roll->FirstEditedInstance()).events)
        shownLocked.push_back(event.IsLocked());
    window->UnlockWindow();
    EXPECT_EQ((std::vector<bool>{false, false, true, false}), locked);
    EXPECT_EQ(locked, shownLocked);
}
