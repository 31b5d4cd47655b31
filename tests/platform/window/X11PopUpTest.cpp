// Pop-up windows of the X11 backend (menus): outside the window manager's care, placed where
// asked; ordinary windows stay managed. Skips when no Xvfb can be started.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

#include "VirtualDisplay.h"
#include "platform/window/WindowBackend.h"

namespace {

TEST(X11PopUpTest, OnlyPopUpsBypassTheWindowManager)
{
    REQUIRE_DISPLAY();
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    for (const bool popUp : {true, false}) {
        auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
        ASSERT_NE(backend, nullptr);
        backend->SetPopUp(popUp);
        ASSERT_EQ(backend->Open(40, 30, 120, 60, 0), 0);
        backend->Show();
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, Window(backend->NativeHandle()), &attributes), 0);
        EXPECT_EQ(attributes.override_redirect != 0, popUp);
        if (popUp) {
            EXPECT_EQ(attributes.x, 40);
            EXPECT_EQ(attributes.y, 30);
        }
        backend->Close();
    }
    XCloseDisplay(display);
}

TEST(X11PopUpTest, AShownPopUpHoldsThePointerUntilItCloses)
{
    REQUIRE_DISPLAY();
    auto menu = MakeX11Backend(VirtualDisplay::Get().Name());
    auto other = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(menu->GrabInput()); // not open
    for (auto* backend : {menu.get(), other.get()}) {
        backend->SetPopUp(true);
        ASSERT_EQ(backend->Open(10, 10, 50, 50, 0), 0);
        backend->Show();
    }
    EXPECT_TRUE(menu->GrabInput());
    EXPECT_FALSE(other->GrabInput()); // held by the menu
    menu->Close();
    // The menu's connection only flushed its close: the server may serve the other first.
    bool grabbed = false;
    for (int attempt = 0; attempt < 200 && !grabbed; attempt++) {
        grabbed = other->GrabInput();
        if (!grabbed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(grabbed);
    other->Close();
}

} // namespace
