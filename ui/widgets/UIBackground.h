// UIBackground.h — a leaf that fills its frame with one colour, optionally with a resize grip.
//
// The root of every platform window (opaque black), the background of tab pages and panels,
// and the base of the sliders. The fill copies: the surface takes over the colour's alpha,
// so a transparent colour clears the area, and the window may leave out one that a later
// background covers (a subclass that draws otherwise clears StoresWholeFrame). Window
// looper or application thread, window lock held (as every Draw and MouseDown).
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class UIBackground : public UIElement {
public:
    static constexpr uint32 kFallbackColor = 0xFF303030; // a theme id with no colour manager
    static constexpr float kGripSize = 16;

    explicit UIBackground(uint32 color); // a theme id (below 0x01000000) or ARGB

    // Virtual operations in slot order.
    ~UIBackground() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;

    // Shows the grip in the bottom-right corner; a press on it starts the platform window's
    // smooth resize. Sets kElementReceivesClicks.
    void EnableResizeGrip();
    bool HasResizeGrip() const { return fGrip; }
    uint32 Color() const { return fColor; }
    void SetColor(uint32 color) { fColor = color; }

private:
    uint32 fColor;
    bool fGrip = false;
};
