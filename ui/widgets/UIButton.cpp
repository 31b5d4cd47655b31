// Buttons: construction, setters, the press, release and hover behaviour, and the preferred
// size. The behaviour flags combine freely, so the three event operations below follow one
// order each:
//
//   event       toggle way (0x1, or right press with 0x40000000)   push way
//   press       steps the value (wraps past 1, or 2 with 0x800000)  value 1, pressed
//               and reports                                         reports only with 0x8
//   release     nothing unless 0x8                                  value 0; reports when
//                                                                   released over the button
//   leave       nothing (0x20, 0x1 stop early)                      value 0; posts with 0x8
//   enter       nothing                                             value 1 again when the
//                                                                   press is still held
//
// A report goes to the action when one is set, else the callback, else a copy of the message
// to the window. An action or callback may remove the button from its window; the press
// then ends at once, before anything touches the button again.
#include "ui/widgets/UIButton.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIWindowBase.h"
#include "ui/core/UIWindowInterface.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

// Turns pointer events into a value, a redraw and a report, and works out how much room the button
// needs. fValue is the state the event methods share; each change to it is followed by
// WriteThrough, which passes it on to a bound variable. MouseDown saves the press, clears the
// other buttons of an exclusive set, changes the value and may report; MouseUp and MouseMoved
// build on that press. ComputePreferredSize fills the label, inset and padding fields and must run
// again after a change of text or font.
constexpr uint32 kExclusiveInParent = 0x4;
constexpr uint32 kExclusiveMask = 0x104;
constexpr uint32 kExclusiveInGrandparent = 0x104;
constexpr uint32 kSetOneDeeper = 0x400;
constexpr uint32 kSetTwoDeeper = 0x800000;
constexpr uint32 kPreferredWidthIsMinimum = 0x10000000;
constexpr uint32 kSvgButtonColor = 0xA00000;
constexpr uint32 kSvgButtonSelectedColor = 0xA10000;
constexpr uint32 kActionHoverColor = 0xFF477EC1;

bool HasBehaviour(uint64 flags, uint64 bits)
{
    return (flags & bits) != 0;
}

float DefaultLineHeight()
{
    float offset = 0;
    return PFontManager::Get()->GetLineHeight(&offset, nullptr);
}

} // namespace

// ---- construction ----

UIButton::UIButton(const char* label, const PMessage* message, Callback callback)
    : UIElement(PRect{0, 0, 0, 0}, nullptr, 0x48, 1, 64000, 1, 64000, kWeightFixed),
      fCallback(callback)
{
    // The button owns this copy, so Report can rewrite its fields without touching the caller's
    // message.
    if (message != nullptr)
        fMessage = new PMessage(*message);
    InitButton(label);
}

UIButton::UIButton(const char* label, uint32 what)
    : UIElement(PRect{0, 0, 0, 0}, nullptr, 0x48, 1, 64000, 1, 64000, kWeightFixed)
{
    if (what != 0)
        fMessage = new PMessage(what);
    InitButton(label);
}

UIButton::UIButton(const char* label, Action action)
    : UIElement(PRect{0, 0, 0, 0}, nullptr, 0x48, 1, 64000, 1, 64000, 0), fAction(std::move(action))
{
    hoverColor = kActionHoverColor;
    InitButton(label);
}

void UIButton::InitButton(const char* label)
{
    SetLayoutProperty(0x0C10, 0);
    SetLayoutProperty(0x3020, 0);
    SetFlags(kElementFlags);
    fLabelString = label != nullptr ? label : "";
    fLabel = new PRichText(fLabelString.String(), nullptr, 0xFF000000);
}

UIButton::~UIButton()
{
    delete fLabel;
    delete fSecond;
    ReleaseOwnedIcons();
    delete fMessage;
}

void UIButton::ReleaseOwnedIcons()
{
    // Icons from the shared cache are not flagged as owned and must not be deleted here. The flags
    // are cleared at the end so that a second call deletes nothing; the pointers stay as they
    // were, so a caller that keeps the button must replace them.
    if (ownsIcon)
        delete icon;
    if (ownsOnIcon)
        delete onIcon;
    if (ownsDisabledIcon)
        delete disabledIcon;
    ownsIcon = ownsOnIcon = ownsDisabledIcon = false;
}

// ---- setters ----

void UIButton::SetLabel(const char* label)
{
    SetLabelString(PString(label != nullptr ? label : ""));
}

void UIButton::SetLabelString(const PString& label)
{
    UIWindowInterface* window = Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    if (label != fLabelString) {
        fLabelString = label;
        // The new text goes in first because ComputePreferredSize measures fLabel. Clearing the
        // truncated mark spares it from setting the text a second time.
        fLabel->SetTextString(label);
        fLabelTruncated = false;
        ComputePreferredSize();
        if ((Flags() & (kFollowsWidth | kFollowsHeight)) != 0)
            Relayout(0, PPoint{0, 0});
        InvalidateFrame();
    }
    if (locked)
        window->UnlockWindow();
}

void UIButton::SetSubLabel(const char* text)
{
    fSecondString = text != nullptr ? text : "";
    // The second text object is made on first need and takes over the label's font. Without these
    // behaviours the string is just stored, and UpdateLabelForState can show it in place of the
    // label while the value is not 0.
    if (HasBehaviour(behaviour, kButtonSecondTextBelow | kButtonShowsCaption)) {
        if (fSecond == nullptr)
            fSecond = new PRichText(nullptr, fLabel->Font(), 0xFF000000);
        fSecond->SetTextString(fSecondString);
        if (text == nullptr)
            return;
    }
    if ((Flags() & (kFollowsWidth | kFollowsHeight)) != 0) {
        // The element is resized only in the directions that follow the content; the other keeps
        // its present size. The layout request then starts from the root, so the rest of the
        // window can adapt.
        ComputePreferredSize();
        ResizeTo((Flags() & kFollowsWidth) != 0 ? PreferredWidth() : Frame().Width(),
                 (Flags() & kFollowsHeight) != 0 ? PreferredHeight() : Frame().Height(), false);
        if (Window() != nullptr)
            Window()->RequestLayout(Window()->RootElement(), 0, PPoint{0, 0});
    }
    InvalidateFrame();
}

void UIButton::BindVariable(void* variable, uint8 width)
{
    // The variable is borrowed and must live as long as it is bound, since each value change
    // writes to it. Binding itself neither reads nor writes it.
    fBound = variable;
    fBoundWidth = width;
}

void UIButton::WriteThrough()
{
    if (fBound == nullptr)
        return;
    if (fBoundWidth == 1) {
        const uint8 byte = uint8(fValue);
        std::memcpy(fBound, &byte, 1);
    } else if (fBoundWidth == 4) {
        std::memcpy(fBound, &fValue, 4);
    }
}

void UIButton::InvalidateNow(bool immediate)
{
    if (Window() != nullptr && Frame().IsValid())
        Window()->Invalidate(Frame(), immediate ? 1 : 0);
}

void UIButton::SetValue(int32 value)
{
    // Takes the value as given and reports nothing. Dropping fPressed keeps MouseMoved from
    // treating an earlier press as still held.
    fValue = value;
    WriteThrough();
    fPressed = false;
    InvalidateFrame();
}

void UIButton::ResetAfterLayerClosed()
{
    fValue = 0;
    WriteThrough();
    fPressed = false;
    InvalidateFrame();
}

void UIButton::SetFont(PFont* font)
{
    fLabel->SetFont(font);
    if (fSecond != nullptr)
        fSecond->SetFont(font);
    ComputePreferredSize();
}

void UIButton::SetIcon(uint32 iconCode, uint32 onIconCode, bool push, const char* help, int32 size,
                       float scale, uint32 color, uint32 onColor)
{
    // Replaces the whole behaviour set and kind, so flags set earlier are lost. SetStyle adds to
    // the behaviour and takes the no-frame bit away again, so it belongs after this call.
    behaviour = push ? kButtonPush : kButtonToggle;
    kind = kButtonKindIcon | kButtonStyleNoFrame;
    // A size below 8 is an offset from the default line height: with a height of 20, size 0 gives
    // 20 and -4 gives 16.
    if (size < 8)
        size = int32(DefaultLineHeight() + float(size));
    const int32 iconSize = scale != 1.0f ? int32(float(size) * scale + 0.5f) : size;
    const uint32 plain = UIColorManager::Resolve(kSvgButtonColor, 0xFFC8C8C8);
    PBitmap* made = GetIconBitmap(iconCode, color != 0 ? color : plain, iconSize);
    if (made != nullptr) {
        // Runs only once the new bitmap exists, so a failed lookup leaves the old icons in place.
        // It also clears the ownership flags, which keeps the destructor from deleting cached
        // bitmaps.
        ReleaseOwnedIcons(); // the new ones belong to the shared icon cache
        icon = made;
        disabledIcon = nullptr;
        if (iconCode == 'flsh') {
            // Three quarters of each colour channel, alpha kept.
            const uint32 dim = ((((plain >> 16) & 0xFF) * 192 / 256) << 16) |
                               ((((plain >> 8) & 0xFF) * 192 / 256) << 8) |
                               ((plain & 0xFF) * 192 / 256) | (plain & 0xFF000000);
            // With the fallback grey, each channel becomes 200 * 192 / 256 = 150, so dim is
            // 0xFF969696.
            disabledIcon = GetIconBitmap('flsh', dim, iconSize);
        }
        const uint32 onTint =
            iconCode == 'clea' ? 0xFFFF6060 : (onColor != 0 ? onColor : kSvgButtonSelectedColor);
        onIcon = GetIconBitmap(onIconCode, onTint, iconSize);
    }
    SetLayoutProperty(0x0D00, float(size));
    SetLayoutProperty(0x3200, float(size));
    fAlignment = 0.5f;
    if (help != nullptr)
        SetPopUpHelp(help);
}

void UIButton::SetStyle(uint32 hover, int32 rounding, bool keepSelectedBackground)
{
    kind &= ~uint32(kButtonStyleNoFrame);
    // A hover of 2 means keep the present hover colour, so 2 cannot be used as a colour here.
    if (hover != 2)
        hoverColor = hover;
    backgroundColor = disabledBackgroundColor = shading = selectedShading = 0;
    if (!keepSelectedBackground)
        selectedBackgroundColor = 0;
    edgeColor = selectedEdgeColor = 0;
    edgeWidth = selectedEdgeWidth = 0;
    if (rounding < 0)
        rounding = int32(std::floor(DefaultLineHeight() * 0.5f));
    cornerRounding = selectedCornerRounding = rounding;
    behaviour |= kButtonFlat;
}

void UIButton::Hide()
{
    fHovered = false;
    UIElement::Hide();
}

void UIButton::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled())
        return;
    UIElement::SetEnabled(enabled);
    InvalidateFrame();
}

// ---- reports ----

void UIButton::Invoke(PMessage* message)
{
    if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
        window->PostMessage(message);
}

void UIButton::Report(PPoint point, int32 buttons, int32 clicks, int32 modifiers, bool press)
{
    if (fAction) {
        fAction(this);
        return;
    }
    // Fetched before the callback, so that ContainsElement can be asked afterwards without reading
    // from a button that may be gone.
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (fCallback != nullptr) {
        // The callback works on a copy of the point and ends the report by returning true;
        // otherwise the message is sent as well.
        PPoint copy = point;
        if (fCallback(this, &copy, buttons, clicks, modifiers))
            return;
    }
    // The callback may have taken the button out of its window.
    if (press && window != nullptr && !window->ContainsElement(this))
        return;
    if (fMessage == nullptr)
        return;
    // The same message object serves every report, and adding to a name that exists would append a
    // second value. Removing the names first also keeps the buttons and modifiers of an earlier
    // press out of a release report.
    fMessage->RemoveName("state");
    fMessage->RemoveName("buttons");
    fMessage->RemoveName("modifiers");
    fMessage->RemoveName("mousedown");
    fMessage->AddInt32("state", fValue);
    const uint8 down = press ? 1 : 0;
    if (press) {
        fMessage->AddInt32("buttons", buttons);
        fMessage->AddInt32("modifiers", modifiers);
    }
    fMessage->AddData("mousedown", 'BOOL', 1, &down);
    if (fMessage->GetCallback() == nullptr && fMessage->Target() == nullptr)
        fMessage->SetTarget(fMessageTarget);
    Invoke(fMessage);
}

void UIButton::PostState()
{
    if (fMessage == nullptr)
        return;
    // Only the state is refreshed; the other fields keep what the last Report wrote. The action
    // and the callback are bypassed.
    fMessage->ReplaceInt32("state", fValue);
    Invoke(fMessage);
}

// ---- pointer ----

void UIButton::ClearOtherButtons(UIElement* container, int32 depth, UIButton* pressed)
{
    if (container == nullptr)
        return;
    // Depth 0 looks at direct children only, depth 1 at grandchildren as well. A button that
    // carries an exclusive flag is handled and not searched further, and a leaf is never entered.
    for (int32 i = 0; i < container->CountChildren(); i++) {
        UIElement* child = container->ChildAt(i);
        UIButton* button = dynamic_cast<UIButton*>(child);
        if (button != nullptr && (child->Flags() & kExclusiveMask) != 0) {
            if (button == pressed)
                continue;
            // A button already off looks as it did: drawing it again would cost the press
            // its first pixel (a tab row redrew every tab for the two that change).
            const bool resetsColor = HasBehaviour(button->behaviour, kButtonResetsTextColor);
            const bool changes = button->fValue != 0 || button->fPressed ||
                                 (resetsColor && button->textColor != kThemed);
            button->fValue = 0;
            button->WriteThrough();
            button->fPressed = false;
            if (resetsColor)
                button->textColor = kThemed;
            if (changes)
                button->InvalidateFrame();
        } else if (child->LayoutMode() != kLayoutLeaf && depth > 0) {
            ClearOtherButtons(child, depth - 1, pressed);
        }
    }
}

void UIButton::ClearExclusiveSet()
{
    if (HasBehaviour(behaviour, kButtonModifiersKeepSet) && (fPressModifiers & 0x3) != 0)
        return;
    // Still the value from before the press, since MouseDown calls this before it changes fValue.
    if (HasBehaviour(behaviour, kButtonClearsSetOnlyWhenOff) && fValue != 0)
        return;
    UIElement* set = nullptr;
    int32 depth = 0;
    // Both bits of the mask count: 0x4 alone takes the parent, 0x104 the grandparent, and 0x100
    // alone or neither leaves set null, so nothing is cleared.
    const uint32 exclusive = Flags() & kExclusiveMask;
    if (exclusive == kExclusiveInParent) {
        set = Parent();
        depth = (Flags() & kSetTwoDeeper) != 0 ? 2 : (Flags() & kSetOneDeeper) != 0 ? 1 : 0;
    } else if (exclusive == kExclusiveInGrandparent) {
        set = Parent() != nullptr ? Parent()->Parent() : nullptr;
        // Seen from the grandparent, the buttons beside this one are two levels down, so the depth
        // is at least 1; depth 0 would miss them.
        depth = (Flags() & kSetTwoDeeper) != 0 ? 2 : 1;
    }
    if (set == nullptr)
        return;
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (window == nullptr) {
        ClearOtherButtons(set, depth, this);
        return;
    }
    // In a window, the other buttons are changed only under its lock; if it is not alive or the
    // lock fails, they keep their values and the press goes on.
    if (!window->IsAlive() || !window->LockWindow())
        return;
    ClearOtherButtons(set, depth, this);
    window->UnlockWindow();
}

void UIButton::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (HasBehaviour(behaviour, kButtonInert))
        return;
    // Saved first because ClearExclusiveSet reads the modifiers and MouseUp reads the buttons.
    fPressButtons = buttons;
    fPressModifiers = modifiers;
    fPressClicks = clicks;
    fPressPoint = point;
    ClearExclusiveSet();

    const bool controlRefused =
        (modifiers & 0x2) != 0 && HasBehaviour(behaviour, kButtonIgnoresControlPress);
    const bool rightRefused = buttons == 2 && HasBehaviour(behaviour, kButtonIgnoresRightPress);
    if (HasBehaviour(behaviour, kButtonToggle) ||
        (buttons == 2 && HasBehaviour(behaviour, kButtonRightPressToggles))) {
        const bool unchanged = (HasBehaviour(behaviour, kButtonSelectOnly) && fValue > 0) ||
                               controlRefused || rightRefused;
        // A refused press, or one on a select-only button that is already on, changes no value but
        // is still reported below.
        if (!unchanged) {
            fPressed = false;
            if (!HasBehaviour(behaviour, kButtonKeepsValue)) {
                // Steps 0, 1, 0 with two states and 0, 1, 2, 0 with three; a value that passes the
                // top returns to 0.
                fValue++;
                WriteThrough();
                const int32 top = HasBehaviour(behaviour, kButtonThreeStates) ? 2 : 1;
                if (fValue > top) {
                    fValue = 0;
                    WriteThrough();
                }
            }
            InvalidateNow(true);
        }
        Report(point, buttons, clicks, modifiers, true);
        return;
    }

    if (HasBehaviour(behaviour, kButtonSelectOnly) && fValue > 0 &&
        (clicks == 2 || HasBehaviour(behaviour, kButtonReportsAgainWhenOn))) {
        Report(point, buttons, clicks, modifiers, true);
        return;
    }
    if (!controlRefused && !rightRefused) {
        fPressed = true;
        if (!HasBehaviour(behaviour, kButtonKeepsValue)) {
            fValue = 1;
            WriteThrough();
            InvalidateNow(true);
        }
    }
    // A push button waits for MouseUp to report. One that is neither push nor toggle reports here,
    // and so does one that reports both edges.
    if (HasBehaviour(behaviour, kButtonPush) && !HasBehaviour(behaviour, kButtonReportsBothEdges))
        return;
    Report(point, buttons, clicks, modifiers, true);
}

void UIButton::MouseUp(PPoint point)
{
    fPressed = false;
    if (HasBehaviour(behaviour, kButtonMomentary)) {
        fValue = 0;
        WriteThrough();
        InvalidateFrame();
    }
    // This return lets a select-only or toggle button keep its value after the release.
    if (!HasBehaviour(behaviour, kButtonReportsBothEdges) &&
        HasBehaviour(behaviour, kButtonInert | kButtonSelectOnly | kButtonToggle))
        return;
    if (!HasBehaviour(behaviour, kButtonToggle | kButtonFollowsPointer)) {
        fPressed = false;
        fValue = 0;
        WriteThrough();
    }
    InvalidateFrame();
    // Reports wherever the pointer is, and a plain push button's value is already 0 by then.
    // Buttons, clicks and modifiers are passed as 0.
    if (HasBehaviour(behaviour, kButtonReportsBothEdges)) {
        Report(point, 0, 0, 0, false);
    } else if (HasBehaviour(behaviour, kButtonPush)) {
        // A right press that toggles was reported by MouseDown already, so its release must not
        // report again.
        if (fPressButtons != 1 && HasBehaviour(behaviour, kButtonRightPressToggles))
            return;
        // Releasing outside the button cancels the press, and nothing is sent.
        if (!HitTest(point))
            return;
        Report(point, 0, 0, 0, false);
    }
}

void UIButton::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (transit == kTransitEntered || transit == kTransitExited) {
        fHovered = transit == kTransitEntered;
        InvalidateFrame();
    }
    if (HasBehaviour(behaviour, kButtonSelectOnly))
        return;
    if (transit == kTransitExited && HasBehaviour(behaviour, kButtonMomentary)) {
        fValue = 0;
        WriteThrough();
        InvalidateFrame();
    }
    if (HasBehaviour(behaviour, kButtonToggle))
        return;
    if (transit == kTransitExited) {
        // fPressed is left set here, so that coming back can restore the value. A momentary button
        // was already set to 0 above, so it does not reach PostState.
        if (fValue == 1) {
            fValue = 0;
            WriteThrough();
            InvalidateFrame();
            if (HasBehaviour(behaviour, kButtonReportsBothEdges))
                PostState();
        }
    } else if (transit == kTransitEntered) {
        // Whether the press is still held, as the move that came in says.
        auto* window = dynamic_cast<UIWindowBase*>(Window());
        // Catches a press that ended elsewhere. Press, drag out and drag back take the value from
        // 1 to 0 to 1; if the mouse button was let go outside, the value stays 0 unless the button
        // follows the pointer.
        if (window == nullptr || window->HeldButtons() == 0)
            fPressed = false;
        if (fValue == 0 && (fPressed || HasBehaviour(behaviour, kButtonFollowsPointer))) {
            fValue = 1;
            WriteThrough();
            InvalidateFrame();
            if (HasBehaviour(behaviour, kButtonReportsBothEdges))
                PostState();
        }
    }
}

// ---- measuring ----

void UIButton::ComputePreferredSize()
{
    PFontManager* fonts = PFontManager::Get();
    PFont* font = fLabel->Font();
    int32 ascent = 0, descent = 0, gap = 0;
    fonts->GetStoredMetrics(font, &ascent, &descent, &gap);
    // The gap is at least 2. Ascent 12, descent 3 and gap 1 give h = 17, a check box side of 19
    // and, further down, h1 = 25.
    gap = std::max(gap, 2);
    const float h = float(ascent + descent + gap);
    const float box = std::floor(h + 2);
    float lineOffset = 0;
    const float lineHeight = fonts->GetLineHeight(&lineOffset, font);
    // Text and icon are recognised by the low seven bits alone. The other kinds are compared as
    // whole values, so an extra style bit would take them past their own branches.
    const uint32 layoutKind = kind & 0x7F;
    const uint32 wholeKind = kind;

    int32 secondWidth = 0, secondHeight = 0;
    if (fSecond != nullptr)
        fSecond->GetSize(&secondWidth, &secondHeight);
    auto captionInset = [&]() {
        if (fSecond == nullptr)
            return std::max(minimumCaptionWidth, 0.0f);
        float inset = fSecondString.IsEmpty() ? 0 : float(secondWidth) + 10;
        if (minimumCaptionWidth > 0)
            inset = std::max(inset, minimumCaptionWidth);
        return inset;
    };
    if (wholeKind == kButtonKindPopUp || wholeKind == kButtonKindStepper) {
        leftInset = captionInset();
        topInset = frameWidth = frameHeight = 0;
    } else if (wholeKind == kButtonKindCheck || wholeKind == kButtonKindRadio) {
        leftInset = std::max(minimumCaptionWidth, 0.0f) + 1;
        topInset = std::floor((lineHeight - box) * 0.5f);
        frameWidth = frameHeight = box;
    } else if (wholeKind == kButtonKindCaptionedCheck) {
        leftInset = captionInset();
        topInset = fSecond != nullptr ? std::floor((lineHeight - box) * 0.5f) : 0;
        frameWidth = frameHeight = box;
    } else {
        leftInset = topInset = frameWidth = frameHeight = 0;
    }

    // The full text must be back before measuring, or the shortened label would set the preferred
    // width and the button could not grow again.
    if (fLabelTruncated) {
        fLabel->SetTextString(fLabelString);
        fLabelTruncated = false;
    }
    MeasureLabel();

    const float h1 = std::floor(h * 1.5f);
    float contentWidth = 0, contentHeight = 0;
    if (wholeKind == kButtonKindPopUp || wholeKind == kButtonKindStepper) {
        labelX = 8;
        labelY = -1;
        frameHeight = lineHeight;
        frameWidth = 2 * float(ascent) + labelWidth + 8;
        contentWidth = frameWidth + leftInset;
        contentHeight = lineHeight;
    } else if (wholeKind == kButtonKindCheck || wholeKind == kButtonKindRadio ||
               wholeKind == kButtonKindCaptionedCheck) {
        float measuredWidth = labelWidth;
        if (wholeKind == kButtonKindCaptionedCheck) {
            labelX = 1;
            if (fSecond != nullptr)
                measuredWidth = float(secondWidth);
            contentWidth = h1 + labelX + measuredWidth + 1;
            if (minimumCaptionWidth > 0)
                contentWidth = std::max(contentWidth, h1 + minimumCaptionWidth);
        } else {
            labelX = h1;
            contentWidth = labelWidth != 0 ? h1 + labelWidth + 1 : frameWidth + leftInset + 1;
        }
        labelY = lineOffset;
        contentHeight = lineHeight > labelHeight + 4 ? lineHeight : labelHeight + labelY + 3;
    } else if (layoutKind == kButtonKindIcon) {
        // A missing icon counts as 1 by 1, which the size test below treats as no content, so the
        // present frame size is kept.
        contentWidth = icon != nullptr ? float(icon->width) : 1;
        contentHeight = icon != nullptr ? float(icon->height) : 1;
    } else {
        labelX = labelY = -1;
        paddingY = lineHeight - labelHeight;
        contentWidth = labelWidth;
        contentHeight = labelHeight;
        if (HasBehaviour(behaviour, kButtonSecondTextBelow) && fSecond != nullptr) {
            contentHeight = float(secondHeight) + lineHeight;
            contentWidth = std::max(contentWidth, float(secondWidth));
        } else if (HasBehaviour(behaviour, kButtonSecondTextRight) && fSecond != nullptr) {
            contentWidth = std::max(contentWidth, float(secondWidth) + labelWidth + 12);
        }
    }
    // Comes after the branches because the text branch writes paddingY itself; a negative override
    // means none.
    if (paddingYOverride >= 0)
        paddingY = paddingYOverride;
    if (paddingXOverride >= 0)
        paddingX = paddingXOverride;
    if (HasBehaviour(behaviour, kButtonSpansFrame))
        frameWidth = 0;

    if (contentWidth > 1 || contentHeight > 1) {
        const bool textKind = layoutKind == kButtonKindText;
        float minWidth = MinWidth(), maxWidth = MaxWidth();
        float minHeight = MinHeight(), maxHeight = MaxHeight();
        if ((Flags() & kMinWidthFromContent) != 0)
            minWidth = contentWidth + (textKind ? 10 : 0);
        if ((Flags() & kMinHeightFromContent) != 0)
            minHeight = contentHeight + (textKind ? 4 : 0);
        if ((Flags() & kMaxWidthFromContent) != 0)
            maxWidth = contentWidth + (textKind ? paddingX : 0);
        else
            maxWidth = std::max(maxWidth, minWidth);
        if ((Flags() & kMaxHeightFromContent) != 0)
            maxHeight = contentHeight + (textKind ? paddingY : 0);
        else
            maxHeight = std::max(maxHeight, minHeight);
        SetLiveLimits(minWidth, maxWidth, minHeight, maxHeight);
        if (textKind)
            SetPreferredSize(contentWidth + paddingX, contentHeight + paddingY);
        else
            SetPreferredSize(std::max(contentWidth, minWidth), contentHeight);
    } else {
        SetPreferredSize(Frame().Width(), Frame().Height());
    }
    if ((Flags() & kPreferredWidthIsMinimum) != 0)
        SetPreferredSize(MinWidth(), PreferredHeight());
    ClampSizes();
}

void UIButton::UpdateLabelForState()
{
    // An empty second string leaves the label alone. Otherwise value 0 shows the label and other
    // values the second string, set only when it differs; the measuring runs either way, so
    // labelWidth matches the text shown.
    if (fSecondString.IsEmpty())
        return;
    const PString& shown = fValue != 0 ? fSecondString : fLabelString;
    if (fLabel->Text() != shown) {
        fLabel->SetTextString(shown);
        fLabelTruncated = false;
    }
    MeasureLabel();
}

void UIButton::MeasureLabel()
{
    // Measures the text fLabel holds now, so it has to follow each change of text.
    int32 width = 0, height = 0;
    fLabel->GetSize(&width, &height);
    labelWidth = float(width);
    labelHeight = float(height);
}
