// The note toolbar's drag buttons in a real X11 window under Xvfb, served by a host run-loop
// stand-in with a 10 ms timer of its own, the pointer driven through the X server's test
// extension (X11DragDrive.h). The main screen fills the window over its document; a press on
// "Change velo" or "Transpose" (Ctrl held: by semitones) holds the pointer, each motion is a
// step of the notes, and the release keeps the last one. Each drag lasts 3 s; every step is
// shown before the next one goes (the window drawn with nothing pending, and the server showing
// the rows of the bubble with the step's value), the stand-in's timer never waits over 20 ms,
// as it would behind a press that kept the thread until the release, and the drag is one undo
// step. Skips without Xvfb or its test extension.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HostLoopStandIn.h"
#include "KitFixture.h"
#include "MainScreenFixture.h"
#include "X11DragDrive.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/MainScreenOwner.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "framework/Context.h"
#include "framework/Random.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/ui/widgets/WidgetTestSupport.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/widgets/UIButton.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace mainscreen_test;

namespace {

// Longer than the other drags' 3 s: a step redraws the main screen, which under a sanitizer
// on a loaded machine takes long enough that 3 s leave barely the steps a drag must show.
constexpr int64 kDragTime = 4500000;

// What the main screen asks of the editor object, over the test's window: no unit, no output,
// no messages and a window whose size the test gives.
class ScreenOwner : public MainScreenOwner {
public:
    UIWindowBase* GetWindow() const override { return window; }
    void ShowCenteredMessage(const char*) override {}
    bool LockWindow() override { return window->LockWindow(); }
    void UnlockWindow() override { window->UnlockWindow(); }
    RTMidiOutput* Output() const override { return nullptr; }
    KestrovaPluginUnit* Unit() const override { return nullptr; }
    void FixSmallestSize() override {}
    void FixSmallestSizeIfGrown(UIElement*) override {}
    int32 NoteOverlap() const override { return 0; }
    bool UsesColorIcons() const override { return false; }

    UIWindowBase* window = nullptr;
};

// The main screen of a document of its own in a window of the X11 backend on the test display,
// served by the host run-loop stand-in; `problem` says what went wrong, null when it shows.
class ToolbarOnX11 {
public:
    ToolbarOnX11()
    {
        char folder[] = "/tmp/kestrova-toolbarx-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            problem = "no data folder";
            return;
        }
        fFolder = folder;
        // The shipped records, as a first open installs them into the data folder.
        if (AcquireDatabases(fFolder.c_str(), KESTROVA_STARTER_RECORDS) != 0) {
            problem = "the records were not installed";
            return;
        }
        fDatabases = true;
        LoadWidgetFonts();
        window = fixture.OpenWindow(kWidth, kHeight);
        fOwner.window = window;
        document = new KestrovaContext(&fRoot, nullptr, nullptr);
        // Shown in the window, the document is the window lock's holder's, as the editor
        // makes it.
        document->SetOwnerTest(
            [](void* shown) {
                return static_cast<UIWindowBase*>(shown)->IsWindowLockedByCurrentThread();
            },
            window);
        if (!window->LockWindow()) {
            problem = "the window cannot be locked";
            return;
        }
        window->SetRandomState(&document->RandomState());
        {
            RandomContextScope random(document->RandomState());
            screen = KestrovaMainScreen::Create(fOwner, *document);
        }
        document->SetViews(screen.get());
        window->SetRootElement(screen->Panel(), true, false); // the window owns the page now
        // C major's C E G and an A, at velocity 100, none selected: the buttons take them all.
        document->SetPhrase(Phrase(
            1024, {Note(0, 200, 60), Note(256, 200, 64), Note(512, 200, 67), Note(768, 200, 69)}));
        screen->Panel()->LayoutNow(kWidth, kHeight);
        screen->ZoomTimelineIfPending();
        window->UnlockWindow();
        window->OpenWindow();
        if (!WaitUnderWindowLock(window, [&] { return window->GetNativeHandle() != 0; })) {
            problem = "no native window";
            return;
        }
        native = ::Window(window->GetNativeHandle());
        for (int32 i = 0; i < 400 && !Viewable(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!Viewable())
            problem = "the window was never shown";
    }
    ~ToolbarOnX11()
    {
        if (document != nullptr)
            document->SetOwnerTest(nullptr, nullptr); // no window shows it any more
        if (window != nullptr)
            window->Quit(); // the page goes with the tree, before the document
        fixture.window = nullptr;
        if (document != nullptr) {
            document->SetViews(nullptr);
            document->Release();
        }
        screen.reset();
        if (fDatabases)
            ReleaseDatabases();
        if (display != nullptr)
            XCloseDisplay(display);
        std::error_code error;
        if (!fFolder.empty())
            std::filesystem::remove_all(fFolder, error);
    }
    ToolbarOnX11(const ToolbarOnX11&) = delete;
    ToolbarOnX11& operator=(const ToolbarOnX11&) = delete;

    // Whether the server has the test extension.
    static bool HasTestExtension(Display* display)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display != nullptr &&
               XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    bool Viewable() const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, native, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }
    void Control(bool down) const
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), down ? True : False,
                          CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    X11DragDrive Drive() const
    {
        return X11DragDrive{display, native, window, fixture.loop.get(), {}};
    }
    PhraseNoteList& Working() const { return document->Phrase()->workingNotes; }

    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    const char* problem = nullptr;
    KitFixture fixture{UIApplicationKit::Backend::kX11, VirtualDisplay::Get().Name(), true};
    UIPlatformWindow* window = nullptr; // quit in the destructor
    ::Window native = 0;
    KestrovaContext* document = nullptr;
    std::unique_ptr<KestrovaMainScreen> screen;

private:
    std::string fFolder;
    bool fDatabases = false;
    Context fRoot{nullptr, "plugin"};
    ScreenOwner fOwner;
};

// The velocities, or the pitches, of the notes in order.
std::vector<int32> Velocities(const PhraseNoteList& notes)
{
    std::vector<int32> values;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            values.push_back(event.MidiVelocity());
    }
    return values;
}
std::vector<int32> Pitches(const PhraseNoteList& notes)
{
    std::vector<int32> values;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            values.push_back(event.pitch);
    }
    return values;
}

// The farthest a drag goes from its press, in steps of its value.
constexpr int32 kMostSteps = 7;

// 1, 2, ... `most` and back down to 1, over and over: how many steps of its value step `step`
// of a drag is from the press; never 0, so every drag changes the notes.
int32 StepsAway(int32 step, int32 most)
{
    const int32 turn = step % (2 * (most - 1));
    return 1 + (turn < most ? turn : 2 * (most - 1) - turn);
}

} // namespace

TEST(NoteEditingToolbarX11Test, EveryStepOfAButtonDragShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    ToolbarOnX11 x;
    if (!ToolbarOnX11::HasTestExtension(x.display))
        GTEST_SKIP() << "the X server has no test extension";
    ASSERT_EQ(x.problem, nullptr) << x.problem;
    const struct {
        const char* what;
        UIButton* NoteEditingToolbar::*button;
        bool control; // Ctrl held at the press
        float pixels; // pointer travel up for one step of the value
        float within; // where in a step the pointer stops, clear of the truncation's edge
        int32 change; // what one step adds to each note's value
        std::vector<int32> (*values)(const PhraseNoteList&);
    } rows[] = {
        {"Change velo: 3 pixels up add 3 to every velocity", &NoteEditingToolbar::velocity, false,
         3, 0, 3, Velocities},
        {"Transpose with Ctrl: 10 pixels up are a semitone", &NoteEditingToolbar::transpose, true,
         10, 5, 1, Pitches},
    };
    X11DragDrive drive = x.Drive();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UIButton* button = nullptr;
        PPoint from;
        ASSERT_TRUE(WaitUnderWindowLock(x.window, [&] {
            button = x.screen->NoteToolbar().*row.button;
            from = Middle(button);
            return !x.window->HasPointerCapture() && button->Frame().Width() > 4 && from.y > 80;
        }));
        // A first, untimed drag up over the steps the timed one takes and back: what is made
        // once, on first use (the bubble's glyphs and sizes, the roll's rows, the pointer shape
        // read from the cursor theme), is made here; it changes nothing and leaves no undo step.
        const auto pause = [](int32 ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
        if (row.control)
            x.Control(true);
        drive.MoveTo(from);
        pause(60);
        drive.Button(true);
        // The rows the server is checked on: from the bubble's top to the button's bottom,
        // where every step shows its value.
        ASSERT_TRUE(WaitUnderWindowLock(x.window, [&] {
            const int32 layers = x.window->CountLayers();
            const layer_info* bubble = layers > 0 ? x.window->LayerAt(layers - 1) : nullptr;
            if (!x.window->HasPointerCapture() || bubble == nullptr || bubble->element == nullptr)
                return false;
            drive.band =
                PRect{0, bubble->element->Frame().top, float(kWidth), button->Frame().bottom};
            return true;
        }));
        for (int32 step = 0; step < kMostSteps; step++) {
            drive.MoveTo(PPoint{from.x, from.y - row.pixels * float(StepsAway(step, kMostSteps)) -
                                            row.within});
            pause(60);
        }
        drive.MoveTo(from);
        pause(100);
        drive.Button(false);
        if (row.control)
            x.Control(false);

        X11DragDrive::ExpectFollowedAndFree(
            [&] {
                std::vector<int32> pressed;
                int32 steps = 0;
                int32 layers = 0;
                EXPECT_TRUE(WaitUnderWindowLock(x.window, [&] {
                    pressed = row.values(x.Working());
                    steps = x.document->History().Index();
                    layers = x.window->CountLayers();
                    return !x.window->HasPointerCapture();
                }));
                const auto expected = [&](int32 step) {
                    std::vector<int32> values = pressed;
                    for (int32& value : values)
                        value += row.change * StepsAway(step, kMostSteps);
                    return values;
                };
                if (row.control)
                    x.Control(true);
                const X11DragDrive::Result result = drive.Drag(
                    from, kDragTime, 30000,
                    [&](int32 step) {
                        return PPoint{from.x, from.y -
                                                  row.pixels * float(StepsAway(step, kMostSteps)) -
                                                  row.within};
                    },
                    [&](int32 step) {
                        return x.window->HasPointerCapture() && button->Value() == 1 &&
                               x.window->CountLayers() == layers + 1 && // the bubble
                               row.values(x.Working()) == expected(step);
                    });
                if (row.control)
                    x.Control(false);
                // The release kept the last step, closed the bubble and made one undo step,
                // which gives back the notes of the press.
                const int32 last =
                    result.firstNotShown >= 0 ? result.firstNotShown : result.steps - 1;
                EXPECT_TRUE(WaitUnderWindowLock(x.window, [&] {
                    return !x.window->HasPointerCapture() && button->Value() == 0 &&
                           x.window->CountLayers() == layers;
                }));
                EXPECT_TRUE(WaitUnderWindowLock(
                    x.window, [&] { return x.document->History().Index() == steps + 1; }))
                    << x.document->History().Index() - steps << " undo steps";
                EXPECT_TRUE(WaitUnderWindowLock(
                    x.window, [&] { return row.values(x.Working()) == expected(last); }));
                if (x.window->LockWindow()) {
                    x.document->Undo();
                    x.window->UnlockWindow();
                }
                EXPECT_TRUE(WaitUnderWindowLock(x.window, [&] {
                    return row.values(x.Working()) == pressed &&
                           x.document->History().Index() == steps;
                }));
                return result;
            },
            row.what);
    }
}
