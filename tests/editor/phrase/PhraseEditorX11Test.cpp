// The main phrase editor in a real X11 window under Xvfb, its pointer driven through the X
// server's test extension: a press creates a note in the document, a drag moves it, and undo
// brings the created note back, so the window kit's pointer road is exercised end to end.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "PhraseEditorEditingSupport.h"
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
        kit.reset();
        if (application != nullptr)
            application->Quit();
        application.reset();
        if (display != nullptr)
            XCloseDisplay(display);
        PhraseEditorTest::TearDown();
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        return WaitUnderWindowLock(window, done, 10);
    }
    // Moves the server's pointer to a point of the window.
    void MoveTo(PPoint point)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, native, DefaultRootWindow(display), int(point.x),
                              int(point.y), &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void Button(bool down)
    {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Strings DocumentNotes() const { return DescribeNotes(document->Phrase()->workingNotes); }

    Display* display = nullptr;
    ::Window native = 0;
    std::unique_ptr<PApplication> application;
    std::unique_ptr<UIApplicationKit> kit;
    UIPlatformWindow* window = nullptr; // quit in TearDown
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
    display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
        GTEST_SKIP() << "the X server has no test extension";

    ApplicationFolders folders;
    folders.documents.SetTo("/tmp");
    folders.publicDocuments.SetTo("/tmp");
    folders.temp.SetTo("/tmp");
    RegisterWindowServices();
    application = std::make_unique<PApplication>(folders);
    application->Run();
    kit = std::make_unique<UIApplicationKit>(application.get(), UIApplicationKit::Backend::kX11,
                                             VirtualDisplay::Get().Name());
    kit->StartEventThread();
    window = new UIPlatformWindow(PRect{40, 40, 840, 440}, "phrase", "Phrase editor", 0, 0x3F,
                                  nullptr, application.get());
    editor = MakeMainEditor().release();
    editor->SetSizeLimits(800, 800, kFrameBottom, kFrameBottom); // the window's size, as laid out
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
    ASSERT_TRUE(window->LockWindow());
    document->SetViews(&views);
    owner.document = document;
    document->ResetDocument(true);
    editor->AddPhraseInstance(document->Phrase());
    editor->SetSnap(64);
    window->UnlockWindow();

    window->Start();
    native = ::Window(window->GetNativeHandle());
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(WaitFor([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, native, &attributes) != 0 &&
               attributes.map_state == IsViewable && editor->Frame().left == 0 &&
               editor->Frame().Width() == 800 && editor->Frame().bottom == kFrameBottom;
    }));
    ASSERT_TRUE(WaitFor([&] {
        editor->SetTickRange(0, 4096);
        editor->SetFixedLowPitch(kLowPitch);
        editor->SetFixedRowHeight(kRow);
        editor->SetVerticalOffset(0);
        editor->FitPitchRangeToNotes();
        return true;
    }));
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
