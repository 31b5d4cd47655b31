// kestrova-host with the editor in a real X11 window (--display) on the built module, under
// Xvfb: the editor embeds into the host's window and the run plays as an offscreen one does;
// clicks through the server's test extension reach the editor in order, each handled before
// the next, and the picture shows what they did. Without a display both options are refused
// before anything loads. The editor's own connection killed ends only its window.
#include "tools/host/HostRun.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "HostTestFolder.h"
#include "framework/Status.h"
#include "platform/vst3/PlugView.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/tools/host/TestPicture.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostWindow.h"
#include "tools/host/PluginSession.h"
#include "tools/layout/EditorLayout.h"

#include <X11/Xlib.h> // last: its macros (Status, None) would rename ours

namespace {

class HostDisplayTest : public HostTestFolder {
protected:
    // A run of one bar over the demo document, in a data folder of its own (what one run's
    // editor stores must not reach the next), writing `name`.mid.
    HostOptions Options(const std::string& name)
    {
        const std::string data = fFolder + "/" + name + "-data";
        mkdir(data.c_str(), 0700);
        // The plug-in makes its data folder at its editor's first open: here, never in the
        // home of whoever runs the tests. The module reads it when a plug-in object is made.
        SetVariable("XDG_DATA_HOME", data.c_str());
        HostOptions options = BundleRun(name);
        options.bars = 2;
        options.loadState = KESTROVA_DEMO_STATE;
        return options;
    }

    // Where the scale's "More" arrow is on the demo document's editor, laid out with the data
    // folder `folder` of the test's own. False (and a test failure) when it is not found.
    bool ScaleMoreArrow(const char* folder, HostClick* click)
    {
        SetVariable("XDG_DATA_HOME", (fFolder + "/" + folder).c_str());
        EditorLayoutRequest request;
        request.targets = {"element:scale_more"};
        EditorLayoutAnswer answer;
        std::string error;
        if (ReadWholeFile(KESTROVA_DEMO_STATE, request.state) != kOK ||
            LocateEditorTargets(request, answer, error) != kOK || answer.clicks.empty()) {
            ADD_FAILURE() << "the More arrow was not found: " << error;
            return false;
        }
        *click = answer.clicks[0];
        return true;
    }

    // Runs, printing into `printed`. The status of RunHost.
    int32 Run(const HostOptions& options, HostRunResult& result, std::string& error,
              std::string* printed = nullptr)
    {
        char* text = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&text, &size);
        const int32 status = RunHost(options, out, result, error);
        std::fclose(out);
        if (printed != nullptr)
            printed->assign(text, size);
        std::free(text);
        return status;
    }

    // The demo document in `session`, with a data folder of its own (`name`), and `window`
    // connected to the virtual display, for an editor to open in.
    void OpenDemoInWindow(const std::string& name, PluginSession& session, HostWindow& window)
    {
        SetVariable("DISPLAY", VirtualDisplay::Get().Name());
        Options(name);
        std::vector<uint8> demo;
        ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
        ASSERT_EQ(kOK, session.Open(KESTROVA_BUNDLE)) << session.Error();
        ASSERT_EQ(kOK, session.LoadState(demo)) << session.Error();
        std::string error;
        ASSERT_EQ(kOK, window.Connect(VirtualDisplay::Get().Name(), false, error)) << error;
    }

    std::vector<uint8> Read(const std::string& path)
    {
        std::vector<uint8> bytes;
        EXPECT_EQ(kOK, ReadWholeFile(path, bytes)) << path;
        return bytes;
    }
};

} // namespace

TEST_F(HostDisplayTest, WithoutADisplayNeitherOpensNorClicks)
{
    const struct {
        const char* name;
        const char* display; // null: DISPLAY unset
        bool click;
        const char* error;
    } cases[] = {
        {"unset", nullptr, false, "--display needs an X display, and DISPLAY is not set"},
        {"unset, with a click", nullptr, true,
         "--display and --click need an X display, and DISPLAY is not set"},
        {"empty", "", true, "--display and --click need an X display, and DISPLAY is not set"},
        {"no server there", ":65000", false, "cannot open the X display \":65000\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options = Options("refused");
        options.display = true;
        if (c.click)
            options.clicks.push_back({10, 10});
        SetVariable("DISPLAY", c.display);
        HostRunResult result;
        std::string error;
        std::string printed;
        EXPECT_EQ(kFailed, Run(options, result, error, &printed));
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
        EXPECT_TRUE(printed.empty()) << printed; // refused before the bundle was loaded
        EXPECT_EQ(0, result.blocks);
        EXPECT_NE(0, access(options.midiFile.c_str(), F_OK)); // nothing left behind
    }
}

TEST_F(HostDisplayTest, TheEditorEmbedsAndPlaysAsOffscreen)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    HostRunResult offscreen;
    std::string error;
    ASSERT_EQ(kOK, Run(Options("offscreen"), offscreen, error)) << error;
    EXPECT_FALSE(offscreen.editorInWindow);

    HostOptions options = Options("window");
    options.display = true;
    options.screenshot = fFolder + "/window.png";
    HostRunResult window;
    std::string printed;
    ASSERT_EQ(kOK, Run(options, window, error, &printed)) << error;
    EXPECT_TRUE(window.editorInWindow);
    EXPECT_TRUE(window.editorEmbedded); // a child of the host's window, with _XEMBED_INFO
    EXPECT_NE(std::string::npos, printed.find("editor   opened in an X11 window on " +
                                              std::string(VirtualDisplay::Get().Name())))
        << printed;
    EXPECT_NE(std::string::npos, printed.find("embedded by XEmbed")) << printed;
    EXPECT_GT(window.editorWidth, 0);
    EXPECT_GT(window.editorHeight, 0);

    // The same notes, at the same samples, in the same file.
    EXPECT_FALSE(window.events.empty());
    EXPECT_EQ(offscreen.events.size(), window.events.size());
    EXPECT_EQ(Read(fFolder + "/offscreen.mid"), Read(fFolder + "/window.mid"));

    // The picture is the window's: a PNG of the editor's size.
    const std::vector<uint8> png = Read(options.screenshot);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8));
    const auto bigEndian = [&](size_t at) {
        return int32(png[at]) << 24 | int32(png[at + 1]) << 16 | int32(png[at + 2]) << 8 |
               int32(png[at + 3]);
    };
    EXPECT_EQ(window.editorWidth, bigEndian(16));
    EXPECT_EQ(window.editorHeight, bigEndian(20));
}

// A workstation that closes the plug-in's window and opens it again keeps the plug-in: the
// second open embeds the same editor's contents into a new window of the host's, and its
// window pulse starts again beside the host's thread. Both opens show the same picture.
namespace {

// The top-level window that takes a close request (the host's, while it holds), or 0.
Window WindowTakingCloseRequests(Display* display)
{
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && found == 0; i++) {
        Atom* protocols = nullptr;
        int protocolCount = 0;
        if (XGetWMProtocols(display, children[i], &protocols, &protocolCount) != 0) {
            for (int p = 0; p < protocolCount; p++)
                found = protocols[p] == deleteWindow ? children[i] : found;
            XFree(protocols);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

} // namespace

// --hold: after the clicks the editor is served in its window until the host's window is asked
// to close, as a window manager's close button asks; then the run plays and ends as any other.
// Nobody asking, the hold ends when its time is out, and the run goes on all the same.
TEST_F(HostDisplayTest, AHeldWindowIsServedUntilItIsAskedToClose)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked to close" : "never asked");
        HostOptions options = Options(asked ? "held" : "held-out");
        options.display = true;
        options.holdSeconds = asked ? 120 : 1;
        std::atomic<bool> finished{false};
        std::thread closer([&] {
            Display* display = XOpenDisplay(VirtualDisplay::Get().Name());
            if (display == nullptr || !asked) {
                if (display != nullptr)
                    XCloseDisplay(display);
                return;
            }
            Window window = 0;
            while (window == 0 && !finished.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                window = WindowTakingCloseRequests(display);
            }
            if (window != 0)
                HostWindow::AskToClose(display, window);
            XCloseDisplay(display);
        });
        HostRunResult result;
        std::string error, printed;
        const int32 status = Run(options, result, error, &printed);
        finished.store(true);
        closer.join();
        ASSERT_EQ(kOK, status) << error;
        EXPECT_NE(std::string::npos, printed.find("hold     window 0x")) << printed;
        EXPECT_NE(std::string::npos,
                  printed.find(asked ? "hold     ended: the window was asked to close"
                                     : "hold     ended: the time ran out"))
            << printed;
        EXPECT_FALSE(result.events.empty()); // it played after the hold
    }
}

TEST_F(HostDisplayTest, TheEditorClosedAndOpenedAgainShowsTheSameDocument)
{
    REQUIRE_DISPLAY();
    PluginSession session;
    HostWindow window;
    ASSERT_NO_FATAL_FAILURE(OpenDemoInWindow("reopen", session, window));
    std::string error;
    HostEditor editor;
    std::vector<uint32> pictures[2];
    std::vector<uint8> states[2];
    int32 widths[2] = {}, heights[2] = {};
    for (int32 open = 0; open < 2; open++) {
        SCOPED_TRACE(open);
        ASSERT_EQ(kOK, editor.OpenInWindow(session.Controller(), window, error)) << error;
        EXPECT_TRUE(window.IsClientEmbedded());
        ASSERT_EQ(kOK, editor.WaitUntilDrawn(error)) << error;
        ASSERT_EQ(kOK, window.Capture(pictures[open], &widths[open], &heights[open], error))
            << error;
        ASSERT_EQ(kOK, session.SaveState(states[open])) << session.Error();
        editor.Close(); // the view removed, the host's window gone
    }
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_EQ(heights[0], heights[1]);
    EXPECT_TRUE(pictures[0] == pictures[1]) << "the reopened editor shows another picture";
    EXPECT_EQ(states[0], states[1]) << "the document changed over the reopen";
}

// xkill on the plug-in's window: the server closes the editor's connection. The host goes on
// (Xlib's default would end it), the document stays, and the editor closed and opened again
// shows what it showed before.
TEST_F(HostDisplayTest, TheEditorsConnectionKilledEndsOnlyItsWindow)
{
    REQUIRE_DISPLAY();
    PluginSession session;
    HostWindow window;
    ASSERT_NO_FATAL_FAILURE(OpenDemoInWindow("killed", session, window));
    std::string error;
    HostEditor editor;
    ASSERT_EQ(kOK, editor.OpenInWindow(session.Controller(), window, error)) << error;
    ASSERT_EQ(kOK, editor.WaitUntilDrawn(error)) << error;
    std::vector<uint32> before;
    int32 width = 0, height = 0;
    ASSERT_EQ(kOK, window.Capture(before, &width, &height, error)) << error;
    std::vector<uint8> state;
    ASSERT_EQ(kOK, session.SaveState(state)) << session.Error();

    Display* killer = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(killer, nullptr);
    ASSERT_NE(window.ClientHandle(), 0u);
    XKillClient(killer, XID(window.ClientHandle()));
    XSync(killer, False);
    XCloseDisplay(killer);
    for (int32 i = 0; i < 5; i++)
        editor.Settle(); // the host's run loop, as the editor's descriptor reports the end
    std::vector<uint8> after;
    ASSERT_EQ(kOK, session.SaveState(after)) << session.Error();
    EXPECT_EQ(after, state) << "the document changed";
    editor.Close();

    ASSERT_EQ(kOK, editor.OpenInWindow(session.Controller(), window, error)) << error;
    ASSERT_EQ(kOK, editor.WaitUntilDrawn(error)) << error;
    std::vector<uint32> reopened;
    int32 reopenedWidth = 0, reopenedHeight = 0;
    ASSERT_EQ(kOK, window.Capture(reopened, &reopenedWidth, &reopenedHeight, error)) << error;
    EXPECT_EQ(reopenedWidth, width);
    EXPECT_EQ(reopenedHeight, height);
    EXPECT_TRUE(reopened == before) << "the reopened editor shows another picture";
    editor.Close();
}

TEST_F(HostDisplayTest, ClicksOnTheTabsShowInThePictureInTheirOrder)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    HostOptions plain = Options("plain");
    plain.display = true;
    plain.screenshot = fFolder + "/plain.png";
    HostRunResult result;
    std::string error;
    ASSERT_EQ(kOK, Run(plain, result, error)) << error;
    // Where the tabs lie, from the editor's own layout at the size the window showed.
    SetVariable("XDG_DATA_HOME", (fFolder + "/layout").c_str());
    HostClick kestrova{}, settings{};
    ASSERT_TRUE(FindMainTab("Kestrova", result.editorWidth, result.editorHeight, &kestrova));
    ASSERT_TRUE(FindMainTab("Settings", result.editorWidth, result.editorHeight, &settings));
    Picture plainPicture;
    ASSERT_TRUE(ReadPicture(plain.screenshot, plainPicture));
    // The tab bar says which tab is shown; below it the page shown differs. What the main
    // page draws may differ from run to run of one process (the module keeps the host's
    // signature and what it read of its databases for the process), so the pages are
    // compared only as main page or not.
    const int32 barBottom = 2 * kestrova.y + 1;
    const std::vector<uint32> plainBar = plainPicture.Rows(0, barBottom);
    const std::vector<uint32> plainPage = plainPicture.Rows(barBottom, plainPicture.height);

    const struct {
        const char* name;
        std::vector<HostClick> clicks;
        bool showsSettings;
    } cases[] = {
        {"settings", {settings}, true},
        {"kestrova", {kestrova}, false}, // the tab shown already: nothing changes
        {"settings then kestrova", {settings, kestrova}, false},
        {"kestrova then settings", {kestrova, settings}, true},
    };
    std::vector<uint32> settingsBar, settingsPage;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options = Options("clicked");
        options.display = true;
        options.clicks = c.clicks;
        options.screenshot = fFolder + "/clicked.png";
        std::string printed;
        ASSERT_EQ(kOK, Run(options, result, error, &printed)) << error;
        EXPECT_EQ(int32(c.clicks.size()), result.clicksHandled);
        EXPECT_NE(std::string::npos, printed.find("click    " + std::to_string(c.clicks[0].x) +
                                                  "," + std::to_string(c.clicks[0].y) + " handled"))
            << printed;
        Picture picture;
        ASSERT_TRUE(ReadPicture(options.screenshot, picture));
        ASSERT_EQ(plainPicture.width, picture.width);
        ASSERT_EQ(plainPicture.height, picture.height);
        const std::vector<uint32> bar = picture.Rows(0, barBottom);
        const std::vector<uint32> page = picture.Rows(barBottom, picture.height);
        if (!c.showsSettings) {
            EXPECT_TRUE(bar == plainBar);
        } else {
            EXPECT_FALSE(bar == plainBar);
            EXPECT_FALSE(page == plainPage);
            if (settingsBar.empty()) {
                settingsBar = bar;
                settingsPage = page;
            }
            EXPECT_TRUE(bar == settingsBar);
            EXPECT_TRUE(page == settingsPage); // the Settings page draws the same each time
        }
    }
}

TEST_F(HostDisplayTest, AClickOutsideTheEditorIsRefusedBeforePlay)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    HostOptions options = Options("outside");
    options.display = true;
    HostRunResult result;
    std::string error;
    ASSERT_EQ(kOK, Run(options, result, error)) << error;
    const int32 width = result.editorWidth;
    const int32 height = result.editorHeight;
    const struct {
        HostClick click;
        bool inside;
    } cases[] = {
        {{width - 1, height - 1}, true},
        {{width, 0}, false},
        {{0, height}, false},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.click.x) + "," + std::to_string(c.click.y);
        SCOPED_TRACE(name);
        HostOptions clicked = Options("outside-" + name);
        clicked.display = true;
        clicked.clicks = {c.click};
        const int32 status = Run(clicked, result, error);
        if (c.inside) {
            EXPECT_EQ(kOK, status) << error;
            continue;
        }
        EXPECT_EQ(kFailed, status);
        EXPECT_NE(std::string::npos,
                  error.find("lies outside the editor (" + std::to_string(width) + " x " +
                             std::to_string(height) + ")"))
            << error;
        EXPECT_EQ(0, result.clicksHandled);
        EXPECT_EQ(int64(kIdleBlocks), result.blocks); // it never played
        EXPECT_NE(0, access(clicked.midiFile.c_str(), F_OK));
    }
}

namespace {

// The notes a run sent: (sample, pitch) of every note-on, in order.
std::vector<std::pair<int64, int32>> NotesOf(const HostRunResult& result)
{
    std::vector<std::pair<int64, int32>> notes;
    for (const CollectedEvent& event : result.events) {
        if (event.event.type == vst3::Event::kNoteOnEvent)
            notes.emplace_back(event.sampleTime, event.event.noteOn.pitch);
    }
    return notes;
}

std::vector<int32> PitchesOf(const std::vector<std::pair<int64, int32>>& notes)
{
    std::vector<int32> pitches;
    for (const auto& note : notes)
        pitches.push_back(note.second);
    return pitches;
}

} // namespace

TEST_F(HostDisplayTest, TheDemoClicksRegenerateTheRhythmThenTheMelody)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    const auto run = [&](const std::string& name, const std::vector<std::string>& targets,
                         HostRunResult& result) {
        // Where the targets lie, from the editor's own layout over the same document, in a
        // data folder of its own: what that editor stores when it goes must not reach the run.
        SetVariable("XDG_DATA_HOME", (fFolder + "/layout-" + name).c_str());
        EditorLayoutRequest request;
        request.targets = targets;
        ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, request.state));
        EditorLayoutAnswer answer;
        std::string error;
        ASSERT_EQ(kOK, LocateEditorTargets(request, answer, error)) << error;
        HostOptions options = Options(name);
        options.display = true;
        options.bars = 4; // the demo phrase's length in 4/4
        options.clicks = answer.clicks;
        ASSERT_EQ(kOK, Run(options, result, error)) << error;
        EXPECT_EQ(answer.width, result.editorWidth); // the layout's size is the window's
        EXPECT_EQ(answer.height, result.editorHeight);
        EXPECT_EQ(int32(targets.size()), result.clicksHandled);
    };
    const std::vector<std::string> rhythm = {"option:Rhythm Gen.", "element:regenerate rhythm"};
    std::vector<std::string> rhythmUndone = rhythm;
    rhythmUndone.push_back("undo");
    std::vector<std::string> melody = rhythm;
    melody.insert(melody.end(), {"option:Melody", "element:generate melody"});

    HostRunResult plain, regenerated, undone, generated;
    run("plain", {}, plain);
    run("rhythm", rhythm, regenerated);
    run("rhythm-undone", rhythmUndone, undone);
    run("melody", melody, generated);
    const auto demo = NotesOf(plain);
    ASSERT_FALSE(demo.empty());

    // A new rhythm: other notes than the demo phrase's; one undo step brings them back, so
    // the click made exactly one.
    EXPECT_NE(demo, NotesOf(regenerated));
    EXPECT_FALSE(NotesOf(regenerated).empty());
    EXPECT_EQ(demo, NotesOf(undone));

    // A new melody: other pitches than the phrase had, all in the demo's C major.
    const std::vector<int32> pitches = PitchesOf(NotesOf(generated));
    ASSERT_FALSE(pitches.empty());
    EXPECT_NE(PitchesOf(demo), pitches);
    EXPECT_NE(PitchesOf(NotesOf(regenerated)), pitches);
    for (const int32 pitch : pitches) {
        const int32 pitchClass = pitch % 12;
        EXPECT_TRUE(pitchClass == 0 || pitchClass == 2 || pitchClass == 4 || pitchClass == 5 ||
                    pitchClass == 7 || pitchClass == 9 || pitchClass == 11)
            << pitch;
    }
}

// The scale's "More" arrow opens a pop-up menu, which leaves the editor's own window
// unpainted: the click still counts as handled (the menu's window is the drawing), a click on the menu's first row chooses it, and a menu
// left open by the last click is closed, so every run ends, in bounded time.
TEST_F(HostDisplayTest, AClickThatOpensAPopUpMenuIsHandledAndTheRunEnds)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    HostClick more;
    ASSERT_TRUE(ScaleMoreArrow("layout-menu", &more));
    std::string error;
    const HostClick firstRow{more.x + 20, more.y + 20}; // below the arrow, where the menu opens
    const struct {
        const char* name;
        std::vector<HostClick> clicks;
    } cases[] = {
        {"left open", {more}},
        {"then a row", {more, firstRow}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostOptions options = Options(std::string("menu-") + c.name);
        options.display = true;
        options.clicks = c.clicks;
        HostRunResult result;
        ASSERT_EQ(kOK, Run(options, result, error)) << error;
        EXPECT_EQ(int32(c.clicks.size()), result.clicksHandled);
        EXPECT_GT(Read(options.midiFile).size(), 14u);
    }
}

// A pop-up menu open in the editor holds nothing of the host's: the host's own thread goes on
// serving its run loop, and when the host resizes, unmaps or closes the editor's window the
// menu closes with it instead of staying on the screen alone.
TEST_F(HostDisplayTest, AnOpenMenuClosesWhenTheHostResizesUnmapsOrClosesItsWindow)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    HostClick more;
    ASSERT_TRUE(ScaleMoreArrow("layout-host-menu", &more));
    std::vector<uint8> demo;
    ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, demo));
    std::string error;
    Display* own = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(own, nullptr);

    enum class Action { kResize, kUnmap, kClose };
    const struct {
        const char* name;
        Action action;
    } cases[] = {
        {"the host resizes its window", Action::kResize},
        {"the host unmaps its window", Action::kUnmap},
        {"the host closes the editor", Action::kClose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options(std::string("host-menu-") + std::to_string(int(c.action)));
        PluginSession session;
        ASSERT_EQ(kOK, session.Open(KESTROVA_BUNDLE)) << session.Error();
        ASSERT_EQ(kOK, session.LoadState(demo)) << session.Error();
        HostWindow window;
        ASSERT_EQ(kOK, window.Connect(VirtualDisplay::Get().Name(), true, error)) << error;
        HostEditor editor;
        ASSERT_EQ(kOK, editor.OpenInWindow(session.Controller(), window, error)) << error;
        ASSERT_EQ(kOK, editor.WaitUntilDrawn(error)) << error;
        // The host's thread serves its run loop between looks, as a workstation's does.
        const auto serveUntil = [&](const std::function<bool()>& met) {
            for (int32 pass = 0; pass < 1000 && !met(); pass++) {
                editor.ServeOnce();
                usleep(5000);
            }
            return met();
        };
        ASSERT_EQ(kOK, editor.Click(more, error)) << error; // returns with the menu open
        ASSERT_TRUE(serveUntil([&] { return ShownMenuWindows(own).size() == 1; }));

        int32 width = 0, height = 0;
        editor.Size(&width, &height);
        switch (c.action) {
        case Action::kResize: {
            ASSERT_TRUE(window.Resize(width + 40, height + 30));
            vst3::ViewRect size{0, 0, width + 40, height + 30};
            EXPECT_EQ(vst3::kResultOk, editor.View()->onSize(&size));
            break;
        }
        case Action::kUnmap:
            XUnmapWindow(own, Window(window.Handle()));
            XFlush(own);
            break;
        case Action::kClose:
            editor.Close();
            break;
        }
        EXPECT_TRUE(serveUntil([&] { return ShownMenuWindows(own).empty(); }))
            << "the menu stayed on the screen";
        if (c.action == Action::kResize) {
            int32 now = 0, nowHeight = 0;
            editor.Size(&now, &nowHeight);
            EXPECT_EQ(now, width + 40) << "the host's resize was not passed on";
            EXPECT_EQ(nowHeight, height + 30);
        }
        editor.Close();
        session.Close();
    }
    XCloseDisplay(own);
}

// A host that gives the editor less than the smallest size its screens lay out in is asked,
// through its frame, for that size; a host that takes it leaves nothing of the editor cut off.
TEST_F(HostDisplayTest, AHostThatGivesTooLittleRoomIsAskedForTheSmallestSize)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    Options("too-small");
    PluginSession session;
    ASSERT_EQ(kOK, session.Open(KESTROVA_BUNDLE)) << session.Error();
    HostWindow window;
    std::string error;
    ASSERT_EQ(kOK, window.Connect(VirtualDisplay::Get().Name(), false, error)) << error;
    HostEditor editor;
    ASSERT_EQ(kOK, editor.OpenInWindow(session.Controller(), window, error)) << error;
    ASSERT_EQ(kOK, editor.WaitUntilDrawn(error)) << error;
    vst3::ViewRect smallest{0, 0, 1, 1};
    ASSERT_EQ(vst3::kResultOk, editor.View()->checkSizeConstraint(&smallest));
    const int32 minWidth = smallest.right - smallest.left;
    const int32 minHeight = smallest.bottom - smallest.top;
    const struct {
        const char* name;
        int32 width, height;
    } cases[] = {
        {"too narrow", minWidth - 200, minHeight + 50},
        {"too low", minWidth + 50, minHeight - 100},
        {"both", minWidth / 2, minHeight / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window.Resize(c.width, c.height));
        vst3::ViewRect given{0, 0, c.width, c.height};
        EXPECT_EQ(vst3::kResultOk, editor.View()->onSize(&given));
        editor.Settle();
        int32 width = 0, height = 0;
        editor.Size(&width, &height);
        EXPECT_EQ(width, std::max(c.width, minWidth));
        EXPECT_EQ(height, std::max(c.height, minHeight));
    }
    editor.Close();
    session.Close();
}

// The toolbar's Preview pressed while the host stands, then the host plays: the preview stops
// in the block that starts the host's transport, so what is heard is the host's playback
// alone, note for note the run without the click, and every note-on finds its key silent.
TEST_F(HostDisplayTest, APreviewPressedBeforeTheHostPlaysStopsWhenItStarts)
{
    REQUIRE_DISPLAY();
    SetVariable("DISPLAY", VirtualDisplay::Get().Name());
    const auto run = [&](const std::string& name, bool preview, HostRunResult& result) {
        SetVariable("XDG_DATA_HOME", (fFolder + "/layout-" + name).c_str());
        HostOptions options = Options(name);
        options.display = true;
        options.bars = 4;
        if (preview) {
            EditorLayoutRequest request;
            request.targets = {"preview"};
            ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, request.state));
            EditorLayoutAnswer answer;
            std::string error;
            ASSERT_EQ(kOK, LocateEditorTargets(request, answer, error)) << error;
            options = Options(name);
            options.display = true;
            options.bars = 4;
            options.clicks = answer.clicks;
        }
        std::string error;
        ASSERT_EQ(kOK, Run(options, result, error)) << error;
    };
    HostRunResult plain, previewed;
    run("plain", false, plain);
    run("previewed", true, previewed);
    EXPECT_EQ(1, previewed.clicksHandled);
    const auto notes = NotesOf(plain);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes, NotesOf(previewed));
    std::map<std::tuple<int32, int32, int32>, int32> sounding;
    for (const CollectedEvent& event : previewed.events) {
        if (event.event.type == vst3::Event::kNoteOnEvent) {
            int32& count =
                sounding[{event.bus, event.event.noteOn.channel, event.event.noteOn.pitch}];
            EXPECT_EQ(0, count) << "note-on on a sounding key at " << event.sampleTime;
            count++;
        } else if (event.event.type == vst3::Event::kNoteOffEvent) {
            sounding[{event.bus, event.event.noteOff.channel, event.event.noteOff.pitch}] = 0;
        }
    }
}
