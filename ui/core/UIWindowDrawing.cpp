// Invalidation and drawing. Invalidate only marks: it joins the rectangle, clipped to the
// window, into one dirty rectangle and asks the platform for a redraw. The platform's draw
// callback then lays out what is pending and draws the dirty rectangle: the root tree into
// the surface, then each layer, rendered into its own buffer and blended over the surface
// at its opacity (a shade layer darkens instead). So a fading or moving layer costs a blend,
// not a redraw of what lies under it.
//
// Two guards against losing work: an invalid rectangle never empties a pending dirty
// rectangle (growing by it keeps what was there), and DrawRect handed an invalid rectangle
// draws the pending area instead of nothing.
#include <algorithm>
#include <cmath>

#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

namespace {

bool IsNonEmpty(const PRect& rect)
{
    return rect.right > rect.left && rect.bottom > rect.top;
}

PRect Bounding(const PRect& a, const PRect& b)
{
    return PRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// The dirty rectangle grown by r; an invalid r leaves it as it is.
PRect Grow(const PRect& dirty, const PRect& rect)
{
    if (!dirty.IsValid())
        return rect;
    if (!rect.IsValid())
        return dirty;
    return Bounding(dirty, rect);
}

bool IsVisible(const UIElement* element)
{
    return element->HideLevel() <= 0 && element->IsAttached() && element->Window() != nullptr;
}

PRect SurfaceRect(const PBitmap* surface)
{
    return PRect{surface->x, surface->y, surface->x + float(surface->width),
                 surface->y + float(surface->height)};
}

} // namespace

void UIWindowBase::Invalidate(PRect& rect, int32 immediate)
{
    if (!IsNonEmpty(rect))
        return;
    rect = rect.Intersect(Bounds());
    if (!IsNonEmpty(rect))
        return;
    if (!TryLockWindow())
        return; // dropped
    if (fPaintBlock < 0) {
        UnlockWindow(); // the InvalidateAll at the block's end covers it
        return;
    }
    fDirty = true;
    fDirtyRect = Grow(fDirtyRect, rect);
    if (immediate > 0 && CanDrawImmediately()) {
        DrawRect(rect);
        FlushImmediateDrawing(rect);
    } else {
        RequestRedraw(fDirtyRect);
    }
    UnlockWindow();
}

void UIWindowBase::InvalidateAll()
{
    if (!TryLockWindow())
        return;
    if (fPaintBlock >= 0) {
        fDirty = true;
        fDirtyRect = Bounds();
        RequestRedraw(fDirtyRect);
    }
    UnlockWindow();
}

void UIWindowBase::DrawRect(PRect rect)
{
    if (fRoot == nullptr || !fDirty)
        return;
    PBitmap* target = GetSurface();
    if (fDirtyRect.IsValid())
        rect = rect.IsValid() ? Bounding(rect, fDirtyRect) : fDirtyRect;
    fDirty = false;
    fDirtyRect = PRect{};
    if (target == nullptr || target->pixels == nullptr)
        return; // no surface: the bookkeeping goes on, nothing is drawn
    rect = rect.Intersect(SurfaceRect(target));

    DrawElementTree(fRoot, rect, target);

    for (int32 i = 0; i < fLayers.Count(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer == nullptr || layer->opacity <= 0 ||
            (layer->mask != 0 && (layer->mask & fLayerMask) == 0))
            continue;
        const bool shade = (layer->flags & kLayerShade) != 0;
        if (!shade && layer->element == nullptr)
            continue;
        RenderLayer(i, rect);
        PRect clip = rect;
        if (!shade) {
            clip = rect.Intersect(layer->element->Frame());
            if (clip.IsValid()) {
                clip.left = std::max(clip.left, 0.0f);
                clip.top = std::max(clip.top, 0.0f);
            }
        }
        if (!clip.IsValid())
            continue;
        target->clip = clip;
        const int32 alpha = int32(layer->opacity * 255);
        if (shade) {
            target->FillRect(clip.Intersect(SurfaceRect(target)), kDrawBlend, uint32(alpha) << 24);
            continue;
        }
        const PBitmap& buffer = layer->bitmap;
        if (buffer.pixels == nullptr)
            continue;
        const PRect frame = layer->element->Frame();
        const int32 sourceX = int32(clip.left - frame.left);
        const int32 sourceY = int32(clip.top - frame.top);
        const int32 width = int32(clip.right - clip.left);
        const int32 height = int32(clip.bottom - clip.top);
        const int32 destX = int32(clip.left - target->x);
        const int32 destY = int32(clip.top - target->y);
        if (sourceX < 0 || sourceY < 0 || sourceX >= buffer.width || sourceY >= buffer.height ||
            destX < 0 || destY < 0 || destX >= target->width || destY >= target->height)
            continue;
        const uint8* source =
            buffer.pixels + (size_t(sourceY) * size_t(buffer.width) + size_t(sourceX)) * 4;
        uint8* destination =
            target->pixels + (size_t(destY) * size_t(target->width) + size_t(destX)) * 4;
        PBitmap::BlitRows(
            true, alpha, source, buffer.width * 4, std::min(width, buffer.width - sourceX),
            std::min(height, buffer.height - sourceY), destination, target->width * 4,
            std::min(width, target->width - destX), std::min(height, target->height - destY));
    }
}

void UIWindowBase::DrawElementTree(UIElement* element, const PRect& clip, PBitmap* target)
{
    PRect c = clip.Intersect(element->Frame());
    const PRect& own = element->ClipRect();
    if (own.IsValid()) {
        if (own.left == own.right || own.top == own.bottom)
            return;
        c = c.Intersect(own);
    }
    const uint32 flags = element->Flags();
    const bool visible = IsVisible(element);
    if ((flags & kElementDrawsItself) != 0 && visible) {
        if (!c.IsValid() || target == nullptr || target->pixels == nullptr)
            return;
        target->clip = c;
        element->Draw(target);
    }
    const bool scrolled = (flags & kElementClipsChildren) != 0;
    for (int32 i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (child == nullptr || !IsVisible(child))
            continue;
        const PRect& frame = child->Frame();
        if (!(clip.right > frame.left && clip.left < frame.right && clip.top < frame.bottom &&
              clip.bottom > frame.top))
            continue;
        PRect childClip = c;
        if (scrolled && !(fDrawingElement != nullptr && fDrawingElement != child) &&
            fDrawingClip.IsValid())
            childClip = clip.Intersect(fDrawingClip);
        DrawElementTree(child, childClip, target);
    }
    if (scrolled)
        fDrawingClip = PRect{};
    if ((flags & kElementDrawsAfterChildren) != 0 && visible && target != nullptr) {
        target->clip = c;
        element->DrawAfterChildren(target);
    }
}

void UIWindowBase::DrawElementTreeToLayer(PBitmap* target, UIElement* element)
{
    const uint32 flags = element->Flags();
    if ((flags & kElementDrawsItself) != 0)
        element->Draw(target);
    const PRect saved = target->clip;
    if ((flags & kElementClipsChildren) != 0)
        target->clip = target->clip.Intersect(element->Frame());
    for (int32 i = 0; i < element->CountChildren(); i++) {
        UIElement* child = element->ChildAt(i);
        if (child != nullptr && IsVisible(child))
            DrawElementTreeToLayer(target, child);
    }
    if ((flags & kElementClipsChildren) != 0)
        target->clip = saved;
}

void UIWindowBase::SetSurfaceSize(int32 width, int32 height)
{
    const float s = GetScaleFactor();
    const float w = std::ceil(float(width) * s);
    const float h = std::ceil(float(height) * s);
    PRect redraw;
    if (TryLockWindow()) {
        AllocateSurface(width, height);
        for (int32 i = 0; i < fLayers.Count(); i++) {
            layer_info* layer = fLayers.ItemAt(i);
            if ((layer->flags & kLayerFollowsWindowSize) == 0)
                continue;
            fLayout.layersRequested = true;
            layer->needsLayout = true;
            layer->layoutAtPreferredSize = false;
            layer->layoutRequester = nullptr;
            ResizeLayer(layer, w, h);
        }
        if (fRoot != nullptr) {
            fRoot->LayoutNow(w, h);
            PRect frame = fRoot->Frame();
            frame.right = frame.left + w;
            frame.bottom = frame.top + h;
            fRoot->SetFrame(frame);
            fDirty = true;
            fDirtyRect = frame;
        }
        redraw = fDirtyRect;
        UnlockWindow();
    }
    RequestRedraw(redraw);
}

bool UIWindowBase::DrawWindowCallback()
{
    if (!TryLockWindow())
        return false;
    if (IsLayoutPending())
        RecalculateLayout2(false);
    bool drew = false;
    if (fDirtyRect.IsValid()) {
        PBitmap* surface = GetSurface();
        if (surface != nullptr)
            fDirtyRect = fDirtyRect.Intersect(SurfaceRect(surface));
        DrawRect(fDirtyRect);
        drew = true;
    }
    UnlockWindow();
    return drew;
}

void UIWindowBase::SetDrawingClip(const PRect& clip, UIElement* element)
{
    fDrawingClip = clip;
    fDrawingElement = element;
}
