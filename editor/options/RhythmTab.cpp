// The "Rhythm" tab: five steps that move note starts, lengths and rests without a new
// rhythm, each with an amount, a seed of its own and its settings, all fields of the
// document context's rhythm-seed record; and a row that takes the rests of a dropped MIDI
// file.
//
// Every control ends in ApplyNewRhythm, which applies the whole record to the notes as they
// were before the first change of the series (operation 50). That is why the tab needs no
// state of its own: the five steps act together because the snapshot is taken once, the
// same settings give the same notes because every step draws from its own seed, and "None"
// everywhere gives the snapshot back. Only the dice change a seed.
//
// The length and rest offset sliders change meaning with their mode ("Set" a length or a
// rest, or a change of one), so a mode change first reshapes its slider and clamps the
// stored offset into the new range before the record is applied.
#include "editor/options/OptionTabsPrivate.h"
#include "framework/Random.h"
#include "phrase/TimingTransform.h"
#include "plugin/KestrovaContext.h"
#include "ui/core/PFontManager.h"
#include "ui/options/StaticOptionSpecs.h"
#include "ui/options/UISliderControl2.h"
#include "ui/options/UIspecControls.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIDropTarget.h"

namespace {

using namespace option_tabs;

constexpr float kRowSpacing = 0.2f; // font sizes between the rows

constexpr const char* kUseRestsHelp =
    "Extract the rests between notes from a MIDI file and apply them on the current phrase";
constexpr const char* kRandomizeRestsHelp =
    "The rests in the dropped MIDI file is used in a random order";
constexpr const char* kRestsDropHelp =
    "Drop a MIDI file here!\nRests are extracted from the first track that contains notes.";

// The slider a descriptor built, whether or not it sits in a label row.
UISliderControl2* SliderIn(UIElement* built)
{
    if (auto* slider = dynamic_cast<UISliderControl2*>(built))
        return slider;
    for (int32 i = 0; built != nullptr && i < built->CountChildren(); i++) {
        if (auto* slider = dynamic_cast<UISliderControl2*>(built->ChildAt(i)))
            return slider;
    }
    return nullptr;
}

void ShapeSlider(UISliderControl2* slider, float minimum, float maximum, const char* minText,
                 const char* maxText, const char* help)
{
    slider->minValue = minimum;
    slider->maxValue = maximum;
    slider->SetMinMaxTexts(minText, maxText);
    slider->SetPopUpHelp(help);
}

} // namespace

void SetupLengthOffsetSlider(TimingTransform& record, UISliderControl2* slider)
{
    if (record.lengthMode != 0) {
        ShapeSlider(slider, -512, 512, "-2/4", "+2/4",
                    "Change the note lengths by the specified amount.");
        ClampField<int32>(record.lengthOffset, -512, 512);
    } else {
        ShapeSlider(slider, 32, 1024, "1/32", "4/4", "Set note lengths.");
        ClampField<int32>(record.lengthOffset, 32, 1024);
    }
    slider->SetValue(float(record.lengthOffset));
}

void SetupRestOffsetSlider(TimingTransform& record, UISliderControl2* slider)
{
    if (record.restMode != 0) {
        ShapeSlider(slider, -512, 512, "-2/4", "+2/4", "Change the rests by the specified amount.");
        ClampField<int32>(record.restOffset, -512, 512);
    } else {
        ShapeSlider(slider, 0, 512, "0", "2/4", "Set rests between notes.");
        ClampField<int32>(record.restOffset, 0, 512);
    }
    slider->SetValue(float(record.restOffset));
}

UIElement* OptionTabs::CreateKestrovaNewRhythmOptions()
{
    fRegistry->sliders.FreeStorage(); // the amount sliders of the panel built last go
    TimingTransform& r = fContext.RhythmSeeds();
    Panel* panel = NewPanel("rhythm options");
    panel->SetSpacing(float(PFontManager::GetScaledFontSize(kRowSpacing)));

    const UIspecChangeFunction apply = [this] { fContext.ApplyNewRhythm(); };
    auto amount = [&](UIElement* row, float& field, const UIspec& spec) {
        UIElement* built = CreateUIElementFor(field, spec, apply);
        if (UISliderControl2* slider = SliderIn(built))
            panel->AddOptionSlider(slider);
        AddReloaded(panel, row, built, field);
    };
    auto dice = [&](UIElement* row, rnd_context& seed, const UIspec& spec) {
        row->AddChild(CreateUIElementFor(spec, [this, &seed](UIElement*) {
            SeedRandomContext(&seed);
            fContext.ApplyNewRhythm();
        }));
    };
    auto add = [&](UIElement* row, auto& field, const UIspec& spec) {
        AddReloaded(panel, row, CreateUIElementFor(field, spec, apply), field);
    };

    // Step 1: offset notes randomly.
    UIElement* row = Row(false);
    amount(row, r.offsetAmount, specOffsetNotes);
    dice(row, r.offsetSeed, specOffsetSeed);
    add(row, r.offsetMax, specOffsetAmount);
    add(row, r.offsetDirection, specOffsetDirection);
    add(row, r.offsetSnap, specOffsetSnap);
    add(row, r.mode, specNoteStartMode);
    add(row, r.keepPreNoteRest, specKeepPreNoteRest);
    add(row, r.applyToFirstNote, specApplyToFirstNote);
    panel->AddChild(row);

    // Step 2: offset notes by durations.
    row = Row(false);
    amount(row, r.durationOffsetAmount, specOffsetDurations);
    dice(row, r.durationOffsetSeed, specOffsetDurationsSeed);
    // "Left:" and "Right:" take the measured label column. Copies: the shared descriptors
    // are not written from a window thread (each plug-in window has one of its own).
    UIspec left = specOffsetLeft;
    UIspec right = specOffsetRight;
    left.labelWidth = right.labelWidth = offsetLabelWidth.load();
    UIElement* sides = Column(true);
    add(sides, r.leftOffsets, left);
    add(sides, r.rightOffsets, right);
    row->AddChild(sides);
    panel->AddChild(row);

    // Steps 3 and 4: an offset slider shaped by its mode, the snap, the mode, one option.
    using SetupFunction = void (*)(TimingTransform&, UISliderControl2*);
    struct ModeStep {
        float& amountField;
        const UIspec& amountSpec;
        rnd_context& seed;
        const UIspec& seedSpec;
        int32& offset;
        const UIspec& offsetSpec;
        int32& snap;
        const UIspec& snapSpec;
        uint8& mode;
        const UIspec& modeSpec;
        SetupFunction setup;
        uint8& option;
        const UIspec& optionSpec;
    };
    const ModeStep modeSteps[2] = {
        {r.lengthAmount, specAdjustLengths, r.lengthSeed, specAdjustLengthsSeed, r.lengthOffset,
         specLengthAmount, r.lengthSnap, specLengthSnap, r.lengthMode, specLengthMode,
         &SetupLengthOffsetSlider, r.keepRests, specKeepRests},
        {r.restAmount, specAdjustRests, r.restSeed, specAdjustRestsSeed, r.restOffset,
         specRestAmount, r.restSnap, specRestSnap, r.restMode, specRestMode, &SetupRestOffsetSlider,
         r.adjustFollowingNotes, specAdjustFollowingNotes},
    };
    for (const ModeStep& step : modeSteps) {
        row = Row(false);
        amount(row, step.amountField, step.amountSpec);
        dice(row, step.seed, step.seedSpec);
        UIElement* built = CreateUIElementFor(step.offset, step.offsetSpec, apply);
        UISliderControl2* slider = SliderIn(built);
        const SetupFunction setup = step.setup;
        if (slider != nullptr) {
            setup(r, slider); // the slider matches the stored mode from the start
            panel->OnReload([&r, slider, setup] { setup(r, slider); });
        }
        row->AddChild(built);
        add(row, step.snap, step.snapSpec);
        AddReloaded(panel, row,
                    CreateUIElementFor(step.mode, step.modeSpec,
                                       [this, &r, slider, setup] {
                                           if (slider != nullptr)
                                               setup(r, slider);
                                           fContext.ApplyNewRhythm();
                                       }),
                    step.mode);
        add(row, step.option, step.optionSpec);
        panel->AddChild(row);
    }

    // Step 5: set rests.
    row = Row(false);
    amount(row, r.setRestAmount, specSetRests);
    dice(row, r.setRestSeed, specSetRestsSeed);
    add(row, r.possibleRests, specPossibleRests);
    panel->AddChild(row);

    // Rests from a dropped MIDI file.
    row = Row(true);
    UIButton* useRests = MakeOptionButton("Use rests from MIDI:", kUseRestsHelp,
                                          [this](UIButton*) { fContext.ApplyRestsFromMIDI(); });
    UIButton* randomizeRests =
        MakeOptionButton("['flsh'] Randomize rests", kRandomizeRestsHelp, [this](UIButton*) {
            SeedRandomContext(&fContext.rest_order_random);
            fContext.ApplyRestsFromMIDI();
        });
    auto enable = [this, useRests, randomizeRests] {
        const bool dropped = HoldsDroppedNotes(fContext.MidiRestNotes());
        useRests->SetEnabled(dropped);
        randomizeRests->SetEnabled(dropped);
    };
    enable();
    panel->OnReload(enable);
    DropZoneSetup zone;
    zone.help = kRestsDropHelp;
    zone.notes = [this] { return fContext.MidiRestNotes(); };
    zone.store = [this](const PhraseNoteList& notes) { fContext.SetMidiRestNotes(notes); };
    zone.dropped = [this, useRests, randomizeRests] {
        OnRestsMidiDropped(useRests, randomizeRests);
    };
    row->AddChild(useRests);
    row->AddChild(MakeMidiDropZone(std::move(zone)));
    row->AddChild(randomizeRests);
    panel->AddChild(row);
    return panel;
}

void OptionTabs::OnRestsMidiDropped(UIButton* useRests, UIButton* randomizeRests)
{
    useRests->SetEnabled(true);
    randomizeRests->SetEnabled(true);
    fContext.rest_order_random = rnd_context{0, 0}; // the rests in their file order again
}
