// The ruler's and the chords row's drags in a real X11 window under Xvfb, served by a host
// run-loop stand-in with a 10 ms timer of its own, the pointer driven through the X server's
// test extension (X11DragDrive.h): a scrub of the playhead, a playback range drawn with Ctrl
// held, and a chord box's edge. Each drag lasts 3 s; every step is shown by the server before
// the next one goes, and the stand-in's timer never waits over 20 ms, as it would behind a
// press that kept the thread until the release. Skips without Xvfb or its test extension.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "HarmonyTestSupport.h"
#include "HostLoopStandIn.h"
#include "KitFixture.h"
#include "VirtualDisplay.h"
#include "X11DragDrive.h"
#include "editor/harmony/UIChordsHeaderKV.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/Context.h"
#include "music/ChordProgression.h"
#include "plugin/KestrovaContext.h"
#include "tests/plugin/ContextTestViews.h"
#include "ui/core/UIPlatformWindow.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The test extension's connection to the test display; `usable` false without one.
struct TestDisplay {
    TestDisplay() : display(XOpenDisplay(VirtualDisplay::Get().Name()))
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        usable = display != nullptr &&
                 XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    ~TestDisplay()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    void Control(bool down) const
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), down ? True : False,
                          CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Display* display = nullptr;
    bool usable = false;
};

// Waits until the window shows on the server at its size; its X window, 0 when it never did.
::Window WhenShown(Display* display, UIPlatformWindow* window)
{
    if (!WaitUnderWindowLock(window, [&] { return window->GetNativeHandle() != 0; }))
        return 0;
    const ::Window native = ::Window(window->GetNativeHandle());
    for (int32 i = 0; i < 400; i++) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, native, &attributes) != 0 &&
            attributes.map_state == IsViewable)
            return native;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// With the drive's own wait before its press, past the double-click time of the release
// before: each drag's press is a single one.
constexpr std::chrono::milliseconds kNoDoubleClick{400};

// 0, 1, ... `most` and back down, over and over: where step `step` of a drag goes.
int32 Offset(int32 step, int32 most = 10)
{
    return step / most % 2 == 0 ? step % most : most - step % most;
}

// The document's views as far as the chords row needs them: its regeneration.
class HeaderViews : public KestrovaContextViews {
public:
    void RegenerateChordsHeader() override
    {
        if (header != nullptr)
            header->Regenerate();
    }
    UIChordsHeaderKV* header = nullptr;
};

// The timeline view as the main screen builds it, filling the window: `chordsRow` on top
// (20 pixels when it is a plain row), the ruler's band 20 pixels tall below it and a roll with
// a key column of 72 pixels at `zoom` pixels a quarter (64: tick 0 at x 79, 4 ticks a pixel).
// A leaf root keeps these frames; another lays the view out to fill the window, as the main
// screen's does. Window lock held.
UITimelineView* AddTimelineView(UIWindowBase* window, UIElement* chordsRow,
                                PhraseEditorElement2* editor, float zoom = 64,
                                int32 rootLayout = kLayoutLeaf)
{
    window->SetRootElement(new UIElement(rootLayout, "root"), true, false);
    auto* view = new UITimelineView();
    window->RootElement()->AddChild(view);
    auto* optionsRow = new UIElement(kLayoutRow, "options");
    view->AddChild(chordsRow);
    view->AddChild(optionsRow);
    view->AddChild(editor);
    view->SetFrame(PRect{0, 0, 800, 300});
    chordsRow->SetFrame(PRect{0, 0, 800, 20});
    optionsRow->SetFrame(PRect{0, 20, 800, 44});
    editor->SetFrame(PRect{0, 44, 800, 300});
    editor->SetKeyColumnWidth(72);
    editor->SetTickRange(0, 4096);
    editor->SetMaximumZoom(800);
    editor->SetHorizontalZoom(zoom);
    view->SetEditor(editor);
    view->SetChordsRow(chordsRow);
    view->SetKeyColumnWidth(72);
    view->LayOutContent();
    return view;
}

TEST(HarmonyDragsX11Test, EveryStepOfAScrubAndARangeShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    TestDisplay x;
    if (!x.usable)
        GTEST_SKIP() << "the X server has no test extension";
    LoadWidgetFonts();
    KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name(), true);
    UIPlatformWindow* window = fixture.OpenWindow(800, 300);
    bool rangeEnabled = false;
    int32 rangeStart = 0;
    int32 rangeEnd = 0;
    int32 snap = 64;
    UITimeline* ruler = nullptr;
    ASSERT_TRUE(window->LockWindow());
    auto* editor = new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain);
    UITimelineView* view = AddTimelineView(window, new UIElement(kLayoutRow, "chords"), editor);
    ruler = view->Timeline();
    ruler->SetRange(&rangeEnabled, &rangeStart, &rangeEnd);
    ruler->SetSnap(&snap);
    window->UnlockWindow();
    window->OpenWindow();
    const ::Window native = WhenShown(x.display, window);
    ASSERT_NE(native, 0u) << "the window was never shown";
    const X11DragDrive drive{x.display, native, window, fixture.loop.get(), PRect{0, 0, 800, 300}};

    // The scrub: pressed 4 pixels right of the playhead, which then follows the pointer 8
    // pixels (32 ticks) a step.
    int32 from = 0;
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            EXPECT_TRUE(WaitUnderWindowLock(window, [&] {
                from = ruler->PlayheadTick();
                return !window->HasPointerCapture();
            }));
            std::this_thread::sleep_for(kNoDoubleClick);
            const float x0 = ruler->TickToX(from);
            const X11DragDrive::Result result = drive.Drag(
                PPoint{x0 + 4, 41}, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{x0 + 4 + 8 * float(Offset(step)), 41};
                },
                [&](int32 step) {
                    return ruler->PlayheadTick() ==
                           ruler->XToTick(x0 + 4 + 8 * float(Offset(step)));
                });
            EXPECT_TRUE(WaitUnderWindowLock(
                window, [&] { return !window->HasPointerCapture() && ruler->FollowsPlayhead(); }));
            return result;
        },
        "the ruler's scrub");

    // The range, drawn anew with Ctrl from tick 256: its end follows the pointer a grid step
    // (64 ticks, 16 pixels) at a time.
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            EXPECT_TRUE(WaitUnderWindowLock(window, [&] {
                rangeEnabled = false;
                window->Invalidate(PRect{0, 0, 800, 300});
                return !window->HasPointerCapture();
            }));
            std::this_thread::sleep_for(kNoDoubleClick);
            const float x0 = ruler->TickToX(256);
            x.Control(true);
            const X11DragDrive::Result result = drive.Drag(
                PPoint{x0, 24}, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{x0 + 16 * float(1 + Offset(step)), 24};
                },
                [&](int32 step) {
                    return rangeStart == 256 && rangeEnd == 256 + 64 * (1 + Offset(step));
                });
            x.Control(false);
            EXPECT_TRUE(WaitUnderWindowLock(window, [&] {
                return !window->HasPointerCapture() && rangeEnabled && rangeStart == 256;
            }));
            return result;
        },
        "the playback range");
    window->Quit();
    fixture.window = nullptr;
}

TEST(HarmonyDragsX11Test, EveryStepOfAChordBoxEdgeShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    TestDisplay x;
    if (!x.usable)
        GTEST_SKIP() << "the X server has no test extension";
    HarmonyRecords records;
    LoadWidgetFonts();
    KitFixture fixture(UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name(), true);
    UIPlatformWindow* window = fixture.OpenWindow(800, 300);
    Context root{nullptr, "plugin"};
    HeaderViews views;
    KestrovaContext* context = new KestrovaContext(&root, nullptr, nullptr);
    // Shown in the window, the document is the window lock's holder's, as the editor makes it.
    context->SetOwnerTest(
        [](void* shown) {
            return static_cast<UIWindowBase*>(shown)->IsWindowLockedByCurrentThread();
        },
        window);
    const Scale scale = DatabaseScale("Major", 0);
    UIChordsHeaderKV* header = nullptr;
    ASSERT_TRUE(window->LockWindow());
    // The chords row in its column on top of the timeline view, as the main screen has it;
    // its boxes start 78 pixels in, at the roll's zoom of 32 pixels a quarter (8 ticks a pixel).
    context->SetViews(&views);
    PhraseNoteList empty;
    empty.Clear(4096);
    context->SetPhrase(empty);
    auto* editor = new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain);
    header = new UIChordsHeaderKV(context, 78, 16);
    header->SetPhraseEditor(editor);
    header->SetScale(&scale);
    auto* column = new UIElement(kLayoutColumn, "chordscolumn");
    column->AddChild(header);
    UITimelineView* view = AddTimelineView(window, column, editor, 32, kLayoutColumn);
    header->SetScrollView(view);
    views.header = header;
    ChordProgression& chords = context->Chords();
    chords.Assign(nullptr);
    for (const int32 length : {1024, 3072}) {
        BasicChord chord = DatabaseChord("Major", length == 1024 ? 0 : 5, &scale);
        chord.fLength = length;
        chords.InsertChord(chord, -1);
    }
    header->Regenerate();
    window->UnlockWindow();
    window->OpenWindow();
    const ::Window native = WhenShown(x.display, window);
    ASSERT_NE(native, 0u) << "the window was never shown";
    const X11DragDrive drive{x.display, native, window, fixture.loop.get(), PRect{0, 0, 800, 40}};

    int32 length = 0;
    float left = 0;
    float y = 0;
    // Where the first box is once the row was made anew at the last end and laid out.
    const auto rowReady = [&] {
        if (window->HasPointerCapture() || header->CountBoxes() != 2)
            return false;
        const PRect box = header->BoxAt(0)->Frame();
        length = chords.ChordAt(0)->fLength;
        left = box.left;
        y = std::floor((box.top + box.bottom) / 2);
        return box.Height() > 2 && box.Width() == float(length) * 32 / 256;
    };
    // A first, untimed drag a quarter on and back: what is made once, on first use (the
    // glyphs, the pointer shapes read from the cursor theme), is made here.
    ASSERT_TRUE(WaitUnderWindowLock(window, rowReady));
    const float firstEdge = left + 128 - 2;
    for (const float dx : {0.0f, 34.0f, 2.0f}) {
        drive.MoveTo(PPoint{firstEdge + dx, y});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (dx == 0)
            drive.Button(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    drive.Button(false);
    ASSERT_TRUE(WaitUnderWindowLock(window, [&] { return rowReady() && length == 1024; }));

    // The first chord's end, pressed 2 pixels inside its box: each step takes it a quarter
    // (32 pixels, 256 ticks) on, the next chord shorter by as much (back, where the last
    // drag left it too long for six steps on).
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            EXPECT_TRUE(WaitUnderWindowLock(window, rowReady));
            std::this_thread::sleep_for(kNoDoubleClick);
            const float edge = left + float(length) * 32 / 256;
            const int32 way = length + 6 * 256 < 4096 ? 1 : -1;
            const X11DragDrive::Result result = drive.Drag(
                PPoint{edge - 2, y}, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{edge + 32 * float(way * Offset(step, 6)), y};
                },
                [&](int32 step) {
                    const int32 n = length + 256 * way * Offset(step, 6);
                    return chords.ChordAt(0)->fLength == n &&
                           chords.ChordAt(1)->fLength == 4096 - n && header->BoxAt(0) != nullptr &&
                           header->BoxAt(0)->Frame().Width() == float(n) * 32 / 256;
                });
            EXPECT_TRUE(WaitUnderWindowLock(window, [&] { return !window->HasPointerCapture(); }));
            return result;
        },
        "a chord box's edge");
    context->SetOwnerTest(nullptr, nullptr); // no window shows it any more
    window->Quit();                          // the header goes with the tree, before the document
    fixture.window = nullptr;
    views.header = nullptr;
    context->SetViews(nullptr);
    context->Release();
}

} // namespace
