// The mouse event road and the key road: what the platform window hands a window becomes
// calls on elements.
//
// A press goes to the element the press hit test finds (which may close or raise layers on
// the way) and makes it the pressed element; the release goes to that element wherever the
// pointer is then, and only while it still belongs to the window. Presses, releases and
// moves run under the window lock (the kit's event door holds it already; a synthetic click
// or a test's call takes it here), and a window that refuses it (torn down) drops them. A
// move gives the element under the pointer its transit calls: the old element's exit first,
// the new one's entry second; the pointer leaving the window is the hover element's exit.
// Global listeners hear of every press, release and move.
// Clicks are counted by the platform; the road only resets the count to 1 for a press more
// than 5 px from the last one.
#include <cstdlib>

#include "framework/PMessage.h"
#include "framework/PTimerQueue.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"

namespace {

constexpr float kClickDistance = 5;
constexpr float kHoverMargin = 50;
constexpr float kHelpHideDistanceSquared = 1024; // 32 px

// Calls every non-null, enabled listener in list order, over a copy of the list: a listener
// may leave it during its call.
template <typename Call> void TellListeners(const TList<UIElement*>& list, Call call)
{
    TList<UIElement*> listeners;
    for (UIElement* listener : list)
        listeners.AddItem(listener);
    for (UIElement* listener : listeners) {
        if (listener != nullptr && listener->IsEnabled())
            call(listener);
    }
}

} // namespace

std::atomic<UIWindowBase*> UIWindowBase::sWindowBeingDestroyed{nullptr};

void UIWindowBase::AddGlobalListener(UIElement* element, uint32 lists)
{
    if (element == nullptr || !TryLockWindow())
        return;
    if ((lists & kListenMoves) != 0 && !fMoveListeners.HasItem(element))
        fMoveListeners.AddItem(element);
    if ((lists & kListenPresses) != 0 && !fDownListeners.HasItem(element))
        fDownListeners.AddItem(element);
    if ((lists & kListenReleases) != 0 && !fUpListeners.HasItem(element))
        fUpListeners.AddItem(element);
    if ((lists & kListenShown) != 0 && !fShownListeners.HasItem(element))
        fShownListeners.AddItem(element);
    UnlockWindow();
}

void UIWindowBase::NoteNativeWindowShown(bool shown)
{
    // The flag stands even when the window refuses its lock: a poller on its way out reads it.
    if (fNativeShown.exchange(shown) == shown || !TryLockWindow())
        return;
    if (!shown)
        EndPointerCapture(UIDragEnd::kWindowGone); // nothing of the drag shows any more
    TellListeners(fShownListeners,
                  [shown](UIElement* listener) { listener->NativeWindowShown(shown); });
    UnlockWindow();
}

bool UIWindowBase::StillInWindowLocked(const UIElement* element)
{
    if (element == fRoot)
        return true;
    if (fRoot != nullptr && TreeContains(fRoot, element))
        return true;
    for (int32 i = fLayers.Count() - 1; i >= 0; i--) {
        if (const UIElement* layer = fLayers.ItemAt(i)->element) {
            if (TreeContains(layer, element))
                return true;
        }
    }
    return false;
}

void UIWindowBase::DeliverRelease(UIElement* element, PPoint point)
{
    if (!element->InvokeMouseUpHandler(point))
        element->MouseUp(point);
}

void UIWindowBase::HandleMouseButton(const MouseButtonEvent* event)
{
    if (event == nullptr)
        return;
    // The whole press or release runs under the window lock (the kit's event door holds it
    // already; a synthetic click takes it here): what the element does may edit the document.
    if (!TryLockWindow())
        return; // the window is being torn down
    sWindowBeingDestroyed = nullptr;
    {
        RandomContextScope random(RandomState());
        HandleMouseButtonLocked(event);
    }
    if (sWindowBeingDestroyed != this)
        UnlockWindow();
}

void UIWindowBase::HandleMouseButtonLocked(const MouseButtonEvent* event)
{
    const PPoint point{float(event->x), float(event->y)};
    int32 clicks = event->clicks;
    int32 modifiers = event->modifiers;

    if (clicks <= 0) {
        TellListeners(fUpListeners, [&](UIElement* listener) {
            listener->GlobalMouseUp(point, event->buttons, clicks, modifiers);
        });
        if (fCapture.drag != nullptr)
            FinishCapture(UIDragEnd::kReleased, SampleAt(point, 0));
        UIElement* pressed = fMouseDownElement;
        if (pressed == nullptr)
            return;
        const bool still = StillInWindowLocked(pressed);
        fMouseDownElement = nullptr;
        if (still)
            DeliverRelease(pressed, point);
        return;
    }

    if (fCapture.drag != nullptr)
        return; // another button during a drag: the drag keeps the pointer, as it had it
    if ((GetHeldModifiers() & kModifierAlt) != 0)
        modifiers |= kModifierAlt;
    if (point.x < fLastPressPoint.x - kClickDistance ||
        point.y < fLastPressPoint.y - kClickDistance ||
        point.x > fLastPressPoint.x + kClickDistance ||
        point.y > fLastPressPoint.y + kClickDistance)
        clicks = 1;
    fLastPressPoint = point;
    if (fHelpShown)
        HidePopUpHelp();
    fInTrackingLoop = false;
    {
        std::lock_guard<std::mutex> guard(fTimerQueueMutex);
        if (fTimerQueue != nullptr)
            fTimerQueue->QueueTimeMark();
    }
    TellListeners(fDownListeners, [&](UIElement* listener) {
        listener->GlobalMouseDown(point, event->buttons, clicks, modifiers);
    });
    EndEditing(true);

    // What a press's handler (or the layer drag the hit test starts) captures starts from it.
    fPressSample = SampleAt(point, event->buttons);
    fPressSample.clicks = clicks;
    fInPress = true;
    UIElement* element = FindElement(point, false, true);
    if (element != nullptr && element->IsEnabled()) {
        fMouseDownElement = element;
        sWindowBeingDestroyed = nullptr;
        if (!element->InvokeMouseDownHandler(point, event->buttons, clicks, modifiers) &&
            element->Window() != nullptr)
            element->MouseDown(point, event->buttons, clicks, modifiers);
        if (sWindowBeingDestroyed == this)
            return; // gone during the call: touch nothing
        if (!ContainsElement(element))
            fMouseDownElement = nullptr;
    }
    fInPress = false;
    if (fCapture.drag != nullptr)
        DrawPendingNow(); // a drag's press shows before its first motion, as the loop's did
}

void UIWindowBase::HandleMouseMove(int32 x, int32 y, PMessage* dragMessage, int32 buttons)
{
    RandomContextScope random(RandomState());
    if (dragMessage != nullptr && dragMessage->What() == 0)
        dragMessage = nullptr;
    if (!TryLockWindow())
        return; // the window is being torn down
    const auto done = [this] { UnlockWindow(); };
    if (fCapture.drag != nullptr && dragMessage == nullptr) {
        // The drag has the pointer: no hover, help or listener hears of it meanwhile.
        fLastPointerX = x;
        fLastPointerY = y;
        DeliverCapturedMove(PPoint{float(x), float(y)}, buttons);
        done();
        return;
    }
    if (x == fLastPointerX && y == fLastPointerY) {
        done();
        return;
    }
    fLastPointerX = x;
    fLastPointerY = y;
    const PPoint point{float(x), float(y)};
    fMoveButtons = buttons; // for HeldButtons, while the hover road runs

    if (fHoverElement != nullptr && !ContainsElement(fHoverElement))
        fHoverElement = nullptr;
    if (fHelpShown) {
        if (FindElement(point, false, false) != fHelpElement) {
            HidePopUpHelp();
        } else {
            const float dx = point.x - fHelpPoint.x;
            const float dy = point.y - fHelpPoint.y;
            if (dx * dx + dy * dy > kHelpHideDistanceSquared)
                HidePopUpHelp();
        }
    }

    const PRect bounds = Bounds();
    if (UIElement* pressed = fMouseDownElement.load();
        !bounds.Contains(point) && pressed != nullptr) {
        fMouseDownElement = nullptr;
        if (ContainsElement(pressed))
            DeliverRelease(pressed, point);
    }

    const bool near =
        point.x >= bounds.left - kHoverMargin && point.x < bounds.right + kHoverMargin &&
        point.y >= bounds.top - kHoverMargin && point.y < bounds.bottom + kHoverMargin;
    if (near || fHoverElement != nullptr) {
        TellListeners(fMoveListeners,
                      [&](UIElement* listener) { listener->GlobalMouseMoved(point, dragMessage); });
        UIElement* element = FindElement(point, true, false);
        if (element != nullptr && element == fHoverElement) {
            if (element->IsEnabled())
                element->MouseMoved(point, kTransitInside, dragMessage);
        } else if (element != nullptr) {
            if (fHoverElement != nullptr)
                fHoverElement->MouseMoved(point, kTransitExited, dragMessage);
            if ((element->Flags() & kElementHasPopUpHelp) != 0)
                HidePopUpHelp();
            if (element->IsEnabled())
                element->MouseMoved(point, kTransitEntered, dragMessage);
            fHoverElement = element;
        } else if (fHoverElement != nullptr) {
            fHoverElement->MouseMoved(point, kTransitExited, dragMessage);
            HidePopUpHelp();
            fHoverElement = nullptr;
        }
    }
    if (!fInTrackingLoop) {
        std::lock_guard<std::mutex> guard(fTimerQueueMutex);
        if (fTimerQueue != nullptr)
            fTimerQueue->QueueTimeMark();
    }
    fMoveButtons = -1;
    done();
}

bool UIWindowBase::LastPointer(PPoint* point) const
{
    if (fLastPointerX == INT32_MIN)
        return false;
    *point = PPoint{float(fLastPointerX), float(fLastPointerY)};
    return true;
}

int32 UIWindowBase::HeldButtons() const
{
    if (fMoveButtons >= 0)
        return fMoveButtons;
    return fMouseDownElement.load() != nullptr ? 1 : 0;
}

void UIWindowBase::HandlePointerLeft(int32 x, int32 y)
{
    if (!TryLockWindow())
        return;
    if (fCapture.drag == nullptr) { // a drag keeps its hover
        fLastPointerX = INT32_MIN;  // gone: the next move comes in afresh
        fLastPointerY = INT32_MIN;
        if (fHoverElement != nullptr && !ContainsElement(fHoverElement))
            fHoverElement = nullptr;
        if (UIElement* hovered = fHoverElement) {
            fHoverElement = nullptr;
            hovered->MouseMoved(PPoint{float(x), float(y)}, kTransitExited, nullptr);
        }
        HidePopUpHelp();
    }
    UnlockWindow();
}

bool UIWindowBase::HandleKeyDown(int32 kitCode, int32 modifiers)
{
    if (MapKitKeyCode(kitCode) == kKeyEscape && TryLockWindow()) {
        // Escape ends a drag (the drag is told it was cancelled) and goes no further.
        const bool dragging = fCapture.drag != nullptr;
        if (dragging)
            EndPointerCapture(UIDragEnd::kCancelled);
        UnlockWindow();
        if (dragging)
            return true;
    }
    if (IsKitModifierKey(kitCode)) {
        // The stored position moves off by one, so the move road runs in full at the
        // pointer's unchanged position: hover, move listeners, help restart.
        const int32 x = fLastPointerX;
        if (x == INT32_MIN)
            return true; // no pointer position yet
        fLastPointerX = x - 1;
        HandleMouseMove(x, fLastPointerY, nullptr);
        return true;
    }
    const int32 code = MapKitKeyCode(kitCode);
    PMessage message(kKeyMessage);
    message.AddInt32("key", code);
    message.AddInt32("char", code);
    message.AddString("mappedchar", "");
    message.AddInt32("modifiers", modifiers);
    PostMessage(&message);
    return true;
}

bool UIWindowBase::HandleKeyUp(int32 kitCode, int32 modifiers)
{
    if (IsKitModifierKey(kitCode))
        return HandleKeyDown(kitCode, modifiers);
    return true;
}

void UIWindowBase::NotePopUpHelpShown(layer_id bubble, const PRect& rect, PPoint point,
                                      UIElement* element)
{
    fHelpShown = true;
    fHelpLayer = bubble;
    fHelpRect = rect;
    fHelpPoint = point;
    fHelpElement = element;
}

void UIWindowBase::HidePopUpHelp()
{
    if (!fHelpShown)
        return;
    if (fHelpMode == 2 && fHelpLayer != 0) {
        float opacity = 0;
        if (TryLockWindow()) {
            if (const layer_info* layer = FindLayer(fHelpLayer))
                opacity = layer->opacity;
            UnlockWindow();
        }
        FadeOutLayer(fHelpLayer, opacity, fHelpRect, fHelpRect);
        fHelpLayer = 0;
    }
    fHelpShown = false;
}
