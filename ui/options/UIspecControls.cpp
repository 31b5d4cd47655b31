// The control factory: the dispatch by kind and binding, and every kind but the menus
// (UIspecMenus.cpp) and the note selectors (UIspecNoteSelectors.cpp).
//
// What is delicate is the callbacks. Each holds the caller's variable by address and its own
// copy of the on-change function; a control runs it in the middle of its own event handling,
// and the on-change function may rebuild the panel and so delete the control and the
// callback with it. So every callback finishes its own work first, calls the on-change
// function last through a copy on the stack, and touches nothing afterwards.
//
// Sliders tell the owner of every change. The end of a drag or press repeats the last value
// and is not reported again, but a value typed into a slider arrives as a release alone, and
// that one is reported: a release is told only when it changes the variable. The variable,
// not a copy kept by the callback, is what the owner was last told of, so a panel that loads
// new values into its variables in place keeps reporting what differs from them.
#include "ui/options/UIspecControls.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/FormatConversions.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIElement.h"
#include "ui/options/SliderPrivate.h"
#include "ui/options/StaticOptionSpecs.h"
#include "ui/options/UISliderControl2.h"
#include "ui/options/UIspecControlsPrivate.h"
#include "ui/options/UIspecLayout.h"
#include "ui/values/UIUniversalController2T.h"
#include "ui/values/UIUniversalControllerT.h"
#include "ui/values/UIValueSelector.h"
#include "ui/values/ValueFieldText.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UITextControl.h"

namespace option_controls {

namespace {

constexpr uint32 kSliderAccentTrack = 0xFF009050; // opaque green
constexpr uint32 kSliderSelectedRange = 0xE50000;
constexpr uint16 kWidthProperty = 0x0D00;
constexpr uint16 kInsetProperty = 0x3020;
constexpr uint32 kBitButtonsStyle = 0x1C04;
constexpr uint32 kButtonRowStyle = 6; // buttons when they fit, else a menu field
constexpr uint32 kIconFrameStyle = 0xa30000;
constexpr float kTextFieldWidth = 160;
constexpr float kRangeGap = 12;

bool IsRealConversion(char conversion)
{
    return std::strchr("fFeEgGaA", conversion) != nullptr;
}

bool IsIntegerConversion(char conversion)
{
    return std::strchr("diouxX", conversion) != nullptr;
}

// The pattern of one conversion: the walk's prefix (only flags and at most three digits of
// width and precision) with the length and conversion letters we choose, so the C formatter
// only ever sees a pattern built here, with an argument of the type it names.
PString Pattern(const PString& prefix, const char* length, char conversion)
{
    PString pattern = prefix;
    pattern += length;
    pattern += conversion;
    return pattern;
}

} // namespace

PString FormatWithInteger(const char* format, int64 value)
{
    return RenderFormatConversions(
        format, [value](PString& out, const PString& prefix, char conversion, bool) {
            if (IsIntegerConversion(conversion)) {
                out += PString::Format(Pattern(prefix, "ll", conversion).String(),
                                       static_cast<long long>(value));
                return true;
            }
            if (IsRealConversion(conversion)) {
                out += PString::Format(Pattern(prefix, "", conversion).String(), double(value));
                return true;
            }
            return false;
        });
}

PString FormatWithReal(const char* format, double value)
{
    return RenderFormatConversions(
        format, [value](PString& out, const PString& prefix, char conversion, bool) {
            if (IsRealConversion(conversion)) {
                out += PString::Format(Pattern(prefix, "", conversion).String(), value);
                return true;
            }
            if (IsIntegerConversion(conversion)) {
                out += PString::Format(Pattern(prefix, "ll", conversion).String(),
                                       static_cast<long long>(SaturateReal<int64>(value)));
                return true;
            }
            return false;
        });
}

PString FormatWithText(const char* format, const char* text)
{
    return RenderFormatConversions(
        format, [text](PString& out, const PString& prefix, char conversion, bool) {
            if (conversion != 's')
                return false;
            out += PString::Format(Pattern(prefix, "", 's').String(), text != nullptr ? text : "");
            return true;
        });
}

UIElement* EmptyElement()
{
    return new UIElement(kLayoutColumn, nullptr);
}

UIElement* LabelRow(UIElement* control, const UIspec& spec)
{
    return new UILabelGroup(spec.label.String(), spec.labelWidth, control);
}

UIElement* LabelRowWhenLabelled(UIElement* control, const UIspec& spec)
{
    return spec.label.IsEmpty() ? control : LabelRow(control, spec);
}

} // namespace option_controls

using namespace option_controls;

namespace {

template <typename T> constexpr bool kIsText = std::is_same_v<T, PString>;
template <typename T> constexpr bool kIsReal = std::is_floating_point_v<T>;

float ToFloat(double value)
{
    return SaturateReal<float>(value);
}

// Kinds 10 and 11: a check box between two values.
template <typename T>
UIElement* BuildTwoState(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    const bool labelled = spec.kind == UIspecTwoStateLabelled;
    auto* controller = new UIUniversalControllerT<T>(
        UIUniversalControllerBase::kModeOne, labelled ? kChooserLabelInCheckBox : kChooserCheckBox);
    if (spec.items.Count() == 2) {
        for (int32 i = 0; i < 2; i++)
            controller->AddValueString(spec.items[i].text, ItemValue<T>(spec.items[i]));
    } else {
        controller->AddValue("No", T(0));
        controller->AddValue("Yes", T(1));
    }
    if (labelled)
        controller->SetLabel(spec.label.String());
    controller->SetValue(variable);
    controller->SetPopUpHelpString(spec.help);
    value_field::ClearInsets(controller);
    controller->SetCallback(
        [target = &variable, onChange](UIUniversalControllerT<T>* control, ui_action) {
            *target = control->GetValue();
            Tell(onChange);
        });
    controller->UpdateButtons();
    return labelled ? controller : LabelRowWhenLabelled(controller, spec);
}

// The width a slider needs for its texts, in the default interface font.
float MeasuredSliderWidth(const UIspec& spec, bool ownLabel)
{
    PString text;
    if (ownLabel)
        text += spec.label;
    text += spec.minText;
    text += spec.maxText;
    text += spec.format;
    text += "XXXX";
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return 0;
    const HeldFont font(fonts->GetDefaultFont());
    return float(slider_private::TextWidth(text.String(), font.Get()));
}

UISliderControl2* MakeSlider(const UIspec& spec, int32 style)
{
    const bool ownLabel = spec.labelWidth == kUIspecOwnLabel;
    return new UISliderControl2(ownLabel ? spec.label.String() : nullptr, spec.format.String(),
                                ToFloat(spec.number[0].real), ToFloat(spec.number[1].real),
                                spec.minText.String(), spec.maxText.String(), style);
}

UIElement* SliderResult(UISliderControl2* slider, const UIspec& spec)
{
    return spec.labelWidth == kUIspecOwnLabel ? slider : LabelRow(slider, spec);
}

// Kinds 20 and 21: one value on the option slider.
template <typename T>
UIElement* BuildSlider(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    UISliderControl2* slider = MakeSlider(spec, 0);
    slider->SetValue(float(variable));
    slider->step = ToFloat(spec.number[3].real);
    slider->SetPopUpHelpString(spec.help);
    if (spec.kind == UIspecSliderAccent) {
        slider->fillColor = kSliderSelectedRange;
        slider->trackColor = kSliderAccentTrack;
    }
    const double fixedWidth = spec.number[2].real;
    const float width = fixedWidth > 0
                            ? PFontManager::GetScaledFontSize(ToFloat(fixedWidth))
                            : MeasuredSliderWidth(spec, spec.labelWidth == kUIspecOwnLabel);
    slider->SetLayoutProperty(kWidthProperty, width);
    slider->onChange = [target = &variable, onChange](UISliderControl2* control, uint8 action) {
        const T value = SaturateReal<T>(control->GetValue());
        const bool unchanged = *target == value;
        *target = value;
        if (action == ui_action_release && unchanged)
            return; // the end of a drag or press: reported already
        Tell(onChange);
    };
    return SliderResult(slider, spec);
}

// Kind 22: a low and a high value, the variable and the float after it.
UIElement* BuildRangeSlider(float& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    float* pair = &variable;
    UISliderControl2* slider = MakeSlider(spec, kSliderTwoThumbs);
    slider->SetValueRange(pair[0], pair[1]);
    slider->gap = kRangeGap;
    slider->SetPopUpHelpString(spec.help);
    slider->SetLayoutProperty(kWidthProperty,
                              MeasuredSliderWidth(spec, spec.labelWidth == kUIspecOwnLabel));
    slider->onChange = [pair, onChange](UISliderControl2* control, uint8 action) {
        const bool unchanged = pair[0] == control->GetValue() && pair[1] == control->value2;
        pair[0] = control->GetValue();
        pair[1] = control->value2;
        if (action == ui_action_release && unchanged)
            return;
        Tell(onChange);
    };
    return SliderResult(slider, spec);
}

// Kinds 30 and 31: the number field.
template <typename T>
UIElement* BuildValueSelector(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    auto* selector = new UIValueSelector<T>(spec.kind == UIspecValueSelector ? 0x240 : 0x200);
    T numbers[4];
    for (int32 i = 0; i < 4; i++) {
        if constexpr (kIsReal<T>) {
            numbers[i] = std::strcmp(spec.format.String(), "%d") == 0
                             ? T(spec.number[i].integer)
                             : ToFloat(spec.number[i].real);
        } else {
            numbers[i] = Saturate<T>(spec.number[i].integer);
        }
    }
    selector->SetRange(numbers[0], numbers[1], numbers[2], numbers[3], spec.format.String(),
                       spec.minText.String());
    selector->SetValue(variable);
    selector->SetPopUpHelpString(spec.help);
    selector->onChange = [target = &variable, onChange](UIValueSelector<T>* control) {
        *target = control->CurrentValue();
        Tell(onChange);
    };
    return LabelRowWhenLabelled(selector, spec);
}

// Kind 40: a row of buttons, or a menu field when they do not fit.
template <typename T>
UIElement* BuildButtonRow(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    const uint32 style = spec.style != 0 ? uint32(spec.style) : kButtonRowStyle;
    auto* controller = new UIUniversalControllerT<T>(UIUniversalControllerBase::kModeOne, style);
    for (int32 i = 0; i < spec.items.Count(); i++)
        controller->AddValueString(spec.items[i].text, ItemValue<T>(spec.items[i]));
    controller->SetValue(T(variable));
    controller->SetPopUpHelpString(spec.help);
    controller->SetCallback(
        [target = &variable, onChange](UIUniversalControllerT<T>* control, ui_action) {
            *target = control->GetValue();
            Tell(onChange);
        });
    controller->UpdateButtons();
    return LabelRowWhenLabelled(controller, spec);
}

// Kind 41: the compact field.
template <typename T>
UIElement* BuildCompactChoice(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    auto* field = new UIUniversalController2T<T>();
    for (int32 i = 0; i < spec.items.Count(); i++)
        field->AddValueString(spec.items[i].text, ItemValue<T>(spec.items[i]));
    field->SetValue(T(variable));
    field->sizeToCurrent = true;
    field->upSelectsNext = true;
    field->SetPopUpHelpString(spec.help);
    field->onChange = [target = &variable, onChange](UIUniversalController2T<T>* control) {
        *target = control->GetValue();
        Tell(onChange);
    };
    return LabelRowWhenLabelled(field, spec);
}

// Kind 70: one button per bit; the controller writes the variable itself.
UIElement* BuildBitMaskButtons(int& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    auto* controller =
        new UIUniversalControllerT<int>(UIUniversalControllerBase::kModeMask, kBitButtonsStyle);
    controller->SetSizeLimits(-1, -1, -1, -1, -2.0f, 0.5f);
    controller->SetLayoutProperty(kInsetProperty, 0);
    controller->SetPopUpHelpString(spec.help);
    controller->SetVariable(&variable);
    for (int32 i = 0; i < spec.items.Count(); i++)
        controller->AddValueString(spec.items[i].text, Saturate<int>(spec.items[i].GetIntValue()));
    controller->SetCallback(
        [onChange](UIUniversalControllerT<int>*, ui_action) { Tell(onChange); });
    controller->UpdateButtons();
    return LabelRowWhenLabelled(controller, spec);
}

template <typename T> PString TextFieldText(const UIspec& spec, const T& value)
{
    if constexpr (kIsText<T>)
        return FormatWithText(spec.format.String(), value.String());
    else if constexpr (kIsReal<T>)
        return FormatWithReal(spec.format.String(), double(value));
    else
        return FormatWithInteger(spec.format.String(), int64(value));
}

// A typed text as a value of the binding: integers with their C prefixes ("0x" hex, "0"
// octal), saturated into the type; floats as decimal numbers; texts as they are.
template <typename T> T TypedValue(const PString& text)
{
    if constexpr (kIsText<T>) {
        return text;
    } else if constexpr (kIsReal<T>) {
        return std::strtof(text.String(), nullptr);
    } else {
        return Saturate<T>(int64(std::strtoll(text.String(), nullptr, 0)));
    }
}

// Kind 90: the one-line text field.
template <typename T>
UIElement* BuildTextField(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    auto* field = new UITextControl(spec.minWidth > 0 ? spec.minWidth : kTextFieldWidth);
    const PString shown = TextFieldText(spec, variable);
    field->SetText(shown.String());
    field->SetHint("");
    UIspecApplySizeLimits(field, spec);
    field->SetEditedHandler(
        [target = &variable, onChange, last = shown](UITextControl* control) mutable {
            PString text;
            control->CopyText(&text);
            if (text == last)
                return; // nothing typed, or the edit was abandoned: the value stays
            last = text;
            *target = TypedValue<T>(text);
            Tell(onChange);
        });
    return spec.labelWidth == kUIspecOwnLabel ? field : LabelRow(field, spec);
}

// The kinds every bound overload shares, by what T allows.
template <typename T>
UIElement* Build(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    constexpr bool isInt = std::is_same_v<T, int>;
    constexpr bool isShort = std::is_same_v<T, short>;
    constexpr bool isFloat = std::is_same_v<T, float>;
    constexpr bool isNumber = !kIsText<T>;
    constexpr bool hasBits = std::is_integral_v<T>;
    switch (spec.kind) {
    case UIspecTwoState:
    case UIspecTwoStateLabelled:
        if constexpr (isNumber)
            return BuildTwoState(variable, spec, std::move(onChange));
        break;
    case UIspecSlider:
    case UIspecSliderAccent:
        if constexpr (isInt || isFloat)
            return BuildSlider(variable, spec, std::move(onChange));
        break;
    case UIspecSliderFloat:
        if constexpr (isFloat)
            return BuildRangeSlider(variable, spec, std::move(onChange));
        break;
    case UIspecValueSelector:
    case UIspecValueSelectorArrows:
        if constexpr (isNumber)
            return BuildValueSelector(variable, spec, std::move(onChange));
        break;
    case UIspecButtonRow:
        return BuildButtonRow(variable, spec, std::move(onChange));
    case UIspecCompactChoice:
        return BuildCompactChoice(variable, spec, std::move(onChange));
    case UIspecMenuField:
        return BuildMenuField(variable, spec, std::move(onChange));
    case UIspecMenuFieldPlain:
        if constexpr (hasBits)
            return BuildBitMenu(variable, spec, std::move(onChange));
        break;
    case UIspecNoteSelector:
        if constexpr (isShort)
            return BuildNoteSelector(variable, spec, std::move(onChange));
        break;
    case UIspecNoteRange:
        if constexpr (isShort)
            return BuildNoteRange((&variable)[0], (&variable)[1], spec, std::move(onChange));
        break;
    case UIspecBitMaskButtons:
        if constexpr (isInt)
            return BuildBitMaskButtons(variable, spec, std::move(onChange));
        break;
    case UIspecTextField:
        return BuildTextField(variable, spec, std::move(onChange));
    default:
        break;
    }
    return EmptyElement();
}

// The icon code of one part of a label: its first four characters, a shorter part
// repeating its last one.
uint32 IconCodeOf(const PString& part)
{
    char name[5] = {};
    std::strncpy(name, part.String(), 4);
    return OptionIconCode(name);
}

// The click reports the button; through a copy, since the owner may delete the button.
void SetClickAction(UIButton* button, UIspecButtonFunction onChange)
{
    button->SetAction([onChange = std::move(onChange)](UIButton* clicked) {
        if (onChange) {
            const UIspecButtonFunction call = onChange;
            call(clicked);
        }
    });
}

UIElement* BuildIconButton(const UIspec& spec, UIspecButtonFunction onChange)
{
    auto* button = new UIButton(nullptr, static_cast<const PMessage*>(nullptr));
    uint32 icon = 0;
    uint32 otherIcon = 0;
    if ((spec.flags & kUIspecIconLabel) != 0) {
        const TArray<PString> parts = spec.label.SplitAtAny(TArray<char>{' ', ','});
        if (parts.Count() > 0)
            icon = IconCodeOf(parts[0]);
        otherIcon = parts.Count() > 1 ? IconCodeOf(parts[1]) : icon;
    } else {
        const uint64 codes = uint64(spec.number[0].integer);
        icon = uint32(codes & 0xFFFFFFFFu);
        otherIcon = uint32(codes >> 32);
        if (otherIcon == 0)
            otherIcon = icon;
    }
    const bool push = ((spec.flags & kUIspecIgnoreMode) == 0 && spec.number[1].integer != 0) ||
                      (spec.flags & kUIspecPushButton) != 0;
    const int32 size = int32(uint32(uint64(spec.number[3].integer) & 0xFFFFFFFFu));
    button->SetIcon(icon, otherIcon, push, spec.help.String(), size, ToFloat(spec.number[2].real),
                    0, 0);
    button->SetStyle(kIconFrameStyle, -1, false);
    UIspecApplySizeLimits(button, spec);
    SetClickAction(button, std::move(onChange));
    return button;
}

UIElement* BuildTextButton(const UIspec& spec, UIspecButtonFunction onChange)
{
    auto* button = new UIButton(spec.label.String(), static_cast<const PMessage*>(nullptr));
    if (spec.number[1].integer == 0)
        button->behaviour |= kButtonToggle;
    UIspecApplySizeLimits(button, spec);
    button->SetPopUpHelpString(spec.help);
    SetClickAction(button, std::move(onChange));
    return button;
}

} // namespace

UIElement* CreateUIElementFor(int& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    return Build(variable, spec, std::move(onChange));
}

UIElement* CreateUIElementFor(short& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    return Build(variable, spec, std::move(onChange));
}

UIElement* CreateUIElementFor(signed char& variable, const UIspec& spec,
                              UIspecChangeFunction onChange)
{
    return Build(variable, spec, std::move(onChange));
}

UIElement* CreateUIElementFor(unsigned char& variable, const UIspec& spec,
                              UIspecChangeFunction onChange)
{
    return Build(variable, spec, std::move(onChange));
}

UIElement* CreateUIElementFor(float& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    return Build(variable, spec, std::move(onChange));
}

UIElement* CreateUIElementFor(PString& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    return Build(variable, spec, std::move(onChange));
}

UIElement* CreateUIElementFor(const UIspec& spec, UIspecButtonFunction onChange)
{
    if (spec.kind == UIspecIconButton || (spec.flags & kUIspecIconLabel) != 0)
        return BuildIconButton(spec, std::move(onChange));
    if (spec.kind == UIspecButton2)
        return BuildTextButton(spec, std::move(onChange));
    return EmptyElement();
}

UIElement* CreateUIElementFor(short& low, short& high, const UIspec& spec,
                              UIspecChangeFunction onChange)
{
    if (spec.kind != UIspecNoteRange)
        return EmptyElement();
    return BuildNoteRange(low, high, spec, std::move(onChange));
}
