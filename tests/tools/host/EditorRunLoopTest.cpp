// The built module's editor in a real window under Xvfb, its view framed by run loops written
// the way hosts write theirs (tests/platform/vst3/StandInRunLoops.h), pressed and typed at
// through the server's test extension:
//   - every kind of pop-up opened and closed twenty times, in every way it closes, while a
//     host walks its own list as it calls the handlers, or calls them in an order of its own:
//     nothing of the view's registration changes inside a host's call;
//   - a host that looks at descriptors only from its timer and never reports the highest one
//     still has a click drawn and a pop-up closed by Escape in the first pass of its timer;
//   - a host that calls back when the descriptor is ready hears nothing of the view while the
//     editor stands idle, and nothing of ours wakes;
//   - the toolbar's Preview pressed twice, with or without audio blocks between: a second
//     after the stop nothing of ours wakes, and while it plays the window's task thread wakes
//     for what is due only.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "framework/Status.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "tests/editor/app/EditorPages.h"
#include "tests/platform/vst3/StandInRunLoops.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/plugin/ThreadWakeUps.h"
#include "tests/tools/host/HostTestFolder.h"
#include "tools/host/HostRun.h"
#include "tools/host/HostTransport.h"
#include "tools/host/HostWindow.h"
#include "tools/host/PluginSession.h"
#include "tools/layout/EditorLayout.h"
#include "ui/widgets/UIMenuTracker.h"

#include <X11/Xlib.h> // last: its macros (Status, None) would rename ours
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using standin::StandInLoop;
using standin::TimerPolledLoop;

namespace {

constexpr int32 kCycles = 20;
// The editor's window counts a press within 4 pixels of the last one, soon after it, as a
// double click: the presses alternate this far either side of their target.
constexpr int32 kPressJitter = 3;

// Where the tests press, laid out by the in-process editor at its own size over the demo
// document, as the module lays it out.
struct Targets {
    HostClick kestrovaTab{}, settingsTab{}, roll{}, scaleMore{}, helpDelay{}, preview{};
};

class EditorRunLoopTest : public HostTestFolder {
protected:
    void SetUp() override
    {
        HostTestFolder::SetUp();
        if (!VirtualDisplay::Get().IsRunning())
            return;
        SetVariable("DISPLAY", VirtualDisplay::Get().Name());
        ASSERT_EQ(kOK, ReadWholeFile(KESTROVA_DEMO_STATE, fDemo));
        fOwn = XOpenDisplay(VirtualDisplay::Get().Name());
        ASSERT_NE(fOwn, nullptr);
    }

    void TearDown() override
    {
        if (fView)
            Remove();
        fWindow.Destroy();
        fSession.Close();
        if (fOwn != nullptr)
            XCloseDisplay(fOwn);
        HostTestFolder::TearDown();
    }

    // The points of Targets, asked of an editor made in this process with a data folder of
    // its own. False (and a failure) when one is not found.
    bool FindTargets()
    {
        const std::string data = fFolder + "/layout";
        mkdir(data.c_str(), 0700);
        SetVariable("XDG_DATA_HOME", data.c_str());
        EditorLayoutRequest request;
        request.state = fDemo;
        request.targets = {"tab:Kestrova", "tab:Settings", "element:midieditor",
                           "element:scale_more", "preview"};
        EditorLayoutAnswer answer;
        std::string error;
        if (LocateEditorTargets(request, answer, error) != kOK || answer.clicks.size() != 5) {
            ADD_FAILURE() << "the editor's targets were not found: " << error;
            return false;
        }
        fTargets.kestrovaTab = answer.clicks[0];
        fTargets.settingsTab = answer.clicks[1];
        fTargets.roll = answer.clicks[2];
        fTargets.scaleMore = answer.clicks[3];
        fTargets.preview = answer.clicks[4];
        // The Settings page's "Popup help delay" field, the page shown as the tab shows it.
        const auto findDelay = [&](KestrovaEditor& editor, vst3::IPlugView*, int32 width,
                                   int32 height, std::string& why) {
            UITabGroup* tabs = editor.MainTabs();
            for (int32 i = 0; tabs != nullptr && i < tabs->CountTabs(); i++) {
                if (std::string(tabs->TabAt(i)->label) == "Settings")
                    tabs->SelectTab(i);
            }
            UIElement* root = editor.GetWindow()->RootElement();
            root->LayoutNow(float(width), float(height));
            UIMenuField* field = editor_test::FindMenuField(root, "Popup help delay:");
            if (field == nullptr || field->IsHidden()) {
                why = "no \"Popup help delay:\" field on the Settings page";
                return false;
            }
            const PRect& frame = field->Frame();
            const float boxWidth = field->frameWidth > 0 ? field->frameWidth : frame.Width();
            const float boxHeight = field->frameHeight > 0 ? field->frameHeight : frame.Height();
            fTargets.helpDelay = HostClick{int32(frame.left + field->leftInset + boxWidth / 2),
                                           int32(frame.top + field->topInset + boxHeight / 2)};
            return true;
        };
        if (InspectEditor(request, findDelay, answer, error) != kOK) {
            ADD_FAILURE() << error;
            return false;
        }
        return true;
    }

    // The demo document in the session, the window connected, the view opened with `loop`
    // as its frame and run loop.
    void Open(std::unique_ptr<StandInLoop> loop)
    {
        fOwnedLoop = std::move(loop);
        fLoop = fOwnedLoop.get();
        const std::string data = fFolder + "/data";
        mkdir(data.c_str(), 0700);
        SetVariable("XDG_DATA_HOME", data.c_str());
        ASSERT_EQ(kOK, fSession.Open(KESTROVA_BUNDLE)) << fSession.Error();
        ASSERT_EQ(kOK, fSession.LoadState(fDemo)) << fSession.Error();
        std::string error;
        ASSERT_EQ(kOK, fWindow.Connect(VirtualDisplay::Get().Name(), true, error)) << error;
        Attach();
    }

    // A new view in the window, as a workstation opens its plug-in window: the size, the
    // frame, attached, the editor's window embedded and drawn.
    void Attach()
    {
        fView = vst3::InterfacePtr<vst3::IPlugView>::Adopt(
            fSession.Controller()->createView(vst3::kEditor));
        ASSERT_TRUE(fView);
        vst3::ViewRect size{};
        ASSERT_EQ(vst3::kResultOk, fView->getSize(&size));
        fWidth = size.right - size.left;
        fHeight = size.bottom - size.top;
        std::string error;
        if (fWindow.Handle() == 0) {
            ASSERT_EQ(kOK, fWindow.Create(fWidth, fHeight, "EditorRunLoopTest", Serving(), error))
                << error;
        }
        ASSERT_EQ(vst3::kResultOk, fView->setFrame(fLoop));
        ASSERT_EQ(vst3::kResultOk, fView->attached(reinterpret_cast<void*>(fWindow.Handle()),
                                                   vst3::kPlatformTypeX11EmbedWindowID));
        fAttaches++;
        ASSERT_EQ(kOK, fWindow.EmbedClient(Serving(), error)) << error;
        ASSERT_EQ(kOK, fWindow.Settle(Serving(), error)) << error;
    }

    // The view removed and let go, as a workstation closes its plug-in window.
    void Remove()
    {
        fView->removed();
        fView->setFrame(nullptr);
        fView.Reset();
        fRemovals++;
    }

    StandInLoop::ResizeFunction ResizeWindow()
    {
        return [this](int32 width, int32 height) { return fWindow.Resize(width, height); };
    }

    HostWindow::ServeFunction Serving()
    {
        return [this](int32 milliseconds) { fLoop->Serve(milliseconds); };
    }

    // Serves the loop in short passes until `met`, at most 3 s. Whether it was met.
    bool ServeUntil(const std::function<bool()>& met)
    {
        for (int32 pass = 0; pass < 600 && !met(); pass++)
            fLoop->Serve(5);
        return met();
    }

    // A click of `button` at a point of the editor's window / of the screen.
    void Press(const HostClick& at, int32 button)
    {
        Window child = 0;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(fOwn, Window(fWindow.ClientHandle()), DefaultRootWindow(fOwn), at.x,
                              at.y, &rootX, &rootY, &child);
        PressOnScreen(rootX, rootY, button);
    }
    void PressOnScreen(int32 x, int32 y, int32 button = 1)
    {
        XTestFakeMotionEvent(fOwn, DefaultScreen(fOwn), x, y, CurrentTime);
        XTestFakeButtonEvent(fOwn, unsigned(button), True, CurrentTime);
        XTestFakeButtonEvent(fOwn, unsigned(button), False, CurrentTime);
        XSync(fOwn, False);
    }
    void Key(KeySym key)
    {
        const KeyCode code = XKeysymToKeycode(fOwn, key);
        XTestFakeKeyEvent(fOwn, code, True, CurrentTime);
        XTestFakeKeyEvent(fOwn, code, False, CurrentTime);
        XSync(fOwn, False);
    }
    static HostClick Jittered(const HostClick& at, int32 cycle)
    {
        const int32 offset = cycle % 2 == 0 ? -kPressJitter : kPressJitter;
        return HostClick{at.x + offset, at.y};
    }

    int32 CountMenus() { return int32(ShownMenuWindows(fOwn).size()); }
    // Nobody holds a grab of the pointer or the keyboard: a menu gone left none behind.
    bool GrabsFree()
    {
        const Window root = DefaultRootWindow(fOwn);
        const bool pointer = XGrabPointer(fOwn, root, False, ButtonPressMask, GrabModeAsync,
                                          GrabModeAsync, 0, 0, CurrentTime) == GrabSuccess;
        if (pointer)
            XUngrabPointer(fOwn, CurrentTime);
        const bool keyboard = XGrabKeyboard(fOwn, root, False, GrabModeAsync, GrabModeAsync,
                                            CurrentTime) == GrabSuccess;
        if (keyboard)
            XUngrabKeyboard(fOwn, CurrentTime);
        XSync(fOwn, False);
        return pointer && keyboard;
    }
    bool MenuGone() { return CountMenus() == 0 && GrabsFree(); }

    // What the loop must show whatever happened: no change from inside one of its calls,
    // and while the view is attached one descriptor and one timer, registered once an attach.
    void CheckLoop(const std::string& when)
    {
        for (const std::string& fault : fLoop->Faults())
            ADD_FAILURE() << when << ": " << fault;
        const StandInLoop::Counts& counts = fLoop->GetCounts();
        const bool attached = bool(fView);
        EXPECT_EQ(int32(fLoop->Descriptors().size()), attached ? 1 : 0) << when;
        EXPECT_EQ(fLoop->CountTimers(), attached ? 1 : 0) << when;
        EXPECT_EQ(counts.handlerRegistrations, fAttaches) << when;
        EXPECT_EQ(counts.timerRegistrations, fAttaches) << when;
        EXPECT_EQ(counts.handlerRemovals, fRemovals) << when;
        EXPECT_EQ(counts.timerRemovals, fRemovals) << when;
    }

    // Every kind of pop-up opened and closed kCycles times, the ways it closes in turn.
    void OpenAndCloseEveryPopUp();

    // The toolbar's Preview pressed, a second of play, pressed again, a second more; the
    // wake-ups of our threads counted over the second before the stop and the second after.
    // With `blocks` the host processes stopped blocks at their real pace throughout, as a
    // workstation does while its transport stands; without, it processes none.
    void PressPreviewTwice(bool blocks);

    // The view's descriptor readable within a second: what the server sent has arrived.
    bool DescriptorReady()
    {
        const std::vector<int32> descriptors = fLoop->Descriptors();
        if (descriptors.size() != 1)
            return false;
        pollfd polled{descriptors[0], POLLIN, 0};
        return poll(&polled, 1, 1000) == 1;
    }

    std::vector<uint32> Picture()
    {
        std::vector<uint32> pixels;
        int32 width = 0, height = 0;
        std::string error;
        EXPECT_EQ(kOK, fWindow.Capture(pixels, &width, &height, error)) << error;
        return pixels;
    }

    std::vector<uint8> fDemo;
    Targets fTargets;
    std::unique_ptr<StandInLoop> fOwnedLoop; // outlives the view, which TearDown removes
    StandInLoop* fLoop = nullptr;
    PluginSession fSession;
    HostWindow fWindow;
    vst3::InterfacePtr<vst3::IPlugView> fView;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fAttaches = 0;
    int32 fRemovals = 0;
    Display* fOwn = nullptr;
};

enum class CloseBy { kEscape, kChoice, kClickBeside, kHostResize, kUnmap, kClose };
constexpr CloseBy kCloseWays[] = {CloseBy::kEscape,     CloseBy::kChoice, CloseBy::kClickBeside,
                                  CloseBy::kHostResize, CloseBy::kUnmap,  CloseBy::kClose};
const char* NameOf(CloseBy way)
{
    switch (way) {
    case CloseBy::kEscape:
        return "Escape";
    case CloseBy::kChoice:
        return "a choice";
    case CloseBy::kClickBeside:
        return "a click beside";
    case CloseBy::kHostResize:
        return "the host's resize";
    case CloseBy::kUnmap:
        return "the host's unmap";
    case CloseBy::kClose:
        return "the host closing the editor";
    }
    return "";
}

void EditorRunLoopTest::OpenAndCloseEveryPopUp()
{
    const struct {
        const char* name;
        HostClick tab;
        HostClick at;
        int32 button;
    } kinds[] = {
        {"the roll's menu", fTargets.kestrovaTab, fTargets.roll, 3},
        {"the scale's More list", fTargets.kestrovaTab, fTargets.scaleMore, 1},
        {"the Popup help delay drop-down", fTargets.settingsTab, fTargets.helpDelay, 1},
    };
    std::string error;
    for (const auto& kind : kinds) {
        bool showTab = true;
        for (int32 cycle = 0; cycle < kCycles; cycle++) {
            const CloseBy way = kCloseWays[cycle % std::size(kCloseWays)];
            const std::string when = std::string(kind.name) + ", cycle " + std::to_string(cycle) +
                                     ", closed by " + NameOf(way);
            SCOPED_TRACE(when);
            if (showTab) {
                Press(Jittered(kind.tab, cycle + 1), 1);
                ASSERT_EQ(kOK, fWindow.Settle(Serving(), error)) << error;
                showTab = false;
            }
            Press(Jittered(kind.at, cycle), kind.button);
            ASSERT_TRUE(ServeUntil([&] { return CountMenus() == 1; })) << "no menu opened";
            CheckLoop(when + ", open");

            switch (way) {
            case CloseBy::kEscape:
                Key(XK_Escape);
                break;
            case CloseBy::kChoice: {
                // The first row: every one of these menus offers it.
                XWindowAttributes menu{};
                ASSERT_NE(0, XGetWindowAttributes(fOwn, ShownMenuWindows(fOwn)[0], &menu));
                PressOnScreen(menu.x + menu.width / 2,
                              menu.y + kMenuBorder + kMenuPadding + kMenuRowPadding + 4);
                break;
            }
            case CloseBy::kClickBeside: {
                // The screen's corner, off the host's window and every menu.
                int32 screenWidth = 0, screenHeight = 0;
                fWindow.ScreenSize(&screenWidth, &screenHeight);
                ASSERT_TRUE(screenWidth > fWidth + 10 && screenHeight > fHeight + 10);
                PressOnScreen(screenWidth - 4, screenHeight - 4);
                break;
            }
            case CloseBy::kHostResize: {
                // Taller only: the pages lay their rows out by the width, and a row that
                // folded into a menu at another width may stay folded.
                ASSERT_TRUE(fWindow.Resize(fWidth, fHeight + 30));
                vst3::ViewRect size{0, 0, fWidth, fHeight + 30};
                EXPECT_EQ(vst3::kResultOk, fView->onSize(&size));
                break;
            }
            case CloseBy::kUnmap:
                XUnmapWindow(fOwn, Window(fWindow.Handle()));
                XSync(fOwn, False);
                break;
            case CloseBy::kClose:
                Remove();
                break;
            }
            EXPECT_TRUE(ServeUntil([&] { return MenuGone(); })) << "the menu stayed";
            CheckLoop(when + ", closed");

            // Back as it was for the next cycle.
            switch (way) {
            case CloseBy::kHostResize: {
                ASSERT_TRUE(fWindow.Resize(fWidth, fHeight));
                vst3::ViewRect size{0, 0, fWidth, fHeight};
                EXPECT_EQ(vst3::kResultOk, fView->onSize(&size));
                ASSERT_EQ(kOK, fWindow.Settle(Serving(), error)) << error;
                break;
            }
            case CloseBy::kUnmap: {
                XMapWindow(fOwn, Window(fWindow.Handle()));
                XSync(fOwn, False);
                ASSERT_TRUE(ServeUntil([&] {
                    XWindowAttributes state{};
                    return XGetWindowAttributes(fOwn, Window(fWindow.ClientHandle()), &state) !=
                               0 &&
                           state.map_state == IsViewable;
                }));
                ASSERT_EQ(kOK, fWindow.Settle(Serving(), error)) << error;
                break;
            }
            case CloseBy::kClose:
                Attach();
                CheckLoop(when + ", opened again");
                showTab = true;
                break;
            default:
                break;
            }
        }
    }
}

void EditorRunLoopTest::PressPreviewTwice(bool blocks)
{
    const std::set<int32> ignored = wakeups::OwnThreads();
    ASSERT_TRUE(FindTargets());
    Open(standin::MakeCarefulLoop(ResizeWindow()));
    if (blocks) {
        ASSERT_EQ(kOK, fSession.Start(48000.0, 512)) << fSession.Error();
    }
    TransportSettings settings;
    HostTransport transport(settings);
    // The host's thread: a block every 10 ms or so, the run loop served between.
    const auto run = [&](int32 milliseconds) {
        for (int32 passed = 0; passed < milliseconds; passed += 10) {
            if (blocks) {
                const vst3::ProcessContext context = transport.NextBlock(512, false);
                fSession.Process(512, &context, nullptr);
            }
            fLoop->Serve(10);
        }
    };
    struct Second {
        long long all = 0, tasks = 0, poller = 0, timers = 0;
        int64 descriptorCalls = 0;
    };
    const auto measure = [&] {
        const int64 calls = fLoop->GetCounts().descriptorCalls;
        const wakeups::Sample before = wakeups::Take(ignored);
        run(1000);
        const wakeups::Sample after = wakeups::Take(ignored);
        Second second;
        second.all = wakeups::Between(before, after);
        second.tasks = wakeups::OfThreadsNamed(before, after, "window tasks");
        second.poller = wakeups::OfThreadsNamed(before, after, "timeline poller");
        second.timers = wakeups::OfThreadsNamed(before, after, "PTimerQueue");
        second.descriptorCalls = fLoop->GetCounts().descriptorCalls - calls;
        return second;
    };
    run(1000);

    // The pointer leaves the button after each press: resting there it would show the
    // button's pop-up help in a while, which is work that is due.
    const auto pressPreview = [&](int32 cycle) {
        Press(Jittered(fTargets.preview, cycle), 1);
        int32 screenWidth = 0, screenHeight = 0;
        fWindow.ScreenSize(&screenWidth, &screenHeight);
        XTestFakeMotionEvent(fOwn, DefaultScreen(fOwn), screenWidth - 4, screenHeight - 4,
                             CurrentTime);
        XSync(fOwn, False);
    };
    pressPreview(0);
    run(500);
    const Second playing = measure();
    pressPreview(1);
    run(1000);
    const Second stopped = measure();
    printf("%s: while the preview plays %lld wake-ups a second (window tasks %lld, timeline "
           "poller %lld), %lld onFDIsSet; a second after the stop %lld (window tasks %lld, "
           "timeline poller %lld), %lld onFDIsSet\n",
           blocks ? "with blocks" : "no block", playing.all, playing.tasks, playing.poller,
           (long long)playing.descriptorCalls, stopped.all, stopped.tasks, stopped.poller,
           (long long)stopped.descriptorCalls);
    // The pointer leaving the button starts the pop-up help's wait, which ends once, about
    // a second later; nothing else of ours wakes.
    EXPECT_LE(stopped.timers, 1);
    EXPECT_EQ(0, stopped.all - stopped.timers) << "our threads kept waking after the stop";
    EXPECT_EQ(0, stopped.tasks);
    EXPECT_EQ(0, stopped.poller);
    EXPECT_EQ(0, stopped.descriptorCalls) << "the editor kept the host's loop busy";
    EXPECT_LT(playing.tasks, 10) << "the task thread passed on a period while the preview played";
    CheckLoop("after the preview");
}

} // namespace

// The SDK's editorhost keeps its descriptors in a std::map it walks while it calls the
// handlers: a handler that changed the map would leave the walk on a freed node.
TEST_F(EditorRunLoopTest, EveryPopUpOpensAndClosesInAHostThatWalksItsMapWhileItCalls)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(FindTargets());
    Open(standin::MakeMapWalkingLoop(ResizeWindow()));
    StandInLoop* loop = fLoop;
    OpenAndCloseEveryPopUp();
    Remove();
    CheckLoop("removed");
    const int64 calls = loop->GetCounts().descriptorCalls + loop->GetCounts().timerCalls;
    loop->Serve(100);
    EXPECT_EQ(calls, loop->GetCounts().descriptorCalls + loop->GetCounts().timerCalls)
        << "the loop still called the view after removed";
}

// A host that collects what is ready and calls it in an order of its own, now and then a
// handler for nothing ready or one that left meanwhile.
TEST_F(EditorRunLoopTest, EveryPopUpOpensAndClosesInAHostThatCallsInItsOwnOrder)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(FindTargets());
    const uint32 seed = uint32(std::chrono::steady_clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed));
    printf("shuffling loop, seed %u\n", seed);
    Open(standin::MakeShufflingLoop(seed, ResizeWindow()));
    OpenAndCloseEveryPopUp();
    Remove();
    CheckLoop("removed");
}

// Qtractor's loop: the descriptors are looked at only from its 30 ms timer, which runs while
// a timer handler is registered, and its select leaves out the highest descriptor, so ours is
// never reported. After ten idle seconds each click is drawn, and an open menu closes on
// Escape, in the first pass of the host's timer after the server sent it: within the timer's
// period. Each pass here is the host's timer firing, run at once once the event is in.
TEST_F(EditorRunLoopTest, AHostThatPollsOnlyFromItsTimerAnswersWithinItsPeriod)
{
    REQUIRE_DISPLAY();
    ASSERT_TRUE(FindTargets());
    auto owned = std::make_unique<TimerPolledLoop>(ResizeWindow());
    TimerPolledLoop& loop = *owned;
    Open(std::move(owned));
    ASSERT_TRUE(loop.IsRunning()) << "the view keeps no timer, the host polls nothing";
    EXPECT_EQ(loop.Period(), TimerPolledLoop::kDefaultPeriodMilliseconds);

    loop.Serve(10000); // ten idle seconds
    EXPECT_EQ(0, loop.GetCounts().descriptorCalls) << "the stand-in reported the highest";
    ASSERT_TRUE(loop.IsRunning()) << "the view let its timer go while idle";

    for (int32 cycle = 0; cycle < kCycles; cycle++) {
        SCOPED_TRACE("click " + std::to_string(cycle));
        const std::vector<uint32> before = Picture();
        Press(Jittered(cycle % 2 == 0 ? fTargets.settingsTab : fTargets.kestrovaTab, cycle), 1);
        ASSERT_TRUE(DescriptorReady());
        loop.Tick();
        EXPECT_NE(before, Picture()) << "the click was not drawn in the timer's pass";
        ASSERT_EQ(kOK, [&] {
            std::string error;
            return fWindow.Settle(Serving(), error);
        }());
    }
    for (int32 cycle = 0; cycle < kCycles; cycle++) {
        SCOPED_TRACE("menu " + std::to_string(cycle));
        Press(Jittered(fTargets.roll, cycle), 3);
        for (int32 pass = 0; pass < 100 && CountMenus() == 0; pass++) {
            DescriptorReady();
            loop.Tick();
        }
        ASSERT_EQ(1, CountMenus()) << "the press opened no menu";
        Key(XK_Escape);
        ASSERT_TRUE(DescriptorReady());
        loop.Tick();
        EXPECT_EQ(0, CountMenus()) << "Escape did not close the menu in the timer's pass";
        EXPECT_TRUE(GrabsFree()) << "the menu's grab outlived the pass";
        loop.Serve(100);
    }
    CheckLoop("after the clicks");
}

// A host that polls every descriptor and calls back when one is ready: once the editor has
// drawn, ten idle seconds bring no call of the descriptor, and nothing of ours wakes. The
// timer the view keeps for the hosts that never call back costs a call that returns at once.
TEST_F(EditorRunLoopTest, AHostThatCallsBackHearsNothingWhileTheEditorIsIdle)
{
    REQUIRE_DISPLAY();
    const std::set<int32> ignored = wakeups::OwnThreads();
    Open(standin::MakeCarefulLoop(ResizeWindow()));
    StandInLoop* loop = fLoop;
    std::string error;
    ASSERT_EQ(kOK, fWindow.Settle(Serving(), error)) << error;
    loop->Serve(1000);

    const StandInLoop::Counts before = loop->GetCounts();
    const wakeups::Sample threads = wakeups::Take(ignored);
    loop->Serve(10000);
    const long long woke = wakeups::Between(threads, wakeups::Take(ignored));
    const StandInLoop::Counts after = loop->GetCounts();
    printf("ten idle seconds: %lld onFDIsSet, %lld onTimer, %lld wake-ups of our threads\n",
           (long long)(after.descriptorCalls - before.descriptorCalls),
           (long long)(after.timerCalls - before.timerCalls), woke);
    EXPECT_EQ(0, after.descriptorCalls - before.descriptorCalls);
    EXPECT_LT(woke, 10);
    CheckLoop("idle");
}

// The preview pressed in a host that processes no block: the preview never plays a note, and
// the second press ends it, its timeline poller and the window's pulse at once.
TEST_F(EditorRunLoopTest, ASecondPressOnPreviewLeavesNothingAwakeWithoutBlocks)
{
    REQUIRE_DISPLAY();
    PressPreviewTwice(false);
}

// The same in a host that goes on processing stopped blocks: the preview plays, and the
// second press ends it as at once, whatever the next block does.
TEST_F(EditorRunLoopTest, ASecondPressOnPreviewLeavesNothingAwakeWithBlocks)
{
    REQUIRE_DISPLAY();
    PressPreviewTwice(true);
}
