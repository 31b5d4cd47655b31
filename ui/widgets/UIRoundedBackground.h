// UIRoundedBackground.h — panels with anti-aliased rounded corners that carry the content of
// floating layers: the plain rounded body (help and hint bubbles, centred message panels) and
// the speech bubble with a pointer triangle aimed at what it talks about (modal layers,
// message bubbles, slider value bubbles).
//
// Both lay out their children as a plain element does and ignore presses. Drawing runs with
// the window lock held, like every Draw.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowRoles.h"

// The side of a bubble that carries its pointer.
enum UISide : int32 {
    kSideLeft = 0,
    kSideTop = 1,
    kSideRight = 2,
    kSideBottom = 3,
    kSideNone = 4, // any other value: no pointer
};

enum UIPanelFill : int32 {
    kPanelFillSolid = 0,
    kPanelFillGradient = 1, // top colour to bottom colour
};

enum UIPanelBorder : int32 {
    kPanelBorderNone = 0,
    kPanelBorderLine = 1,
    kPanelBorderBevel = 2, // rounded background only: light top-left, shadow bottom-right
};

// The corner radius that goes with the interface font: (12 + the font manager's size offset)
// x factor / 14 in single precision, truncated. Makes the font manager when there is none.
int32 RadiusFromFont(int32 factor);

class UIRoundedBackground : public UIElement {
public:
    explicit UIRoundedBackground(uint32 color); // a colour id (alpha byte 0) or ARGB
    UIRoundedBackground(uint32 topColor, uint32 bottomColor);

    // Virtual operations in slot order.
    ~UIRoundedBackground() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;

    void SetRadiusFromFont(int32 factor); // factor: the radius at the 14 px interface font

    int32 fillKind = kPanelFillSolid;
    uint32 color;
    uint32 secondColor = 0;
    int32 cornerRadius = 6;
    uint32 borderColor = 0xFF444444; // ARGB as it stands
    float borderWidth = 1;
    int32 borderKind = kPanelBorderNone;
};

class UIBubbleLayer : public UIElement, public UIBubbleRole {
public:
    explicit UIBubbleLayer(uint32 color);
    UIBubbleLayer(uint32 topColor, uint32 bottomColor);

    // Virtual operations in slot order.
    ~UIBubbleLayer() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;

    // The pointer tip relative to the frame's top-left corner ((0, 0) without a pointer).
    PPoint GetPointerOrigin() const;
    // Move the tip along its side by a distance in px; X acts on the top and bottom sides,
    // Y on the left and right ones. The position stays within 0 .. 1.
    void ShiftPointerX(float dx);
    void ShiftPointerY(float dy) override;
    // The body: the frame less the pointer size on the pointer side.
    PRect BodyRect() const;

    // UIBubbleRole.
    int32 PointerSide() const override;
    float PointerOffsetY() const override { return GetPointerOrigin().y; }

    int32 fillKind = kPanelFillSolid;
    uint32 color;
    uint32 secondColor = 0;
    int32 cornerRadius = 6;
    uint32 borderColor = 0xFF444444;
    int32 borderWidth = 1;
    int32 borderKind = kPanelBorderNone;
    bool grip = false;
    int32 pointerSide = kSideTop;
    float pointerPosition = 0; // 0 .. 1 along the free part of the side
    float pointerSize = 0;     // px the pointer stands out from the body
};
