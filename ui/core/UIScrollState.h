// UIScrollState.h — the scroll block an element carries once something scrolls it.
//
// Two models share the block. Viewport model: `offset` is the content coordinate shown at the
// viewport's top-left corner and is clamped so the viewport stays inside the content.
// Direct model (scroll bars, scroll groups): `offset` is where the content sits inside the
// element's own frame, kept inside the frame when the content is the smaller of the two.
#pragma once

#include "ui/core/UIGeometry.h"

class UIElement;

struct UIScrollState {
    PRect content;       // invalid: no content, and nothing is clamped
    PPoint offset;       // whole pixels
    PPoint fraction;     // requested - stored, what rounding the last request lost
    float insetLeft = 0; // parts of the frame that show no content (viewport model)
    float insetTop = 0;
    float insetRight = 0;
    float insetBottom = 0;
    float scaleX = 1;                   // content units are pixels / scale; 1 again whenever the
    float scaleY = 1;                   // content is set
    UIElement* horizontalBar = nullptr; // borrowed; repainted when the x extent or offset moves
    UIElement* verticalBar = nullptr;   // borrowed; the same for y
};
