// The element's scroll state: the viewport model (GetScrollState, SetScrollContent,
// ScrollTo), which may live in the parent, and the direct model (ClampScroll,
// SetScrollContentDirect, ScrollToDirect), always the element's own.
//
// Sizes always come from the frame of the element that was called, also when the state is
// its parent's. Widgets set the scale; one of 0 or less (or not a number) would divide the
// viewport by nothing, so it counts as 1 here.
#include "ui/core/UIElement.h"

#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowInterface.h"

namespace {

const PRect kNoScrollContent{0, 0, -1, -1};

float UsableScale(float scale)
{
    return scale > 0 ? scale : 1;
}

void InvalidateBar(UIElement* bar)
{
    if (bar != nullptr && bar->Window() != nullptr)
        bar->Window()->Invalidate(bar->Frame());
}

// The bars follow the extent they show: the horizontal bar when the content's left or right
// moved, the vertical one for its top or bottom.
void InvalidateBarsForContent(const UIScrollState& state, const PRect& old)
{
    if (state.horizontalBar != nullptr &&
        (old.left != state.content.left || old.right != state.content.right))
        InvalidateBar(state.horizontalBar);
    if (state.verticalBar != nullptr &&
        (old.top != state.content.top || old.bottom != state.content.bottom))
        InvalidateBar(state.verticalBar);
}

void StoreRoundedOffset(UIScrollState& state, PPoint offset)
{
    state.offset.x = NearestCoordinate(offset.x);
    state.offset.y = NearestCoordinate(offset.y);
    state.fraction.x = offset.x - state.offset.x;
    state.fraction.y = offset.y - state.offset.y;
}

} // namespace

UIScrollState* UIElement::MakeScrollState()
{
    if (fScrollState == nullptr)
        fScrollState = new UIScrollState;
    return fScrollState;
}

UIScrollState* UIElement::ScrollOwnerState(bool create)
{
    UIElement* owner =
        (fFlags & kElementScrollStateInParent) && fParent != nullptr ? fParent : this;
    return create ? owner->MakeScrollState() : owner->fScrollState;
}

PRect UIElement::GetScrollState()
{
    UIScrollState* state = ScrollOwnerState(false);
    if (state == nullptr)
        return kNoScrollContent;
    const PRect& content = state->content;
    if (content.left > content.right || content.bottom < content.top)
        return content;

    float right =
        (fFrame.Width() - state->insetLeft - state->insetRight) / UsableScale(state->scaleX) +
        state->offset.x;
    if (right > content.right) {
        state->offset.x -= right - content.right;
        right = content.right;
    }
    float bottom =
        (fFrame.Height() - state->insetTop - state->insetBottom) / UsableScale(state->scaleY) +
        state->offset.y;
    if (bottom > content.bottom) {
        state->offset.y -= bottom - content.bottom;
        bottom = content.bottom;
    }
    // The far edges keep the values computed from the offset before this clamp.
    if (state->offset.x < content.left)
        state->offset.x = content.left;
    if (state->offset.y < content.top)
        state->offset.y = content.top;
    return PRect{state->offset.x, state->offset.y, right, bottom};
}

void UIElement::SetScrollContent(const PRect& content, bool invalidate)
{
    UIScrollState* state = ScrollOwnerState(true);
    const PRect old = state->content;
    state->content = content;
    state->scaleX = 1;
    state->scaleY = 1;
    GetScrollState();
    if (invalidate && old.Differs(content))
        InvalidateFrame();
    InvalidateBarsForContent(*state, old);
}

void UIElement::ScrollTo(PPoint offset, bool clamp)
{
    UIScrollState* state = ScrollOwnerState(true);
    const PPoint old = state->offset;
    StoreRoundedOffset(*state, offset);
    if (clamp)
        GetScrollState();
    // The owner repaints the content itself; only the bars are told here.
    if (state->offset.x != old.x || state->offset.y != old.y) {
        InvalidateBar(state->horizontalBar);
        InvalidateBar(state->verticalBar);
    }
}

PRect UIElement::ClampScroll()
{
    UIScrollState* state = fScrollState;
    if (state == nullptr)
        return kNoScrollContent;
    const PRect& content = state->content;
    if (content.left > content.right || content.bottom < content.top)
        return content;
    const float width = content.Width();
    const float height = content.Height();
    const PPoint before = state->offset;
    // An offset within the limit is left alone, even a negative one.
    if (state->offset.x > fFrame.Width() - width) {
        state->offset.x = fFrame.Width() - width;
        if (state->offset.x < 0)
            state->offset.x = 0;
    }
    if (state->offset.y > fFrame.Height() - height) {
        state->offset.y = fFrame.Height() - height;
        if (state->offset.y < 0)
            state->offset.y = 0;
    }
    return PRect{state->offset.x, state->offset.y, width + before.x, height + before.y};
}

void UIElement::SetScrollContentDirect(const PRect& content)
{
    UIScrollState* state = MakeScrollState();
    const PRect old = state->content;
    state->content = content;
    state->scaleX = 1;
    state->scaleY = 1;
    ClampScroll();
    InvalidateFrame();
    InvalidateBarsForContent(*state, old);
}

PRect UIElement::ScrollToDirect(PPoint offset)
{
    StoreRoundedOffset(*MakeScrollState(), offset);
    return ClampScroll();
}
