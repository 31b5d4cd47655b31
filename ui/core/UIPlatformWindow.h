// UIPlatformWindow.h — the window of the interface on a screen: a UIWindowBase whose
// platform operations go through our window kit (UIApplicationKit), with its software
// surface and the kit window (UIApplicationWindow) that turns kit events into the event road.
//
// Threads: the kit window is made, changed and deleted on the application thread only; an
// operation called elsewhere queues its kit work there (RunOnApplicationThread) and returns,
// except construction and DeleteWindow, which wait for it. What other threads need to know
// about the kit window (its size, handle, focus) is mirrored in atomics here.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/PMessage.h"
#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIWindowBase.h"

class PApplication;
class SharedFrameMemory;
class UIApplicationKit;
class UIApplicationWindow;

// Behaviour bits of the constructor (the window flags) read here.
constexpr uint32 kWindowEmbedded = 0x400000;   // no native window until Embed or OpenWindow
constexpr uint32 kWindowNoActivate = 0x20000;  // not raised over others, never activated
constexpr uint32 kWindowDecorationBits = 0x30; // neither set: the kit's decoration 1
constexpr uint32 kPlugInWindowBehaviour = 0x60003F;

class UIPlatformWindow : public UIWindowBase {
public:
    // The window type and `parent` are not used: every window starts as a kit window of its
    // own; an embedded one goes into its host window through Embed. Without a kit for
    // `application` the window stays headless (no kit window, surface only).
    UIPlatformWindow(const PRect& frame, const char* name, const char* title, int32 windowType,
                     uint32 behaviour, void* parent, PApplication* application);
    ~UIPlatformWindow() override; // DeleteWindow (from Quit) has removed the kit window

    // Platform operations.
    PRect Bounds() override;
    PRect Frame() override;
    void MoveTo(PPoint point) override;
    bool ResizeTo(float width, float height, bool invalidate) override;
    // The host sized the window it embeds this one in (or, offscreen, the view): the window
    // takes that size now, asking nobody, and has it when this returns.
    void FollowHostSize(float width, float height);
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) override;
    PString Title() override;
    void SetTitle(const char* title) override;
    void Activate() override;
    void SetAlwaysOnTop(bool onTop) override;
    void OpenWindow() override;
    void Hide() override;
    bool IsInputBlocked() override { return fInputBlocked.load(); }
    bool HasKeyboardFocus() override { return fHasFocus.load(); }
    void SetActive(bool active) override;
    void AllocateSurface(int32 width, int32 height) override;
    PBitmap* GetSurface() override;
    void RequestRedraw(PRect area) override;
    // The draw-now road: on the kit's thread, with a native window shown and no layout
    // pending, an immediate invalidation (a button's press) is drawn and sent to the server at
    // once, before the click's operation runs; anywhere else it waits for the next pass.
    bool CanDrawImmediately() override;
    void PrepareImmediateDrawing() override; // names the surface to the kit window
    // The kit window's pointer capture, on the application thread (queued there from others).
    void PlatformCapturePointer(bool grab) override;
    void PlatformReleasePointer() override;
    // Waits out the server's reads of the shared surface where the areas lie.
    void PrepareSurfaceAreas(const UIDirtyAreas& areas) override;
    void FlushImmediateDrawing(PRect area) override;
    void DeleteWindow() override;
    uintptr_t GetNativeHandle() override { return fNativeHandle.load(); }
    uintptr_t GetParentHandle() override { return fParentHandle.load(); }
    void GetLargestWindowSize(float* width, float* height) override;
    void SetPlatformCursor(const UICursor* cursor) override;
    // From a press on the window's grip: the pointer is captured and the window follows its
    // motion events, asking the host for each size, until the drag ends; returns at once.
    void PlatformSmoothResize() override;
    void WakeApplicationThread(PApplication* application) override;

    // Embeds the window in a host's native window and shows it (the plug-in view's attach);
    // 0 takes it out again. Any thread; waits for the application thread. kOK or kFailed.
    int32 Embed(uintptr_t parent);
    // Called instead of resizing the kit window while the window is embedded: the host owns
    // the size then and is asked for it (the plug-in view's resize request). Any thread.
    void SetResizeHandler(std::function<void(int32 width, int32 height)> handler);
    // A press at the point, without a release (a test's or a widget's synthetic click).
    void SimulateClick(const PPoint* point);
    // Message boxes over the window; they block the caller.
    int8 AskOkCancel(const char* caption, const char* text);    // 0 OK, -1 otherwise
    bool AskYesNo(const char* caption, const char* text);       // true Yes, false otherwise
    int8 AskYesNoCancel(const char* caption, const char* text); // 0 Yes, 1 No, -1 otherwise
    void Alert(const char* caption, const char* text, bool error);

    UIApplicationWindow* KitWindow() const { return fKitWindow; } // application thread
    UIApplicationKit* ApplicationKit() const { return fKit; }
    int32 AllocatedWidth() const { return fAllocatedWidth; }
    int32 AllocatedHeight() const { return fAllocatedHeight; }
    bool IsActive() const { return fActive; }

    // The pop-up help delay in milliseconds rounded to a power of two (1 below 2).
    static int64 RoundPopUpHelpDelay(int64 milliseconds);

    // Dragging a message out of the window (UIPlatformWindowDrag.cpp). A '_DRP' message
    // drags the path of its first "file" field; any other message is copied into the
    // window's drag message and dragged as its drag token, a pseudo path that only windows
    // of this process take. With an image the process-wide drag cursor is made from it.
    // Nothing without a message, off the kit's thread, or for a '_DRP' without "file".
    // `pointer` is not read.
    void StartDrag(PMessage* message, PBitmap* image, PPoint* hotSpot, void* pointer) override;
    const PMessage& DragMessage() const { return fDragMessage; } // application thread
    const PMessage& DropMessage() const { return fDropMessage; } // application thread
    // "0x" + the message's address in upper-case hex + ".pmessage".
    static PString DragToken(const PMessage* message);
    // A path that looks like a drag token ("0x" or "/0x" first, ".pmessage" last, 9 bytes
    // at least) and the address it names; false for any other path.
    static bool ParseDragToken(const char* path, uint64* address);
    // Copies the drag message of a window whose kit window exists when `address` is that
    // message's; false (and `into` untouched) otherwise. The address is only compared.
    static bool CopyLiveDragMessage(uint64 address, PMessage* into);

    // The drag cursor: the image with its 3 x 3 corners cleared and its alpha at 7/8, the
    // built-in pointer blended over it with its tip at the hot spot.
    struct DragCursorImage {
        std::vector<uint32> pixels; // 0xAARRGGBB, width x height, rows from the top
        int32 width = 0;
        int32 height = 0;
        int32 hotX = 0;
        int32 hotY = 0;
    };
    // Null for a missing or empty image.
    static std::shared_ptr<const DragCursorImage> CreateDragCursor(const PBitmap* image, int32 hotX,
                                                                   int32 hotY);
    static std::shared_ptr<const DragCursorImage> CurrentDragCursor(); // any thread

private:
    class ResizeDrag; // the grip's drag
    friend class UIApplicationWindow;
    struct CreationRecord;

    void Setup(const PRect& frame, const char* title, uint32 behaviour);
    void CreateKitWindow(const CreationRecord& record); // application thread
    void DeleteKitWindowNow();                          // application thread
    // Runs `work` on the application thread and waits for it; false when it was dropped.
    bool RunAndWait(std::function<void()> work);
    bool OnApplicationThread() const;
    void NoteKitFrame(int32 width, int32 height); // from the kit window, application thread
    // Names the shared surface to the kit window (before anything draws into it; drawing
    // waits for the server's reads where it draws, PrepareSurfaceAreas). Application thread.
    void ShareSurface(UIApplicationWindow& window);

    UIApplicationKit* fKit = nullptr;          // borrowed; null: headless
    UIApplicationWindow* fKitWindow = nullptr; // owned; application thread
    std::mutex fKitWindowMutex;                // guards fKitWindow against Redraw elsewhere
    struct SurfaceRelease {
        size_t bytes; // the pages mapped for the surface
        void operator()(uint32* pixels) const;
    };
    std::unique_ptr<uint32[], SurfaceRelease> fSurfaceBuffer; // owned by the surface's lifetime
    // The surface's pixels instead, where a kit shows the window: memory the X server maps,
    // so a frame reaches it without a copy.
    std::unique_ptr<SharedFrameMemory> fSharedSurface;
    PBitmap fSurface; // borrows fSurfaceBuffer or fSharedSurface
    int32 fAllocatedWidth = 0;
    int32 fAllocatedHeight = 0;
    std::mutex fResizeHandlerMutex;
    std::function<void(int32, int32)> fResizeHandler; // fResizeHandlerMutex
    std::mutex fTitleMutex;
    PString fTitle; // fTitleMutex
    std::atomic<bool> fInputBlocked{true};
    std::atomic<bool> fHasFocus{false};
    bool fActive = false;
    std::atomic<int32> fKitWidth{0};
    std::atomic<int32> fKitHeight{0};
    std::atomic<uintptr_t> fNativeHandle{0};
    std::atomic<uintptr_t> fParentHandle{0};
    std::atomic<int32> fScreenWidth{64000};
    std::atomic<int32> fScreenHeight{64000};
    // Drag and drop, application thread: the drag passing over the window (what 0: none)
    // and the copy of the message this window drags out.
    PMessage fDropMessage;
    PMessage fDragMessage;
    void JoinLiveWindows();  // once the kit window exists
    void LeaveLiveWindows(); // before it goes
};
