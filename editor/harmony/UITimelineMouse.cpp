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
// a press nearer scrubs: the playhead follows the pointer, every 10 ms the view scrolls near
// its ends and the notes passed over sound. Range drags scroll every 10 ms as well; the range
// they leave never starts or ends before tick 0, and a range of no length is off. Every press
// returns at once: its gesture is a drag the window holds (below). The wheel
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
#include "ui/core/UIDrag.h"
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

// ---- the ruler's drags ----
//
// Each gesture is a drag the window holds from the press (UIDrag.h) and feeds the pointer's
// motion events; what used to be read every 10 ms while the button was held (the scrub's and
// the range's scroll near the view's ends) is a repeat of the drag, a window task every
// loop period, and the hold that starts the horizontal zoom is a wait of the same kind. A
// motion takes its step at once, drawn in the pass that brought it; the repeat takes the
// step where the pointer rests, scrolling by half the overshoot each period as before. The
// capture is the view's, the element of the tree the ruler shows in (itself without one).

UIElement* UITimeline::CaptureOwner()
{
    return fView != nullptr ? static_cast<UIElement*>(fView) : this;
}

void UITimeline::Capture(UIWindowBase* window, std::unique_ptr<UIDrag> drag)
{
    if (window != nullptr)
        window->CapturePointer(CaptureOwner(), std::move(drag));
    else
        drag->EndUncaptured(UIDragEnd::kReleased); // nothing to follow: ends as a release
}

// The scrub and the range scroll the view by half the overshoot every loop period while the
// pointer is near the view's ends. Their repeat comes with the window's task passes, which
// may lie further apart than a period: each repeat takes the periods that came due since the
// last (a pass far behind starts afresh), so the view scrolls at the same rate whatever the
// passes' spacing.
class UITimeline::EdgeScrollDrag : public UIDrag {
protected:
    explicit EdgeScrollDrag(UITimeline* ruler) : fRuler(ruler) {}
    // A step at the pointer's x after `periods` periods of scrolling (0: a motion's, which
    // scrolls nothing).
    virtual void Step(float x, int32 periods) = 0;
    // False: the drag only waits for its end (no steps, no repeat).
    virtual bool Follows() const { return true; }

    void Started(const UIPointerSample& at) override
    {
        if (!Follows())
            return;
        fNextPeriod = PSystemTime() + kLoopPeriod; // the first repeat a period later
        StartRepeating(kLoopPeriod);
        Step(at.point.x, 1);
    }
    void Moved(const UIPointerSample& at) override { Step(at.point.x, 0); }
    int64 Repeat(const UIPointerSample& at) override
    {
        Step(at.point.x, PeriodsDue());
        return kLoopPeriod;
    }
    int32 PeriodsDue()
    {
        const int64 now = PSystemTime();
        int32 periods = 0;
        for (; fNextPeriod <= now && periods < kMostPeriodsARepeat; periods++)
            fNextPeriod += kLoopPeriod;
        if (fNextPeriod <= now)
            fNextPeriod = now + kLoopPeriod;
        return std::max(periods, 1);
    }
    // Scrolls for each period due; whether the view moved.
    bool ScrollFor(int32 periods, float x)
    {
        bool scrolled = false;
        for (int32 i = 0; i < periods; i++)
            scrolled = fRuler->ScrollNearEdges(x) || scrolled;
        return scrolled;
    }

    static constexpr int32 kMostPeriodsARepeat = 8;
    UITimeline* fRuler;

private:
    int64 fNextPeriod = 0;
};

// A press 12 pixels or more from the playhead: the playhead went to the grid line, and the
// pointer held still for 1.5 s (no motion at all) starts the horizontal zoom from the press.
class UITimeline::HoldToZoomDrag : public UIDrag {
public:
    explicit HoldToZoomDrag(UITimeline* ruler) : fRuler(ruler) {}
    void Started(const UIPointerSample&) override { StartRepeating(kHoldReads * kLoopPeriod); }
    void Moved(const UIPointerSample& at) override
    {
        if (at.point.x != Press().point.x || at.point.y != Press().point.y)
            Window()->EndPointerCapture(UIDragEnd::kCancelled); // moved: it was a click
    }
    int64 Repeat(const UIPointerSample&) override
    {
        HandOver(fRuler->MakeHorizontalZoom(Press().point));
        return -1;
    }

private:
    UITimeline* fRuler;
};

// A press near the playhead: the playhead follows the pointer, the notes it passes sound, and
// the view scrolls while the pointer is near its ends.
class UITimeline::ScrubDrag : public EdgeScrollDrag {
public:
    explicit ScrubDrag(UITimeline* ruler) : EdgeScrollDrag(ruler), fPrevious(ruler->fPlayheadTick)
    {
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fRuler->SetPlayheadPosition(fRuler->fPlayheadTick, true, false);
        fRuler->fFollowPlayhead = true;
    }

private:
    void Step(float x, int32 periods) override
    {
        UITimeline& r = *fRuler;
        const bool scrolled = ScrollFor(periods, x);
        const int32 tick = r.ClampToEditor(r.XToTick(x));
        if (!scrolled && tick == fPrevious)
            return; // nothing moved: nothing to draw
        r.SetPlayheadPosition(tick, true, false);
        if (tick != fPrevious && r.fScrubPreview)
            r.fScrubPreview(fPrevious, tick);
        fPrevious = tick;
        r.InvalidateArea(r.fView != nullptr ? r.fView->Frame() : r.Frame(), true);
    }

    int32 fPrevious;
};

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
    if (window != nullptr)
        window->CapturePointer(CaptureOwner(), std::make_unique<HoldToZoomDrag>(this));
}

void UITimeline::ScrubPlayhead(UIWindowBase* window, PPoint point)
{
    SetPlayheadPosition(XToTick(point.x), true, false);
    fFollowPlayhead = false;
    Capture(window, std::make_unique<ScrubDrag>(this));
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

// The range follows the pointer by its grip (a reversed range, held by nothing, only waits
// for the end); the end, however it comes, keeps the last step, puts the range at or after
// tick 0 and turns it off when it has no length.
class UITimeline::RangeDrag : public EdgeScrollDrag {
public:
    RangeDrag(UITimeline* ruler, RangeGrip grip, int32 pressed)
        : EdgeScrollDrag(ruler), fGrip(grip), fPressed(pressed), fLast(pressed)
    {
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        UITimeline& r = *fRuler;
        r.SetCursor(CursorArrow);
        *r.fRangeStart = std::max(*r.fRangeStart, 0);
        *r.fRangeEnd = std::max(*r.fRangeEnd, 0);
        *r.fRangeEnabled = *r.fRangeStart < *r.fRangeEnd;
        r.CallRangeChanged();
        r.InvalidateArea(r.Frame(), false);
    }

private:
    bool Follows() const override { return fGrip != kGripNone; }
    void Step(float x, int32 periods) override
    {
        UITimeline& r = *fRuler;
        if (fGrip == kGripNone)
            return; // held by nothing: it only waits for the end
        ScrollFor(periods, x);
        const int32 tick = r.ClampToEditor(r.SnapTick(r.XToTick(x)));
        if (tick == fLast)
            return;
        r.DragRange(fGrip, fGrip == kGripWhole ? fLast : fPressed, tick);
        // A grabbed edge that passes the other one becomes that one.
        if (*r.fRangeStart > *r.fRangeEnd && (fGrip == kGripStart || fGrip == kGripEnd)) {
            std::swap(*r.fRangeStart, *r.fRangeEnd);
            fGrip = fGrip == kGripStart ? kGripEnd : kGripStart;
        }
        fLast = tick;
        r.CallRangeChanged();
        r.InvalidateArea(r.Frame(), false);
    }

    RangeGrip fGrip;
    const int32 fPressed;
    int32 fLast;
};

void UITimeline::EditRange(PPoint point, int32 modifiers)
{
    if (fRangeEnabled == nullptr || fRangeStart == nullptr || fRangeEnd == nullptr)
        return;
    const int32 pressed = SnapTick(XToTick(point.x));
    const RangeGrip grip = GripRange(pressed, modifiers);
    InvalidateArea(Frame(), false);
    Capture(TimelineWindow(), std::make_unique<RangeDrag>(this, grip, pressed));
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

// Down zooms in by 0.5 % a pixel from the press, sideways moves the view; the pressed tick
// stays under the pointer less the sideways way.
class UITimeline::ZoomPanDrag : public UIDrag {
public:
    ZoomPanDrag(UITimeline* ruler, PPoint press)
        : fRuler(ruler), fPress(press), fAnchor(ruler->AnchorAt(press))
    {
    }
    void Moved(const UIPointerSample& at) override
    {
        const float dx = at.point.x - fPress.x;
        const float dy = at.point.y - fPress.y;
        const float zoom = fAnchor.Clamp((dy * kDragZoomPerPixel + 1) * fAnchor.zoom);
        fRuler->ApplyZoom(zoom, fAnchor.ScrollAt(zoom, dx), false);
    }
    void Ended(const UIPointerSample&, UIDragEnd) override { fRuler->SetCursor(CursorArrow); }

private:
    UITimeline* fRuler;
    const PPoint fPress;
    const ZoomAnchor fAnchor;
};

// Right of the press zooms in (100 pixels double the zoom), left zooms out; vertical motion
// does nothing. The end puts back the pointer shape it found.
class UITimeline::HorizontalZoomDrag : public UIDrag {
public:
    HorizontalZoomDrag(UITimeline* ruler, PPoint press)
        : fRuler(ruler), fPress(press), fAnchor(ruler->AnchorAt(press)),
          fBefore(UICursor::CurrentShape()), fLastX(press.x)
    {
    }
    void Moved(const UIPointerSample& at) override
    {
        if (at.point.x == fLastX)
            return; // a vertical move
        fLastX = at.point.x;
        const float zoom =
            fAnchor.Clamp((at.point.x + kHorizontalZoomBase - fPress.x) * fAnchor.zoom * 0.01f);
        if (zoom != fRuler->fEditor->Zoom())
            fRuler->ApplyZoom(zoom, fAnchor.ScrollAt(zoom, 0), false);
    }
    void Ended(const UIPointerSample&, UIDragEnd) override { fRuler->SetCursor(fBefore); }

private:
    UITimeline* fRuler;
    const PPoint fPress;
    const ZoomAnchor fAnchor;
    const CursorShape fBefore;
    float fLastX;
};

void UITimeline::ZoomAndDrag(PPoint point)
{
    UIWindowBase* window = TimelineWindow();
    if (window == nullptr || fEditor == nullptr)
        return;
    auto drag = std::make_unique<ZoomPanDrag>(this, point);
    SetCursor(CursorSizeAll);
    window->CapturePointer(CaptureOwner(), std::move(drag));
}

std::unique_ptr<UIDrag> UITimeline::MakeHorizontalZoom(PPoint point)
{
    if (TimelineWindow() == nullptr || fEditor == nullptr)
        return nullptr;
    auto drag = std::make_unique<HorizontalZoomDrag>(this, point);
    SetCursor(CursorSizeWE);
    return drag;
}

void UITimeline::ZoomHorizontally(PPoint point)
{
    if (std::unique_ptr<UIDrag> drag = MakeHorizontalZoom(point))
        TimelineWindow()->CapturePointer(CaptureOwner(), std::move(drag));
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
