// An idle instance costs nothing: with the bundle loaded as a workstation loads it, its editor
// attached offscreen and nothing playing, the threads the module started sleep until someone
// has something for them. Each wake-up is a voluntary context switch the kernel counts per
// thread (/proc/self/task/<id>/status); over a second of quiet all of them together make
// fewer than a handful, where a thread that polls would make dozens. The same holds once the
// host's transport has played and stopped again: what followed playback goes back to sleep.
// And while the host plays with the editor's window hidden (unmapped, as a workstation closes
// an editor it only hides), in a real X window under Xvfb: nothing follows playback for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "framework/Status.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tests/plugin/ThreadWakeUps.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostTransport.h"
#include "tools/host/HostWindow.h"
#include "tools/host/PluginSession.h"

#include <X11/Xlib.h> // last: its macros (Status, None) would rename ours

using namespace wakeups;

TEST(KestrovaIdleTest, AnOpenEditorsThreadsSleepWhileNothingHappens)
{
    const std::set<int32> ignored = OwnThreads();

    PluginSession session;
    HostEditor editor;
    ASSERT_EQ(plugin_test::OpenStoppedWithEditor(session, editor), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the first frame settles

    EXPECT_LT(OverASecond(ignored), 10) << "the editor open, nothing playing";

    editor.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(OverASecond(ignored), 10) << "the editor closed again";
    session.Close();
}

TEST(KestrovaIdleTest, ThreadsSleepAgainOnceTheHostsTransportStops)
{
    const std::set<int32> ignored = OwnThreads();

    PluginSession session;
    HostEditor editor;
    ASSERT_EQ(plugin_test::OpenStoppedWithEditor(session, editor), "");
    // Half a second of the transport playing, blocks at about their real pace so that the
    // editor's pulse and the timeline follow it, then stopped blocks.
    TransportSettings settings;
    HostTransport transport(settings);
    for (int32 block = 0; block < 56; block++) {
        const bool playing = block < 48;
        const vst3::ProcessContext context = transport.NextBlock(512, playing);
        session.Process(512, &context, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    editor.Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // a second after the stop

    EXPECT_LT(OverASecond(ignored), 10) << "played and stopped, the editor open";
    editor.Close();
    session.Close();
}

// The host plays on while it hides the editor by unmapping its window: a second after the
// unmap the timeline's poller wakes no more, and once the host maps the window again, still
// playing, the poller follows playback again. The host's thread serves the run loop between
// the audio blocks, as a workstation's UI thread does.
TEST(KestrovaIdleTest, AHiddenEditorsPollerRestsWhileTheHostPlaysOn)
{
    REQUIRE_DISPLAY();
    const std::set<int32> ignored = OwnThreads();
    setenv("DISPLAY", VirtualDisplay::Get().Name(), 1);
    constexpr const char* kPoller = "timeline poller";

    PluginSession session;
    ASSERT_EQ(session.Open(plugin_test::KestrovaBundle()), kOK) << session.Error();
    ASSERT_EQ(session.Start(48000.0, 512), kOK) << session.Error();
    std::string error;
    HostWindow window;
    ASSERT_EQ(kOK, window.Connect(VirtualDisplay::Get().Name(), false, error)) << error;
    HostEditor editor;
    ASSERT_EQ(kOK, editor.OpenInWindow(session.Controller(), window, error)) << error;
    ASSERT_EQ(kOK, editor.WaitUntilDrawn(error)) << error;
    Display* own = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(own, nullptr);

    TransportSettings settings;
    HostTransport transport(settings);
    // Playing blocks at about their real pace for `milliseconds`, the run loop served between.
    const auto play = [&](int32 milliseconds) {
        for (int32 passed = 0; passed < milliseconds; passed += 10) {
            const vst3::ProcessContext context = transport.NextBlock(512, true);
            session.Process(512, &context, nullptr);
            editor.ServeOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    const auto pollerWakeUps = [&](int32 milliseconds) {
        const Sample before = Take(ignored);
        play(milliseconds);
        return OfThreadsNamed(before, Take(ignored), kPoller);
    };

    // The idle blocks a host sends before play, as a project opens, then play.
    for (int32 block = 0; block < 8; block++) {
        const vst3::ProcessContext context = transport.NextBlock(512, false);
        session.Process(512, &context, nullptr);
    }
    editor.Settle();
    play(300);
    EXPECT_GT(pollerWakeUps(500), 0) << "nothing followed playback while the editor showed";

    XUnmapWindow(own, Window(window.Handle()));
    XFlush(own);
    play(1000);
    EXPECT_EQ(pollerWakeUps(1000), 0) << "the poller went on while the editor was hidden";

    XMapWindow(own, Window(window.Handle()));
    XFlush(own);
    play(300);
    EXPECT_GT(pollerWakeUps(500), 0) << "shown again while playing, nothing followed playback";

    XCloseDisplay(own);
    editor.Close();
    session.Close();
}
