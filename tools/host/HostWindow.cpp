// kestrova-host's window on an X display.
//
// Knowing when a click has been handled. The host speaks to the editor only through the X
// server, so it asks the server for a fence: after the click's events (motion, press,
// release) it clears the editor's window with exposures on. The server sends the editor
// that Expose after the click's events, in order, on the editor's own connection, and a
// window must draw itself again on an Expose; so once the editor's window is no longer the
// one flat colour the clear left, the editor's window thread has read past the click and
// drawn. (An editor that draws into windows of its own inside that window shows them through
// the clear; the fence then passes at once and the quiet wait below does the work.) What
// the click set going after that (a page drawn on the next pass, a message another thread
// handles, a fade) is waited out by watching the pixels until they stay the same for
// kQuietMilliseconds. A fixed wait per click would be either too short on a loaded machine
// or always slow; this one takes as long as the editor needs, and tells when it never draws.
//
// Xlib's default error handler ends the process on any error, for every connection of it.
// While connected, errors on our own connection are counted instead (a window that went
// away is an answer, not a crash); those of other connections (the plug-in's) go to the
// handler that was there before, as they would without us.
#include "tools/host/HostWindow.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "framework/Status.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the declarations above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// XEmbed messages and flags.
constexpr long kXEmbedEmbeddedNotify = 0;
constexpr long kXEmbedWindowActivate = 1;
constexpr long kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusCurrent = 0;
constexpr long kXEmbedMapped = 1;
constexpr long kXEmbedVersion = 0;

constexpr int32 kPollMilliseconds = 10;

Display* sErrorDisplay = nullptr;              // the connection whose errors are counted
std::atomic<Display*> sDriverDisplay{nullptr}; // the click driver's, counted too
std::atomic<int> sErrors{0};
XErrorHandler sPreviousHandler = nullptr;

int CountError(Display* display, XErrorEvent* event)
{
    if (display == sErrorDisplay || display == sDriverDisplay.load()) {
        sErrors++;
        return 0;
    }
    return sPreviousHandler != nullptr ? sPreviousHandler(display, event) : 0;
}

int64 NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string ClickText(const HostClick& click)
{
    return std::to_string(click.x) + "," + std::to_string(click.y);
}

bool IsFlat(const std::vector<uint32>& pixels)
{
    for (const uint32 pixel : pixels) {
        if (pixel != pixels.front())
            return false;
    }
    return true;
}

// The top-level windows the server shows now (a pop-up menu is one of them).
std::vector<Window> ShownTopLevels(Display* display)
{
    std::vector<Window> shown;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        count = 0;
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes state;
        if (XGetWindowAttributes(display, children[i], &state) != 0 &&
            state.map_state == IsViewable)
            shown.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

// Where a mask's field starts and how wide it is.
void MaskField(unsigned long mask, int* shift, int* bits)
{
    *shift = 0;
    *bits = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        (*shift)++;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        (*bits)++;
    }
}

} // namespace

struct HostWindow::Connection {
    Display* display = nullptr;
    Atom xembed = 0;
    Atom xembedInfo = 0;
};

HostWindow::HostWindow() = default;

HostWindow::~HostWindow()
{
    Disconnect();
}

bool HostWindow::IsConnected() const
{
    return fX != nullptr;
}

int32 HostWindow::Connect(const char* display, bool clicks, std::string& error)
{
    Disconnect();
    const char* needing = clicks ? "--display and --click need" : "--display needs";
    if (display == nullptr || display[0] == '\0') {
        error = std::string(needing) + " an X display, and DISPLAY is not set";
        return kFailed;
    }
    Display* opened = XOpenDisplay(display);
    if (opened == nullptr) {
        error = std::string("cannot open the X display \"") + display + "\" (DISPLAY)";
        return kFailed;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (clicks && !XTestQueryExtension(opened, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(opened);
        error = std::string("the X display \"") + display +
                "\" has no test extension (XTEST), which --click needs";
        return kFailed;
    }
    fX = std::make_unique<Connection>();
    fX->display = opened;
    fX->xembed = XInternAtom(opened, "_XEMBED", False);
    fX->xembedInfo = XInternAtom(opened, "_XEMBED_INFO", False);
    fDisplayName = display;
    sErrorDisplay = opened;
    sErrors = 0;
    sPreviousHandler = XSetErrorHandler(CountError);
    return kOK;
}

void HostWindow::Disconnect()
{
    if (fX == nullptr)
        return;
    Destroy();
    XSync(fX->display, False);
    XSetErrorHandler(sPreviousHandler);
    sPreviousHandler = nullptr;
    sErrorDisplay = nullptr;
    XCloseDisplay(fX->display);
    fX.reset();
    fDisplayName.clear();
}

void HostWindow::DrainEvents()
{
    XEvent event;
    while (XPending(fX->display) > 0)
        XNextEvent(fX->display, &event); // nothing of the host's window needs an answer
}

uintptr_t HostWindow::Handle() const
{
    return uintptr_t(fWindow);
}

int32 HostWindow::Create(int32 width, int32 height, const char* title, const ServeFunction& serve,
                         std::string& error)
{
    if (fX == nullptr || fWindow != 0 || width <= 0 || height <= 0) {
        error = "cannot make the host's window";
        return kFailed;
    }
    Display* display = fX->display;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask = StructureNotifyMask | SubstructureNotifyMask;
    fWindow = XCreateWindow(display, RootWindow(display, screen), 0, 0, unsigned(width),
                            unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWEventMask, &attributes);
    if (fWindow == 0) {
        error = "the X server made no window for the editor";
        return kFailed;
    }
    XStoreName(display, fWindow, title);
    XMapRaised(display, fWindow);
    // A window manager may take a moment to show it (it reparents the window first).
    if (!WaitUntilShown(fWindow, serve)) {
        error = "the X server did not show the host's window";
        return kFailed;
    }
    return kOK;
}

bool HostWindow::WaitUntilShown(unsigned long window, const ServeFunction& serve)
{
    XSync(fX->display, False);
    for (const int64 start = NowMicroseconds();;) {
        DrainEvents();
        XWindowAttributes state;
        if (XGetWindowAttributes(fX->display, window, &state) != 0 && state.map_state == IsViewable)
            return true;
        if (NowMicroseconds() - start > int64(kRedrawLimitMilliseconds) * 1000)
            return false;
        serve(kPollMilliseconds);
    }
}

void HostWindow::Destroy()
{
    if (fX == nullptr || fWindow == 0)
        return;
    XDestroyWindow(fX->display, fWindow);
    XSync(fX->display, False);
    fWindow = 0;
    fClient = 0;
    fClientUsesXEmbed = false;
}

bool HostWindow::Resize(int32 width, int32 height)
{
    if (fX == nullptr || fWindow == 0 || width <= 0 || height <= 0)
        return false;
    XResizeWindow(fX->display, fWindow, unsigned(width), unsigned(height));
    XSync(fX->display, False);
    return true;
}

int32 HostWindow::EmbedClient(const ServeFunction& serve, std::string& error)
{
    if (fX == nullptr || fWindow == 0) {
        error = "the host's window is not open";
        return kFailed;
    }
    Display* display = fX->display;
    XSync(display, False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, fWindow, &root, &parent, &children, &count) == 0)
        count = 0;
    // Children come bottom first: the topmost window carrying _XEMBED_INFO, else the topmost.
    Window client = 0;
    long flags = 0;
    bool xembed = false;
    for (unsigned int i = count; i-- > 0 && !xembed;) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const int read = XGetWindowProperty(display, children[i], fX->xembedInfo, 0, 2, False,
                                            AnyPropertyType, &type, &format, &items, &after, &data);
        if (read == Success && format == 32 && items >= 2 && data != nullptr) {
            client = children[i];
            flags = reinterpret_cast<const long*>(data)[1];
            xembed = true;
        } else if (client == 0) {
            client = children[i];
        }
        if (data != nullptr)
            XFree(data);
    }
    if (children != nullptr)
        XFree(children);
    if (client == 0) {
        error = "the editor view opened no window inside the host's window";
        return kFailed;
    }
    fClient = client;
    fClientUsesXEmbed = xembed;
    if (xembed) {
        auto send = [&](long message, long detail, long data1, long data2) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = client;
            event.xclient.message_type = fX->xembed;
            event.xclient.format = 32;
            event.xclient.data.l[0] = CurrentTime;
            event.xclient.data.l[1] = message;
            event.xclient.data.l[2] = detail;
            event.xclient.data.l[3] = data1;
            event.xclient.data.l[4] = data2;
            XSendEvent(display, client, False, NoEventMask, &event);
        };
        send(kXEmbedEmbeddedNotify, 0, long(fWindow), kXEmbedVersion);
        if ((flags & kXEmbedMapped) != 0)
            XMapWindow(display, client);
        // Our window is the active one, and the editor has the focus inside it.
        send(kXEmbedWindowActivate, 0, 0, 0);
        send(kXEmbedFocusIn, kXEmbedFocusCurrent, 0, 0);
    } else {
        XMapWindow(display, client);
    }
    if (!WaitUntilShown(client, serve)) {
        error = "the editor's window did not show inside the host's window";
        return kFailed;
    }
    return kOK;
}

bool HostWindow::CaptureWindow(unsigned long window, std::vector<uint32>& pixels, int32* width,
                               int32* height, std::string& reason)
{
    return CaptureOn(fX->display, window, pixels, width, height, reason);
}

bool HostWindow::CaptureOn(Display* display, unsigned long window, std::vector<uint32>& pixels,
                           int32* width, int32* height, std::string& reason, bool clipToScreen)
{
    const int errors = sErrors;
    XWindowAttributes state;
    if (XGetWindowAttributes(display, window, &state) == 0 || state.map_state != IsViewable ||
        state.width <= 0 || state.height <= 0) {
        reason = "the editor's window is not shown";
        return false;
    }
    // The server reads back only what lies on the screen.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, state.root, 0, 0, &rootX, &rootY, &child);
    int left = 0, top = 0;
    if (clipToScreen) { // only the part on the screen (a menu taller than the screen)
        left = rootX < 0 ? -rootX : 0;
        top = rootY < 0 ? -rootY : 0;
        state.width = std::min(state.width, WidthOfScreen(state.screen) - rootX) - left;
        state.height = std::min(state.height, HeightOfScreen(state.screen) - rootY) - top;
        rootX += left;
        rootY += top;
        if (state.width <= 0 || state.height <= 0) {
            reason = "the window lies off the screen";
            return false;
        }
    }
    if (rootX < 0 || rootY < 0 || rootX + state.width > WidthOfScreen(state.screen) ||
        rootY + state.height > HeightOfScreen(state.screen)) {
        reason = "the editor's window (" + std::to_string(state.width) + " x " +
                 std::to_string(state.height) + " at " + std::to_string(rootX) + "," +
                 std::to_string(rootY) + ") does not lie wholly on the screen (" +
                 std::to_string(WidthOfScreen(state.screen)) + " x " +
                 std::to_string(HeightOfScreen(state.screen)) + ")";
        return false;
    }
    XImage* image = XGetImage(display, window, left, top, unsigned(state.width),
                              unsigned(state.height), AllPlanes, ZPixmap);
    if (image == nullptr || sErrors != errors) {
        if (image != nullptr)
            XDestroyImage(image);
        reason = "the X server did not hand out the editor's pixels";
        return false;
    }
    int shifts[3], bits[3];
    MaskField(image->red_mask, &shifts[0], &bits[0]);
    MaskField(image->green_mask, &shifts[1], &bits[1]);
    MaskField(image->blue_mask, &shifts[2], &bits[2]);
    if (bits[0] == 0 || bits[1] == 0 || bits[2] == 0 || bits[0] > 8 || bits[1] > 8 || bits[2] > 8) {
        XDestroyImage(image);
        reason = "the screen's visual holds no true colours";
        return false;
    }
    pixels.resize(size_t(state.width) * size_t(state.height));
    for (int y = 0; y < state.height; y++) {
        for (int x = 0; x < state.width; x++) {
            const unsigned long value = XGetPixel(image, x, y);
            uint32 argb = 0xFF000000;
            for (int c = 0; c < 3; c++) {
                const uint32 maximum = (1u << bits[c]) - 1;
                const uint32 field = uint32(value >> shifts[c]) & maximum;
                argb |= (field * 255 / maximum) << (16 - 8 * c);
            }
            pixels[size_t(y) * size_t(state.width) + size_t(x)] = argb;
        }
    }
    XDestroyImage(image);
    *width = state.width;
    *height = state.height;
    return true;
}

int32 HostWindow::Capture(std::vector<uint32>& pixels, int32* width, int32* height,
                          std::string& error)
{
    if (fX == nullptr || fWindow == 0) {
        error = "the host's window is not open";
        return kFailed;
    }
    return CaptureWindow(fWindow, pixels, width, height, error) ? kOK : kFailed;
}

void HostWindow::ScreenSize(int32* width, int32* height) const
{
    *width = 0;
    *height = 0;
    if (fX == nullptr)
        return;
    const int screen = DefaultScreen(fX->display);
    *width = DisplayWidth(fX->display, screen);
    *height = DisplayHeight(fX->display, screen);
}

int32 HostWindow::Settle(const ServeFunction& serve, std::string& error)
{
    if (fX == nullptr || fClient == 0) {
        error = "the editor's window is not open";
        return kFailed;
    }
    Display* display = fX->display;
    XClearArea(display, fClient, 0, 0, 0, 0, True);
    XSync(display, False);
    std::vector<uint32> pixels;
    int32 width = 0, height = 0;
    const int64 start = NowMicroseconds();
    while (true) {
        serve(kPollMilliseconds / 2);
        DrainEvents();
        if (!CaptureWindow(fClient, pixels, &width, &height, error))
            return kFailed;
        if (!IsFlat(pixels))
            break;
        if (NowMicroseconds() - start > int64(kRedrawLimitMilliseconds) * 1000) {
            error = "the editor did not draw its window within " +
                    std::to_string(kRedrawLimitMilliseconds / 1000) + " s";
            return kFailed;
        }
    }
    std::vector<uint32> last = pixels;
    int64 quietSince = NowMicroseconds();
    while (NowMicroseconds() - quietSince < int64(kQuietMilliseconds) * 1000 &&
           NowMicroseconds() - start < int64(kSettleLimitMilliseconds) * 1000) {
        serve(kPollMilliseconds * 2);
        DrainEvents();
        if (!CaptureWindow(fClient, pixels, &width, &height, error))
            return kFailed;
        if (pixels != last) {
            last.swap(pixels);
            quietSince = NowMicroseconds();
        }
    }
    return kOK;
}

int32 HostWindow::HoldUntilClosed(int32 seconds, const ServeFunction& serve)
{
    if (fX == nullptr || fWindow == 0)
        return kFailed;
    Display* display = fX->display;
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, fWindow, &deleteWindow, 1);
    XSync(display, False);
    bool closed = false;
    for (const int64 start = NowMicroseconds();
         !closed && NowMicroseconds() - start < int64(seconds) * 1000000;) {
        serve(kPollMilliseconds * 5);
        XEvent event;
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.window == fWindow &&
                event.xclient.format == 32 && Atom(event.xclient.data.l[0]) == deleteWindow)
                closed = true;
            if (event.type == DestroyNotify && event.xdestroywindow.window == fWindow)
                closed = true;
        }
    }
    XSetWMProtocols(display, fWindow, nullptr, 0);
    return closed ? kOK : kFailed;
}

void HostWindow::AskToClose(Display* display, unsigned long window)
{
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
}

int32 HostWindow::Click(const HostClick& click, const ServeFunction& serve, std::string& error)
{
    return Clicks({click}, serve, nullptr, error);
}

// The clicks are driven from a thread of their own, on a connection of their own, while this
// thread serves the editor: an editor whose pop-up menu runs a loop of its own would track it
// on the thread that serves, inside our serve call, until the menu closes, and a click driven
// from here would wait for that call for good. Every wait of the driver is bounded.
int32 HostWindow::Clicks(const std::vector<HostClick>& clicks, const ServeFunction& serve,
                         const ClickHandled& handled, std::string& error)
{
    if (fX == nullptr || fClient == 0) {
        error = "the editor's window is not open";
        return kFailed;
    }
    Display* own = XOpenDisplay(fDisplayName.c_str());
    if (own == nullptr) {
        error = "cannot open the X display \"" + fDisplayName + "\" (DISPLAY) for the clicks";
        return kFailed;
    }
    sDriverDisplay.store(own);
    std::atomic<bool> finished{false};
    std::atomic<bool> serving{true}; // this thread is still in its serve loop
    int32 status = kOK;
    std::thread driver([&] {
        for (const HostClick& click : clicks) {
            if (DriveClick(own, click, error) != kOK) {
                status = kFailed;
                break;
            }
            if (handled)
                handled(click);
        }
        finished.store(true);
        LetServingReturn(own, serving);
    });
    while (!finished.load())
        serve(kPollMilliseconds);
    serving.store(false);
    driver.join();
    sDriverDisplay.store(nullptr);
    XCloseDisplay(own);
    DrainEvents();
    return status;
}

// After the last click a menu it opened may still hold the serving thread: it is closed as a
// user closes one, with Escape, then with a press beside it. A menu that closes for neither
// leaves the run nothing to wait for.
void HostWindow::LetServingReturn(Display* own, const std::atomic<bool>& serving)
{
    const auto returned = [&](int32 milliseconds) {
        for (const int64 start = NowMicroseconds();
             NowMicroseconds() - start < int64(milliseconds) * 1000;) {
            if (!serving.load())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
        }
        return !serving.load();
    };
    if (returned(kMenuCloseMilliseconds))
        return;
    const KeyCode escape = XKeysymToKeycode(own, XK_Escape);
    XTestFakeKeyEvent(own, escape, True, CurrentTime);
    XTestFakeKeyEvent(own, escape, False, CurrentTime);
    XSync(own, False);
    if (returned(kMenuCloseMilliseconds))
        return;
    XWindowAttributes state;
    if (XGetWindowAttributes(own, fClient, &state) != 0) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(own, fClient, state.root, 0, 0, &rootX, &rootY, &child);
        XTestFakeMotionEvent(own, XScreenNumberOfScreen(state.screen), rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(own, 1, True, CurrentTime);
        XTestFakeButtonEvent(own, 1, False, CurrentTime);
        XSync(own, False);
    }
    if (returned(kMenuCloseMilliseconds))
        return;
    std::fprintf(stderr, "kestrova-host: a menu of the editor stayed open after the clicks and "
                         "holds the host's thread; the run ends without its outputs\n");
    std::_Exit(3);
}

int32 HostWindow::DriveClick(Display* own, const HostClick& click, std::string& error)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(own, &eventBase, &errorBase, &major, &minor)) {
        error = "the X display has no test extension (XTEST), which --click needs";
        return kFailed;
    }
    XWindowAttributes state;
    if (XGetWindowAttributes(own, fClient, &state) == 0) {
        error = "the editor's window went away";
        return kFailed;
    }
    if (click.x >= state.width || click.y >= state.height) {
        error = "the click at " + ClickText(click) + " lies outside the editor (" +
                std::to_string(state.width) + " x " + std::to_string(state.height) + ")";
        return kFailed;
    }
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(own, fClient, state.root, click.x, click.y, &rootX, &rootY, &child);
    if (rootX < 0 || rootY < 0 || rootX >= WidthOfScreen(state.screen) ||
        rootY >= HeightOfScreen(state.screen)) {
        error = "the click at " + ClickText(click) + " lies off the screen";
        return kFailed;
    }
    if (fLastPressMicroseconds != 0) {
        const int64 since = NowMicroseconds() - fLastPressMicroseconds;
        if (since < int64(kClickSpacingMilliseconds) * 1000)
            std::this_thread::sleep_for(
                std::chrono::microseconds(int64(kClickSpacingMilliseconds) * 1000 - since));
    }
    const std::vector<Window> before = ShownTopLevels(own);
    XTestFakeMotionEvent(own, XScreenNumberOfScreen(state.screen), rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(own, 1, True, CurrentTime);
    XTestFakeButtonEvent(own, 1, False, CurrentTime);
    XSync(own, False);
    fLastPressMicroseconds = NowMicroseconds();
    if (SettleAfterClick(own, before, error) != kOK) {
        error += " after the click at " + ClickText(click);
        return kFailed;
    }
    return kOK;
}

// Settle's fence and quiet wait, seen from the driver's connection. A window the click made
// appear (a pop-up menu) counts as the editor's drawing: while a menu is open the editor's
// own window may not draw at all.
int32 HostWindow::SettleAfterClick(Display* own, const std::vector<unsigned long>& before,
                                   std::string& error)
{
    XClearArea(own, fClient, 0, 0, 0, 0, True);
    XSync(own, False);
    std::vector<uint32> pixels;
    int32 width = 0, height = 0;
    std::vector<unsigned long> watched; // the editor's window and the menus that drew
    const int64 start = NowMicroseconds();
    while (watched.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds / 2));
        if (!CaptureOn(own, fClient, pixels, &width, &height, error))
            return kFailed;
        const bool editorDrew = !IsFlat(pixels);
        std::string ignored;
        for (const Window shown : ShownTopLevels(own)) {
            if (std::find(before.begin(), before.end(), shown) == before.end() &&
                CaptureOn(own, shown, pixels, &width, &height, ignored, true) && !IsFlat(pixels))
                watched.push_back(shown);
        }
        if (editorDrew || !watched.empty()) {
            watched.insert(watched.begin(), fClient);
        } else if (NowMicroseconds() - start > int64(kRedrawLimitMilliseconds) * 1000) {
            error = "the editor did not draw its window within " +
                    std::to_string(kRedrawLimitMilliseconds / 1000) + " s";
            return kFailed;
        }
    }
    // What the windows show, one after another; a menu that closed meanwhile shows nothing.
    const auto look = [&] {
        std::vector<uint32> all;
        std::string ignored;
        for (const unsigned long window : watched) {
            if (CaptureOn(own, window, pixels, &width, &height, ignored, window != fClient))
                all.insert(all.end(), pixels.begin(), pixels.end());
        }
        return all;
    };
    std::vector<uint32> last = look();
    int64 quietSince = NowMicroseconds();
    while (NowMicroseconds() - quietSince < int64(kQuietMilliseconds) * 1000 &&
           NowMicroseconds() - start < int64(kSettleLimitMilliseconds) * 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds * 2));
        std::vector<uint32> now = look();
        if (now != last) {
            last.swap(now);
            quietSince = NowMicroseconds();
        }
    }
    return kOK;
}
