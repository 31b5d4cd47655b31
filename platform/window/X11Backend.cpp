// The X11 window backend. Each window opens a display connection of its own, so a window
// can live on whichever thread runs the kit without Xlib's global locking; the connection's
// descriptor is what the kit polls beside its wake descriptor.
//
// Embedding: with a parent window id (the host's "X11EmbedWindowID") the window is created as
// a child of that window and carries the _XEMBED_INFO property, so an XEmbed host maps it
// and passes focus; a host that only reparents sees a plain child window. Frames go out from
// the software surface through memory shared with a local server, or else the socket
// (X11FramePutter.h), only their changed areas (a 24- or 32-bit TrueColor visual; other depths
// show nothing). Click counts come from here: the same button again within 400 ms and 4 px.
// Always on top is the window manager's to grant: an embedded window asks it for the
// top-level window that holds it, the host's.
//
// Files dropped from other programs arrive by XDND (version 5, target side only): the
// window is XdndAware; at the first position of a drag that offers "text/uri-list" it asks
// for the list through the XdndSelection, and once it has the paths the drag becomes
// kFilesEntered, moves and kFilesDropped. The list is read in one piece of at most
// kMaxUriListBytes (an incremental transfer is refused), and only file URIs become paths.
//
// Dragging out (StartDrag, XDND source side): the window owns the XdndSelection, grabs the
// pointer, and tells the XdndAware window under it of the drag; the path goes out as a one
// line uri-list, a pseudo path (the drag token) as "file:///" + the token, which the drop
// side of this process reads back as "/0x...". The release drops on a target that accepted
// and the drag ends with its XdndFinished, or at once when nothing accepted.
//
// Windows that go away under us. Every connection is handed to the kit's error handler
// (X11ErrorTrap.h), so a request on a window someone else destroyed (the host's window, a
// drag source) is an error swallowed, never the end of the process. An embedded window
// watches its parent: once the parent or the window itself is destroyed, nothing is drawn
// or asked of it any more; Close then only frees what was ours.
//
// A connection that breaks (the server killed this client, as xkill does, or went away) is
// no reason to end the host either. Xlib reports it to the process's I/O error handler and
// then to the connection's exit handler, whose default exits; this connection's own exit
// handler only notes it and returns, which leaves the connection dead but harmless (every
// call on it returns at once). The next event request then closes the connection: the window
// is gone with it, its descriptor is -1 (the host's run loop is told to forget it), Open
// fails, and the kit's window and whatever it shows live on until they are closed. A new
// window gets a new backend and a connection of its own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "framework/Status.h"
#include "platform/window/SharedFrameMemory.h"
#include "platform/window/UriList.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/X11ErrorTrap.h"
#include "platform/window/X11FramePutter.h"
#include "platform/window/X11PropertyData.h"

namespace {

constexpr long kEventMask = ExposureMask | StructureNotifyMask | FocusChangeMask | EnterWindowMask |
                            LeaveWindowMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | KeyPressMask | KeyReleaseMask;
constexpr int64 kDoubleClickMicroseconds = 400000;
constexpr int32 kDoubleClickDistance = 4;
constexpr long kXdndVersion = 5;
constexpr long kMaxOfferedTypes = 256; // of a source's XdndTypeList

// The atoms of the drop protocol, interned once a connection.
struct DndAtoms {
    Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0;
    Atom selection = 0, typeList = 0, actionCopy = 0, uriList = 0, incr = 0, property = 0;
    Atom targets = 0;

    void Intern(Display* display)
    {
        aware = XInternAtom(display, "XdndAware", False);
        enter = XInternAtom(display, "XdndEnter", False);
        position = XInternAtom(display, "XdndPosition", False);
        status = XInternAtom(display, "XdndStatus", False);
        leave = XInternAtom(display, "XdndLeave", False);
        drop = XInternAtom(display, "XdndDrop", False);
        finished = XInternAtom(display, "XdndFinished", False);
        selection = XInternAtom(display, "XdndSelection", False);
        typeList = XInternAtom(display, "XdndTypeList", False);
        actionCopy = XInternAtom(display, "XdndActionCopy", False);
        uriList = XInternAtom(display, "text/uri-list", False);
        incr = XInternAtom(display, "INCR", False);
        property = XInternAtom(display, "KESTROVA_DROPPED_URIS", False);
        targets = XInternAtom(display, "TARGETS", False);
    }
};

int32 MapModifiers(unsigned int state)
{
    int32 bits = 0;
    if ((state & ShiftMask) != 0)
        bits |= 0x1;
    if ((state & ControlMask) != 0)
        bits |= 0x2;
    if ((state & Mod1Mask) != 0)
        bits |= 0x8;
    if ((state & Mod4Mask) != 0)
        bits |= 0x10;
    return bits;
}

int32 MapButtons(unsigned int state)
{
    int32 bits = 0;
    if ((state & Button1Mask) != 0)
        bits |= 1;
    if ((state & Button3Mask) != 0)
        bits |= 2;
    if ((state & Button2Mask) != 0)
        bits |= 4;
    return bits;
}

// The kit's key code of an X11 key symbol: characters as themselves, the rest in 0x4000xxxx.
int32 KitKeyCode(KeySym symbol)
{
    if (symbol >= XK_F1 && symbol <= XK_F12)
        return int32(0x40000002 + (symbol - XK_F1));
    if (symbol >= XK_F13 && symbol <= XK_F15)
        return int32(0x40000030 + (symbol - XK_F13));
    struct Entry {
        KeySym symbol;
        int32 code;
    };
    static constexpr Entry kTable[] = {
        {XK_Return, 10},
        {XK_KP_Enter, 10},
        {XK_BackSpace, 8},
        {XK_Tab, 9},
        {XK_Escape, 27},
        {XK_Print, 0x4000000E},
        {XK_Scroll_Lock, 0x4000000F},
        {XK_Pause, 0x40000010},
        {XK_Insert, 0x40000011},
        {XK_Home, 0x40000012},
        {XK_Prior, 0x40000013},
        {XK_Delete, 0x40000014},
        {XK_End, 0x40000015},
        {XK_Next, 0x40000016},
        {XK_Right, 0x40000017},
        {XK_Left, 0x40000018},
        {XK_Down, 0x40000019},
        {XK_Up, 0x4000001A},
        {XK_Control_L, 0x4000009B},
        {XK_Shift_L, 0x4000009C},
        {XK_Alt_L, 0x4000009D},
        {XK_Control_R, 0x4000009F},
        {XK_Shift_R, 0x400000A0},
        {XK_Alt_R, 0x400000A1},
    };
    for (const Entry& entry : kTable) {
        if (entry.symbol == symbol)
            return entry.code;
    }
    if (symbol >= 0x20 && symbol <= 0x7E)
        return int32(symbol);
    return 0;
}

int64 NowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned int CursorFontShape(const char* name)
{
    struct Entry {
        const char* name;
        unsigned int shape;
    };
    static constexpr Entry kTable[] = {
        {"left_ptr", XC_left_ptr},
        {"sb_h_double_arrow", XC_sb_h_double_arrow},
        {"sb_v_double_arrow", XC_sb_v_double_arrow},
        {"fleur", XC_fleur},
        {"watch", XC_watch},
        {"hand2", XC_hand2},
    };
    for (const Entry& entry : kTable) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.shape;
    }
    return XC_left_ptr;
}

class X11Backend : public WindowBackend {
public:
    explicit X11Backend(Display* display) : fDisplay(display), fFrames(display)
    {
        XSetIOErrorExitHandler(fDisplay, ConnectionBroke, this);
    }
    ~X11Backend() override
    {
        Close();
        if (fDisplay != nullptr) {
            fFrames.Release();
            XCloseDisplay(fDisplay);
            ReleaseX11Connection(fDisplay);
        }
    }

    int32 Open(int32 x, int32 y, int32 width, int32 height, uintptr_t parent) override;
    void Close() override;
    bool IsOpen() const override { return fWindow != 0 && !fBroken; }
    void Show() override;
    void Hide() override;
    void SetPopUp(bool popUp) override { fPopUp = popUp; }
    bool GrabInput() override;
    bool CapturePointer(bool grab) override;
    void ReleasePointer() override;
    void SetTitle(const char* title) override;
    void SetBounds(int32 x, int32 y, int32 width, int32 height) override;
    void SetMinimumSize(int32 width, int32 height) override;
    void SetAlwaysOnTop(bool onTop) override;
    void SetCursor(const WindowCursorImage& cursor) override;
    void RequestFocus() override;
    void Present(const uint32* pixels, int32 width, int32 height, int32 stride) override;
    void PresentAreas(const uint32* pixels, int32 width, int32 height, int32 stride,
                      const WindowArea* areas, int32 count) override;
    void ShareFrameMemory(const SharedFrameMemory* memory, int32 width, int32 height) override;
    void AwaitFrameReads() override;
    void AwaitFrameReadsIn(const WindowArea* areas, int32 count) override;
    bool NextEvent(WindowEvent& event) override;
    bool ReportsModifiers() const override { return true; } // every input event's state
    bool QueryPointer(float* x, float* y, float* screenX, float* screenY, int32* buttons) override;
    void ScreenOrigin(int32* x, int32* y) override;
    uintptr_t NativeHandle() const override { return uintptr_t(fWindow); }
    int32 EventDescriptor() const override
    {
        return fDisplay != nullptr && !fBroken ? ConnectionNumber(fDisplay) : -1;
    }
    bool HasQueuedEvents() override;
    void ScreenSize(int32* width, int32* height) override;
    void WorkArea(int32* x, int32* y, int32* width, int32* height) override;
    bool StartDrag(const char* path, const WindowCursorImage* cursor) override;

private:
    // One drag from another program passing over the window.
    struct DropState {
        Window source = 0;
        bool offersUriList = false;
        bool requested = false; // the list was asked for
        bool received = false;  // ... and has arrived (maybe empty)
        bool entered = false;   // kFilesEntered went out
        bool dropPending = false;
        float x = 0;
        float y = 0;
        std::vector<PString> paths;
    };

    // Requests on the window may go out.
    bool Usable() const { return fWindow != 0 && !fDestroyed && !fBroken; }
    // Xlib's exit handler of the connection, on the thread whose call found it broken.
    static void ConnectionBroke(Display* display, void* backend);
    bool Connected(); // closes a connection that broke; false once it is closed

    bool NoteDestroyed(const XEvent& native);
    // The capture's events (---- pointer capture ----).
    void CompressMotion(XEvent& native);
    bool NoteCaptureLost(const XEvent& native, WindowEvent& event);
    Window TopLevelWindow(); // 0 when the tree cannot be read
    bool Translate(const XEvent& native, WindowEvent& event);
    void FreeCursors();
    Cursor MakeCursor(const WindowCursorImage& image); // 0 when it cannot be made
    Cursor ShapeCursor(const char* name);              // made once a window; 0 when refused
    bool TranslateDnd(const XClientMessageEvent& message);
    void DndEnter(const XClientMessageEvent& message);
    void DndPosition(const XClientMessageEvent& message);
    void DndDrop(const XClientMessageEvent& message);
    void DndSelectionArrived(const XSelectionEvent& selection);
    void DndRequestList(Time time);
    void DndSendToSource(Atom type, long l1, long l2, long l3, long l4);
    void DndFinish();
    void QueueFileEvent(WindowEvent::Type type, bool withPaths);
    // The drag out.
    struct DragOutState {
        bool active = false;
        bool dropSent = false;
        PString list; // the uri-list handed to targets
        Window target = 0;
        bool targetAccepts = false;
    };
    Window FindDropTarget(int rootX, int rootY, long* version);
    void SendDragMessage(Window target, Atom type, long l1, long l2, long l3, long l4);
    void DragOutMoved(int rootX, int rootY);
    void DragOutReleased();
    void DragOutEnded();
    void AnswerSelectionRequest(const XSelectionRequestEvent& request);

    Display* fDisplay;    // null once a broken connection was closed
    bool fBroken = false; // the connection broke and is not closed yet
    Window fWindow = 0;
    Window fParent = 0;      // the window it is embedded in; 0 for a top-level window
    bool fDestroyed = false; // the server destroyed fWindow (with its parent, say)
    // The last unmap of fWindow, or of fParent, not followed yet by its map: while either
    // stands, nothing of the window shows.
    bool fUnmapped = false;
    bool fParentUnmapped = false;
    bool fAskedAbove = false; // the window manager was asked to keep the top level above
    bool fPopUp = false;      // the next Open makes an override-redirect window
    GC fGC = nullptr;
    Atom fDeleteAtom = 0;
    Cursor fCursor = 0;    // the one the window shows now
    Cursor fOwnCursor = 0; // made from an image for the window: freed once replaced
    // The standard shapes made so far, by cursor-font glyph: the window's pointer changes
    // with what it hovers and presses (a roll's pencil, then the arrow again), and making a
    // themed shape loads its images from disk each time.
    std::vector<std::pair<unsigned int, Cursor>> fShapeCursors;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fLastButton = 0;
    int64 fLastPressTime = 0;
    int32 fLastPressX = 0;
    int32 fLastPressY = 0;
    int32 fClicks = 0;
    DndAtoms fDnd;
    DropState fDrop;
    std::deque<WindowEvent> fQueued; // events made by the drop protocol, handed out first
    DragOutState fDragOut;
    Cursor fDragCursor = 0;  // the pointer while a drag out runs
    bool fCapturing = false; // CapturePointer until ReleasePointer or the capture's loss
    bool fGrabbing = false;  // ... with an explicit grab of ours
    X11FramePutter fFrames;  // on fDisplay; its segment goes with the window
};

void X11Backend::ConnectionBroke(Display* display, void* backend)
{
    (void)display;
    static_cast<X11Backend*>(backend)->fBroken = true;
}

bool X11Backend::Connected()
{
    if (fBroken && fDisplay != nullptr) {
        // Nothing of ours is left on the server and no request reaches it. The GC's memory
        // is the library's to free; the rest goes with the connection.
        if (fGC != nullptr)
            XFreeGC(fDisplay, fGC);
        fGC = nullptr;
        fCursor = 0;
        fOwnCursor = 0;
        fShapeCursors.clear();
        fDragCursor = 0;
        fWindow = 0;
        fParent = 0;
        fDestroyed = false;
        fDrop = DropState{};
        fDragOut = DragOutState{};
        fQueued.clear();
        fFrames.AbandonConnection();
        XCloseDisplay(fDisplay);
        ReleaseX11Connection(fDisplay);
        fDisplay = nullptr;
    }
    return fDisplay != nullptr;
}

int32 X11Backend::Open(int32 x, int32 y, int32 width, int32 height, uintptr_t parent)
{
    Close();
    if (!Connected() || width <= 0 || height <= 0)
        return kFailed;
    const int screen = DefaultScreen(fDisplay);
    Window parentWindow = parent != 0 ? Window(parent) : RootWindow(fDisplay, screen);
    if (parent != 0) {
        // A round trip: an id that names no window is refused here (the error is the
        // trap's), and every error of earlier requests has been counted once it answers.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(fDisplay, parentWindow, &attributes) == 0)
            return kFailed;
        x = 0;
        y = 0;
    }
    const uint64 errorsBefore = X11ErrorsOn(fDisplay);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(fDisplay, screen);
    attributes.event_mask = kEventMask;
    unsigned long valueMask = CWBackPixel | CWEventMask;
    if (fPopUp && parent == 0) {
        attributes.override_redirect = True;
        attributes.save_under = True;
        valueMask |= CWOverrideRedirect | CWSaveUnder;
    }
    fWindow = XCreateWindow(fDisplay, parentWindow, x, y, unsigned(width), unsigned(height), 0,
                            CopyFromParent, InputOutput, CopyFromParent, valueMask, &attributes);
    if (fWindow == 0)
        return kFailed;
    fWidth = width;
    fHeight = height;
    fGC = XCreateGC(fDisplay, fWindow, 0, nullptr);
    fDeleteAtom = XInternAtom(fDisplay, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(fDisplay, fWindow, &fDeleteAtom, 1);
    fDnd.Intern(fDisplay);
    const long version = kXdndVersion;
    XChangeProperty(fDisplay, fWindow, fDnd.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&version), 1);
    fDrop = DropState{};
    fDragOut = DragOutState{};
    fQueued.clear();
    fDestroyed = false;
    fUnmapped = false;
    fParentUnmapped = false;
    fParent = 0;
    if (parent != 0) {
        const Atom info = XInternAtom(fDisplay, "_XEMBED_INFO", False);
        const long values[2] = {0, 1}; // protocol version 0, XEMBED_MAPPED
        XChangeProperty(fDisplay, fWindow, info, info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 2);
        // Its DestroyNotify tells that the host's window went (other clients may select
        // on it too; this selects for this connection only).
        fParent = parentWindow;
        XSelectInput(fDisplay, fParent, StructureNotifyMask);
        // The parent may have gone between the check and the creation.
        XSync(fDisplay, False);
        if (X11ErrorsOn(fDisplay) != errorsBefore) {
            Close();
            XSync(fDisplay, False);
            return kFailed;
        }
    }
    XFlush(fDisplay);
    return kOK;
}

void X11Backend::Close()
{
    if (!Connected() || fWindow == 0)
        return;
    // The host's top-level window outlives ours: it goes back to the stacking it had.
    if (fAskedAbove)
        SetAlwaysOnTop(false);
    fAskedAbove = false;
    fCapturing = false; // a grab ends with its window
    fGrabbing = false;
    fFrames.Release();
    FreeCursors();
    if (fDragCursor != 0) {
        XFreeCursor(fDisplay, fDragCursor);
        fDragCursor = 0;
    }
    XFreeGC(fDisplay, fGC);
    fGC = nullptr;
    if (!fDestroyed)
        XDestroyWindow(fDisplay, fWindow);
    if (fParent != 0 && !fDestroyed)
        XSelectInput(fDisplay, fParent, NoEventMask);
    fWindow = 0;
    fParent = 0;
    fDestroyed = false;
    XFlush(fDisplay);
}

void X11Backend::Show()
{
    if (!Usable())
        return;
    XMapRaised(fDisplay, fWindow);
    XFlush(fDisplay);
}

void X11Backend::Hide()
{
    if (!Usable())
        return;
    XUnmapWindow(fDisplay, fWindow);
    XFlush(fDisplay);
}

void X11Backend::SetTitle(const char* title)
{
    if (!Usable() || title == nullptr)
        return;
    XStoreName(fDisplay, fWindow, title);
    const Atom name = XInternAtom(fDisplay, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(fDisplay, "UTF8_STRING", False);
    XChangeProperty(fDisplay, fWindow, name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    XFlush(fDisplay);
}

void X11Backend::SetBounds(int32 x, int32 y, int32 width, int32 height)
{
    if (!Usable() || width <= 0 || height <= 0)
        return;
    XMoveResizeWindow(fDisplay, fWindow, x, y, unsigned(width), unsigned(height));
    XFlush(fDisplay);
}

void X11Backend::SetMinimumSize(int32 width, int32 height)
{
    if (!Usable())
        return;
    XSizeHints hints{};
    hints.flags = PMinSize;
    hints.min_width = width;
    hints.min_height = height;
    XSetWMNormalHints(fDisplay, fWindow, &hints);
}

// The top-level window that holds this one, as the window manager knows it: the window
// itself unless it is embedded; then, up the tree, the highest window a window manager
// marked as its client (WM_STATE), or without one the host's window just below the root.
Window X11Backend::TopLevelWindow()
{
    if (fParent == 0)
        return fWindow;
    const Atom wmState = XInternAtom(fDisplay, "WM_STATE", False);
    Window current = fWindow;
    Window client = 0;
    for (int32 depth = 0; depth < 64; depth++) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(fDisplay, current, &root, &parent, &children, &count))
            return client;
        if (children != nullptr)
            XFree(children);
        if (current != fWindow) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(fDisplay, current, wmState, 0, 0, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data) == Success &&
                type != None)
                client = current;
            if (data != nullptr)
                XFree(data);
        }
        if (parent == root || parent == 0)
            return client != 0 ? client : current;
        current = parent;
    }
    return client;
}

void X11Backend::SetAlwaysOnTop(bool onTop)
{
    if (!Usable())
        return;
    const Window topLevel = TopLevelWindow();
    if (topLevel == 0)
        return;
    // The window manager's _NET_WM_STATE request, to the root for the top-level window: 1
    // add, 0 remove. Without a window manager nobody reads it and nothing changes.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = topLevel;
    event.xclient.message_type = XInternAtom(fDisplay, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = onTop ? 1 : 0;
    event.xclient.data.l[1] = long(XInternAtom(fDisplay, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(fDisplay, DefaultRootWindow(fDisplay), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    fAskedAbove = onTop;
    XFlush(fDisplay);
}

void X11Backend::FreeCursors()
{
    if (fOwnCursor != 0)
        XFreeCursor(fDisplay, fOwnCursor);
    for (const auto& [shape, cursor] : fShapeCursors)
        XFreeCursor(fDisplay, cursor);
    fShapeCursors.clear();
    fOwnCursor = 0;
    fCursor = 0;
}

Cursor X11Backend::ShapeCursor(const char* name)
{
    const unsigned int shape = CursorFontShape(name);
    for (const auto& [made, cursor] : fShapeCursors) {
        if (made == shape)
            return cursor;
    }
    const Cursor cursor = XCreateFontCursor(fDisplay, shape);
    if (cursor != 0)
        fShapeCursors.emplace_back(shape, cursor);
    return cursor;
}

void X11Backend::SetCursor(const WindowCursorImage& image)
{
    if (!Usable())
        return;
    const bool standard = image.standardName != nullptr;
    const Cursor cursor = standard ? ShapeCursor(image.standardName) : MakeCursor(image);
    if (cursor == 0 || cursor == fCursor)
        return; // the window shows it already: nothing to ask
    XDefineCursor(fDisplay, fWindow, cursor);
    if (fOwnCursor != 0)
        XFreeCursor(fDisplay, fOwnCursor);
    fOwnCursor = standard ? 0 : cursor;
    fCursor = cursor;
    XFlush(fDisplay);
}

Cursor X11Backend::MakeCursor(const WindowCursorImage& image)
{
    Cursor cursor = 0;
    if (image.standardName != nullptr) {
        cursor = XCreateFontCursor(fDisplay, CursorFontShape(image.standardName));
    } else if (image.pixels != nullptr && image.width > 0 && image.height > 0) {
        // Two 1-bit planes: where alpha is not 0 the mask is set; bright pixels are white.
        const int32 rowBytes = (image.width + 7) / 8;
        std::vector<char> shape(size_t(rowBytes) * image.height, 0);
        std::vector<char> mask(shape.size(), 0);
        for (int32 row = 0; row < image.height; row++) {
            for (int32 column = 0; column < image.width; column++) {
                const uint32 pixel = image.pixels[size_t(row) * image.width + column];
                if ((pixel >> 24) == 0)
                    continue;
                const int32 light =
                    int32((pixel >> 16) & 0xFF) + int32((pixel >> 8) & 0xFF) + int32(pixel & 0xFF);
                const size_t at = size_t(row) * rowBytes + column / 8;
                mask[at] = char(mask[at] | (1 << (column % 8)));
                if (light > 384)
                    shape[at] = char(shape[at] | (1 << (column % 8)));
            }
        }
        Pixmap source = XCreateBitmapFromData(fDisplay, fWindow, shape.data(),
                                              unsigned(image.width), unsigned(image.height));
        Pixmap maskMap = XCreateBitmapFromData(fDisplay, fWindow, mask.data(),
                                               unsigned(image.width), unsigned(image.height));
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        cursor = XCreatePixmapCursor(fDisplay, source, maskMap, &white, &black,
                                     unsigned(image.hotX), unsigned(image.hotY));
        XFreePixmap(fDisplay, source);
        XFreePixmap(fDisplay, maskMap);
    }
    return cursor;
}

void X11Backend::RequestFocus()
{
    if (!Usable())
        return;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(fDisplay, fWindow, &attributes) != 0 &&
        attributes.map_state == IsViewable)
        XSetInputFocus(fDisplay, fWindow, RevertToParent, CurrentTime);
    XFlush(fDisplay);
}

void X11Backend::Present(const uint32* pixels, int32 width, int32 height, int32 stride)
{
    const WindowArea whole{0, 0, width, height};
    PresentAreas(pixels, width, height, stride, &whole, 1);
}

void X11Backend::PresentAreas(const uint32* pixels, int32 width, int32 height, int32 stride,
                              const WindowArea* areas, int32 count)
{
    if (!Usable())
        return;
    fFrames.Put(fWindow, fGC, DefaultDepth(fDisplay, DefaultScreen(fDisplay)), pixels, width,
                height, stride, areas, count);
}

void X11Backend::ShareFrameMemory(const SharedFrameMemory* memory, int32 width, int32 height)
{
    if (!Usable())
        return;
    fFrames.ShareMemory(memory != nullptr ? memory->Id() : -1,
                        memory != nullptr ? memory->Pixels() : nullptr, width, height,
                        DefaultDepth(fDisplay, DefaultScreen(fDisplay)));
}

void X11Backend::AwaitFrameReads()
{
    if (Usable())
        fFrames.AwaitReads();
}

void X11Backend::AwaitFrameReadsIn(const WindowArea* areas, int32 count)
{
    if (Usable())
        fFrames.AwaitReadsIn(areas, count);
}

bool X11Backend::HasQueuedEvents()
{
    // Flushes what was drawn and reads whatever the server has sent, without waiting: events
    // a reply pulled into the library's queue would not make the connection readable again.
    if (!Connected())
        return false;
    return !fQueued.empty() || XEventsQueued(fDisplay, QueuedAfterFlush) > 0;
}

bool X11Backend::NextEvent(WindowEvent& event)
{
    for (;;) {
        if (!Connected())
            return false; // broke inside the last round: the window went with it
        if (!fQueued.empty()) {
            event = std::move(fQueued.front());
            fQueued.pop_front();
            return true;
        }
        if (XPending(fDisplay) <= 0) {
            Connected(); // one that broke just now is closed at once
            return false;
        }
        XEvent native;
        XNextEvent(fDisplay, &native);
        if (native.type == MotionNotify && native.xany.window == fWindow)
            CompressMotion(native);
        if (!fFrames.TakeEvent(native) && Translate(native, event))
            return true;
    }
}

// ---- files dropped by other programs (XDND, target side) ----

void X11Backend::QueueFileEvent(WindowEvent::Type type, bool withPaths)
{
    WindowEvent event;
    event.type = type;
    event.x = fDrop.x;
    event.y = fDrop.y;
    if (withPaths)
        event.paths = fDrop.paths;
    fQueued.push_back(std::move(event));
}

void X11Backend::DndSendToSource(Atom type, long l1, long l2, long l3, long l4)
{
    if (fDrop.source == 0)
        return;
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = fDisplay;
    reply.xclient.window = fDrop.source;
    reply.xclient.message_type = type;
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(fWindow);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    XSendEvent(fDisplay, fDrop.source, False, NoEventMask, &reply);
    XFlush(fDisplay);
}

void X11Backend::DndEnter(const XClientMessageEvent& message)
{
    if (fDrop.entered)
        QueueFileEvent(WindowEvent::Type::kFilesExited, false);
    fDrop = DropState{};
    fDrop.source = Window(message.data.l[0]);
    if ((message.data.l[1] & 1) == 0) {
        for (int32 i = 2; i <= 4; i++)
            fDrop.offersUriList = fDrop.offersUriList || Atom(message.data.l[i]) == fDnd.uriList;
        return;
    }
    // More than three types: the source's list, read within bounds.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fDisplay, fDrop.source, fDnd.typeList, 0, kMaxOfferedTypes, False,
                           XA_ATOM, &type, &format, &count, &after, &data) == Success) {
        const X11Property list{type, format, count, after, data};
        fDrop.offersUriList = X11PropertyHoldsAtom(list, XA_ATOM, fDnd.uriList);
    }
    if (data != nullptr)
        XFree(data);
}

void X11Backend::DndRequestList(Time time)
{
    if (fDrop.requested)
        return;
    fDrop.requested = true;
    XConvertSelection(fDisplay, fDnd.selection, fDnd.uriList, fDnd.property, fWindow, time);
    XFlush(fDisplay);
}

void X11Backend::DndPosition(const XClientMessageEvent& message)
{
    if (Window(message.data.l[0]) != fDrop.source || fDrop.source == 0)
        return;
    const int rootX = int((message.data.l[2] >> 16) & 0xFFFF);
    const int rootY = int(message.data.l[2] & 0xFFFF);
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(fDisplay, DefaultRootWindow(fDisplay), fWindow, rootX, rootY, &x, &y,
                          &child);
    fDrop.x = float(x);
    fDrop.y = float(y);
    const bool accepted = fDrop.offersUriList && (!fDrop.received || !fDrop.paths.empty());
    // Bit 1: keep sending positions, the whole window is one target.
    DndSendToSource(fDnd.status, accepted ? 3 : 2, 0, 0,
                    accepted ? long(fDnd.actionCopy) : long(None));
    if (!fDrop.offersUriList)
        return;
    DndRequestList(Time(message.data.l[3]));
    if (fDrop.entered)
        QueueFileEvent(WindowEvent::Type::kFilesMoved, false);
}

void X11Backend::DndDrop(const XClientMessageEvent& message)
{
    if (Window(message.data.l[0]) != fDrop.source || fDrop.source == 0)
        return;
    if (!fDrop.offersUriList) {
        DndFinish();
        return;
    }
    fDrop.dropPending = true;
    if (fDrop.received)
        DndFinish();
    else
        DndRequestList(Time(message.data.l[2])); // a drop without a position before it
}

void X11Backend::DndFinish()
{
    const bool accepted = fDrop.dropPending && fDrop.received && !fDrop.paths.empty();
    if (accepted) {
        if (!fDrop.entered)
            QueueFileEvent(WindowEvent::Type::kFilesEntered, true);
        QueueFileEvent(WindowEvent::Type::kFilesDropped, true);
    } else if (fDrop.entered) {
        QueueFileEvent(WindowEvent::Type::kFilesExited, false);
    }
    DndSendToSource(fDnd.finished, accepted ? 1 : 0, accepted ? long(fDnd.actionCopy) : 0, 0, 0);
    fDrop = DropState{};
}

void X11Backend::DndSelectionArrived(const XSelectionEvent& selection)
{
    if (selection.selection != fDnd.selection || !fDrop.requested || fDrop.received)
        return;
    fDrop.received = true;
    if (selection.property != None) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // One read of the whole list, deleted as it is read; a longer one is refused.
        if (XGetWindowProperty(fDisplay, fWindow, selection.property, 0, long(kMaxUriListBytes / 4),
                               True, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success)
            ReadX11UriList(X11Property{type, format, count, after, data}, fDnd.incr, &fDrop.paths);
        if (data != nullptr)
            XFree(data);
    }
    if (!fDrop.paths.empty() && !fDrop.dropPending) {
        fDrop.entered = true;
        QueueFileEvent(WindowEvent::Type::kFilesEntered, true);
    }
    if (fDrop.dropPending)
        DndFinish();
}

// ---- pop-ups ----

bool X11Backend::GrabInput()
{
    if (!Usable())
        return false;
    // Owner events: over this window events come as usual; anywhere else they come to this
    // window, relative to it.
    const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(fDisplay, fWindow, True, mask, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime) != GrabSuccess)
        return false;
    if (XGrabKeyboard(fDisplay, fWindow, True, GrabModeAsync, GrabModeAsync, CurrentTime) !=
        GrabSuccess) {
        XUngrabPointer(fDisplay, CurrentTime);
        XFlush(fDisplay);
        return false;
    }
    XFlush(fDisplay);
    return true; // both end when the window is destroyed
}

// ---- pointer capture ----
//
// A press gives its window the pointer until its button comes up (the implicit grab: our
// event mask asks for presses, and owner events are off), outside the window too, so a drag
// needs no request of its own; an explicit grab (owner events off, our own cursor) is taken
// only when asked, and let go at the release of the capture. Another grab taking the pointer
// meanwhile (a pop-up's, a window manager's) shows as the pointer leaving our window in grab
// mode: that is the capture lost, reported once, before the crossing itself.

bool X11Backend::CapturePointer(bool grab)
{
    if (!Usable())
        return false;
    fCapturing = true;
    if (!grab || fGrabbing)
        return true;
    const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    fGrabbing = XGrabPointer(fDisplay, fWindow, False, mask, GrabModeAsync, GrabModeAsync, None,
                             None, CurrentTime) == GrabSuccess;
    XFlush(fDisplay);
    return fGrabbing;
}

void X11Backend::ReleasePointer()
{
    fCapturing = false;
    if (!fGrabbing)
        return;
    fGrabbing = false;
    if (Usable()) {
        XUngrabPointer(fDisplay, CurrentTime);
        XFlush(fDisplay);
    }
}

bool X11Backend::NoteCaptureLost(const XEvent& native, WindowEvent& event)
{
    if (!fCapturing || native.type != LeaveNotify || native.xcrossing.mode != NotifyGrab)
        return false;
    fCapturing = false;
    fGrabbing = false; // the other grab replaced ours
    WindowEvent exited;
    exited.type = WindowEvent::Type::kPointerExited;
    exited.x = float(native.xcrossing.x);
    exited.y = float(native.xcrossing.y);
    fQueued.push_back(exited);
    event = WindowEvent{};
    event.type = WindowEvent::Type::kPointerCaptureLost;
    return true;
}

namespace {

// Which motion events a queued one may stand in for: the same window and state, with nothing
// but frame completions before it in the queue (a release, a key, a crossing keep their
// place among the motion around them).
struct MotionScan {
    Window window;
    unsigned int state;
    int completionType; // the frame putter's, -1 for none
    bool blocked;
};

Bool IsLaterMotion(Display*, XEvent* event, XPointer argument)
{
    MotionScan* scan = reinterpret_cast<MotionScan*>(argument);
    if (scan->blocked)
        return False;
    if (event->type == MotionNotify && event->xmotion.window == scan->window &&
        event->xmotion.state == scan->state)
        return True;
    if (scan->completionType < 0 || event->type != scan->completionType)
        scan->blocked = true;
    return False;
}

} // namespace

// The motion queued behind this one comes as the latest alone: a drag that fell behind
// follows the pointer to where it is now rather than through every place it has been.
void X11Backend::CompressMotion(XEvent& native)
{
    for (;;) {
        MotionScan scan{native.xmotion.window, native.xmotion.state, fFrames.CompletionType(),
                        false};
        XEvent later;
        if (!XCheckIfEvent(fDisplay, &later, &IsLaterMotion, reinterpret_cast<XPointer>(&scan)))
            return;
        native = later;
    }
}

// ---- dragging out (XDND, source side) ----

bool X11Backend::StartDrag(const char* path, const WindowCursorImage* cursor)
{
    if (!Usable() || path == nullptr || path[0] == '\0')
        return false;
    std::vector<PString> paths(1);
    paths[0].SetTo(path[0] == '/' ? "" : "/");
    paths[0] += path;
    fDragOut = DragOutState{};
    fDragOut.list = MakeUriList(paths);
    XSetSelectionOwner(fDisplay, fDnd.selection, fWindow, CurrentTime);
    if (XGetSelectionOwner(fDisplay, fDnd.selection) != fWindow)
        return false;
    if (fDragCursor != 0)
        XFreeCursor(fDisplay, fDragCursor);
    fDragCursor = cursor != nullptr ? MakeCursor(*cursor) : 0;
    const unsigned int mask = ButtonReleaseMask | PointerMotionMask;
    if (XGrabPointer(fDisplay, fWindow, False, mask, GrabModeAsync, GrabModeAsync, None,
                     fDragCursor != 0 ? fDragCursor : fCursor, CurrentTime) != GrabSuccess)
        return false;
    fDragOut.active = true;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int state = 0;
    if (XQueryPointer(fDisplay, fWindow, &root, &child, &rootX, &rootY, &x, &y, &state))
        DragOutMoved(rootX, rootY);
    XFlush(fDisplay);
    return true;
}

// The deepest window under the point that says it takes drops, and its version; 0 for none.
Window X11Backend::FindDropTarget(int rootX, int rootY, long* version)
{
    const Window root = DefaultRootWindow(fDisplay);
    Window current = root;
    Window found = 0;
    for (int32 depth = 0; depth < 32 && current != 0; depth++) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (current != root &&
            XGetWindowProperty(fDisplay, current, fDnd.aware, 0, 1, False, XA_ATOM, &type, &format,
                               &count, &after, &data) == Success &&
            data != nullptr && type == XA_ATOM && format == 32 && count == 1) {
            const long offered = *reinterpret_cast<const long*>(data);
            if (offered >= 3) {
                found = current;
                *version = std::min(offered, kXdndVersion);
            }
        }
        if (data != nullptr)
            XFree(data);
        if (found != 0)
            return found;
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(fDisplay, root, current, rootX, rootY, &x, &y, &child))
            return 0;
        current = child;
    }
    return 0;
}

void X11Backend::SendDragMessage(Window target, Atom type, long l1, long l2, long l3, long l4)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.display = fDisplay;
    message.xclient.window = target;
    message.xclient.message_type = type;
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(fWindow);
    message.xclient.data.l[1] = l1;
    message.xclient.data.l[2] = l2;
    message.xclient.data.l[3] = l3;
    message.xclient.data.l[4] = l4;
    XSendEvent(fDisplay, target, False, NoEventMask, &message);
}

void X11Backend::DragOutMoved(int rootX, int rootY)
{
    long version = 0;
    const Window target = FindDropTarget(rootX, rootY, &version);
    if (target != fDragOut.target) {
        if (fDragOut.target != 0)
            SendDragMessage(fDragOut.target, fDnd.leave, 0, 0, 0, 0);
        fDragOut.target = target;
        fDragOut.targetAccepts = false;
        if (target != 0)
            SendDragMessage(target, fDnd.enter, version << 24, long(fDnd.uriList), 0, 0);
    }
    if (target != 0)
        SendDragMessage(target, fDnd.position, 0, (long(rootX & 0xFFFF) << 16) | (rootY & 0xFFFF),
                        CurrentTime, long(fDnd.actionCopy));
    XFlush(fDisplay);
}

void X11Backend::DragOutReleased()
{
    XUngrabPointer(fDisplay, CurrentTime);
    if (fDragOut.target != 0 && fDragOut.targetAccepts) {
        SendDragMessage(fDragOut.target, fDnd.drop, 0, CurrentTime, 0, 0);
        fDragOut.dropSent = true; // the target's XdndFinished ends the drag
        XFlush(fDisplay);
        return;
    }
    if (fDragOut.target != 0)
        SendDragMessage(fDragOut.target, fDnd.leave, 0, 0, 0, 0);
    DragOutEnded();
}

void X11Backend::DragOutEnded()
{
    XUngrabPointer(fDisplay, CurrentTime);
    XFlush(fDisplay);
    fDragOut.active = false;
    fDragOut.dropSent = false;
    fDragOut.target = 0;
    WindowEvent event;
    event.type = WindowEvent::Type::kDragEnded;
    fQueued.push_back(std::move(event));
}

void X11Backend::AnswerSelectionRequest(const XSelectionRequestEvent& request)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = fDisplay;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == fDnd.selection && !fDragOut.list.IsEmpty()) {
        if (request.target == fDnd.uriList) {
            XChangeProperty(fDisplay, request.requestor, property, fDnd.uriList, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(fDragOut.list.String()),
                            fDragOut.list.Length());
            reply.xselection.property = property;
        } else if (request.target == fDnd.targets) {
            const long offered[2] = {long(fDnd.targets), long(fDnd.uriList)};
            XChangeProperty(fDisplay, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.xselection.property = property;
        }
    }
    XSendEvent(fDisplay, request.requestor, False, NoEventMask, &reply);
    XFlush(fDisplay);
}

bool X11Backend::TranslateDnd(const XClientMessageEvent& message)
{
    if (message.format != 32)
        return false;
    if (message.message_type == fDnd.status) {
        if (fDragOut.active && Window(message.data.l[0]) == fDragOut.target)
            fDragOut.targetAccepts = (message.data.l[1] & 1) != 0;
    } else if (message.message_type == fDnd.finished) {
        if (fDragOut.active && Window(message.data.l[0]) == fDragOut.target)
            DragOutEnded();
    } else if (message.message_type == fDnd.enter)
        DndEnter(message);
    else if (message.message_type == fDnd.position)
        DndPosition(message);
    else if (message.message_type == fDnd.drop)
        DndDrop(message);
    else if (message.message_type == fDnd.leave) {
        if (Window(message.data.l[0]) == fDrop.source) {
            if (fDrop.entered)
                QueueFileEvent(WindowEvent::Type::kFilesExited, false);
            fDrop = DropState{};
        }
    } else
        return false;
    return true;
}

// The structure events that tell the window or its parent went; true when it was one.
bool X11Backend::NoteDestroyed(const XEvent& native)
{
    if (native.type == ReparentNotify && native.xreparent.window == fWindow && fParent != 0) {
        fParent = native.xreparent.parent; // a host that moves it elsewhere keeps it alive
        return true;
    }
    if (native.type != DestroyNotify)
        return false;
    const Window gone = native.xdestroywindow.window;
    if (gone == fWindow || (gone == fParent && fParent != 0))
        fDestroyed = true;
    return true;
}

bool X11Backend::Translate(const XEvent& native, WindowEvent& event)
{
    if (fWindow == 0 || NoteDestroyed(native))
        return false;
    if (native.type == UnmapNotify &&
        (native.xunmap.window == fWindow || (fParent != 0 && native.xunmap.window == fParent))) {
        // Nothing of the window shows any more (a host that hides its editor unmaps its own
        // window): whatever stands over it, a pop-up menu, must go too, and what follows
        // playback for it may rest.
        (native.xunmap.window == fWindow ? fUnmapped : fParentUnmapped) = true;
        event = WindowEvent{};
        event.type = WindowEvent::Type::kUnmapped;
        return true;
    }
    if (native.type == MapNotify &&
        (native.xmap.window == fWindow || (fParent != 0 && native.xmap.window == fParent))) {
        // Shown again once neither is unmapped; a window mapped for the first time was never
        // reported unmapped, and its map tells nothing new.
        bool& unmapped = native.xmap.window == fWindow ? fUnmapped : fParentUnmapped;
        const bool was = fUnmapped || fParentUnmapped;
        unmapped = false;
        if (!was || fUnmapped || fParentUnmapped)
            return false;
        event = WindowEvent{};
        event.type = WindowEvent::Type::kMapped;
        return true;
    }
    if (native.xany.window != fWindow)
        return false;
    if (native.type == SelectionRequest) {
        AnswerSelectionRequest(native.xselectionrequest);
        return false;
    }
    if (NoteCaptureLost(native, event))
        return true;
    if (fDragOut.active && !fDragOut.dropSent) {
        // The pointer belongs to the drag: moves go to the targets, the release drops (and
        // reaches the window too, so its press ends).
        if (native.type == MotionNotify) {
            DragOutMoved(native.xmotion.x_root, native.xmotion.y_root);
            return false;
        }
        if (native.type == ButtonRelease && native.xbutton.button <= 3)
            DragOutReleased();
    }
    event = WindowEvent{};
    using Type = WindowEvent::Type;
    switch (native.type) {
    case Expose:
        if (native.xexpose.count != 0)
            return false;
        event.type = Type::kExposed;
        return true;
    case ConfigureNotify:
        if (native.xconfigure.width == fWidth && native.xconfigure.height == fHeight)
            return false;
        fWidth = native.xconfigure.width;
        fHeight = native.xconfigure.height;
        event.type = Type::kResized;
        event.width = fWidth;
        event.height = fHeight;
        return true;
    case FocusIn:
    case FocusOut:
        event.type = Type::kFocusChanged;
        event.focused = native.type == FocusIn;
        return true;
    case EnterNotify:
    case LeaveNotify:
        event.type = native.type == EnterNotify ? Type::kPointerEntered : Type::kPointerExited;
        event.x = float(native.xcrossing.x);
        event.y = float(native.xcrossing.y);
        return true;
    case ButtonPress:
    case ButtonRelease: {
        const XButtonEvent& button = native.xbutton;
        event.x = float(button.x);
        event.y = float(button.y);
        event.modifiers = MapModifiers(button.state);
        if (button.button >= 4 && button.button <= 7) {
            if (native.type == ButtonRelease)
                return false;
            event.type = Type::kWheel;
            event.dy = button.button == 4 ? 1.0f : button.button == 5 ? -1.0f : 0.0f;
            event.dx = button.button == 6 ? -1.0f : button.button == 7 ? 1.0f : 0.0f;
            return true;
        }
        event.button = button.button == 1 ? 1 : button.button == 3 ? 2 : 3;
        if (native.type == ButtonRelease) {
            event.type = Type::kPointerReleased;
            return true;
        }
        const int64 now = NowMicroseconds();
        const bool again = event.button == fLastButton &&
                           now - fLastPressTime <= kDoubleClickMicroseconds &&
                           std::abs(button.x - fLastPressX) <= kDoubleClickDistance &&
                           std::abs(button.y - fLastPressY) <= kDoubleClickDistance;
        fClicks = again ? fClicks + 1 : 1;
        fLastButton = event.button;
        fLastPressTime = now;
        fLastPressX = button.x;
        fLastPressY = button.y;
        event.type = Type::kPointerPressed;
        event.clicks = fClicks;
        return true;
    }
    case MotionNotify:
        event.type = Type::kPointerMoved;
        event.x = float(native.xmotion.x);
        event.y = float(native.xmotion.y);
        event.button = MapButtons(native.xmotion.state);
        event.modifiers = MapModifiers(native.xmotion.state);
        return true;
    case KeyPress:
    case KeyRelease: {
        XKeyEvent key = native.xkey;
        char text[8];
        KeySym symbol = 0;
        XLookupString(&key, text, sizeof(text), &symbol, nullptr);
        // Letters arrive as their lower-case symbol whatever the shift state.
        KeySym plain = XLookupKeysym(&key, 0);
        if (plain >= XK_a && plain <= XK_z)
            symbol = plain;
        event.key = KitKeyCode(symbol);
        if (event.key == 0)
            return false;
        event.type = native.type == KeyPress ? Type::kKeyPressed : Type::kKeyReleased;
        event.modifiers = MapModifiers(key.state);
        return true;
    }
    case ClientMessage:
        if (native.xclient.format == 32 && Atom(native.xclient.data.l[0]) == fDeleteAtom) {
            event.type = Type::kCloseRequested;
            return true;
        }
        TranslateDnd(native.xclient);
        return false;
    case SelectionNotify:
        DndSelectionArrived(native.xselection);
        return false;
    default:
        return false;
    }
}

bool X11Backend::QueryPointer(float* x, float* y, float* screenX, float* screenY, int32* buttons)
{
    Window root, child;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int state = 0;
    if (!Connected())
        return false;
    const Window window = Usable() ? fWindow : DefaultRootWindow(fDisplay);
    if (!XQueryPointer(fDisplay, window, &root, &child, &rootX, &rootY, &windowX, &windowY, &state))
        return false;
    if (x != nullptr)
        *x = float(windowX);
    if (y != nullptr)
        *y = float(windowY);
    if (screenX != nullptr)
        *screenX = float(rootX);
    if (screenY != nullptr)
        *screenY = float(rootY);
    if (buttons != nullptr)
        *buttons = MapButtons(state);
    return true;
}

void X11Backend::ScreenOrigin(int32* x, int32* y)
{
    *x = 0;
    *y = 0;
    if (!Usable())
        return;
    Window child;
    int rootX = 0, rootY = 0;
    XTranslateCoordinates(fDisplay, fWindow, DefaultRootWindow(fDisplay), 0, 0, &rootX, &rootY,
                          &child);
    *x = rootX;
    *y = rootY;
}

void X11Backend::ScreenSize(int32* width, int32* height)
{
    *width = 0;
    *height = 0;
    if (!Connected())
        return;
    const int screen = DefaultScreen(fDisplay);
    *width = DisplayWidth(fDisplay, screen);
    *height = DisplayHeight(fDisplay, screen);
}

void X11Backend::WorkArea(int32* x, int32* y, int32* width, int32* height)
{
    int32 screenWidth = 0, screenHeight = 0;
    ScreenSize(&screenWidth, &screenHeight);
    *x = 0;
    *y = 0;
    *width = screenWidth;
    *height = screenHeight;
    if (!Connected())
        return;
    // The window manager's _NET_WORKAREA: four numbers a desktop, the first desktop's taken.
    const Atom workArea = XInternAtom(fDisplay, "_NET_WORKAREA", True);
    if (workArea == None)
        return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fDisplay, DefaultRootWindow(fDisplay), workArea, 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success ||
        data == nullptr)
        return;
    int32 area[4] = {};
    if (ReadX11WorkArea(X11Property{type, format, count, remaining, data}, XA_CARDINAL, screenWidth,
                        screenHeight, area)) {
        *x = area[0];
        *y = area[1];
        *width = area[2];
        *height = area[3];
    }
    XFree(data);
}

} // namespace

std::unique_ptr<WindowBackend> MakeX11Backend(const char* display)
{
    Display* connection = XOpenDisplay(display);
    if (connection == nullptr)
        return nullptr;
    AdoptX11Connection(connection);
    return std::make_unique<X11Backend>(connection);
}
