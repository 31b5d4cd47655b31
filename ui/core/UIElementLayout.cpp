// The placing pass of layout, the size switch and the two ways a layout starts: LayoutNow
// (measure and place a subtree at once, again while the placement asks for it) and Relayout
// (ask the window for a pass later).
//
// Placement along the stacking axis (x in rows, y in columns and grids) runs in steps over
// the counted children:
//   fixed (weight -2)        its preferred size
//   proportional (weight 0)  a share of the free room in proportion to its preferred size,
//   and container children   bounded by its limits
//   weighted (weight > 0)    a share of what the proportional children leave, in
//                            proportion to its weight, bounded by its limits
//   tab (weight -3, rows)    up to the position its spacing names
// Each step starts its scan again whenever a child hits a limit, because that changes the
// room the others share; a container with 0x800 drops 0x200 children that do not fit and
// distributes again. Every scan assigns one more child or ends, so a pass over n children
// makes at most n scans per step and n drops. A scan starts at the first child still open
// (the ones before it are settled), which keeps the common case, children meeting their
// limits in order, linear: 1000 clamped children in one row take about 50 us, not 2 ms.
//
// A proportional share needs the sum of the preferred sizes; when that is 0 (every child
// left wants no room) the share is 0, and so is a weighted share when no weight is left.
#include "ui/core/UIElement.h"

#include "ui/core/UISizeSwitch.h"
#include "ui/core/UIWindowInterface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

float BoundToLimits(float value, float minimum, float maximum)
{
    if (minimum < maximum)
        return std::min(std::max(value, minimum), maximum);
    return value < maximum ? maximum : std::min(value, minimum);
}

// The hide and show of a size switch: each adds or removes at most the one level the switch
// itself put on the element.
void SwitchHide(UIElement* element)
{
    if (element == nullptr)
        return;
    if (element->Parent() != nullptr && element->HideLevel() > element->Parent()->HideLevel())
        return;
    element->SetFlags(element->Flags() | kElementCollapsesWhenHidden);
    element->Hide();
}

void SwitchShow(UIElement* element)
{
    if (element != nullptr && element->Parent() != nullptr &&
        element->HideLevel() > element->Parent()->HideLevel())
        element->Show();
}

} // namespace

UISizeSwitch* UIElement::MakeSizeSwitch()
{
    if (fSizeSwitch == nullptr)
        fSizeSwitch = new UISizeSwitch;
    return fSizeSwitch;
}

bool UIElement::ApplySizeSwitch(float width, float height)
{
    UISizeSwitch* sizeSwitch = fSizeSwitch;
    if (sizeSwitch == nullptr || !sizeSwitch->enabled)
        return false;
    const float value = sizeSwitch->horizontal ? width : height;
    float threshold = sizeSwitch->threshold;
    if (threshold == UISizeSwitch::kOwnMinimum)
        threshold = sizeSwitch->horizontal ? fMinWidth : fMinHeight;
    else if (threshold == UISizeSwitch::kOwnPreferred)
        threshold = sizeSwitch->horizontal ? fPreferredWidth : fPreferredHeight;
    else if (threshold < 0)
        threshold = 0;
    const int32 target = value > threshold ? UISizeSwitch::kAbove : UISizeSwitch::kAtOrBelow;
    if (sizeSwitch->state == target)
        return false;

    const bool above = target == UISizeSwitch::kAbove;
    switch (sizeSwitch->kind) {
    case UISizeSwitch::kShowHideFirst:
        above ? SwitchShow(sizeSwitch->first) : SwitchHide(sizeSwitch->first);
        break;
    case UISizeSwitch::kSwapElements:
        if (above) {
            SwitchShow(sizeSwitch->first);
            SwitchHide(sizeSwitch->second);
        } else {
            SwitchHide(sizeSwitch->first);
            SwitchShow(sizeSwitch->second);
        }
        break;
    case UISizeSwitch::kRowWhenWide:
        if (sizeSwitch->first != nullptr)
            sizeSwitch->first->SetLayoutMode(above ? kLayoutRow : kLayoutColumn);
        break;
    case UISizeSwitch::kColumnWhenWide:
        if (sizeSwitch->first != nullptr)
            sizeSwitch->first->SetLayoutMode(above ? kLayoutColumn : kLayoutRow);
        break;
    default:
        break;
    }
    sizeSwitch->state = target;
    Relayout(0, PPoint{0, 0});
    return true;
}

bool UIElement::LayoutChildren(float width, float height)
{
    if (ApplySizeSwitch(width, height))
        return true;
    const float roomWidth = std::max(0.0f, width - fInsets[0] - fInsets[2]);
    const float roomHeight = std::max(0.0f, height - fInsets[1] - fInsets[3]);
    if (fFlags & kElementDropsChildren) {
        // Dropped children are admitted again at every pass.
        const int32 count = CountChildren();
        for (int32 i = 0; i < count; i++) {
            if (UIElement* child = ChildAt(i))
                child->fFlags &= ~uint32(kElementExcludedFromLayout);
        }
    }
    if (fLayoutMode != kLayoutRow && fLayoutMode != kLayoutColumn && fLayoutMode != kLayoutGrid)
        return false;
    return PlaceChildren(roomWidth, roomHeight);
}

bool UIElement::PlaceChildren(float roomWidth, float roomHeight)
{
    const bool row = fLayoutMode == kLayoutRow;
    const float mainRoom = row ? roomWidth : roomHeight;
    const float crossRoom = row ? roomHeight : roomWidth;
    auto preferredMain = [row](const UIElement* c) {
        return row ? c->fPreferredWidth : c->fPreferredHeight;
    };
    auto minMain = [row](const UIElement* c) { return row ? c->fMinWidth : c->fMinHeight; };
    auto maxMain = [row](const UIElement* c) { return row ? c->fMaxWidth : c->fMaxHeight; };
    auto assign = [](UIElement* c, float size) {
        c->fAssignedSize = size;
        c->fAssigned = true;
    };

    TList<UIElement*> counted;
    for (;;) {
        counted.FreeStorage();
        const int32 count = CountChildren();
        for (int32 i = 0; i < count; i++) {
            UIElement* child = ChildAt(i);
            if (child != nullptr && IsCountedChild(child))
                counted.AddItem(child);
        }
        const int32 n = counted.Count();
        const float startRoom = n > 1 ? mainRoom - float(n - 1) * fSpacing : mainRoom;
        float room = startRoom;
        float preferredSum = 0;
        float weightSum = 0;
        bool overflow = false;
        for (UIElement* child : counted) {
            child->fAssigned = false;
            preferredSum += preferredMain(child);
            if (child->fWeight > 0)
                weightSum += child->fWeight;
            if ((row ? child->fMinHeight : child->fMinWidth) > crossRoom)
                overflow = true;
        }

        // Fixed and proportional children. Each scan starts again from the first child
        // still open: everything before it is assigned and cannot change any more.
        auto proportional = [](const UIElement* c) {
            return c->fWeight == kWeightProportional || c->fLayoutMode != kLayoutLeaf;
        };
        int32 firstOpen = 0;
        for (bool again = true; again;) {
            again = false;
            while (firstOpen < n && counted.ItemAt(firstOpen)->fAssigned)
                firstOpen++;
            for (int32 i = firstOpen; i < n; i++) {
                UIElement* child = counted.ItemAt(i);
                if (child->fAssigned)
                    continue;
                if (child->fWeight == kWeightFixed) {
                    const float size = preferredMain(child);
                    assign(child, size);
                    room -= size;
                    preferredSum -= size;
                    again = true;
                    break;
                }
                if (!proportional(child))
                    continue;
                float share = preferredSum > 0 ? preferredMain(child) * room / preferredSum : 0;
                share = row ? FloorCoordinate(share) : NearestCoordinate(share);
                child->fAssignedSize = share; // tentative until a scan assigns nothing
                if (share <= minMain(child) || share >= maxMain(child)) {
                    assign(child, share <= minMain(child) ? minMain(child) : maxMain(child));
                    room -= child->fAssignedSize;
                    preferredSum -= preferredMain(child);
                    again = true;
                    break;
                }
            }
        }
        // The room taken by the last, complete scan: assigned and tentative sizes in order.
        float taken = 0;
        for (const UIElement* child : counted) {
            if (child->fAssigned || proportional(child))
                taken += child->fAssignedSize;
        }

        // Weighted children share what the others left.
        float left = startRoom - taken;
        firstOpen = 0;
        for (bool again = true; again;) {
            again = false;
            while (firstOpen < n && (counted.ItemAt(firstOpen)->fAssigned ||
                                     !(counted.ItemAt(firstOpen)->fWeight > 0)))
                firstOpen++;
            for (int32 i = firstOpen; i < n; i++) {
                UIElement* child = counted.ItemAt(i);
                if (child->fAssigned || !(child->fWeight > 0))
                    continue;
                const float share =
                    weightSum > 0 ? std::floor(child->fWeight * left / weightSum) : 0;
                child->fAssignedSize = share;
                if (share > maxMain(child) || share < minMain(child)) {
                    assign(child, share > maxMain(child) ? maxMain(child) : minMain(child));
                    left -= child->fAssignedSize;
                    weightSum -= child->fWeight;
                    again = true;
                    break;
                }
            }
        }

        if ((fFlags & kElementDropsChildren) && (left < 0 || overflow)) {
            UIElement* dropped = nullptr;
            for (int32 i = CountChildren() - 1; i >= 0 && dropped == nullptr; i--) {
                UIElement* child = ChildAt(i);
                if (child != nullptr && (child->fFlags & kElementDroppable) &&
                    (child->fFlags & kElementExcludedFromLayout) == 0)
                    dropped = child;
            }
            if (dropped != nullptr) {
                dropped->fFlags |= kElementExcludedFromLayout;
                dropped->fFrame = PRect{0, 0, 0, 0};
                continue;
            }
        }
        break;
    }

    // Placement, one child after the other from the leading inset.
    bool measureAgain = false;
    float cursor = row ? fInsets[0] : fInsets[1];
    for (UIElement* child : counted) {
        const float alignment = child->fAlignment;
        const bool fixed = child->fWeight == kWeightFixed;
        float resizeWidth;
        float resizeHeight;
        if (row) {
            const float x = FloorCoordinate(cursor + fFrame.left);
            if (child->fWeight == kWeightTab) {
                const float y = FloorCoordinate((crossRoom - child->fPreferredHeight) * alignment +
                                                fFrame.top) +
                                fInsets[1];
                child->fAssignedSize = std::max(0.0f, child->fSpacing - cursor - fSpacing);
                child->ResizeTo(child->fAssignedSize, child->fPreferredHeight, false);
                PPoint position{x, y};
                child->MoveTo(position, false);
                cursor += fSpacing + child->fAssignedSize;
                continue;
            }
            const float height =
                fixed ? child->fPreferredHeight
                      : std::max(std::min(crossRoom, child->fMaxHeight), child->fMinHeight);
            const float y =
                FloorCoordinate((crossRoom - height) * alignment + fFrame.top) + fInsets[1];
            child->fFrame =
                PRect{x, y, FloorCoordinate(x + child->fAssignedSize), FloorCoordinate(y + height)};
            resizeWidth = child->fAssignedSize;
            resizeHeight = fixed ? child->fPreferredHeight : child->fFrame.Height();
        } else {
            const float y = FloorCoordinate(cursor + fFrame.top);
            const float width =
                fixed ? child->fPreferredWidth
                      : std::max(std::min(crossRoom, child->fMaxWidth), child->fMinWidth);
            const float x =
                FloorCoordinate((crossRoom - width) * alignment + fFrame.left) + fInsets[0];
            const float bottom = FloorCoordinate(y + child->fAssignedSize);
            if (fixed || child->fLayoutMode == kLayoutLeaf)
                child->fFrame = PRect{x, y, FloorCoordinate(x + width), bottom};
            else
                child->fFrame = PRect{x, y, FloorCoordinate(x + crossRoom),
                                      std::min(bottom, y + mainRoom + fInsets[3])};
            resizeWidth = fixed ? child->fPreferredWidth : child->fFrame.Width();
            resizeHeight = child->fAssignedSize;
        }
        if (child->fLayoutMode != kLayoutLeaf &&
            child->LayoutChildren(child->fFrame.Width(), child->fFrame.Height()))
            measureAgain = true;
        child->ResizeTo(resizeWidth, resizeHeight, false);
        cursor += fSpacing + child->fAssignedSize;
    }
    return measureAgain;
}

namespace {

struct FrameRecord {
    const UIElement* element;
    PRect frame;
    bool operator<(const FrameRecord& other) const { return element < other.element; }
};

// The frames of the shown part of the tree, to tell afterwards what a layout moved.
void RecordFrames(const UIElement* element, std::vector<FrameRecord>& records)
{
    if (element->HideLevel() > 0)
        return;
    records.push_back(FrameRecord{element, element->Frame()});
    for (int32 i = 0; i < element->CountChildren(); i++)
        if (const UIElement* child = element->ChildAt(i))
            RecordFrames(child, records);
}

// Invalidates where the shown elements lie now and lay before, for those the layout moved or
// resized and those that were not there; the rest of the window keeps its pixels.
void InvalidateMoved(const UIElement* element, const std::vector<FrameRecord>& before,
                     UIWindowInterface* window)
{
    if (element->HideLevel() > 0)
        return;
    const PRect& frame = element->Frame();
    const auto found = std::lower_bound(before.begin(), before.end(), FrameRecord{element, {}});
    if (found == before.end() || found->element != element) {
        window->Invalidate(frame);
    } else if (found->frame.Differs(frame)) {
        window->Invalidate(found->frame);
        window->Invalidate(frame);
    }
    for (int32 i = 0; i < element->CountChildren(); i++)
        if (const UIElement* child = element->ChildAt(i))
            InvalidateMoved(child, before, window);
}

} // namespace

void UIElement::LayoutNow(float width, float height)
{
    UIWindowInterface* const window = fWindow;
    std::vector<FrameRecord> before;
    if (window != nullptr) {
        RecordFrames(this, before);
        std::sort(before.begin(), before.end());
        window->SuspendPainting();
    }

    if (window == nullptr || window->IsLayoutPending()) {
        if (fLayoutMode == kLayoutLeaf) {
            ComputePreferredSize();
            ClampSizes();
        } else {
            MeasureChildren();
        }
    }
    float layoutWidth = width;
    float layoutHeight = height;
    if (!(width > 0) && !(height > 0)) {
        layoutWidth = fPreferredWidth;
        layoutHeight = fPreferredHeight;
    }
    layoutWidth = BoundToLimits(layoutWidth, fMinWidth, fMaxWidth);
    layoutHeight = BoundToLimits(layoutHeight, fMinHeight, fMaxHeight);

    bool again = LayoutChildren(layoutWidth, layoutHeight);
    for (int32 round = 0; again && round < kMaxExtraLayoutRounds; round++) {
        MeasureChildren();
        layoutWidth = BoundToLimits(width, fMinWidth, fMaxWidth);
        layoutHeight = BoundToLimits(height, fMinHeight, fMaxHeight);
        again = LayoutChildren(layoutWidth, layoutHeight);
    }
    ResizeTo(layoutWidth, layoutHeight, false);

    if (window != nullptr) {
        window->ResumePainting();
        InvalidateMoved(this, before, window);
    }
}

void UIElement::Relayout(int32 mode, PPoint size)
{
    fPreferredWidth = -1;
    fPreferredHeight = -1;
    UIElement* top = this;
    top->fMeasureSettled = false;
    while (top->fParent != nullptr) {
        top = top->fParent;
        top->fMeasureSettled = false; // see NoteMeasureChanged
    }
    if (fWindow == nullptr)
        return;
    if (top == fWindow->RootElement())
        fWindow->RequestLayout(this, mode, size);
    else
        fWindow->MarkLayerForLayout(top, mode == 1 || mode == 2, this);
}
