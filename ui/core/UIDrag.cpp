// The drag's own state: whether it started, when its hold runs out and its next repeat is due,
// and the one window task that serves both. The window calls in here under its lock; the
// task names the capture by its serial, so a pass that comes after the drag ended finds a
// different capture (or none) and ends itself without touching the drag.
#include "ui/core/UIDrag.h"

#include <algorithm>
#include <cmath>

#include "framework/PTime.h"
#include "ui/core/UIWindowBase.h"

UIDrag::~UIDrag()
{
    CancelTask();
}

PPoint UIDrag::Travel() const
{
    return PPoint{fLast.point.x - fPress.point.x, fLast.point.y - fPress.point.y};
}

void UIDrag::Begin(UIWindowBase* window, UIElement* element, uint32 serial,
                   const UIPointerSample& press)
{
    fWindow = window;
    fElement = element;
    fSerial = serial;
    fPress = press;
    fLast = press;
    if (fStartDistance <= 0 && fHoldToStart <= 0)
        StartNow(press);
    else if (!fEnded)
        QueueTask();
}

void UIDrag::StartNow(const UIPointerSample& at)
{
    fStarted = true;
    Started(at);
}

void UIDrag::Motion(const UIPointerSample& at)
{
    fLast = at;
    if (!fStarted) {
        const bool beyond = fStartDistance <= 0 ||
                            std::fabs(at.point.x - fPress.point.x) > fStartDistance ||
                            std::fabs(at.point.y - fPress.point.y) > fStartDistance;
        if (!beyond)
            return;
        StartNow(at);
        if (fEnded || fStopping)
            return;
    }
    Moved(at);
}

void UIDrag::Finish(const UIPointerSample& at, UIDragEnd how)
{
    if (fEnded)
        return;
    fEnded = true;
    fRepeating = false;
    CancelTask();
    fLast = at;
    Ended(at, how);
}

void UIDrag::HandOver(std::unique_ptr<UIDrag> next)
{
    if (fWindow != nullptr && !fEnded)
        fWindow->HandOverCapture(this, std::move(next));
}

void UIDrag::StartRepeating(int64 firstDelay)
{
    if (fEnded)
        return;
    fRepeating = true;
    fNextRepeat = PSystemTime() + std::max<int64>(firstDelay, 0);
    if (fWindow != nullptr)
        QueueTask(); // before CapturePointer, Begin queues it
}

bool UIDrag::NeedsTask() const
{
    return !fEnded && (fRepeating || (!fStarted && fHoldToStart > 0));
}

int64 UIDrag::NextTaskTime() const
{
    int64 next = INT64_MAX;
    if (!fStarted && fHoldToStart > 0)
        next = fPress.time + fHoldToStart;
    if (fRepeating)
        next = std::min(next, fNextRepeat);
    return next;
}

void UIDrag::QueueTask(int64 least)
{
    if (fTask != nullptr || fWindow == nullptr || !NeedsTask())
        return;
    const int64 delay = std::max<int64>(NextTaskTime() - PSystemTime(), least);
    UIWindowBase* window = fWindow;
    const uint32 serial = fSerial;
    fTask = window->AddTask([window, serial](uint64) { return window->RunDragTask(serial); },
                            uint64(delay));
}

void UIDrag::CancelTask()
{
    if (fTask == nullptr)
        return;
    UIWindowTask* task = fTask;
    fTask = nullptr;
    if (fWindow != nullptr)
        fWindow->CancelTask(task);
}

bool UIDrag::TaskPass(int64 now)
{
    if (!fStarted && fHoldToStart > 0 && now >= fPress.time + fHoldToStart) {
        StartNow(fLast);
        if (fEnded || fStopping)
            return false;
    }
    if (fRepeating && now >= fNextRepeat) {
        const int64 wait = Repeat(fLast);
        if (fEnded || fStopping)
            return false;
        if (wait < 0) {
            fRepeating = false;
        } else {
            // From the time it was due, so that passes coming late keep the rate on average;
            // one far behind starts afresh rather than catching up in a burst.
            fNextRepeat += wait;
            if (fNextRepeat < now - wait)
                fNextRepeat = now;
        }
    }
    // The pass that answers false is its task's last: the window removes it. What comes next
    // (the repeat's next call) gets a task of its own for its very time, so a repeat keeps
    // its waits to the microsecond rather than the task passes' period.
    fTask = nullptr;
    QueueTask(1); // never this pass again, even when the next call is due already
    return false;
}
