// The shared look of the one-line value fields.
#include "ui/values/ValueFieldText.h"

#include <cstring>
#include <memory>
#include <utility>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

// Measures, colours and draws the one-line text of value fields, and carries their hover and
// vertical drag behaviour. The measuring and drawing helpers look up the font manager on each call
// and fall back when there is none. TextFont wraps its font in a HeldFont, whose destructor
// releases it once, since a move empties the source. StartVerticalDrag hands a VerticalDrag to the
// window's pointer capture, and TrackHover updates a flag that the caller keeps.
HeldFont::~HeldFont()
{
    if (fFont != nullptr)
        fFont->Release();
}

namespace value_field {

namespace {
constexpr uint32 kButtonText = 0xB20000;      // "Button text"
constexpr uint32 kSelectionActive = 0xF10000; // "Global selection active"
constexpr uint16 kPinWidthToPreferred = 0x0C10;
constexpr uint16 kPinHeightToPreferred = 0x3020;
} // namespace

HeldFont TextFont()
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return HeldFont();
    PFont* font = fonts->GetSmallFont();
    return HeldFont(font != nullptr ? font : fonts->GetDefaultFont());
}

int32 TextWidth(const char* text)
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr || text == nullptr || text[0] == '\0')
        return 0;
    int32 width = 0;
    int32 height = 0;
    // The temporary HeldFont lives until this full expression ends, so the font stays referenced
    // for the whole measurement.
    fonts->GetStringWidth(text, &width, &height, TextFont().Get());
    return width;
}

float LineHeight()
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return 16;
    float offset = 0;
    return fonts->GetLineHeight(&offset, nullptr);
}

uint32 TextColor(bool hovered, bool enabled)
{
    uint32 color = UIColorManager::Resolve(hovered ? kSelectionActive : kButtonText,
                                           hovered ? 0xFFFFFFFF : 0xFFD0D0D0);
    // Replaces the alpha and keeps the RGB bits: 0xFFD0D0D0 becomes 0x80D0D0D0.
    if (!enabled)
        color = (color & 0x00FFFFFF) | 0x80000000;
    return color;
}

void DrawText(PBitmap* target, const char* text, float x, float y, uint32 color)
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr || target == nullptr)
        return;
    const int32 width = TextWidth(text);
    // The conversions to int32 drop fractions, so text asked for at x 10.9 is drawn at 10.
    fonts->DrawString(text, int32(std::strlen(text)), TextFont().Get(), width + 2,
                      int32(LineHeight()), color, target, int32(x), int32(y));
}

PRect TextRect(const PRect& frame, PRichText& text)
{
    int32 width = 0;
    int32 height = 0;
    text.GetSize(&width, &height);
    // The width is not clipped to the frame: a text 120 wide in a frame 80 wide yields a rect
    // reaching 40 past the frame's right edge.
    return PRect{frame.left, frame.top, frame.left + float(width), frame.bottom};
}

bool InsideText(const PRect& rect, PPoint point)
{
    // With half-open edges, a rect from 10 to 30 holds x 10 but not x 30, and an empty text of
    // width 0 holds no point.
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

int32 RichTextWidth(const char* text, PFont* font)
{
    PRichText measured(text, font);
    int32 width = 0;
    int32 height = 0;
    measured.GetSize(&width, &height);
    return width;
}

void ClearInsets(UIElement* element)
{
    element->SetLayoutProperty(kPinWidthToPreferred, 0);
    element->SetLayoutProperty(kPinHeightToPreferred, 0);
}

void SetDragCursor(UIWindowBase* window, bool dragging)
{
    if (window != nullptr)
        UICursor::SetTo(dragging ? CursorSizeNS : CursorArrow, window);
}

namespace {

// The window owns it while the field holds the pointer.
class VerticalDrag : public UIDrag {
public:
    VerticalDrag(UIWindowBase* window, PPoint press, std::function<bool(float rise)> step)
        : fWindow(window), fPress(press), fStep(std::move(step))
    {
    }
    void Moved(const UIPointerSample& at) override
    {
        // Screen y grows downwards, so a press at 100 and a pointer at 90 give a rise of 10. The
        // distance is counted from the press, not from the previous motion, so a step must not add
        // up the values it receives.
        if (!fStep(fPress.y - at.point.y))
            SetDragCursor(fWindow, false);
    }
    void Ended(const UIPointerSample&, UIDragEnd) override { SetDragCursor(fWindow, false); }

private:
    UIWindowBase* fWindow;
    PPoint fPress;
    std::function<bool(float rise)> fStep;
};

} // namespace

void StartVerticalDrag(UIWindowBase* window, UIElement* field, PPoint press,
                       std::function<bool(float rise)> step)
{
    if (window == nullptr)
        return;
    SetDragCursor(window, true);
    window->CapturePointer(field, std::make_unique<VerticalDrag>(window, press, std::move(step)));
}

bool TrackHover(bool& hovered, UITransitMode transit, bool overText, const PMessage* drag,
                UIWindowBase* window)
{
    if (transit == 0)
        return false;
    if (transit == kTransitExited) {
        hovered = false;
        // While a drag message is present the cursor is left as it is, even though the hover flag
        // is already cleared.
        if (drag == nullptr)
            SetDragCursor(window, false);
        return true;
    }
    // Motion that stays on the same side of the text edge asks for no redraw.
    if (overText == hovered)
        return false;
    hovered = overText;
    return true;
}

} // namespace value_field
