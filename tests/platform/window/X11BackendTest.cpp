// Smoke tests of the X11 backend on a virtual display of their own (Xvfb on a free display
// number); every test skips when no Xvfb can be started.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "VirtualDisplay.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/X11Keyboard.h"

namespace {

// Waits for the next event of the given type, skipping others; false after a second.
bool WaitForEvent(WindowBackend& backend, WindowEvent::Type type, WindowEvent* out)
{
    for (int attempt = 0; attempt < 200; attempt++) {
        WindowEvent event;
        while (backend.NextEvent(event)) {
            if (event.type == type) {
                *out = event;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A backend's window opened at the rectangle and shown, once the server exposed it; null
// when it could not be.
std::unique_ptr<WindowBackend> ShownBackend(int32 x, int32 y, int32 width, int32 height)
{
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    if (backend == nullptr || backend->Open(x, y, width, height, 0) != 0)
        return nullptr;
    backend->Show();
    WindowEvent event;
    if (!WaitForEvent(*backend, WindowEvent::Type::kExposed, &event))
        return nullptr;
    return backend;
}

// How many pixels of the shown 64 x 32 window differ from what `expected` gives (RGB only);
// -1 when the window could not be read.
int32 WrongPixels(WindowBackend& backend, const std::function<uint32(int32, int32)>& expected)
{
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    if (display == nullptr)
        return -1;
    XImage* image =
        XGetImage(display, Window(backend.NativeHandle()), 0, 0, 64, 32, AllPlanes, ZPixmap);
    int32 wrong = image == nullptr ? -1 : 0;
    for (int32 y = 0; image != nullptr && y < 32; y++)
        for (int32 x = 0; x < 64; x++)
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != (expected(x, y) & 0xFFFFFF))
                wrong++;
    if (image != nullptr)
        XDestroyImage(image);
    XCloseDisplay(display);
    return wrong;
}

} // namespace

TEST(X11BackendTest, OpensAndShowsThePresentedFrame)
{
    REQUIRE_DISPLAY();
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->Open(10, 10, 64, 32, 0), 0);
    backend->SetTitle("Kestrova");
    backend->Show();
    WindowEvent event;
    ASSERT_TRUE(WaitForEvent(*backend, WindowEvent::Type::kExposed, &event));

    std::vector<uint32> pixels(64 * 32);
    for (int32 i = 0; i < 64 * 32; i++)
        pixels[size_t(i)] = 0xFF000000 | uint32(i * 97 % 0xFFFFFF);
    backend->Present(pixels.data(), 64, 32, 64 * 4);
    EXPECT_EQ(
        WrongPixels(*backend, [&pixels](int32 x, int32 y) { return pixels[size_t(y * 64 + x)]; }),
        0);
    backend->Close();
    EXPECT_FALSE(backend->IsOpen());
}

// A frame of one colour, then the areas of a frame of another: the window shows the second
// colour exactly in the areas.
TEST(X11BackendTest, PresentedAreasReplaceOnlyThemselves)
{
    REQUIRE_DISPLAY();
    auto backend = ShownBackend(10, 10, 64, 32);
    ASSERT_NE(backend, nullptr);
    std::vector<uint32> first(64 * 32, 0xFF204060);
    backend->Present(first.data(), 64, 32, 64 * 4);
    std::vector<uint32> second(64 * 32, 0xFFA0C0E0);
    const WindowArea areas[] = {{0, 0, 3, 2}, {60, 20, 10, 20}, {10, 10, 0, 5}};
    backend->PresentAreas(second.data(), 64, 32, 64 * 4, areas, 3);
    EXPECT_EQ(WrongPixels(*backend,
                          [](int32 x, int32 y) {
                              const bool inside = (x < 3 && y < 2) || (x >= 60 && y >= 20);
                              return inside ? 0xFFA0C0E0u : 0xFF204060u;
                          }),
              0);
    backend->Close();
}

TEST(X11BackendTest, SynthesisedClickArrivesAsAPress)
{
    REQUIRE_DISPLAY();
    auto backend = ShownBackend(0, 0, 100, 100);
    ASSERT_NE(backend, nullptr);

    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    XEvent press{};
    press.xbutton.type = ButtonPress;
    press.xbutton.window = Window(backend->NativeHandle());
    press.xbutton.x = 12;
    press.xbutton.y = 34;
    press.xbutton.button = Button1;
    press.xbutton.state = ShiftMask;
    press.xbutton.same_screen = True;
    XSendEvent(display, press.xbutton.window, True, ButtonPressMask, &press);
    XFlush(display);
    WindowEvent event;
    ASSERT_TRUE(WaitForEvent(*backend, WindowEvent::Type::kPointerPressed, &event));
    EXPECT_EQ(event.x, 12);
    EXPECT_EQ(event.y, 34);
    EXPECT_EQ(event.button, 1);
    EXPECT_EQ(event.clicks, 1);
    EXPECT_EQ(event.modifiers, 0x1);
    // The event's own state is what the window's press road takes for the modifiers held.
    EXPECT_TRUE(backend->ReportsModifiers());
    XCloseDisplay(display);
}

// The pointer shapes a window asks for are made once and shown again from then on: whatever
// the order of the requests, the pointer over the window shows the shape last asked for.
TEST(X11BackendTest, StandardPointerShapesShowWhatWasLastAskedFor)
{
    REQUIRE_DISPLAY();
    auto backend = ShownBackend(0, 0, 100, 100);
    ASSERT_NE(backend, nullptr);
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the display cannot show its pointer image";
    }
    XWarpPointer(display, None, Window(backend->NativeHandle()), 0, 0, 0, 0, 50, 50);
    XSync(display, False);
    // The image under the pointer once the backend's requests have been carried out (its
    // pointer query is a round trip on its own connection).
    const auto shown = [&](const char* name) {
        WindowCursorImage cursor;
        cursor.standardName = name;
        backend->SetCursor(cursor);
        float x = 0, y = 0;
        int32 buttons = 0;
        backend->QueryPointer(&x, &y, nullptr, nullptr, &buttons);
        std::vector<unsigned long> pixels;
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            pixels.assign(image->pixels, image->pixels + size_t(image->width) * image->height);
            pixels.push_back(image->xhot);
            pixels.push_back(image->yhot);
            XFree(image);
        }
        return pixels;
    };
    const std::vector<unsigned long> arrow = shown("left_ptr");
    const std::vector<unsigned long> hand = shown("hand2");
    const std::vector<unsigned long> watch = shown("watch");
    ASSERT_FALSE(arrow.empty());
    ASSERT_NE(arrow, hand);
    ASSERT_NE(hand, watch);
    const struct {
        const char* name;
        const std::vector<unsigned long>& image;
    } steps[] = {{"watch", watch},    {"hand2", hand},  {"hand2", hand},
                 {"left_ptr", arrow}, {"watch", watch}, {"left_ptr", arrow}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(shown(step.name), step.image);
    }
    backend->Close();
    XCloseDisplay(display);
}

TEST(X11BackendTest, EmbedsIntoAParentWindow)
{
    REQUIRE_DISPLAY();
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);

    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->Open(50, 50, 120, 80, uintptr_t(parent)), 0);
    backend->Show();
    WindowEvent event;
    ASSERT_TRUE(WaitForEvent(*backend, WindowEvent::Type::kExposed, &event));

    Window root = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(
        XQueryTree(display, Window(backend->NativeHandle()), &root, &found, &children, &count));
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(found, parent);
    const Atom info = XInternAtom(display, "_XEMBED_INFO", True);
    EXPECT_NE(info, Atom(0));
    // An unknown parent is refused (X11ErrorTest has the stale ones).
    auto other = MakeX11Backend(VirtualDisplay::Get().Name());
    EXPECT_NE(other->Open(0, 0, 10, 10, uintptr_t(0x7FFFFFF)), 0);
    backend->Close();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

// Whether the embedded window shows, as its events tell: every unmap of it or of the host's
// window reports kUnmapped, and kMapped comes once both are mapped again, never for the first
// map of a window that was not reported unmapped.
TEST(X11BackendTest, AnEmbeddedWindowReportsItsUnmapAndTheMapThatShowsItAgain)
{
    REQUIRE_DISPLAY();
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    const Window parent =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->Open(0, 0, 120, 80, uintptr_t(parent)), 0);
    backend->Show();
    WindowEvent event;
    ASSERT_TRUE(WaitForEvent(*backend, WindowEvent::Type::kExposed, &event));
    const Window own = Window(backend->NativeHandle());

    // The shown-ness events, in order, until the display has been quiet for a moment.
    const auto shownEvents = [&] {
        XSync(display, False);
        std::vector<WindowEvent::Type> seen;
        for (int32 quiet = 0; quiet < 20; quiet++) {
            WindowEvent next;
            while (backend->NextEvent(next)) {
                quiet = 0;
                if (next.type == WindowEvent::Type::kUnmapped ||
                    next.type == WindowEvent::Type::kMapped)
                    seen.push_back(next.type);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return seen;
    };
    using Type = WindowEvent::Type;
    EXPECT_TRUE(shownEvents().empty()) << "the first map told something";

    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<Type> expected;
    } steps[] = {
        {"the host unmaps its window", [&] { XUnmapWindow(display, parent); }, {Type::kUnmapped}},
        {"and maps it again", [&] { XMapWindow(display, parent); }, {Type::kMapped}},
        {"the window itself is unmapped while the host's goes too",
         [&] {
             XUnmapWindow(display, own);
             XUnmapWindow(display, parent);
         },
         {Type::kUnmapped, Type::kUnmapped}},
        {"the host's mapped again: the window is still unmapped",
         [&] { XMapWindow(display, parent); },
         {}},
        {"the window mapped again", [&] { XMapWindow(display, own); }, {Type::kMapped}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(shownEvents(), step.expected);
    }
    backend->Close();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

TEST(X11BackendTest, ReadsTheKeyboardOfTheDisplay)
{
    REQUIRE_DISPLAY();
    setenv("DISPLAY", VirtualDisplay::Get().Name(), 1);
    KeyboardSnapshot snapshot;
    ASSERT_TRUE(ReadX11Keyboard(&snapshot));
    // Nobody types on the virtual display.
    EXPECT_FALSE(snapshot.leftShift || snapshot.rightShift || snapshot.leftControl ||
                 snapshot.rightControl || snapshot.leftAlt || snapshot.rightAlt ||
                 snapshot.leftSuper || snapshot.rightSuper);
    EXPECT_FALSE(snapshot.capsLock);

    // A lock turned on elsewhere (another client, as a keyboard would) reads on, and off
    // again once it is released; the guard releases it whatever fails here.
    Display* other = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(other, nullptr);
    struct Unlock {
        Display* display;
        ~Unlock()
        {
            XkbLockModifiers(display, XkbUseCoreKbd, LockMask, 0);
            XSync(display, False);
            XCloseDisplay(display);
        }
    } unlock{other};
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        XkbLockModifiers(other, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
        XSync(other, False);
        ASSERT_TRUE(ReadX11Keyboard(&snapshot));
        EXPECT_EQ(snapshot.capsLock, on);
        EXPECT_FALSE(snapshot.scrollLock);
    }
}

namespace {

// What a window manager hears: the _NET_WM_STATE requests sent to the root window, read
// with SubstructureRedirect selected there as a window manager selects it.
class RootListener {
public:
    explicit RootListener(Display* display) : fDisplay(display)
    {
        XSelectInput(fDisplay, DefaultRootWindow(fDisplay), SubstructureRedirectMask);
        XSync(fDisplay, False);
        fState = XInternAtom(fDisplay, "_NET_WM_STATE", False);
    }
    ~RootListener()
    {
        XSelectInput(fDisplay, DefaultRootWindow(fDisplay), NoEventMask);
        XSync(fDisplay, False);
    }
    // The next request within a second; false when none came.
    bool Next(XClientMessageEvent* request)
    {
        for (int attempt = 0; attempt < 200; attempt++) {
            while (XPending(fDisplay) > 0) {
                XEvent event;
                XNextEvent(fDisplay, &event);
                if (event.type == ClientMessage && event.xclient.message_type == fState) {
                    *request = event.xclient;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    Display* fDisplay;
    Atom fState = 0;
};

} // namespace

TEST(X11BackendTest, AlwaysOnTopAsksTheWindowManagerForTheHostsTopLevelWindow)
{
    // A host's top-level window holds the area the plug-in's window is embedded in; a
    // reparenting window manager puts the top-level window into a frame of its own and marks
    // it WM_STATE. Either way the request names the host's top-level window.
    REQUIRE_DISPLAY();
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "in a window manager's frame" : "below the root");
        const Window root = DefaultRootWindow(display);
        const Window frame = XCreateSimpleWindow(display, root, 0, 0, 420, 320, 0, 0, 0);
        const Window topLevel = XCreateSimpleWindow(display, root, 0, 0, 400, 300, 0, 0, 0);
        if (framed) {
            XReparentWindow(display, topLevel, frame, 10, 10);
            const Atom wmState = XInternAtom(display, "WM_STATE", False);
            const long state[2] = {1, 0}; // NormalState, no icon
            XChangeProperty(display, topLevel, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state), 2);
            XMapWindow(display, frame);
        }
        const Window area = XCreateSimpleWindow(display, topLevel, 20, 20, 300, 200, 0, 0, 0);
        XMapWindow(display, area);
        XMapWindow(display, topLevel);
        XSync(display, False);
        auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
        ASSERT_NE(backend, nullptr);
        ASSERT_EQ(backend->Open(0, 0, 120, 80, uintptr_t(area)), 0);
        backend->Show();
        {
            RootListener manager(display);
            for (const bool onTop : {true, false}) {
                backend->SetAlwaysOnTop(onTop);
                XClientMessageEvent request{};
                ASSERT_TRUE(manager.Next(&request));
                EXPECT_EQ(request.window, topLevel);
                EXPECT_EQ(request.format, 32);
                EXPECT_EQ(request.data.l[0], onTop ? 1 : 0); // add, remove
                EXPECT_EQ(Atom(request.data.l[1]), above);
            }
        }
        // Closing the editor's window takes the request back, and only when one was made.
        for (const bool onTop : {true, false}) {
            SCOPED_TRACE(onTop ? "closed on top" : "closed as it was");
            RootListener manager(display);
            backend->SetAlwaysOnTop(onTop);
            XClientMessageEvent request{};
            ASSERT_TRUE(manager.Next(&request));
            backend->Close();
            ASSERT_EQ(manager.Next(&request), onTop);
            if (onTop) {
                EXPECT_EQ(request.window, topLevel);
                EXPECT_EQ(request.data.l[0], 0); // remove
                EXPECT_EQ(Atom(request.data.l[1]), above);
            }
            ASSERT_EQ(backend->Open(0, 0, 120, 80, uintptr_t(area)), 0);
            backend->Show();
        }
        // Nobody answers without a window manager: the request changes nothing.
        backend->SetAlwaysOnTop(true);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, topLevel, XInternAtom(display, "_NET_WM_STATE", False), 0, 8,
                           False, AnyPropertyType, &type, &format, &count, &after, &data);
        EXPECT_EQ(type, Atom(None));
        if (data != nullptr)
            XFree(data);
        backend->Close();
        XDestroyWindow(display, topLevel);
        XDestroyWindow(display, frame);
        XSync(display, False);
    }
    XCloseDisplay(display);
}
