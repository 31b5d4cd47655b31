#include "X11DragDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "HostLoopStandIn.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIWindowBase.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

int64 Now()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

X11TestServer::X11TestServer(const char* name) : display(XOpenDisplay(name)) {}

X11TestServer::~X11TestServer()
{
    if (display != nullptr)
        XCloseDisplay(display);
}

bool X11TestServer::HasTestExtension() const
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return display != nullptr &&
           XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

unsigned long X11TestServer::WaitViewable(UIWindowBase* window) const
{
    const int64 start = Now();
    while (Now() - start < 5000000) {
        unsigned long native = 0;
        if (window->LockWindow()) {
            native = window->GetNativeHandle();
            window->UnlockWindow();
        }
        XWindowAttributes attributes{};
        if (native != 0 && XGetWindowAttributes(display, ::Window(native), &attributes) != 0 &&
            attributes.map_state == IsViewable)
            return native;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

void X11DragDrive::MoveTo(PPoint point) const
{
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, ::Window(native), DefaultRootWindow(display), int(point.x),
                          int(point.y), &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XFlush(display);
}

void X11DragDrive::Button(bool down) const
{
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XFlush(display);
}

bool X11DragDrive::Shows(const std::vector<uint32>& surface, int32 width, int32 height) const
{
    const int32 top = std::clamp(int32(band.top), 0, height);
    const int32 bottom = !band.IsValid() ? height : std::clamp(int32(band.bottom), top, height);
    if (bottom <= top)
        return true;
    XImage* image = XGetImage(display, ::Window(native), 0, top, unsigned(width),
                              unsigned(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    bool same = image->bits_per_pixel == 32;
    for (int32 y = top; same && y < bottom; y++) {
        const auto* row =
            reinterpret_cast<const uint32*>(image->data + (y - top) * image->bytes_per_line);
        const uint32* expected = surface.data() + size_t(y) * size_t(width);
        for (int32 x = 0; same && x < width; x++)
            same = ((row[x] ^ expected[x]) & 0xFFFFFF) == 0;
    }
    XDestroyImage(image);
    return same;
}

int64 X11DragDrive::WaitShown(const std::function<bool()>& reached, int64 timeout) const
{
    const int64 start = Now();
    std::vector<uint32> surface;
    int32 width = 0, height = 0;
    while (Now() - start < timeout) {
        // The surface is copied under the lock and compared outside it, so the check holds
        // the window (and the loop that draws it) for a copy's time only.
        bool ready = false;
        if (window->LockWindow()) {
            const PBitmap* bitmap = window->GetSurface();
            if (reached() && !window->IsDirty() && bitmap != nullptr && bitmap->pixels != nullptr &&
                bitmap->bytesPerPixel == 4) {
                width = bitmap->width;
                height = bitmap->height;
                surface.resize(size_t(width) * size_t(height));
                std::memcpy(surface.data(), bitmap->pixels, surface.size() * sizeof(uint32));
                ready = true;
            }
            window->UnlockWindow();
        }
        if (ready && Shows(surface, width, height))
            return Now() - start;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

X11DragDrive::Result X11DragDrive::Drag(PPoint from, int64 duration, int64 interval,
                                        const std::function<PPoint(int32 step)>& at,
                                        const std::function<bool(int32 step)>& reached) const
{
    Result result;
    MoveTo(from);
    // Past the double-click time of any press before: this one is a single press.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    Button(true);
    loop->ResetTimer();
    const int64 start = Now();
    // The drag lasts its time and at least its least steps: on a loaded machine a step can take
    // several times its interval to be shown, and the count is what the caller checks.
    while (Now() - start < duration || result.steps < kLeastSteps) {
        const int64 sent = Now();
        const int32 step = result.steps++;
        MoveTo(at(step));
        const int64 took = WaitShown([&] { return reached(step); });
        if (took < 0) {
            result.firstNotShown = step;
            break;
        }
        result.slowestShown = std::max(result.slowestShown, took);
        const int64 left = interval - (Now() - sent);
        if (left > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
    result.timerCalls = loop->TimerCalls();
    result.longestGap = loop->LongestGap();
    result.longestHeldGap = loop->LongestHeldGap();
    result.longestDispatch = loop->LongestDispatch();
    Button(false);
    // The release reaches the window before the caller goes on: a drag tried again reports
    // nothing of the one before.
    for (const int64 released = Now(); Now() - released < 2000000;) {
        bool held = true;
        if (window->LockWindow()) {
            held = window->HasPointerCapture();
            window->UnlockWindow();
        }
        if (!held)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return result;
}

void X11DragDrive::ExpectFollowedAndFree(const std::function<Result()>& drag, const char* what)
{
    SCOPED_TRACE(what);
    const auto print = [&](const Result& result) {
        std::printf("%s: %d steps, slowest shown %lld us; host timer: %lld calls, longest gap "
                    "%lld us (%lld us on the wall clock), longest dispatch %lld us\n",
                    what, result.steps, (long long)result.slowestShown,
                    (long long)result.timerCalls, (long long)result.longestHeldGap,
                    (long long)result.longestGap, (long long)result.longestDispatch);
    };
    // A run whose only fault is one gap is tried again, twice at most: other load can stall
    // the X server or this process a moment (most under a sanitizer), while a handler that
    // holds the thread shows in every run.
    const auto onlyAGap = [](const Result& result) {
        return result.firstNotShown < 0 && result.steps >= kLeastSteps && result.timerCalls > 150 &&
               (result.longestHeldGap > 20000 || result.longestGap > 500000);
    };
    Result result = drag();
    print(result);
    for (int32 again = 0; again < 2 && onlyAGap(result); again++) {
        std::printf("%s: a gap over the bound; once more\n", what);
        result = drag();
        print(result);
    }
    EXPECT_EQ(result.firstNotShown, -1) << "of " << result.steps;
    EXPECT_GE(result.steps, kLeastSteps);
    EXPECT_GT(result.timerCalls, 150);
    EXPECT_LE(result.longestHeldGap, 20000) << "longest dispatch " << result.longestDispatch;
    EXPECT_LE(result.longestGap, 500000);
}
