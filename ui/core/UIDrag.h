// UIDrag.h — a press that follows the pointer, kept between events instead of inside a loop.
//
// A press that can become a drag makes a UIDrag (a subclass holding whatever the drag needs:
// the values at its start, the records it moves) and hands it to the window with
// UIWindowBase::CapturePointer, then returns. From then on every motion event of the window
// goes to the drag, not to the hover road; the release ends it, and so does anything that
// takes the pointer away (another grab, the window unmapped, hidden or closed, Escape). The
// window owns the drag from CapturePointer until the drag has heard its end, then deletes it.
//
// What the window calls, always under the window lock: motion and the end on the thread that
// delivers the window's events (the application thread), the hold and the repeat on the
// window's task thread. GetHeldModifiers answers the modifiers of the sample being handed
// over, read from that event's state; in a task pass, those of the latest event.
//
//   event                       | pressed (not started)           | started
//   CapturePointer              | Started at once when neither a  | -
//                               | distance nor a hold is asked    |
//   motion within the distance  | nothing (Last() follows it)     | Moved
//   motion beyond the distance  | Started, then Moved             | Moved
//   the hold's time comes       | Started (at Last())             | -
//   a repeat is due (task)      | Repeat; it answers the wait to the next, < 0 stops
//   release                     | Ended(kReleased), IsStarted false | Ended(kReleased)
//   another grab, lost release  | Ended(kLost)                    | Ended(kLost)
//   Escape, EndPointerCapture   | Ended(kCancelled)               | Ended(kCancelled)
//   unmapped, hidden, closed    | Ended(kWindowGone)              | Ended(kWindowGone)
//   its element leaves the tree | deleted without any call        | deleted without any call
//   CapturePointer refused      | Ended(kWindowGone) at once: the window is being torn down
//   EndUncaptured(how)          | Ended(how) at once: no window to follow the pointer in
//   HandOver(next) in a call    | next begins from the press and hears Last(); this one is
//                               | deleted unheard once its call returns
//
// Ended comes exactly once and last; a drag released before it started is a click. The
// drag's destructor must not touch its element: an element that leaves the window (deleted
// or taken out) drops its drag unheard. Nothing here waits or polls: the hold and the repeat
// are window tasks that end with the drag, each queued for the moment its call is due.
#pragma once

#include <memory>

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class UIElement;
class UIWindowBase;
struct UIWindowTask;

// The pointer as one event brought it.
struct UIPointerSample {
    PPoint point;        // window (surface) pixels; outside the window while captured too
    int32 buttons = 0;   // held: 1 primary, 2 secondary, 4 middle (the press: its button, 1 or 2)
    int32 modifiers = 0; // shift, control, alt, system (kHeldModifiers bits), from the event
    int32 clicks = 0;    // the press's repeat count; 0 for the rest
    int64 time = 0;      // PSystemTime when the window took it
};

// Why a drag ended.
enum class UIDragEnd : int32 {
    kReleased,   // the button came up
    kLost,       // another grab took the pointer, or the release went elsewhere
    kCancelled,  // Escape, or the window's EndPointerCapture
    kWindowGone, // the window was unmapped, hidden, closed or quit
};

class UIDrag {
public:
    static constexpr float kDefaultStartDistance = 5;     // pixels, either axis, beyond
    static constexpr int64 kDefaultHoldToStart = 1200000; // microseconds

    UIDrag() = default;
    virtual ~UIDrag();
    UIDrag(const UIDrag&) = delete;
    UIDrag& operator=(const UIDrag&) = delete;

    // The calls; window lock held (see the table above).
    virtual void Started(const UIPointerSample& at) {}
    virtual void Moved(const UIPointerSample& at) {}
    virtual int64 Repeat(const UIPointerSample& at) { return -1; } // microseconds to the next
    virtual void Ended(const UIPointerSample& at, UIDragEnd how) {}

    // Set-up, before CapturePointer (or, for the repeat, during the drag). A distance: Started
    // waits for a motion more than `pixels` from the press along either axis. A hold: ...or
    // for the button held that long, whichever comes first.
    void SetStartDistance(float pixels) { fStartDistance = pixels; }
    void SetHoldToStart(int64 microseconds) { fHoldToStart = microseconds; }
    // Repeat comes `firstDelay` microseconds from now (0: in the next task pass), then as
    // each call answers, until one answers less than 0, StopRepeating or the end.
    void StartRepeating(int64 firstDelay);
    void StopRepeating() { fRepeating = false; }
    // A drag no window took (the press had none to follow the pointer in): Ended(how) now,
    // unstarted, unless it already ended.
    void EndUncaptured(UIDragEnd how) { Finish(fPress, how); }

    bool IsStarted() const { return fStarted; }
    bool IsRepeating() const { return fRepeating; }
    bool IsEnded() const { return fEnded; }
    const UIPointerSample& Press() const { return fPress; }
    const UIPointerSample& Last() const { return fLast; }
    PPoint Travel() const;                           // Last() less Press()
    UIWindowBase* Window() const { return fWindow; } // null before CapturePointer
    UIElement* Element() const { return fElement; }  // the capturing element; may be null

protected:
    // From inside one of this drag's calls: the pointer goes to `next`, which starts from this
    // drag's press and then hears the pointer where it is now (a wait that became a move).
    // This drag hears no Ended; the window deletes it once its call has returned. Nothing
    // when this drag does not hold the pointer.
    void HandOver(std::unique_ptr<UIDrag> next);

private:
    friend class UIWindowBase;

    // The window's side; window lock held.
    void Begin(UIWindowBase* window, UIElement* element, uint32 serial,
               const UIPointerSample& press);
    void Motion(const UIPointerSample& at);
    void Finish(const UIPointerSample& at, UIDragEnd how);
    bool TaskPass(int64 now);        // the hold and the repeat; false: the task may go
    bool NeedsTask() const;          // a hold not yet run out, or a repeat
    int64 NextTaskTime() const;      // of the earliest of them
    void QueueTask(int64 least = 0); // for the earliest call, at least `least` us from now
    void CancelTask();
    void StartNow(const UIPointerSample& at);

    UIWindowBase* fWindow = nullptr;
    UIElement* fElement = nullptr; // borrowed; the window drops the drag when it leaves
    uint32 fSerial = 0;            // the capture's, which the task checks before each pass
    UIPointerSample fPress;
    UIPointerSample fLast;
    float fStartDistance = 0;
    int64 fHoldToStart = 0;
    bool fStarted = false;
    bool fEnded = false;
    bool fStopping = false; // the window ends it once the call in progress returns
    bool fRepeating = false;
    int64 fNextRepeat = 0;
    UIWindowTask* fTask = nullptr; // the window's, queued while NeedsTask; window lock
};
