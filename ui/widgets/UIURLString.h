// UIURLString.h — a one-line clickable text: the caption in the normal text colour, the
// hover colour while the pointer is over it, and on a click the owner's callback or the
// link opened (a target holding "@" as a new mail message, any other as a web page; the
// opener refuses everything else). Window looper thread.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PFont;
class PRichText;

class UIURLString : public UIElement {
public:
    using ClickHandler = std::function<void(UIURLString* link)>;

    static constexpr uint32 kNormalText = 0xF30000;

    UIURLString(const char* text, PFont* font, uint32 hoverColor, bool centreInLine);
    explicit UIURLString(const char* text);

    // Virtual operations in slot order.
    ~UIURLString() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void ComputePreferredSize() override;

    void SetLink(const char* link) { fLink.SetTo(link); }
    const PString& Link() const { return fLink; }
    void SetClickHandler(ClickHandler handler) { fClickHandler = std::move(handler); }
    bool IsHovered() const { return fHover; }
    PRichText* Caption() const { return fCaption; }

private:
    float LineOffset(float* lineHeight) const;

    PRichText* fCaption; // owned
    PString fLink;
    bool fCentreInLine;
    uint32 fHoverColor;
    uint32 fNormalColor = kNormalText;
    bool fHover = false;
    ClickHandler fClickHandler;
};
