// UIValueHintBubble.h — a small label that follows the pointer during a drag and shows the
// value being changed: a rounded panel with one line of text in a top-band layer that never
// takes the pointer. A plain value the drag loop keeps on its stack; the loop closes the
// layer when the drag ends (CloseLayer with the element deleted), which frees the panel.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class PFont;
class UIRoundedBackground;
class UIString;
class UIWindowBase;
using layer_id = uint32;

class UIValueHintBubble {
public:
    static constexpr uint32 kLayerFlags = 0x818; // top band, passes presses on, never hit

    // Opens the layer with the panel's top-left corner at `point`.
    UIValueHintBubble(UIWindowBase* window, PPoint* point, const char* text, uint32 color,
                      PFont* font);

    // Both do nothing once the layer is gone. Colour 0 keeps the panel's colour.
    void SetText(const char* text, uint32 color);
    void MoveTo(PPoint* point);
    layer_id Layer() const { return layer; }

    UIWindowBase* window;
    UIRoundedBackground* background; // owned by the layer
    layer_id layer = 0;
    UIString* text; // the panel's child
};
