// Option menus: the single-choice menu field (with custom entries that ask for a typed
// value) and the bit menu, built from a descriptor over the caller's variable.
//
// Every entry carries its own copy of an 'item' message: "val" in the binding's type
// ('LONG' int, 'SHRT' short and unsigned char, 'BYTE' signed char, 'FLOT' float, 'CSTR'
// text) and, for a custom entry, "label0" (its label), "label1" (the pattern of its label
// once a value was typed) and "prompt" (the title of the text prompt).
//
// The prompt of a custom entry answers later, from the window's modal layer. By then the
// panel may have been rebuilt, so the answer finds the field through the window again and
// the entry by its command id, and does nothing when either has gone. A typed number is
// saturated into the bound type rather than wrapped.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "framework/PMessage.h"
#include "framework/TObjectList.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/UIspecControlsPrivate.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIStandardLayers.h"

namespace option_controls {

namespace {

constexpr uint32 kItemWhat = 'item';
constexpr uint32 kSingleChoiceFace = 3; // marks one entry and shows it
constexpr uint16 kInsetProperty = 0x3020;

template <typename T> constexpr bool kIsText = std::is_same_v<T, PString>;
template <typename T> constexpr bool kIsReal = std::is_floating_point_v<T>;
template <typename T>
constexpr bool kMakesCustomEntries =
    !std::is_same_v<T, signed char> && !std::is_same_v<T, unsigned char>;

// "val" in the binding's type.
template <typename T> void WriteValue(PMessage& message, const T& value)
{
    if constexpr (kIsText<T>)
        message.ReplaceString("val", value.String());
    else if constexpr (kIsReal<T>)
        message.ReplaceFloat("val", value);
    else if constexpr (std::is_same_v<T, int>)
        message.ReplaceInt32("val", value);
    else if constexpr (std::is_same_v<T, signed char>) {
        const int8 byte = value;
        message.ReplaceData("val", 'BYTE', sizeof(byte), &byte);
    } else
        message.ReplaceInt16Value(int16(value));
}

// "val" read back: 0, 0.0 or empty without a message or a field.
template <typename T> T ReadValue(const PMessage* message)
{
    if (message == nullptr)
        return T{};
    if constexpr (kIsText<T>) {
        PString text;
        text = message->FindString("val"); // a copy: the message may change later
        return text;
    } else if constexpr (kIsReal<T>) {
        return message->GetFloatValue();
    } else if constexpr (std::is_same_v<T, int>) {
        int32 value = 0;
        message->FindInt32("val", &value);
        return value;
    } else if constexpr (std::is_same_v<T, signed char>) {
        return message->GetInt8Value();
    } else {
        return T(message->GetInt16Value());
    }
}

// Whether the entry of `item` shows the variable's value.
template <typename T> bool HoldsValue(const UIspecItem& item, const T& variable)
{
    if constexpr (kIsText<T>)
        return std::strcmp(item.GetStringValue().String(), variable.String()) == 0;
    else if constexpr (kIsReal<T>)
        return item.GetFloatValue() == variable;
    else
        return int64(variable) == item.GetIntValue();
}

UIMenuField* MakeField(const UIspec& spec, uint32 style)
{
    auto* field = new UIMenuField(nullptr, "Select", -1.0f, new UIPopUp, style);
    field->SetSizeLimits(10, 2048, 10, 150, 0.0f, 0.0f);
    field->SetLayoutProperty(kInsetProperty, 0);
    field->SetPopUpHelpString(spec.help);
    return field;
}

// How a float menu reads typed values, by the type of its first item: whole numbers, decimal
// numbers, or texts. A float menu of texts never writes its variable (what a text should
// become there is not settled): its choices only tell the owner, and a typed text becomes
// the entry's label and its "val" text.
enum class RealEntry { kNone, kWhole, kFraction, kText };

template <typename T> RealEntry RealEntryOf(const UIspec& spec)
{
    if constexpr (!kIsReal<T>)
        return RealEntry::kNone;
    if (spec.items.Count() > 0 && spec.items[0].type == kUIspecItemInteger)
        return RealEntry::kWhole;
    if (spec.items.Count() > 0 && spec.items[0].type == kUIspecItemText)
        return RealEntry::kText;
    return RealEntry::kFraction;
}

// The prompt's starting text from the entry's "val".
template <typename T> PString PromptText(const PMessage* message, RealEntry real)
{
    const T value = ReadValue<T>(message);
    if constexpr (kIsText<T>) {
        return value;
    } else if constexpr (kIsReal<T>) {
        if (real == RealEntry::kText) {
            PString text;
            text = message != nullptr ? message->FindString("val") : nullptr;
            return text; // empty until a text was typed
        }
        if (real == RealEntry::kWhole)
            return FormatWithInteger("%lld", SaturateReal<int64>(double(value)));
        return FormatWithReal("%.3f", double(value));
    } else {
        return FormatWithInteger("%d", int64(value));
    }
}

// The typed answer as a value.
template <typename T> T ParseTyped(const PString& text, RealEntry real)
{
    if constexpr (kIsText<T>) {
        return text;
    } else if constexpr (kIsReal<T>) {
        if (real == RealEntry::kWhole)
            return float(std::strtoll(text.String(), nullptr, 10));
        return std::strtof(text.String(), nullptr);
    } else if constexpr (std::is_same_v<T, int>) {
        return Saturate<int>(int64(std::strtoll(text.String(), nullptr, 10)));
    } else {
        return Saturate<T>(int64(std::strtoll(text.String(), nullptr, 0)));
    }
}

template <typename T> PString TypedLabel(const char* pattern, const T& value)
{
    if constexpr (kIsText<T>)
        return FormatWithText(pattern, value.String());
    else if constexpr (kIsReal<T>)
        return FormatWithReal(pattern, double(value));
    else
        return FormatWithInteger(pattern, int64(value));
}

// What a custom entry's prompt needs when it answers.
template <typename T> struct PromptAnswer {
    T* variable;
    UIWindowBase* window;
    UIMenuField* field; // looked up in the window before use
    int32 entryID;
    RealEntry real;
    UIspecChangeFunction onChange;

    void operator()(const PString& typed) const
    {
        if (!window->ContainsElement(field))
            return; // the panel went away while the prompt was open
        UIPopUp* popUp = field->GetPopUp();
        UIMenuItem* entry = popUp->FindItemByID(entryID);
        if (entry == nullptr)
            return;
        if (typed.IsEmpty()) {
            UIMenuItem::SetMarked(entry, false);
            UIMenuItem* first = popUp->ItemAt(0);
            UIMenuItem::SetMarked(first, true);
            field->UpdateLabel();
            if (real != RealEntry::kText)
                *variable = ReadValue<T>(first != nullptr ? first->Message() : nullptr);
            Tell(onChange);
            return;
        }
        if (real == RealEntry::kText) {
            if (PMessage* message = entry->Message()) {
                message->ReplaceString("val", typed.String());
                const char* pattern = message->FindString("label1");
                entry->SetLabel(FormatWithText(pattern, typed.String()).String());
            }
            field->UpdateLabel();
            Tell(onChange);
            return;
        }
        const T value = ParseTyped<T>(typed, real);
        if (PMessage* message = entry->Message()) {
            WriteValue(*message, value);
            const char* pattern = message->FindString("label1");
            entry->SetLabel(TypedLabel(pattern != nullptr ? pattern : "", value).String());
        }
        field->UpdateLabel();
        *variable = value;
        Tell(onChange);
    }
};

template <typename T>
void ChooseEntry(T* variable, UIMenuField* field, UIMenuItem* entry, RealEntry real,
                 const UIspecChangeFunction& onChange)
{
    const PMessage* message = entry != nullptr ? entry->Message() : nullptr;
    const char* prompt = message != nullptr ? message->FindString("prompt") : nullptr;
    if (prompt == nullptr) {
        if (real != RealEntry::kText)
            *variable = ReadValue<T>(message);
        Tell(onChange);
        return;
    }
    auto* window = dynamic_cast<UIWindowBase*>(field->Window());
    if (window == nullptr)
        return;
    const PString start = PromptText<T>(message, real);
    OpenStandardModalTextEditingLayer2(
        window, prompt, start.String(), PRect{0, 0, -1, -1},
        PromptAnswer<T>{variable, window, field, entry->ID(), real, onChange});
}

} // namespace

template <typename T>
UIElement* BuildMenuField(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    UIMenuField* field = MakeField(spec, kSingleChoiceFace);
    UIPopUp* popUp = field->GetPopUp();
    PMessage message(kItemWhat);
    for (int32 i = 0; i < spec.items.Count(); i++) {
        const UIspecItem& item = spec.items[i];
        WriteValue(message, ItemValue<T>(item));
        PString label = item.text;
        if (kMakesCustomEntries<T> && item.text.StartsWith("!")) {
            TObjectList<PString*> parts;
            PString(item.text.String() + 1).SplitToList(parts, '|');
            const char* names[3] = {"label0", "label1", "prompt"};
            for (int32 k = 0; k < 3; k++) {
                PString* part = parts.ItemAt(k);
                message.ReplaceString(names[k], part != nullptr ? part->String() : "");
            }
            label = parts.ItemAt(0) != nullptr ? *parts.ItemAt(0) : PString();
        } else {
            message.RemoveName("label0");
            message.RemoveName("label1");
            message.RemoveName("prompt");
        }
        UIMenuItem* entry = popUp->AddItem(new UIMenuItem(label.String(), &message));
        if (HoldsValue(item, variable))
            UIMenuItem::SetMarked(entry, true);
    }
    field->UpdateLabel();
    const RealEntry real = RealEntryOf<T>(spec);
    field->SetChoiceCallback(
        [target = &variable, real, onChange](UIMenuField* chosenIn, UIMenuItem* entry) {
            ChooseEntry(target, chosenIn, entry, real, onChange);
        });
    return LabelRowWhenLabelled(field, spec);
}

template <typename T>
UIElement* BuildBitMenu(T& variable, const UIspec& spec, UIspecChangeFunction onChange)
{
    UIMenuField* field = MakeField(spec, 0);
    UIPopUp* popUp = field->GetPopUp();
    PMessage message(kItemWhat);
    for (int32 i = 0; i < spec.items.Count(); i++) {
        const UIspecItem& item = spec.items[i];
        WriteValue(message, ItemValue<T>(item));
        UIMenuItem* entry = popUp->AddItem(new UIMenuItem(item.text.String(), &message));
        if ((int64(variable) & item.GetIntValue()) != 0)
            UIMenuItem::SetMarked(entry, true);
    }
    field->SetChoiceCallback([target = &variable, onChange](UIMenuField*, UIMenuItem* entry) {
        const int64 bits = int64(ReadValue<T>(entry != nullptr ? entry->Message() : nullptr));
        *target = T(int64(*target) ^ bits);
        UIMenuItem::SetMarked(entry, (bits & int64(*target)) != 0);
        Tell(onChange);
    });
    return LabelRowWhenLabelled(field, spec);
}

template UIElement* BuildMenuField(int&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildMenuField(short&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildMenuField(signed char&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildMenuField(unsigned char&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildMenuField(float&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildMenuField(PString&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildBitMenu(int&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildBitMenu(short&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildBitMenu(signed char&, const UIspec&, UIspecChangeFunction);
template UIElement* BuildBitMenu(unsigned char&, const UIspec&, UIspecChangeFunction);

} // namespace option_controls
