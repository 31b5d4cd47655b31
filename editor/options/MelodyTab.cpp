// The "Melody" tab: a new melody over the phrase's rhythm from the melody generator, and
// random pitch offsets on a number of notes.
//
// The generator's settings (steps and leaps, repetition, note range, the allowed chord
// degrees) only store: they are fields of the document context that are not saved, read by
// the next "Generate melody". The sliders hold them in 0..1, the range the context takes and
// turns into the generator's percentages itself; nothing here scales them.
//
// The note count of the pitch offsets is saved with the document and runs the offsets again
// when they ran last, from the notes before that run with the same draws.
#include "editor/options/OptionTabsPrivate.h"
#include "plugin/KestrovaContext.h"
#include "ui/options/UISliderControl2.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace option_tabs;

constexpr const char* kSliderSample = "Min   1024/1024      1/16";
constexpr uint16 kMinWidthProperty = 0x0400;
constexpr uint32 kChordNotesStyle = 0x1C04;
constexpr float kRangeLowest = 36;  // C2
constexpr float kRangeHighest = 84; // C6
constexpr float kRangeGap = 12;     // an octave at least
constexpr int16 kMostOffsetNotes = 50;
constexpr float kSettingsIconScale = 0.9f;

constexpr const char* kStepsHelp =
    "The melody consist of steps (jump to previous or next scale note)\nand leaps (bigger jumps "
    "on the scale up or down).\nYou can set the proportion of steps and leaps.\n100% means only "
    "steps, 0% means only leaps will be used.";
constexpr const char* kRepetitionHelp =
    "The probability of repeating the previous melody note.\nMelodies often have repeated notes.";
constexpr const char* kRangeHelp = "Melody note range. The range should be at least one octave.";

// A labelled 0..1 slider over a float field that it only stores into; a reload of `panel`
// shows the field again.
UIElement* RatioSlider(OptionTabs::Panel* panel, const char* label, const char* minText,
                       const char* maxText, const char* help, float& field)
{
    auto* slider = new UISliderControl2(nullptr, "%0F %%", 0, 1, minText, maxText, 0);
    slider->SetValue(field);
    panel->OnReload([slider, &field] { slider->SetValue(field); });
    slider->SetPopUpHelp(help);
    FixWidthToText(slider, kSliderSample);
    slider->onChange = [&field](UISliderControl2* s, uint8) { field = s->value; };
    return new UILabelGroup(label, UILabelGroup::kAligned, slider);
}

} // namespace

UIElement* OptionTabs::CreateKestrovaMelodyOptions()
{
    KestrovaContext& c = fContext;
    KestrovaOptions& o = c.Options();
    Panel* panel = NewPanel("melody options");

    // ---- 1: the generator and its settings ----
    UIElement* row = Row(false);
    UIButton* generate = MakeOptionButton("['flsh'] Generate melody",
                                          "Generate the melody.\nLocked notes will be preserved.",
                                          [this](UIButton*) { fContext.GenerateMelody(); });
    generate->SetName(kGenerateMelodyName);
    row->AddChild(generate);
    row->AddChild(
        RatioSlider(panel, "Steps/leaps:", "Leaps", "Steps", kStepsHelp, c.melody_step_leap));
    row->AddChild(Gap());
    row->AddChild(
        RatioSlider(panel, "Repetition:", "Never", "Always", kRepetitionHelp, c.melody_repetition));
    row->AddChild(Gap());
    auto* range = new UISliderControl2(nullptr, "%s", kRangeLowest, kRangeHighest, "[b]C[/b]2",
                                       "[b]C[/b]6", kSliderTwoThumbs);
    range->gap = kRangeGap;
    range->SetValueRange(float(c.melody_range_low), float(c.melody_range_high));
    panel->OnReload([range, &c] {
        range->SetValueRange(float(c.melody_range_low), float(c.melody_range_high));
    });
    range->SetPopUpHelp(kRangeHelp);
    FixWidthToText(range, kSliderSample);
    range->SetLayoutProperty(kMinWidthProperty, TextWidth(kSliderSample));
    range->onChange = [this](UISliderControl2* s, uint8) {
        fContext.melody_range_low = int32(s->value);
        fContext.melody_range_high = int32(s->value2);
    };
    row->AddChild(new UILabelGroup("Note Range:", UILabelGroup::kAligned, range));
    panel->AddChild(row);

    // ---- 2: the allowed chord degrees ----
    row = Row(false);
    row->AddChild(WideGap());
    row->AddChild(Label("Chord notes: "));
    auto* degrees =
        new UIUniversalControllerT<short>(UIUniversalControllerBase::kModeMask, kChordNotesStyle);
    const struct {
        const char* label;
        short bit;
    } degreeBits[] = {{"Root", 1}, {"2nd/9th", 2},   {"3rd", 4}, {"4th/11th", 8},
                      {"5th", 16}, {"6th/13th", 32}, {"7th", 64}};
    for (const auto& d : degreeBits)
        degrees->AddValue(d.label, d.bit);
    degrees->SetSizeLimits(-1, -1, -1, -1.0f, kWeightFixed, 0.5f);
    degrees->SetPopUpHelp("Select allowed melody notes for the current chord");
    degrees->SetVariable(&c.melody_chord_notes);
    panel->OnReload([degrees, &c] { degrees->SetVariable(&c.melody_chord_notes); });
    row->AddChild(degrees);
    row->AddChild(WideGap());
    row->AddChild(MakeSettingsButton(
        "More melody settings", "More melody settings",
        [this] { return PrepareOtherMelodyOptions(); }, kSettingsIconScale));
    panel->AddChild(row);

    panel->AddChild(new UIBorder(1));

    // ---- 3: random pitch offsets ----
    row = Row(true);
    row->AddChild(MakeOptionButton(
        "['flsh'] Randomize pitches",
        "Use one of the enabled pitch offsets on random notes.\nYou can use diatonic offsets (in "
        "scale steps) or chromatic offsets (in semitones).",
        [this](UIButton* b) { fContext.RandomizePitches(!ControlHeld(b), true); }));
    ClampField<int16>(o.pitch_offset_note_count, 0, kMostOffsetNotes);
    auto* count = Choice<short>("The number of notes to apply random pitch transposition on");
    count->AddValue("For all notes", 0);
    count->AddValue("For 1 note", 1);
    for (int32 n = 2; n <= kMostOffsetNotes; n++)
        count->AddValueString(PString::Format("For %d notes", int(n)), short(n));
    panel->OnReload([count, &o] {
        ClampField<int16>(o.pitch_offset_note_count, 0, kMostOffsetNotes);
        count->UpdateText();
    });
    Bound(count, &o.pitch_offset_note_count)->onChange = [this](auto*) {
        if (fContext.LastOperation() == KestrovaContext::kPitchOffsetOperation)
            fContext.RandomizePitches(true, false);
    };
    row->AddChild(count);
    row->AddChild(Gap());
    row->AddChild(MakeSettingsButton(
        "More pitch offset settings", "More pitch offset settings",
        [this] { return PreparePitchOffsetMoreOptionMenu(); }, kSettingsIconScale));
    row->AddChild(Gap());
    panel->AddChild(row);
    return panel;
}
