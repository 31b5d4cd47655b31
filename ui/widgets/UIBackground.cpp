// The plain background: a copying fill and the resize grip.
#include "ui/widgets/UIBackground.h"

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"

namespace {

// Fills the element's frame with one colour and, when the grip is enabled, turns a press in its
// bottom-right corner into a window resize.
constexpr uint32 kDrawsItself = 0x40;

} // namespace

UIBackground::UIBackground(uint32 color)
    : UIElement(PRect{0, 0, 100, 100}, nullptr, kDrawsItself, 1, 64000, 1, 64000, 0), fColor(color)
{
    SetStoresWholeFrame(true); // the fill stores; the grip lies inside the frame
}

UIBackground::~UIBackground() = default;

void UIBackground::Draw(PBitmap* target)
{
    // A value with a zero top byte is a theme id; it is looked up at each draw and never written
    // back to fColor.
    uint32 color = fColor;
    if (color < 0x01000000)
        color = UIColorManager::Resolve(color, kFallbackColor);
    target->FillRect(Frame(), kDrawStore, color);
    if (fGrip)
        DrawResizeGrip(target, PPoint{Frame().right, Frame().bottom});
}

void UIBackground::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    const PRect& frame = Frame();
    // The right and bottom edges lie outside: with right at 200, x from 184 up to but not
    // including 200 hits.
    if (!fGrip || point.x < frame.right - kGripSize || point.x >= frame.right ||
        point.y < frame.bottom - kGripSize || point.y >= frame.bottom)
        return;
    if (UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window()))
        window->PlatformSmoothResize();
}

void UIBackground::EnableResizeGrip()
{
    fGrip = true;
    SetFlags(Flags() | kElementReceivesClicks);
}
