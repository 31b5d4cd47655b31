// The timeline ruler's pointer: presses, the playhead handler with its scrub, the playback
// range drags, the two zoom gestures, the wheel and the cursor shapes.
//
// A press, by where it lands (the zoom area is the upper half right of the key column, and
// there is none when every press goes to the playhead):
//
//   where / how                          | range shown (mode 4)  | no range
//   outside the zoom area                | playhead handler      | playhead handler
//   zoom area, left button with Ctrl     | edit the range        | zoom and drag
//   zoom area, double click              | zoom out all          | zoom out all
//   zoom area, any other button          | zoom and drag         | zoom out all
//   zoom area, single left press         | zoom and drag         | zoom and drag
//
// The playhead handler: a press at least 12 pixels from the playhead puts the playhead on the
// nearest multiple of 64 ticks and waits (a pointer held still for 1.5 s zooms horizontally);
// a press nearer scrubs: the playhead follows the pointer every 10 ms, the view scrolls near
// its ends and the notes passed over sound. Range drags read the pointer every 10 ms as well;
// the range they leave never starts or ends before tick 0, and a range of no length is off.
// Every loop here runs on the window's looper thread inside the press handler. The wheel
// scrolls by kWheelDistance pixels a turn in a glide of kWheelSteps steps, 10 ms apart, each
// taking a fifth of the way left; the glide runs as a window task, so the turn returns at once.
#include "editor/harmony/UITimeline.h"

#include "editor/harmony/UITimelinePrivate.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/PApplication.h"
#include "framework/PTime.h"
#include "phrase/GridSnap.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"

using namespace timeline;

namespace {

constexpr float kScrubTicksPerZoom = 3072; // 12 pixels, in ticks times the zoom
constexpr float kGrabTicksPerZoom = 2048;  // 8 pixels
constexpr float kDragZoomPerPixel = 0.005f;
constexpr float kHorizontalZoomBase = 100; // pixels right of the press that double the zoom
constexpr float kWheelShare = 0.8f;        // of the distance left after each wheel step

} // namespace

// ---- presses ----

void UITimeline::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (!IsInZoomArea(point)) {
        PlayheadHandler(point);
        return;
    }
    if ((fModeFlags & kModeShowsRange) != 0) {
        if (buttons == 1 && (modifiers & kModifierControl) != 0)
            EditRange(point, modifiers);
        else if (clicks > 1)
            ZoomOutAll();
        else
            ZoomAndDrag(point);
        return;
    }
    if (clicks > 1 || buttons != 1)
        ZoomOutAll();
    else
        ZoomAndDrag(point);
}

bool UITimeline::ScrollNearEdges(float x)
{
    if (fView == nullptr)
        return false;
    const float left = ViewLeft() + Gap() + fLeftOffset + kEdgeZone;
    const float right = ViewRight() - kEdgeZone;
    float overshoot = 0;
    if (x < left)
        overshoot = x - left;
    else if (x > right)
        overshoot = x - right;
    if (overshoot == 0)
        return false;
    const float before = ScrollOffset();
    ScrollViewTo(before + overshoot / 2);
    return ScrollOffset() != before;
}

// ---- playhead ----

void UITimeline::PlayheadHandler(PPoint point)
{
    UIWindowBase* window = TimelineWindow();
    const int32 tick = XToTick(point.x);
    const double distance = std::fabs(double(tick) - double(fPlayheadTick));
    if (distance < kScrubTicksPerZoom / Zoom()) {
        ScrubPlayhead(window, point);
        return;
    }
    SetPlayheadPosition(SnapToGrid(tick, kPlayheadGrid), true, false);
    if (window == nullptr)
        return;
    for (int32 read = 0; read < kHoldReads; read++) {
        PumpMessages();
        PSleep(kLoopPeriod);
        PPoint at;
        int32 buttons = 0;
        window->GetMouse(&at, &buttons);
        if (buttons == 0 || at.x != point.x || at.y != point.y)
            return;
    }
    ZoomHorizontally(point);
}

void UITimeline::ScrubPlayhead(UIWindowBase* window, PPoint point)
{
    SetPlayheadPosition(XToTick(point.x), true, false);
    fFollowPlayhead = false;
    if (window != nullptr) {
        int32 previous = fPlayheadTick;
        window->TrackMouseUntilRelease([&](PPoint at) {
            ScrollNearEdges(at.x);
            const int32 tick = ClampToEditor(XToTick(at.x));
            SetPlayheadPosition(tick, true, false);
            if (tick != previous && fScrubPreview)
                fScrubPreview(previous, tick);
            previous = tick;
            InvalidateArea(fView != nullptr ? fView->Frame() : Frame(), true);
            return int32(kLoopPeriod);
        });
    }
    SetPlayheadPosition(fPlayheadTick, true, false);
    fFollowPlayhead = true;
}

// ---- playback range ----

UITimeline::RangeGrip UITimeline::GripRange(int32 tick, int32 modifiers)
{
    bool& enabled = *fRangeEnabled;
    int32& start = *fRangeStart;
    int32& end = *fRangeEnd;
    if (enabled && start > end)
        return kGripNone; // nothing to hold on to: the press only tracks
    RangeGrip grip = kGripNew;
    if (enabled && start < end) {
        const int64 d = int64(kGrabTicksPerZoom / Zoom());
        if (std::abs(int64(tick) - start) < d) {
            SetCursor(CursorSizeWE);
            return kGripStart;
        }
        if (std::abs(int64(tick) - end) < d) {
            SetCursor(CursorSizeWE);
            return kGripEnd;
        }
        if (int64(tick) >= start + d && int64(tick) <= end - d) {
            SetCursor(CursorGrab);
            return kGripWhole;
        }
        if ((modifiers & kModifierShift) != 0) {
            grip = tick < start ? kGripStart : kGripEnd;
            (grip == kGripStart ? start : end) = tick;
            SetCursor(CursorSizeWE);
            CallRangeChanged();
            return grip;
        }
    }
    start = tick;
    end = tick;
    enabled = true;
    SetCursor(CursorPencil);
    CallRangeChanged();
    return grip;
}

void UITimeline::DragRange(RangeGrip grip, int32 anchor, int32 tick)
{
    int32& start = *fRangeStart;
    int32& end = *fRangeEnd;
    switch (grip) {
    case kGripNew:
        start = std::min(anchor, tick);
        end = std::max(anchor, tick);
        break;
    case kGripStart:
        start = tick;
        break;
    case kGripEnd:
        end = tick;
        break;
    case kGripWhole: {
        // The range moves by the pointer's way; only the release brings it back to tick 0.
        const int64 delta = int64(tick) - anchor;
        start = TruncateToInt32(double(start) + double(delta));
        end = TruncateToInt32(double(end) + double(delta));
        break;
    }
    case kGripNone:
        break;
    }
}

void UITimeline::EditRange(PPoint point, int32 modifiers)
{
    if (fRangeEnabled == nullptr || fRangeStart == nullptr || fRangeEnd == nullptr)
        return;
    UIWindowBase* window = TimelineWindow();
    const int32 pressed = SnapTick(XToTick(point.x));
    RangeGrip grip = GripRange(pressed, modifiers);
    InvalidateArea(Frame(), false);
    if (window != nullptr && grip != kGripNone) {
        int32 last = pressed;
        window->TrackMouseUntilRelease([&](PPoint at) {
            ScrollNearEdges(at.x);
            const int32 tick = ClampToEditor(SnapTick(XToTick(at.x)));
            if (tick != last) {
                DragRange(grip, grip == kGripWhole ? last : pressed, tick);
                // A grabbed edge that passes the other one becomes that one.
                if (*fRangeStart > *fRangeEnd && (grip == kGripStart || grip == kGripEnd)) {
                    std::swap(*fRangeStart, *fRangeEnd);
                    grip = grip == kGripStart ? kGripEnd : kGripStart;
                }
                last = tick;
                CallRangeChanged();
                InvalidateArea(Frame(), false);
            }
            return int32(kLoopPeriod);
        });
    } else if (window != nullptr) {
        window->TrackMouseUntilRelease([](PPoint) { return int32(kLoopPeriod); });
    }
    SetCursor(CursorArrow);
    *fRangeStart = std::max(*fRangeStart, 0);
    *fRangeEnd = std::max(*fRangeEnd, 0);
    *fRangeEnabled = *fRangeStart < *fRangeEnd;
    CallRangeChanged();
    InvalidateArea(Frame(), false);
}

// ---- zoom gestures ----

UITimeline::ZoomAnchor UITimeline::AnchorAt(PPoint point) const
{
    ZoomAnchor anchor;
    anchor.zoom = Zoom();
    anchor.most = fEditor != nullptr ? float(fEditor->MaximumZoom()) : kLargestZoomOut;
    anchor.offset = std::trunc(point.x - ViewLeft() - (Gap() + fLeftOffset));
    const double pixels = double(TruncateToInt32((double(anchor.offset) + ScrollOffset()) * 256.0));
    anchor.tick = std::trunc(pixels / double(anchor.zoom));
    return anchor;
}

float UITimeline::ZoomAnchor::Clamp(float wanted) const
{
    return std::min(std::max(kLeastGestureZoom, wanted), most);
}

float UITimeline::ZoomAnchor::ScrollAt(float newZoom, float shift) const
{
    return float(std::max(0.0, RoundHalfUp(tick * newZoom / 256.0) - offset - shift));
}

void UITimeline::ZoomAndDrag(PPoint point)
{
    UIWindowBase* window = TimelineWindow();
    if (window == nullptr || fEditor == nullptr)
        return;
    const ZoomAnchor anchor = AnchorAt(point);
    SetCursor(CursorSizeAll);
    window->TrackMouse(
        [&](PPoint at) {
            const float dx = at.x - point.x;
            const float dy = at.y - point.y;
            const float zoom = anchor.Clamp((dy * kDragZoomPerPixel + 1) * anchor.zoom);
            const bool locked = window->IsLockInService() && window->LockWindow();
            ApplyZoom(zoom, anchor.ScrollAt(zoom, dx), false);
            if (locked)
                window->UnlockWindow();
        },
        false);
    SetCursor(CursorArrow);
}

void UITimeline::ZoomHorizontally(PPoint point)
{
    UIWindowBase* window = TimelineWindow();
    if (window == nullptr || fEditor == nullptr)
        return;
    const ZoomAnchor anchor = AnchorAt(point);
    const CursorShape before = UICursor::CurrentShape();
    SetCursor(CursorSizeWE);
    float lastX = point.x;
    window->TrackMouse(
        [&](PPoint at) {
            if (at.x == lastX)
                return; // a vertical move
            lastX = at.x;
            const float zoom =
                anchor.Clamp((at.x + kHorizontalZoomBase - point.x) * anchor.zoom * 0.01f);
            if (zoom != fEditor->Zoom())
                ApplyZoom(zoom, anchor.ScrollAt(zoom, 0), false);
        },
        false);
    SetCursor(before);
}

// ---- wheel ----

void UITimeline::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if (fView == nullptr)
        return;
    const float most = std::max(0.0f, fView->ContentWidth() - fView->Frame().Width());
    // A turn while the last one glides goes on from where that one was heading.
    const float from = fGlideTask != nullptr ? fGlideTarget : ScrollOffset();
    CancelWheelGlide();
    fGlideStart = ScrollOffset();
    fGlideTarget = std::clamp(from + (delta < 0 ? -kWheelDistance : kWheelDistance), 0.0f, most);
    GlideTo(1);
    UIWindowBase* window = TimelineWindow();
    if (window == nullptr) {
        GlideTo(kWheelSteps); // nothing to glide in: straight there
        return;
    }
    // The rest of the glide comes from the window's tasks, a step every loop period, so the
    // thread that dispatched the turn returns at once.
    fGlideWindow = window;
    fGlideTask = window->AddTask([this](uint64 elapsed) { return GlideStep(elapsed); });
    if (fGlideTask == nullptr) {
        fGlideWindow = nullptr;
        GlideTo(kWheelSteps);
    }
}

void UITimeline::GlideTo(int32 step)
{
    // After step k the distance left is the turn's times kWheelShare to the k.
    float remaining = fGlideTarget - fGlideStart;
    for (int32 i = 0; i < step; i++)
        remaining *= kWheelShare;
    fGlideStep = step;
    ScrollViewTo(step >= kWheelSteps ? fGlideTarget : fGlideTarget - remaining);
    fGlideApplied = ScrollOffset();
    InvalidateArea(Frame(), false);
    if (fEditor != nullptr)
        InvalidateArea(fEditor->Frame(), false);
    InvalidateArea(fView->Parent() != nullptr ? fView->Parent()->Frame() : fView->Frame(), false);
}

// The window's task thread, window lock held.
bool UITimeline::GlideStep(uint64 elapsed)
{
    // A scroll made meanwhile by other means (the scroll bar, a zoom, a new phrase) stands.
    if (fView != nullptr && ScrollOffset() == fGlideApplied) {
        const int32 step = std::min(kWheelSteps, 1 + int32(elapsed / uint64(kLoopPeriod)));
        if (step > fGlideStep)
            GlideTo(step);
        if (step < kWheelSteps)
            return true;
    }
    fGlideTask = nullptr; // the window deletes it when this returns
    fGlideWindow = nullptr;
    return false;
}

void UITimeline::CancelWheelGlide()
{
    if (fGlideTask != nullptr && fGlideWindow != nullptr)
        fGlideWindow->CancelTask(fGlideTask);
    fGlideTask = nullptr;
    fGlideWindow = nullptr;
}

// ---- cursor ----

void UITimeline::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    const bool dragging = drag != nullptr;
    if (transit == kTransitExited || !IsInZoomArea(point)) {
        if (!dragging)
            SetCursor(CursorArrow);
        return;
    }
    const bool editsRange =
        (fModeFlags & kModeShowsRange) != 0 && (GetModifierKeys() & kModifierControl) != 0;
    if (!editsRange) {
        if (!dragging)
            SetCursor(CursorSizeAll);
        return;
    }
    const bool rangeSet = fRangeEnabled != nullptr && fRangeStart != nullptr &&
                          fRangeEnd != nullptr && *fRangeEnabled && *fRangeStart < *fRangeEnd;
    if (dragging || !rangeSet) {
        SetCursor(CursorPencil);
        return;
    }
    const float left = TickToX(*fRangeStart);
    const float right = TickToX(*fRangeEnd);
    if (std::fabs(point.x - left) < kRangeGrabDistance ||
        std::fabs(point.x - right) < kRangeGrabDistance)
        SetCursor(CursorSizeWE);
    else if (point.x < left || point.x > right)
        SetCursor(CursorPencil);
    else
        SetCursor(CursorGrab);
}
