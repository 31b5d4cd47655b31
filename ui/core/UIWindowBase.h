// UIWindowBase.h — the window of the interface: a looper that owns the root element tree and
// the layers above it, lays them out, hit-tests them, draws them into a software surface and
// runs timed tasks (layer fades) on a task thread of its own.
//
// The window knows nothing of the native window: every operation that needs the window
// system is a virtual platform operation below (the platform window implements them; the
// tests' TestPlatformWindow scripts them). Threads that enter a window: its looper thread,
// the application thread (drawing, pointer events), the task thread and host threads. The
// window lock guards the trees and the layer stack: every operation here takes it, and once
// Quit began it refuses every thread but the quitting one (PLooperLock's gate).
//
// Lock order: window lock, then task lock, then editing lock. The task thread takes the task
// lock alone, releases it, and only then takes the window lock, for a pass with a task due.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/PLooper.h"
#include "framework/PLooperLock.h"
#include "framework/PSemaphore.h"
#include "framework/PString.h"
#include "framework/PTime.h"
#include "framework/Random.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIGeometry.h"
#include "ui/core/UIWindowInterface.h"
#include "ui/core/UIWindowRoles.h"

class PApplication;
class PFont;
class PMessage;
class PThread;
class PTimerQueue;
class UIElement;
class UIWindowBase;
struct UICursor;

using layer_id = uint32; // from a process-wide counter; 0 is no layer

enum LayerFlag : uint32 {
    kLayerFollowsWindowSize = 0x1,
    kLayerClosesOnPress = 0x2,       // a press inside closes it
    kLayerModal = 0x4,               // blocks presses and help below it
    kLayerIgnoresHits = 0x8,         // drawn, never hit
    kLayerPassesOutsidePress = 0x10, // an outside press goes on below
    kLayerMovable = 0x20,            // a press on the background moves it
    kLayerResizable = 0x40,          // ... within 16 px of the bottom-right corner resizes it
    kLayerClosesOnOutsidePress = 0x80,
    kLayerComesForward = 0x100,
    kLayerModalChain = 0x200,
    kLayerMiddleBand = 0x400,
    kLayerTopBand = 0x800,
    kLayerBubble = 0x1000,         // the element plays UIBubbleRole
    kLayerShortensBubble = 0x2000, // a top-pointer bubble ends at the window's bottom
    kLayerShade = 0x4000,          // no element: black at opacity over what lies below
    kLayerNotifiesLinked = 0x8000, // closing notifies the linked layer
    kLayerClosesLinked = 0x10000,  // closing closes the linked layer too
};

// Window flags given to the constructor.
constexpr uint32 kWindowHidesOnQuitRequest = 0x10000;
constexpr uint32 kWindowLimitedToScreen = 0x40000;

constexpr uint32 kWindowSizeMessage = 'SIZE';   // LONG "w", LONG "h", logical units
constexpr uint32 kLayerResizedMessage = 'layM'; // PNTR "layer"
constexpr uint32 kNotifyDrag = 'Drag';

using LayerHandler = std::function<void(layer_id id)>;

// A press or release as the platform hands it to HandleMouseButton.
// The parts of a window waiting to be drawn: a few disjoint rectangles on whole pixels.
// Overlapping rectangles are joined, and so are ones whose box wastes little; past the
// limit the new one joins the rectangle it grows least.
class UIDirtyAreas {
public:
    static constexpr int32 kMaxAreas = 8;
    void Add(const PRect& rect);
    void Clear() { fCount = 0; }
    int32 Count() const { return fCount; }
    const PRect& At(int32 index) const { return fAreas[index]; }
    PRect Box() const; // invalid when empty

private:
    void Remove(int32 index) { fAreas[index] = fAreas[--fCount]; }
    PRect fAreas[kMaxAreas];
    int32 fCount = 0;
};

struct MouseButtonEvent {
    int32 x = 0; // surface pixels
    int32 y = 0;
    int32 clicks = 0;  // above 0: a press with this count; 0 or less: a release
    int32 buttons = 0; // 1 primary, 2 any other
    int32 modifiers = 0;
};

// Which global listener lists an element joins (UIWindowBase::AddGlobalListener).
enum UIGlobalListener : uint32 {
    kListenMoves = 0x1,
    kListenPresses = 0x2,
    kListenReleases = 0x4,
    kListenShown = 0x8, // the native window hidden or shown again (NativeWindowShown)
};

// One layer. Owned by its window's stack; freed when the layer closes.
struct layer_info {
    UIElement* element = nullptr; // owned by the layer; null for a shade layer
    layer_id id = 0;
    bool needsLayout = false;
    bool layoutAtPreferredSize = false;
    UIElement* layoutRequester = nullptr; // borrowed
    LayerHandler closeHandler;            // called with the id when it closes with notice
    LayerHandler renderedHandler;         // once, after the next rendering
    LayerHandler resizeEndHandler;        // after a grip resize
    float opacity = 1;
    float opacityDirection = 0; // target - start of the running fade
    PBitmap bitmap;             // borrows `buffer`
    std::unique_ptr<uint32[]> buffer;
    int32 bufferCapacity = 0; // pixels
    uint32 mask = 0;
    layer_id linked = 0;
    uint32 flags = 0;
    bool animating = false;
    UIElement* opener = nullptr; // borrowed; set by the caller after AddLayer
    UIWindowBase* openerWindow = nullptr;
};

// A fade of one layer. The task that runs it owns it. It names its layer by id, so a layer
// closed meanwhile is never touched: the step finds no layer and the task ends.
struct UILayerAnimation {
    layer_id layer = 0;
    UIWindowBase* window = nullptr;
    uint64 duration = 0;
    bool fade = false;
    float startOpacity = 0;
    float targetOpacity = 0;
    PRect startFrame;
    PRect targetFrame;
    bool closeAtEnd = false;
    bool deleteElement = false;
    bool easeOut = false;
    int32 frameCounter = 0;
};

// What a wakeable task's step tells the task thread (UIWindowBase::AddWakeableTask).
enum class UITaskStep : int32 {
    kDone,  // removed, as a plain task that returns false
    kAgain, // runs again in the next pass
    kSleep, // runs again only in the pass after its window's task wake is raised
    kNap,   // as kSleep, and besides once its nap (AddWakeableTask) has passed without a wake
};

// The wake of a window's sleeping tasks. Shared, so that whoever starts work a sleeping task
// must follow may keep it and raise it from any thread (never the audio thread) without
// caring whether the window still lives: a window that is gone leaves it waking nobody.
class UIWindowTaskWake {
public:
    void Wake();

private:
    friend class UIWindowBase;
    PSleepWake fPause;                // ends the task thread's sleep early
    std::atomic<bool> fRaised{false}; // the sleeping tasks run in the next pass
};

// One queued task; times are microseconds since 1 January 1601 (PSystemTime).
struct UIWindowTask {
    std::function<bool(uint64 elapsed)> function;   // empty for animations
    std::function<UITaskStep(uint64 elapsed)> step; // a wakeable task's, used before function
    bool sleeping = false;                          // a step said kSleep or kNap; task lock
    bool started = false;                           // it has run once; task lock
    uint64 nap = 0;                                 // a kNap's length, 0: it sleeps as kSleep
    uint64 napEnd = 0;                              // when a kNap ends; 0 none; task lock
    bool (*callback)(void* user, uint64 elapsed) = nullptr;
    void* user = nullptr;
    std::unique_ptr<UILayerAnimation> animation; // owned; the user of animation tasks
    uint64 start = 0;
    uint64 end = 0; // 0 open-ended
    bool cancelled = false;
};
using task_handle = UIWindowTask*; // valid only while the task is queued

class UIWindowBase : public PLooper, public UIWindowInterface {
public:
    using QuitHandler = std::function<void(UIWindowBase* window)>;
    using ActivationHandler = std::function<void(UIWindowBase* window, bool active)>;
    using EditDoneCallback = std::function<void(PString text, bool accepted)>;
    using EditKeyCallback = std::function<void(PString text, char key)>;

    static constexpr uint64 kTaskPeriod = 20000;   // microseconds between task passes
    static constexpr uint64 kLateTaskPause = 1000; // after a late pass
    static constexpr uint64 kFadeOutDuration = 300000;
    static constexpr float kLeastHitOpacity = 0.2f;

    // `look` and `feel` are read by the platform window only.
    UIWindowBase(const PRect& frame, const char* name, uint32 look, uint32 feel, uint32 flags);

    // Looper operations, in PLooper's order. Make a window with new and end it with Quit,
    // from any thread but its task thread: Quit waits for the task thread and deletes the
    // window (see UIWindowBase.cpp).
    ~UIWindowBase() override;
    void Quit() override;
    int32 Run() override; // the first layout, then the looper thread; 0 when running
    void SetLockOwner(uint32 threadID) override; // window lock and looper lock
    bool MessageReceived(PMessage* message) override;
    virtual void Start(); // Run, then OpenWindow

    // Platform operations. The base bodies are the headless answers (no native window); the
    // platform window and the test window override them.
    virtual PPoint ConvertToScreen(PPoint point);
    virtual PPoint ConvertFromScreen(PPoint point);
    virtual PRect Bounds(); // the surface in surface pixels, left and top 0
    virtual PRect Frame();  // the client area on the screen
    virtual void MoveTo(PPoint point);
    virtual bool ResizeTo(float width, float height, bool invalidate); // logical units
    // The limits are read by the host's thread (the plug-in view asks them) while the
    // window's layout rewrites them: any thread.
    virtual void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    virtual void GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                               float* maxHeight);
    virtual PString Title();
    virtual void SetTitle(const char* title);
    virtual void Activate();
    virtual void SetAlwaysOnTop(bool onTop);
    virtual void OpenWindow();
    virtual void Hide();
    virtual bool IsInputBlocked(); // hidden: every hit test finds nothing
    virtual bool HasKeyboardFocus();
    virtual void SetActive(bool active); // calls the activation handler
    virtual void AllocateSurface(int32 width, int32 height);
    virtual PBitmap* GetSurface();
    virtual void RequestRedraw(PRect area);
    // An immediate invalidation draws at once where CanDrawImmediately says so:
    // PrepareImmediateDrawing (below), the pending areas into the surface, then
    // FlushImmediateDrawing shows them. Called with the window lock held.
    virtual void FlushImmediateDrawing(PRect area);
    virtual bool CanDrawImmediately(); // true in the base; see the platform window's
    virtual void DeleteWindow();
    virtual uintptr_t GetNativeHandle();
    virtual uintptr_t GetParentHandle(); // non-zero: embedded in a host window
    virtual void EndPlatformEditing(bool accepted);
    virtual void PlatformSmoothResize(); // from a press on the window's grip; returns at once
    // At once on the application thread, else queued there; never waits. A queued call that
    // comes due after the window quit is dropped.
    virtual void RunOnApplicationThread(std::function<void()> function);
    virtual float GetScaleFactor();
    // The largest window the screen allows (window flag 0x40000), in surface pixels.
    virtual void GetLargestWindowSize(float* width, float* height);
    // Shows the pointer on the window; application thread.
    virtual void SetPlatformCursor(const UICursor* cursor);
    // The in-place editor's model: in the base, the registered factory's, else null (no
    // text editor). The widget set registers its editor at start-up; any thread.
    virtual UIInPlaceEditor* CreateInPlaceEditor(const UIInPlaceEditorSetup& setup);
    using InPlaceEditorFactory = UIInPlaceEditor* (*)(UIWindowBase* window,
                                                      const UIInPlaceEditorSetup& setup);
    static void SetInPlaceEditorFactory(InPlaceEditorFactory factory); // null: none
    static InPlaceEditorFactory GetInPlaceEditorFactory();
    // Drags a message out of the window with an optional image (the drag cursor); the
    // window copies both before it returns. The base has no drag: nothing happens.
    virtual void StartDrag(PMessage* message, PBitmap* image, PPoint* hotSpot, void* pointer);
    // Wakes the application thread to run its due calls (the message 2024).
    virtual void WakeApplicationThread(PApplication* application);
    // Before an immediate draw into the surface (nothing in the base).
    virtual void PrepareImmediateDrawing();
    // A capture began (`grab`: an explicit grab is wanted) or ended; the platform follows
    // the pointer out of the window meanwhile and reports a lost grab (EndPointerCapture
    // with kLost). Window lock held; nothing in the base.
    virtual void PlatformCapturePointer(bool grab) {}
    virtual void PlatformReleasePointer() {}
    // Before a draw writes `areas` into the surface (DrawRect): a surface that another side
    // still reads waits for it there (nothing in the base). Window lock held.
    virtual void PrepareSurfaceAreas(const UIDirtyAreas& areas);

    // Element interface (UIWindowInterface.h).
    bool IsLockInService() const override;
    bool LockWindow() override;
    void UnlockWindow() override;
    // Never waits: true (unlock once) when the lock was free or already the caller's; false
    // while another thread holds it, once the window is dead or when its gate refuses. For
    // threads that must not wait for the window's own (a poller the window thread may join).
    bool TryLockWindowNoWait();
    // Exact for the calling thread: what the document's owner check asks. Any thread.
    bool IsWindowLockedByCurrentThread() const { return fWindowLock.IsLockedByCurrentThread(); }
    void Invalidate(const PRect& area, int32 mode = 0) override;
    void SuspendPainting() override; // the paint-block counter down
    void ResumePainting() override;  // ... and up; no repaint of its own
    UIElement* RootElement() const override { return fRoot; }
    void RequestLayout(UIElement* element, int32 mode, PPoint size) override;
    bool MarkLayerForLayout(UIElement* layerElement, bool atPreferredSize,
                            UIElement* requester) override;
    bool IsLayoutPending() const override;
    bool IsWindowHidden() const override;
    UIElement* PressedElement() const override { return fMouseDownElement; }
    UIElement* HoverElement() const override { return fHoverElement; }
    void ClearPressedElement() override { fMouseDownElement = nullptr; }
    void ClearHoverElement() override { fHoverElement = nullptr; }
    void RemoveGlobalListener(UIElement* element) override;
    void GetDefaultInsets(float insets[4]) const override;

    // Window operations.
    void SetRootElement(UIElement* root, bool deletePrevious, bool resizeWindowToRoot);
    void SetRequestedFrame(const PRect& frame);
    bool ResizeWindowLocked(float width, float height);
    // A task that runs in every pass until it returns false (elapsed: microseconds since it
    // was due). After `delay` microseconds its first pass comes; until then no pass holds
    // the window lock for it.
    task_handle AddTask(std::function<bool(uint64 elapsed)> function, uint64 delay = 0);
    // A task that may sleep: it runs in the first pass, then in every pass while its step
    // returns kAgain; after kSleep only in the pass after TaskWake() was raised; after kNap
    // also once `nap` microseconds have passed without a wake (a net for work whose end is
    // meant to raise the wake). The task thread sleeps without a timer while every queued
    // task sleeps.
    task_handle AddWakeableTask(std::function<UITaskStep(uint64 elapsed)> step, uint64 nap = 0);
    const std::shared_ptr<UIWindowTaskWake>& TaskWake() const { return fTaskWake; }
    // Marks a queued task so that it never runs again (a widget going away cancels its
    // frame task); nothing when the task is no longer queued. Takes the task lock.
    void CancelTask(task_handle task);
    void SetQuitHandler(QuitHandler handler) { fQuitHandler = std::move(handler); }
    void SetActivationHandler(ActivationHandler handler);
    void SetApplication(PApplication* application) { fApplication = application; }
    PApplication* Application() const { return fApplication; }
    uint32 Flags() const { return fFlags; }
    bool IsAlive() const { return fAlive.load(std::memory_order_acquire); }
    bool IsQuittingWindow() const { return fQuittingWindow.load(std::memory_order_acquire); }
    bool IsLaidOut() const { return fLaidOut; }
    void SetMessageTarget(UIElement* target) { fMessageTarget = target; }
    // The random state the window's work draws from (its messages, task passes and pointer
    // events, on whichever thread runs them): the document's, so that two windows never step
    // one state together. Null: the process-wide state. Borrowed; any thread.
    void SetRandomState(rnd_context* state) { fRandomState.store(state); }
    rnd_context* RandomState() const { return fRandomState.load(); }
    // Takes ownership; the window quits it when it is destroyed.
    void SetAuxiliaryLooper(PLooper* looper) { fAuxiliaryLooper = looper; }
    void SetMinimumSizeOverrides(float width, float height);
    // Made on first use; their timers run under the window lock.
    PTimerQueue* TimerQueue();       // made on first use (period 1,024,000 us)
    PTimerQueue* WidgetTimerQueue(); // made on first use (period 256,000 us)
    void StopTimerQueues();          // their timers end; a later use makes a new queue
    uint32 DisabledTint() const { return fDisabledTint; }
    int32 DisabledAlpha() const { return fDisabledAlpha; }
    int32 CountTasks(); // queued and not cancelled; for tests
    int32 SavedCursorShape() const { return fSavedCursorShape.load(); }
    void SetSavedCursorShape(int32 shape) { fSavedCursorShape.store(shape); }
    // True while the user drags the window's edge (PlatformSmoothResize); any thread.
    bool IsResizing() const { return fResizing.load(); }
    void SetResizing(bool resizing) { fResizing.store(resizing); }
    bool HasTaskThread() const { return fTaskThread != nullptr; }
    // Process-wide: the window with this native handle, looked up under the list's mutex
    // and handed to `use` while the mutex is held; false when none is alive.
    static bool WithLiveWindow(uintptr_t nativeHandle,
                               const std::function<void(UIWindowBase*)>& use);

    // Layout pass and attachment (UIWindowLayout.cpp).
    bool RecalculateLayout2(bool immediate);
    bool ContainsElement(const UIElement* element);
    static bool TreeContains(const UIElement* tree, const UIElement* element);
    static void OffsetElementTree(UIWindowBase* window, UIElement* element, PPoint offset);

    // Hit testing (UIWindowHitTest.cpp).
    UIElement* FindElement(PPoint point, bool hover, bool press);
    UIElement* FindDropTarget(PPoint point, uint32 dropType, bool* covered);
    UIElement* FindPopUpHelpElement(PPoint point);
    UIElement* HitTestElement(PPoint point, UIElement* element, int32 depth, int32* outDepth,
                              bool hover, bool press, uint32 dropType);
    UIElement* FindHelpElementIn(PPoint point, UIElement* element, int32 depth, int32* bestDepth,
                                 UIElement** best);

    // Layers (UIWindowLayers.cpp). The records are the window's; a layer_info* is valid only
    // while the layer is in the stack and the window lock is held.
    layer_id AddLayer(UIElement* element, PPoint& position, float opacity, uint32 flags,
                      int32 hint = 0, bool measure = true, uint32 mask = 0, int32 unused = 0);
    void CloseLayer(layer_info* layer, bool deleteElement, bool notify);
    void CloseLayerLocked(layer_info* layer, bool deleteElement);
    void CloseTopModalLayer();
    layer_id FindLayerOf(const UIElement* element);
    layer_info* FindLayer(layer_id id); // window lock held
    int32 CountLayers() const { return fLayers.Count(); }
    layer_info* LayerAt(int32 index) const { return fLayers.ItemAt(index); }
    void SetLayerCloseHandler(layer_id id, LayerHandler handler);
    void SetLayerMask(uint32 mask) { fLayerMask = mask; }
    uint32 LayerMask() const { return fLayerMask; }
    void MoveLayer(layer_info* layer, PPoint point);
    void ResizeLayer(layer_info* layer, float width, float height);
    void InvalidateLayerChange(layer_info* layer, const PRect& oldFrame);
    void RenderLayer(int32 index, const PRect& area);
    // A press on the layer's background: captures the pointer for a move or a corner resize
    // and returns; the drag follows the motion events until the release.
    void DragLayer(layer_info* layer);

    // Layer animations (UIWindowAnimation.cpp).
    task_handle AnimateLayer(layer_id id, uint64 start, uint64 duration, bool fade, float from,
                             float to, int32 unused1, int32 unused2, const PRect& startFrame,
                             const PRect& targetFrame, bool closeAtEnd, bool deleteElement,
                             bool easeOut);
    task_handle FadeOutLayer(layer_id id, float from, const PRect& startFrame,
                             const PRect& targetFrame);
    task_handle AddAnimationTask(uint64 start, uint64 duration,
                                 std::unique_ptr<UILayerAnimation> request);
    void CancelLayerAnimations(layer_id id);
    static bool AnimationStep(void* request, uint64 elapsed);

    // Pointer capture (UIWindowCapture.cpp; UIDrag.h tells the drag's side). From a press
    // (or any call holding the window lock): `drag` gets every motion event of the window
    // until the release, Escape, a lost grab, the native window unmapped or hidden, or the
    // window quitting ends it; `element` (may be null) drops it unheard when it leaves the
    // window. A capture that stands is cancelled first. kCaptureGrabsPointer asks the platform
    // for an explicit grab besides the press's own (X's implicit grab follows the pointer out
    // of the window while a button is held; the explicit one also without a button). False
    // only for a null drag or a window torn down (whose drag heard Ended(kWindowGone)).
    static constexpr uint32 kCaptureGrabsPointer = 0x1;
    bool CapturePointer(UIElement* element, std::unique_ptr<UIDrag> drag, uint32 flags = 0);
    void EndPointerCapture(UIDragEnd how = UIDragEnd::kCancelled);      // its Ended follows
    bool HasPointerCapture() const { return fCapture.drag != nullptr; } // window lock held
    UIDrag* CapturedDrag() const { return fCapture.drag.get(); }        // window lock held
    UIElement* CaptureElement() const override;
    void DropPointerCapture() override;
    bool RunDragTask(uint32 serial); // the task of a drag's hold or repeat; task thread

    // Whether a press or a pop-up holds the pointer, so that no pop-up help shows meanwhile.
    bool IsInTrackingLoop() const { return fInTrackingLoop; }
    void SetInTrackingLoop(bool inLoop) { fInTrackingLoop = inLoop; }
    // In-place editing (UIWindowEditing.cpp).
    void StartEditing(const PRect& frame, const char* text, const char* defaultText,
                      EditDoneCallback done, EditKeyCallback key, bool unused, PFont* font,
                      bool flag, int32 options);
    void EndEditing(bool accepted);
    PString GetEditedText();
    int32 EditingState() const { return fEditingState.load(); }
    static void EditingTextChanged(UIInPlaceEditor* editor, char key, void* window);
    static void EditingClosed(UIInPlaceEditor* editor, char key, void* window);

    // The mouse event road (UIWindowEvents.cpp); the application thread as a rule.
    void HandleMouseButton(const MouseButtonEvent* event);
    // `buttons`: the held buttons the move's event reported (bits 1, 2, 4); -1 unknown.
    void HandleMouseMove(int32 x, int32 y, PMessage* dragMessage, int32 buttons = -1);
    // The pointer left the window at (x, y), outside it: the element under it hears it
    // exited, a pop-up help goes, and the next move in runs the hover road in full.
    void HandlePointerLeft(int32 x, int32 y);
    void AddGlobalListener(UIElement* element, uint32 lists); // UIGlobalListener bits
    // Whether the native window shows: false from the platform's report that it, or the
    // host's window it is embedded in, was unmapped, until it reports both mapped again (a
    // new native window starts shown). Any thread reads it; the platform reports it under the
    // window lock, and the kListenShown listeners hear each change.
    bool IsNativeWindowShown() const { return fNativeShown.load(std::memory_order_acquire); }
    void NoteNativeWindowShown(bool shown);
    PPoint LastPressPoint() const { return fLastPressPoint; }
    // What the event road knows of the pointer, without asking the platform (window lock).
    // Where the last move it handled left the pointer; false when none came since the
    // pointer last left the window.
    bool LastPointer(PPoint* point) const;
    // The buttons held (bits 1, 2, 4) as the move being handled reports them; where no move
    // is being handled or it does not tell, 1 while a press waits for its release, else 0.
    int32 HeldButtons() const;
    // Keys (UIWindowEvents.cpp): a modifier key runs the hover road again at the pointer;
    // any other press posts '_KYD' to the looper. `modifiers` are the event's bits 1-8.
    bool HandleKeyDown(int32 kitCode, int32 modifiers);
    bool HandleKeyUp(int32 kitCode, int32 modifiers);

    // Pop-up help state. The bubble itself is made by the widget set (ShowPopUpHelp);
    // HidePopUpHelp fades a shown bubble out and closes it.
    void SetPopUpHelpMode(int32 mode) { fHelpMode = mode; } // 0 off, 2 bubbles
    int32 PopUpHelpMode() const { return fHelpMode; }
    void NotePopUpHelpShown(layer_id bubble, const PRect& rect, PPoint point, UIElement* element);
    void HidePopUpHelp();
    bool IsPopUpHelpShown() const { return fHelpShown; }
    UIElement* PopUpHelpElement() const { return fHelpElement; }

    // Drawing and invalidation (UIWindowDrawing.cpp).
    void Invalidate(PRect& rect, int32 immediate); // writes the clipped rectangle back
    void InvalidateAll();
    void DrawRect(PRect rect); // window lock held
    // What is pending, drawn and shown now where the platform can (CanDrawImmediately), as a
    // pointer loop wants before it waits on the pointer; otherwise left for the next pass.
    void DrawPendingNow();
    void SetSurfaceSize(int32 width, int32 height);
    void DrawElementTree(UIElement* element, const PRect& clip, PBitmap* target);
    void DrawElementTreeToLayer(PBitmap* target, UIElement* element);
    bool DrawWindowCallback(); // true when it drew; the platform then shows the surface
    void SetDrawingClip(const PRect& clip, UIElement* element);
    const PRect& DirtyRect() const { return fDirtyRect; } // the box around what is pending
    bool IsDirty() const { return fDirty; }
    // The separate rectangles pending, and those drawn since the last TakeDrawnAreas: a
    // platform that shows only what changed copies these (whole pixels, disjoint).
    const UIDirtyAreas& DirtyAreas() const { return fDirtyAreas; }
    UIDirtyAreas TakeDrawnAreas(); // window lock held
    int32 PaintBlockCounter() const { return fPaintBlock; }

protected:
    bool TryLockWindow(); // false when dead or refused; true: unlock once
    // Stores the limits in one step; false when they were these already.
    bool ReplaceSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);

    // Borrowed; cleared when it leaves. Atomic: the event road sets and clears it on the
    // window's thread without the window lock, while Quit and element removal read it.
    std::atomic<UIElement*> fMouseDownElement{nullptr};
    UIElement* fHoverElement = nullptr;
    TList<UIElement*> fMoveListeners; // borrowed; each leaves through RemoveGlobalListener
    TList<UIElement*> fDownListeners;
    TList<UIElement*> fUpListeners;
    TList<UIElement*> fShownListeners;
    std::atomic<bool> fNativeShown{true};

private:
    friend class UIDrag;                     // its hand-over
    void DrawImmediately(const PRect& rect); // window lock held; CanDrawImmediately said yes
    class LayerDrag;
    struct CallGate {
        std::mutex mutex;
        bool open = true; // guarded by mutex
    };
    struct LayoutState {
        bool rootRequested = false;
        bool layersRequested = false;
        UIElement* element = nullptr;
        int32 mode = 0;
        PPoint size;
        float minWidthOverride = 0;
        float minHeightOverride = 0;
    };

    // Set by the destructor; the press road checks it after MouseDown.
    static std::atomic<UIWindowBase*> sWindowBeingDestroyed;

    static int32 TaskThreadEntry(void* window);
    void TaskThreadMain();
    // `periodPass`: the pass the period brought, which runs every task that is due; any other
    // pass (queued work ended the pause) runs only tasks that have not run yet and the
    // sleeping ones a raised wake calls.
    void RunDueTasks(bool periodPass);
    std::function<bool(const std::function<void()>&)> TimerDoor(); // see TimerQueue
    bool StartTaskThreadLocked();                                  // task lock held
    void WakeTaskThread();
    // When the next pass is due (now at the earliest), -1 when no task would run in any pass
    // (none queued, or all asleep). `everyPass`: a task runs in every period pass. Task lock.
    int64 NextTaskTimeLocked(int64 now, int64 nextTick, bool ticking, bool* everyPass) const;
    // The task runs in this pass (not looking at its start or cancel mark). Task lock.
    static bool TaskCalled(const UIWindowTask& task, bool raised, bool periodPass, uint64 now);
    // A task would run in this pass: queued, due, and awake (or not yet started, in a pass
    // between the period's).
    bool TaskDue(bool periodPass);
    task_handle QueueTask(std::unique_ptr<UIWindowTask> task, uint64 delay = 0);
    void StopTaskThread();
    void RemoveTaskLocked(int32 index);
    // One dirty area: the tree, then the layers; `rendered` marks the layers whose buffers
    // this pass already rendered (the first `cached` of them are tracked).
    void DrawArea(const PRect& rect, PBitmap* target, bool* rendered, int32 cached);
    void SweepCancelledTasksLocked();
    void InsertLayerLocked(layer_info* layer);
    void BringLayerForward(layer_info* layer);
    void ResetOpener(layer_info* layer);
    void ClearPointerReferencesInto(UIElement* element);
    void FreeLayer(layer_info* layer);
    UIElement* FindElementLocked(PPoint point, bool hover, bool press);
    bool LayerTakesPart(const layer_info* layer, bool exactMask) const;
    void CloseModalChain(layer_info* modal);
    void LayOutLayers();
    bool StillInWindowLocked(const UIElement* element);
    // The capture's road (UIWindowCapture.cpp); window lock held.
    UIPointerSample SampleAt(PPoint point, int32 buttons) const;
    void CallDrag(const std::function<void()>& call); // a call into the drag, counted
    bool DeliverCapturedMove(PPoint point, int32 buttons);
    void FinishCapture(UIDragEnd how, UIPointerSample at); // `at` copied: it may be the drag's
    void HandOverCapture(UIDrag* from, std::unique_ptr<UIDrag> next); // UIDrag::HandOver
    std::unique_ptr<UIDrag> TakeCapture(); // the state cleared, the platform released
    void DeliverRelease(UIElement* element, PPoint point); // window lock held
    void HandleMouseButtonLocked(const MouseButtonEvent* event);

    uint32 fFlags;
    PRect fFrameGiven;
    PApplication* fApplication = nullptr;
    std::shared_ptr<CallGate> fCallGate = std::make_shared<CallGate>(); // shared with queued calls
    PLooper* fAuxiliaryLooper = nullptr;                                // owned
    std::atomic<rnd_context*> fRandomState{nullptr};                    // borrowed
    UIElement* fMessageTarget = nullptr;                                // borrowed
    PLooperLock fWindowLock;
    mutable std::mutex fSizeLimitsMutex;
    float fSizeLimits[4] = {-1, -1, -1, -1}; // max w, max h, min w, min h; fSizeLimitsMutex
    std::atomic<bool> fAlive{true};
    std::atomic<bool> fQuittingWindow{false};
    PPoint fRequestedOrigin{-1, -1};
    PPoint fRequestedSize{0, 0};
    bool fLaidOut = false;

    PRect fDirtyRect;
    UIDirtyAreas fDirtyAreas;
    UIDirtyAreas fDrawnAreas;
    bool fDirty = true;
    int32 fPaintBlock = 0;
    PRect fDrawingClip;
    UIElement* fDrawingElement = nullptr;
    uint32 fDisabledTint = 0;
    int32 fDisabledAlpha = 128;

    QuitHandler fQuitHandler;
    ActivationHandler fActivationHandler;
    UIElement* fRoot = nullptr; // owned

    std::mutex fTimerQueueMutex;
    PTimerQueue* fTimerQueue = nullptr;       // owned; made on first use
    PTimerQueue* fWidgetTimerQueue = nullptr; // owned; made on first use

    // The running capture; window lock.
    struct CaptureState {
        enum Pending : int32 { kNothingPending, kEndPending, kDropPending };
        std::unique_ptr<UIDrag> drag; // owned
        UIElement* element = nullptr; // borrowed; the drag goes when it leaves the window
        uint32 serial = 0;            // names this capture to its task
        bool fromPress = false;       // began with a button held
        bool platformHeld = false;    // PlatformCapturePointer was called
        int32 calls = 0;              // calls into the drag in progress
        Pending pending = kNothingPending;
        UIDragEnd pendingHow = UIDragEnd::kCancelled;
    };
    CaptureState fCapture;
    // Drags that gave up the pointer inside one of their own calls, deleted once the
    // outermost call into a drag has returned; window lock.
    std::vector<std::unique_ptr<UIDrag>> fRetiredDrags;
    uint32 fCaptureSerial = 0;
    UIPointerSample fPressSample; // the press being handled, while fInPress
    bool fInPress = false;

    std::atomic<bool> fInTrackingLoop{false};

    TList<UIWindowTask*> fTasks;    // owns its tasks, oldest first; fTaskLock
    PLooperLock fTaskLock;          // never gated
    PThread* fTaskThread = nullptr; // owned; made by the first task
    std::atomic<bool> fTaskThreadQuit{false};
    bool fRunningTasks = false;           // inside RunDueTasks; fTaskLock
    std::atomic<uint32> fTaskThreadID{0}; // set by the task thread as it starts
    std::shared_ptr<UIWindowTaskWake> fTaskWake = std::make_shared<UIWindowTaskWake>();

    TList<layer_info*> fLayers; // owns its records, bottom first; window lock
    uint32 fLayerMask = 0;
    LayoutState fLayout;

    PPoint fLastPressPoint{0, 0};
    int32 fLastPointerX = INT32_MIN; // no move handled yet
    int32 fLastPointerY = INT32_MIN;
    int32 fMoveButtons = -1; // the held buttons of the move on the hover road; -1 unknown
    int32 fHelpMode = 0;
    bool fHelpShown = false;
    layer_id fHelpLayer = 0;
    PRect fHelpRect;
    PPoint fHelpPoint;
    UIElement* fHelpElement = nullptr; // borrowed
    std::atomic<int32> fSavedCursorShape{0};
    std::atomic<bool> fResizing{false};

    PLooperLock fEditingLock;
    std::atomic<int32> fEditingState{0};      // 0 none, 1 editing, 2 closing
    EditDoneCallback fEditDone;               // fEditingLock
    EditKeyCallback fEditKey;                 // fEditingLock
    std::unique_ptr<UIInPlaceEditor> fEditor; // fEditingLock
    // A start that came while an edit was closing: the close opens it once it has finished.
    struct PendingEdit {
        UIInPlaceEditorSetup setup;
        EditDoneCallback done;
        EditKeyCallback key;
    };
    std::mutex fPendingEditMutex;              // also orders the closing state's end
    std::unique_ptr<PendingEdit> fPendingEdit; // fPendingEditMutex
    void BeginEditing(const UIInPlaceEditorSetup& setup, EditDoneCallback done,
                      EditKeyCallback key); // ends an open edit, keeps a start while closing
    void OpenEditing(const UIInPlaceEditorSetup& setup, EditDoneCallback done, EditKeyCallback key);
};
