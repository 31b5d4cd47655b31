// A platform window in a real X11 window on the test display: what the server shows is what
// the window's surface holds, after the first frame and after frames that redraw parts only,
// on both roads to the server (the surface in memory the server maps, and the socket when
// shared memory is forced off). Skips without Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "KitFixture.h"
#include "VirtualDisplay.h"
#include "tests/platform/os/ScopedVariable.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIPlatformWindow.h"

// Last: Xlib's macros (Bool, Status, None) would otherwise reach our headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr int32 kWidth = 200;
constexpr int32 kHeight = 120;

// An element that paints a pattern of its seed's, no two neighbouring pixels alike.
class PatternElement : public UIElement {
public:
    PatternElement() : UIElement(PRect{0, 0, 1, 1}, nullptr, 0x40, 1, 64000, 1, 64000, 0) {}
    void Draw(PBitmap* target) override
    {
        const PRect& f = Frame();
        for (int32 y = int32(f.top); y < int32(f.bottom); y++)
            for (int32 x = int32(f.left); x < int32(f.right); x++)
                target->FillRect(PRect{float(x), float(y), float(x + 1), float(y + 1)}, kDrawStore,
                                 Colour(x, y, seed));
    }
    static uint32 Colour(int32 x, int32 y, uint32 seed)
    {
        return 0xFF000000 | ((uint32(y * 977 + x) * 2654435761u + seed * 40503u) & 0xFFFFFF);
    }
    uint32 seed = 1;
};

// Whether the server shows `seed`'s pattern over all of `frame` within five seconds.
bool ServerShowsPattern(Display* display, ::Window handle, const PRect& frame, uint32 seed)
{
    const int32 left = int32(frame.left);
    const int32 top = int32(frame.top);
    const int32 width = int32(frame.Width());
    const int32 height = int32(frame.Height());
    for (int32 attempt = 0; attempt < 500; attempt++) {
        XImage* image = XGetImage(display, handle, left, top, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        bool same = image != nullptr;
        for (int32 y = 0; same && y < height; y++)
            for (int32 x = 0; same && x < width; x++)
                same = (uint32(XGetPixel(image, x, y)) & 0xFFFFFF) ==
                       (PatternElement::Colour(left + x, top + y, seed) & 0xFFFFFF);
        if (image != nullptr)
            XDestroyImage(image);
        if (same)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The pixels of the window's surface that the server shows differently (RGB), -1 when the
// window cannot be read; read under the window lock, so no frame is half drawn.
int32 Differences(UIWindowBase* window, Display* display, ::Window handle)
{
    XImage* image =
        XGetImage(display, handle, 0, 0, unsigned(kWidth), unsigned(kHeight), AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    int32 wrong = -1;
    if (window->LockWindow()) {
        const PBitmap* surface = window->GetSurface();
        if (surface != nullptr && surface->width >= kWidth && surface->height >= kHeight) {
            wrong = 0;
            for (int32 y = 0; y < kHeight; y++)
                for (int32 x = 0; x < kWidth; x++)
                    wrong += (uint32(XGetPixel(image, x, y)) & 0xFFFFFF) !=
                                     (surface->PixelAt(x, y) & 0xFFFFFF)
                                 ? 1
                                 : 0;
        }
        window->UnlockWindow();
    }
    XDestroyImage(image);
    return wrong;
}

// The differences once the server shows the surface, or those left after five seconds.
int32 DifferencesOnceShown(UIWindowBase* window, Display* display, ::Window handle)
{
    int32 wrong = -1;
    for (int32 attempt = 0; attempt < 500; attempt++) {
        wrong = Differences(window, display, handle);
        if (wrong == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return wrong;
}

const PRect kPartFrame{30, 20, 97, 61};

// Opens and shows a window of `fixture`'s holding the elements at their frames, in order;
// its native window, 0 when none came.
::Window ShowWindowWith(KitFixture& fixture,
                        std::initializer_list<std::pair<PatternElement*, PRect>> elements,
                        UIPlatformWindow** shown)
{
    UIPlatformWindow* window = fixture.OpenWindow(kWidth, kHeight);
    *shown = window;
    window->OpenWindow();
    if (!window->LockWindow())
        return 0;
    for (const auto& [element, frame] : elements) {
        window->RootElement()->AddChild(element);
        element->SetFrame(frame);
    }
    window->UnlockWindow();
    if (!WaitUnderWindowLock(window, [&] { return window->GetNativeHandle() != 0; }))
        return 0;
    return ::Window(window->GetNativeHandle());
}

} // namespace

TEST(UIPlatformWindowX11Test, TheServerShowsTheSurfaceOnBothRoads)
{
    REQUIRE_DISPLAY();
    for (const char* noSharedMemory : {static_cast<const char*>(nullptr), "1"}) {
        SCOPED_TRACE(noSharedMemory != nullptr ? "through the socket" : "shared memory");
        ScopedVariable variable("KESTROVA_NO_MITSHM", noSharedMemory);
        KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name());
        auto* whole = new PatternElement;
        auto* part = new PatternElement;
        part->seed = 2;
        UIPlatformWindow* window = nullptr;
        const ::Window handle = ShowWindowWith(
            fixture, {{whole, PRect{0, 0, float(kWidth), float(kHeight)}}, {part, kPartFrame}},
            &window);
        ASSERT_NE(handle, 0u);
        Display* observer = XOpenDisplay(VirtualDisplay::Get().Name());
        ASSERT_NE(observer, nullptr);
        for (int32 i = 0; i < 200; i++) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(observer, handle, &attributes) != 0 &&
                attributes.map_state == IsViewable)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(window->LockWindow());
        window->InvalidateAll();
        window->UnlockWindow();
        EXPECT_EQ(DifferencesOnceShown(window, observer, handle), 0);

        // Parts redrawn, one after another: each frame shows only its area anew.
        for (uint32 seed = 3; seed < 8; seed++) {
            SCOPED_TRACE(seed);
            ASSERT_TRUE(window->LockWindow());
            part->seed = seed;
            PRect area = part->Frame();
            area.left += float(seed);
            window->Invalidate(area, 0);
            window->UnlockWindow();
            EXPECT_EQ(DifferencesOnceShown(window, observer, handle), 0);
        }
        XCloseDisplay(observer);
    }
}

// The draw-now road: on the application thread, an immediate invalidation reaches the server
// before the call that made it returns (the call waits here for the server to show it, so
// no later pass could have shown it instead); another thread, or a layout still pending,
// leaves the drawing to the next pass.
TEST(UIPlatformWindowX11Test, AnImmediateInvalidationIsShownBeforeTheCallReturns)
{
    REQUIRE_DISPLAY();
    for (const char* noSharedMemory : {static_cast<const char*>(nullptr), "1"}) {
        SCOPED_TRACE(noSharedMemory != nullptr ? "through the socket" : "shared memory");
        ScopedVariable variable("KESTROVA_NO_MITSHM", noSharedMemory);
        KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name());
        auto* part = new PatternElement;
        UIPlatformWindow* window = nullptr;
        const ::Window handle = ShowWindowWith(fixture, {{part, kPartFrame}}, &window);
        ASSERT_NE(handle, 0u);
        Display* observer = XOpenDisplay(VirtualDisplay::Get().Name());
        ASSERT_NE(observer, nullptr);
        ASSERT_TRUE(window->LockWindow());
        window->InvalidateAll();
        window->UnlockWindow();
        ASSERT_TRUE(ServerShowsPattern(observer, handle, part->Frame(), 1));
        ASSERT_TRUE(window->LockWindow());
        EXPECT_FALSE(window->CanDrawImmediately()); // not the application thread
        window->UnlockWindow();

        struct Outcome {
            bool allowed = false;
            bool allowedWithLayoutPending = true;
            bool shown = false;
        };
        auto outcome = std::make_shared<Outcome>();
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        window->RunOnApplicationThread([window, part, observer, handle, outcome, done] {
            outcome->allowed = window->CanDrawImmediately();
            part->seed = 9;
            window->Invalidate(part->Frame(), 1);
            outcome->shown = ServerShowsPattern(observer, handle, part->Frame(), 9);
            window->RequestLayout(window->RootElement(), 0, PPoint{0, 0});
            outcome->allowedWithLayoutPending = window->CanDrawImmediately();
            done->set_value();
        });
        ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(outcome->allowed);
        EXPECT_FALSE(outcome->allowedWithLayoutPending);
        EXPECT_TRUE(outcome->shown);
        EXPECT_EQ(DifferencesOnceShown(window, observer, handle), 0); // the pass after it
        XCloseDisplay(observer);
    }
}
