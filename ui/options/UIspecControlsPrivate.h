// UIspecControlsPrivate.h — what the factory's files share: the empty element, the label
// row, the safe one-value formatter, saturating narrowing, and the builders of the menu and
// note kinds, which live in their own files.
#pragma once

#include <limits>
#include <type_traits>

#include "framework/PString.h"
#include "framework/Types.h"
#include "phrase/UIspec.h"
#include "ui/options/UIspecControls.h"

class UIElement;

namespace option_controls {

// A plain column element without name, children, label or callback.
UIElement* EmptyElement();
// `control` in a label row made of the descriptor's label and label width.
UIElement* LabelRow(UIElement* control, const UIspec& spec);
// A label row only when the descriptor has a label.
UIElement* LabelRowWhenLabelled(UIElement* control, const UIspec& spec);

// `format` with one value. The format is outside data: it never reaches printf as a pattern.
// Each conversion is rendered on its own with an argument of the type it asks for (a number
// shown by a text conversion, or a text by a number conversion, is copied as written).
PString FormatWithInteger(const char* format, int64 value);
PString FormatWithReal(const char* format, double value);
PString FormatWithText(const char* format, const char* text);

// `value` brought into the range of T: integers saturate, a double becomes the nearest
// finite float (NaN stays NaN) or, for integers, is truncated toward zero and saturated
// (NaN gives 0).
template <typename T> T Saturate(int64 value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return T(value);
    } else {
        if (value < int64(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (value > int64(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return T(value);
    }
}
template <typename T> T SaturateReal(double value)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (value > double(std::numeric_limits<float>::max()))
            return std::numeric_limits<float>::max();
        if (value < -double(std::numeric_limits<float>::max()))
            return -std::numeric_limits<float>::max();
        return T(value);
    } else {
        if (value != value)
            return T(0);
        if (value <= double(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (value >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return T(value);
    }
}

// An item's value in the form of a binding: saturated integers, floats, texts.
template <typename T> T ItemValue(const UIspecItem& item)
{
    if constexpr (std::is_same_v<T, PString>)
        return item.GetStringValue();
    else if constexpr (std::is_floating_point_v<T>)
        return item.GetFloatValue();
    else
        return Saturate<T>(item.GetIntValue());
}

// Calls the owner's function through a copy: the call may delete the control whose
// callback holds the original. The caller touches nothing of the control afterwards.
inline void Tell(const UIspecChangeFunction& onChange)
{
    if (onChange) {
        const UIspecChangeFunction call = onChange;
        call();
    }
}

// Kinds 50 and 51 (UIspecMenus.cpp). The menu field over int, short, signed char, unsigned
// char, float and PString; the bit menu over the four integer types.
template <typename T>
UIElement* BuildMenuField(T& variable, const UIspec& spec, UIspecChangeFunction onChange);
template <typename T>
UIElement* BuildBitMenu(T& variable, const UIspec& spec, UIspecChangeFunction onChange);

// Kinds 60 and 61 (UIspecNoteSelectors.cpp).
UIElement* BuildNoteSelector(short& variable, const UIspec& spec, UIspecChangeFunction onChange);
UIElement* BuildNoteRange(short& low, short& high, const UIspec& spec,
                          UIspecChangeFunction onChange);

} // namespace option_controls
