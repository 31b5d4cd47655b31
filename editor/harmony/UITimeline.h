// UITimeline.h — the ruler above the main phrase editor: bars and beats, the playback range
// and the playhead; the gestures that zoom and move the view, scrub the playhead and edit the
// range; and the poller that moves the playhead while the phrase plays.
//
// The ruler follows the tick range and the zoom of its phrase editor. It is no child in the
// element tree: its view (UITimelineView.h) sets its frame to the band between the chords
// header and the editor before every draw and every event it hands on, and attaches it to
// its window. The frame's left edge is the editor's, which carries the view's scroll offset,
// so tick `editor start` lies at Origin() = frame left + left offset + the editor's gap, the
// same x as the editor's own; left of the view's left edge + left offset (the piano-key
// column) the ruler draws nothing.
//
// Threads. Everything runs on the window's looper thread under the window lock, except the
// poller: a thread of the ruler's own that wakes every 25 ms while playback is followed and
// shown, and ends when it stops or the ruler shows nowhere (its window hidden too: shown
// again while playback is followed, the window's report starts a new one). It
// asks the position callback under the poller state's lock (never under the window lock, and
// the callbacks the document installs read a tick the renderer publishes, so the audio thread
// never waits for it) and, when the answer moved, takes the window lock without waiting —
// retrying while another thread holds it, so the window thread may join it at any time — to
// move the playhead. A window that is being torn down refuses; the poller then ends, and the
// next SetPlaying(true) starts a new one. The zoom animation and the wheel's glide run as
// window tasks, whose thread holds the window lock. Destroy the ruler on the window's thread
// with the window lock held, or once it has left its window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/Types.h"
#include "music/Signature.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIElement.h"

class PhraseEditorElement2;
class PThread;
class UIDrag;
class UITimelineView;
class UIWindowBase;
struct UIWindowTask;

// Theme entries of the ruler (the editor window registers them with their names).
constexpr uint32 kTimelineBackgroundColor = 0x020000;   // "Timeline Background"
constexpr uint32 kTimelineRangeColor = 0x040000;        // "... Selected Range Inactive"
constexpr uint32 kTimelineTextColor = 0x050000;         // "Timeline Normal Text"
constexpr uint32 kTimelineRangeTextColor = 0x060000;    // "Timeline Selected Text"
constexpr uint32 kTimelineGridColor = 0x070000;         // "Timeline Grid"
constexpr uint32 kTimelineRangeGridColor = 0x080000;    // "Timeline Selected Grid"
constexpr uint32 kTimelineMarkerColor = 0x090000;       // "Timeline Playhead"
constexpr uint32 kTimelinePlayheadLineColor = 0x1D0000; // "... Vertical Bar Unselected Color"

class UITimeline : public UIElement {
public:
    using PositionCallback = std::function<int32()>; // the play position in ticks
    using RangeChangedCallback = std::function<void()>;
    // Sounds the notes that start between two ticks (either order) while the ruler is
    // scrubbed; the main screen hands it to its phrase editor's scrub preview.
    using ScrubPreview = std::function<void(int32 from, int32 to)>;

    enum ModeFlag : uint32 {
        kModeShowsPlayhead = 0x1,
        kModePressesMovePlayhead = 0x2, // every press goes to the playhead handler
        kModeShowsRange = 0x4,          // the range is drawn and a Ctrl-press edits it
    };

    // A beat of the ruler as Draw walks it.
    struct RulerMark {
        int64 beat = 0; // counted from tick 0; negative before it
        int64 tick = 0;
        float x = 0;
        bool bar = false;     // the first beat of a bar
        bool inRange = false; // inside the shown playback range
        bool labelled = false;
        char label[48] = {}; // "bar.beat" when every beat is labelled, else "bar"; "" unlabelled
    };

    static constexpr uint32 kElementFlags = 0x4A; // hover, clicks, draws itself
    static constexpr const char* kPopUpHelpText =
        "Ctrl-drag or click-and-hold: Zoom Timeline\nAlt-drag: Move Timeline Horizontally";
    static constexpr uint32 kDefaultModeFlags = kModeShowsPlayhead | kModeShowsRange;
    static constexpr int64 kPollPeriod = 25000; // microseconds
    static constexpr int64 kLoopPeriod = 10000; // the scrub's and range's repeats; glide steps
    static constexpr int32 kHoldReads = 150;    // periods held still (1.5 s): horizontal zoom
    static constexpr float kScrubDistance = 12; // pixels around the playhead that scrub
    static constexpr int32 kPlayheadGrid = 64;  // ticks a press away from the playhead snaps to
    static constexpr float kRangeGrabDistance = 8;
    static constexpr float kEdgeZone = 32; // pixels at either end that scroll while dragging
    static constexpr float kWheelDistance = 128;
    static constexpr int32 kWheelSteps = 25;
    static constexpr float kLeastGestureZoom = 16;
    static constexpr float kZoomOutMargin = 16;
    static constexpr float kLargestZoomOut = 1024;

    UITimeline();
    // Ends the poller (it leaves within one poll period), the zoom animation and the glide.
    ~UITimeline() override;

    // Element operations.
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void NativeWindowShown(bool shown) override;

    // Wiring; every pointer is borrowed and outlives the ruler. The range and snap are the
    // document's, shared by address; without them nothing edits or shows a range.
    void SetEditor(PhraseEditorElement2* editor) { fEditor = editor; }
    PhraseEditorElement2* Editor() const { return fEditor; }
    void SetView(UITimelineView* view) { fView = view; } // the scroll parent; null: none
    UITimelineView* View() const { return fView; }
    void SetModeFlags(uint32 flags) { fModeFlags = flags; }
    uint32 ModeFlags() const { return fModeFlags; }
    // The ruler's own signature, used when it is a meter (0/0 at first).
    void SetTimeSignature(Signature signature) { fSignature = signature; }
    Signature TimeSignature() const { return fSignature; }
    void SetLeftOffset(float offset) { fLeftOffset = offset; }
    float LeftOffset() const { return fLeftOffset; }
    void SetRange(bool* enabled, int32* start, int32* end);
    void SetSnap(const int32* snap) { fSnap = snap; }
    void SetRangeChangedCallback(RangeChangedCallback callback);
    void SetScrubPreview(ScrubPreview preview);
    void SetFollowPlayhead(bool follow) { fFollowPlayhead = follow; }
    bool FollowsPlayhead() const { return fFollowPlayhead; }
    float MarkerHalfWidth() const { return fMarkerHalfWidth; } // the UI font size / 2

    // Geometry, in window coordinates.
    float Gap() const;  // the editor's gap before its first tick
    float Zoom() const; // the editor's pixels per quarter note; 1 without an editor
    float Origin() const;
    float TickToX(int64 tick) const;
    int32 XToTick(float x) const;
    float ViewLeft() const;  // the scroll parent's left edge, else the frame's
    float ViewRight() const; // ... right edge
    float ScrollOffset() const;
    // The ruler's own signature when it is a meter, else the one the host reported (the song
    // model's HostSignature) when that is one, else 4/4.
    Signature EffectiveSignature() const;
    float BeatWidth() const; // pixels per beat of the effective signature
    bool IsInZoomArea(PPoint point) const;
    bool IsRangeShown() const;  // the range flag set and start < end
    PRect PlayheadRect() const; // the marker and its line
    // Calls `visit` for every beat Draw would draw inside `area`, left to right.
    void VisitMarks(const PRect& area, const std::function<void(const RulerMark&)>& visit) const;
    // The labels measured so far: each label text is laid out once per zoom, range and
    // signature (the draws in between reuse it), so the count stays while none of them moves.
    int32 LabelMeasurements() const { return fLabelMeasurements; }

    // The playhead. SetPlayheadPosition clamps the tick to the editor's range, moves the
    // ruler's playhead and, unless `rulerOnly`, the editor's (calling its playhead-moved
    // callback), scrolls the view to keep it visible while it follows, and repaints; with
    // `redrawNow` the window draws at once where it can.
    int32 PlayheadTick() const { return fPlayheadTick; }
    void SetPlayheadPosition(int32 tick, bool redrawNow, bool rulerOnly);

    // Following playback; the window's thread (its looper, or the task thread that runs the
    // document's pulse). SetPlaying(true) starts a poller when none runs; SetPlaying(false)
    // stops it moving the playhead, and its thread ends within a poll period. Both hold the window
    // lock when the window gives it. After SetPositionCallback returns, the old callback is not
    // running and is never called again; an empty one leaves the playhead where it is. Leaving its
    // window drops the callback (a call in progress then is its last): back in a window the ruler
    // stands still until it is given a new one.
    void SetPlaying(bool playing);
    void SetPositionCallback(PositionCallback callback);
    bool IsFollowingPlayback() const { return fRunning.load(std::memory_order_acquire); }
    bool IsPollerRunning() const { return fPollerActive.load(std::memory_order_acquire); }

    // Zoom and view gestures; window thread. The two drags capture the pointer and return;
    // the window feeds them its motion until their end.
    void ZoomOutAll();    // animated when the ruler has a window
    void ZoomOutAllNow(); // the same at once
    bool IsZoomAnimating() const { return fZoomAnimating; }
    bool IsWheelGliding() const { return fGlideTask != nullptr; }
    void ZoomAndDrag(PPoint point);
    void ZoomHorizontally(PPoint point);

private:
    enum RangeGrip : int32 { kGripNone, kGripNew, kGripStart, kGripEnd, kGripWhole };

    static int32 PollerEntry(void* timeline);
    void PollPosition();
    // The poller's loop while the running flag stands; false: refused, or nothing shows.
    bool FollowPlayback();
    void StartPoller(); // unless one runs; after joining one that ended
    void StopPoller();
    void PublishWindow(UIWindowInterface* window);
    int32 AskPosition();
    // 1: the window lock is held by this thread (`window` says which); 0: no window to lock
    // now; -1: the window refused (it is going away) or the ruler is being destroyed.
    int32 LockPollWindow(UIWindowBase** window);

    UIWindowBase* TimelineWindow() const; // its own, else its view's, else its editor's
    void InvalidateArea(const PRect& area, bool redrawNow);
    void ViewChanged(); // the view lays out its content again after a zoom or scroll
    void ScrollViewTo(float offset);
    bool ScrollNearEdges(float x); // true when it scrolled
    int32 ClampToEditor(int32 tick) const;
    int32 SnapTick(int32 tick) const;
    void CallRangeChanged();
    void SetCursor(int32 shape);

    // The drags of the presses (UITimelineMouse.cpp), captured for the view (the element of
    // the tree the ruler shows in; the ruler itself without one).
    class HoldToZoomDrag;
    class EdgeScrollDrag;
    class ScrubDrag;
    class RangeDrag;
    class ZoomPanDrag;
    class HorizontalZoomDrag;
    UIElement* CaptureOwner();
    void Capture(UIWindowBase* window, std::unique_ptr<UIDrag> drag); // ends it without one
    std::unique_ptr<UIDrag> MakeHorizontalZoom(PPoint point); // null without window or editor
    void PlayheadHandler(PPoint point);
    void ScrubPlayhead(UIWindowBase* window, PPoint point);
    void EditRange(PPoint point, int32 modifiers);
    RangeGrip GripRange(int32 tick, int32 modifiers);
    void DragRange(RangeGrip grip, int32 anchor, int32 tick);

    // The zoom gestures share the anchor: the pointer's offset into the view and its tick.
    struct ZoomAnchor {
        float offset = 0;                // pixels into the note area
        double tick = 0;                 // the content's tick there, from the start tick
        float zoom = 1;                  // at the press
        float most = 1;                  // the editor's maximum zoom
        float Clamp(float wanted) const; // within 16 and the maximum
        // The scroll offset that keeps the tick `shift` pixels left of the pointer's start.
        float ScrollAt(float newZoom, float shift) const;
    };
    ZoomAnchor AnchorAt(PPoint point) const;
    // The editor's zoom, then the view laid out and scrolled (with `top` also to the top).
    void ApplyZoom(float zoom, float scroll, bool top);
    float ZoomOutTarget(bool whole) const; // 0 when nothing fits
    bool ZoomStep();
    void CancelZoomAnimation();
    // The wheel's glide: step `step` of kWheelSteps from fGlideStart to fGlideTarget (the last
    // lands on it), and the window task that takes the steps as its time comes.
    void GlideTo(int32 step);
    bool GlideStep(uint64 elapsed);
    void CancelWheelGlide();

    void DrawRange(PBitmap* target, const PRect& frame);
    void DrawMarks(PBitmap* target, const PRect& area);
    void DrawPlayhead(PBitmap* target, const PRect& frame);

    PhraseEditorElement2* fEditor = nullptr; // borrowed
    UITimelineView* fView = nullptr;         // borrowed; owns the ruler when set
    uint32 fModeFlags = kDefaultModeFlags;
    Signature fSignature{0, 0};
    // The bar labels, each text measured once while the zoom, range and signature stay; the
    // cache starts again when one of them changes or it holds kMaxCachedLabels texts.
    struct LabelKey {
        float zoom = -1;
        int32 start = 0;
        int32 end = 0;
        Signature signature{0, 0};
        bool operator==(const LabelKey& other) const;
    };
    static constexpr size_t kMaxCachedLabels = 1024;
    PRichText& LabelFor(const LabelKey& key, const char* text);
    std::unordered_map<std::string, std::unique_ptr<PRichText>> fLabels;
    LabelKey fLabelKey;
    int32 fLabelMeasurements = 0;
    float fLeftOffset = 1;
    float fMarkerHalfWidth = 6;
    int32 fPlayheadTick = 0;
    bool fFollowPlayhead = true;
    RangeChangedCallback fRangeChanged;
    ScrubPreview fScrubPreview;
    bool* fRangeEnabled = nullptr; // borrowed, the document's
    int32* fRangeStart = nullptr;
    int32* fRangeEnd = nullptr;
    const int32* fSnap = nullptr;

    // Poller state; it belongs to the ruler, so it outlives every poller thread.
    std::atomic<bool> fAlive{true};
    std::atomic<bool> fRunning{false};
    std::atomic<bool> fPollerActive{false}; // a poller is inside its loop
    std::atomic<int32> fLastApplied{0};     // the playhead the poller compares with
    std::mutex fCallbackMutex;
    PositionCallback fPositionCallback;     // fCallbackMutex
    std::atomic<bool> fDropCallback{false}; // left its window during a call: drop it next
    std::mutex fWindowMutex;
    UIWindowBase* fPollWindow = nullptr; // fWindowMutex; the window while attached
    std::unique_ptr<PThread> fPoller;    // window thread only

    // Zoom animation (window lock).
    float fZoomCurrent = 0;
    float fZoomTarget = 0;
    float fZoomApplied = 0; // the editor's zoom after the last step: any other means another zoom
    float fScrollCurrent = 0;
    float fScrollTarget = 0;
    bool fZoomAnimating = false;
    UIWindowTask* fZoomTask = nullptr; // queued on fZoomWindow while animating
    UIWindowBase* fZoomWindow = nullptr;

    // Wheel glide (window lock).
    float fGlideStart = 0;
    float fGlideTarget = 0;
    float fGlideApplied = 0; // the offset after the last step: any other means another scroll
    int32 fGlideStep = 0;
    UIWindowTask* fGlideTask = nullptr; // queued on fGlideWindow while gliding
    UIWindowBase* fGlideWindow = nullptr;
};
