// ValueFieldText.h — the look the one-line value fields share: a text in the small interface
// font, "Button text" normally and "Global selection active" under the pointer, half
// transparent while disabled, and their vertical drags with the vertical-resize cursor.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIGeometry.h"

class PBitmap;
class PFont;
class PRichText;
class PMessage;
class UIWindowBase;

// One reference to a font of the font manager, released with the holder.
class HeldFont {
public:
    explicit HeldFont(PFont* font = nullptr) : fFont(font) {}
    HeldFont(HeldFont&& other) noexcept : fFont(other.fFont) { other.fFont = nullptr; }
    HeldFont(const HeldFont&) = delete;
    HeldFont& operator=(const HeldFont&) = delete;
    ~HeldFont();
    PFont* Get() const { return fFont; }

private:
    PFont* fFont;
};

namespace value_field {

HeldFont TextFont(); // small font, else the default; empty without a font manager
int32 TextWidth(const char* text);
float LineHeight(); // of the default font; 16 without a font manager
uint32 TextColor(bool hovered, bool enabled);
void DrawText(PBitmap* target, const char* text, float x, float y, uint32 color);
// The part of `frame` the shown text covers: from its left edge, as wide as the text.
PRect TextRect(const PRect& frame, PRichText& text);
// Left and top edges inside, right and bottom outside.
bool InsideText(const PRect& rect, PPoint point);
int32 RichTextWidth(const char* text, PFont* font); // markup read as the field shows it
// The element's insets cleared (the two pin properties set to 0).
void ClearInsets(UIElement* element);
void SetDragCursor(UIWindowBase* window, bool dragging);
// A field's vertical drag, from a press: the field captures the pointer and the press returns.
// The vertical-resize cursor shows until the drag ends (the release, Escape, a lost grab, the
// window gone); each motion hands `step` the pixels the pointer rose since `press` (down is
// negative). `step` answers false once its report took the field away: the drag then ends
// unheard, so the arrow comes back at once. Window lock held.
void StartVerticalDrag(UIWindowBase* window, UIElement* field, PPoint press,
                       std::function<bool(float rise)> step);
// The hover rule of the fields: entering or moving over them sets `hovered` to whether the
// point is over the text; leaving clears it and, unless a drag goes on, puts the arrow
// back. True when the field should be redrawn.
bool TrackHover(bool& hovered, UITransitMode transit, bool overText, const PMessage* drag,
                UIWindowBase* window);

} // namespace value_field
