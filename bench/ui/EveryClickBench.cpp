// The editor's remaining clicks, keys and wheel steps as one table over the built editor, at 4,
// 16 and 64 bars of eighths, through the road of EditorClickRoad.h: Time is the wall clock per
// click (what the user waits, held looks and posted steps included), CPU the CPU time of every
// thread of the process meanwhile (the window's looper runs posted steps); the window is not
// redrawn. A row that alternates between two states takes the first on
// even clicks (a loop switched on and off, a tab and back); a row with a restore puts the
// notes back outside the clock.
//
//   Toolbar/Undo, Toolbar/Redo          the buttons, after a mirror of every note
//   Toolbar/Restart                     the button, which opens "Restore original MIDI"
//                                       (closed outside the clock)
//   Toolbar/RestoreOriginalMIDI         Ctrl and the button: the phrase as it was installed
//   Document/ResetDocument              a new document (no button reaches it: the context's
//                                       call, under the window lock)
//   Toolbar/Loop, Keys/Loop             the loop button and its key, on and off
//   Keys/PlayWithComposition            "Start/stop playback with composition", start and stop
//   Notes/VelocityDrag, ...DoubleClick, ...Wheel   "Change velo": 20 pixels up; a double
//                                       click (velocities of 30 set to the default); a step up
//   Notes/LengthDrag, ...DoubleClick, ...Wheel     "Change length": the same gestures (the
//                                       double click fills each note to the next)
//   Notes/TransposeWheel                the transposition button's wheel step up
//   Notes/Select1, Notes/Select2, Notes/Select3    the automatic-selection switches, on and off
//   Notes/Snap, Notes/Grid              a quarter, or back to the selector's first value
//   Notes/Quantize                      the quantize drag, 200 pixels up (fully, to quarters)
//   Keys/Delete, Keys/DeselectAll       every note selected, then Delete or Ctrl-D
//   Keys/MoveSelection                  every note selected, Right, then Left
//   Keys/TransposeSelection             every note selected, Up, then Down
//   Keys/Lock, Keys/Unlock, Keys/UnlockAll   K, U and Ctrl-U over every note selected
//   Keys/Mirror                         H: every note mirrored in time, there and back
//   Roll/ShiftClickChord                Shift and a press on a note of a two-note chord, which
//                                       selects the chord
//   Roll/SplitNote                      Alt and a press inside a note, which splits it
//   Roll/ZoomRows                       the roll's wheel with Ctrl: its rows zoom in and out
//   Ruler/Scroll                        the ruler's wheel in the middle of its visible band: the
//                                       view scrolls along time in its steps, and back
//   Tabs/Option                         the option tabs' second button, and the first again
//   MainTabs/Settings, MainTabs/Support the "Settings" or "Support" tab, and "Kestrova" again
//   PopUps/RhythmAlgo1, /RhythmAlgo2, /MarkovSettings, /ChordSettings   a settings pop-up
//                                       built and opened (closed outside the clock)
//   PopUps/NoteOnTolerance              the chord settings' "Note On" imprecision set to 16 or 8
//   Markov/LongestChain, Markov/BiggestLeap   the Markov settings' selectors: a chain of 9 or 4
//                                       notes, a leap of 7 or 12 semitones
//   ChordsHeader/SplitChord             Alt and a press inside the first chord's box
//   ChordsHeader/ChordSelector          the first box's chord chosen: minor, or major again
//
// Keys take the road a key press takes once the window's looper hands it on: the shortcut
// registry under the window lock; so do the roll's and the ruler's wheel. Wheel steps on the
// note toolbar are posted to the window; their rows wait until the step has run (the button's
// held look, which ends by itself a tenth of a second later, is left out of the clock, as the
// Undo button's is). Not here: the theme and shortcut import and export (each
// waits on a file dialog the user answers) and the Markov settings' menus and switch (each a
// control of its own kind; opening the panel is timed).
//
// Peer/PlainOperation is the same length's plain edit (EditorClickRoad.h); compare rows of
// one run only.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "bench/ui/ClickPhrases.h"
#include "bench/ui/EditorClickRoad.h"
#include "editor/harmony/UIChordController2.h"
#include "editor/harmony/UIChordsHeaderKV.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/app/KeyboardFocusHandler.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "editor/options/OptionTabs.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "ui/core/UIKeyboard.h"
#include "generators/melody/MarkovState.h"
#include "ui/options/UISliderControl2.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISelectorGroup.h"
#include "ui/widgets/UITabGroup.h"

namespace {

using click_phrases::AsInstalled;
using click_phrases::ChordABar;
using click_phrases::CountSelected;
using click_phrases::Deselect;
using click_phrases::Reinstall;
using click_phrases::SelectAll;
using click_phrases::SelectAllWithRoom;
using click_road::ClickRow;
using click_road::CountNotes;
using click_road::EvenTurn;
using click_road::Road;

NoteEditingToolbar& Notes(Road& road)
{
    return road.screen->NoteToolbar();
}

KestrovaToolbar& Bar(Road& road)
{
    return road.screen->Toolbar();
}

void Locked(Road& road, const std::function<void()>& work)
{
    if (!road.window->LockWindow())
        return;
    work();
    road.window->UnlockWindow();
}

// A key press as the window's looper hands it to the shortcut registry.
void Key(Road& road, int32 key, int32 modifiers = 0)
{
    Locked(road, [&] { road.editor->Shortcuts().HandleKey(key, modifiers, 0); });
}

template <typename Field> bool EveryNote(Road& road, Field field)
{
    for (const PhraseNoteEvent& event : road.Working().events) {
        if (!event.IsFree() && !field(event))
            return false;
    }
    return true;
}

void MirrorEveryNote(Road& road, int32)
{
    road.Click(Notes(road).mirrorV);
}

// While it lives the keyboard says Shift is held, as the roll asks it at a press.
class HeldShift : public UIKeyboardState {
public:
    HeldShift() { fPrevious = SetKeyboardState(this); }
    ~HeldShift() override { SetKeyboardState(fPrevious); }
    HeldShift(const HeldShift&) = delete;
    HeldShift& operator=(const HeldShift&) = delete;
    bool IsKeyDown(UIStateKey key) override { return key == UIStateKey::Shift; }
    bool IsLockOn(UIStateKey) override { return false; }

private:
    UIKeyboardState* fPrevious = nullptr;
};

// A wheel step on the note toolbar is posted to the window's tasks and its button shows itself
// pressed for a while after it. The user waits for the step's result, not for the held look
// to end: the click ends when a marker posted behind the step has run (the tasks run in the
// order they were posted, under the window lock).
void WheelAndWait(Road& road, UIButton* button, float delta)
{
    Locked(road, [&] { button->InvokeMouseWheelHandler(delta, 0); });
    std::atomic<bool> ran{false};
    road.screen->PostToWindow([&ran] {
        ran.store(true, std::memory_order_release);
        ran.notify_one();
    });
    ran.wait(false, std::memory_order_acquire);
}

// Outside the clock, after a wheel step: the held look ends (the window's task thread releases
// the button under the window lock, so it is read there), then the notes go back.
void ReleasedAndReinstalled(Road& road, UIButton* button, int32 bars)
{
    for (bool pressed = true; pressed;) {
        pressed = false; // and so without a window
        Locked(road, [&] { pressed = button->Value() != 0; });
        if (pressed)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Reinstall(road, bars);
}

// The eighths with velocity 30.
void QuietEighths(Road& road, int32 bars)
{
    PhraseNoteList notes = bench_phrases::Bars(bars);
    for (PhraseNoteEvent& event : notes.events)
        event.velocity = 30;
    road.Install(notes);
}

void InstallTwoNoteChords(Road& road, int32 bars)
{
    road.Install(click_phrases::TwoNoteChords(bars));
}

// The second note of the eighths: ticks 128 to 248, pitch 53.
PPoint OnTheNote(Road& road)
{
    return road.At(188, 53);
}

const PhraseNoteEvent* SecondNote(Road& road)
{
    int32 i = 0;
    for (const PhraseNoteEvent& event : road.Working().events) {
        if (!event.IsFree() && i++ == 1)
            return &event;
    }
    return nullptr;
}

void ChooseValue(Road& road, UIUniversalController2T<int>* field, int32 value)
{
    Locked(road, [&] {
        field->SetValue(value);
        field->onChange(field);
    });
}

int32 gFirstSnap = 0;
int32 gSelected = 0;
float gBefore = 0; // what a row's first click changes, before it
int32 gFirstGrid = 0;

// The Shortcuts registry runs its actions through the window's handlers; a pop-up's layer is
// closed outside the clock.
uint32 gLayer = 0;

void CloseLayer(Road& road, int32)
{
    Locked(road, [&] {
        if (layer_info* record = road.window->FindLayer(gLayer))
            road.window->CloseLayer(record, true, true);
    });
    gLayer = 0;
}

void OpenPopUp(Road& road, const std::function<UIElement*(OptionTabs&)>& build, const char* title)
{
    Locked(road, [&] {
        OptionTabs& tabs = road.screen->Tabs();
        gLayer = OptionTabs::OpenSettingsPanel(road.screen->TabButton(0), build(tabs), title);
    });
}

UISliderControl2* gTolerance = nullptr;
UIElement* gChordSettings = nullptr;

void BuildChordSettings(Road& road, int32)
{
    Locked(road, [&] {
        gChordSettings = road.screen->Tabs().PrepareChordMoreOptionMenu();
        gTolerance = click_road::FindIn<UISliderControl2>(gChordSettings,
                                                          [](UISliderControl2*) { return true; });
    });
}

// The Markov settings panel, built once for its field rows (it belongs to no window), and the
// selector in it with a help text.
UIElement* gMarkovSettings = nullptr;

void BuildMarkovSettings(Road& road, int32)
{
    if (gMarkovSettings == nullptr)
        Locked(road, [&] { gMarkovSettings = road.screen->Tabs().PrepareMarkovSettings(); });
}

template <typename T> UIValueSelector<T>* MarkovSelector(const char* help)
{
    if (gMarkovSettings == nullptr)
        return nullptr;
    return click_road::FindIn<UIValueSelector<T>>(gMarkovSettings, [help](UIValueSelector<T>* e) {
        return strcmp(e->PopUpHelp().String(), help) == 0;
    });
}

// The user's choice of `value` in a selector of the panel, as its arrows report it.
template <typename T> void ChooseInPanel(Road& road, const char* help, T value)
{
    Locked(road, [&] {
        if (UIValueSelector<T>* selector = MarkovSelector<T>(help)) {
            selector->SetValue(value);
            if (selector->onChange)
                selector->onChange(selector);
        }
    });
}

MarkovState StoredMarkov(Road& road)
{
    MarkovState state;
    road.document->ReadMarkovOptions(state);
    return state;
}

constexpr const char* kLongestChainHelp =
    "Longest continuous chain of notes from the original sequence";
constexpr const char* kBiggestLeapHelp = "Biggest leap allowed between notes (in semitones)";

BasicChord Triad(const char* name, int16 third)
{
    const int16 notes[] = {0, third, 7};
    BasicChord chord;
    chord.InitFromNotes(name, 3, notes, false);
    chord.fLength = 1024;
    return chord;
}

const ClickRow kRows[] = {
    {"Toolbar/Undo", MirrorEveryNote, [](Road& r, int32) { r.Click(Bar(r).undo); },
     [](Road& r, int32 bars) { return AsInstalled(r, bars); },
     [](Road& r, int32) { r.Click(Bar(r).redo); }},
    {"Toolbar/Redo",
     [](Road& r, int32 bars) {
         MirrorEveryNote(r, bars);
         r.Click(Bar(r).undo);
     },
     [](Road& r, int32) { r.Click(Bar(r).redo); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); },
     [](Road& r, int32) { r.Click(Bar(r).undo); }},
    {"Toolbar/Restart", nullptr, [](Road& r, int32) { r.Click(Bar(r).restart); },
     [](Road& r, int32) { return Bar(r).restartLayer != 0; },
     [](Road& r, int32) {
         Locked(r, [&] {
             if (layer_info* record = r.window->FindLayer(Bar(r).restartLayer))
                 r.window->CloseLayer(record, true, true);
         });
         Bar(r).restartLayer = 0;
     }},
    {"Toolbar/RestoreOriginalMIDI", MirrorEveryNote,
     [](Road& r, int32) { r.Click(Bar(r).restart, 1, 1, kModifierControl); },
     [](Road& r, int32 bars) { return AsInstalled(r, bars); }, MirrorEveryNote},
    {"Document/ResetDocument", nullptr,
     [](Road& r, int32) { Locked(r, [&] { r.document->ResetDocument(true); }); },
     [](Road& r, int32) { return CountNotes(r.Working()) == 0; }, Reinstall},
    {"Toolbar/Loop", nullptr, [](Road& r, int32) { r.Click(Bar(r).loop); },
     [](Road& r, int32) { return r.document->PreviewLoop(); }, nullptr},
    {"Keys/Loop", nullptr, [](Road& r, int32) { Key(r, 'L'); },
     [](Road& r, int32) { return r.document->PreviewLoop(); }, nullptr},
    {"Notes/VelocityDrag", nullptr,
     [](Road& r, int32) { r.DragVertically(Notes(r).velocity, {-20}); },
     [](Road& r, int32) {
         return EveryNote(r, [](const PhraseNoteEvent& e) { return e.velocity == 120; });
     },
     Reinstall, true},
    {"Notes/VelocityDoubleClick", QuietEighths,
     [](Road& r, int32) { r.Click(Notes(r).velocity, 1, 2); },
     [](Road& r, int32) {
         return EveryNote(r, [](const PhraseNoteEvent& e) { return e.velocity != 30; });
     },
     QuietEighths},
    {"Notes/VelocityWheel", nullptr, [](Road& r, int32) { WheelAndWait(r, Notes(r).velocity, 1); },
     [](Road& r, int32) {
         return EveryNote(r, [](const PhraseNoteEvent& e) { return e.velocity == 108; });
     },
     [](Road& r, int32 bars) { ReleasedAndReinstalled(r, Notes(r).velocity, bars); }},
    {"Notes/LengthDrag", nullptr, [](Road& r, int32) { r.DragVertically(Notes(r).lengths, {-20}); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); }, Reinstall, true},
    {"Notes/LengthDoubleClick", nullptr, [](Road& r, int32) { r.Click(Notes(r).lengths, 1, 2); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); }, Reinstall},
    {"Notes/LengthWheel", nullptr, [](Road& r, int32) { WheelAndWait(r, Notes(r).lengths, -1); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); },
     [](Road& r, int32 bars) { ReleasedAndReinstalled(r, Notes(r).lengths, bars); }},
    {"Notes/TransposeWheel", nullptr,
     [](Road& r, int32) { WheelAndWait(r, Notes(r).transpose, 1); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); },
     [](Road& r, int32 bars) { ReleasedAndReinstalled(r, Notes(r).transpose, bars); }},
    {"Notes/Select1", nullptr, [](Road& r, int32) { r.Click(Notes(r).select[0]); },
     [](Road& r, int32) { return Notes(r).select[0]->Value() != 0; }, nullptr},
    {"Notes/Select2", nullptr, [](Road& r, int32) { r.Click(Notes(r).select[1]); },
     [](Road& r, int32) { return Notes(r).select[1]->Value() != 0; }, nullptr},
    {"Notes/Select3", nullptr, [](Road& r, int32) { r.Click(Notes(r).select[2]); },
     [](Road& r, int32) { return Notes(r).select[2]->Value() != 0; }, nullptr},
    {"Notes/Snap", [](Road& r, int32) { gFirstSnap = r.Roll()->Snap(); },
     [](Road& r, int32) { ChooseValue(r, Notes(r).snap, EvenTurn() ? 256 : gFirstSnap); },
     [](Road& r, int32) { return r.Roll()->Snap() == 256; }, nullptr},
    {"Notes/Grid", [](Road& r, int32) { gFirstGrid = Notes(r).grid->GetValue(); },
     [](Road& r, int32) { ChooseValue(r, Notes(r).grid, EvenTurn() ? 256 : gFirstGrid); },
     [](Road& r, int32) { return r.Roll()->Grid() == 256; }, nullptr},
    {"Notes/Quantize",
     [](Road& r, int32) {
         r.document->quantize_division = 0; // quarter notes
         r.document->quantize_amount = 0;
         Notes(r).quantize->SetEnabled(true);
     },
     [](Road& r, int32) { r.DragVertically(Notes(r).quantize, {-200}); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); },
     [](Road& r, int32 bars) {
         Reinstall(r, bars);
         r.document->quantize_amount = 0;
         Notes(r).quantize->SetEnabled(true);
     },
     true},
    {"Keys/Delete", SelectAll, [](Road& r, int32) { Key(r, kKeyDelete); },
     [](Road& r, int32) { return CountNotes(r.Working()) == 0; },
     [](Road& r, int32 bars) {
         Reinstall(r, bars);
         SelectAll(r, bars);
     }},
    {"Keys/DeselectAll", SelectAll, [](Road& r, int32) { Key(r, 'D', kModifierControl); },
     [](Road& r, int32) { return CountSelected(r) == 0; }, SelectAll},
    {"Keys/MoveSelection", SelectAllWithRoom,
     [](Road& r, int32) { Key(r, EvenTurn() ? kKeyRight : kKeyLeft); },
     [](Road& r, int32) { return SecondNote(r)->position != 128; }, nullptr},
    {"Keys/TransposeSelection", SelectAll,
     [](Road& r, int32) { Key(r, EvenTurn() ? kKeyUp : kKeyDown); },
     [](Road& r, int32) { return SecondNote(r)->pitch != 53; }, nullptr},
    {"Keys/Lock", SelectAll, [](Road& r, int32) { Key(r, 'K'); },
     [](Road& r, int32) {
         return EveryNote(r, [](const PhraseNoteEvent& e) { return e.IsLocked(); });
     },
     [](Road& r, int32) { Key(r, 'U'); }},
    {"Keys/Unlock",
     [](Road& r, int32 bars) {
         SelectAll(r, bars);
         Key(r, 'K');
     },
     [](Road& r, int32) { Key(r, 'U'); },
     [](Road& r, int32) {
         return EveryNote(r, [](const PhraseNoteEvent& e) { return !e.IsLocked(); });
     },
     [](Road& r, int32) { Key(r, 'K'); }},
    {"Keys/UnlockAll",
     [](Road& r, int32 bars) {
         SelectAll(r, bars);
         Key(r, 'K');
     },
     [](Road& r, int32) { Key(r, 'U', kModifierControl); },
     [](Road& r, int32) {
         return EveryNote(r, [](const PhraseNoteEvent& e) { return !e.IsLocked(); });
     },
     [](Road& r, int32 bars) {
         SelectAll(r, bars);
         Key(r, 'K');
     }},
    {"Keys/Mirror", nullptr, [](Road& r, int32) { Key(r, 'H'); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); }, nullptr},
    {"Roll/ShiftClickChord", InstallTwoNoteChords,
     [](Road& r, int32) {
         HeldShift shift;
         r.Click(OnTheNote(r), 1, 1, kModifierShift);
     },
     [](Road& r, int32) {
         gSelected = CountSelected(r);
         return gSelected >= 2;
     },
     Deselect},
    {"Roll/SplitNote", nullptr, [](Road& r, int32) { r.Click(OnTheNote(r), 1, 1, kModifierAlt); },
     [](Road& r, int32 bars) { return CountNotes(r.Working()) == 8 * bars + 1; }, Reinstall},
    {"Roll/ZoomRows", [](Road& r, int32) { gBefore = r.Roll()->RowHeight(); },
     [](Road& r, int32) {
         Locked(r, [&] {
             r.Roll()->MouseWheel(click_road::Middle(r.Roll()), EvenTurn() ? 1.0f : -1.0f,
                                  kModifierControl);
         });
     },
     [](Road& r, int32) { return r.Roll()->RowHeight() != gBefore; }, nullptr},
    {"Ruler/Scroll", [](Road& r, int32) { gBefore = r.screen->TimelineView()->HorizontalScroll(); },
     [](Road& r, int32) {
         // The middle of the ruler's visible band: the roll is as wide as the whole phrase, and
         // the middle of a long one lies outside the window, where no user can turn a wheel.
         UITimelineView* ruler = r.screen->TimelineView();
         const PRect band = ruler->RulerBand();
         const PPoint onTheRuler{std::floor((band.left + band.right) / 2),
                                 std::floor((band.top + band.bottom) / 2)};
         Locked(r, [&] { ruler->MouseWheel(onTheRuler, EvenTurn() ? 1.0f : -1.0f, 0); });
     },
     [](Road& r, int32) { return r.screen->TimelineView()->HorizontalScroll() != gBefore; },
     nullptr},
    {"Tabs/Option", nullptr,
     [](Road& r, int32) { r.Click(r.screen->TabButton(EvenTurn() ? 1 : 0)); },
     [](Road& r, int32) { return r.screen->OptionSelector()->SelectedIndex() == 1; }, nullptr},
    {"MainTabs/Settings", nullptr,
     [](Road& r, int32) {
         Locked(r, [&] { r.editor->MainTabs()->SelectTab(EvenTurn() ? 1 : 0); });
     },
     [](Road& r, int32) { return r.editor->MainTabs()->selectedTab == 1; }, nullptr},
    {"MainTabs/Support", nullptr,
     [](Road& r, int32) {
         Locked(r, [&] { r.editor->MainTabs()->SelectTab(EvenTurn() ? 2 : 0); });
     },
     [](Road& r, int32) { return r.editor->MainTabs()->selectedTab == 2; }, nullptr},
    {"PopUps/RhythmAlgo1", nullptr,
     [](Road& r, int32) {
         OpenPopUp(
             r, [](OptionTabs& t) { return t.PrepareAlgoOptionMenu(1); }, "Algo #1");
     },
     [](Road&, int32) { return gLayer != 0; }, CloseLayer},
    {"PopUps/RhythmAlgo2", nullptr,
     [](Road& r, int32) {
         OpenPopUp(
             r, [](OptionTabs& t) { return t.PrepareAlgoOptionMenu(2); }, "Algo #2");
     },
     [](Road&, int32) { return gLayer != 0; }, CloseLayer},
    {"PopUps/MarkovSettings", nullptr,
     [](Road& r, int32) {
         OpenPopUp(
             r, [](OptionTabs& t) { return t.PrepareMarkovSettings(); }, "Markov");
     },
     [](Road&, int32) { return gLayer != 0; }, CloseLayer},
    {"Markov/LongestChain", BuildMarkovSettings,
     [](Road& r, int32) { ChooseInPanel<int>(r, kLongestChainHelp, EvenTurn() ? 9 : 4); },
     [](Road& r, int32) { return StoredMarkov(r).longestChain == 9; }, nullptr},
    {"Markov/BiggestLeap", BuildMarkovSettings,
     [](Road& r, int32) {
         ChooseInPanel<short>(r, kBiggestLeapHelp, short(EvenTurn() ? 7 : 12));
     },
     [](Road& r, int32) { return StoredMarkov(r).biggestLeap == 7; }, nullptr},
    {"PopUps/ChordSettings", nullptr,
     [](Road& r, int32) {
         OpenPopUp(
             r, [](OptionTabs& t) { return t.PrepareChordMoreOptionMenu(); }, "Chords");
     },
     [](Road&, int32) { return gLayer != 0; }, CloseLayer},
    {"PopUps/NoteOnTolerance", BuildChordSettings,
     [](Road& r, int32) {
         Locked(r, [&] {
             if (gTolerance == nullptr)
                 return;
             gTolerance->SetValue(EvenTurn() ? 16.0f : 8.0f);
             gTolerance->onChange(gTolerance, 0);
         });
     },
     [](Road& r, int32) { return r.document->NoteOnTolerance() == 16; }, nullptr},
    {"ChordsHeader/SplitChord", ChordABar,
     [](Road& r, int32) {
         UIChordsHeaderKV* header = r.screen->ChordsHeader();
         if (header->CountBoxes() > 0)
             r.Click(header->BoxAt(0), 1, 1, kModifierAlt);
     },
     [](Road& r, int32 bars) { return r.document->Chords().CountChords() == bars + 1; }, ChordABar},
    {"ChordsHeader/ChordSelector", ChordABar,
     [](Road& r, int32) {
         UIChordsHeaderKV* header = r.screen->ChordsHeader();
         const BasicChord chord = EvenTurn() ? Triad("Cm", 3) : Triad("C", 4);
         Locked(r, [&] {
             if (header->CountBoxes() > 0)
                 header->BoxAt(0)->Controller()->SetChord(&chord, true);
         });
     },
     [](Road& r, int32) {
         const auto& chords = r.document->Chords().Chords();
         const BasicChord major = Triad("C", 4);
         return chords.Count() > 0 && !chords.ItemAt(0)->HasSameNotes(&major, nullptr);
     },
     nullptr},
    // Last: the ruler's poller it starts keeps polling after the preview stops, and its sleeps
    // would spin under the free-running clock of the drag rows.
    {"Keys/PlayWithComposition", nullptr,
     [](Road& r, int32) { Key(r, kKeySpace, kModifierControl); },
     [](Road& r, int32) { return r.document->IsPreviewing(); }, nullptr},
};

// The rows of a few microseconds a click. The scripted window records every redraw it is asked
// for, and a million clicks would leave it a hundred megabytes of them: these rows take a fixed
// number of clicks.
bool IsQuick(const char* name)
{
    for (const char* quick :
         {"Toolbar/Restart", "Toolbar/Loop", "Keys/Loop", "Keys/PlayWithComposition",
          "Notes/Select", "Notes/Snap", "Notes/Grid", "Keys/DeselectAll", "Keys/Lock",
          "Keys/Unlock", "Roll/ZoomRows", "Tabs/Option", "PopUps/NoteOnTolerance", "Markov/"}) {
        if (strncmp(name, quick, strlen(quick)) == 0)
            return true;
    }
    return false;
}

// The note toolbar's wheel rows wait out the held look after every click, outside the clock.
constexpr int32 kHeldLookIterations = 40;

// Every row at every phrase length. The iterations follow the clock on the wall: the rows
// that wait (a button's held look, a wheel step posted, the ruler's steps) would otherwise
// run for minutes to gather half a second of CPU.
int RegisterRows()
{
    for (const ClickRow& row : kRows) {
        auto* benchmark = benchmark::RegisterBenchmark(row.name, click_road::RunRow, row)
                              ->Apply(bench_phrases::PhraseLengths)
                              ->Unit(benchmark::kMicrosecond)
                              ->MeasureProcessCPUTime()
                              ->UseRealTime();
        if (IsQuick(row.name))
            benchmark->Iterations(20000);
        else if (strstr(row.name, "Wheel") != nullptr && strncmp(row.name, "Notes/", 6) == 0)
            benchmark->Iterations(kHeldLookIterations); // each waits out its look unclocked
    }
    return 0;
}

const int kRegistered = RegisterRows();

} // namespace

CLICK_ROAD_PEER();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    // The pop-up panels built for the tolerance and the Markov rows belong to no window.
    delete gChordSettings;
    delete gMarkovSettings;
    benchmark::Shutdown();
    return 0;
}
