// Invalidation and drawing. Invalidate only marks: it adds the rectangle, clipped to the
// window and rounded out to whole pixels, to the dirty areas (a few disjoint rectangles,
// see UIDirtyAreas) and asks the platform for a redraw. The platform's draw callback then
// lays out what is pending and draws each dirty area: the root tree into the surface, then
// each layer, rendered into its own buffer once per pass and blended over the surface at
// its opacity (a shade layer darkens instead). So a click on a button redraws the button,
// not the box between it and the other thing that changed, and a fading or moving layer
// costs a blend, not a redraw of what lies under it. A background that a later one covers
// wholly (the window's under a page's) is not filled only to be filled over. The areas
// drawn are kept until the platform takes them, to show only those parts of the frame.
//
// The draw-now road: an immediate invalidation (a button's press) or DrawPendingNow (a
// drag's step, a pointer loop) draws what is pending and has the platform show it at once,
// where the platform can (CanDrawImmediately: the platform window on the kit's thread, with
// no layout pending; DrawPendingNow lays out first, as a pass would). A click's
// first changed pixel then leaves before its operation runs; the operation's result follows
// in the next pass. What is drawn is what the next pass would have drawn at that moment.
//
// Two guards against losing work: an invalid rectangle never empties pending dirty areas
// (growing by it keeps what was there), and DrawRect handed an invalid rectangle draws the
// pending areas instead of nothing.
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

float Area(const PRect& rect)
{
    return (rect.right - rect.left) * (rect.bottom - rect.top);
}

bool Overlaps(const PRect& a, const PRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Contains(const PRect& outer, const PRect& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// A descendant of `element`, drawn after it, that stores over all of `area`: every element on
// the way down is shown and holds the area in its frame and its own clip, and none clips its
// children (a scrolled view narrows what they draw).
bool CoveredByDescendant(const UIElement* element, const PRect& area)
{
    if ((element->Flags() & kElementClipsChildren) != 0)
        return false;
    for (int32 i = element->CountChildren() - 1; i >= 0; i--) {
        const UIElement* child = element->ChildAt(i);
        if (child == nullptr || !IsVisible(child) || !Contains(child->Frame(), area))
            continue;
        const PRect& own = child->ClipRect();
        if (own.IsValid() && !Contains(own, area))
            continue;
        if (child->StoresWholeFrame() && (child->Flags() & kElementDrawsItself) != 0)
            return true;
        if (CoveredByDescendant(child, area))
            return true;
    }
    return false;
}

// Two rectangles are drawn as their box when the box covers little more than they do: one
// pass over the tree then costs less than two.
bool CheapToJoin(const PRect& a, const PRect& b)
{
    constexpr float kSlack = 4096; // pixels a join may waste whatever the sizes
    return Overlaps(a, b) || Area(Bounding(a, b)) <= (Area(a) + Area(b)) * 1.25f + kSlack;
}

} // namespace

void UIDirtyAreas::Add(const PRect& rect)
{
    if (!IsNonEmpty(rect))
        return;
    PRect joined{std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right),
                 std::ceil(rect.bottom)};
    for (bool grew = true; grew;) {
        grew = false;
        for (int32 i = 0; i < fCount; i++) {
            if (Contains(fAreas[i], joined))
                return;
            if (Contains(joined, fAreas[i]) || CheapToJoin(fAreas[i], joined)) {
                joined = Bounding(fAreas[i], joined);
                Remove(i);
                grew = true;
                break;
            }
        }
    }
    if (fCount == kMaxAreas) {
        int32 best = 0;
        float growth = -1;
        for (int32 i = 0; i < fCount; i++) {
            const float g = Area(Bounding(fAreas[i], joined)) - Area(fAreas[i]);
            if (growth < 0 || g < growth) {
                growth = g;
                best = i;
            }
        }
        joined = Bounding(fAreas[best], joined);
        Remove(best);
        Add(joined); // the larger one may now meet others
        return;
    }
    fAreas[fCount++] = joined;
}

PRect UIDirtyAreas::Box() const
{
    PRect box;
    for (int32 i = 0; i < fCount; i++)
        box = Grow(box, fAreas[i]);
    return box;
}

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
    fDirtyAreas.Add(rect);
    if (immediate > 0 && CanDrawImmediately()) {
        DrawImmediately(rect);
    } else {
        RequestRedraw(fDirtyRect);
    }
    UnlockWindow();
}

// `rect` as DrawRect takes it: an invalid one draws just what is pending.
void UIWindowBase::DrawImmediately(const PRect& rect)
{
    const PRect shown = rect.IsValid() ? rect : fDirtyRect;
    PrepareImmediateDrawing();
    DrawRect(rect);
    FlushImmediateDrawing(shown);
}

void UIWindowBase::DrawPendingNow()
{
    if (!TryLockWindow())
        return;
    // A layout still pending is done first, as the pass's draw callback does it: the platform
    // refuses to draw at once while one waits, and a drag whose hint changes its text marks
    // the hint's layer on every step, so each step waited for a pass that the loop's own
    // thread could not run until the release.
    if (fPaintBlock >= 0 && IsLayoutPending())
        RecalculateLayout2(false);
    if (fDirty && fPaintBlock >= 0 && fDirtyRect.IsValid() && CanDrawImmediately())
        DrawImmediately(PRect{});
    UnlockWindow();
}

void UIWindowBase::InvalidateAll()
{
    if (!TryLockWindow())
        return;
    if (fPaintBlock >= 0) {
        fDirty = true;
        fDirtyRect = Bounds();
        fDirtyAreas.Clear();
        fDirtyAreas.Add(fDirtyRect);
        RequestRedraw(fDirtyRect);
    }
    UnlockWindow();
}

void UIWindowBase::DrawRect(PRect rect)
{
    if (fRoot == nullptr || !fDirty)
        return;
    PBitmap* target = GetSurface();
    UIDirtyAreas areas = fDirtyAreas;
    if (rect.IsValid())
        areas.Add(rect);
    fDirty = false;
    fDirtyRect = PRect{};
    fDirtyAreas.Clear();
    if (target == nullptr || target->pixels == nullptr)
        return; // no surface: the bookkeeping goes on, nothing is drawn
    const PRect surface = SurfaceRect(target);
    PrepareSurfaceAreas(areas);
    bool rendered[64] = {}; // each layer's buffer is rendered once for all the areas
    for (int32 a = 0; a < areas.Count(); a++) {
        const PRect area = areas.At(a).Intersect(surface);
        if (!IsNonEmpty(area))
            continue;
        fDrawnAreas.Add(area);
        DrawArea(area, target, rendered, int32(sizeof(rendered)));
    }
}

UIDirtyAreas UIWindowBase::TakeDrawnAreas()
{
    UIDirtyAreas drawn = fDrawnAreas;
    fDrawnAreas.Clear();
    return drawn;
}

void UIWindowBase::DrawArea(const PRect& rect, PBitmap* target, bool* rendered, int32 cached)
{
    DrawElementTree(fRoot, rect, target);

    for (int32 i = 0; i < fLayers.Count(); i++) {
        layer_info* layer = fLayers.ItemAt(i);
        if (layer == nullptr || layer->opacity <= 0 ||
            (layer->mask != 0 && (layer->mask & fLayerMask) == 0))
            continue;
        const bool shade = (layer->flags & kLayerShade) != 0;
        if (!shade && layer->element == nullptr)
            continue;
        if (i >= cached || !rendered[i]) {
            RenderLayer(i, rect);
            if (i < cached)
                rendered[i] = !shade && layer->element->Frame().Intersect(rect).IsValid();
        }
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
        if (!element->StoresWholeFrame() || !CoveredByDescendant(element, c))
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
            fDirtyAreas.Clear();
            fDirtyAreas.Add(frame);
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
        DrawRect(PRect{}); // the pending areas, each clipped to the surface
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
