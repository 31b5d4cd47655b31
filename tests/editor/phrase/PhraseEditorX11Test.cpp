// The main phrase editor in a real X11 window under Xvfb, its pointer driven through the X
// server's test extension: a press creates a note in the document, a drag moves it, and undo
// brings the created note back, so the window kit's pointer road is exercised end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "HostLoopStandIn.h"
#include "PhraseEditorEditingSupport.h"
#include "X11DragDrive.h"
#include "framework/PApplication.h"
#include "phrase/PhraseInstance.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace editing_test;

namespace {

using Strings = std::vector<std::string>;

class PhraseEditorX11Test : public PhraseEditorTest {
protected:
    void TearDown() override
    {
        if (document != nullptr) {
            document->SetOwnerTest(nullptr, nullptr); // no window shows it any more
            document->SetViews(nullptr);
            document->Release();
        }
        if (window != nullptr)
            window->Quit();
        if (loop != nullptr)
            loop->Stop(); // after the quit, which it served
        kit.reset();
        if (application != nullptr)
            application->Quit();
        application.reset();
        if (display != nullptr)
            XCloseDisplay(display);
        PhraseEditorTest::TearDown();
    }
    // The test display with the test extension; false when it has none.
    bool OpenDisplay()
    {
        display = XOpenDisplay(VirtualDisplay::Get().Name());
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        return display != nullptr &&
               XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    // Shows the editor over a new document in a window of the X11 backend, served by the
    // kit's own event thread or (`hostLoop`) by a host run-loop stand-in; what went wrong,
    // or null.
    const char* Open(bool hostLoop)
    {
        ApplicationFolders folders;
        folders.documents.SetTo("/tmp");
        folders.publicDocuments.SetTo("/tmp");
        folders.temp.SetTo("/tmp");
        RegisterWindowServices();
        application = std::make_unique<PApplication>(folders);
        application->Run();
        kit = std::make_unique<UIApplicationKit>(application.get(), UIApplicationKit::Backend::kX11,
                                                 VirtualDisplay::Get().Name());
        if (hostLoop) {
            loop = std::make_unique<HostLoopStandIn>(*kit);
            loop->Start();
        } else {
            kit->StartEventThread();
        }
        window = new UIPlatformWindow(PRect{40, 40, 840, 440}, "phrase", "Phrase editor", 0, 0x3F,
                                      nullptr, application.get());
        editor = MakeMainEditor().release();
        // The window's size, as laid out.
        editor->SetSizeLimits(800, 800, kFrameBottom, kFrameBottom);
        window->SetRootElement(editor, true, false); // the window owns it now
        owner.window = window;
        editor->SetOwnerEditor(&owner);
        document = new KestrovaContext(&contextRoot, &holder, nullptr);
        // Shown in the window, the document is the window lock's holder's, as the editor makes it.
        document->SetOwnerTest(
            [](void* shown) {
                return static_cast<UIWindowBase*>(shown)->IsWindowLockedByCurrentThread();
            },
            window);
        views.editor = editor;
        if (!window->LockWindow())
            return "the window cannot be locked";
        document->SetViews(&views);
        owner.document = document;
        document->ResetDocument(true);
        editor->AddPhraseInstance(document->Phrase());
        editor->SetSnap(64);
        window->UnlockWindow();

        window->Start();
        native = ::Window(window->GetNativeHandle());
        if (native == 0)
            return "no native window";
        if (!WaitFor([&] {
                XWindowAttributes attributes;
                return XGetWindowAttributes(display, native, &attributes) != 0 &&
                       attributes.map_state == IsViewable && editor->Frame().left == 0 &&
                       editor->Frame().Width() == 800 && editor->Frame().bottom == kFrameBottom;
            }))
            return "the window was never shown at its size";
        if (!WaitFor([&] {
                editor->SetTickRange(0, 4096);
                editor->SetFixedLowPitch(kLowPitch);
                editor->SetFixedRowHeight(kRow);
                editor->SetVerticalOffset(0);
                editor->FitPitchRangeToNotes();
                return true;
            }))
            return "the window cannot be locked";
        return nullptr;
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        return WaitUnderWindowLock(window, done, 10);
    }
    // The server's pointer: to a point of the window, and the button; each given its time.
    X11DragDrive Drive() const
    {
        return X11DragDrive{display, native, window, loop.get(), PRect{}};
    }
    void MoveTo(PPoint point)
    {
        Drive().MoveTo(point);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void Button(bool down)
    {
        Drive().Button(down);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Strings DocumentNotes() const { return DescribeNotes(document->Phrase()->workingNotes); }

    Display* display = nullptr;
    ::Window native = 0;
    std::unique_ptr<PApplication> application;
    std::unique_ptr<UIApplicationKit> kit;
    std::unique_ptr<HostLoopStandIn> loop; // serves the kit when there is one
    UIPlatformWindow* window = nullptr;    // quit in TearDown
    PhraseEditorElement2* editor = nullptr;
    TestEditorObject owner;
    Context contextRoot{nullptr, "plugin"};
    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    EditorViews views;
    KestrovaContext* document = nullptr;
};

} // namespace

TEST_F(PhraseEditorX11Test, ThePointerCreatesAndMovesANoteAndUndoTakesTheMoveBack)
{
    REQUIRE_DISPLAY();
    if (!OpenDisplay())
        GTEST_SKIP() << "the X server has no test extension";
    const char* problem = Open(false);
    ASSERT_EQ(problem, nullptr) << problem;
    const int32 before = document->History().Index();

    // A click on empty space: a new note, in the document.
    MoveTo(At(256, 60));
    Button(true);
    Button(false);
    EXPECT_TRUE(WaitFor([&] { return DocumentNotes() == Strings{"256:64:60*"}; }));

    // A drag on it: 256 ticks later, two rows higher.
    MoveTo(At(280, 60));
    Button(true);
    for (int32 step = 1; step <= 4; step++)
        MoveTo(At(280 + 64 * step, 60 + (step >= 2 ? 2 : 0)));
    Button(false);
    EXPECT_TRUE(WaitFor([&] { return DocumentNotes() == Strings{"512:64:62*"}; }));
    EXPECT_TRUE(WaitFor([&] { return document->History().Index() == before + 2; }));

    // Undo: the note is back where it was made.
    ASSERT_TRUE(window->LockWindow());
    document->HandleCommand('HUnd');
    EXPECT_EQ(DocumentNotes(), Strings{"256:64:60*"});
    EXPECT_EQ(DescribeNotes(editor->EditedNotes(*editor->FirstEditedInstance())),
              Strings{"256:64:60*"});
    window->UnlockWindow();
}

// The roll's move and resize as a host serves the editor: a run-loop stand-in owns the
// application thread and a 10 ms timer of its own. Each drag lasts 3 s of steps; every step
// is shown by the server before the next one goes, and the timer never waits over 20 ms, as
// it would behind a press that kept the thread until the release (X11DragDrive.h).
TEST_F(PhraseEditorX11Test, EveryStepOfAMoveAndAResizeShowsAndTheHostLoopKeepsItsTimer)
{
    REQUIRE_DISPLAY();
    if (!OpenDisplay())
        GTEST_SKIP() << "the X server has no test extension";
    const char* problem = Open(true);
    ASSERT_EQ(problem, nullptr) << problem;
    // The rows the drags go over, and those of the pitch hint above the pointer.
    X11DragDrive drive = Drive();
    drive.band = PRect{0, YOf(61) - 40, 800, YOf(60) + kRow};
    MoveTo(At(256, 60));
    Button(true);
    Button(false);
    ASSERT_TRUE(WaitFor([&] { return DocumentNotes() == Strings{"256:64:60*"}; }));
    ASSERT_TRUE(WaitFor([&] {
        editor->SetSnap(16); // 8 pixels a grid step: every step below moves the note
        return true;
    }));
    // A first, untimed move and resize there and back: what is made once, on first use (the
    // pitch hint's glyphs, the window's pointer shapes read from the cursor theme's files),
    // is made here.
    for (const PPoint from : {At(280, 60), PPoint{XOf(320) - 3, YOf(60)}}) {
        MoveTo(from);
        Button(true);
        MoveTo(PPoint{from.x + 10, from.y});
        MoveTo(from);
        Button(false);
        ASSERT_TRUE(WaitFor([&] { return !window->HasPointerCapture(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(400)); // no double-click next
    }
    ASSERT_TRUE(WaitFor([&] { return DocumentNotes() == Strings{"256:64:60*"}; }));
    const auto shown = [&] {
        const PhraseNoteList& notes = editor->EditedNotes(*editor->FirstEditedInstance());
        return notes.events.Count() == 1 ? notes.events[0] : PhraseNoteEvent();
    };
    // Each drag starts where the last left the note (and its undo steps): one to move it
    // back and forth over 20 grid steps, a row up and back down on every other pass, one to
    // make it longer and shorter again by as many.
    const auto offset = [](int32 step) { return step / 20 % 2 == 0 ? step % 20 : 20 - step % 20; };
    PhraseNoteEvent start;
    int32 steps = 0;
    const auto begin = [&] {
        ASSERT_TRUE(WaitFor([&] { return !window->HasPointerCapture(); }));
        ASSERT_TRUE(WaitFor([&] {
            start = shown();
            steps = document->History().Index();
            return true;
        }));
    };
    const auto row = [&](int32 step) {
        return int16(start.pitch + (step / 20 % 2) * (start.pitch == 60 ? 1 : -1));
    };

    // The move: the note starts 16 ticks later with every 8 pixels.
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            begin();
            const int32 from = start.position + 24;
            const X11DragDrive::Result result = drive.Drag(
                At(from, start.pitch), 3000000, 30000,
                [&](int32 step) {
                    return PPoint{XOf(from + 16 * offset(step)), YOf(row(step))};
                },
                [&](int32 step) {
                    const PhraseNoteEvent note = shown();
                    return note.position == start.position + 16 * offset(step) &&
                           note.pitch == row(step) && window->CountLayers() == 1; // the hint
                });
            EXPECT_TRUE(WaitFor([&] { return document->History().Index() == steps + 1; }));
            return result;
        },
        "the roll's move");

    // The resize from the note's right edge: 16 ticks longer with every 8 pixels.
    X11DragDrive::ExpectFollowedAndFree(
        [&] {
            begin();
            const PPoint edge{XOf(start.position + start.length) - 3, YOf(start.pitch)};
            const X11DragDrive::Result result = drive.Drag(
                edge, 3000000, 30000,
                [&](int32 step) {
                    return PPoint{edge.x + 8 * float(offset(step)), edge.y};
                },
                [&](int32 step) { return shown().length == start.length + 16 * offset(step); });
            EXPECT_TRUE(WaitFor([&] { return document->History().Index() == steps + 1; }));
            return result;
        },
        "the roll's resize");
}
