// Hit testing: the element under a point for a press, for hovering, for a drop and for
// pop-up help. Layers are searched from the top down, then the root tree.
//
// The press flavour also carries the layers' reactions to a press: an outside press closes
// pop-ups (and, with the modal-chain bit, every pop-up of the chain), a press brings a layer
// forward, closes a layer that closes on press, or drags a layer by its background. Those
// side effects change the layer stack, so every query holds the window lock throughout.
//
// Within one tree (HitTestElement): deeper wins, at equal depth the later sibling wins, and
// a child that contains the point but gives no hit ends the sibling search unless it is
// marked 0x4000.
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

namespace {

// Asked of each child before its subtree is searched, so a hidden child takes everything beneath
// it out of the search. The element a search starts from, the root or a layer's, is tested here
// only for a press.
bool IsVisible(const UIElement* element)
{
    return !element->IsHidden() && element->IsAttached() && element->Window() != nullptr;
}

// An invalid clip rectangle counts as no clip: the whole frame is then visible.
PRect VisibleRect(const UIElement* element)
{
    const PRect& clip = element->ClipRect();
    if (clip.IsValid())
        return element->Frame().Intersect(clip);
    return element->Frame();
}

// Walks up from the element itself, so the flag on a container speaks for its whole subtree.
bool CapturesClicks(const UIElement* element)
{
    for (const UIElement* e = element; e != nullptr; e = e->Parent()) {
        if ((e->Flags() & kElementCapturesClicks) != 0)
            return true;
    }
    return false;
}

} // namespace

// A layer that is fading out, too faint or marked to ignore hits is passed over. Presses, hovering
// and help need a shared mask bit or a layer mask of 0, while drops need equal masks. With
// fLayerMask at 0x2, a layer of mask 0x6 or 0 can be pressed but takes no drop.
bool UIWindowBase::LayerTakesPart(const layer_info* layer, bool exactMask) const
{
    if (layer->element == nullptr || layer->opacity < kLeastHitOpacity ||
        layer->opacityDirection < 0 || (layer->flags & kLayerIgnoresHits) != 0)
        return false;
    if (exactMask)
        return layer->mask == fLayerMask;
    return layer->mask == 0 || (layer->mask & fLayerMask) != 0;
}

// Writes the depth of the best hit in the subtree to outDepth, -1 for none, so that the level
// above can compare its children. The element is its own first candidate, and its children are
// searched even when it is no hit itself. A non-zero dropType puts AcceptsDropType in place of the
// hover and press tests.
UIElement* UIWindowBase::HitTestElement(PPoint point, UIElement* element, int32 depth,
                                        int32* outDepth, bool hover, bool press, uint32 dropType)
{
    if (outDepth != nullptr)
        *outDepth = -1;
    if (element == nullptr)
        return nullptr;
    UIElement* result = nullptr;
    int32 bestDepth = -1;

    if (VisibleRect(element).Contains(point) && !IsInputBlocked()) {
        bool hit;
        if (dropType != 0) {
            hit = element->AcceptsDropType(dropType);
        } else {
            const uint32 flags = element->Flags();
            hit = true;
            if (hover && (flags & kElementReceivesHover) == 0)
                hit = false;
            if (hit && press) {
                // AcceptsClicks is asked last, once the element has proved visible and enabled,
                // and only when both flags are set. Without the asking flag, receiving clicks is
                // enough.
                const bool asks = (flags & (kElementReceivesClicks | kElementAsksAcceptsClicks)) ==
                                  (kElementReceivesClicks | kElementAsksAcceptsClicks);
                hit = (flags & kElementReceivesClicks) != 0 && IsVisible(element) &&
                      element->IsEnabled() && (!asks || element->AcceptsClicks(point));
            }
            // In layout mode 6 the rectangle is not enough: the element must also report an opaque
            // pixel at the point. One without UIPixelHitRole is no hit itself, though its children
            // may be.
            if (hit && element->LayoutMode() == 6) {
                UIPixelHitRole* tabs = dynamic_cast<UIPixelHitRole*>(element);
                hit = tabs != nullptr && tabs->HitsOpaquePixel(point);
            }
        }
        if (hit) {
            result = element;
            bestDepth = depth;
            // Capturing ends the search before the children: a clickable element with the flag on
            // itself or an ancestor is returned at once, whatever lies deeper inside it. Depth
            // 10000 travels up through the callers and beats siblings found at ordinary depths.
            if ((element->Flags() & kElementReceivesClicks) != 0 && CapturesClicks(element)) {
                if (outDepth != nullptr)
                    *outDepth = 10000;
                return element;
            }
        }
    }

    // Normal children by frame, then floating ones by their visible rectangle; the same
    // rules for both, and a search ended among the first ends the second too.
    bool ended = false;
    const auto searchChild = [&](UIElement* child, const PRect& area) {
        // A child that misses the point or is not visible is skipped without ending the sibling
        // search; only a child that was really searched can end it.
        if (child == nullptr || !area.Contains(point) || !IsVisible(child))
            return;
        int32 childDepth = -1;
        UIElement* hit =
            HitTestElement(point, child, depth + 1, &childDepth, hover, press, dropType);
        if (hit != nullptr) {
            // If the first child's hit lies at depth 4, a second child's hit at 3 loses and one at
            // 4 replaces it.
            if (result == nullptr || childDepth >= bestDepth) {
                result = hit;
                bestDepth = childDepth;
            }
            // After a hit the search goes on unless this flag stops it; after a miss it stops
            // unless the other flag keeps it going.
            ended = (child->Flags() & kElementEndsSiblingSearch) != 0;
        } else {
            ended = (child->Flags() & kElementSearchGoesOn) == 0;
        }
    };
    for (int32 i = 0; !ended && i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        searchChild(child, child != nullptr ? child->Frame() : PRect{});
    }
    for (int32 i = 0; !ended && i < element->CountFloatingChildren(); i++) {
        UIElement* child = element->FloatingChildAt(i);
        searchChild(child, child != nullptr ? VisibleRect(child) : PRect{});
    }
    if (outDepth != nullptr)
        *outDepth = result != nullptr ? bestDepth : -1;
    return result;
}

// A refused lock reads as no element. HandleMouseButton and HandleMouseMove already hold the
// recursive lock when they get here, so their hold outlasts the unlock below while they use the
// result.
UIElement* UIWindowBase::FindElement(PPoint point, bool hover, bool press)
{
    if (!TryLockWindow())
        return nullptr;
    UIElement* result = FindElementLocked(point, hover, press);
    UnlockWindow();
    return result;
}

// With modal layers A and B, B on top and both marked to close, B goes first, then A, and a plain
// layer below ends the walk. Modal layers without the mark are stepped over and stay.
void UIWindowBase::CloseModalChain(layer_info* modal)
{
    // From the top down every modal layer with 0x80 closes, until the first non-modal layer
    // met once `modal` itself has gone.
    bool modalClosed = false;
    for (int32 i = fLayers.Count() - 1; i >= 0; i--) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer == nullptr)
            continue;
        const bool isModal = (layer->flags & kLayerModal) != 0;
        if (!isModal) {
            if (modalClosed)
                break;
            continue;
        }
        if ((layer->flags & kLayerClosesOnOutsidePress) == 0)
            continue;
        if (layer == modal)
            modalClosed = true;
        CloseLayer(layer, true, true);
        // The loop's decrement turns this into the topmost index. CloseLayer has freed the record
        // and run handlers that may change the stack, so neither the old index nor `layer` may be
        // used again.
        i = fLayers.Count(); // the stack changed; start again from the top
    }
}

// Two layers decide: the topmost one that has a hit or covers the point, and the topmost modal
// one. A modal layer can hold back presses outside it, but not hovering: without press nothing
// closes or moves, and a hit outside the modal layer is still returned.
UIElement* UIWindowBase::FindElementLocked(PPoint point, bool hover, bool press)
{
    UIElement* result = nullptr;
    layer_info* hitLayer = nullptr;
    for (int32 i = fLayers.Count() - 1; i >= 0; i--) {
        layer_info* layer = fLayers.ItemAt(i);
        if (!LayerTakesPart(layer, false))
            continue;
        int32 depth = -1;
        result = HitTestElement(point, layer->element, 0, &depth, hover, press, 0);
        // A layer that covers the point ends the search even with no element hit, so its bare
        // background hides what lies behind it.
        if (result != nullptr || layer->element->Frame().Contains(point)) {
            hitLayer = layer;
            break;
        }
    }

    layer_info* modal = nullptr;
    for (int32 i = fLayers.Count() - 1; i >= 0 && modal == nullptr; i--) {
        if ((fLayers.ItemAt(i)->flags & kLayerModal) != 0)
            modal = fLayers.ItemAt(i);
    }
    // Kept as an id because closing the modal layer runs handlers that may close the hit layer
    // too; FindLayer then gives null instead of a stale record.
    const layer_id hitId = hitLayer != nullptr ? hitLayer->id : 0;
    bool modalStands = modal != nullptr;

    if (modal != nullptr && modal != hitLayer) {
        const uint32 flags = modal->flags;
        if ((flags & kLayerClosesOnOutsidePress) != 0 && (flags & kLayerModalChain) == 0 && press) {
            // Both answers are read before CloseLayer frees the record. The press goes on only if
            // the layer passes it and lay at the bottom of the stack; otherwise closing the layer
            // uses it up.
            const bool lowest = fLayers.ItemAt(0) == modal;
            const bool passes = (flags & kLayerPassesOutsidePress) != 0;
            CloseLayer(modal, true, true);
            modalStands = false;
            hitLayer = hitId != 0 ? FindLayer(hitId) : nullptr;
            if (!passes || !lowest)
                return nullptr;
        } else if (hitLayer != nullptr && (hitLayer->flags & kLayerModal) != 0) {
            if (!press)
                return result;
            // The press hit a lower modal layer, which does not count as an outside press: the top
            // modal layer stays, and only the hit layer's own reactions run.
            goto pressOnLayer;
        } else if (press) {
            const bool passes = (flags & kLayerPassesOutsidePress) != 0;
            if ((flags & kLayerClosesOnOutsidePress) != 0 && (flags & kLayerModalChain) != 0) {
                CloseModalChain(modal);
                modalStands = false;
                hitLayer = hitId != 0 ? FindLayer(hitId) : nullptr;
            }
            if (!passes)
                return nullptr;
        }
    }

    if (hitLayer == nullptr) {
        if (result == nullptr)
            result = HitTestElement(point, fRoot, 0, nullptr, hover, press, 0);
        return result;
    }
    if (modalStands || (hitLayer->flags & kLayerModal) == 0) {
        if (!press)
            return result;
    } else {
        if (!press)
            return result;
        if ((hitLayer->flags & kLayerClosesOnPress) != 0) {
            CloseLayer(hitLayer, true, true);
            return nullptr;
        }
    }

pressOnLayer:
    if ((hitLayer->flags & kLayerComesForward) != 0 &&
        fLayers.ItemAt(fLayers.Count() - 1) != hitLayer)
        BringLayerForward(hitLayer);
    // Closing wins over the element found: it is not returned, so it does not get the press.
    if ((hitLayer->flags & kLayerClosesOnPress) != 0) {
        CloseLayer(hitLayer, true, true);
        return nullptr;
    }
    if (result != nullptr || (hitLayer->flags & (kLayerMovable | kLayerResizable)) == 0)
        return result;
    // HandleMouseButtonLocked has set fInPress and fPressSample by now, and DragLayer takes its
    // start point from them. The null result keeps any element from becoming the pressed one.
    DragLayer(hitLayer);
    return nullptr;
}

// Apart from place and visibility, AcceptsDropType alone decides, so a disabled element can be
// found too. `covered` becomes true when a layer without a taker covers the point and keeps the
// drop from what lies below.
UIElement* UIWindowBase::FindDropTarget(PPoint point, uint32 dropType, bool* covered)
{
    if (covered != nullptr)
        *covered = false;
    if (!TryLockWindow())
        return nullptr;
    UIElement* result = nullptr;
    bool done = false;
    for (int32 i = fLayers.Count() - 1; i >= 0 && !done; i--) {
        layer_info* layer = fLayers.ItemAt(i);
        if (!LayerTakesPart(layer, true))
            continue;
        result = HitTestElement(point, layer->element, 0, nullptr, false, false, dropType);
        if (result != nullptr) {
            done = true;
        } else if ((layer->flags & kLayerIgnoresHits) == 0 &&
                   layer->element->Frame().Contains(point)) {
            if (covered != nullptr)
                *covered = true;
            done = true;
        }
    }
    if (!done)
        result = HitTestElement(point, fRoot, 0, nullptr, false, false, dropType);
    UnlockWindow();
    return result;
}

// Unlike HitTestElement, this keeps the first element found at equal depth, since a new one must
// lie deeper than *bestDepth, and no child ends the search of its siblings. Callers start
// *bestDepth at -1 so that the top element, at depth 0, can count.
UIElement* UIWindowBase::FindHelpElementIn(PPoint point, UIElement* element, int32 depth,
                                           int32* bestDepth, UIElement** best)
{
    if (element == nullptr)
        return *best;
    if (element->Frame().Contains(point) && !IsInputBlocked() &&
        (element->Flags() & kElementHasPopUpHelp) != 0 && depth > *bestDepth) {
        *best = element;
        *bestDepth = depth;
    }
    for (int32 i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && child->Frame().Contains(point) && IsVisible(child))
            FindHelpElementIn(point, child, depth + 1, bestDepth, best);
    }
    return *best;
}

UIElement* UIWindowBase::FindPopUpHelpElement(PPoint point)
{
    if (!TryLockWindow())
        return nullptr;
    UIElement* result = nullptr;
    bool modalMet = false;
    bool chainPassed = false;
    bool decided = false;
    for (int32 i = fLayers.Count() - 1; i >= 0 && !decided; i--) {
        layer_info* layer = fLayers.ItemAt(i);
        const bool isModal = (layer->flags & kLayerModal) != 0;
        const bool isChain = isModal && (layer->flags & kLayerModalChain) != 0;
        const bool takesPart = LayerTakesPart(layer, false);
        if (takesPart) {
            int32 bestDepth = -1;
            UIElement* best = nullptr;
            if (FindHelpElementIn(point, layer->element, 0, &bestDepth, &best) != nullptr) {
                // Once a chain layer away from the point has been passed, only another chain layer
                // may give help. A find in any other layer still ends the search, with null.
                result = chainPassed && !isChain ? nullptr : best;
                decided = true;
                break;
            }
        }
        // This holds even for a modal layer that takes no part in hit testing.
        if (isModal && !isChain) {
            decided = true; // blocks help below it
        } else if (isChain) {
            if (layer->element != nullptr && layer->element->Frame().Contains(point)) {
                decided = true;
            } else {
                // A chain layer that does not cover the point lets the search reach the layers
                // beneath it, but rules out the root tree.
                modalMet = true;
                chainPassed = true;
            }
        } else if (takesPart && layer->element->Frame().Contains(point)) {
            decided = true;
        }
    }
    if (!decided && !modalMet && fRoot != nullptr) {
        int32 bestDepth = -1;
        UIElement* best = nullptr;
        result = FindHelpElementIn(point, fRoot, 0, &bestDepth, &best);
    }
    UnlockWindow();
    return result;
}
