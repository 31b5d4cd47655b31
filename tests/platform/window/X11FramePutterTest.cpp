// Frames through a real X window under Xvfb, on every road a frame may take: memory shared with
// the server, the socket when shared memory is forced off, a server without the extension, and
// a server in an IPC namespace of its own that cannot attach our segment. On each the window
// shows the frames pixel for pixel, a partial frame reaches the server as its areas and no
// more (the server's own damage report says what was drawn), and once the window closes no
// segment of ours is left. The servers of the last two rows are started here; a row skips when
// its server cannot be started. A frame drawn in shared frame memory of the caller's takes the
// same roads, and on the first it is shown from that memory with no segment of the backend's;
// the next frame drawn there waits for the server's reads only where it draws.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "VirtualDisplay.h"
#include "platform/window/SharedFrameMemory.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/X11ErrorTrap.h"
#include "tests/platform/os/ScopedVariable.h"

namespace {

constexpr int32 kWidth = 200;
constexpr int32 kHeight = 120;

// The System V segments this process created that still exist (marked for removal or not).
int32 OurSegments()
{
    FILE* list = std::fopen("/proc/sysvipc/shm", "r");
    if (list == nullptr)
        return -1;
    char line[512];
    int32 count = 0;
    const long self = long(getpid());
    bool header = true;
    while (std::fgets(line, sizeof(line), list) != nullptr) {
        if (header) {
            header = false;
            continue;
        }
        long key = 0, id = 0, perms = 0, creator = 0;
        unsigned long size = 0;
        if (std::sscanf(line, "%ld %ld %lo %lu %ld", &key, &id, &perms, &size, &creator) == 5 &&
            creator == self)
            count++;
    }
    std::fclose(list);
    return count;
}

// A frame no two neighbouring pixels of which are alike, different for each `seed`.
std::vector<uint32> Pattern(int32 width, int32 height, uint32 seed)
{
    std::vector<uint32> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = 0xFF000000 | ((uint32(i) * 2654435761u + seed * 40503u) & 0xFFFFFF);
    return pixels;
}

// The window's pixels as the server shows them (RGB), or empty when it cannot be read.
std::vector<uint32> Shown(Display* display, Window window, int32 width, int32 height)
{
    XImage* image =
        XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<uint32> pixels(size_t(width) * size_t(height));
    for (int32 y = 0; y < height; y++)
        for (int32 x = 0; x < width; x++)
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint32(XGetPixel(image, x, y));
    XDestroyImage(image);
    return pixels;
}

int32 Differences(const std::vector<uint32>& shown, const std::vector<uint32>& expected)
{
    if (shown.size() != expected.size())
        return -1;
    int32 wrong = 0;
    for (size_t i = 0; i < shown.size(); i++)
        wrong += (shown[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF) ? 1 : 0;
    return wrong;
}

// The differences once the window shows `expected`, or those left after two seconds. A frame
// through the socket reaches the server on the backend's connection, which the observer's
// requests do not wait for: the first read may come before the put is done.
int32 DifferencesOnceShown(Display* display, Window window, int32 width, int32 height,
                           const std::vector<uint32>& expected)
{
    int32 wrong = -1;
    for (int32 attempt = 0; attempt < 200; attempt++) {
        wrong = Differences(Shown(display, window, width, height), expected);
        if (wrong == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return wrong;
}

bool Inside(const XRectangle& r, const WindowArea& a)
{
    return r.x >= a.x && r.y >= a.y && r.x + r.width <= a.x + a.width &&
           r.y + r.height <= a.y + a.height;
}

bool WaitForExposed(WindowBackend& backend)
{
    for (int32 attempt = 0; attempt < 400; attempt++) {
        WindowEvent event;
        while (backend.NextEvent(event)) {
            if (event.type == WindowEvent::Type::kExposed)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The display a row runs on: the shared one, or a server of its own (kept in `own`) started
// with `arguments` through `wrapper`; null, with a line saying so, when that cannot start.
const char* DisplayOfRow(const char* row, bool ownServer, const std::vector<std::string>& wrapper,
                         const std::vector<std::string>& arguments,
                         std::unique_ptr<VirtualDisplay>& own)
{
    if (!ownServer)
        return VirtualDisplay::Get().Name();
    own = std::make_unique<VirtualDisplay>(wrapper, arguments);
    if (own->IsRunning())
        return own->Name();
    std::printf("[  SKIPPED ] %s: its server could not be started\n", row);
    return nullptr;
}

// A backend on `display` whose window of kWidth x kHeight is open, shown and exposed; null
// when a step failed.
std::unique_ptr<WindowBackend> ShownBackend(const char* display)
{
    auto backend = MakeX11Backend(display);
    if (backend == nullptr || backend->Open(0, 0, kWidth, kHeight, 0) != 0)
        return nullptr;
    backend->Show();
    if (!WaitForExposed(*backend))
        return nullptr;
    return backend;
}

// Memory shared with the server for a frame of kWidth x kHeight, and `frame`'s pixels copied
// into it inside `areas` (count of them, clipped to the frame).
std::unique_ptr<SharedFrameMemory> FrameMemory()
{
    return SharedFrameMemory::Make(size_t(kWidth) * kHeight * 4);
}

void CopyAreas(uint32* pixels, const std::vector<uint32>& frame, const WindowArea* areas,
               int32 count)
{
    for (int32 i = 0; i < count; i++) {
        const WindowArea& a = areas[i];
        for (int32 y = std::max(a.y, 0); y < std::min(a.y + a.height, kHeight); y++)
            for (int32 x = std::max(a.x, 0); x < std::min(a.x + a.width, kWidth); x++)
                pixels[size_t(y) * kWidth + size_t(x)] = frame[size_t(y) * kWidth + size_t(x)];
    }
}

} // namespace

TEST(X11FramePutterTest, EveryRoadShowsTheFramesAndLeavesNoSegment)
{
    REQUIRE_DISPLAY();
    ASSERT_EQ(OurSegments(), 0);
    const struct {
        const char* name;
        const char* noSharedMemory; // KESTROVA_NO_MITSHM
        std::vector<std::string> wrapper;
        std::vector<std::string> arguments;
        bool ownServer;
        bool shared; // the frames go through a segment
    } cases[] = {
        {"shared memory", nullptr, {}, {}, false, true},
        {"shared memory, the variable at 0", "0", {}, {}, false, true},
        {"forced off", "1", {}, {}, false, false},
        {"server without the extension", nullptr, {}, {"-extension", "MIT-SHM"}, true, false},
        {"server in an IPC namespace of its own", nullptr, {"unshare", "--ipc"}, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VirtualDisplay> own;
        const char* name = DisplayOfRow(c.name, c.ownServer, c.wrapper, c.arguments, own);
        if (name == nullptr)
            continue;
        ScopedVariable variable("KESTROVA_NO_MITSHM", c.noSharedMemory);
        auto backend = ShownBackend(name);
        ASSERT_NE(backend, nullptr);

        Display* observer = XOpenDisplay(name);
        ASSERT_NE(observer, nullptr);
        const Window window = Window(backend->NativeHandle());
        int damageEvents = 0, damageErrors = 0;
        ASSERT_TRUE(XDamageQueryExtension(observer, &damageEvents, &damageErrors));
        const Damage damage = XDamageCreate(observer, window, XDamageReportRawRectangles);
        XSync(observer, False);

        // Whole frames, twice: the second over the first's segment.
        for (const uint32 seed : {1u, 2u}) {
            const std::vector<uint32> frame = Pattern(kWidth, kHeight, seed);
            backend->Present(frame.data(), kWidth, kHeight, kWidth * 4);
            EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth, kHeight, frame), 0) << seed;
        }
        EXPECT_EQ(OurSegments(), c.shared ? 1 : 0);

        // A frame of which only three areas are shown: the window shows those of it and keeps
        // the last frame elsewhere, and the server drew nowhere else.
        XEvent event;
        while (XPending(observer) > 0)
            XNextEvent(observer, &event);
        const std::vector<uint32> before = Pattern(kWidth, kHeight, 2);
        const std::vector<uint32> after = Pattern(kWidth, kHeight, 3);
        const WindowArea areas[] = {
            {0, 0, 7, 3}, {150, 90, 80, 60}, {40, 20, 0, 9}, {60, 30, 33, 17}};
        const WindowArea clipped[] = {{0, 0, 7, 3}, {150, 90, 50, 30}, {60, 30, 33, 17}};
        backend->PresentAreas(after.data(), kWidth, kHeight, kWidth * 4, areas, 4);
        std::vector<uint32> expected = before;
        for (int32 y = 0; y < kHeight; y++)
            for (int32 x = 0; x < kWidth; x++)
                for (const WindowArea& a : clipped)
                    if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height)
                        expected[size_t(y) * kWidth + size_t(x)] = after[size_t(y) * kWidth + x];
        EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth, kHeight, expected), 0);
        int64 damaged = 0;
        while (XPending(observer) > 0) {
            XNextEvent(observer, &event);
            if (event.type != damageEvents + XDamageNotify)
                continue;
            const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
            bool within = false;
            for (const WindowArea& a : clipped)
                within = within || Inside(notice.area, a);
            EXPECT_TRUE(within) << notice.area.x << "," << notice.area.y << " " << notice.area.width
                                << "x" << notice.area.height;
            damaged += int64(notice.area.width) * notice.area.height;
        }
        EXPECT_EQ(damaged, 7 * 3 + 50 * 30 + 33 * 17);

        // A larger frame needs a larger segment; the old one goes.
        backend->SetBounds(0, 0, kWidth + 40, kHeight + 20);
        XSync(observer, False);
        const std::vector<uint32> larger = Pattern(kWidth + 40, kHeight + 20, 4);
        backend->Present(larger.data(), kWidth + 40, kHeight + 20, (kWidth + 40) * 4);
        EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth + 40, kHeight + 20, larger), 0);
        EXPECT_EQ(OurSegments(), c.shared ? 1 : 0);

        XDamageDestroy(observer, damage);
        XCloseDisplay(observer);
        backend->Close();
        EXPECT_EQ(OurSegments(), 0);
        // Open again: a new window, a new segment, gone with the backend.
        ASSERT_EQ(backend->Open(0, 0, kWidth, kHeight, 0), 0);
        backend->Show();
        ASSERT_TRUE(WaitForExposed(*backend));
        backend->Present(before.data(), kWidth, kHeight, kWidth * 4);
        EXPECT_EQ(OurSegments(), c.shared ? 1 : 0);
        backend.reset();
        EXPECT_EQ(OurSegments(), 0);
    }
}

// The window goes away under a frame on the shared road (its parent is destroyed by another
// client): the puts fail as errors the trap counts, and the next frames and the close end
// without a hang, a crash or a segment left over.
TEST(X11FramePutterTest, AWindowDestroyedUnderTheSharedRoadEndsCleanly)
{
    REQUIRE_DISPLAY();
    Display* host = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(host, nullptr);
    const Window parent =
        XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, kWidth, kHeight, 0, 0, 0);
    XMapWindow(host, parent);
    XSync(host, False);
    ScopedVariable variable("KESTROVA_NO_MITSHM", nullptr);
    auto backend = MakeX11Backend(VirtualDisplay::Get().Name());
    ASSERT_NE(backend, nullptr);
    ASSERT_EQ(backend->Open(0, 0, kWidth, kHeight, uintptr_t(parent)), 0);
    backend->Show();
    ASSERT_TRUE(WaitForExposed(*backend));
    const std::vector<uint32> frame = Pattern(kWidth, kHeight, 5);
    backend->Present(frame.data(), kWidth, kHeight, kWidth * 4);
    EXPECT_EQ(OurSegments(), 1);
    XDestroyWindow(host, parent);
    XSync(host, False);
    // Frames sent before the backend has read of the destruction reach a window that is gone.
    const uint64 errorsBefore = X11ErrorsSwallowed();
    for (int32 i = 0; i < 3; i++)
        backend->Present(frame.data(), kWidth, kHeight, kWidth * 4);
    WindowEvent event;
    for (int32 attempt = 0; attempt < 20; attempt++) {
        while (backend->NextEvent(event)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    backend->Present(frame.data(), kWidth, kHeight, kWidth * 4);
    EXPECT_GT(X11ErrorsSwallowed(), errorsBefore);
    backend->Close();
    EXPECT_EQ(OurSegments(), 0);
    XCloseDisplay(host);
}

// Frames drawn in the caller's shared frame memory, on each road: the window shows them pixel
// for pixel, whole and in areas, after a change of memory and after the window opened again.
// On the shared road the backend makes no segment of its own (the caller's is the only one),
// and once the window closes the server has let go of the caller's, which then goes with it.
TEST(X11FramePutterTest, FramesInTheCallersSharedMemoryShowOnEveryRoad)
{
    REQUIRE_DISPLAY();
    ASSERT_EQ(OurSegments(), 0);
    const struct {
        const char* name;
        const char* noSharedMemory;
        std::vector<std::string> wrapper;
        bool ownServer;
    } cases[] = {
        {"shared memory", nullptr, {}, false},
        {"forced off", "1", {}, false},
        {"server in an IPC namespace of its own", nullptr, {"unshare", "--ipc"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<VirtualDisplay> own;
        const char* name = DisplayOfRow(c.name, c.ownServer, c.wrapper, {}, own);
        if (name == nullptr)
            continue;
        ScopedVariable variable("KESTROVA_NO_MITSHM", c.noSharedMemory);
        auto backend = ShownBackend(name);
        ASSERT_NE(backend, nullptr);
        Display* observer = XOpenDisplay(name);
        ASSERT_NE(observer, nullptr);
        const Window window = Window(backend->NativeHandle());

        auto memory = FrameMemory();
        ASSERT_NE(memory, nullptr);
        uint32* pixels = memory->Pixels();
        const auto draw = [&](const std::vector<uint32>& frame, const WindowArea* areas,
                              int32 count) {
            backend->AwaitFrameReads();
            CopyAreas(pixels, frame, areas, count);
            backend->PresentAreas(pixels, kWidth, kHeight, kWidth * 4, areas, count);
        };
        const WindowArea whole{0, 0, kWidth, kHeight};
        backend->ShareFrameMemory(memory.get(), kWidth, kHeight);
        for (const uint32 seed : {1u, 2u}) {
            const std::vector<uint32> frame = Pattern(kWidth, kHeight, seed);
            draw(frame, &whole, 1);
            EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth, kHeight, frame), 0) << seed;
        }
        EXPECT_EQ(OurSegments(), 1); // the caller's, and none of the backend's

        const WindowArea areas[] = {{0, 0, 7, 3}, {150, 90, 50, 30}, {60, 30, 33, 17}};
        const std::vector<uint32> after = Pattern(kWidth, kHeight, 3);
        draw(after, areas, 3);
        std::vector<uint32> expected(pixels, pixels + size_t(kWidth) * kHeight);
        EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth, kHeight, expected), 0);

        // Another block in its place: the server lets go of the first one.
        auto second = FrameMemory();
        ASSERT_NE(second, nullptr);
        backend->ShareFrameMemory(second.get(), kWidth, kHeight);
        memory = std::move(second);
        pixels = memory->Pixels();
        const std::vector<uint32> fourth = Pattern(kWidth, kHeight, 4);
        draw(fourth, &whole, 1);
        EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth, kHeight, fourth), 0);
        XSync(observer, False);
        EXPECT_EQ(OurSegments(), 1);

        // Closed and opened again: named again, shown again.
        XCloseDisplay(observer);
        backend->Close();
        ASSERT_EQ(backend->Open(0, 0, kWidth, kHeight, 0), 0);
        backend->Show();
        ASSERT_TRUE(WaitForExposed(*backend));
        observer = XOpenDisplay(name);
        ASSERT_NE(observer, nullptr);
        backend->ShareFrameMemory(memory.get(), kWidth, kHeight);
        const std::vector<uint32> fifth = Pattern(kWidth, kHeight, 5);
        draw(fifth, &whole, 1);
        EXPECT_EQ(DifferencesOnceShown(observer, Window(backend->NativeHandle()), kWidth, kHeight,
                                       fifth),
                  0);
        XCloseDisplay(observer);
        backend.reset();
        memory.reset();
        EXPECT_EQ(OurSegments(), 0);
    }
}

// A frame drawn in the caller's shared memory waits for the server's reads of the puts before
// it only where it draws next. The observer holds the server (a grab: no request of the
// backend's is carried out meanwhile), so every put of the last frame is still owed: a wait
// over areas none of them reads returns at once, one over an area a put reads returns only
// once the server is let go. Either way the window then shows each put's pixels as they were
// when it was sent, and the next frame's where it drew them.
TEST(X11FramePutterTest, AFrameWaitsForTheServersReadsOnlyWhereItDrawsNext)
{
    REQUIRE_DISPLAY();
    ScopedVariable variable("KESTROVA_NO_MITSHM", nullptr);
    const char* name = VirtualDisplay::Get().Name();
    auto backend = ShownBackend(name);
    ASSERT_NE(backend, nullptr);
    auto memory = FrameMemory();
    ASSERT_NE(memory, nullptr);
    backend->ShareFrameMemory(memory.get(), kWidth, kHeight);
    if (OurSegments() != 1) {
        std::printf("[  SKIPPED ] the server does not share the caller's memory\n");
        return;
    }
    uint32* pixels = memory->Pixels();
    Display* observer = XOpenDisplay(name);
    ASSERT_NE(observer, nullptr);
    const Window window = Window(backend->NativeHandle());
    const auto copy = [&](const std::vector<uint32>& frame, const std::vector<WindowArea>& areas) {
        CopyAreas(pixels, frame, areas.data(), int32(areas.size()));
    };

    const struct {
        const char* name;
        std::vector<WindowArea> put;  // the last frame's areas, still owed
        std::vector<WindowArea> next; // where the next frame draws
        bool waits;
    } cases[] = {
        {"beside it, edge to edge", {{0, 0, 50, 40}}, {{50, 0, 50, 40}, {0, 40, 50, 10}}, false},
        {"one pixel over its corner", {{0, 0, 50, 40}}, {{49, 39, 10, 10}}, true},
        {"over the second of two", {{0, 0, 10, 10}, {100, 60, 20, 20}}, {{105, 50, 5, 15}}, true},
        {"one of several over it", {{60, 30, 33, 17}}, {{0, 0, 5, 5}, {90, 40, 20, 2}}, true},
        {"nowhere", {{0, 0, 50, 40}}, {}, false},
        {"past the part the frame kept",
         {{150, 90, 80, 60}},
         {{0, 0, 5, 5}, {200, 100, 9, 9}},
         false},
        {"inside it", {{20, 20, 100, 60}}, {{30, 30, 1, 1}}, true},
    };
    uint32 seed = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32> before = Pattern(kWidth, kHeight, seed++);
        const WindowArea whole{0, 0, kWidth, kHeight};
        copy(before, {whole});
        backend->PresentAreas(pixels, kWidth, kHeight, kWidth * 4, &whole, 1);
        backend->AwaitFrameReads();
        const std::vector<uint32> put = Pattern(kWidth, kHeight, seed++);
        const std::vector<uint32> next = Pattern(kWidth, kHeight, seed++);

        XGrabServer(observer);
        XSync(observer, False);
        copy(put, c.put);
        backend->PresentAreas(pixels, kWidth, kHeight, kWidth * 4, c.put.data(),
                              int32(c.put.size()));
        std::atomic<bool> returned{false};
        std::thread drawer([&] {
            backend->AwaitFrameReadsIn(c.next.data(), int32(c.next.size()));
            returned.store(true);
        });
        // A wait that is not owed returns at once; one that is owed cannot while the grab
        // holds the backend's requests.
        for (int32 attempt = 0; attempt < (c.waits ? 30 : 400) && !returned.load(); attempt++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(returned.load(), !c.waits);
        if (returned.load())
            copy(next, c.next); // the server is still to read the puts' areas
        XUngrabServer(observer);
        XSync(observer, False);
        drawer.join();
        EXPECT_TRUE(returned.load());
        if (c.waits)
            copy(next, c.next);
        if (!c.next.empty())
            backend->PresentAreas(pixels, kWidth, kHeight, kWidth * 4, c.next.data(),
                                  int32(c.next.size()));

        // What the memory holds now: the first frame, the puts' areas, the next frame's.
        const std::vector<uint32> expected(pixels, pixels + size_t(kWidth) * kHeight);
        EXPECT_EQ(DifferencesOnceShown(observer, window, kWidth, kHeight, expected), 0);
    }
    XCloseDisplay(observer);
    backend.reset();
    memory.reset();
    EXPECT_EQ(OurSegments(), 0);
}
