// Layers: element trees that float above the root in three bands (plain, middle, top), each
// drawn from a buffer of its own, hit-tested first, faded, closed with handlers, dragged and
// resized by the pointer (a drag that captures the pointer and follows its events).
//
// CloseLayer takes the record off the stack first, under the lock, so nothing can find it
// while it lets the lock go around ending the edit and calling the handlers; then it takes
// the lock again for the linked layer, the pointer references and the freeing. A lock that
// is refused (only during another thread's Quit, when the stack is already empty) leaves
// the stack untouched. Ids come from a process-wide counter and are never given twice, so
// a stale id finds nothing.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

namespace {

// Counts up from 0, so the first layer gets id 1 and 0 is left to mean no layer, as AddLayer and
// FindLayer use it.
std::atomic<layer_id> sLastLayerID{0};

constexpr float kResizeCorner = 16;
constexpr float kMoveMargin = 10;

bool IsBanded(const layer_info* layer)
{
    return (layer->flags & (kLayerMiddleBand | kLayerTopBand)) != 0;
}

// The lock as CloseLayer takes it: held when granted, the work done either way.
class LockIfGranted {
public:
    explicit LockIfGranted(UIWindowBase* window) : fWindow(window)
    {
        fLocked = window->IsAlive() && window->LockWindow();
    }
    ~LockIfGranted() { Release(); }
    // Gives back just this guard's own hold. The lock is recursive, so when CloseLayer is reached
    // from FindElementLocked the caller's hold remains, and the handlers run with the window still
    // locked.
    void Release()
    {
        if (fLocked)
            fWindow->UnlockWindow();
        fLocked = false;
    }
    // Does nothing while the lock is held, which keeps holds and unlocks paired however often it
    // is called.
    void Take()
    {
        if (!fLocked)
            fLocked = fWindow->IsAlive() && fWindow->LockWindow();
    }

private:
    UIWindowBase* fWindow;
    bool fLocked = false;
};

} // namespace

// Keeps the stack ordered plain, middle, top, with a new layer uppermost in its own band. On a
// stack of one plain, one middle and one top layer, a new plain layer goes in at index 1 and a new
// middle one at index 2. The caller holds the lock.
void UIWindowBase::InsertLayerLocked(layer_info* layer)
{
    int32 index = -1; // on top
    if ((layer->flags & kLayerTopBand) == 0) {
        for (int32 i = 0; i < fLayers.Count(); i++) {
            const layer_info* other = fLayers.ItemAt(i);
            const bool above = (layer->flags & kLayerMiddleBand) != 0
                                   ? (other->flags & kLayerTopBand) != 0
                                   : IsBanded(other);
            if (above) {
                index = i;
                break;
            }
        }
    }
    fLayers.InsertItem(layer, index);
}

// Lays the tree out at 0, 0, settles the position once the size is known, shifts the whole tree
// there and only then attaches it to the window. `position` is in and out: the caller gets back
// where the layer really went. Returns the new id, or 0 when the lock is refused and nothing was
// added.
layer_id UIWindowBase::AddLayer(UIElement* element, PPoint& position, float opacity, uint32 flags,
                                int32 hint, bool measure, uint32 mask, int32 unused)
{
    if (!TryLockWindow())
        return 0;
    auto layer = std::make_unique<layer_info>();
    layer->element = element;
    layer->id = sLastLayerID.fetch_add(1) + 1;
    layer->opacity = opacity;
    layer->flags = flags;
    layer->mask = mask;
    layer_info* record = layer.release(); // the stack's from here on
    InsertLayerLocked(record);

    if (element != nullptr) {
        PPoint origin{0, 0};
        element->MoveTo(origin, false);
        // Without `measure` the element keeps the size it came with and is only laid out at that
        // size.
        if (measure) {
            element->MeasureChildren();
            element->ResizeTo(element->PreferredWidth(), element->PreferredHeight(), false);
        }
        element->LayoutChildren(element->Frame().Width(), element->Frame().Height());
        const float width = element->Frame().Width();
        const float height = element->Frame().Height();
        // The far edges are fitted first and 0 last, so the top-left corner wins for a layer
        // larger than the root. With the root's bottom at 600, a layer 200 high asked for at y 500
        // lands at 400; one 700 high would come to -100 and is put at 0.
        if (fRoot != nullptr) {
            if (position.y + height > fRoot->Frame().bottom)
                position.y = fRoot->Frame().bottom - height;
            if (position.x + width > fRoot->Frame().right)
                position.x = fRoot->Frame().right - width;
        }
        if (position.x < 0)
            position.x = 0;
        if (position.y < 0)
            position.y = 0;
        OffsetElementTree(this, element, position);
        UIElement::AttachToWindow(element, this);
        Invalidate(element->Frame());
    }
    // Read before the unlock, since another thread may close the layer and free its record right
    // after.
    const layer_id id = record->id;
    UnlockWindow();
    return id;
}

// The caller must hold the lock for as long as it uses the record. Id 0 finds nothing, so an unset
// `linked` can be looked up without a test.
layer_info* UIWindowBase::FindLayer(layer_id id)
{
    if (id == 0)
        return nullptr;
    for (layer_info* layer : fLayers) {
        if (layer->id == id)
            return layer;
    }
    return nullptr;
}

// Returns 0 when no layer's tree holds the element, for instance one in the root tree.
layer_id UIWindowBase::FindLayerOf(const UIElement* element)
{
    for (int32 i = fLayers.Count() - 1; i >= 0; i--) {
        const layer_info* layer = fLayers.ItemAt(i);
        if (layer->element != nullptr && TreeContains(layer->element, element))
            return layer->id;
    }
    return 0;
}

// Replaces any earlier handler; for an unknown id the new one is dropped. The handler is given the
// id of the layer that closes, which can be another one: a layer with kLayerNotifiesLinked calls
// its linked layer's handler while that layer stays open.
void UIWindowBase::SetLayerCloseHandler(layer_id id, LayerHandler handler)
{
    if (!TryLockWindow())
        return;
    if (layer_info* layer = FindLayer(id))
        layer->closeHandler = std::move(handler);
    UnlockWindow();
}

// Moves a layer up without letting it leave its band: a top-band layer may go to the very end, the
// others stop below the first layer of a higher band.
void UIWindowBase::BringLayerForward(layer_info* layer)
{
    const int32 index = fLayers.IndexOf(layer);
    if (index < 0 || index == fLayers.Count() - 1)
        return;
    int32 target = -1;
    if ((layer->flags & kLayerTopBand) != 0) {
        target = fLayers.Count() - 1;
    } else {
        for (int32 i = 0; i < fLayers.Count(); i++) {
            const layer_info* other = fLayers.ItemAt(i);
            const bool above = (layer->flags & kLayerMiddleBand) != 0
                                   ? (other->flags & kLayerTopBand) != 0
                                   : IsBanded(other);
            if (above) {
                // Just below that layer, and only when it lies more than one place above.
                if (i - index > 1)
                    target = i - 1;
                break;
            }
        }
    }
    if (target < 0)
        return;
    // `target` already allows for the gap this leaves. With plain A, B, C and top-band T, A at
    // index 0 meets T at index 3, so target is 2; taking A out leaves B, C, T, and inserting at 2
    // gives B, C, A, T.
    fLayers.DetachItemAt(index);
    fLayers.InsertItem(layer, target);
    if (layer->element != nullptr)
        Invalidate(layer->element->Frame());
}

// Tells the element that opened the layer that it has closed. The opener may have left its window
// since, so it is touched only while that window still contains it. One without UILayerOpenerRole
// is just repainted.
void UIWindowBase::ResetOpener(layer_info* layer)
{
    UIElement* opener = layer->opener;
    UIWindowBase* window = layer->openerWindow;
    if (opener == nullptr || window == nullptr || window->IsQuittingWindow() ||
        !window->ContainsElement(opener))
        return;
    if (UILayerOpenerRole* role = dynamic_cast<UILayerOpenerRole*>(opener))
        role->ResetAfterLayerClosed();
    window->Invalidate(opener->Frame());
}

// Must run before the tree is detached or deleted, or the window would go on sending releases,
// exits and drag motion to elements that are gone.
void UIWindowBase::ClearPointerReferencesInto(UIElement* element)
{
    if (element == nullptr)
        return;
    if (UIElement* pressed = fMouseDownElement.load();
        pressed != nullptr && element->HasDescendant(pressed))
        fMouseDownElement = nullptr;
    if (fHoverElement != nullptr && element->HasDescendant(fHoverElement))
        fHoverElement = nullptr;
    // The element itself is compared too, because a layer drag captures the pointer with the
    // layer's own top element. The drag is dropped unheard, so LayerDrag::Ended does not run for
    // it.
    if (UIElement* captor = CaptureElement();
        captor != nullptr && (captor == element || element->HasDescendant(captor)))
        DropPointerCapture();
}

void UIWindowBase::FreeLayer(layer_info* layer)
{
    delete layer; // the buffer and the three handlers go with it
}

// `layer` is freed on return unless it was not on the stack, so callers must look records up again
// by id. With `deleteElement` false the element comes out detached and alive. `notify` false
// silences this layer's opener and handler, but not what is done for the linked layer.
void UIWindowBase::CloseLayer(layer_info* layer, bool deleteElement, bool notify)
{
    if (layer == nullptr)
        return;
    LockIfGranted lock(this);
    // A record already taken off the stack ends here, so a handler that closes its own layer again
    // does not run the closing twice.
    const int32 index = fLayers.IndexOf(layer);
    if (index < 0)
        return;
    fLayers.DetachItemAt(index);
    CancelLayerAnimations(layer->id);
    lock.Release();

    EndEditing(true);

    lock.Take();
    UIElement* element = layer->element;
    if (element != nullptr) {
        Invalidate(element->Frame());
        element->NotifyTree(kNotifyHide);
    }
    lock.Release();

    if (notify) {
        ResetOpener(layer);
        // The element still exists and is attached during this call, but FindLayer no longer knows
        // the id.
        if (layer->closeHandler)
            layer->closeHandler(layer->id);
    }

    lock.Take();
    // Notifying takes precedence when both flags are set: the linked layer hears of the closing
    // and stays open. Otherwise kLayerClosesLinked closes it and deletes its element.
    if (layer_info* linked = FindLayer(layer->linked)) {
        if ((layer->flags & kLayerNotifiesLinked) != 0) {
            ResetOpener(linked);
            if (linked->closeHandler)
                linked->closeHandler(layer->id);
        } else if ((layer->flags & kLayerClosesLinked) != 0) {
            CloseLayerLocked(linked, true);
        }
    }
    layer->linked = 0;
    ClearPointerReferencesInto(element);
    if (element != nullptr) {
        UIElement::DetachFromWindow(element);
        if (deleteElement)
            delete element;
    }
    FreeLayer(layer);
}

// The short road for a linked layer: the lock is kept throughout, the edit is not ended again, and
// opener and handler are told in every case. It does not follow the layer's own link, so if A
// closes B and B is linked to C, C stays.
void UIWindowBase::CloseLayerLocked(layer_info* layer, bool deleteElement)
{
    const int32 index = fLayers.IndexOf(layer);
    if (index < 0)
        return;
    fLayers.DetachItemAt(index);
    UIElement* element = layer->element;
    Invalidate(element != nullptr ? element->Frame() : Bounds());
    if (element != nullptr)
        element->NotifyTree(kNotifyHide);
    ResetOpener(layer);
    if (layer->closeHandler)
        layer->closeHandler(layer->id);
    ClearPointerReferencesInto(element);
    if (element != nullptr) {
        UIElement::DetachFromWindow(element);
        if (deleteElement)
            delete element;
    }
    FreeLayer(layer);
}

// Looks at the topmost layer alone: if that one is not modal, or is not marked to close on a
// press, nothing closes, even with a modal layer beneath it.
void UIWindowBase::CloseTopModalLayer()
{
    if (!TryLockWindow())
        return;
    const layer_info* top = fLayers.ItemAt(fLayers.Count() - 1);
    const layer_id id = top != nullptr ? top->id : 0;
    UnlockWindow();
    if (!TryLockWindow())
        return;
    layer_info* layer = FindLayer(id);
    const bool closes = layer != nullptr && (layer->flags & kLayerModal) != 0 &&
                        (layer->flags & (kLayerClosesOnOutsidePress | kLayerClosesOnPress)) != 0;
    UnlockWindow();
    if (closes)
        CloseLayer(layer, true, true);
}

// Repaints the old and new places as one rectangle, kMoveMargin wider on each side: a layer moved
// from 100..200 to 130..230 across repaints 90..240. An unchanged position repaints nothing.
void UIWindowBase::MoveLayer(layer_info* layer, PPoint point)
{
    if (fLayers.IndexOf(layer) < 0 || layer->element == nullptr)
        return;
    UIElement* element = layer->element;
    const PRect old = element->Frame();
    if (point.x == old.left && point.y == old.top)
        return;
    element->MoveTo(point, false);
    const PRect moved = element->Frame();
    Invalidate(PRect{std::min(old.left, moved.left) - kMoveMargin,
                     std::min(old.top, moved.top) - kMoveMargin,
                     std::max(old.right, moved.right) + kMoveMargin,
                     std::max(old.bottom, moved.bottom) + kMoveMargin});
}

// A negative width or height keeps that dimension, so -1 and 300 change the height alone. The
// top-left corner stays put.
void UIWindowBase::ResizeLayer(layer_info* layer, float width, float height)
{
    if (fLayers.IndexOf(layer) < 0 || layer->element == nullptr)
        return;
    UIElement* element = layer->element;
    const PRect old = element->Frame();
    const float right = width >= 0 ? old.left + width : old.right;
    const float bottom = height >= 0 ? old.top + height : old.bottom;
    if (!TryLockWindow())
        return;
    element->LayoutNow(right - old.left, bottom - old.top);
    InvalidateLayerChange(layer, old);
    UnlockWindow();
}

// Covers both frames, so a layer that shrinks also repaints the strip it no longer fills. The
// caller passes the frame it read before the layout.
void UIWindowBase::InvalidateLayerChange(layer_info* layer, const PRect& oldFrame)
{
    if (layer->element == nullptr || !TryLockWindow())
        return;
    const PRect now = layer->element->Frame();
    Invalidate(PRect{std::min(oldFrame.left, now.left), std::min(oldFrame.top, now.top),
                     std::max(oldFrame.right, now.right), std::max(oldFrame.bottom, now.bottom)});
    UnlockWindow();
}

// Draws the layer's whole element tree into its own buffer whenever its frame meets `area`, not
// just the part inside. The early returns leave renderedHandler waiting for a later, real drawing.
void UIWindowBase::RenderLayer(int32 index, const PRect& area)
{
    layer_info* layer = fLayers.ItemAt(index);
    if (layer == nullptr || layer->opacity <= 0 || (layer->flags & kLayerShade) != 0 ||
        layer->element == nullptr)
        return;
    UIElement* element = layer->element;
    const PRect frame = element->Frame();
    if (!frame.Intersect(area).IsValid())
        return;
    const int32 width = int32(frame.Width());
    const int32 height = int32(frame.Height());
    if (width <= 0 || height <= 0)
        return;
    // The buffer grows but does not shrink, with 10 px to spare each way: a 100 by 50 layer gets
    // room for 110 * 60 = 6600 pixels, so growing to 105 by 60 (6300) needs no new one.
    if (layer->bufferCapacity < width * height) {
        const int32 capacity = (width + 10) * (height + 10);
        layer->buffer.reset(new uint32[size_t(capacity)]);
        layer->bufferCapacity = capacity;
    }
    // Cleared first: an element that leaves pixels alone (rounded corners) shows what lies
    // under the layer there, not what the layer drew last time.
    std::memset(layer->buffer.get(), 0, size_t(width) * size_t(height) * 4);
    // Built anew each time, because the size and place may have changed while the buffer stayed.
    // The clip is the frame in window coordinates, matching the origin given here.
    layer->bitmap = PBitmap(reinterpret_cast<uint8*>(layer->buffer.get()), width, height, 4,
                            frame.left, frame.top);
    layer->bitmap.clip = frame;
    DrawElementTreeToLayer(&layer->bitmap, element);
    if (layer->renderedHandler) {
        // Moved out and cleared before the call, so it runs once, and a handler that sets a new
        // renderedHandler does not have it wiped afterwards.
        LayerHandler handler = std::move(layer->renderedHandler);
        layer->renderedHandler = nullptr;
        handler(layer->id);
    }
}

// A layer dragged by its background: moved with the pointer, or, from within kResizeCorner
// of its bottom-right corner, resized (within its limits). The layer is named by id, so one
// that closes meanwhile is left alone (its element leaving drops the drag besides).
class UIWindowBase::LayerDrag : public UIDrag {
public:
    LayerDrag(UIWindowBase* window, layer_id id, bool resize, float width, float height)
        : fWindow(window), fLayer(id), fResize(resize), fStartWidth(width), fStartHeight(height)
    {
    }

    void Started(const UIPointerSample& at) override
    {
        fPrevious = at.point;
        if (fResize)
            UICursor::SetTo(CursorSizeAll, fWindow);
    }

    void Moved(const UIPointerSample& at) override
    {
        layer_info* layer = fWindow->FindLayer(fLayer);
        if (layer == nullptr || layer->element == nullptr) {
            fWindow->EndPointerCapture(UIDragEnd::kCancelled);
            return;
        }
        UIElement* element = layer->element;
        // Done at the first motion rather than in Started, so a mere press on the background does
        // not tell the tree of a drag.
        if (!fMoved) {
            UICursor::SetTo(fResize ? CursorSizeAll : CursorGrab, fWindow);
            element->NotifyTree(kNotifyDrag);
            fMoved = true;
        }
        if (fResize) {
            // Sized from the press point and the starting size, not step by step: starting at 300
            // wide, pressed at x 290 and now at 320, the layer becomes 330. Overshooting a limit
            // therefore leaves no error when the pointer comes back. The maximum is applied last
            // and wins over a larger minimum.
            const PPoint start = Press().point;
            float width = std::max(at.point.x + fStartWidth - start.x, element->MinWidth());
            float height = std::max(at.point.y + fStartHeight - start.y, element->MinHeight());
            width = std::min(width, element->MaxWidth());
            height = std::min(height, element->MaxHeight());
            const PRect old = element->Frame();
            element->LayoutNow(width, height);
            fWindow->InvalidateLayerChange(layer, old);
        } else {
            // Moving goes by steps from the last sample: a left edge at 100 with the pointer going
            // from 150 to 160 becomes 110. This is why fPrevious must be updated on every motion.
            const PRect current = element->Frame();
            fWindow->MoveLayer(layer, PPoint{current.left + at.point.x - fPrevious.x,
                                             current.top + at.point.y - fPrevious.y});
        }
        fPrevious = at.point;
    }

    // The reason is ignored: a cancelled resize keeps the size it reached and is reported like a
    // finished one, even if the pointer never moved. The message target hears first, then
    // resizeEndHandler.
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        if (!fResize)
            return;
        UICursor::SetTo(CursorArrow, fWindow);
        if (layer_info* still = fWindow->FindLayer(fLayer)) {
            PMessage message(kLayerResizedMessage);
            message.AddPointer("layer", still);
            if (fWindow->fMessageTarget != nullptr)
                fWindow->fMessageTarget->MessageReceived(PPoint{}, &message);
            if (still->resizeEndHandler)
                still->resizeEndHandler(fLayer);
        }
    }

private:
    UIWindowBase* fWindow;
    layer_id fLayer;
    bool fResize;
    float fStartWidth;
    float fStartHeight;
    PPoint fPrevious;
    bool fMoved = false;
};

// Starts from the press point while a press is being handled, otherwise from the last known
// pointer position.
void UIWindowBase::DragLayer(layer_info* layer)
{
    UIElement* element = layer->element;
    if (element == nullptr)
        return;
    const PPoint p0 =
        fInPress ? fPressSample.point : PPoint{float(fLastPointerX), float(fLastPointerY)};
    const PRect frame = element->Frame();
    // With the frame's right edge at 400 and bottom at 300, a resize needs x above 384 and y above
    // 284, still inside the frame; any other start point moves the layer.
    const bool resize = (layer->flags & kLayerResizable) != 0 && frame.Contains(p0) &&
                        p0.x > frame.right - kResizeCorner && p0.y > frame.bottom - kResizeCorner;
    CapturePointer(element, std::make_unique<LayerDrag>(this, layer->id, resize, frame.Width(),
                                                        frame.Height()));
}
