// Link texts.
#include "ui/widgets/UIURLString.h"

#include <cstring>

#include "platform/shell/ShellOpener.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

// Shows a caption that reacts to the pointer and opens a target when pressed. Entering and leaving
// flip the hover state and request a redraw, and Draw picks the colour from that state. A press
// goes to the click handler if one is set, else to the mail composer or the URL opener.
constexpr uint32 kLinkFlags = 0xC304A;
constexpr uint32 kDefaultHover = 0xFF9BC0FF;

} // namespace

UIURLString::UIURLString(const char* text, PFont* font, uint32 hoverColor, bool centreInLine)
    : UIElement(PRect{0, 0, 1, 1}, nullptr, kLinkFlags, 1, 64000, 1, 64000, kWeightFixed),
      fCaption(new PRichText(text != nullptr ? text : "", font, kNormalText)),
      fCentreInLine(centreInLine), fHoverColor(hoverColor)
{
    fAlignment = 0;
}

UIURLString::UIURLString(const char* text) : UIURLString(text, nullptr, kDefaultHover, true) {}

UIURLString::~UIURLString()
{
    delete fCaption;
}

// The offset and the line height come from the caption's own font, not the interface font; callers
// that need just the offset pass null.
float UIURLString::LineOffset(float* lineHeight) const
{
    float offset = 0;
    const float line = PFontManager::Get()->GetLineHeight(&offset, fCaption->Font());
    if (lineHeight != nullptr)
        *lineHeight = line;
    return offset;
}

void UIURLString::ComputePreferredSize()
{
    int32 w = 0, h = 0;
    fCaption->GetSize(&w, &h);
    float height = float(h);
    if (fCentreInLine) {
        float line = 0;
        const float offset = LineOffset(&line);
        // A line taller than the text gives the height; otherwise the offset is added, because
        // Draw moves the text down by it. Text 12 in a line of 15 gives 15; text 18 in the same
        // line with an offset of 2 gives 20.
        height = line > float(h) ? line : float(h) + offset;
    }
    SetPreferredSize(float(w), height);
    float minWidth = MinWidth(), maxWidth = MaxWidth();
    float minHeight = MinHeight(), maxHeight = MaxHeight();
    if ((Flags() & kMinWidthFromContent) != 0)
        minWidth = float(w);
    if ((Flags() & kMinHeightFromContent) != 0)
        minHeight = height;
    if ((Flags() & kMaxWidthFromContent) != 0)
        maxWidth = float(w);
    if ((Flags() & kMaxHeightFromContent) != 0)
        maxHeight = height;
    SetLiveLimits(minWidth, maxWidth, minHeight, maxHeight);
    ClampSizes();
}

void UIURLString::Draw(PBitmap* target)
{
    uint32 color = 0;
    if (fHover) {
        color = ColorOf(fHoverColor, kDefaultHover);
    } else {
        color = ColorOf(fNormalColor, 0xFFFFFFFF);
        // Only the normal colour is blended for a disabled link; the hover colour is used as it
        // is.
        if (!IsEnabled()) {
            const auto* window = dynamic_cast<const UIWindowBase*>(Window());
            color = BlendWithAlpha(color, window != nullptr ? window->DisabledTint() : 0,
                                   window != nullptr ? window->DisabledAlpha() : 128);
        }
    }
    fCaption->SetColor(color);
    const PPoint at{Frame().left, Frame().top + (fCentreInLine ? LineOffset(nullptr) : 0)};
    fCaption->Draw(target, &at);
}

void UIURLString::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    fHover = true;
    if (fClickHandler) {
        fClickHandler(this);
        return;
    }
    // Without a link the caption itself is the target. A target that already starts with the seven
    // characters of "mailto:" is a complete URL and goes to OpenURL despite its "@".
    const char* target = fLink.IsEmpty() ? fCaption->Text().String() : fLink.String();
    if (std::strchr(target, '@') != nullptr && std::strncmp(target, "mailto:", 7) != 0)
        OpenMailComposer(target, nullptr, nullptr);
    else
        OpenURL(target);
}

void UIURLString::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (transit != kTransitEntered && transit != kTransitExited)
        return;
    fHover = transit == kTransitEntered;
    InvalidateFrame();
}
