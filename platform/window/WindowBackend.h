// WindowBackend.h — one native window as the window kit sees it: open (alone or inside a
// host's parent window), show the frames the software renderer drew, hand out its events.
//
// Two backends: the offscreen one (tests, screenshots; OffscreenBackend.h lets a test inject
// events and read the last frame) and the X11 one (a window of its own connection, embedded
// by XEmbed when a parent window id is given). A backend is used from one thread at a time,
// the kit's application thread; only its event descriptor may be polled from elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

class SharedFrameMemory;

// One event, in the window's logical pixels. Modifier bits: 0x1 shift, 0x2 control, 0x8 alt,
// 0x10 super. Key codes are the kit's (0x4000xxxx for keys without a character).
struct WindowEvent {
    enum class Type : int32 {
        kNone,
        kResized,      // width, height
        kFocusChanged, // focused
        kPointerEntered,
        kPointerExited,
        kPointerPressed,  // x, y, button (1 primary, 2 secondary, 3 middle), clicks
        kPointerReleased, // x, y, button
        kPointerMoved,    // x, y, buttons held in `button` (bits 1, 2, 4)
        kWheel,           // x, y, dx, dy (lines; positive dy scrolls up)
        kKeyPressed,      // key
        kKeyReleased,
        kCloseRequested,
        kExposed, // the window must be drawn again
        // Files dragged from elsewhere: entered (x, y, paths), moved (x, y), exited, dropped
        // (x, y, paths). Paths are absolute and UTF-8.
        kFilesEntered,
        kFilesMoved,
        kFilesExited,
        kFilesDropped,
        kDragEnded, // the drag StartDrag began is over (dropped or cancelled)
        kUnmapped,  // the window, or the host's window it is embedded in, was unmapped
        kMapped,    // both are mapped again after an unmap of either
        // The capture CapturePointer began ended before its release: another grab took the
        // pointer. Sent once a capture, only while one stands.
        kPointerCaptureLost,
    };
    Type type = Type::kNone;
    float x = 0;
    float y = 0;
    int32 button = 0;
    int32 clicks = 0;
    int32 modifiers = 0;
    float dx = 0;
    float dy = 0;
    int32 key = 0;
    int32 width = 0;
    int32 height = 0;
    bool focused = false;
    std::vector<PString> paths;
};

// A pointer image: a standard shape by its X11 cursor-font name, or 32-bit ARGB pixels.
// A rectangle of the window in pixels, for the parts of a frame that changed.
struct WindowArea {
    int32 x = 0;
    int32 y = 0;
    int32 width = 0;
    int32 height = 0;
};

struct WindowCursorImage {
    const char* standardName = nullptr; // "left_ptr", "sb_h_double_arrow", ...
    const uint32* pixels = nullptr;     // width x height, rows from the top
    int32 width = 0;
    int32 height = 0;
    int32 hotX = 0;
    int32 hotY = 0;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    // Opens the native window, hidden. `parent` 0: a top-level window; otherwise the host's
    // window it is embedded in. kOK or kFailed (no display, no such parent).
    virtual int32 Open(int32 x, int32 y, int32 width, int32 height, uintptr_t parent) = 0;
    // Before Open: the next top-level window is a pop-up (a menu), placed exactly where asked,
    // without a frame and outside the window manager's care. Backends without such windows
    // ignore it.
    virtual void SetPopUp(bool popUp) {}
    // A shown pop-up takes every pointer and key event of the screen, reported relative to
    // itself, until it closes; so a press anywhere else reaches whoever shows it. False while
    // another grab holds the pointer (such as the press that opened the menu, until its
    // release): try again later. Backends without grabs answer true and do nothing.
    virtual bool GrabInput() { return true; }
    // Pointer capture, for a drag: until ReleasePointer, every pointer event comes to this
    // window, outside it too, relative to it. A press already captures while its button is
    // held (X's implicit grab); `grab` also takes the pointer explicitly, for a capture that
    // must outlast the button. A capture another grab ends comes as kPointerCaptureLost.
    // False when the explicit grab was refused (the implicit one still holds). Backends
    // without a pointer of their own answer true and do nothing.
    virtual bool CapturePointer(bool grab) { return true; }
    virtual void ReleasePointer() {}
    virtual void Close() = 0; // the native window goes; Open may be called again
    virtual bool IsOpen() const = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void SetBounds(int32 x, int32 y, int32 width, int32 height) = 0;
    virtual void SetMinimumSize(int32 width, int32 height) = 0;
    virtual void SetAlwaysOnTop(bool onTop) = 0;
    virtual void SetCursor(const WindowCursorImage& cursor) = 0;
    virtual void RequestFocus() = 0;
    // Shows `pixels` (0xAARRGGBB, `stride` bytes a row) at the window's top-left corner.
    virtual void Present(const uint32* pixels, int32 width, int32 height, int32 stride) = 0;
    // Shows only `areas` of the frame `pixels` (the whole frame, as for Present): the rest
    // of the window already shows what the frame holds there. Backends that cannot copy
    // parts show the whole frame.
    virtual void PresentAreas(const uint32* pixels, int32 width, int32 height, int32 stride,
                              const WindowArea* areas, int32 count)
    {
        (void)areas;
        (void)count;
        Present(pixels, width, height, stride);
    }
    // The frames to come may lie in `memory` (width x height pixels, no padding; null: none
    // from now on). A backend whose server can map it shows a frame presented from there
    // without copying it, and from then on the server may read it after Present returns:
    // whoever writes into it calls AwaitFrameReads first. The backend never reads it itself,
    // nor keeps the object; the caller names it again whenever it changes.
    virtual void ShareFrameMemory(const SharedFrameMemory* memory, int32 width, int32 height) {}
    // Returns once the server has read every frame presented so far. Backends that copy
    // every frame return at once.
    virtual void AwaitFrameReads() {}
    // Returns once the server has read what was presented of the shared memory wherever
    // `areas` (count of them) lie: the caller writes there next. A frame whose areas the
    // server still reads elsewhere need not wait for it.
    virtual void AwaitFrameReadsIn(const WindowArea* areas, int32 count)
    {
        (void)areas;
        (void)count;
        AwaitFrameReads();
    }
    // Never blocks; false: none pending. Motion events already queued behind each other
    // (the same buttons and modifiers, nothing else between) come as the latest one alone.
    virtual bool NextEvent(WindowEvent& event) = 0;
    // The modifiers of pointer, wheel and key events are those held when the event happened,
    // as the system reported them with it (so no keyboard read need second-guess them).
    virtual bool ReportsModifiers() const { return false; }
    // The pointer in window coordinates and in screen coordinates, and the held buttons
    // (bits 1 primary, 2 secondary, 4 middle). False when the backend cannot tell.
    virtual bool QueryPointer(float* x, float* y, float* screenX, float* screenY,
                              int32* buttons) = 0;
    virtual void ScreenOrigin(int32* x, int32* y) = 0; // the client area's top-left on screen
    virtual uintptr_t NativeHandle() const = 0;        // the X11 window id; 0 when not open
    virtual int32 EventDescriptor() const = 0;         // to poll for events; -1 for none
    // Events already read off the descriptor and waiting in the backend's own queue, which a
    // poll of the descriptor would not report. Application thread; never blocks.
    virtual bool HasQueuedEvents() { return false; }
    virtual void ScreenSize(int32* width, int32* height) = 0;
    // The part of the screen that windows may cover (without the desktop's panels); the
    // whole screen when the desktop does not say.
    virtual void WorkArea(int32* x, int32* y, int32* width, int32* height)
    {
        *x = 0;
        *y = 0;
        ScreenSize(width, height);
    }
    // Starts the system's drag of one path out of the window (a file, or a pseudo path that
    // only this process understands), with `cursor` (null: the window's) as the pointer
    // while it runs; its end comes as kDragEnded. False when the backend cannot drag: then
    // no kDragEnded follows.
    virtual bool StartDrag(const char* path, const WindowCursorImage* cursor) { return false; }
};

std::unique_ptr<WindowBackend> MakeOffscreenBackend();
// Null when the display cannot be opened. `display` null: $DISPLAY.
std::unique_ptr<WindowBackend> MakeX11Backend(const char* display = nullptr);
