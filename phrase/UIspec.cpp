// The option descriptor: its defaults, the six list builders and the integer form of an
// item value.
//
// The builders keep the list rules of the tables they were written for: the first pair (two
// for the compact choices) is always stored, a null text there giving an empty item; after
// those a null text ends the list, and a text starting with ":" ends it too, its rest
// becoming the help.
#include "phrase/UIspec.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Turns constant tables of choices into option descriptors and reads item values back as an
// integer, a float or text. Each builder fixes a kind and a number of leading pairs that are kept
// unconditionally; the descriptor gets its label first, then its items in list order, and is
// returned by value. The item's type decides which union member is valid, so the three getters
// switch on it before touching the value.
constexpr int32 kItemGrowth = 128;

// With alwaysRead 2, the pairs {"Off", 0}, {"On", 1}, {":Hint", 0} store two items and set help to
// "Hint"; pairs after that are not looked at. A list shorter than alwaysRead simply ends early.
template <typename Choice, typename Store>
void ReadChoices(UIspec& spec, std::initializer_list<Choice> choices, int32 alwaysRead,
                 Store store)
{
    int32 index = 0;
    for (const Choice& choice : choices) {
        // The null test must come before the look at the first character, which would otherwise
        // dereference null.
        if (index >= alwaysRead) {
            if (choice.text == nullptr)
                return;
            if (choice.text[0] == ':') {
                spec.help = choice.text + 1;
                return;
            }
        }
        store(choice.text != nullptr ? choice.text : "", choice.value);
        index++;
    }
}

UIspec Labelled(uint8 kind, const char* label, float labelWidth)
{
    UIspec spec;
    spec.kind = kind;
    spec.label = label != nullptr ? label : "";
    spec.labelWidth = labelWidth;
    return spec;
}

UIspec IntegerList(uint8 kind, const char* label, float labelWidth,
                   std::initializer_list<UIspecChoice> choices, int32 alwaysRead)
{
    UIspec spec = Labelled(kind, label, labelWidth);
    // The lambda holds spec by reference, which is fine because ReadChoices calls it only before
    // returning.
    ReadChoices(spec, choices, alwaysRead,
                [&spec](const char* text, int64 value) { spec.AddItem(text, value); });
    return spec;
}

} // namespace

// ---- items ----

int64 UIspecItem::GetIntValue() const
{
    switch (type) {
    case kUIspecItemInteger:
        return value.integer;
    case kUIspecItemFloat: {
        const float real = value.real;
        // NaN fails both range tests below and would reach the cast, where the conversion is
        // undefined.
        if (std::isnan(real))
            return 0;
        // As a float this constant rounds to exactly 2^63, one past INT64_MAX. The next smaller
        // float is 2^63 - 2^39, which fits, so the final cast stays in range.
        if (real >= 9.2233720e18f)
            return INT64_MAX;
        if (real <= -9.2233720e18f)
            return INT64_MIN;
        return int64(real);
    }
    case kUIspecItemText:
        if (value.text == nullptr)
            return 0;
        errno = 0;
        return int64(std::strtoll(value.text, nullptr, 0)); // saturates on overflow
    default:
        return 0;
    }
}

float UIspecItem::GetFloatValue() const
{
    switch (type) {
    case kUIspecItemInteger:
        // Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
        return float(value.integer);
    case kUIspecItemFloat:
        return value.real;
    case kUIspecItemText:
        // Unlike GetIntValue, a leading zero does not mean octal here: "010" gives 10, not 8.
        return value.text != nullptr ? std::strtof(value.text, nullptr) : 0.0f;
    default:
        return 0.0f;
    }
}

PString UIspecItem::GetStringValue() const
{
    switch (type) {
    case kUIspecItemInteger:
        return PString::Format("%lld", static_cast<long long>(value.integer));
    case kUIspecItemFloat:
        return PString::Format("%.3f", double(value.real));
    case kUIspecItemText: {
        PString copy;
        copy = value.text; // an owned copy, null giving empty
        return copy;
    }
    default:
        return PString();
    }
}

// ---- descriptor ----

UIspec::UIspec()
{
    items.SetGrowth(kItemGrowth);
}

void UIspec::AddItem(UIspecItem item)
{
    items.Add(std::move(item));
}

void UIspec::AddItem(const char* text, int64 value)
{
    UIspecItem item;
    item.text = text != nullptr ? text : "";
    item.type = kUIspecItemInteger;
    item.value.integer = value;
    AddItem(std::move(item));
}

void UIspec::AddFloatItem(const char* text, float value)
{
    UIspecItem item;
    item.text = text != nullptr ? text : "";
    item.type = kUIspecItemFloat;
    // Clears all eight bytes first, since the float fills only four; in the reverse order this
    // would wipe the value.
    item.value.integer = 0;
    item.value.real = value;
    AddItem(std::move(item));
}

void UIspec::AddTextItem(const char* text, const char* value)
{
    UIspecItem item;
    item.text = text != nullptr ? text : "";
    item.type = kUIspecItemText;
    // Only the pointer is kept, so the string must outlive this descriptor and its copies. Null is
    // accepted and reads back as 0 or empty text.
    item.value.text = value;
    AddItem(std::move(item));
}

// ---- builders ----

UIspec UIspec::CompactChoice(const char* label, float labelWidth,
                             std::initializer_list<UIspecChoice> choices)
{
    return IntegerList(UIspecCompactChoice, label, labelWidth, choices, 2);
}

UIspec UIspec::CompactChoiceUnlabelled(std::initializer_list<UIspecChoice> choices)
{
    // The null label becomes an empty string in Labelled.
    return IntegerList(UIspecCompactChoice, nullptr, kUIspecOwnLabel, choices, 2);
}

UIspec UIspec::BitMaskButtons(const char* label, float labelWidth,
                              std::initializer_list<UIspecChoice> choices)
{
    return IntegerList(UIspecBitMaskButtons, label, labelWidth, choices, 1);
}

UIspec UIspec::MenuField(const char* label, float labelWidth,
                         std::initializer_list<UIspecChoice> choices)
{
    return IntegerList(UIspecMenuField, label, labelWidth, choices, 1);
}

UIspec UIspec::MenuFieldTexts(const char* label, float labelWidth,
                              std::initializer_list<UIspecTextChoice> choices)
{
    UIspec spec = Labelled(UIspecMenuField, label, labelWidth);
    // The values are strings, so IntegerList does not fit; the same reader runs with a store that
    // adds text items.
    ReadChoices(spec, choices, 1,
                [&spec](const char* text, const char* value) { spec.AddTextItem(text, value); });
    return spec;
}

UIspec UIspec::MenuFieldPlain(const char* label, float labelWidth,
                              std::initializer_list<UIspecChoice> choices)
{
    return IntegerList(UIspecMenuFieldPlain, label, labelWidth, choices, 1);
}
