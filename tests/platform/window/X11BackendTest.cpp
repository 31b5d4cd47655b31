// Smoke tests of the X11 backend on a virtual display of their own (Xvfb on a free display
// number); every test skips when no Xvfb can be started.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/WindowBackend.h"
#include "platform/window/X11Keyboard.h"

extern char** environ;

namespace {

// One Xvfb for the whole program, started on first use and stopped at exit.
class VirtualDisplay {
public:
    static VirtualDisplay& Get()
    {
        static VirtualDisplay display;
        return display;
    }
    bool IsRunning() const { return fRunning; }
    const char* Name() const { return fName.c_str(); }

    ~VirtualDisplay()
    {
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            waitpid(fPid, nullptr, 0);
        }
    }

private:
    // Xvfb picks a free display number itself and writes it to the pipe (-displayfd), so test
    // processes running side by side never share, or kill, one another's server.
    VirtualDisplay()
    {
        // One test process at a time owns an Xvfb: servers started side by side race for
        // display numbers. The lock goes with the process.
        fLock = open("/tmp/kestrova-xvfb-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (fLock >= 0)
            flock(fLock, LOCK_EX);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string writeEnd = std::to_string(fds[1]);
        // -noreset: by default the server resets when its last client leaves, and a test
        // connecting during that reset is refused.
        std::vector<std::string> args = {"Xvfb", "-displayfd", writeEnd, "-screen",  "0",
                                         "640x480x24", "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const int spawned = posix_spawnp(&fPid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            fPid = 0;
            close(fds[0]);
            return; // no Xvfb on this machine
        }
        std::string number;
        pollfd wait = {fds[0], POLLIN, 0};
        while (poll(&wait, 1, 5000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty()) {
            fName = ":" + number;
            if (Display* display = XOpenDisplay(fName.c_str())) {
                XCloseDisplay(display);
                fRunning = true;
                return;
            }
        }
        kill(fPid, SIGTERM);
        waitpid(fPid, nullptr, 0);
        fPid = 0;
    }

    int fLock = -1;
    pid_t fPid = 0;
    std::string fName;
    bool fRunning = false;
};

#define REQUIRE_DISPLAY()                                                                          \
    if (!VirtualDisplay::Get().IsRunning())                                                        \
    GTEST_SKIP() << "no Xvfb could be started"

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

    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    XImage* image =
        XGetImage(display, Window(backend->NativeHandle()), 0, 0, 64, 32, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    int32 mismatches = 0;
    for (int32 y = 0; y < 32; y++) {
        for (int32 x = 0; x < 64; x++) {
            if ((XGetPixel(image, x, y) & 0xFFFFFF) != (pixels[size_t(y * 64 + x)] & 0xFFFFFF))
                mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0);
    XDestroyImage(image);
    XCloseDisplay(display);
    backend->Close();
    EXPECT_FALSE(backend->IsOpen());
}

TEST(X11BackendTest, SynthesisedClickArrivesAsAPress)
{
    REQUIRE_DISPLAY();
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->Open(0, 0, 100, 100, 0), 0);
    backend->Show();
    WindowEvent event;
    ASSERT_TRUE(WaitForEvent(*backend, WindowEvent::Type::kExposed, &event));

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
    ASSERT_TRUE(WaitForEvent(*backend, WindowEvent::Type::kPointerPressed, &event));
    EXPECT_EQ(event.x, 12);
    EXPECT_EQ(event.y, 34);
    EXPECT_EQ(event.button, 1);
    EXPECT_EQ(event.clicks, 1);
    EXPECT_EQ(event.modifiers, 0x1);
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
    // An unknown parent is refused.
    auto other = MakeX11Backend(VirtualDisplay::Get().Name());
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    EXPECT_NE(other->Open(0, 0, 10, 10, uintptr_t(0x7FFFFFF)), 0);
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
}
