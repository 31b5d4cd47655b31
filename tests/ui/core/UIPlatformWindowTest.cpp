// The platform window over the offscreen kit, with a live application looper and events
// injected into the kit. Threads meet here (host thread, application thread, looper): this
// file also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "KitFixture.h"
#include "framework/MessageReporter.h"
#include "framework/PMessage.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/PTimerQueue.h"
#include "framework/Random.h"
#include "framework/Status.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIKeyboard.h"

namespace {

// Records what the event road hands it; fills itself white.
class RecordingElement : public UIElement {
public:
    explicit RecordingElement(const PRect& frame)
        : UIElement(frame, nullptr, kElementReceivesClicks | kElementDrawsItself, 1, 64000, 1,
                    64000, 0)
    {
    }
    void Draw(PBitmap* target) override { target->FillRect(Frame(), 0, 0xFFFFFFFF); }
    bool AcceptsClicks(PPoint point) override { return true; }
    // The road calls these without the window lock; like every handler that touches what
    // other threads read, they take it themselves.
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override
    {
        const int32 held = GetHeldModifiers();
        Locked([&] { presses.push_back({point, clicks, modifiers, held}); });
    }
    void MouseWheel(PPoint point, float delta, int32 modifiers) override
    {
        Locked([&] { wheels.push_back(delta); });
    }
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override
    {
        Locked([&] { trackpad.push_back(dy); });
    }
    template <typename Work> void Locked(Work work)
    {
        UIWindowInterface* window = Window();
        const bool locked = window != nullptr && window->LockWindow();
        work();
        if (locked)
            window->UnlockWindow();
    }

    struct Press {
        PPoint point;
        int32 clicks;
        int32 modifiers;
        int32 held; // GetHeldModifiers during the press
    };
    std::vector<Press> presses;
    std::vector<float> wheels;
    std::vector<float> trackpad;
};

WindowEvent Pointer(WindowEvent::Type type, float x, float y, int32 clicks = 1)
{
    WindowEvent event;
    event.type = type;
    event.x = x;
    event.y = y;
    event.button = 1;
    event.clicks = clicks;
    return event;
}

struct KeyRecord {
    std::atomic<int32> count{0};
    std::atomic<int32> key{0};
    std::atomic<int32> modifiers{0};
    PSemaphore arrived;
};

bool RecordKey(void* user, PMessage* message)
{
    auto* record = static_cast<KeyRecord*>(user);
    record->key = message->GetInt32("key");
    record->modifiers = message->GetInt32("modifiers");
    record->count++;
    record->arrived.Release();
    return true;
}

} // namespace

TEST(UIPlatformWindowTest, KitWindowIsMadeOnTheApplicationThreadAndShowsTheBlackRoot)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(64, 32);
    ASSERT_NE(window->KitWindow(), nullptr);
    OffscreenBackend* backend = fixture.Backend(window);
    ASSERT_NE(backend, nullptr);
    EXPECT_TRUE(backend->IsShown());
    EXPECT_EQ(backend->Title(), PString("Kit window"));
    EXPECT_FALSE(window->IsInputBlocked());
    EXPECT_NE(window->GetNativeHandle(), 0u);

    // A frame shown before this one (the first expose) may predate the root's drawing: wait
    // for the one drawn after the invalidation.
    const int32 presented = backend->PresentCount();
    window->InvalidateAll();
    fixture.Settle();
    for (int32 i = 0; i < 2000 && backend->PresentCount() == presented; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // drawn on the window's thread
        fixture.Settle();
    }
    int32 width = 0, height = 0;
    std::vector<uint32> frame = backend->LastFrame(&width, &height);
    ASSERT_EQ(width, 64);
    ASSERT_EQ(height, 32);
    const PBitmap* surface = window->GetSurface();
    for (int32 row = 0; row < height; row++) {
        for (int32 column = 0; column < width; column++)
            ASSERT_EQ(frame[size_t(row) * width + column], surface->PixelAt(column, row));
    }
    EXPECT_EQ(frame[0], 0xFF000000u);
}

namespace {

// Injected events reach elements on the window's own thread, after the kit's pass that
// Settle waits out: look under the window lock until `ready` holds, for two seconds at most.
template <typename Ready> bool WaitUnderLock(UIPlatformWindow* window, Ready ready)
{
    for (int32 i = 0; i < 2000; i++) {
        if (!window->LockWindow())
            return false;
        const bool done = ready();
        window->UnlockWindow();
        if (done)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace

TEST(UIPlatformWindowTest, EmbeddedWindowWaitsForItsParent)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(100, 50, kPlugInWindowBehaviour);
    EXPECT_TRUE(window->IsInputBlocked());
    EXPECT_EQ(window->GetNativeHandle(), 0u);
    EXPECT_EQ(window->Embed(0x4242), kOK);
    EXPECT_FALSE(window->IsInputBlocked());
    EXPECT_EQ(window->GetParentHandle(), uintptr_t(0x4242));
    EXPECT_EQ(fixture.Backend(window)->Parent(), uintptr_t(0x4242));
    EXPECT_EQ(window->Embed(0), kOK);
    EXPECT_TRUE(window->IsInputBlocked());
}

namespace {

// Holds its release handler open for a while, and notes at its deletion whether a handler
// was still running in it.
class SlowReleaseElement : public RecordingElement {
public:
    SlowReleaseElement(const PRect& frame, PSemaphore* entered, std::atomic<int32>* verdict)
        : RecordingElement(frame), fEntered(entered), fVerdict(verdict)
    {
    }
    ~SlowReleaseElement() override { fVerdict->store(fInRelease.load() ? 2 : 1); }
    void MouseUp(PPoint point) override
    {
        fInRelease = true;
        fEntered->Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fInRelease = false;
    }

private:
    PSemaphore* fEntered;
    std::atomic<int32>* fVerdict; // 0 not deleted, 1 deleted when idle, 2 deleted in a handler
    std::atomic<bool> fInRelease{false};
};

} // namespace

TEST(UIPlatformWindowTest, QuitWaitsOutAReleaseBeingDelivered)
{
    PSemaphore entered;
    std::atomic<int32> verdict{0};
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(
        new SlowReleaseElement(PRect{0, 0, 50, 50}, &entered, &verdict));
    window->UnlockWindow();

    fixture.Inject(window, Pointer(WindowEvent::Type::kPointerPressed, 10, 10));
    fixture.Inject(window, Pointer(WindowEvent::Type::kPointerReleased, 10, 10));
    bool inRelease = false;
    for (int32 i = 0; i < 2000 && !inRelease; i++) {
        inRelease = entered.TryAcquire();
        if (!inRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(inRelease);
    window->Quit(); // from this thread, while the application thread is in the handler
    fixture.window = nullptr;
    EXPECT_EQ(verdict.load(), 1);
}

TEST(UIPlatformWindowTest, PressPositionsAreTruncatedAndReachTheElement)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    auto* element = new RecordingElement(PRect{0, 0, 50, 50});
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(element);
    window->UnlockWindow();

    // The first press is far from the last press point (0, 0), so its count restarts at 1;
    // the second, on the same spot, keeps the kit's count.
    for (int32 clicks = 1; clicks <= 2; clicks++) {
        WindowEvent press = Pointer(WindowEvent::Type::kPointerPressed, 10.7f, 20.2f, clicks);
        press.modifiers = 0x1 | 0x4; // shift, control
        fixture.Inject(window, press);
        fixture.Inject(window, Pointer(WindowEvent::Type::kPointerReleased, 10.7f, 20.2f));
    }
    fixture.Settle();
    EXPECT_TRUE(WaitUnderLock(window, [&] { return element->presses.size() >= 2; }));
    ASSERT_TRUE(window->LockWindow());
    ASSERT_EQ(element->presses.size(), 2u);
    EXPECT_EQ(element->presses[1].point.x, 10);
    EXPECT_EQ(element->presses[1].point.y, 20);
    EXPECT_EQ(element->presses[1].clicks, 2);
    EXPECT_EQ(element->presses[1].modifiers, kModifierShift | kModifierControl);
    window->UnlockWindow();
}

// A press takes alt from its event where the backend reports the modifiers with its events
// (no keyboard read before the pressed look is drawn), and from the keyboard where it does
// not; the element's own reads of the held modifiers during the press agree.
TEST(UIPlatformWindowTest, APressTakesAltFromItsEventWhereTheBackendReportsIt)
{
    struct Keyboard : UIKeyboardState {
        bool IsKeyDown(UIStateKey key) override
        {
            asked++;
            return altHeld && (key == UIStateKey::Alt || key == UIStateKey::LeftAlt);
        }
        bool IsLockOn(UIStateKey) override { return false; }
        std::atomic<int32> asked{0};
        std::atomic<bool> altHeld{false};
    } keyboard;
    UIKeyboardState* previous = SetKeyboardState(&keyboard);
    const struct {
        const char* name;
        bool reported;    // the backend reports modifiers with its events
        int32 eventBits;  // the press's kit modifier bits (0x8 alt)
        bool keyboardAlt; // the keyboard says alt is held
        int32 received;   // what the element's MouseDown receives
        int32 held;       // what GetHeldModifiers gives it meanwhile
        bool keyboardRead;
    } cases[] = {
        {"reported alt", true, 0x8, false, kModifierAlt, kModifierAlt, false},
        {"reported without alt", true, 0, true, 0, 0, false},
        {"reported shift", true, 0x1, true, kModifierShift, kModifierShift, false},
        {"unreported, keyboard alt", false, 0, true, kModifierAlt, kModifierAlt, true},
        {"unreported, no alt", false, 0x1, false, kModifierShift, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitFixture fixture;
        UIPlatformWindow* window = fixture.OpenWindow(200, 100);
        fixture.Backend(window)->SetReportsModifiers(c.reported);
        auto* element = new RecordingElement(PRect{0, 0, 50, 50});
        ASSERT_TRUE(window->LockWindow());
        window->RootElement()->AddChild(element);
        window->UnlockWindow();
        keyboard.altHeld = c.keyboardAlt;
        keyboard.asked = 0;
        WindowEvent press = Pointer(WindowEvent::Type::kPointerPressed, 10, 10);
        press.modifiers = c.eventBits;
        fixture.Inject(window, press);
        fixture.Inject(window, Pointer(WindowEvent::Type::kPointerReleased, 10, 10));
        fixture.Settle();
        EXPECT_TRUE(WaitUnderLock(window, [&] { return !element->presses.empty(); }));
        ASSERT_TRUE(window->LockWindow());
        ASSERT_EQ(element->presses.size(), 1u);
        EXPECT_EQ(element->presses[0].modifiers, c.received);
        EXPECT_EQ(element->presses[0].held, c.held);
        window->UnlockWindow();
        EXPECT_EQ(keyboard.asked > 0, c.keyboardRead);
    }
    SetKeyboardState(previous);
}

TEST(UIPlatformWindowTest, SurfaceGrowsOnceAndKeepsItsSizeWhenTheWindowShrinks)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    // The first surface comes with the first draw; a resize before it has nothing to grow.
    EXPECT_TRUE(WaitUnderLock(window, [&] { return window->AllocatedWidth() == 200; }));
    WindowEvent resize;
    resize.type = WindowEvent::Type::kResized;
    resize.width = 300;
    resize.height = 150;
    fixture.Inject(window, resize);
    fixture.Settle();
    EXPECT_TRUE(WaitUnderLock(window, [&] {
        return window->AllocatedWidth() == 300 && window->Bounds().Width() == 300;
    }));
    EXPECT_EQ(window->AllocatedWidth(), 300);
    EXPECT_EQ(window->AllocatedHeight(), 150);
    EXPECT_EQ(window->Bounds().Width(), 300);
    resize.width = 120;
    resize.height = 80;
    fixture.Inject(window, resize);
    fixture.Settle();
    // Wait for the smaller size itself: the surface keeps 300 either way.
    EXPECT_TRUE(WaitUnderLock(window, [&] {
        return window->Bounds().Width() == 120 && window->RootElement()->Frame().Width() == 120;
    }));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(window->AllocatedWidth(), 300);
    EXPECT_EQ(window->AllocatedHeight(), 150);
    EXPECT_EQ(window->RootElement()->Frame().Width(), 120);
    window->UnlockWindow();
}

namespace {

// A root that paints every pixel of its frame a colour of its own, from its column and row
// (or paints nothing at all), so a frame shows exactly what was drawn where.
class PatternRoot : public UIElement {
public:
    explicit PatternRoot(bool paints)
        : UIElement(PRect{0, 0, 100, 100}, nullptr, paints ? uint32(kElementDrawsItself) : 0u, 1,
                    64000, 1, 64000, 0)
    {
    }
    static uint32 Pattern(int32 column, int32 row)
    {
        return 0xFF000000u | uint32(column) << 12 | uint32(row);
    }
    void Draw(PBitmap* target) override
    {
        const PRect frame = Frame();
        for (int32 row = int32(frame.top); row < int32(frame.bottom); row++)
            for (int32 column = int32(frame.left); column < int32(frame.right); column++)
                target->FillRect(
                    PRect{float(column), float(row), float(column + 1), float(row + 1)}, kDrawStore,
                    Pattern(column, row));
    }
    void ComputePreferredSize() override { SetPreferredSize(Frame().Width(), Frame().Height()); }
};

} // namespace

// Every frame the backend is handed shows, pixel for pixel, what the root drew there or, where
// nothing was drawn yet into a new surface, cleared pixels; never what the memory held before.
// A window that shrinks or takes its size again keeps its surface.
TEST(UIPlatformWindowTest, EveryFrameShowsTheDrawOrClearedPixelsAndTheSurfaceOnlyGrows)
{
    for (const bool paints : {true, false}) {
        SCOPED_TRACE(paints ? "a root painting every pixel" : "a root painting nothing");
        KitFixture fixture;
        UIPlatformWindow* window = fixture.OpenWindow(48, 24);
        OffscreenBackend* backend = fixture.Backend(window);
        ASSERT_NE(backend, nullptr);
        ASSERT_TRUE(window->LockWindow());
        window->SetRootElement(new PatternRoot(paints), true, false);
        window->UnlockWindow();
        // Each frame of the size is checked as it comes, until one holds the whole draw.
        auto showsTheDraw = [&](int32 wantedWidth, int32 wantedHeight) {
            for (int32 i = 0; i < 2000; i++) {
                window->InvalidateAll();
                fixture.Settle();
                int32 width = 0, height = 0;
                const std::vector<uint32> frame = backend->LastFrame(&width, &height);
                if (width != wantedWidth || height != wantedHeight) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // A frame drawn wholly by the window's first root, still on its way when the
                // pattern root came in, is that root's draw, not stale memory.
                if (std::all_of(frame.begin(), frame.end(),
                                [](uint32 pixel) { return pixel == 0xFF000000u; })) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                bool whole = true;
                for (int32 row = 0; row < height; row++) {
                    for (int32 column = 0; column < width; column++) {
                        const uint32 pixel = frame[size_t(row) * size_t(width) + size_t(column)];
                        const uint32 drawn = paints ? PatternRoot::Pattern(column, row) : 0u;
                        if (pixel != drawn && pixel != 0u) {
                            ADD_FAILURE()
                                << "pixel " << column << "," << row << " is " << std::hex << pixel;
                            return false;
                        }
                        whole = whole && pixel == drawn;
                    }
                }
                if (whole)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        };
        if (paints) { // otherwise the first surface still holds the black of the first root
            EXPECT_TRUE(showsTheDraw(48, 24));
        }
        const struct {
            int32 width;
            int32 height;
            int32 allocatedWidth; // the surface after the resize
            int32 allocatedHeight;
            bool keepsBuffer;
        } steps[] = {
            {64, 40, 64, 40, false}, // a new surface, of uncleared memory had it not been cleared
            {50, 30, 64, 40, true},  // smaller: the surface stays
            {64, 40, 64, 40, true},  // its own size again: still the same buffer
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.width);
            ASSERT_TRUE(window->LockWindow());
            const uint8* before = window->GetSurface()->pixels;
            window->UnlockWindow();
            WindowEvent resize;
            resize.type = WindowEvent::Type::kResized;
            resize.width = step.width;
            resize.height = step.height;
            fixture.Inject(window, resize);
            EXPECT_TRUE(showsTheDraw(step.width, step.height));
            ASSERT_TRUE(window->LockWindow());
            EXPECT_EQ(window->AllocatedWidth(), step.allocatedWidth);
            EXPECT_EQ(window->AllocatedHeight(), step.allocatedHeight);
            if (step.keepsBuffer) {
                EXPECT_EQ(window->GetSurface()->pixels, before);
            }
            window->UnlockWindow();
        }
    }
}

// A redraw that finds nothing drawn since the last frame hands the backend nothing: what it
// shows is the surface already. What is drawn afterwards comes as before.
TEST(UIPlatformWindowTest, ARedrawWithNothingDrawnPresentsNothing)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(64, 32);
    OffscreenBackend* backend = fixture.Backend(window);
    ASSERT_NE(backend, nullptr);
    auto presentAfter = [&](int32 presented) {
        for (int32 i = 0; i < 2000 && backend->PresentCount() == presented; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fixture.Settle();
        }
        return backend->PresentCount() > presented;
    };
    window->InvalidateAll();
    ASSERT_TRUE(presentAfter(0));
    // What the window's start still had to draw comes first: wait until no frame comes for a
    // while.
    int32 presented = backend->PresentCount();
    for (int32 quiet = 0, i = 0; quiet < 5 && i < 400; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fixture.Settle();
        quiet = backend->PresentCount() == presented ? quiet + 1 : 0;
        presented = backend->PresentCount();
    }
    for (int32 i = 0; i < 3; i++) {
        window->KitWindow()->Redraw();
        fixture.Settle();
    }
    EXPECT_EQ(backend->PresentCount(), presented);

    auto* element = new RecordingElement(PRect{0, 0, 8, 4});
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(element);
    window->UnlockWindow();
    window->InvalidateAll();
    ASSERT_TRUE(presentAfter(presented));
    int32 width = 0, height = 0;
    EXPECT_TRUE(WaitUnderLock(
        window, [&] { return backend->LastFrame(&width, &height)[0] == 0xFFFFFFFFu; }));
    EXPECT_EQ(backend->LastFrame(&width, &height)[63], 0xFF000000u);
}

TEST(UIPlatformWindowTest, KeysBecomeKeyMessagesOnTheLooper)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(100, 100);
    KeyRecord record;
    window->AddHandler(kKeyMessage, RecordKey, &record);
    const struct {
        int32 kitKey;
        int32 kitModifiers;
        int32 key;
        int32 modifiers;
    } cases[] = {
        {'a', 0, 65, 0},
        {10, 0x8, kKeyReturn, kModifierAlt},
        {0x40000005, 0x10, 0x1004, kModifierSystem},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kitKey);
        WindowEvent event;
        event.type = WindowEvent::Type::kKeyPressed;
        event.key = c.kitKey;
        event.modifiers = c.kitModifiers;
        fixture.Inject(window, event);
        record.arrived.Acquire();
        EXPECT_EQ(record.key.load(), c.key);
        EXPECT_EQ(record.modifiers.load(), c.modifiers);
    }
    EXPECT_EQ(record.count.load(), 3);
}

TEST(UIPlatformWindowTest, CloseRequestHidesAWindowThatHidesOnQuit)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(100, 100, 0x3F | kWindowHidesOnQuitRequest);
    WindowEvent close;
    close.type = WindowEvent::Type::kCloseRequested;
    fixture.Inject(window, close);
    for (int32 i = 0; i < 200 && !window->IsInputBlocked(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fixture.Settle();
    EXPECT_TRUE(window->IsInputBlocked());
    EXPECT_TRUE(window->KitWindow()->HasNativeWindow()); // the kit never closed it itself
    EXPECT_FALSE(fixture.Backend(window)->IsShown());
}

namespace {

// Records what the window says of its native window's showing (the window lock is held).
class ShownElement : public UIElement {
public:
    ShownElement() : UIElement(PRect{0, 0, 10, 10}, nullptr, 0, 1, 64000, 1, 64000, 0) {}
    void NativeWindowShown(bool shown) override { heard.push_back(shown); }
    std::vector<bool> heard;
};

} // namespace

// An unmap of the window (or of the host's window around it) and the map that shows it again
// reach the window's flag and the elements that listen, each change once; an element that left
// the list hears nothing more, and a window embedded anew starts shown.
TEST(UIPlatformWindowTest, UnmapAndMapReachTheShownFlagAndItsListeners)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(100, 100);
    auto* listener = new ShownElement;
    auto* deaf = new ShownElement;
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(listener);
    window->RootElement()->AddChild(deaf);
    window->AddGlobalListener(listener, kListenShown);
    window->UnlockWindow();
    EXPECT_TRUE(window->IsNativeWindowShown());

    const struct {
        const char* name;
        WindowEvent::Type type;
        bool shown;
        size_t heard;
    } steps[] = {
        {"unmapped", WindowEvent::Type::kUnmapped, false, 1},
        {"unmapped again (the host's window too): no second change", WindowEvent::Type::kUnmapped,
         false, 1},
        {"mapped again", WindowEvent::Type::kMapped, true, 2},
        {"unmapped once more", WindowEvent::Type::kUnmapped, false, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        WindowEvent event;
        event.type = step.type;
        fixture.Inject(window, event);
        fixture.Settle();
        EXPECT_TRUE(WaitUnderLock(window, [&] { return listener->heard.size() >= step.heard; }));
        ASSERT_TRUE(window->LockWindow());
        EXPECT_EQ(window->IsNativeWindowShown(), step.shown);
        EXPECT_EQ(listener->heard.size(), step.heard);
        if (!listener->heard.empty()) {
            EXPECT_EQ(listener->heard.back(), step.shown);
        }
        EXPECT_TRUE(deaf->heard.empty());
        window->UnlockWindow();
    }

    ASSERT_TRUE(window->LockWindow());
    window->RemoveGlobalListener(listener);
    window->UnlockWindow();
    WindowEvent mapped;
    mapped.type = WindowEvent::Type::kMapped;
    fixture.Inject(window, mapped);
    fixture.Settle();
    EXPECT_TRUE(WaitUnderLock(window, [&] { return window->IsNativeWindowShown(); }));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(listener->heard.size(), 3u);
    window->UnlockWindow();
    window->Quit();

    // Hidden, then embedded in a host's window: a new native window, shown from the start.
    UIPlatformWindow* embedded = fixture.OpenWindow(100, 50, kPlugInWindowBehaviour);
    ASSERT_EQ(embedded->Embed(0x4242), kOK);
    WindowEvent unmapped;
    unmapped.type = WindowEvent::Type::kUnmapped;
    fixture.Inject(embedded, unmapped);
    fixture.Settle();
    EXPECT_TRUE(WaitUnderLock(embedded, [&] { return !embedded->IsNativeWindowShown(); }));
    ASSERT_EQ(embedded->Embed(0), kOK);
    ASSERT_EQ(embedded->Embed(0x4343), kOK);
    EXPECT_TRUE(embedded->IsNativeWindowShown());
}

TEST(UIPlatformWindowTest, FirstHorizontalWheelSwitchesToTrackpadSteps)
{
    UIApplicationWindow::ResetTrackpadModeForTesting();
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    auto* element = new RecordingElement(PRect{0, 0, 100, 100});
    ASSERT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(element);
    window->UnlockWindow();
    WindowEvent wheel;
    wheel.type = WindowEvent::Type::kWheel;
    wheel.x = 5;
    wheel.y = 5;
    wheel.dy = 1;
    fixture.Inject(window, wheel);
    fixture.Settle();
    EXPECT_TRUE(WaitUnderLock(window, [&] { return !element->wheels.empty(); }));
    EXPECT_EQ(element->wheels.size(), 1u);
    wheel.dx = 0.5f;
    wheel.dy = 0;
    fixture.Inject(window, wheel);
    wheel.dx = 0;
    for (int32 i = 0; i < 3; i++) {
        wheel.dy = 0.4f;
        fixture.Inject(window, wheel);
    }
    fixture.Settle();
    EXPECT_TRUE(WaitUnderLock(window, [&] { return element->trackpad.size() >= 4; }));
    ASSERT_TRUE(window->LockWindow());
    EXPECT_EQ(element->wheels.size(), 1u);
    ASSERT_EQ(element->trackpad.size(), 4u);
    EXPECT_EQ(element->trackpad[2], 0);
    EXPECT_EQ(element->trackpad[3], 1); // 0.4 + 0.4 + 0.4
    window->UnlockWindow();
    UIApplicationWindow::ResetTrackpadModeForTesting();
}

TEST(UIPlatformWindowTest, RunOnApplicationThreadReturnsFirstAndKeepsOrder)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(50, 50);
    std::vector<int32> order;
    std::atomic<bool> returned{false};
    PSemaphore done;
    PSemaphore gate;
    std::thread caller([&] {
        window->RunOnApplicationThread([&] {
            gate.Acquire();
            order.push_back(1);
        });
        window->RunOnApplicationThread([&] {
            order.push_back(2);
            done.Release();
        });
        returned = true;
        gate.Release();
    });
    caller.join();
    EXPECT_TRUE(returned.load());
    done.Acquire();
    EXPECT_EQ(order, (std::vector<int32>{1, 2}));
}

TEST(UIPlatformWindowTest, PopUpHelpDelayRoundsToAPowerOfTwo)
{
    const struct {
        int64 delay;
        int64 rounded;
    } cases[] = {{1000, 1024}, {1500, 1024}, {1536, 2048}, {1, 1}, {0, 1}, {2, 2}, {3, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        EXPECT_EQ(UIPlatformWindow::RoundPopUpHelpDelay(c.delay), c.rounded);
    }
}

TEST(UIPlatformWindowTest, MessageBoxAnswersReadAsTheyAreNamed)
{
    KitFixture kit;
    UIPlatformWindow* window = kit.OpenWindow(120, 80);
    RecordingMessageBoxReporter reporter;
    ScopedMessageBoxReporter useReporter(&reporter);
    reporter.SetAnswer(MessageBoxAnswer::kYes);
    EXPECT_TRUE(window->AskYesNo("Question", "Replace the phrase?"));
    EXPECT_EQ(window->AskYesNoCancel("Question", "Save?"), 0);
    reporter.SetAnswer(MessageBoxAnswer::kNo);
    EXPECT_FALSE(window->AskYesNo("Question", "Replace the phrase?"));
    EXPECT_EQ(window->AskYesNoCancel("Question", "Save?"), 1);
    reporter.SetAnswer(MessageBoxAnswer::kCancel);
    EXPECT_EQ(window->AskYesNoCancel("Question", "Save?"), -1);
    EXPECT_EQ(window->AskOkCancel("Question", "Go on?"), -1);
    ASSERT_EQ(reporter.Count(), 6);
    EXPECT_EQ(reporter.Entries()[0].buttons, MessageBoxButtons::kYesNo);
}

namespace {

// What a call into the window saw on its thread: the window lock held, and a null random
// context meaning the window's own state.
struct DoorSight {
    std::atomic<int32> calls{0};
    std::atomic<bool> locked{true};
    std::atomic<bool> windowRandom{true};
    void Note(UIPlatformWindow* window, const rnd_context* state)
    {
        locked = locked && window->IsWindowLockedByCurrentThread();
        windowRandom = windowRandom && ProcessRandomContext() == state;
        calls++;
    }
};

// Notes every event call the road hands it.
class DoorElement : public UIElement {
public:
    DoorElement(const PRect& frame, UIPlatformWindow* window, const rnd_context* state,
                DoorSight* sight)
        : UIElement(frame, nullptr, kElementReceivesClicks | kElementReceivesHover, 1, 64000, 1,
                    64000, 0),
          fWindow(window), fState(state), fSight(sight)
    {
        AddAcceptedDropType('_DRP');
    }
    bool AcceptsClicks(PPoint point) override { return true; }
    void MouseDown(PPoint, int32, int32, int32) override { Note("press"); }
    void MouseUp(PPoint) override { Note("release"); }
    void MouseWheel(PPoint, float, int32) override { Note("wheel"); }
    void MouseMoved(PPoint, UITransitMode, PMessage*) override { Note("move"); }
    void MessageReceived(PPoint, PMessage*) override { Note("drop"); }
    const char* kind = ""; // the row's call: only that one is noted

private:
    void Note(const char* call)
    {
        if (std::strcmp(call, kind) == 0)
            fSight->Note(fWindow, fState);
    }
    UIPlatformWindow* fWindow;
    const rnd_context* fState;
    DoorSight* fSight;
};

bool NoteLooperCall(void* user, PMessage* message)
{
    auto* pair = static_cast<std::pair<DoorSight*, UIPlatformWindow*>*>(user);
    pair->first->Note(pair->second, pair->second->RandomState());
    return true;
}

} // namespace

// Every road by which the kit, the looper, the application's queue or a timer hands the window
// work runs it under the window lock, inside the window's random scope: the document the tree
// shows is edited there, while the window's pulse edits it under the same lock on its own
// thread.
TEST(UIPlatformWindowTest, EveryRoadIntoTheWindowHoldsItsLockAndRandomState)
{
    UIApplicationWindow::ResetTrackpadModeForTesting();
    const auto pointer = [](WindowEvent::Type type) {
        return std::vector<WindowEvent>{Pointer(type, 20, 20)};
    };
    WindowEvent wheel = Pointer(WindowEvent::Type::kWheel, 20, 20);
    wheel.dy = 1;
    WindowEvent key;
    key.type = WindowEvent::Type::kKeyPressed;
    key.key = 'a';
    const struct {
        const char* kind;
        std::vector<WindowEvent> events; // empty: a file drop, or a call through the queue
        bool drop;
    } cases[] = {
        {"press", pointer(WindowEvent::Type::kPointerPressed), false},
        {"release",
         {Pointer(WindowEvent::Type::kPointerPressed, 20, 20),
          Pointer(WindowEvent::Type::kPointerReleased, 20, 20)},
         false},
        {"wheel", {wheel}, false},
        {"move", pointer(WindowEvent::Type::kPointerMoved), false},
        {"drop", {}, true},
        {"key", {key}, false},
        {"queued call", {}, false},
        {"timer", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        KitFixture fixture;
        UIPlatformWindow* window = fixture.OpenWindow(200, 100);
        rnd_context state{1, 2};
        window->SetRandomState(&state);
        DoorSight sight;
        auto* element = new DoorElement(PRect{0, 0, 100, 100}, window, &state, &sight);
        element->kind = c.kind;
        ASSERT_TRUE(window->LockWindow());
        window->RootElement()->AddChild(element);
        window->UnlockWindow();
        std::pair<DoorSight*, UIPlatformWindow*> looper{&sight, window};
        if (std::strcmp(c.kind, "key") == 0)
            window->AddHandler(kKeyMessage, NoteLooperCall, &looper);
        if (c.drop)
            fixture.Backend(window)->InjectFileDrop({PString("/tmp/dropped.mid")}, 20, 20);
        for (const WindowEvent& event : c.events)
            fixture.Inject(window, event);
        if (std::strcmp(c.kind, "queued call") == 0)
            window->RunOnApplicationThread([&] { sight.Note(window, &state); });
        if (std::strcmp(c.kind, "timer") == 0)
            window->WidgetTimerQueue()->AddTimer(
                [&](int32) {
                    sight.Note(window, &state);
                    return false;
                },
                'test', 1000, 0, 1);
        fixture.Settle();
        EXPECT_TRUE(WaitUnderLock(window, [&] { return sight.calls.load() > 0; }));
        EXPECT_TRUE(sight.locked.load()) << "ran without the window lock";
        EXPECT_TRUE(sight.windowRandom.load()) << "drew from another random state";
    }
    UIApplicationWindow::ResetTrackpadModeForTesting();
}
