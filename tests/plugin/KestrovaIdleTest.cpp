// An idle instance costs nothing: with the bundle loaded as a workstation loads it, its editor
// attached offscreen and nothing playing, the threads the module started sleep until someone
// has something for them. Each wake-up is a voluntary context switch the kernel counts per
// thread (/proc/self/task/<id>/status); over a second of quiet all of them together make
// fewer than a handful, where a thread that polls would make dozens. The same holds once the
// host's transport has played and stopped again: what followed playback goes back to sleep.
// And while the host plays with the editor's window hidden (unmapped, as a workstation closes
// an editor it only hides), in a real X window under Xvfb: nothing follows playback for it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "framework/Status.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostTransport.h"
#include "tools/host/HostWindow.h"
#include "tools/host/PluginSession.h"

#include <X11/Xlib.h> // last: its macros (Status, None) would rename ours

namespace {

std::set<int32> ThreadIds()
{
    std::set<int32> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return ids;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ids.insert(atoi(entry->d_name));
    }
    closedir(tasks);
    return ids;
}

// The voluntary context switches of each thread not in `ignored`, with its name.
std::map<int32, std::pair<std::string, long long>> Switches(const std::set<int32>& ignored)
{
    std::map<int32, std::pair<std::string, long long>> switches;
    for (const int32 id : ThreadIds()) {
        if (ignored.count(id) != 0)
            continue;
        const std::string path = "/proc/self/task/" + std::to_string(id) + "/status";
        FILE* status = fopen(path.c_str(), "r");
        if (status == nullptr)
            continue; // it ended meanwhile
        char line[256];
        std::string name;
        long long count = -1;
        while (fgets(line, sizeof line, status) != nullptr) {
            if (strncmp(line, "Name:", 5) == 0) {
                const char* value = line + 5 + strspn(line + 5, " \t");
                name = std::string(value, strcspn(value, "\n"));
            }
            sscanf(line, "voluntary_ctxt_switches: %lld", &count);
        }
        fclose(status);
        if (count >= 0)
            switches[id] = {name, count};
    }
    return switches;
}

// Wake-ups of the module's threads over one second, each thread's traced on failure.
long long WakeUpsOverASecond(const std::set<int32>& ignored)
{
    const auto before = Switches(ignored);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto after = Switches(ignored);
    long long total = 0;
    for (const auto& [id, entry] : after) {
        const auto was = before.find(id);
        const long long woke = entry.second - (was != before.end() ? was->second.second : 0);
        total += woke;
        if (woke > 0)
            printf("  %-16s %lld wake-ups\n", entry.first.c_str(), woke);
    }
    return total;
}

// The wake-ups between two samples of the threads named `name` (a thread made in between
// counts all of its own).
long long WakeUpsOf(const std::map<int32, std::pair<std::string, long long>>& before,
                    const std::map<int32, std::pair<std::string, long long>>& after,
                    const char* name)
{
    long long total = 0;
    for (const auto& [id, entry] : after) {
        if (entry.first != name)
            continue;
        const auto was = before.find(id);
        total += entry.second - (was != before.end() ? was->second.second : 0);
    }
    return total;
}

} // namespace

TEST(KestrovaIdleTest, AnOpenEditorsThreadsSleepWhileNothingHappens)
{
    // ThreadSanitizer starts a background thread of its own with a program's first thread;
    // one started and joined here makes sure it is among the test program's threads.
    std::thread([] {}).join();
    std::set<int32> ignored = ThreadIds(); // the test program's own
    ignored.insert(int32(getpid()));

    PluginSession session;
    HostEditor editor;
    ASSERT_EQ(plugin_test::OpenStoppedWithEditor(session, editor), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the first frame settles

    EXPECT_LT(WakeUpsOverASecond(ignored), 10) << "the editor open, nothing playing";

    editor.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(WakeUpsOverASecond(ignored), 10) << "the editor closed again";
    session.Close();
}

TEST(KestrovaIdleTest, ThreadsSleepAgainOnceTheHostsTransportStops)
{
    std::thread([] {}).join(); // see above
    std::set<int32> ignored = ThreadIds();
    ignored.insert(int32(getpid()));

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

    EXPECT_LT(WakeUpsOverASecond(ignored), 10) << "played and stopped, the editor open";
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
    std::thread([] {}).join(); // see above
    std::set<int32> ignored = ThreadIds();
    ignored.insert(int32(getpid()));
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
        const auto before = Switches(ignored);
        play(milliseconds);
        return WakeUpsOf(before, Switches(ignored), kPoller);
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
