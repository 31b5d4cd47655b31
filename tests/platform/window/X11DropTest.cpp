// Files dropped on an X11 window by another program: a second connection plays the XDND
// source (enter, position, the uri-list through the selection, drop) and the backend must
// turn it into file events and answer with status and finished. Skips without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "VirtualDisplay.h"
#include "XdndDragSource.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/X11ErrorTrap.h"

namespace {

// Plays enter and position, drops once the target answered, and collects the backend's
// file events until the source hears finished. Bounded by a number of turns, not a time.
std::vector<WindowEvent> PlayDrop(WindowBackend& backend, DragSource& source, long offered,
                                  int32 rootX, int32 rootY)
{
    const Window target = Window(backend.NativeHandle());
    source.Send(target, "XdndEnter", 5L << 24, offered, 0, 0);
    source.Send(target, "XdndPosition", 0, (long(rootX) << 16) | rootY, CurrentTime,
                source.CopyAtom());
    std::vector<WindowEvent> events;
    bool dropped = false;
    for (int32 turn = 0; turn < 2000 && source.finished == 0; turn++) {
        WindowEvent event;
        while (backend.NextEvent(event)) {
            if (event.type >= WindowEvent::Type::kFilesEntered &&
                event.type <= WindowEvent::Type::kFilesDropped)
                events.push_back(event);
        }
        source.Serve();
        if (!dropped && source.statuses > 0) {
            source.Send(target, "XdndDrop", 0, CurrentTime, 0, 0);
            dropped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    WindowEvent event;
    while (backend.NextEvent(event)) {
        if (event.type >= WindowEvent::Type::kFilesEntered &&
            event.type <= WindowEvent::Type::kFilesDropped)
            events.push_back(event);
    }
    return events;
}

std::unique_ptr<WindowBackend> OpenTarget()
{
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    if (backend == nullptr || backend->Open(20, 30, 200, 150, 0) != 0)
        return nullptr;
    backend->Show();
    return backend;
}

std::vector<std::string> Texts(const std::vector<PString>& paths)
{
    std::vector<std::string> texts;
    for (const PString& path : paths)
        texts.emplace_back(path.String());
    return texts;
}

} // namespace

TEST(X11DropTest, DroppedUriListBecomesFileEventsAndIsFinished)
{
    REQUIRE_DISPLAY();
    auto backend = OpenTarget();
    ASSERT_NE(backend, nullptr);
    DragSource source("file:///tmp/a%20b.mid\r\nhttp://example.com/x.mid\r\nfile:///tmp/c.mid\r\n");
    ASSERT_TRUE(source.IsOpen());

    // The window says it takes drops, protocol version 5.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(source.Connection(), Window(backend->NativeHandle()),
                                 XInternAtom(source.Connection(), "XdndAware", False), 0, 1, False,
                                 XA_ATOM, &type, &format, &count, &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);

    // Where the window's (12, 8) lies on the screen.
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(source.Connection(), Window(backend->NativeHandle()),
                          DefaultRootWindow(source.Connection()), 12, 8, &rootX, &rootY, &child);
    const std::vector<WindowEvent> events =
        PlayDrop(*backend, source, source.UriListAtom(), rootX, rootY);
    EXPECT_EQ(source.requests, 1);
    EXPECT_TRUE(source.statusAccepted);
    ASSERT_EQ(source.finished, 1);
    EXPECT_TRUE(source.finishedAccepted);
    EXPECT_EQ(source.finishedAction, source.CopyAtom());

    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().type, WindowEvent::Type::kFilesEntered);
    EXPECT_EQ(events.back().type, WindowEvent::Type::kFilesDropped);
    const std::vector<std::string> expected = {"/tmp/a b.mid", "/tmp/c.mid"};
    EXPECT_EQ(Texts(events.front().paths), expected);
    EXPECT_EQ(Texts(events.back().paths), expected);
    EXPECT_EQ(events.back().x, 12);
    EXPECT_EQ(events.back().y, 8);
}

TEST(X11DropTest, ASourceThatVanishedBeforeItsPositionIsForgotten)
{
    // The source sends XdndEnter, its window goes, and one more XdndPosition still names
    // it: the answer (XdndStatus) goes to a window that is gone, an X error the backend
    // swallows. With more than three types the backend also reads the source's type list,
    // from the window that is gone. No error handler of the test's own: Xlib's default
    // would end the process.
    REQUIRE_DISPLAY();
    for (const bool typeList : {false, true}) {
        SCOPED_TRACE(typeList ? "a type list" : "three types");
        auto backend = OpenTarget();
        ASSERT_NE(backend, nullptr);
        DragSource source("file:///tmp/gone.mid\r\n");
        ASSERT_TRUE(source.IsOpen());
        const Window target = Window(backend->NativeHandle());
        if (typeList)
            source.Vanish(); // the enter comes after the window went
        source.Send(target, "XdndEnter", (5L << 24) | (typeList ? 1 : 0), source.UriListAtom(), 0,
                    0);
        source.Vanish();
        const uint64 before = X11ErrorsSwallowed();
        source.Send(target, "XdndPosition", 0, (30L << 16) | 40, CurrentTime, source.CopyAtom());
        std::vector<WindowEvent> events;
        for (int32 turn = 0; turn < 50; turn++) {
            WindowEvent event;
            while (backend->NextEvent(event))
                events.push_back(event);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        float x = 0, y = 0;
        backend->QueryPointer(&x, &y, nullptr, nullptr, nullptr); // a round trip
        EXPECT_GT(X11ErrorsSwallowed(), before);
        for (const WindowEvent& event : events)
            EXPECT_NE(event.type, WindowEvent::Type::kFilesDropped);
        EXPECT_TRUE(backend->IsOpen());
    }
}

TEST(X11DropTest, DragWithoutFilesIsRefused)
{
    REQUIRE_DISPLAY();
    auto backend = OpenTarget();
    ASSERT_NE(backend, nullptr);
    DragSource source("file:///tmp/never.mid\r\n");
    ASSERT_TRUE(source.IsOpen());
    const long text = long(XInternAtom(source.Connection(), "UTF8_STRING", False));
    const std::vector<WindowEvent> events = PlayDrop(*backend, source, text, 5, 5);
    EXPECT_EQ(source.requests, 0);
    EXPECT_FALSE(source.statusAccepted);
    ASSERT_EQ(source.finished, 1);
    EXPECT_FALSE(source.finishedAccepted);
    EXPECT_TRUE(events.empty());
}

namespace {

// Moves the real pointer of the display to a point on the screen.
void WarpPointer(int32 x, int32 y)
{
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XSync(display, False);
    XCloseDisplay(display);
}

// Sends the primary button's release to a window, as the server would at the end of a drag.
void SendRelease(Window window)
{
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.window = window;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    XSendEvent(display, window, True, ButtonReleaseMask, &release);
    XSync(display, False);
    XCloseDisplay(display);
}

} // namespace

TEST(X11DropTest, DragOutDropsItsPathOnTheWindowUnderThePointer)
{
    REQUIRE_DISPLAY();
    const struct {
        const char* path;
        const char* dropped;
    } cases[] = {
        {"/tmp/x y.mid", "/tmp/x y.mid"},
        {"0x1F.pmessage", "/0x1F.pmessage"}, // a drag token arrives behind a slash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto source = MakeX11Backend(VirtualDisplay::Get().Name());
        auto target = MakeX11Backend(VirtualDisplay::Get().Name());
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(source->Open(0, 0, 100, 100, 0), 0);
        ASSERT_EQ(target->Open(300, 0, 100, 100, 0), 0);
        source->Show();
        target->Show();
        WarpPointer(350, 40); // over the target
        std::vector<uint32> pixels(16 * 16, 0xC0FFFFFF);
        WindowCursorImage cursor;
        cursor.pixels = pixels.data();
        cursor.width = 16;
        cursor.height = 16;
        ASSERT_TRUE(source->StartDrag(c.path, &cursor));

        std::vector<WindowEvent> dropped;
        bool released = false;
        bool ended = false;
        for (int32 turn = 0; turn < 2000 && !(ended && !dropped.empty()); turn++) {
            WindowEvent event;
            while (target->NextEvent(event)) {
                if (event.type == WindowEvent::Type::kFilesEntered && !released) {
                    SendRelease(Window(source->NativeHandle()));
                    released = true;
                }
                if (event.type == WindowEvent::Type::kFilesDropped)
                    dropped.push_back(event);
            }
            while (source->NextEvent(event))
                ended = ended || event.type == WindowEvent::Type::kDragEnded;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(ended);
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(Texts(dropped[0].paths), std::vector<std::string>{c.dropped});
        EXPECT_EQ(dropped[0].x, 50);
        EXPECT_EQ(dropped[0].y, 40);
    }
}

TEST(X11DropTest, DragOutReleasedOverNothingEndsAtOnce)
{
    REQUIRE_DISPLAY();
    auto source = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->Open(0, 0, 100, 100, 0), 0);
    source->Show();
    WarpPointer(500, 400); // the bare root window
    ASSERT_TRUE(source->StartDrag("/tmp/nowhere.mid", nullptr));
    SendRelease(Window(source->NativeHandle()));
    bool ended = false;
    for (int32 turn = 0; turn < 2000 && !ended; turn++) {
        WindowEvent event;
        while (source->NextEvent(event))
            ended = ended || event.type == WindowEvent::Type::kDragEnded;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended);
}
