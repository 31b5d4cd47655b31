// UIString.h — the text label: one block of plain or marked-up text in a theme colour, on an
// optional background, with an optional shadow or outline, aligned in its frame, optionally
// wrapped and optionally clickable. It sizes itself to its text.
//
// Window looper thread with the window lock held, as every draw and event; SetText alone may
// come from any thread and takes the window lock when it can.
#pragma once

#include <functional>

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PFont;
class PRichText;

// Layout kind of a label that wraps to the width its container gives it.
constexpr int32 kLayoutWrappedText = 8;

enum UIStringEffect : int32 {
    kStringEffectNone = 0,
    kStringEffectShadowOnLight = 1, // a 1 px shadow, only over light pixels
    kStringEffectOutline = 2,       // four copies 1 px around
    kStringEffectDropShadow = 3,    // one copy 2 px down and right
    kStringEffectWideOutline = 4,   // eight copies up to 2 px around
};

class UIString : public UIElement {
public:
    using ClickHandler = std::function<void(UIString* label)>;
    using PressHandler = std::function<void(UIString* label, bool notLeftButton)>;

    static constexpr uint32 kLabelColor = 0xFF0000; // "Label color"
    static constexpr uint32 kDefaultHoverColor = 0xFF9BC0FF;
    static constexpr uint32 kDefaultElementFlags = 0xC3040;

    // A null font takes the default interface font; the colour is an id or ARGB.
    UIString(const char* text, PFont* font, uint32 textColor, bool useLineHeight);
    explicit UIString(const char* text, bool useLineHeight = false);

    // Virtual operations in slot order.
    ~UIString() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void ComputePreferredSize() override;
    bool LayoutChildren(float width, float height) override; // kind 8: wraps at the width
    void MeasureChildren() override;

    // Any thread: takes the window lock when it can. Null is the empty text. The same text
    // changes nothing, not even a repaint.
    void SetText(const char* text);
    const PString& Text() const;
    // Also gives the effect colour an alpha of 255 - min(3 (255 - A), 255).
    void SetTextColor(uint32 color);
    PRichText* RichText() const { return fRichText; }
    // The measured text: (width, height) of the rich text.
    void GetTextSize(int32* width, int32* height) const;
    void SetClickHandler(ClickHandler handler) { fClickHandler = std::move(handler); }
    void SetSingleClickHandler(PressHandler handler) { fSingleClickHandler = std::move(handler); }
    void SetDoubleClickHandler(PressHandler handler) { fDoubleClickHandler = std::move(handler); }

    uint32 backgroundColor = 0; // 0: none
    int32 wrapWidth = 0;        // 0 none, 1 the frame width, above: pixels
    bool alphaOverride = false;
    int32 alpha = 0;
    uint32 textColor;
    uint32 effectColor = 0; // ARGB
    int32 effect = kStringEffectNone;
    int32 fixedWidth = 0;
    int32 fixedHeight = 0;
    int32 alignment = 0; // 0 left, 1 centred, 2 right
    PPoint textOffset{0, 0};
    bool useLineHeight;
    bool hover = false;
    uint32 hoverColor = kDefaultHoverColor;

private:
    float LineHeight(float* offset) const;
    void FitHeight(int32* height) const; // the line-height rule on a measured height

    PRichText* fRichText; // owned
    ClickHandler fClickHandler;
    PressHandler fSingleClickHandler;
    PressHandler fDoubleClickHandler;
};
