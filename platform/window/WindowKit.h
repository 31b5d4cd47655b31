// WindowKit.h — our window kit: application windows with draw callbacks, a canvas and
// virtual event calls, over a WindowBackend each, and the application loop that serves them.
//
// Everything a KitWindow does runs on the kit's application thread, except Redraw and
// WindowKit::Wake, which any thread may call: they set a flag and write the kit's wake
// descriptor (an eventfd), and the application thread does the work in its next Dispatch.
// Who runs Dispatch: the host's run loop, which polls the kit's one ReadyDescriptor and calls
// Dispatch when it is readable (or from a timer), or the kit's own event thread when the host
// offers no run loop. There is no renderer thread: draw callbacks run inside Dispatch and the
// frame is presented from there.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"
#include "platform/window/WindowBackend.h"

class KitTextEditor;
class KitWindow;
class WindowKit;

// Sees every event the kit hands any of its windows before the window does, and hears when a
// window stops showing: what a pop-up menu open over the kit's windows needs, with no loop of
// its own. One a kit at most; application thread.
class KitEventFilter {
public:
    virtual ~KitEventFilter() = default;
    // True: the event was the filter's, and the window hears nothing of it.
    virtual bool FilterEvent(KitWindow* window, const WindowEvent& event) = 0;
    // The window was hidden, lost its native window or left the kit.
    virtual void WindowGone(KitWindow* window) = 0;
    // The window through whose door `window`'s events go (its RunEventCall): the one that
    // opened a window of the filter's own, else null for `window` itself.
    virtual KitWindow* DoorFor(KitWindow* window) { return nullptr; }
};

// What the draw callbacks draw into: a buffer of the window's size that the kit presents.
class KitCanvas {
public:
    void SetColor(uint32 argb) { fColor = argb; }
    void SetBlendAmount(float amount) { fBlend = amount; }
    // Copies a 32-bit image (width x height, `bytes` = height x width x 4, no padding) with
    // its top-left corner at (x, y), clipped to the canvas; the colour white at full blend
    // leaves it unchanged, which is the only form the window uses.
    void DrawImage(const uint32* pixels, int32 width, int32 height, size_t bytes, int32 x, int32 y);
    // Copies the part (x, y, areaWidth, areaHeight) of an image of the canvas's placing
    // (top-left at the canvas's, no padding) to the same place, clipped to both.
    void DrawImageArea(const uint32* pixels, int32 width, int32 height, int32 x, int32 y,
                       int32 areaWidth, int32 areaHeight);
    // Keeps nothing (the next frame shows it whole); the same size keeps the canvas as it is.
    void Resize(int32 width, int32 height);
    // What the frame being drawn changed. A frame that names no area is shown whole, and so
    // is one after a resize, an exposure or a show (Whole() tells the draw callbacks).
    void BeginFrame(bool whole);
    void EndFrame(); // the frame was shown
    void AddChangedArea(int32 x, int32 y, int32 width, int32 height);
    void ChangeAll() { fWhole = true; }
    bool Whole() const { return fWhole || fBehind; } // what is drawn into it must be all of it
    bool ShowsWhole() const
    {
        return fWhole || (fBehind && fShownFrom == nullptr) || fAreas.empty();
    }
    const std::vector<WindowArea>& ChangedAreas() const { return fAreas; }
    // The canvas's own pixels: black wherever nothing was drawn since the last resize.
    const uint32* Pixels() const;
    // What the canvas's own pixels take: nothing until something is drawn into it, and
    // nothing again once a frame was shown from elsewhere (they would be drawn whole anew).
    size_t StorageBytes() const { return fCapacity * sizeof(uint32); }
    // This frame is shown from `pixels` (the canvas's size, no padding), which stay valid until
    // the frame is shown, instead of from the canvas: a window whose finished frame already
    // lies in a buffer of its own spares the copy. The canvas's own pixels fall behind; the
    // next frame drawn into it is shown whole (Whole() says so).
    void ShowFrom(const uint32* pixels);
    const uint32* ShownPixels() const { return fShownFrom != nullptr ? fShownFrom : Pixels(); }
    // The buffer this frame is shown from holds just what the last frame shown from it held:
    // unless the native window is owed the whole frame or an area is named, the frame
    // presents nothing.
    void ShowUnchanged() { fUnchanged = true; }
    bool PresentsNothing() const
    {
        return fUnchanged && fShownFrom != nullptr && !fWhole && fAreas.empty();
    }
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }

private:
    // The pixels to write into, made on the first write after a resize: black, unless the
    // write covers the whole canvas and so sets every pixel itself.
    uint32* Storage(bool coversAll) const;

    mutable std::unique_ptr<uint32[]> fPixels; // fCapacity pixels, the first width x height used
    mutable size_t fCapacity = 0;
    mutable bool fHasPixels = false; // fPixels holds this size's frame
    std::vector<WindowArea> fAreas;
    const uint32* fShownFrom = nullptr;
    bool fBehind = false;    // the canvas's pixels are older than what was shown
    bool fUnchanged = false; // this frame's buffer is as the last frame shown from it
    int32 fWidth = 0;
    int32 fHeight = 0;
    bool fWhole = true;
    uint32 fColor = 0xFFFFFFFF;
    float fBlend = 1;
};

struct KitPointerEvent {
    float x = 0; // logical pixels; times PixelScale gives surface pixels
    float y = 0;
    int32 button = 0; // 1 primary, 2 secondary, 3 middle; held bits for moves
    int32 modifiers = 0;
    int32 clicks = 0; // repeat-click count of a press
    float dx = 0;     // wheel deltas
    float dy = 0;
};

class KitWindow {
public:
    using DrawCallback = std::function<void(KitCanvas& canvas)>;
    using CloseRequestCallback = std::function<bool()>; // false keeps the window open

    explicit KitWindow(std::unique_ptr<WindowBackend> backend);
    virtual ~KitWindow(); // closes the native window and leaves its kit

    // Creation and showing.
    void SetTitle(const char* title);
    const PString& Title() const { return fTitle; }
    void SetFrameBounds(int32 x, int32 y, int32 width, int32 height); // native window too
    int32 Show(int32 x, int32 y, int32 width, int32 height);          // creates it when needed; kOK
    int32 ShowEmbedded(uintptr_t parent);                             // inside a host's window
    void Show();
    void Hide();
    void CloseNativeWindow();
    bool HasNativeWindow() const;
    bool IsShown() const { return fShown; }
    uintptr_t NativeHandle() const;
    void SetDecoration(int32 decoration) { fDecoration = decoration; }
    int32 Decoration() const { return fDecoration; }
    void SetAlwaysOnTop(bool onTop);
    bool IsAlwaysOnTop() const { return fAlwaysOnTop; }
    void SetMinimumSize(int32 width, int32 height);
    float PixelScale() const { return 1; }
    int32 X() const { return fX; }
    int32 Y() const { return fY; }
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }
    WindowBackend* Backend() const { return fBackend.get(); }
    WindowKit* Kit() const { return fKit; }

    // Drawing. Redraw may come from any thread; the draw happens in the kit's Dispatch.
    void ClearDrawCallbacks() { fDrawCallbacks.clear(); }
    void AddDrawCallback(DrawCallback callback) { fDrawCallbacks.push_back(std::move(callback)); }
    void Redraw();
    bool IsRedrawPending() const { return fRedrawPending.load(); }
    void DrawNow(); // the callbacks into the canvas, then the canvas to the screen
    // What the backend offers for frames drawn in memory the server maps (WindowBackend's
    // ShareFrameMemory, AwaitFrameReads and AwaitFrameReadsIn); nothing without a native
    // window. With a text editor drawing over the frame every read is awaited.
    void ShareFrameMemory(const SharedFrameMemory* memory, int32 width, int32 height);
    void AwaitFrameReads();
    void AwaitFrameReadsIn(const WindowArea* areas, int32 count);
    const KitCanvas& Canvas() const { return fCanvas; }

    // Focus and close requests.
    void RequestKeyboardFocus();
    void SetAcceptsKeyboardFocus(bool accepts) { fAcceptsFocus = accepts; }
    bool AcceptsKeyboardFocus() const { return fAcceptsFocus; }
    void AddCloseRequestCallback(CloseRequestCallback callback);
    void SetCursor(const WindowCursorImage& cursor);
    // The backend's pointer capture (WindowBackend::CapturePointer); nothing without a
    // native window. A capture lost comes as PointerCaptureLost.
    bool CapturePointer(bool grab);
    void ReleasePointer();

    // Text editors over the window (borrowed; an editor leaves before it is deleted). The
    // focused one gets every key first; the rest go on to KeyPressed. They are drawn after
    // the draw callbacks, in the order they were added.
    void AddTextEditor(KitTextEditor* editor);
    void RemoveTextEditor(KitTextEditor* editor); // also ends its focus
    void FocusTextEditor(KitTextEditor* editor);  // asks the backend for the keyboard focus
    KitTextEditor* FocusedTextEditor() const { return fFocusedEditor; }
    int32 CountTextEditors() const { return int32(fTextEditors.size()); }

    // Dragging out: the window hands the kit a path to drag (a file, or a pseudo path of this
    // process) and the kit starts the system's drag at once, replacing one that runs. The
    // flag stays up until the drag ends (DragSourceEnded follows; at once when the backend
    // cannot drag) or the window clears it.
    void SetDragSource(const char* path, const WindowCursorImage* cursor = nullptr);
    void ClearDragSource() { fDragOutPending = false; }
    bool IsDragSourcePending() const { return fDragOutPending; }
    const PString& DragSourcePath() const { return fDragPath; }

    // Events: every backend event pending, in order, then a pending draw. True when there
    // was at least one event. HandleEvent offers the event to the kit's filter first.
    bool DispatchEvents();
    // Every event reaches the event calls below through here, also from a pointer loop's
    // message pump, and always inside RunEventCall.
    void HandleEvent(const WindowEvent& event);

protected:
    // The one door of the event calls: `deliver` makes the call. A window whose contents
    // other threads share takes their lock here and delivers under it, so that no event call
    // runs without it, or drops the event (the window is being torn down).
    virtual void RunEventCall(const std::function<void()>& deliver) { deliver(); }

    // The event calls, on the application thread.
    virtual void Resized() {}
    virtual void FocusChanged(bool focused) {}
    virtual void PointerEntered(const KitPointerEvent& event) {}
    virtual void PointerExited(const KitPointerEvent& event) {}
    virtual void PointerPressed(const KitPointerEvent& event) {}
    virtual void PointerReleased(const KitPointerEvent& event) {}
    virtual void PointerMoved(const KitPointerEvent& event) {}
    virtual void PointerDragged(const KitPointerEvent& event) {}
    virtual void PointerCaptureLost() {}
    virtual bool Wheel(const KitPointerEvent& event) { return false; }
    virtual bool KeyPressed(int32 key, int32 modifiers) { return false; }
    virtual bool KeyReleased(int32 key, int32 modifiers) { return false; }
    // Files dragged over the window from elsewhere. A window that does not accept files, or
    // takes one file only and is offered several, hears nothing of the drag. A drop always
    // comes after FilesEntered.
    virtual bool AcceptsFiles() const { return false; }
    virtual bool AcceptsSeveralFiles() const { return false; }
    virtual void FilesEntered(const std::vector<PString>& paths, float x, float y) {}
    virtual void FilesMoved(float x, float y) {}
    virtual void FilesExited() {}
    virtual void FilesDropped(const std::vector<PString>& paths, float x, float y) {}
    virtual void DragSourceEnded() {}
    // The native window, or the host's window it is embedded in, was unmapped (false), or
    // both are mapped again (true): while hidden nothing the window draws is seen.
    virtual void ShownChanged(bool shown) {}

private:
    friend class WindowKit;

    bool TakesFiles(const std::vector<PString>& paths) const;
    void TellFilterGone();
    void DeliverEvent(const WindowEvent& event);

    std::unique_ptr<WindowBackend> fBackend;
    WindowKit* fKit = nullptr; // borrowed; set by WindowKit::AddWindow
    PString fTitle;
    int32 fX = 0;
    int32 fY = 0;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fDecoration = 0;
    bool fAlwaysOnTop = false;
    bool fShown = false;
    bool fAcceptsFocus = false;
    bool fPressed = false;
    bool fFilesInside = false;    // a file drag passes over the window
    bool fDragOutPending = false; // a drag out waits for the kit or is running
    bool fDragRunning = false;    // the backend's drag is running
    PString fDragPath;
    std::atomic<bool> fRedrawPending{false};
    bool fWholePending = true; // the native window needs the whole frame (shown, exposed)
    std::vector<DrawCallback> fDrawCallbacks;
    std::vector<CloseRequestCallback> fCloseCallbacks;
    std::vector<KitTextEditor*> fTextEditors; // borrowed
    KitTextEditor* fFocusedEditor = nullptr;  // one of fTextEditors or null
    KitCanvas fCanvas;
};

class WindowKit {
public:
    WindowKit();  // makes the wake descriptor
    ~WindowKit(); // stops the event thread; the windows must have left

    int32 WakeDescriptor() const { return fWakeDescriptor; }
    void Wake(); // any thread
    // Runs on the application thread at the start of every Dispatch after a wake (the
    // application's due calls); true when it ran something.
    void SetWakeHandler(std::function<bool()> handler);
    // Application thread, after a Dispatch that handed a window at least one event or whose
    // wake handler ran something: what the application does once the user, or a call that
    // came through the queue (a dialog's result), may have changed what it shows.
    void SetEventHandler(std::function<void()> handler);
    // What the event thread asks before it sleeps: the milliseconds until the application
    // next has something due without an event (-1: nothing; it then sleeps until an event
    // or a Wake). Without one the thread sleeps until an event or a Wake.
    void SetDeadlineHandler(std::function<int64()> handler);
    void AddWindow(KitWindow* window); // application thread; borrowed
    void RemoveWindow(KitWindow* window);
    // The filter, owned from here on (null: none); it goes before the kit's windows do.
    // Application thread.
    void SetEventFilter(std::unique_ptr<KitEventFilter> filter);
    KitEventFilter* EventFilter() const { return fFilter.get(); }
    int32 CountWindows() const;
    // Application thread: the wake handler, then every window's events and pending draw.
    void Dispatch();
    // One pending event of any window, for a message pump inside a pointer loop; the caller
    // hands it to window->HandleEvent. Application thread; false: none pending.
    bool TakeEvent(KitWindow** window, WindowEvent* event);
    // The descriptors to poll: the wake descriptor first, then each window's.
    std::vector<int32> Descriptors() const;
    // One descriptor for a host's run loop to watch, the same for the kit's life (made at the
    // first call; -1 when the system refused): readable whenever Dispatch has work, that is
    // a Wake, an event on any window's connection (pop-ups come and go with connections of
    // their own), events a backend already read off its connection, or the deadline
    // handler's next due time come. The kit keeps what it watches up to date itself, after
    // every Dispatch and as windows join and leave, so the run loop's own set never changes.
    // Application thread.
    int32 ReadyDescriptor();

    // The kit's own event thread, for hosts without a run loop: it calls `started` once,
    // then sleeps in a poll of the descriptors (until an event, a Wake or the deadline
    // handler's next due time) and dispatches, until StopEventThread.
    void StartEventThread(std::function<void()> started);
    void StopEventThread(); // not from the event thread itself
    bool HasEventThread() const { return fThread.joinable(); }

    // How long the event thread's next poll may sleep, in milliseconds (-1: until woken);
    // 0 when a backend already holds events. Application thread.
    int32 NextPollTimeout();
    int64 DispatchCount() const { return fDispatches.load(); } // passes of the event thread

private:
    struct Watched {
        KitWindow* window; // borrowed; the record goes when the window leaves
        int32 descriptor;
    };

    void DrainWake();
    void WaitForWork();
    void FollowConnections(); // fWatchMutex held
    void FollowWork();        // after a Dispatch: connections, queued events, the due timer
    void ArmDueTimer(int64 milliseconds); // fWatchMutex held; -1 disarms

    int32 fWakeDescriptor = -1;
    std::mutex fWatchMutex;        // the watch set below; taken before fMutex
    int32 fReadyDescriptor = -1;   // an epoll set: the wake, the due timer, the connections
    int32 fDueTimer = -1;          // a timerfd for the next due call
    bool fDueArmed = false;        // fDueTimer runs, for fDueAt
    int64 fDueAt = 0;              // monotonic microseconds
    std::vector<Watched> fWatched; // the connections in fReadyDescriptor
    mutable std::mutex fMutex;     // fWindows and the handlers
    std::vector<KitWindow*> fWindows;
    std::function<bool()> fWakeHandler;
    std::function<void()> fEventHandler;
    std::function<int64()> fDeadlineHandler;
    std::unique_ptr<KitEventFilter> fFilter; // application thread
    std::atomic<int64> fDispatches{0};
    std::thread fThread;
    std::atomic<bool> fStopThread{false};
};
