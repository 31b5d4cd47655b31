// The scale controller in a real X11 window on the test display, driven by the X server's
// test extension: the wheel over the root steps it, a click on the name opens the scale
// panel, and a click on one of its buttons applies that scale. Skips without Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "HarmonyTestSupport.h"
#include "VirtualDisplay.h"
#include "editor/harmony/UIScaleController2.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"

// Last: Xlib's macros (Bool, Status, None) would otherwise reach our headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Polls `done` under the window lock for up to five seconds.
bool WaitFor(UIWindowBase* window, const std::function<bool()>& done)
{
    for (int32 i = 0; i < 1000; i++) {
        bool reached = false;
        if (window->LockWindow()) {
            reached = done();
            window->UnlockWindow();
        }
        if (reached)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct Pointer {
    explicit Pointer(const char* name) : display(XOpenDisplay(name)) {}
    ~Pointer()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    // Window coordinates of `window` into screen ones.
    void MoveTo(::Window window, PPoint point)
    {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), int(point.x),
                              int(point.y), &x, &y, &child);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    void Press(unsigned int button)
    {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
    }
    Display* display;
};

TEST(HarmonyX11Test, TheScaleControllerAnswersTheRealPointer)
{
    REQUIRE_DISPLAY();
    HarmonyRecords records;
    LoadWidgetFonts();
    UIApplicationWindow::ResetTrackpadModeForTesting();
    KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name());
    UIPlatformWindow* window = fixture.OpenWindow(500, 200);
    window->OpenWindow();

    auto* controller = new UIScaleController2;
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(controller);
    controller->SetFrame(PRect{20, 20, 260, 40});
    const Scale major = DatabaseScale("Major", 0);
    controller->SetScale(&major, false);
    const PPoint root{controller->RootArea().left + 2, 30};
    const PPoint name{255, 30}; // the name area reaches the frame's right edge
    window->UnlockWindow();

    Pointer pointer(VirtualDisplay::Get().Name());
    ASSERT_NE(pointer.display, nullptr);
    ASSERT_TRUE(WaitFor(window, [&] { return window->GetNativeHandle() != 0; }));
    const ::Window handle = ::Window(window->GetNativeHandle());
    for (int32 i = 0; i < 200; i++) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(pointer.display, handle, &attributes) != 0 &&
            attributes.map_state == IsViewable)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    pointer.MoveTo(handle, root);
    pointer.Press(4); // the wheel up
    EXPECT_TRUE(WaitFor(window, [&] { return controller->GetScale().root == 1; }));

    pointer.MoveTo(handle, name);
    pointer.Press(1);
    ASSERT_TRUE(WaitFor(window, [&] { return window->CountLayers() == 1; }));
    PPoint minor;
    ASSERT_TRUE(window->LockWindow());
    UIButton* button = FindButton(window->LayerAt(0)->element, "Natural Minor");
    const bool found = button != nullptr;
    if (found)
        minor = Middle(button->Frame());
    window->UnlockWindow();
    ASSERT_TRUE(found);
    pointer.MoveTo(handle, minor);
    pointer.Press(1);
    EXPECT_TRUE(WaitFor(window, [&] {
        return window->CountLayers() == 0 && controller->GetScale().name == "Minor";
    }));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(controller->GetScale().root, 1);
    window->UnlockWindow();

    UIApplicationWindow::ResetTrackpadModeForTesting();
}

} // namespace
