// Borders: the frame styles measure and place their one child inset by the thickness; the
// line style draws one pixel row (or column) per profile entry. All lines are blended.
#include "ui/widgets/UIBorder.h"

#include <algorithm>

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"

namespace {

// Draws either a frame around one child or a separator line, as the style fixed at construction
// says. For a frame, MeasureChildren works upward, adding the thickness to the child's limits and
// size, and LayoutChildren works downward, taking the same thickness off again; both return early
// for a line. Draw has to use that thickness too, or its lines would run over the child.
constexpr uint32 kDrawsItself = 0x40;

uint32 Resolve(uint32 color)
{
    // The value serves as its own fallback, so a failed lookup gives it back.
    return UIColorManager::Resolve(color, color);
}

void Blend(PBitmap* target, float left, float top, float right, float bottom, uint32 color)
{
    target->FillRect(PRect{left, top, right, bottom}, kDrawBlend, color);
}

} // namespace

UIBorder::UIBorder(int32 style, int32 thickness, PRect frame)
    : UIElement(frame, nullptr, kDrawsItself, 1, 64000, 1, 64000, 0), fStyle(style),
      fThickness(thickness)
{
    if (style != 3)
        SetLayoutMode(kLayoutBorder);
}

UIBorder::UIBorder(uint32 left, uint32 top, uint32 right, uint32 bottom)
    : UIBorder(1, 1, PRect{0, 0, 1, 1})
{
    fEdgeColors[0] = left;
    fEdgeColors[1] = top;
    fEdgeColors[2] = right;
    fEdgeColors[3] = bottom;
}

UIBorder::UIBorder(uint32 argb) : UIBorder(0, 1, PRect{0, 0, 1, 1})
{
    fFrameColor = argb;
}

UIBorder::UIBorder(const uint32 colors[2]) : UIBorder(3, 2, PRect{0, 0, 1, 1})
{
    fProfile.reset(new uint32[2]{colors[0], colors[1]});
}

UIBorder::UIBorder(int orientation) : UIBorder(3, kSeparatorThickness, PRect{0, 0, 100, 12})
{
    // Only entries 5 and 6 have a colour: a half-transparent dark line beside a light one. In a
    // horizontal band with its top at 100 they fall on rows 105 and 106.
    fProfile.reset(
        new uint32[kSeparatorThickness]{0, 0, 0, 0, 0, 0x80000000, 0x80FFFFFF, 0, 0, 0, 0, 0});
    fVertical = orientation != 1;
    if (fVertical)
        SetSizeLimits(12, 12, 1, 64000);
    else
        SetSizeLimits(1, 64000, 12, 12);
}

UIBorder::~UIBorder() = default;

uint32 UIBorder::ProfileAt(int32 index) const
{
    return fProfile != nullptr && index >= 0 && index < fThickness ? fProfile[index] : 0;
}

void UIBorder::Draw(PBitmap* target)
{
    const float left = Frame().left;
    const float top = Frame().top;
    const float right = Frame().right;
    const float bottom = Frame().bottom;
    const float t = float(fThickness);
    switch (fStyle) {
    case 0:
        Blend(target, left, top, right, top + t, fFrameColor);
        Blend(target, left, top, left + t, bottom, fFrameColor);
        Blend(target, right - t, top, right, bottom, fFrameColor);
        Blend(target, left, bottom - t, right, bottom, fFrameColor);
        break;
    case 1:
        for (int32 i = 0; i < fThickness; i++) {
            const float d = float(i);
            // Top and bottom stop one pixel short of the right edge and the columns start one row
            // lower, so the four lines of a ring do not overlap. In a 10 by 10 frame at the
            // origin, the top covers x 0 to 8 of row 0 and the right column rows 1 to 8 of x 9.
            Blend(target, left + d, top + d, right - d - 1, top + d + 1, Resolve(fEdgeColors[1]));
        }
        for (int32 i = 0; i < fThickness; i++) {
            const float d = float(i);
            Blend(target, left + d, bottom - d - 1, right - d - 1, bottom - d,
                  Resolve(fEdgeColors[3]));
        }
        for (int32 i = 0; i < fThickness; i++) {
            const float d = float(i);
            Blend(target, left + d, top + d + 1, left + d + 1, bottom - d - 1,
                  Resolve(fEdgeColors[0]));
        }
        for (int32 i = 0; i < fThickness; i++) {
            const float d = float(i);
            Blend(target, right - d - 1, top + d + 1, right - d, bottom - d - 1,
                  Resolve(fEdgeColors[2]));
        }
        break;
    case 3:
        for (int32 i = 0; i < fThickness; i++) {
            const float d = float(i);
            const uint32 color = Resolve(ProfileAt(i));
            if (fVertical)
                Blend(target, left + d, top, left + d + 1, bottom, color);
            else
                Blend(target, left, top + d, right, top + d + 1, color);
        }
        break;
    default:
        break;
    }
}

void UIBorder::ComputePreferredSize()
{
    if (fStyle == 3) {
        const float size = float(kSeparatorThickness);
        // Only the size across the line is pinned to 12; along it the present limits and preferred
        // size are passed back as they are.
        if (fVertical) {
            SetLiveLimits(size, size, MinHeight(), MaxHeight());
            SetPreferredSize(size, PreferredHeight());
        } else {
            SetLiveLimits(MinWidth(), MaxWidth(), size, size);
            SetPreferredSize(PreferredWidth(), size);
        }
    } else {
        UIElement::ComputePreferredSize();
    }
    ClampSizes();
}

void UIBorder::MeasureChildren()
{
    UIElement* child = ChildAt(0);
    if (LayoutMode() != kLayoutBorder || child == nullptr)
        return;
    // A child with a layout of its own is measured recursively. A leaf computes its size only
    // while this border's preferred width is negative; otherwise its present frame size counts as
    // preferred.
    if (child->LayoutMode() != kLayoutLeaf)
        child->MeasureChildren();
    else if (PreferredWidth() < 0)
        child->ComputePreferredSize();
    else
        child->SetPreferredSize(child->Frame().Width(), child->Frame().Height());
    // The maximum is applied last and wins a conflict: preferred 80 with minimum 100 and maximum
    // 90 gives 90.
    const float width =
        std::min(std::max(child->PreferredWidth(), child->MinWidth()), child->MaxWidth());
    const float height =
        std::min(std::max(child->PreferredHeight(), child->MinHeight()), child->MaxHeight());
    child->SetPreferredSize(width, height);
    // Both sides count: a child of 80 by 20 in a one-pixel frame asks for 82 by 22.
    const float inset = 2 * float(fThickness);
    SetLiveLimits(child->MinWidth() + inset, child->MaxWidth() + inset, child->MinHeight() + inset,
                  child->MaxHeight() + inset);
    SetPreferredSize(width + inset, height + inset);
    ClampSizes();
}

bool UIBorder::LayoutChildren(float width, float height)
{
    UIElement* child = ChildAt(0);
    if (LayoutMode() != kLayoutBorder || child == nullptr)
        return false;
    const float t = float(fThickness);
    // The position comes from this border's own frame and the size from the arguments, so the
    // border must have been moved before this runs.
    PPoint origin{Frame().left + t, Frame().top + t};
    child->MoveTo(origin, true);
    child->ResizeTo(width - 2 * t, height - 2 * t, true);
    if (child->LayoutMode() != kLayoutLeaf)
        return child->LayoutChildren(width - 2 * t, height - 2 * t);
    return false;
}
