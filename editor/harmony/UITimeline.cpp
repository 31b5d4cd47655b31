// The timeline ruler: its wiring and geometry, the playhead, the poller that follows
// playback, and the zoom that fits the whole phrase (at once or as a window task).
//
// The poller is the delicate part. Its state (alive, running, the last applied position, the
// position callback) belongs to the ruler, so a poller that ended leaves nothing stale and the
// next SetPlaying(true) starts a fresh thread. The thread never waits for the window lock:
// the window thread may hold that lock while it destroys the ruler (which joins the poller),
// so the poller only tries it, retrying every millisecond, and gives up the moment the ruler
// is being destroyed or the window is going away. It reaches the window through a pointer the
// window thread publishes on attach and clears on detach, both under fWindowMutex; the poller
// holds that mutex only around calls that never wait, and while it holds the window lock the
// window can be neither detached nor freed. The position callback runs under fCallbackMutex
// alone, so replacing it (SetPositionCallback) waits at most for one call in progress and the
// old callback is never called afterwards.
//
// Lock order: window lock, then fWindowMutex or fCallbackMutex (never both). The poller takes
// fCallbackMutex alone, and the window lock only by a non-waiting attempt.
#include "editor/harmony/UITimeline.h"

#include <chrono>
#include <thread>

#include "editor/harmony/UITimelinePrivate.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/DebugCheck.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "framework/Status.h"
#include "phrase/GridSnap.h"
#include "song/SongHost.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIWindowBase.h"

using namespace timeline;

namespace {

constexpr int32 kPollerPriority = 10;
constexpr auto kLockRetryPause = std::chrono::milliseconds(1);
constexpr float kZoomAnimationShare = 0.2f; // of the way to the target per step
constexpr float kZoomMetTolerance = 0.0002f;

// The bounding rectangle of the valid ones; empty when neither is.
PRect Union(const PRect& a, const PRect& b)
{
    if (!a.IsValid())
        return b;
    if (!b.IsValid())
        return a;
    return a.Join(b);
}

} // namespace

// ---- life cycle ----

UITimeline::UITimeline() : UIElement(kElementFlags, 0)
{
    SetName("timeline");
    SetPopUpHelp(kPopUpHelpText);
    fMarkerHalfWidth = PFontManager::GetScaledFontSize(0.5f);
}

UITimeline::~UITimeline()
{
    CancelZoomAnimation();
    CancelWheelGlide();
    StopPoller();
}

void UITimeline::AttachedToWindow()
{
    UIElement::AttachedToWindow();
    PublishWindow(Window());
    // A host that only hides the editor (unmaps its window) while it plays leaves the ruler
    // attached: the poller rests while nothing shows and follows again once it does.
    if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
        window->AddGlobalListener(this, kListenShown);
}

void UITimeline::DetachedFromWindow()
{
    CancelZoomAnimation();
    CancelWheelGlide();
    // Out of its window nothing tells the ruler when what it follows ends (a preview can end,
    // and its renderer go, while the editor is closed): it forgets the source, and whoever
    // shows it again says what to follow. A call in progress is not waited for (it may be
    // waiting for this thread); the poller drops the callback before its next call instead.
    fDropCallback.store(true);
    std::unique_lock guard(fCallbackMutex, std::try_to_lock);
    PositionCallback dropped;
    if (guard.owns_lock()) {
        dropped = std::move(fPositionCallback);
        fPositionCallback = nullptr;
        fDropCallback.store(false);
        guard.unlock();
    }
    if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
        window->RemoveGlobalListener(this);
    PublishWindow(nullptr);
    UIElement::DetachedFromWindow();
}

void UITimeline::NativeWindowShown(bool shown)
{
    // Hidden, the poller sees it within a period and ends; shown again while playback is
    // still followed, a new one starts (under the window lock, as SetPlaying starts one).
    if (shown && fRunning.load())
        StartPoller();
}

void UITimeline::PublishWindow(UIWindowInterface* window)
{
    std::lock_guard guard(fWindowMutex);
    fPollWindow = dynamic_cast<UIWindowBase*>(window);
}

// ---- wiring ----

void UITimeline::SetRange(bool* enabled, int32* start, int32* end)
{
    fRangeEnabled = enabled;
    fRangeStart = start;
    fRangeEnd = end;
}

void UITimeline::SetRangeChangedCallback(RangeChangedCallback callback)
{
    fRangeChanged = std::move(callback);
}

void UITimeline::SetScrubPreview(ScrubPreview preview)
{
    fScrubPreview = std::move(preview);
}

void UITimeline::CallRangeChanged()
{
    if (fRangeChanged)
        fRangeChanged();
}

// ---- geometry ----

float UITimeline::Gap() const
{
    return fEditor != nullptr ? fEditor->Gap() : 0;
}

float UITimeline::Zoom() const
{
    return fEditor != nullptr ? fEditor->Zoom() : 1;
}

float UITimeline::Origin() const
{
    return Frame().left + fLeftOffset + Gap();
}

float UITimeline::TickToX(int64 tick) const
{
    const int32 start = fEditor != nullptr ? fEditor->StartTick() : 0;
    return float(TicksToPixels(tick - start, Zoom()) + Origin());
}

int32 UITimeline::XToTick(float x) const
{
    const int32 start = fEditor != nullptr ? fEditor->StartTick() : 0;
    const double pixels = std::max(0.0, double(x) - Origin());
    const double scaled = double(TruncateToInt32(pixels * 256.0));
    return TruncateToInt32(scaled / double(Zoom()) + double(start));
}

float UITimeline::ViewLeft() const
{
    return fView != nullptr ? fView->Frame().left : Frame().left;
}

float UITimeline::ViewRight() const
{
    return fView != nullptr ? fView->Frame().right : Frame().right;
}

float UITimeline::ScrollOffset() const
{
    return fView != nullptr ? fView->HorizontalScroll() : 0;
}

Signature UITimeline::EffectiveSignature() const
{
    if (fSignature.IsValid())
        return fSignature;
    const Signature host = Signature::FromPacked(HostSignature());
    return host.IsValid() ? host : Signature(4, 4);
}

float UITimeline::BeatWidth() const
{
    return Zoom() * float(EffectiveSignature().BeatTicks()) / 256.0f;
}

bool UITimeline::IsInZoomArea(PPoint point) const
{
    const PRect& frame = Frame();
    return (fModeFlags & kModePressesMovePlayhead) == 0 && point.x > fLeftOffset + ViewLeft() &&
           point.x < frame.right && point.y >= frame.top &&
           point.y < frame.top + frame.Height() / 2;
}

bool UITimeline::IsRangeShown() const
{
    return (fModeFlags & kModeShowsRange) != 0 && fRangeEnabled != nullptr &&
           fRangeStart != nullptr && fRangeEnd != nullptr && *fRangeEnabled &&
           *fRangeStart < *fRangeEnd;
}

PRect UITimeline::PlayheadRect() const
{
    // The marker at the bottom and the line over the whole height: a move must repaint both.
    const float x = TickToX(fPlayheadTick);
    const PRect& frame = Frame();
    return PRect{x - fMarkerHalfWidth, frame.top, x + fMarkerHalfWidth + 1, frame.bottom};
}

int32 UITimeline::ClampToEditor(int32 tick) const
{
    if (fEditor == nullptr)
        return tick;
    return std::max(fEditor->StartTick(), std::min(tick, fEditor->EndTick()));
}

int32 UITimeline::SnapTick(int32 tick) const
{
    return fSnap != nullptr ? SnapToGrid(tick, *fSnap) : tick;
}

// ---- window ----

UIWindowBase* UITimeline::TimelineWindow() const
{
    if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
        return window;
    if (fView != nullptr) {
        if (auto* window = dynamic_cast<UIWindowBase*>(fView->Window()))
            return window;
    }
    if (fEditor != nullptr)
        return dynamic_cast<UIWindowBase*>(fEditor->EditorWindow());
    return nullptr;
}

void UITimeline::InvalidateArea(const PRect& area, bool redrawNow)
{
    UIWindowInterface* window = Window();
    if (window == nullptr && fView != nullptr)
        window = fView->Window();
    if (window == nullptr && fEditor != nullptr)
        window = fEditor->EditorWindow();
    if (window != nullptr && area.IsValid())
        window->Invalidate(area, redrawNow ? 1 : 0);
}

void UITimeline::ViewChanged()
{
    if (fView != nullptr)
        fView->LayOutContent();
}

void UITimeline::ScrollViewTo(float offset)
{
    if (fView != nullptr)
        fView->ScrollHorizontallyTo(offset);
}

void UITimeline::SetCursor(int32 shape)
{
    if (UICursor::CurrentShape() != CursorShape(shape))
        UICursor::SetTo(CursorShape(shape), TimelineWindow());
}

// ---- playhead ----

void UITimeline::SetPlayheadPosition(int32 tick, bool redrawNow, bool rulerOnly)
{
    tick = ClampToEditor(tick);
    PRect dirty = PlayheadRect();
    fPlayheadTick = tick;
    fLastApplied.store(tick, std::memory_order_release);
    dirty = Union(dirty, PlayheadRect());
    if (fEditor != nullptr && !rulerOnly) {
        dirty = Union(dirty, fEditor->GetPlayheadRect());
        fEditor->SetPlayheadTick(tick);
        fEditor->CallPlayheadMoved();
        dirty = Union(dirty, fEditor->GetPlayheadRect());
    }
    if (fFollowPlayhead && fView != nullptr) {
        const PRect view = fView->Frame();
        const float x = TickToX(tick);
        if (x > view.right - kEdgeZone || x < view.left + Gap() + fLeftOffset) {
            const int32 start = fEditor != nullptr ? fEditor->StartTick() : 0;
            ScrollViewTo(float(TicksToPixels(int64(tick) - start, Zoom())));
            dirty = view;
        }
    }
    InvalidateArea(dirty, redrawNow);
}

// ---- following playback ----

void UITimeline::SetPlaying(bool playing)
{
    DEBUG_CHECK(fPoller == nullptr || CurrentThreadID() != fPoller->ThreadID(),
                "SetPlaying called by the timeline's own poller");
    // Under the window lock a poller that is moving the playhead finishes first, and the
    // poller's handle is touched by one thread at a time (the window's looper thread, or its
    // task thread, which runs the document's pulse). A refused lock clears the flag anyway.
    UIWindowInterface* window = TimelineWindow();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    fRunning.store(playing);
    if (playing)
        StartPoller();
    if (locked)
        window->UnlockWindow();
}

void UITimeline::StartPoller()
{
    // Whoever turns the flag on owns the loop: a poller on its way out takes it back only by
    // the same exchange (PollPosition), so exactly one thread follows the running flag.
    bool idle = false;
    if (!fPollerActive.compare_exchange_strong(idle, true))
        return; // it follows the running flag
    if (fPoller != nullptr) {
        fPoller->WaitForExit(); // it has left its loop already
        fPoller.reset();
    }
    auto thread = std::make_unique<PThread>("timeline poller", &PollerEntry, kPollerPriority, this);
    if (thread->Resume() != kOK) {
        fPollerActive.store(false);
        return;
    }
    fPoller = std::move(thread);
}

void UITimeline::SetPositionCallback(PositionCallback callback)
{
    PositionCallback previous;
    {
        std::lock_guard guard(fCallbackMutex);
        previous = std::move(fPositionCallback);
        fPositionCallback = std::move(callback);
        fDropCallback.store(false);
    }
    // `previous` goes here, outside the lock.
}

void UITimeline::StopPoller()
{
    // Alive first: whoever sees running cleared also sees the ruler going.
    fAlive.store(false);
    fRunning.store(false);
    if (fPoller != nullptr) {
        fPoller->WaitForExit();
        fPoller.reset();
    }
}

int32 UITimeline::PollerEntry(void* timeline)
{
    static_cast<UITimeline*>(timeline)->PollPosition();
    return 0;
}

int32 UITimeline::AskPosition()
{
    std::lock_guard guard(fCallbackMutex);
    if (fDropCallback.exchange(false))
        fPositionCallback = nullptr; // it left its window while the previous call ran
    if (!fPositionCallback)
        return fLastApplied.load(std::memory_order_acquire);
    return fPositionCallback();
}

int32 UITimeline::LockPollWindow(UIWindowBase** locked)
{
    for (;;) {
        {
            std::lock_guard guard(fWindowMutex);
            UIWindowBase* window = fPollWindow;
            if (window == nullptr)
                return 0;
            if (!window->IsLockInService() || window->IsQuittingWindow())
                return -1;
            if (window->TryLockWindowNoWait()) {
                *locked = window;
                return 1;
            }
        }
        if (!fAlive.load())
            return -1;
        std::this_thread::sleep_for(kLockRetryPause);
    }
}

void UITimeline::PollPosition()
{
    for (;;) {
        const bool refused = !FollowPlayback(); // or nothing shows
        fPollerActive.store(false);
        // A SetPlaying(true) that came after the loop's last look at the running flag but
        // before the store above found a poller still active and started none: this one goes
        // on, unless a new poller has taken the flag meanwhile. After the store the ruler is
        // touched only while it lives: its destructor joins this thread.
        bool idle = false;
        if (refused || !fAlive.load() || !fRunning.load() ||
            !fPollerActive.compare_exchange_strong(idle, true))
            break;
    }
}

bool UITimeline::FollowPlayback()
{
    // Nothing plays once the running flag drops, and nothing shows once the ruler has left its
    // window or the window its native window (the editor closed), or while the native window
    // is hidden: the thread ends rather than go on waking every period, and the next
    // SetPlaying(true) starts a new one (the document says again what plays when the editor
    // is shown again), as does the window's report that it shows again.
    while (fAlive.load() && fRunning.load()) {
        PSleep(kPollPeriod);
        if (!fAlive.load() || !fRunning.load())
            break;
        bool shown = false;
        {
            std::lock_guard guard(fWindowMutex);
            shown = fPollWindow != nullptr && fPollWindow->GetNativeHandle() != 0 &&
                    fPollWindow->IsNativeWindowShown();
        }
        if (!shown)
            return false;
        const int32 position = AskPosition();
        if (position == fLastApplied.load(std::memory_order_acquire))
            continue;
        UIWindowBase* window = nullptr;
        const int32 lock = LockPollWindow(&window);
        if (lock < 0)
            return false;
        if (lock == 0)
            continue;
        if (fAlive.load() && fRunning.load())
            SetPlayheadPosition(position, true, false);
        window->UnlockWindow();
    }
    return true;
}

// ---- fitting the whole range ----

float UITimeline::ZoomOutTarget(bool whole) const
{
    if (fEditor == nullptr)
        return 0;
    const float viewWidth = fView != nullptr ? fView->Frame().Width() : Frame().Width();
    const double width = double(viewWidth) - (Gap() + fLeftOffset) - kZoomOutMargin;
    // An empty range fits into any width at no zoom at all: nothing to divide by.
    const int64 span = int64(fEditor->EndTick()) - fEditor->StartTick();
    if (!(width > 0) || span <= 0)
        return 0;
    double target = 256.0 / double(span) * width;
    if (whole)
        target = std::floor(target);
    return target >= 1 ? float(target) : 0;
}

void UITimeline::ApplyZoom(float zoom, float scroll, bool top)
{
    if (fEditor != nullptr)
        fEditor->SetHorizontalZoom(zoom);
    ViewChanged(); // the content's new width first, so the scroll is clamped to it
    if (fView == nullptr) {
        InvalidateArea(Frame(), false);
        return;
    }
    if (top)
        fView->ScrollTo(PPoint{scroll, 0}, true);
    else
        ScrollViewTo(scroll);
    InvalidateArea(fView->Frame(), false);
}

void UITimeline::ZoomOutAllNow()
{
    const float target = ZoomOutTarget(false);
    if (target == 0)
        return;
    ApplyZoom(std::min(target, kLargestZoomOut), 0, true);
    if (fView != nullptr && fView->Parent() != nullptr)
        InvalidateArea(fView->Parent()->Frame(), false);
}

void UITimeline::ZoomOutAll()
{
    const float target = ZoomOutTarget(true);
    if (target == 0)
        return;
    UIWindowBase* window = TimelineWindow();
    if (window == nullptr) {
        ZoomOutAllNow();
        return;
    }
    fZoomCurrent = Zoom();
    fZoomApplied = fZoomCurrent;
    fZoomTarget = target;
    fScrollCurrent = ScrollOffset();
    fScrollTarget = 0;
    if (fZoomAnimating)
        return; // the running animation heads for the new target
    fZoomAnimating = true;
    fZoomWindow = window;
    fZoomTask = window->AddTask([this](uint64) { return ZoomStep(); });
    if (fZoomTask == nullptr) {
        fZoomAnimating = false;
        fZoomWindow = nullptr;
        ZoomOutAllNow();
    }
}

// The window's task thread, window lock held.
bool UITimeline::ZoomStep()
{
    // A zoom set meanwhile by other means (a drag on the ruler, a new phrase fitted, the
    // scroll bar's handles) stands: the animation ends where it is, rather than undo it.
    if (Zoom() != fZoomApplied) {
        fZoomAnimating = false;
        fZoomTask = nullptr; // the window deletes it when this returns
        fZoomWindow = nullptr;
        return false;
    }
    fZoomCurrent += (fZoomTarget - fZoomCurrent) * kZoomAnimationShare;
    const float gap = std::fabs(fZoomTarget - fZoomCurrent);
    const bool met = fZoomTarget == 0 ? gap < kZoomMetTolerance
                                      : gap < kZoomMetTolerance * std::fabs(fZoomTarget);
    if (met) {
        fZoomCurrent = fZoomTarget;
        fScrollCurrent = fScrollTarget;
    }
    ApplyZoom(fZoomCurrent, fScrollCurrent, true);
    fZoomApplied = Zoom();
    if (!met)
        return true;
    fZoomAnimating = false;
    fZoomTask = nullptr; // the window deletes it when this returns
    fZoomWindow = nullptr;
    return false;
}

void UITimeline::CancelZoomAnimation()
{
    if (fZoomTask != nullptr && fZoomWindow != nullptr)
        fZoomWindow->CancelTask(fZoomTask);
    fZoomTask = nullptr;
    fZoomWindow = nullptr;
    fZoomAnimating = false;
}
