// Text labels. The measured size lives in the rich text and is cleared by every change of
// text, wrap width or font; the label only decides when to measure and where to draw. The
// delicate part is SetText, the one operation other threads call: it takes the window lock
// when the window grants it and otherwise goes on alone, as the rest of the interface does.
#include "ui/widgets/UIString.h"

#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/core/UIWindowInterface.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

// Wrap width MeasureChildren uses while the preferred width is still negative, so that a narrow
// starting frame does not dictate the first line breaks.
constexpr int32 kFirstWrapWidth = 600;
// The weights add up to 256, so the threshold is the grey level 160: 160 * 256 = 40960 counts as
// light, while 159 gives 40704 and does not.
constexpr int32 kLightLuminance = 40960; // 76 R + 152 G + 28 B, unscaled
constexpr uint32 kGreyText = 0xFF787878;

// The scroll offset the label draws under, each part rounded as floor(v + 0.499).
PPoint ScrollOffsetOf(const UIElement* element)
{
    // The element's own scroll state applies unless the flag hands the choice to an existing
    // parent; with no state at all the label draws unscrolled.
    const UIScrollState* state = element->ScrollState();
    if ((element->Flags() & kElementScrollStateInParent) != 0 && element->Parent() != nullptr)
        state = element->Parent()->ScrollState();
    if (state == nullptr)
        return PPoint{0, 0};
    // Whole-pixel offsets, with exact halves going down: 2.5 becomes floor(2.999) = 2, and 2.6
    // becomes 3.
    return PPoint{std::floor(state->offset.x + 0.499f), std::floor(state->offset.y + 0.499f)};
}

} // namespace

UIString::UIString(const char* text, PFont* font, uint32 color, bool lineHeight)
    : UIElement(PRect{0, 0, 64, 10}, nullptr, kDefaultElementFlags, 1, 64000, 1, 64000,
                kWeightFixed),
      textColor(color), useLineHeight(lineHeight),
      fRichText(new PRichText(text != nullptr ? text : "", font, color))
{
    // Virtual dispatch in a constructor stops at this class, so a subclass override of
    // ComputePreferredSize does not run here.
    if ((Flags() & (kFollowsWidth | kFollowsHeight)) != 0)
        ComputePreferredSize();
}

UIString::UIString(const char* text, bool lineHeight) : UIString(text, nullptr, kLabelColor, lineHeight)
{
}

UIString::~UIString()
{
    delete fRichText;
}

const PString& UIString::Text() const
{
    return fRichText->Text();
}

void UIString::GetTextSize(int32* width, int32* height) const
{
    fRichText->GetSize(width, height);
}

float UIString::LineHeight(float* offset) const
{
    return PFontManager::Get()->GetLineHeight(offset, fRichText->Font());
}

// Text shorter than one font line is raised to the line height; otherwise the font's offset is
// added. With a line of 16 and an offset of 2, a height of 12 becomes 16 and 32 becomes 34. Draw
// moves the text down by the same offset.
void UIString::FitHeight(int32* height) const
{
    if (!useLineHeight)
        return;
    float offset = 0;
    const float line = LineHeight(&offset);
    *height = float(*height) < line ? int32(line) : int32(float(*height) + offset);
}

void UIString::ComputePreferredSize()
{
    // The old measurement is dropped first, so the GetSize below reflects the current text and
    // wrap width.
    fRichText->ResetMeasurement();
    if (wrapWidth > 0)
        fRichText->SetWrapWidth(wrapWidth == 1 ? int32(Frame().Width()) : wrapWidth);
    int32 width = 0;
    int32 height = 0;
    fRichText->GetSize(&width, &height);
    FitHeight(&height);
    SetPreferredSize(float(width), float(height));
    // The limits start from their present values, and only those flagged as coming from the
    // content are replaced by the measured size.
    float minWidth = MinWidth(), maxWidth = MaxWidth();
    float minHeight = MinHeight(), maxHeight = MaxHeight();
    if ((Flags() & kMinWidthFromContent) != 0)
        minWidth = float(width);
    if ((Flags() & kMinHeightFromContent) != 0)
        minHeight = float(height);
    if ((Flags() & kMaxWidthFromContent) != 0)
        maxWidth = float(width);
    if ((Flags() & kMaxHeightFromContent) != 0)
        maxHeight = float(height);
    SetLiveLimits(minWidth, maxWidth, minHeight, maxHeight);
    // Fixed sizes override the preferred size only, after the limits were taken from the measured
    // text; a zero leaves that dimension as measured.
    if (fixedWidth != 0 || fixedHeight != 0)
        SetPreferredSize(fixedWidth != 0 ? float(fixedWidth) : PreferredWidth(),
                         fixedHeight != 0 ? float(fixedHeight) : PreferredHeight());
    ClampSizes();
}

void UIString::MeasureChildren()
{
    if (LayoutMode() != kLayoutWrappedText) {
        ComputePreferredSize();
        ClampSizes();
        return;
    }
    int32 wrap = int32(Frame().Width());
    // A negative preferred width means no size has been set yet. A 64 pixel frame then wraps at
    // 600; once a size is stored below, later passes wrap at the real frame width.
    if (PreferredWidth() < 0 && Frame().Width() <= kFirstWrapWidth)
        wrap = kFirstWrapWidth;
    // Setting the wrap width discards the measurement, so an unchanged width is not set again.
    if (wrap != fRichText->WrapWidth())
        fRichText->SetWrapWidth(wrap);
    int32 width = 0;
    int32 height = 0;
    fRichText->GetSize(&width, &height);
    FitHeight(&height);
    SetPreferredSize(float(width), float(height));
    // Equal minimum and maximum heights pin the label to the height of its wrapped text, while the
    // width limits stay as they were.
    SetLiveLimits(MinWidth(), MaxWidth(), float(height), float(height));
    ClampSizes();
}

// Rewraps to the width finally granted. The preferred size is not touched here; the next
// MeasureChildren picks up the new height from the frame width.
bool UIString::LayoutChildren(float width, float height)
{
    if (LayoutMode() != kLayoutWrappedText)
        return false;
    const int32 wrap = int32(width);
    if (wrap != fRichText->WrapWidth())
        fRichText->SetWrapWidth(wrap);
    fRichText->Measure();
    return false;
}

void UIString::Draw(PBitmap* target)
{
    const PRect frame = Frame();
    if (backgroundColor != 0)
        target->FillRect(frame, kDrawBlend, ColorOf(backgroundColor, backgroundColor));

    int32 textWidth = 0;
    int32 textHeight = 0;
    fRichText->GetSize(&textWidth, &textHeight);
    const PPoint scroll = ScrollOffsetOf(this);
    const float left = frame.left - scroll.x;
    const float right = frame.right - scroll.x;
    float x = left;
    if (alignment == 1)
        x = left + std::floor((right - left - float(textWidth) + 1) * 0.5f);
    else if (alignment == 2)
        x = right - float(textWidth);
    float y = frame.top - scroll.y;
    if (useLineHeight) {
        float offset = 0;
        LineHeight(&offset);
        y += offset;
    }
    x += textOffset.x;
    y += textOffset.y;

    uint32 color = ColorOf(hover ? hoverColor : textColor, 0xFF000000);
    if (alphaOverride)
        color = (uint32(alpha) << 24) | (color & 0xFFFFFF);
    uint32 tint = 0;
    int32 disabledAlpha = 128;
    // The cast yields null for a label without a window or in another kind of window, and the
    // defaults above then stay in force.
    if (const auto* window = dynamic_cast<const UIWindowBase*>(Window())) {
        tint = window->DisabledTint();
        disabledAlpha = window->DisabledAlpha();
    }
    const uint32 disabledColor = BlendWithAlpha(color, tint, disabledAlpha);

    // The colour is state of the shared rich text, so each pass sets its own before drawing.
    // Effect copies must come before the final pass, which has to lie on top.
    auto drawAt = [&](float dx, float dy, uint32 argb) {
        fRichText->SetColor(argb);
        const PPoint origin{x + dx, y + dy};
        fRichText->Draw(target, &origin);
    };
    switch (effect) {
    case kStringEffectShadowOnLight: {
        // One pixel, at the text origin in bitmap coordinates, decides for the whole label. It is
        // read after the background fill, so the label's own background counts. An origin outside
        // the bitmap counts as not light.
        const int32 column = int32(std::floor(x - target->x));
        const int32 row = int32(std::floor(y - target->y));
        bool light = false;
        if (column >= 0 && row >= 0 && column < target->width && row < target->height) {
            const uint32 pixel = target->PixelAt(column, row);
            const int32 luminance = 76 * int32((pixel >> 16) & 0xFF) +
                                    152 * int32((pixel >> 8) & 0xFF) + 28 * int32(pixel & 0xFF);
            light = luminance >= kLightLuminance;
        }
        if (light) {
            drawAt(1, 1, effectColor);
            break;
        }
        uint32 plain = color;
        // The test is on textColor, not the hover colour, and the replacement greys are opaque.
        // This branch returns before the disabled blend at the end.
        if (textColor == kGreyText)
            plain = IsEnabled() ? 0xFFBBBBBB : 0xFF808080;
        drawAt(0, 0, plain);
        return;
    }
    case kStringEffectOutline:
    case kStringEffectWideOutline:
        drawAt(1, 0, effectColor);
        drawAt(-1, 0, effectColor);
        drawAt(0, -1, effectColor);
        drawAt(0, 1, effectColor);
        if (effect == kStringEffectWideOutline) {
            drawAt(2, 0, effectColor);
            drawAt(-2, 0, effectColor);
            drawAt(0, -2, effectColor);
            drawAt(0, 2, effectColor);
        }
        break;
    case kStringEffectDropShadow:
        drawAt(2, 2, effectColor);
        break;
    default:
        break;
    }
    drawAt(0, 0, IsEnabled() ? color : disabledColor);
}

void UIString::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    // A single-click handler takes the first press and a double-click handler the later ones.
    // Whatever they leave reaches the plain click handler, which also needs the pointer to have
    // entered the label.
    if (fSingleClickHandler && clicks == 1) {
        fSingleClickHandler(this, buttons != 1);
        return;
    }
    if (fDoubleClickHandler && clicks > 1) {
        fDoubleClickHandler(this, buttons != 1);
        return;
    }
    if (hover && fClickHandler)
        fClickHandler(this);
}

void UIString::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (transit != kTransitEntered && transit != kTransitExited)
        return;
    // This flag selects the text colour in Draw and also gates the plain click handler in
    // MouseDown.
    hover = transit == kTransitEntered;
    InvalidateFrame();
}

void UIString::SetTextColor(uint32 color)
{
    if (color == textColor)
        return;
    textColor = color;
    fRichText->SetColor(color);
    const int32 a = (color >> 24) & 0xFF; // 0 for a colour id
    // The effect fades three times as fast as the text: alpha 255 keeps 255, 200 gives 90, and 170
    // or less gives 0. A colour id has alpha 0, so an effect alpha wanted with one must be set
    // after this call.
    const int32 effectAlpha = 255 - std::min(3 * (255 - a), 255);
    effectColor = (uint32(effectAlpha) << 24) | (effectColor & 0xFFFFFF);
    InvalidateFrame();
}

void UIString::SetText(const char* text)
{
    UIWindowInterface* window = Window();
    // LockWindow comes last in the chain, so the flag is true only when this call took the lock,
    // and the unlock at the end matches it. The window pointer is kept so both go to the same
    // window.
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    const char* newText = text != nullptr ? text : "";
    if (fRichText->Text() != newText) {
        fRichText->SetText(newText); // resets the measurement and the markup flag
        if ((Flags() & (kFollowsWidth | kFollowsHeight)) != 0) {
            ComputePreferredSize();
            int32 width = 0;
            int32 height = 0;
            fRichText->GetSize(&width, &height);
            const bool widthMoved =
                (Flags() & kFollowsWidth) != 0 && Frame().Width() != float(width);
            const bool heightMoved =
                (Flags() & kFollowsHeight) != 0 && Frame().Height() != float(height);
            // A new layout is requested only if a dimension that follows the text differs from the
            // frame; otherwise the repaint below is enough.
            if ((widthMoved || heightMoved) && Window() != nullptr)
                Window()->RequestLayout(this, 0, PPoint{0, 0});
        }
        InvalidateFrame();
    }
    if (locked)
        window->UnlockWindow();
}
