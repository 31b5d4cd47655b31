// The X11 backend's side of a drag, on the test display: motion queued while the editor was
// busy comes as the latest position alone (and never across a release or a change of the
// keys held), a capture follows the pointer out of the window (the press's implicit grab, or
// an explicit one, which keeps other clients' grabs out until it is let go), and another
// client's grab ends a capture that holds none with one kPointerCaptureLost. The
// pointer is moved through the server's test extension. Skips without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "VirtualDisplay.h"
#include "platform/window/WindowBackend.h"

namespace {

using Type = WindowEvent::Type;

// Every event the backend has now, after the server had `settle` to deliver them.
std::vector<WindowEvent> Drain(WindowBackend& backend, int settle = 100)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(settle));
    std::vector<WindowEvent> events;
    WindowEvent event;
    while (backend.NextEvent(event))
        events.push_back(event);
    return events;
}

std::vector<WindowEvent> OfTypes(const std::vector<WindowEvent>& events,
                                 std::initializer_list<Type> types)
{
    std::vector<WindowEvent> kept;
    for (const WindowEvent& event : events)
        if (std::find(types.begin(), types.end(), event.type) != types.end())
            kept.push_back(event);
    return kept;
}

struct Server {
    Server() : display(XOpenDisplay(VirtualDisplay::Get().Name())) {}
    ~Server()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    bool HasTestExtension() const
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display != nullptr &&
               XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    void MoveTo(int x, int y) // on the screen
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
    }
    void Button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    Display* display;
};

// A backend's window at 100, 100 (100 x 100) on the screen, or in `parent` (a host's window)
// at its top-left corner; shown and exposed, null when it could not be.
std::unique_ptr<WindowBackend> ShownAt100(::Window parent = 0)
{
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    if (backend == nullptr || backend->Open(100, 100, 100, 100, uintptr_t(parent)) != 0)
        return nullptr;
    backend->Show();
    for (int attempt = 0; attempt < 200; attempt++) {
        WindowEvent event;
        while (backend->NextEvent(event))
            if (event.type == Type::kExposed)
                return backend;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// Where the window's top-left corner is on the screen (a window manager may move it).
void Origin(Display* display, WindowBackend& backend, int* x, int* y)
{
    ::Window child = 0;
    XTranslateCoordinates(display, ::Window(backend.NativeHandle()), DefaultRootWindow(display), 0,
                          0, x, y, &child);
}

} // namespace

TEST(X11PointerCaptureTest, QueuedMotionComesAsTheLatestAloneButNotAcrossAReleaseOrTheKeys)
{
    REQUIRE_DISPLAY();
    auto backend = ShownAt100();
    ASSERT_NE(backend, nullptr);
    Server server;
    ASSERT_NE(server.display, nullptr);
    const ::Window window = ::Window(backend->NativeHandle());
    const auto send = [&](int type, int x, unsigned int state) {
        XEvent native{};
        native.type = type;
        if (type == MotionNotify) {
            native.xmotion.window = window;
            native.xmotion.x = x;
            native.xmotion.y = 10;
            native.xmotion.state = state;
            native.xmotion.same_screen = True;
            XSendEvent(server.display, window, True, PointerMotionMask, &native);
        } else {
            native.xbutton.window = window;
            native.xbutton.x = x;
            native.xbutton.y = 10;
            native.xbutton.button = Button1;
            native.xbutton.state = state;
            native.xbutton.same_screen = True;
            XSendEvent(server.display, window, True, ButtonReleaseMask, &native);
        }
    };
    Drain(*backend);
    // Three moves with the button held, two more with Shift too, a release, two moves after.
    for (const int x : {11, 12, 13})
        send(MotionNotify, x, Button1Mask);
    for (const int x : {14, 15})
        send(MotionNotify, x, Button1Mask | ShiftMask);
    send(ButtonRelease, 15, Button1Mask | ShiftMask);
    for (const int x : {16, 17})
        send(MotionNotify, x, 0);
    XSync(server.display, False);
    const std::vector<WindowEvent> events =
        OfTypes(Drain(*backend), {Type::kPointerMoved, Type::kPointerReleased});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, Type::kPointerMoved);
    EXPECT_EQ(events[0].x, 13);
    EXPECT_EQ(events[0].modifiers, 0);
    EXPECT_EQ(events[1].type, Type::kPointerMoved);
    EXPECT_EQ(events[1].x, 15);
    EXPECT_EQ(events[1].modifiers, 0x1); // Shift, from the event's own state
    EXPECT_EQ(events[2].type, Type::kPointerReleased);
    EXPECT_EQ(events[3].type, Type::kPointerMoved);
    EXPECT_EQ(events[3].x, 17);
}

// Both as a top-level window and embedded in a host's window.
TEST(X11PointerCaptureTest, APressFollowsThePointerOutOfTheWindowUntilItsRelease)
{
    REQUIRE_DISPLAY();
    Server server;
    if (!server.HasTestExtension())
        GTEST_SKIP() << "the X server has no test extension";
    const ::Window host = XCreateSimpleWindow(server.display, DefaultRootWindow(server.display),
                                              100, 100, 300, 200, 0, 0, 0);
    XMapWindow(server.display, host);
    XSync(server.display, False);
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "top-level");
        auto backend = ShownAt100(embedded ? host : 0);
        ASSERT_NE(backend, nullptr);
        int left = 0, top = 0;
        Origin(server.display, *backend, &left, &top);
        server.MoveTo(left + 50, top + 50);
        server.Button(true);
        EXPECT_TRUE(backend->CapturePointer(false)); // the press's own grab is enough
        server.MoveTo(left + 350, top + 30);         // right of the window, and of the host's
        std::vector<WindowEvent> events = OfTypes(Drain(*backend), {Type::kPointerMoved});
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().x, 350);
        EXPECT_EQ(events.back().y, 30);
        EXPECT_EQ(events.back().button, 1);
        server.Button(false);
        backend->ReleasePointer();
        events = OfTypes(Drain(*backend), {Type::kPointerReleased, Type::kPointerCaptureLost});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, Type::kPointerReleased);
        // Released: the pointer outside is no longer the window's.
        server.MoveTo(left + 360, top + 30);
        EXPECT_TRUE(OfTypes(Drain(*backend), {Type::kPointerMoved}).empty());
        backend->Close();
    }
    XDestroyWindow(server.display, host);
    XSync(server.display, False);
}

TEST(X11PointerCaptureTest, AnExplicitGrabFollowsWithoutAButtonUntilItIsLetGo)
{
    REQUIRE_DISPLAY();
    Server server;
    if (!server.HasTestExtension())
        GTEST_SKIP() << "the X server has no test extension";
    auto backend = ShownAt100();
    ASSERT_NE(backend, nullptr);
    int left = 0, top = 0;
    Origin(server.display, *backend, &left, &top);
    server.MoveTo(left + 50, top + 50);
    Drain(*backend);
    ASSERT_TRUE(backend->CapturePointer(true));
    server.MoveTo(left - 40, top + 20); // left of the window, no button held
    std::vector<WindowEvent> events = OfTypes(Drain(*backend), {Type::kPointerMoved});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().x, -40);

    // While it stands no other client takes the pointer; once let go, one may.
    Server other;
    ASSERT_NE(other.display, nullptr);
    const auto grab = [&] {
        const int result =
            XGrabPointer(other.display, DefaultRootWindow(other.display), False, ButtonPressMask,
                         GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime);
        XSync(other.display, False);
        return result;
    };
    EXPECT_EQ(grab(), AlreadyGrabbed);
    backend->ReleasePointer();
    // The server takes the two clients' requests in an order of its own: the ungrab lands
    // soon, not necessarily before the other's next request.
    int result = AlreadyGrabbed;
    for (int attempt = 0; attempt < 100 && result != GrabSuccess; attempt++) {
        result = grab();
        if (result != GrabSuccess)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, GrabSuccess);
    XUngrabPointer(other.display, CurrentTime);
    XSync(other.display, False);
    EXPECT_TRUE(OfTypes(Drain(*backend), {Type::kPointerCaptureLost}).empty());
}

// A capture with no grab of its own (no button held, none asked) loses the pointer to
// another client's grab, a menu's say: told once, and not again when that grab ends.
TEST(X11PointerCaptureTest, AnotherClientsGrabEndsACaptureOnce)
{
    REQUIRE_DISPLAY();
    Server server;
    if (!server.HasTestExtension())
        GTEST_SKIP() << "the X server has no test extension";
    auto backend = ShownAt100();
    ASSERT_NE(backend, nullptr);
    int left = 0, top = 0;
    Origin(server.display, *backend, &left, &top);
    server.MoveTo(left + 50, top + 50);
    Drain(*backend);
    ASSERT_TRUE(backend->CapturePointer(false));
    Server other;
    ASSERT_NE(other.display, nullptr);
    ASSERT_EQ(XGrabPointer(other.display, DefaultRootWindow(other.display), False,
                           ButtonPressMask | PointerMotionMask, GrabModeAsync, GrabModeAsync, 0, 0,
                           CurrentTime),
              GrabSuccess);
    XSync(other.display, False);
    server.MoveTo(left + 60, top + 50);
    std::vector<WindowEvent> events = Drain(*backend);
    EXPECT_EQ(OfTypes(events, {Type::kPointerCaptureLost}).size(), 1u);
    EXPECT_TRUE(OfTypes(events, {Type::kPointerMoved}).empty()); // the other grab has them
    XUngrabPointer(other.display, CurrentTime);
    XSync(other.display, False);
    server.MoveTo(left + 70, top + 50);
    events = Drain(*backend);
    EXPECT_TRUE(OfTypes(events, {Type::kPointerCaptureLost}).empty());
    EXPECT_FALSE(OfTypes(events, {Type::kPointerMoved}).empty()); // the window's again
    backend->ReleasePointer();
}
