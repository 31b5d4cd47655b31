// The editor in a real X11 window under Xvfb, as a workstation shows it: the plug-in's view
// embeds the editor window into the host's window, and a key pressed on the server (through
// its test extension) reaches the document through the shortcut registry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "editor/main/KestrovaEditor.h"
#include "framework/PApplication.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "tests/editor/main/EditorFixture.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UILabelGroup.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using editor_test::WaitFor;

namespace {

Window ParentOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return 0;
    if (children != nullptr)
        XFree(children);
    return parent;
}

void PressWithControl(Display* display, KeySym key)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
}

} // namespace

TEST(KestrovaEditorX11Test, TheEmbeddedEditorTakesKeysFromTheServer)
{
    REQUIRE_DISPLAY();
    Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(display, nullptr);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no test extension";
    }
    const Window host =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 620, 460, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);

    // The plug-in object's parts, as its construction makes them, on this display.
    char folder[] = "/tmp/kestrova-x11-editor-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const char* previousDisplay = std::getenv("DISPLAY");
    const std::string savedDisplay = previousDisplay != nullptr ? previousDisplay : "";
    setenv("DISPLAY", VirtualDisplay::Get().Name(), 1); // the view's kit opens $DISPLAY
    ApplicationFolders folders;
    folders.documents = folder;
    folders.publicDocuments = folder;
    folders.temp = folder;
    RegisterWindowServices();
    RegisterWidgetServices();
    auto application = std::make_unique<PApplication>(folders);
    UnitOptions options;
    options.editorFactory = [](KestrovaPluginUnit& unit, void* window) {
        return std::unique_ptr<KestrovaUnitEditor>(
            new KestrovaEditor(&unit, unit.Holder(), nullptr, static_cast<UIWindowBase*>(window)));
    };
    auto* unit = new KestrovaPluginUnit(application.get(), std::move(options));
    application->Run();
    auto view =
        std::make_unique<KestrovaPluginView>(application.get(), unit, 600, 300, 10000, 10000);
    view->UseOwnEventThread(true); // no host run loop: the kit serves the window
    ASSERT_TRUE(view->OpenEditor(uintptr_t(host), false));
    ASSERT_TRUE(view->HasUnitEditor());
    KestrovaContext* document = unit->Document();
    ASSERT_NE(document, nullptr);

    // Embedded: the editor window is a child of the host's.
    const Window native = Window(view->Window()->GetNativeHandle());
    ASSERT_NE(native, 0u);
    EXPECT_EQ(ParentOf(display, native), host);

    // Two commits, then Ctrl+Z on the server: one step back.
    ASSERT_TRUE(unit->Editor()->LockWindow());
    PhraseNoteList notes;
    notes.Clear(1024);
    document->SetPhrase(notes);
    document->CommitToHistory();
    document->CommitToHistory();
    const int32 before = document->History().Index();
    unit->Editor()->UnlockWindow();
    ASSERT_TRUE(WaitFor([&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, native, &attributes) != 0 &&
               attributes.map_state == IsViewable;
    }));
    XSetInputFocus(display, native, RevertToParent, CurrentTime);
    XSync(display, False);
    PressWithControl(display, XK_z);
    EXPECT_TRUE(WaitFor([&] {
        if (!unit->Editor()->LockWindow())
            return false;
        const bool undone = document->History().Index() == before - 1;
        unit->Editor()->UnlockWindow();
        return undone;
    }));

    view->CloseEditor();
    view->UseOwnEventThread(false);
    EXPECT_TRUE(unit->IsDetached());
    view.reset();
    unit->Teardown();
    application->Quit();
    application.reset();
    unit->ReleaseReference();
    XDestroyWindow(display, host);
    XCloseDisplay(display);
    if (previousDisplay != nullptr)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
