// The layout pass: requests collected between draws and satisfied in one pass, layers first,
// then the root, then the platform window's limits and size brought in line with the root;
// and the membership tests the event road and the layers use.
//
// A plain request never weakens a pending size request: a mode 0 request that meets a
// pending mode 1 or 2 keeps that mode and its size. The pass runs inside the draw callback
// with the window lock held, so with immediate = false it never resizes the platform window
// itself but posts 'SIZE' to the window's own looper.
#include <algorithm>
#include <cmath>

#include "framework/PMessage.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

// Layout requests are only recorded here, and RecalculateLayout2 carries them out later. A request
// for an element inside a layer marks that layer for layout at its current size, and its mode and
// size are dropped. Other requests go into fLayout for the root. The pass lays out the marked
// layers, then the root, then derives the window's limits and size from the root's frame. The same
// element trees also serve the membership test and the recursive move to another window at the
// end.
void UIWindowBase::RequestLayout(UIElement* element, int32 mode, PPoint size)
{
    if (element != nullptr) {
        if (const layer_id id = FindLayerOf(element); id != 0) {
            if (layer_info* layer = FindLayer(id)) {
                layer->needsLayout = true;
                layer->layoutAtPreferredSize = false;
                layer->layoutRequester = element;
                fLayout.layersRequested = true;
                return;
            }
        }
    }
    fLayout.element = element;
    // Only mode 0 gives way to a pending request. Mode 2 at 400 by 300 followed by mode 1 leaves
    // mode 1, so the later of two sizing requests wins. The rootRequested test matters because the
    // pass leaves the old mode in place when it finishes.
    const bool keepPending =
        fLayout.rootRequested && mode == 0 && (fLayout.mode == 1 || fLayout.mode == 2);
    if (!keepPending) {
        fLayout.mode = mode;
        fLayout.size = size;
    }
    fLayout.rootRequested = true;
}

// Matches a layer's own element only, not its descendants, and returns false without marking
// anything when there is no such layer. Unlike RequestLayout, the caller can ask for the preferred
// size.
bool UIWindowBase::MarkLayerForLayout(UIElement* layerElement, bool atPreferredSize,
                                      UIElement* requester)
{
    for (layer_info* layer : fLayers) {
        if (layer->element == layerElement) {
            layer->needsLayout = true;
            layer->layoutAtPreferredSize = atPreferredSize;
            layer->layoutRequester = requester;
            fLayout.layersRequested = true;
            return true;
        }
    }
    return false;
}

void UIWindowBase::LayOutLayers()
{
    const PRect bounds = Bounds();
    for (int32 i = 0; i < fLayers.Count(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer == nullptr)
            break;
        if (!layer->needsLayout || layer->element == nullptr) {
            layer->needsLayout = false;
            continue;
        }
        UIElement* element = layer->element;
        // Taken before the layout, since the bubble correction and the invalidation below both
        // need the place the layer had before.
        const PRect old = element->Frame();
        UIBubbleRole* bubble =
            (layer->flags & kLayerBubble) != 0 ? dynamic_cast<UIBubbleRole*>(element) : nullptr;
        const float oldPointer = bubble != nullptr ? bubble->PointerOffsetY() : 0;

        if (layer->layoutAtPreferredSize)
            element->LayoutNow(0, 0);
        else
            element->LayoutNow(old.Width(), old.Height());
        const float expectedHeight =
            std::clamp(old.Height(), element->MinHeight(), element->MaxHeight());

        if (bubble != nullptr) {
            const int32 side = bubble->PointerSide();
            // With its pointer on the left or right side, a bubble can slide up until it fits,
            // while the pointer has to stay at the same height in the window.
            if ((side == 0 || side == 2) && element->Frame().bottom > bounds.bottom) {
                PPoint place{old.left, bounds.bottom - expectedHeight};
                element->MoveTo(place, false);
                // The shift is the pointer's old window position less its new one. With the old
                // top at 500, a pointer offset of 40 and a new top of 450, that is 540 - 490, so
                // the pointer goes 50 further down the bubble.
                bubble->ShiftPointerY((old.top + oldPointer) -
                                      (element->Frame().top + bubble->PointerOffsetY()));
            } else if (side == 1 && (layer->flags & kLayerShortensBubble) != 0 &&
                       element->Frame().bottom > bounds.bottom) {
                // A pointer on the top edge rules out sliding up, so the bubble gives up height
                // instead: a bottom at 630 in a window ending at 600 costs it 30.
                const float overhang = element->Frame().bottom - bounds.bottom;
                element->LayoutNow(element->Frame().Width(), element->Frame().Height() - overhang);
            }
        }
        // The element's own frame already holds the new place, so the old one has to be passed
        // along.
        InvalidateLayerChange(layer, old);
        layer->needsLayout = false;
        layer->layoutAtPreferredSize = false;
    }
    fLayout.layersRequested = false;
}

// Returns true only when the platform window was resized within this call. Layer work and a posted
// resize both give false.
bool UIWindowBase::RecalculateLayout2(bool immediate)
{
    const float s = GetScaleFactor();
    if (fLayout.layersRequested)
        LayOutLayers();
    if (!fLayout.rootRequested)
        return false;
    // Each way out after this point goes through here, so a root request is used up even when
    // there is no root or the size stays as it is.
    const auto finish = [this](bool result) {
        fLayout.rootRequested = false;
        fLayout.element = nullptr;
        return result;
    };
    if (fRoot == nullptr)
        return finish(false);

    const int32 mode = fLayout.mode;
    switch (mode) {
    case 0:
        fRoot->LayoutNow(fRoot->Frame().Width(), fRoot->Frame().Height());
        break;
    case 1:
        fRoot->SetPreferredSize(-1, -1);
        fRoot->LayoutNow(0, 0);
        break;
    case 2:
        fRoot->LayoutNow(fLayout.size.x, fLayout.size.y);
        break;
    default:
        break;
    }

    // The root is measured in scaled units and the window limits in unscaled ones: a minimum of
    // 301 at scale 1.5 becomes 200. An override above zero replaces the root's value and is not
    // divided, so it must already be unscaled.
    float minWidth = std::floor(fRoot->MinWidth() / s);
    if (fLayout.minWidthOverride > 0)
        minWidth = fLayout.minWidthOverride;
    const float maxWidth = std::floor(fRoot->MaxWidth() / s);
    float minHeight = std::floor(fRoot->MinHeight() / s);
    if (fLayout.minHeightOverride > 0)
        minHeight = fLayout.minHeightOverride;
    const float maxHeight = std::floor(fRoot->MaxHeight() / s);
    SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight);

    if ((fFlags & kWindowLimitedToScreen) != 0) {
        float screenWidth = 0;
        float screenHeight = 0;
        GetLargestWindowSize(&screenWidth, &screenHeight);
        const float width = std::min(fRoot->Frame().Width(), screenWidth);
        const float height = std::min(fRoot->Frame().Height(), screenHeight);
        // Each axis is cut on its own: a root of 1200 by 900 against a largest size of 1000 by
        // 1000 becomes 1000 by 900. This comes before the window size is worked out, so modes 1
        // and 2 ask for the reduced size.
        if (width != fRoot->Frame().Width() || height != fRoot->Frame().Height()) {
            fRoot->LayoutChildren(width, height);
            fRoot->ResizeTo(width, height, true);
        }
    }

    if (GetParentHandle() != 0)
        return finish(false); // the host decides the size

    float width;
    float height;
    // Mode 0 keeps the window's present size and only pulls it inside the limits. At scale 2,
    // bounds 500 wide count as 250, and a minimum of 300 raises that to 300. The maximum is
    // applied last and so wins if the two limits cross.
    if (mode == 0) {
        const PRect bounds = Bounds();
        width = bounds.Width() / s;
        height = bounds.Height() / s;
        const float oldWidth = width;
        const float oldHeight = height;
        if (width < minWidth)
            width = minWidth;
        if (height < minHeight)
            height = minHeight;
        if (width > maxWidth)
            width = maxWidth;
        if (height > maxHeight)
            height = maxHeight;
        if (width == oldWidth && height == oldHeight)
            return finish(false);
    } else if (mode == 1 || mode == 2) {
        width = std::floor(fRoot->Frame().Width() / s);
        height = std::floor(fRoot->Frame().Height() / s);
    } else {
        return finish(false);
    }

    // The message carries whole numbers, so a fraction left by the division in mode 0 is cut off
    // here.
    if (!immediate) {
        PMessage message(kWindowSizeMessage);
        message.AddInt32("w", int32(width));
        message.AddInt32("h", int32(height));
        PostMessage(&message);
        return finish(false);
    }
    ResizeWindowLocked(width, height);
    return finish(true);
}

// False can also mean that the window lock was not obtained, so it does not prove the element is
// absent. The root is searched first, then the layers from last to first until a match is found.
bool UIWindowBase::ContainsElement(const UIElement* element)
{
    if (element == nullptr || !TryLockWindow())
        return false;
    bool found = false;
    if (fRoot != nullptr)
        found = TreeContains(fRoot, element);
    for (int32 i = fLayers.Count() - 1; !found && i >= 0; i--) {
        if (UIElement* layerElement = fLayers.ItemAt(i)->element)
            found = TreeContains(layerElement, element);
    }
    UnlockWindow();
    return found;
}

// Depth-first search by pointer through both ordinary and floating children. Comparing before the
// null test makes two null pointers match, which ContainsElement rules out by refusing a null
// element.
bool UIWindowBase::TreeContains(const UIElement* tree, const UIElement* element)
{
    if (tree == element)
        return true;
    if (tree == nullptr)
        return false;
    for (int32 i = 0; i < tree->CountChildren(); i++) {
        if (TreeContains(tree->ChildAt(i), element))
            return true;
    }
    for (int32 i = 0; i < tree->CountFloatingChildren(); i++) {
        if (TreeContains(tree->FloatingChildAt(i), element))
            return true;
    }
    return false;
}

// Children get the same offset as their parent because their frames are in the same coordinates,
// not relative to it.
void UIWindowBase::OffsetElementTree(UIWindowBase* window, UIElement* element, PPoint offset)
{
    if (element == nullptr)
        return;
    element->fWindow = window;
    const PRect frame = element->Frame();
    element->SetFrame(PRect{frame.left + offset.x, frame.top + offset.y, frame.right + offset.x,
                            frame.bottom + offset.y});
    for (int32 i = 0; i < element->CountChildren(); i++)
        OffsetElementTree(window, element->ChildAt(i), offset);
}
