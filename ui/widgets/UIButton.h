// UIButton.h — the clickable element: push buttons, on/off and three-state toggles, radio
// sets, check boxes, icon buttons, the face of the menu field and of the value selectors.
//
// A button holds a label (a rich text), an optional second text, up to three icons and an
// integer value it can write through to a variable of its owner, and reports a press in one
// of three ways: an action function, a plain callback or a message posted to its window.
// Drawing and the themed box are in UIButtonDraw.cpp. Everything runs on the window's
// looper thread with the window lock held, except SetLabel, which other threads call.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowRoles.h"

class Context;
class PBitmap;
class PFont;
class PMessage;
class PRichText;

// Behaviour flags (a 64-bit word).
enum UIButtonBehaviour : uint64 {
    kButtonToggle = 0x1,
    kButtonPush = 0x4,
    kButtonReportsBothEdges = 0x8,
    kButtonFollowsPointer = 0x10,
    kButtonSelectOnly = 0x20,
    kButtonKeepsValue = 0x40,
    kButtonInert = 0x80,
    kButtonSecondTextBelow = 0x100,
    kButtonShowsCaption = 0x200,
    kButtonSpansFrame = 0x400,
    kButtonCornerTexts = 0x800,
    kButtonIgnoresRightPress = 0x1000,
    kButtonIgnoresControlPress = 0x2000,
    kButtonFlat = 0x4000,
    kButtonSubMenuArrow = 0x8000,
    kButtonReportsAgainWhenOn = 0x10000,
    kButtonFirstSegment = 0x20000,
    kButtonMiddleSegment = 0x40000,
    kButtonLastSegment = 0x80000,
    kButtonResetsTextColor = 0x100000,
    kButtonThreeStates = 0x800000,
    kButtonMenuMarker = 0x1000000,
    kButtonMarkerShowsSelection = 0x2000000,
    kButtonRaised = 0x4000000,
    kButtonSecondTextRight = 0x8000000,
    kButtonMomentary = 0x10000000,
    kButtonRightPressToggles = 0x40000000,
    kButtonModifiersKeepSet = 0x80000000,
    kButtonClearsSetOnlyWhenOff = 0x100000000ull,
};

// Kinds: the low 7 bits choose the layout; style bits may join kinds 33 and 20 only.
enum UIButtonKind : uint32 {
    kButtonKindIcon = 20,
    kButtonKindText = 33,
    kButtonKindPopUp = 39,
    kButtonKindStepper = 40,
    kButtonKindCheck = 51,
    kButtonKindRadio = 57,
    kButtonKindCaptionedCheck = 58,
    kButtonStyleNoFrame = 0x80,
    kButtonStyleLabelLeft = 0x100,
    kButtonStyleLabelRight = 0x200,
    kButtonStyleCopyFrame = 0x400,
};

class UIButton : public UIElement, public UILayerOpenerRole {
public:
    using Callback = bool (*)(UIButton* button, PPoint* point, int32 buttons, int32 clicks,
                              int32 modifiers);
    using Action = std::function<void(UIButton* button)>;

    static constexpr uint32 kElementFlags = 0xC004A;
    static constexpr uint32 kThemed = 1; // a colour field taking its theme entry

    // The message is copied (null: none); what 0 gives no message.
    UIButton(const char* label, const PMessage* message, Callback callback = nullptr);
    UIButton(const char* label, uint32 what);
    UIButton(const char* label, Action action); // weight 0, hover colour 0xFF477EC1

    // Virtual operations in slot order, then the two a button adds.
    ~UIButton() override;
    void Draw(PBitmap* target) override; // UIButtonDraw.cpp
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void ComputePreferredSize() override;
    virtual void Hide();                     // clears the hover first
    virtual void SetEnabled(bool enabled);   // repaints when it changed
    // Posts a copy of the report to the window. The one place a report leaves the button;
    // subclasses (and tests) may take it elsewhere.
    virtual void Invoke(PMessage* message);

    // UILayerOpenerRole: the layer this button opened has closed.
    void ResetAfterLayerClosed() override;

    // Setters.
    void SetAction(Action action) { fAction = std::move(action); }
    void SetLabel(const char* label); // any thread; takes the window lock when it can
    void SetLabelString(const PString& label);
    const PString& Label() const { return fLabelString; }
    void SetSubLabel(const char* text);
    const PString& SubLabel() const { return fSecondString; }
    void SetValue(int32 value);
    int32 Value() const { return fValue; }
    void SetFont(PFont* font); // null: the default font
    // Makes an icon button (see UIButton.cpp for the sizes and the state icons).
    void SetIcon(uint32 icon, uint32 onIcon, bool push, const char* help, int32 size,
                 float scale, uint32 color, uint32 onColor);
    void SetStyle(uint32 hoverColor, int32 rounding, bool keepSelectedBackground); // flat
    // Binds an owner's variable of 1 or 4 bytes; other widths are never written.
    void BindVariable(void* variable, uint8 width);
    void SetMessageTarget(Context* target) { fMessageTarget = target; }
    const PMessage* Message() const { return fMessage; }
    bool IsPressed() const { return fPressed; }
    // The last press: its buttons (1 primary, 2 other), modifier bits and click count, which
    // an action reads to tell a right click or a Ctrl-click from a plain one.
    int32 PressButtons() const { return fPressButtons; }
    int32 PressModifiers() const { return fPressModifiers; }
    int32 PressClicks() const { return fPressClicks; }
    PPoint PressPoint() const { return fPressPoint; } // window coordinates
    bool IsHovered() const { return fHovered; }
    bool IsLabelTruncated() const { return fLabelTruncated; }
    PRichText* LabelText() const { return fLabel; }
    PRichText* SecondText() const { return fSecond; }

    // Clears every other button of an exclusive set, searching containers `depth` deep.
    static void ClearOtherButtons(UIElement* container, int32 depth, UIButton* pressed);

    // Public settings, read at every draw and measurement.
    uint64 behaviour = kButtonPush;
    uint32 kind = kButtonKindText;
    float leftInset = 0;
    float topInset = 0;
    float frameWidth = 0; // 0 or less: an offset from the frame's right edge
    float frameHeight = 0;
    float labelX = 0; // below 0: centred
    float labelY = 0;
    float labelWidth = 0;
    float labelHeight = 0;
    float minimumCaptionWidth = -1;
    PString cornerTextLeft;
    PString cornerTextRight;
    uint32 cornerColorLeft = 0;
    uint32 cornerColorRight = 0;
    int32 stepperHighlight = 0; // kind 40: 1 first arrow, 2 second
    float paddingX = 30;
    float paddingY = 8;
    float paddingYOverride = -1;
    float paddingXOverride = -1;
    float labelXOverride = -1;
    float labelRightReserve = 0;
    float labelYOffset = 0;
    uint32 backgroundColor = kThemed;
    uint32 selectedBackgroundColor = kThemed;
    uint32 disabledBackgroundColor = kThemed;
    uint32 textColor = kThemed;
    uint32 selectedTextColor = kThemed;
    uint32 edgeColor = 0;
    int32 edgeWidth = -1;
    int32 cornerRounding = -1;
    uint32 selectedEdgeColor = 0;
    int32 selectedEdgeWidth = -1;
    int32 selectedCornerRounding = -1;
    uint32 hoverColor = 0xA30000; // "SVG button hover color"
    uint32 hoverTextColor = kThemed;
    uint32 shading = 0xB60000;
    uint32 selectedShading = 0xC60000;
    PBitmap* icon = nullptr;
    PBitmap* onIcon = nullptr;
    PBitmap* disabledIcon = nullptr;
    bool ownsIcon = false;
    bool ownsOnIcon = false;
    bool ownsDisabledIcon = false;

protected:
    void Report(PPoint point, int32 buttons, int32 clicks, int32 modifiers, bool press);
    void WriteThrough();
    void InvalidateNow(bool immediate);
    void UpdateLabelForState(); // the label shows the second string while on (plain kinds)

private:
    void InitButton(const char* label);
    void ClearExclusiveSet();
    void ReleaseOwnedIcons();
    void MeasureLabel(); // label width and height of the shown label text
    void PostState(); // a changed press state with kButtonReportsBothEdges

    PMessage* fMessage = nullptr; // owned
    Context* fMessageTarget = nullptr;
    PRichText* fLabel = nullptr;  // owned
    PRichText* fSecond = nullptr; // owned; made on demand
    PString fLabelString;
    PString fSecondString;
    int32 fValue = 0;
    void* fBound = nullptr;
    uint8 fBoundWidth = 1;
    bool fPressed = false;
    int32 fPressButtons = 0;
    int32 fPressModifiers = 0;
    int32 fPressClicks = 0;
    PPoint fPressPoint{0, 0};
    Callback fCallback = nullptr;
    bool fHovered = false;
    bool fLabelTruncated = false;
    Action fAction;

    friend struct UIButtonPainter;
};

// Paints the themed button box (UIButtonDraw.cpp). Edge widths above 8 count as 8; colours
// are ARGB; shading 0-6; `copy` overwrites instead of blending; corner bit 2 rounds the left
// corners and bit 1 the right ones. With rounding 0 `box` comes back shrunk to the inside of
// the edge; otherwise it is left as it was.
void DrawButtonFrame(PBitmap* target, PRect& box, int32 edgeWidth, uint32 edgeColor,
                     int32 rounding, uint32 fill, int32 shading, bool selected, bool copy,
                     int32 corners);
