// The "Chords" tab: voicings of the phrase's chords, a random progression, new chords formed
// from repeated ones, chord notes added and removed, and a polyphonic phrase made
// monophonic.
//
// Most of it only makes sense for a polyphonic phrase: the voicing, progression and
// monophonic rows join the polyphonic group and the label saying so the monophonic one, so a
// monophonic phrase shows the label and the add/remove row only. The add/remove row is in
// neither group.
//
// The sliders and the chord count only store; the next click uses them. The new-chords
// count forms the chords again when that ran last, from the notes before it with the same
// draws.
#include "editor/options/OptionTabsPrivate.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "ui/options/UISliderControl2.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace option_tabs;

constexpr int32 kFormNewChordsOperation = 13;
constexpr int32 kMonophonicOperation = 35;
constexpr const char* kSliderSample = "Min     Density: 100 %      Max";

UISliderControl2* RatioSlider(OptionTabs::Panel* panel, const char* format, const char* help,
                              float& field)
{
    auto* slider = new UISliderControl2(nullptr, format, 0, 1, "Min", "Max", 0);
    slider->SetValue(field);
    panel->OnReload([slider, &field] { slider->SetValue(field); });
    slider->SetPopUpHelp(help);
    FixWidthToText(slider, kSliderSample);
    slider->onChange = [&field](UISliderControl2* s, uint8) { field = s->value; };
    return slider;
}

} // namespace

UIElement* OptionTabs::CreateKestrovaChordsOptions()
{
    KestrovaContext& c = fContext;
    KestrovaOptions& o = c.Options();
    Panel* panel = NewPanel("chord options");
    panel->SetSpacing(0);

    UIString* polyphonicOnly = Label("Options displayed for polyphonic phrase only");
    panel->AddChild(polyphonicOnly);
    AddToMonophonicGroup(panel, polyphonicOnly);

    // ---- voicing ----
    UIElement* row = Row(true);
    row->AddChild(MakeOptionButton(
        "Extend voicing['down']",
        "Add a voicing note below the lowest note\n(unless the lowest note is locked)",
        [this](UIButton*) { fContext.ExtendVoicingDown(); }));
    row->AddChild(MakeOptionButton(
        "['flsh'] Widen voicing",
        "Select the voicing with the biggest distance between pitches\nbased on 'density' and "
        "'note range' (only the unlocked notes)",
        [this](UIButton*) { fContext.ApplyVoicing(1); }));
    row->AddChild(MakeOptionButton("['flsh'] Randomize voicing",
                                   "Create random chord voicing based on 'density' and 'note "
                                   "range'\n(only the unlocked notes)",
                                   [this](UIButton*) { fContext.ApplyVoicing(0); }));
    row->AddChild(Gap());
    row->AddChild(RatioSlider(panel, "Density: %0F %%",
                              "This value determines the number of voicing notes to use",
                              o.voicing_density));
    row->AddChild(Gap());
    row->AddChild(RatioSlider(panel, "Note range: %0F %%",
                              "The distance between the lowest and highest allowed chord note.",
                              o.voicing_note_range));
    row->AddChild(Gap());
    row->AddChild(MakeSettingsButton("More chord settings", "More chord settings",
                                     [this] { return PrepareChordMoreOptionMenu(); }));
    panel->AddChild(row);
    AddToPolyphonicGroup(panel, row);

    // ---- progression and new chords ----
    row = Row(true);
    row->AddChild(MakeOptionButton("['flsh'] Randomize progression",
                                   "Use a random chord progression based on the 'chords count'.",
                                   [this](UIButton*) { fContext.RandomizeProgression(); }));
    row->AddChild(Label("using chords:"));
    row->AddChild(Gap());
    auto* chordCount = Choice<short>(
        "The number of chords to use for the progression.\n'Same' means keeping the harmonic "
        "rhythm.");
    chordCount->AddValue("Same", 0);
    chordCount->AddValue("2", 2);
    chordCount->AddValue("3", 3);
    chordCount->AddValue("4", 4);
    chordCount->AddValue("5+", 5);
    Bound(chordCount, &o.progression_chord_count);
    panel->OnReload([chordCount] { chordCount->UpdateText(); });
    row->AddChild(chordCount);
    row->AddChild(WideGap());
    row->AddChild(MakeOptionButton(
        "['flsh'] Form new chords:",
        "Change some chord notes to form another chord.\nThis is not always possible, only when "
        "chords are repeated.",
        [this](UIButton* b) { fContext.FormNewChords(!ControlHeld(b), true); }));
    row->AddChild(Gap());
    auto* newChords =
        Choice<short>("The number of chords to add (where there are repeated chord notes).");
    for (int32 n = 1; n <= 6; n++)
        newChords->AddValueString(PString::Format("%d", int(n)), short(n));
    Bound(newChords, &o.new_chords_count)->onChange = [this](auto*) {
        if (fContext.LastOperation() == kFormNewChordsOperation)
            fContext.FormNewChords(true, false);
    };
    panel->OnReload([newChords] { newChords->UpdateText(); });
    row->AddChild(newChords);
    row->AddChild(Gap());
    panel->AddChild(row);
    AddToPolyphonicGroup(panel, row);

    // ---- chord notes added and removed, for every phrase ----
    row = Row(true);
    row->AddChild(Label("Add/remove notes:"));
    const struct {
        const char* caption;
        const char* help;
        int32 interval; // 0: remove, `side` says where
        int32 side;
    } noteButtons[] = {
        {"+3rd['down']", "Add a 3rd note below the lowest note\n(3 or b3 depending on the scale)",
         -3, 0},
        {"+5th['down']",
         "Add a 5th note below the lowest note\n(5, b5 or #5 depending on the scale)", -5, 0},
        {"+7th['down']", "Add a 7th note below the lowest note\n(7 or b7 depending on the scale)",
         -7, 0},
        {"[c:FF0000]['clea'][/c] Lowest", "Remove the lowest notes", 0, -1},
        {"+3rd['up!!']", "Add a 3rd note above the highest note\n(3 or b3 depending on the scale)",
         3, 0},
        {"+5th['up!!']",
         "Add a 5th note above the highest note\n(5, b5 or #5 depending on the scale)", 5, 0},
        {"+7th['up!!']", "Add a 7th note above the highest note\n(7 or b7 depending on the scale)",
         7, 0},
        {"[c:FF0000]['clea'][/c] Highest", "Remove the highest notes", 0, 1},
    };
    for (const auto& b : noteButtons) {
        const int32 interval = b.interval;
        const int32 side = b.side;
        row->AddChild(MakeOptionButton(b.caption, b.help, [this, interval, side](UIButton*) {
            if (interval != 0)
                fContext.AddChordIntervalNotes(interval);
            else
                fContext.RemoveOuterNotes(side);
        }));
    }
    panel->AddChild(row);

    // ---- monophonic ----
    row = Row(true);
    row->AddChild(MakeOptionButton("Make monophonic",
                                   "Remove parallel notes to make a monophonic phrase.",
                                   [this](UIButton*) { MakeMonophonic(); }));
    panel->AddChild(row);
    AddToPolyphonicGroup(panel, row);

    // The groups show what the phrase in the document asks for from the start.
    auto switchGroups = [this] { SwitchEditorGroup(fContext.IsMonophonic()); };
    switchGroups();
    panel->OnReload(switchGroups);
    return panel;
}

// Parallel notes go (of the selected notes only when some are selected); the result is one
// undo step like every operation's.
void OptionTabs::MakeMonophonic()
{
    fContext.TakeSnapshot(kMonophonicOperation, 1, 1);
    PhraseNoteList& working = fContext.Phrase()->workingNotes;
    bool selected = false;
    for (const PhraseNoteEvent& event : working.events) {
        if (!event.IsFree() && event.IsSelected()) {
            selected = true;
            break;
        }
    }
    working.RemoveParallelNotes(selected, fContext.NoteOnTolerance());
    fContext.FinishOperation();
    fContext.CommitToHistory();
}
