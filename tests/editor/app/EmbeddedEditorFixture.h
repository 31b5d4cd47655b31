// EmbeddedEditorFixture.h — the plug-in object's parts as a host makes them, for the tests that
// embed the real editor in a host window of the test display: the window, the application in
// a folder of its own, the unit whose factory makes the editor, and their teardown. Each test
// opens the view itself, since how its events are served is what the tests differ in.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "framework/PApplication.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UILabelGroup.h"

// Last: X11's macros (None, CurrentTime) would rewrite our headers' names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

class EmbeddedEditorParts : public testing::Test {
protected:
    // The host's window, `height` tall, mapped on the test display; skips without the test
    // extension. The caller returns when it skipped or failed.
    void OpenHostWindow(int32 height)
    {
        display = XOpenDisplay(VirtualDisplay::Get().Name());
        ASSERT_NE(display, nullptr);
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor))
            GTEST_SKIP() << "the X server has no test extension";
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1220,
                                   unsigned(height), 0, 0, 0);
        XMapWindow(display, host);
        XSync(display, False);
    }

    // The application in a new folder made from `pattern` (mkdtemp's), with $DISPLAY the test
    // display's, and the unit over it; `starterRecords` null leaves the unit's default.
    void MakeUnit(const char* pattern, const char* starterRecords)
    {
        std::string name = pattern;
        ASSERT_NE(nullptr, mkdtemp(name.data()));
        folder = name;
        const char* previous = std::getenv("DISPLAY");
        hadDisplay = previous != nullptr;
        savedDisplay = hadDisplay ? previous : "";
        setenv("DISPLAY", VirtualDisplay::Get().Name(), 1); // the view's kit opens $DISPLAY
        ApplicationFolders folders;
        folders.documents = folder.c_str();
        folders.publicDocuments = folder.c_str();
        folders.temp = folder.c_str();
        RegisterWindowServices();
        RegisterWidgetServices();
        application = std::make_unique<PApplication>(folders);
        UnitOptions options;
        options.editorFactory = [](KestrovaPluginUnit& unit, void* window) {
            return std::unique_ptr<KestrovaUnitEditor>(new KestrovaEditor(
                &unit, unit.Holder(), nullptr, static_cast<UIWindowBase*>(window)));
        };
        if (starterRecords != nullptr)
            options.starterRecords = starterRecords;
        unit = new KestrovaPluginUnit(application.get(), std::move(options));
    }

    // The view a host makes over the unit, its editor opened in the host's window at 1200 x 700
    // with the application running on this thread (the host's UI thread), served until the
    // window shows. The caller returns when it failed.
    void OpenView()
    {
        application->Run();
        unit->SetFrame(EditorFrame{1200, 700, 0, 0});
        view =
            std::make_unique<KestrovaPluginView>(application.get(), unit, 600, 300, 10000, 10000);
        ASSERT_TRUE(view->OpenEditor(uintptr_t(host), false));
        ASSERT_TRUE(view->HasUnitEditor());
        native = Window(view->Window()->GetNativeHandle());
        ASSERT_NE(native, 0u);
        for (int32 i = 0; i < 400; i++) {
            Serve(5);
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, native, &attributes) != 0 &&
                attributes.map_state == IsViewable)
                break;
        }
    }

    // The host's run loop for about `milliseconds`: a poll of the editor's descriptor (which
    // also stands for what comes due), then a pass of the kit.
    void Serve(int32 milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            pollfd polled{view->EditorDescriptor(), POLLIN, 0};
            poll(&polled, 1, 5);
            view->ServeEditor();
        } while (std::chrono::steady_clock::now() < end);
    }

    // What the embedding tests' set-up does: the host's window 720 tall, the unit over a
    // folder made from `pattern` with the shipped starter records, the view open. The caller
    // returns when it skipped or failed.
    void EmbedEditor(const char* pattern)
    {
        REQUIRE_DISPLAY();
        OpenHostWindow(720);
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeUnit(pattern, KESTROVA_STARTER_RECORDS);
        if (HasFatalFailure())
            return;
        OpenView();
    }

    // The view closed, then the parts released: what the embedding tests' tear-down does.
    void CloseViewAndRelease()
    {
        if (view != nullptr) {
            view->CloseEditor();
            view.reset();
        }
        ReleaseParts();
    }

    // The document's undo steps, read under the window lock.
    int32 HistoryCount()
    {
        int32 count = 0;
        if (Editor()->LockWindow()) {
            count = unit->Document()->History().Count();
            Editor()->UnlockWindow();
        }
        return count;
    }

    // After the view went: the unit, the application, the host's window and the folder go,
    // and $DISPLAY is what it was.
    void ReleaseParts()
    {
        if (unit != nullptr) {
            unit->Teardown();
            application->Quit();
            application.reset();
            unit->ReleaseReference();
            unit = nullptr;
        }
        if (display != nullptr) {
            if (host != 0)
                XDestroyWindow(display, host);
            XCloseDisplay(display);
            display = nullptr;
        }
        if (!folder.empty()) {
            if (hadDisplay)
                setenv("DISPLAY", savedDisplay.c_str(), 1);
            else
                unsetenv("DISPLAY");
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        }
    }

    KestrovaEditor* Editor() const { return static_cast<KestrovaEditor*>(unit->Editor()); }

    Display* display = nullptr;
    Window host = 0;
    Window native = 0;
    std::string folder;
    bool hadDisplay = false;
    std::string savedDisplay;
    std::unique_ptr<PApplication> application;
    KestrovaPluginUnit* unit = nullptr; // one reference
    std::unique_ptr<KestrovaPluginView> view;
};
