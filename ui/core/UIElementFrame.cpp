// Moves and resizes: every change of a frame after construction goes through these two.
// Both round to whole pixels and repaint only elements that draw themselves. A move carries
// the whole subtree and chooses between one joined repaint (when the old and new areas
// overlap enough that their join costs less than the two) and two separate ones; a resize
// keeps the top-left corner and re-clamps the element's scroll offset to its new size.
#include "ui/core/UIElement.h"

#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowInterface.h"

#include <cmath>

namespace {

// Whole pixels covered, in double precision and truncated; an empty rectangle counts 1.
int32 CoveredArea(const PRect& rect)
{
    const double area = std::ceil(double(rect.bottom) - double(rect.top)) *
                        std::ceil(double(rect.right) - double(rect.left));
    if (!(area >= -2147483648.0 && area <= 2147483647.0))
        return area > 0 ? 0x7FFFFFFF : int32(0x80000000);
    return int32(area);
}

} // namespace

void UIElement::MoveTo(PPoint& position, bool invalidate)
{
    if (position.x == fFrame.left && position.y == fFrame.top)
        return;
    position.x = NearestCoordinate(position.x);
    position.y = NearestCoordinate(position.y);
    const PRect oldFrame = fFrame;
    const float dx = position.x - oldFrame.left;
    const float dy = position.y - oldFrame.top;
    fFrame = PRect{position.x, position.y, oldFrame.right + dx, oldFrame.bottom + dy};

    PRect oldBounds = oldFrame;
    PRect newBounds = fFrame;
    if (dx != 0 || dy != 0) {
        const int32 count = CountChildren();
        for (int32 i = 0; i < count; i++) {
            UIElement* child = ChildAt(i);
            if (child == nullptr)
                continue;
            oldBounds = oldBounds.Join(child->fFrame);
            PPoint childPosition{child->fFrame.left + dx, child->fFrame.top + dy};
            child->MoveTo(childPosition, invalidate);
            newBounds = newBounds.Join(child->fFrame);
        }
    }

    if (!invalidate || fWindow == nullptr || (fFlags & kElementDrawsItself) == 0)
        return;
    const PRect joined = oldBounds.Join(newBounds);
    const int64 separate = int64(CoveredArea(oldBounds)) + CoveredArea(newBounds);
    if (separate > CoveredArea(joined)) {
        if (joined.IsValid())
            fWindow->Invalidate(joined);
        return;
    }
    if (oldBounds.IsValid())
        fWindow->Invalidate(oldBounds);
    if (newBounds.IsValid() && fWindow != nullptr)
        fWindow->Invalidate(newBounds);
}

void UIElement::ResizeTo(float width, float height, bool invalidate)
{
    if (width == fFrame.Width() && height == fFrame.Height())
        return;
    const PRect oldFrame = fFrame;
    const float roundedWidth = NearestCoordinate(width);
    const float roundedHeight = NearestCoordinate(height);
    if (roundedWidth >= 0)
        fFrame.right = fFrame.left + roundedWidth;
    if (roundedHeight >= 0)
        fFrame.bottom = fFrame.top + roundedHeight;

    if (fScrollState != nullptr && fScrollState->content.IsValid()) {
        PPoint offset{0, 0};
        const UIScrollState* source = (fFlags & kElementScrollStateInParent) && fParent != nullptr
                                          ? fParent->fScrollState
                                          : fScrollState;
        if (source != nullptr)
            offset = source->offset;
        if (fFlags & kElementDirectScroll)
            ScrollToDirect(offset);
        else
            ScrollTo(offset, true);
    }

    if (invalidate && fWindow != nullptr && (fFlags & kElementDrawsItself)) {
        const PRect joined = oldFrame.Join(fFrame);
        if (joined.IsValid())
            fWindow->Invalidate(joined);
    }
}
