// OptionTabsPrivate.h — what the option tab files of editor/main share: the registry of the
// borrowed lists and the small layout pieces.
#pragma once

#include <memory>

#include "editor/main/OptionTabs.h"
#include "framework/TList.h"
#include "ui/core/UIElement.h"

class UIString;

// The lists the document context's view calls reach. Shared by the OptionTabs and its panels:
// a panel may outlive its OptionTabs inside a window tree kept for the next window.
struct OptionTabs::Registry {
    TList<UISliderControl2*> sliders; // the Rhythm tab's amount sliders, in step order
    TList<UIElement*> polyphonic;     // shown while the phrase is polyphonic
    TList<UIElement*> monophonic;     // shown while it is monophonic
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

} // namespace option_tabs
