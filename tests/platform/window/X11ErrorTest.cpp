// Windows that go away under the X11 backend: the host's window destroyed under an embedded
// one, a parent id that names nothing any more (X11DropTest has the drag source that
// vanished), the window's own connection killed. Each is an X protocol or I/O error, which
// Xlib's default handlers answer by ending the process; the tests install no handler of their
// own, so a process that ends fails them. Skips without Xvfb.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>
#include <vector>

#include "VirtualDisplay.h"
#include "framework/Status.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/X11ErrorTrap.h"

namespace {

// The host's side: a connection of the test's own with a top-level window to embed into.
class Host {
public:
    Host() : fDisplay(XOpenDisplay(VirtualDisplay::Get().Name()))
    {
        if (fDisplay == nullptr)
            return;
        window =
            XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0, 300, 200, 0, 0, 0);
        XMapWindow(fDisplay, window);
        XSync(fDisplay, False);
    }
    ~Host()
    {
        if (fDisplay == nullptr)
            return;
        DestroyWindow();
        XCloseDisplay(fDisplay);
    }
    bool IsOpen() const { return fDisplay != nullptr; }
    Display* Connection() const { return fDisplay; }
    void DestroyWindow() // and waits until the server did
    {
        if (window == 0)
            return;
        XDestroyWindow(fDisplay, window);
        XSync(fDisplay, False);
        window = 0;
    }

    Window window = 0;

private:
    Display* fDisplay;
};

std::unique_ptr<WindowBackend> OpenEmbedded(Window parent)
{
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    if (backend == nullptr || backend->Open(0, 0, 120, 80, uintptr_t(parent)) != kOK)
        return nullptr;
    backend->Show();
    return backend;
}

// Reads what the backend was sent for a while, presenting a frame each turn as the kit's
// drawing would.
void ServeFor(WindowBackend& backend, int32 turns, const std::vector<uint32>* frame = nullptr)
{
    for (int32 turn = 0; turn < turns; turn++) {
        WindowEvent event;
        while (backend.NextEvent(event)) {
        }
        if (frame != nullptr)
            backend.Present(frame->data(), 120, 80, 120 * 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A round trip on the backend's connection, so every error of what it sent has come back.
void RoundTrip(WindowBackend& backend)
{
    float x = 0, y = 0;
    backend.QueryPointer(&x, &y, nullptr, nullptr, nullptr);
}

// A window embedded in a host's, shown.
class X11EmbeddedErrorTest : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(host.IsOpen());
        backend = OpenEmbedded(host.window);
        ASSERT_NE(backend, nullptr);
    }

    Host host;
    std::unique_ptr<WindowBackend> backend;
};

} // namespace

TEST(X11ErrorTest, AParentThatNamesNoWindowIsRefused)
{
    REQUIRE_DISPLAY();
    Host host;
    ASSERT_TRUE(host.IsOpen());
    const Window stale = XCreateSimpleWindow(host.Connection(), host.window, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host.Connection(), stale);
    XSync(host.Connection(), False);
    const struct {
        const char* name;
        Window parent;
    } cases[] = {
        {"destroyed", stale},
        {"never made", Window(0x7FFFFFF)},
    };
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backend->Open(0, 0, 50, 40, uintptr_t(c.parent)), kFailed);
        EXPECT_FALSE(backend->IsOpen());
        EXPECT_EQ(backend->NativeHandle(), 0u);
    }
    // Refused, the backend still opens in a window that is there.
    ASSERT_EQ(backend->Open(0, 0, 50, 40, uintptr_t(host.window)), kOK);
    EXPECT_TRUE(backend->IsOpen());
}

TEST_F(X11EmbeddedErrorTest, TheHostDestroysItsWindowThenClosesTheEmbeddedOne)
{
    // As a host does that destroys its window before it calls removed(): the embedded
    // window is asked where it is (the frame the editor keeps) and closed, before its
    // connection read of the destruction.
    ServeFor(*backend, 5);
    const uint64 before = X11ErrorsSwallowed();
    host.DestroyWindow();
    int32 x = -1, y = -1;
    backend->ScreenOrigin(&x, &y);
    backend->SetTitle("Kestrova");
    backend->Close();
    RoundTrip(*backend);
    EXPECT_GT(X11ErrorsSwallowed(), before); // the errors came, and went no further
    EXPECT_FALSE(backend->IsOpen());
    // The connection goes on serving: a new parent, a new window.
    Host next;
    ASSERT_TRUE(next.IsOpen());
    EXPECT_EQ(backend->Open(0, 0, 50, 40, uintptr_t(next.window)), kOK);
}

TEST_F(X11EmbeddedErrorTest, TheParentDestroyedWhileFramesArePresentedEndsTheDrawing)
{
    const std::vector<uint32> frame(120 * 80, 0xFF336699);
    ServeFor(*backend, 5, &frame);
    host.DestroyWindow();
    // Frames go on at once, before the backend heard of it: errors, swallowed.
    for (int32 i = 0; i < 3; i++)
        backend->Present(frame.data(), 120, 80, 120 * 4);
    ServeFor(*backend, 20, &frame);
    RoundTrip(*backend);
    // Once it read of the destruction it draws no more: nothing it sends is an error.
    const uint64 settled = X11ErrorsSwallowed();
    ServeFor(*backend, 10, &frame);
    backend->SetBounds(0, 0, 60, 60);
    backend->RequestFocus();
    int32 x = -1, y = -1;
    backend->ScreenOrigin(&x, &y);
    RoundTrip(*backend);
    EXPECT_EQ(X11ErrorsSwallowed(), settled);
    EXPECT_TRUE(backend->IsOpen()); // the kit closes it as it always does
    backend->Close();
    RoundTrip(*backend);
    EXPECT_EQ(X11ErrorsSwallowed(), settled);
}

// xkill on the editor's window: the server closes the window's connection. Xlib's default
// answer ends the process; the backend's ends only that connection, and with it the window.
// Everything asked of the backend afterwards is harmless, its descriptor leaves the poll, and
// other connections (a second window's, the host's) go on; a new backend opens again.
TEST_F(X11EmbeddedErrorTest, ItsConnectionKilledClosesTheWindowAndNothingElse)
{
    auto other = OpenEmbedded(host.window);
    ASSERT_NE(other, nullptr);
    const std::vector<uint32> frame(120 * 80, 0xFF336699);
    ServeFor(*backend, 5, &frame);
    ASSERT_GE(backend->EventDescriptor(), 0);
    XKillClient(host.Connection(), XID(backend->NativeHandle()));
    XSync(host.Connection(), False);
    // The backend hears of it at its next read; a bounded wait for the server's close.
    for (int32 turn = 0; turn < 2000 && backend->EventDescriptor() >= 0; turn++)
        ServeFor(*backend, 1, &frame);
    EXPECT_EQ(backend->EventDescriptor(), -1);
    EXPECT_FALSE(backend->IsOpen());
    EXPECT_EQ(backend->NativeHandle(), 0u);
    backend->Present(frame.data(), 120, 80, 120 * 4);
    backend->SetTitle("Kestrova");
    backend->SetBounds(0, 0, 60, 60);
    backend->Show();
    WindowEvent event;
    EXPECT_FALSE(backend->NextEvent(event));
    EXPECT_FALSE(backend->HasQueuedEvents());
    EXPECT_FALSE(backend->QueryPointer(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(backend->Open(0, 0, 50, 40, uintptr_t(host.window)), kFailed);
    backend->Close();
    backend.reset();

    // The other window and the host's connection were not touched.
    ServeFor(*other, 5, &frame);
    EXPECT_TRUE(other->IsOpen());
    RoundTrip(*other);
    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(host.Connection(), host.window, &attributes), 0);
    auto again = OpenEmbedded(host.window);
    ASSERT_NE(again, nullptr);
    ServeFor(*again, 5, &frame);
    EXPECT_TRUE(again->IsOpen());
}

TEST(X11ErrorTest, OtherConnectionsErrorsReachTheHandlerThatWasThere)
{
    // The one test with a handler of its own: it stands for the host's, which the kit's
    // hands every error that is not on the kit's connections, and which is back in place
    // once the kit's last connection closed.
    REQUIRE_DISPLAY();
    static int sHostErrors;
    sHostErrors = 0; // from 0 on every run in the process
    const XErrorHandler hostHandler = [](Display*, XErrorEvent*) {
        sHostErrors++;
        return 0;
    };
    const XErrorHandler before = XSetErrorHandler(hostHandler);
    {
        Host host;
        ASSERT_TRUE(host.IsOpen());
        auto first = OpenEmbedded(host.window);
        auto second = OpenEmbedded(host.window);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const Window stale = Window(0x7FFFFFF);
        EXPECT_EQ(first->Open(0, 0, 10, 10, uintptr_t(stale)), kFailed); // the kit's
        EXPECT_EQ(sHostErrors, 0);
        XMapWindow(host.Connection(), stale); // the host's
        XSync(host.Connection(), False);
        EXPECT_EQ(sHostErrors, 1);
        first.reset();
        XMapWindow(host.Connection(), stale);
        XSync(host.Connection(), False);
        EXPECT_EQ(sHostErrors, 2);
        second.reset();
        // The kit's handler is gone: the host's is called straight.
        const XErrorHandler current = XSetErrorHandler(hostHandler);
        EXPECT_EQ(current, hostHandler);
    }
    XSetErrorHandler(before);
}
