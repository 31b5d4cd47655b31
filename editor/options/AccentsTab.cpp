// The "Accents" tab: 'note on' velocities as a pattern of strong and weak accents, or
// changed at random, for the unlocked selected notes (all unlocked notes without a selection).
//
// The two rows follow different change rules:
//   control                          after the value is stored
//   strong, every Nth, unit, weak    "Set accents" again, only if it ran last; it always
//                                    starts from the notes as they are, so a pattern can be
//                                    tuned after one click
//   events/notes, amount             the randomization at once, in its option-change form:
//                                    after a randomization from the notes before it with the
//                                    same draws (only the option changes), otherwise from
//                                    the notes as they are
#include "editor/options/OptionTabsPrivate.h"
#include "plugin/KestrovaContext.h"
#include "ui/options/UISliderControl2.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIString.h"

namespace {

using namespace option_tabs;

constexpr uint32 kPercentSelectorStyle = 0x40; // plain look
constexpr const char* kAmountSample = "Min   Amount:32/1024      1/16";
constexpr const char* kEveryHelp =
    "Place strong accent on every Nth beat (signature denominator) or rhythm event";

UIValueSelector<short>* PercentSelector(short* field, const char* help)
{
    return ShortSelector(kPercentSelectorStyle, 0, 100, "%u", "%", field, help);
}

} // namespace

UIElement* OptionTabs::CreateKestrovaAccentOptions()
{
    KestrovaOptions& o = fContext.Options();
    Panel* panel = NewPanel("accent options");
    panel->SetSpacing(0);

    auto resetPattern = [this] {
        if (fContext.LastOperation() == KestrovaContext::kAccentSetOperation)
            fContext.ApplyAccents();
    };
    auto randomize = [this] { fContext.RandomizeAccents(true, false); };

    // ---- 1: the accent pattern ----
    UIElement* row = Row(true);
    row->AddChild(MakeOptionButton("Set accents:",
                                   "Set 'note on' velocities\n\nThis is applied on unlocked "
                                   "selected notes, or all unlocked notes if there is no "
                                   "selection.",
                                   [this](UIButton*) { fContext.ApplyAccents(); }));
    row->AddChild(Label("strong accent: "));
    UIValueSelector<short>* strong = PercentSelector(
        &o.accent_strong_percent, "Strong accent. 100% means 'Note On' velocity 127.");
    strong->onChange = [resetPattern](UIValueSelector<short>*) { resetPattern(); };
    panel->OnReload([strong, &o] { strong->SetValue(o.accent_strong_percent); });
    row->AddChild(strong);
    row->AddChild(Label("  at  "));
    auto* every = Choice<short>(kEveryHelp);
    every->AddValue("every", 1);
    every->AddValue("every 2nd", 2);
    every->AddValue("every 3rd", 3);
    for (int32 n = 4; n <= 6; n++)
        every->AddValueString(PString::Format("every %dth", int(n)), short(n));
    Bound(every, &o.accent_strong_every)->onChange = [resetPattern](auto*) { resetPattern(); };
    panel->OnReload([every] { every->UpdateText(); });
    row->AddChild(every);
    row->AddChild(MakeOptionSpacer(0.5f));
    auto* unit = Choice<short>(kEveryHelp);
    unit->AddValue("beat", 0);
    unit->AddValue("event", 1);
    Bound(unit, &o.accent_strong_at)->onChange = [resetPattern](auto*) { resetPattern(); };
    panel->OnReload([unit] { unit->UpdateText(); });
    row->AddChild(unit);
    row->AddChild(Gap());
    row->AddChild(Label("weak accent: "));
    UIValueSelector<short>* weak = PercentSelector(
        &o.accent_weak_percent,
        "Weak accent on all other (not strong) notes. 100% means 'Note On' velocity 127.");
    weak->onChange = [resetPattern](UIValueSelector<short>*) { resetPattern(); };
    panel->OnReload([weak, &o] { weak->SetValue(o.accent_weak_percent); });
    row->AddChild(weak);
    panel->AddChild(row);

    // ---- 2: random velocities ----
    row = Row(true);
    row->AddChild(MakeOptionButton(
        "['flsh'] Randomize accents",
        "Randomize 'note on' velocities\nCtrl-click for successive randomization, that is "
        "applying this again on the current notes.\n\nThis is applied on unlocked selected notes, "
        "or all unlocked notes if there is no selection.",
        [this](UIButton* b) { fContext.RandomizeAccents(!ControlHeld(b), true); }));
    auto* target = Choice<short>("Select notes or events.\nAn 'event' is multiple notes beginning "
                                 "at the same position (e.g. a chord).");
    target->AddValue("for events", 0);
    target->AddValue("for notes", 1);
    Bound(target, &o.accent_random_target)->onChange = [randomize](auto*) { randomize(); };
    panel->OnReload([target] { target->UpdateText(); });
    row->AddChild(target);
    row->AddChild(Gap());
    auto* amount = new UISliderControl2(nullptr, "Amount: %0F %%", 0, 1, "0%", "100%", 0);
    amount->SetValue(o.accent_random_amount);
    panel->OnReload([amount, &o] { amount->SetValue(o.accent_random_amount); });
    amount->SetPopUpHelp("This value determines the percentage of random change");
    FixWidthToText(amount, kAmountSample);
    amount->onChange = [this, randomize](UISliderControl2* s, uint8) {
        fContext.Options().accent_random_amount = s->value;
        randomize();
    };
    row->AddChild(amount);
    row->AddChild(Gap());
    panel->AddChild(row);
    return panel;
}
