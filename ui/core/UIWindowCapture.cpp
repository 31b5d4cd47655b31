// Pointer capture: the window's side of a drag (UIDrag.h). A press that follows the pointer
// hands the window its drag and returns; the event road then sends every motion to the drag
// instead of the hover road, and ends it at the release, at Escape, when the platform loses
// the pointer or the native window stops showing, and when the window quits or hides.
//
// Every call into the drag runs under the window lock, counted in fCapture.calls. A drag that
// ends the capture (or whose element leaves the window) from inside one of its own calls is
// not deleted under its feet: the end is noted and carried out once the outermost call has
// returned. The end moves the drag out of the window's state before Ended runs, so whatever
// Ended does (a new capture, a second end request) meets a window without a capture.
//
// Each step is drawn in the pass that handled it: after a motion the window draws what is
// pending at once where the platform can (DrawPendingNow), which is what the next event
// would otherwise have waited behind.
#include <utility>

#include "framework/PTime.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"

UIPointerSample UIWindowBase::SampleAt(PPoint point, int32 buttons) const
{
    UIPointerSample sample;
    sample.point = point;
    sample.buttons = buttons;
    sample.modifiers = GetHeldModifiers() & kHeldModifiers;
    sample.time = PSystemTime();
    return sample;
}

bool UIWindowBase::CapturePointer(UIElement* element, std::unique_ptr<UIDrag> drag, uint32 flags)
{
    if (drag == nullptr)
        return false;
    if (!TryLockWindow()) {
        drag->Finish(drag->Press(), UIDragEnd::kWindowGone); // told once, as every drag is
        return false;
    }
    if (fCapture.drag != nullptr && fCapture.calls > 0) {
        // Asked from inside the running drag's own call: it ends now and goes afterwards.
        std::unique_ptr<UIDrag> old = TakeCapture();
        old->Finish(old->Last(), UIDragEnd::kCancelled);
        fRetiredDrags.push_back(std::move(old));
    } else if (fCapture.drag != nullptr) {
        FinishCapture(UIDragEnd::kCancelled, fCapture.drag->Last());
    }
    // Inside a press the press is the drag's start; elsewhere the pointer where the road last
    // saw it, with no button known to be held.
    UIPointerSample press = fPressSample;
    if (!fInPress) {
        press = SampleAt(PPoint{float(fLastPointerX), float(fLastPointerY)}, 0);
        if (fLastPointerX == INT32_MIN)
            press.point = PPoint{0, 0};
    }
    fCapture.drag = std::move(drag);
    fCapture.element = element;
    fCapture.serial = ++fCaptureSerial;
    fCapture.fromPress = fInPress;
    fCapture.pending = CaptureState::kNothingPending;
    fCapture.platformHeld = true;
    fInTrackingLoop = true; // no pop-up help while the pointer is held
    PlatformCapturePointer((flags & kCaptureGrabsPointer) != 0);
    const uint32 serial = fCapture.serial;
    UIDrag* held = fCapture.drag.get();
    CallDrag([&] { held->Begin(this, element, serial, press); });
    UnlockWindow();
    return true;
}

void UIWindowBase::CallDrag(const std::function<void()>& call)
{
    fCapture.calls++;
    call();
    fCapture.calls--;
    if (fCapture.calls > 0)
        return;
    fRetiredDrags.clear(); // their calls have all returned
    if (fCapture.drag == nullptr)
        return;
    if (fCapture.pending == CaptureState::kEndPending)
        FinishCapture(fCapture.pendingHow, fCapture.drag->Last());
    else if (fCapture.pending == CaptureState::kDropPending)
        DropPointerCapture();
}

void UIWindowBase::EndPointerCapture(UIDragEnd how)
{
    if (!TryLockWindow())
        return;
    if (fCapture.drag != nullptr) {
        if (fCapture.calls > 0) {
            if (fCapture.pending == CaptureState::kNothingPending) {
                fCapture.pending = CaptureState::kEndPending;
                fCapture.pendingHow = how;
                fCapture.drag->fStopping = true;
            }
        } else {
            FinishCapture(how, fCapture.drag->Last());
        }
    }
    UnlockWindow();
}

std::unique_ptr<UIDrag> UIWindowBase::TakeCapture()
{
    std::unique_ptr<UIDrag> drag = std::move(fCapture.drag);
    fCapture.element = nullptr;
    fCapture.pending = CaptureState::kNothingPending;
    fInTrackingLoop = false;
    if (fCapture.platformHeld) {
        fCapture.platformHeld = false;
        PlatformReleasePointer();
    }
    return drag;
}

void UIWindowBase::FinishCapture(UIDragEnd how, UIPointerSample at)
{
    const bool fromPress = fCapture.fromPress;
    std::unique_ptr<UIDrag> drag = TakeCapture();
    if (drag == nullptr)
        return;
    drag->Finish(at, how);
    drag.reset();
    // A press's drag that ended before its release: the pressed element hears its release
    // now, as when the pointer leaves the window, and the real one finds nothing pressed.
    UIElement* pressed = fMouseDownElement;
    if (how != UIDragEnd::kReleased && fromPress && pressed != nullptr) {
        fMouseDownElement = nullptr;
        if (StillInWindowLocked(pressed))
            DeliverRelease(pressed, at.point);
    }
}

void UIWindowBase::HandOverCapture(UIDrag* from, std::unique_ptr<UIDrag> next)
{
    if (next == nullptr || !TryLockWindow())
        return;
    if (fCapture.drag.get() != from || fCapture.pending != CaptureState::kNothingPending) {
        UnlockWindow();
        return;
    }
    const UIPointerSample press = from->Press();
    const UIPointerSample last = from->Last();
    from->fStopping = true; // the call it is in winds down without it
    from->CancelTask();
    fRetiredDrags.push_back(std::move(fCapture.drag));
    fCapture.drag = std::move(next);
    fCapture.serial = ++fCaptureSerial;
    UIDrag* held = fCapture.drag.get();
    const uint32 serial = fCapture.serial;
    UIElement* element = fCapture.element;
    CallDrag([&] {
        held->Begin(this, element, serial, press);
        const bool moved = last.point.x != press.point.x || last.point.y != press.point.y;
        if (moved && !held->fEnded && !held->fStopping)
            held->Motion(last);
    });
    UnlockWindow();
}

void UIWindowBase::DropPointerCapture()
{
    if (!TryLockWindow())
        return;
    if (fCapture.drag != nullptr && fCapture.calls > 0) {
        fCapture.pending = CaptureState::kDropPending;
        fCapture.drag->fStopping = true;
    } else if (fCapture.drag != nullptr)
        TakeCapture(); // deleted unheard: its element is leaving
    UnlockWindow();
}

UIElement* UIWindowBase::CaptureElement() const
{
    return fCapture.drag != nullptr ? fCapture.element : nullptr;
}

bool UIWindowBase::DeliverCapturedMove(PPoint point, int32 buttons)
{
    UIDrag* drag = fCapture.drag.get();
    if (drag == nullptr)
        return false;
    if (fCapture.fromPress && buttons == 0) {
        // A motion with no button held while a press's capture stands: its release went
        // elsewhere (another client's grab took the pointer and gave it back later).
        FinishCapture(UIDragEnd::kLost, drag->Last());
        return true;
    }
    const UIPointerSample sample = SampleAt(point, buttons >= 0 ? buttons : drag->Last().buttons);
    const UIPointerSample& last = drag->Last();
    if (sample.point.x == last.point.x && sample.point.y == last.point.y &&
        sample.modifiers == last.modifiers)
        return true;
    CallDrag([&] { drag->Motion(sample); });
    DrawPendingNow();
    return true;
}

bool UIWindowBase::RunDragTask(uint32 serial)
{
    // The task thread holds the window lock for its pass; taken again here for the owner
    // check's sake, and refused once the window is being torn down.
    if (!TryLockWindow())
        return false;
    UIDrag* drag = fCapture.drag.get();
    bool again = false;
    if (drag != nullptr && fCapture.serial == serial) {
        const EventModifiersScope held(drag->Last().modifiers);
        CallDrag([&] { again = drag->TaskPass(PSystemTime()); });
        // The pass may have ended the capture (and so deleted the drag): ask again.
        again = again && fCapture.drag.get() == drag && fCapture.serial == serial;
    }
    UnlockWindow();
    return again;
}
