// MainScreenPrivate.h — what the main screen and its two toolbars share: the interface sizes
// they are laid out in, the theme entries they draw with, and the small pieces of their rows.
// Folder-only.
#pragma once

#include "framework/Types.h"

class UIButton;
class UIElement;
class UIWindowBase;

namespace mainscreen {

// Theme entries.
constexpr uint32 kButtonFrameColor = 0xA30000;  // "SVG button hover color"
constexpr uint32 kIconColor = 0xA00000;         // "SVG button color (restart)"
constexpr uint32 kIconSelectedColor = 0xA10000; // "SVG button selected color (restart)"
constexpr uint32 kSelectionActive = 0xF10000;   // "Global selection active"
constexpr uint32 kErrorBackground = 0xAE0000;   // "Error message background"
constexpr uint32 kInfoBackground = 0xAF0000;    // "Info message background"
constexpr uint32 kMessageText = 0xFF000000;
constexpr uint32 kBubbleColor = 0xFF2BA9FF; // the note toolbar's drag bubbles

// L, the default font's line height, and F(x), the interface font size times x, rounded.
float LineHeight();
float FontUnits(float factor);

// A spacer of a fixed width and a height of 1; a stretch that takes the row's spare width.
UIElement* NewSpacer(float width);
UIElement* NewStretch();
// A row (children side by side) or column with the given spacing between children.
UIElement* NewRow(float spacing);
UIElement* NewColumn(float spacing);

// The window an element is shown in; null outside one.
UIWindowBase* WindowOf(const UIElement* element);
// A button's press state written and shown (the toolbars release their buttons by hand).
void ShowPressed(UIButton* button, bool pressed);
// Shows the button pressed now and released `milliseconds` later, from a window task; the
// caller returns at once. Without a window (or a task) the button is released at once.
void HoldPressedLook(UIButton* button, int32 milliseconds);

} // namespace mainscreen
