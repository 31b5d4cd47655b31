// The clicks of the two toolbars and the Chords tab's "Make monophonic" over the built editor,
// at 4, 16 and 64 bars of eighths (microseconds of CPU per click, the window not redrawn):
//
//   Notes/MirrorHorizontally, Notes/MirrorVertically   the note toolbar's mirrors, alternately
//                                                      there and back
//   Notes/Lock, Notes/Unlock                           every note selected and locked, or
//                                                      unlocked again
//   Notes/Transpose                                    the transposition drag, two scale steps up
//   Chords/MakeMonophonic                              a phrase of two-note chords made single
//   Toolbar/Scale                                      the scale controller set to A minor or C
//                                                      major, alternately
//   Toolbar/Tempo, Toolbar/Signature, Toolbar/Length   90 or 120 BPM; 3/4 or 4/4; a beat
//                                                      shorter or back, alternately
//   Toolbar/PreviewStartOrStop                         the preview button, starting and stopping
//   Toolbar/SavePreset, Toolbar/LoadPreset             a saved phrase written to the run's data
//                                                      folder (and deleted outside the clock),
//                                                      one read back
//
// Peer/PlainOperation is the same length's plain edit (EditorClickRoad.h); a row's growth is
// its 64-bar figure over its 4-bar one.
#include <benchmark/benchmark.h>

#include "bench/ui/ClickPhrases.h"
#include "bench/ui/EditorClickRoad.h"
#include "database/GenericPresetDB.h"
#include "editor/harmony/UIScaleController2.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "music/Scale.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISelectorGroup.h"

namespace {

using click_phrases::AsInstalled;
using click_phrases::Reinstall;
using click_phrases::SelectAll;
using click_phrases::TwoNoteChords;
using click_road::ClickRow;
using click_road::Road;

constexpr int32 kChordsTab = 5;

NoteEditingToolbar& Notes(Road& road)
{
    return road.screen->NoteToolbar();
}

KestrovaToolbar& Bar(Road& road)
{
    return road.screen->Toolbar();
}

bool EveryNote(Road& road, bool locked)
{
    for (const PhraseNoteEvent& event : road.Working().events) {
        if (!event.IsFree() && event.IsLocked() != locked)
            return false;
    }
    return true;
}

UIButton* gMonophonic = nullptr;

void ShowChordsTab(Road& road, int32 bars)
{
    road.Install(TwoNoteChords(bars));
    if (road.window->LockWindow()) {
        road.screen->OptionSelector()->Select(kChordsTab);
        road.window->UnlockWindow();
    }
    road.LayOut();
    gMonophonic = click_road::FindIn<UIButton>(road.screen->Panel(), [](UIButton* button) {
        return button->Label() == PString("Make monophonic");
    });
}

Scale NamedScale(const char* name, int32 root)
{
    Scale scale;
    scale.InitFromName(name);
    scale.root = root;
    scale.UpdateDegreeTable();
    return scale;
}

// The first of a row's two alternating states.
bool Flip()
{
    return click_road::EvenTurn();
}

void LockedDo(Road& road, const std::function<void()>& work)
{
    if (!road.window->LockWindow())
        return;
    work();
    road.window->UnlockWindow();
}

void FixedPresetClock(Road& road, int32)
{
    Bar(road).clock = [] { return std::time_t(1700000000); };
}

void DeletePresets(Road& road, int32)
{
    GenericPresetDB* store = road.document->DocumentPresets();
    while (store != nullptr && store->Presets().Count() > 0) {
        const PString name = store->Presets().ItemAt(0)->name;
        store->DeletePreset("", name);
    }
}

PString gSaved;

const ClickRow kRows[] = {
    {"Notes/MirrorHorizontally", nullptr, [](Road& r, int32) { r.Click(Notes(r).mirrorH); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); }, nullptr},
    {"Notes/MirrorVertically", nullptr, [](Road& r, int32) { r.Click(Notes(r).mirrorV); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); }, nullptr},
    {"Notes/Lock", SelectAll, [](Road& r, int32) { r.Click(Notes(r).lock); },
     [](Road& r, int32) { return EveryNote(r, true); },
     [](Road& r, int32 bars) {
         Reinstall(r, bars);
         SelectAll(r, bars);
     }},
    {"Notes/Unlock",
     [](Road& r, int32 bars) {
         SelectAll(r, bars);
         r.Click(Notes(r).lock);
     },
     [](Road& r, int32) { r.Click(Notes(r).unlock); },
     [](Road& r, int32) { return EveryNote(r, false); },
     [](Road& r, int32) { r.Click(Notes(r).lock); }},
    {"Notes/Transpose", nullptr,
     [](Road& r, int32) { r.DragVertically(Notes(r).transpose, {-25}); },
     [](Road& r, int32 bars) { return !AsInstalled(r, bars); }, Reinstall, true},
    {"Chords/MakeMonophonic", ShowChordsTab,
     [](Road& r, int32) {
         if (gMonophonic != nullptr)
             r.Click(gMonophonic);
     },
     [](Road& r, int32 bars) {
         return gMonophonic != nullptr && click_road::CountNotes(r.Working()) == 8 * bars;
     },
     [](Road& r, int32 bars) { r.Install(TwoNoteChords(bars)); }},
    {"Toolbar/Scale", nullptr,
     [](Road& r, int32) {
         const Scale scale = Flip() ? NamedScale("Minor", 9) : NamedScale("Major", 0);
         LockedDo(r, [&] { r.screen->ScaleController()->SetScale(&scale, true); });
     },
     [](Road& r, int32) {
         const Scale minor = NamedScale("Minor", 9);
         return r.Roll()->GetScale().IsSameAs(&minor);
     },
     nullptr},
    {"Toolbar/Tempo", nullptr,
     [](Road& r, int32) {
         LockedDo(r, [&] {
             Bar(r).tempo->tempo = Flip() ? 90.0f : 120.0f;
             Bar(r).tempo->onChange(Bar(r).tempo);
         });
     },
     [](Road& r, int32) { return r.document->Tempo() == 90.0f; }, nullptr},
    {"Toolbar/Signature", nullptr,
     [](Road& r, int32) {
         const Signature signature = Flip() ? Signature{3, 4} : Signature{4, 4};
         LockedDo(r, [&] { Bar(r).signature->SetSignature(signature, true); });
     },
     [](Road& r, int32) { return r.document->GetSignature().numerator == 3; }, nullptr},
    {"Toolbar/Length", nullptr,
     [](Road& r, int32 bars) {
         LockedDo(r, [&] {
             Bar(r).length->SetValue(Flip() ? 4 * bars - 1 : 4 * bars);
             Bar(r).length->onChange(Bar(r).length);
         });
     },
     [](Road& r, int32 bars) {
         return r.document->Phrase()->definition.length == 1024 * bars - 256;
     },
     nullptr},
    {"Toolbar/PreviewStartOrStop", nullptr, [](Road& r, int32) { r.Click(Bar(r).preview); },
     [](Road& r, int32) { return r.document->IsPreviewing(); }, nullptr},
    {"Toolbar/SavePreset", FixedPresetClock, [](Road& r, int32) { r.Click(Bar(r).presets); },
     [](Road& r, int32) {
         GenericPresetDB* store = r.document->DocumentPresets();
         return store != nullptr && store->Presets().Count() == 1;
     },
     DeletePresets},
    {"Toolbar/LoadPreset",
     [](Road& r, int32 bars) {
         FixedPresetClock(r, bars);
         DeletePresets(r, bars);
         Bar(r).SavePreset();
         GenericPresetDB* store = r.document->DocumentPresets();
         gSaved = store != nullptr && store->Presets().Count() > 0
                      ? store->Presets().ItemAt(0)->name
                      : PString();
         r.Install(PhraseNoteList());
     },
     [](Road& r, int32) { Bar(r).LoadPreset(gSaved); },
     [](Road& r, int32 bars) { return AsInstalled(r, bars); }, nullptr},
};

const int kRegistered = click_road::RegisterRows(kRows);

} // namespace

CLICK_ROAD_PEER();

BENCHMARK_MAIN();
