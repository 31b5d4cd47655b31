// OptionTabsPrivate.h — what the option tab files of editor/options share: the registry of the
// borrowed lists and the small layout pieces.
#pragma once

#include <memory>

#include "editor/options/OptionTabs.h"
#include "framework/TList.h"
#include "generators/melody/MarkovState.h"
#include "plugin/KestrovaContext.h"
#include "ui/core/UIElement.h"
#include "ui/options/UISliderControl2.h"
#include "ui/options/UIspecControls.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/values/UIValueSelector.h"

class UIString;

// The lists the document context's view calls reach. Shared by the OptionTabs and its panels:
// a panel may outlive its OptionTabs inside a window tree kept for the next window.
struct OptionTabs::Registry {
    TList<UISliderControl2*> sliders;       // the Rhythm tab's amount sliders, in step order
    TList<UIElement*> polyphonic;           // shown while the phrase is polyphonic
    TList<UIElement*> monophonic;           // shown while it is monophonic
    UISliderControl2* contour = nullptr;    // the Shape tab's contour slider built last
    UITimingEditor* timingEditor = nullptr; // the Timing tab's editor built last
};

namespace option_tabs {

constexpr uint32 kLabelColor = 0xFF0000;  // "Label color"
constexpr uint16 kInsetProperty = 0x3020; // min and max height from the preferred height
constexpr uint16 kWidthProperty = 0x0D00; // preferred, min and max width

// A row (children side by side) or a column, spacing 0 when `tight`.
UIElement* Row(bool tight);
UIElement* Column(bool tight);
// A text of the rows, in the label colour.
UIString* Label(const char* text);
// The width of `text` in the default interface font (0 without a font manager).
float TextWidth(const char* text);
// `element`'s preferred, minimum and maximum width fixed to that of `sample`.
void FixWidthToText(UIElement* element, const char* sample);
// The option buttons' modifier test: Ctrl held during the click.
bool ControlHeld(const UIButton* button);
// Whether `element` is hidden itself, apart from the hides of its ancestors.
bool HiddenItself(const UIElement* element);
// Shown or hidden itself (its ancestors' hides apart); the hide count changes only when
// that visibility does.
void SetShown(UIElement* element, bool shown);
// A compact choice that grows with its current text, the upward wheel taking the next entry.
template <typename T> UIUniversalController2T<T>* Choice(const char* help);
// A compact choice that writes `field` itself, showing its value.
template <typename T>
UIUniversalController2T<T>* Bound(UIUniversalController2T<T>* choice, T* field);
// A gap of one font size, and one of two before the larger gaps.
inline UIElement* Gap()
{
    return MakeOptionSpacer(1.0f);
}
inline UIElement* WideGap()
{
    return MakeOptionSpacer(2.0f);
}
// `value` clamped into lo .. hi.
template <typename T> void ClampField(T& value, T lo, T hi)
{
    if (value < lo)
        value = lo;
    else if (value > hi)
        value = hi;
}

// A number field over `field` (which it writes) with its range, steps of 1, format and unit.
inline UIValueSelector<short>* ShortSelector(uint32 style, short lower, short upper,
                                             const char* format, const char* unit, short* field,
                                             const char* help)
{
    auto* selector = new UIValueSelector<short>(style);
    selector->SetRange(lower, upper, 1, 1, format, unit);
    selector->SetVariable(field);
    selector->SetValue(*field);
    selector->SetPopUpHelp(help);
    return selector;
}

// What a control bound to a panel's copy of the Markov options runs after a change: the one
// field it edits goes from the copy into the document's state, so that the other panels'
// values stay as they are there.
template <typename T>
UIspecChangeFunction StoreMarkovField(KestrovaContext& context,
                                      const std::shared_ptr<MarkovState>& copy,
                                      T MarkovState::*field)
{
    return [&context, copy, field] {
        context.EditMarkovState([&](MarkovState& state) { state.*field = (*copy).*field; });
    };
}

template <typename T> UIUniversalController2T<T>* Choice(const char* help)
{
    auto* choice = new UIUniversalController2T<T>();
    choice->sizeToCurrent = true;
    choice->upSelectsNext = true;
    choice->SetPopUpHelp(help);
    return choice;
}

template <typename T>
UIUniversalController2T<T>* Bound(UIUniversalController2T<T>* choice, T* field)
{
    choice->SetVariable(field);
    choice->UpdateText();
    return choice;
}

// A compact choice that shows `field` and writes it in its change callback, then runs
// `after`; the field must outlive the choice.
template <typename T, typename After>
UIUniversalController2T<T>* SetFrom(UIUniversalController2T<T>* choice, T* field, After after)
{
    choice->SetValue(*field);
    choice->onChange = [field, after](UIUniversalController2T<T>* changed) {
        *field = changed->GetValue();
        after();
    };
    return choice;
}

// Shows `value` in the value control of `built` (the control a CreateUIElementFor call made,
// the first slider, number field or choice of its tree, depth first) as that call showed the
// variable's first value; nothing is reported. True when it found one.
template <typename T> bool ShowValue(UIElement* built, T value)
{
    if (built == nullptr)
        return false;
    if (auto* slider = dynamic_cast<UISliderControl2*>(built)) {
        slider->SetValue(float(value));
        return true;
    }
    if (auto* selector = dynamic_cast<UIValueSelector<T>*>(built)) {
        selector->SetValue(value);
        return true;
    }
    if (auto* choice = dynamic_cast<UIUniversalController2T<T>*>(built)) {
        choice->SetValue(value);
        choice->UpdateText(); // a bound variable already holds the value
        return true;
    }
    if (auto* buttons = dynamic_cast<UIUniversalControllerT<T>*>(built)) {
        buttons->SetValue(value);
        buttons->UpdateButtons();
        return true;
    }
    for (int32 i = 0; i < built->CountChildren(); i++) {
        if (ShowValue(built->ChildAt(i), value))
            return true;
    }
    return false;
}

// Adds `built` (a CreateUIElementFor control over `field`) to `row` and to the steps that
// reload `panel`: the field's value shown again.
template <typename T>
void AddReloaded(OptionTabs::Panel* panel, UIElement* row, UIElement* built, T& field)
{
    row->AddChild(built);
    panel->OnReload([built, &field] { ShowValue<T>(built, field); });
}

} // namespace option_tabs
