// A click in a real window, measured where the user sees it: kestrova-host runs the editor in
// its window on a private Xvfb (--display, held open with --hold), this program presses the
// mouse through the server's test extension, and a second connection of its own hears the
// server's damage reports (XDamage, raw rectangles) for the editor's window. First is the
// press to the first damage report, last the press to the last report of that response (the
// reports before the first gap of kBurstGapMilliseconds); both are medians over the clicks.
//
// The rows are the clicks a user makes most: a switch between two option tabs, "Generate
// melody", "Algo #1", a note drawn in the roll, Undo (which takes that note back), and a wheel
// step on the note toolbar's transpose control. Beside them, in the same rounds, the floor: a
// bare window of this program's own, on its own connection and thread, that draws one pixel
// on each press; no editor can show a change sooner than that. Every click waits first for
// the windows to be quiet (the pointer is moved there first, so its hover is drawn before the
// press), and rounds take the rows in turn, so a load that comes and goes falls on every row.
//
// The frames take the road the editor's window would take on this machine: memory shared with
// the server. KESTROVA_NO_MITSHM=1 in the environment (which the host inherits) sends them
// through the socket instead, for the figures before and after. All times come from one
// steady clock; the damage reports are stamped as they are read.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/Status.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tools/host/HostRun.h"
#include "tools/host/HostWindow.h"
#include "tools/layout/EditorLayout.h"
#include "ui/widgets/UIButton.h"

namespace {

constexpr int32 kRounds = 15;
constexpr int32 kBurstGapMilliseconds = 30;    // a longer pause ends a click's response
constexpr int32 kQuietMilliseconds = 250;      // no report for this long: the windows are still
constexpr int32 kHoverQuietMilliseconds = 120; // after the pointer moved
constexpr int32 kFirstLimitMilliseconds = 3000;
constexpr int32 kSettleLimitMilliseconds = 6000;
constexpr int32 kHoldSeconds = 900; // the host's longest wait for us

int64 Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepMilliseconds(int32 milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// A connection of its own whose events one thread of its own reads, one at a time.
class ConnectionThread {
public:
    virtual ~ConnectionThread() = default; // the owner calls Stop first

    // Stops the thread, then lets the subclass free what it made, then closes.
    void Stop()
    {
        fStop.store(true);
        if (fThread.joinable())
            fThread.join();
        if (fDisplay != nullptr) {
            Release();
            XCloseDisplay(fDisplay);
            fDisplay = nullptr;
        }
    }

protected:
    bool Open(const char* display)
    {
        fDisplay = XOpenDisplay(display);
        return fDisplay != nullptr;
    }
    void StartReading()
    {
        XSync(fDisplay, False);
        fThread = std::thread([this] {
            pollfd wait{ConnectionNumber(fDisplay), POLLIN, 0};
            while (!fStop.load()) {
                if (XPending(fDisplay) == 0) {
                    poll(&wait, 1, 20);
                    continue;
                }
                XEvent event;
                XNextEvent(fDisplay, &event);
                Handle(event, Now());
            }
        });
    }
    virtual void Handle(const XEvent& event, int64 stamp) = 0; // the reading thread
    virtual void Release() = 0;

    Display* fDisplay = nullptr;

private:
    std::thread fThread;
    std::atomic<bool> fStop{false};
};

// The damage reports of the watched windows, stamped as they are read.
class DamageWatch : public ConnectionThread {
public:
    ~DamageWatch() override { Stop(); }

    bool Start(const char* display, const std::vector<Window>& windows)
    {
        int errorBase = 0;
        if (!Open(display) || !XDamageQueryExtension(fDisplay, &fEventBase, &errorBase))
            return false;
        for (const Window window : windows)
            fDamages.push_back(XDamageCreate(fDisplay, window, XDamageReportRawRectangles));
        StartReading();
        return true;
    }
    // The stamps of `window`'s reports at or after `since`, in order.
    std::vector<int64> Since(Window window, int64 since)
    {
        std::lock_guard<std::mutex> guard(fMutex);
        std::vector<int64> stamps;
        for (const auto& [drawable, stamp] : fReports) {
            if (drawable == window && stamp >= since)
                stamps.push_back(stamp);
        }
        return stamps;
    }
    // Waits until no window has been damaged for `quiet` ms, at most `limit` ms.
    void WaitQuiet(int32 quiet, int32 limit)
    {
        const int64 start = Now();
        while (Now() - start < int64(limit) * 1000000) {
            int64 last = start;
            {
                std::lock_guard<std::mutex> guard(fMutex);
                if (!fReports.empty())
                    last = std::max(last, fReports.back().second);
            }
            if (Now() - last >= int64(quiet) * 1000000)
                return;
            SleepMilliseconds(5);
        }
    }

private:
    void Handle(const XEvent& event, int64 stamp) override
    {
        if (event.type != fEventBase + XDamageNotify)
            return;
        const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
        std::lock_guard<std::mutex> guard(fMutex);
        fReports.emplace_back(notice.drawable, stamp);
    }
    void Release() override
    {
        for (const Damage damage : fDamages)
            XDamageDestroy(fDisplay, damage);
    }

    int fEventBase = 0;
    std::vector<Damage> fDamages;
    std::mutex fMutex;
    std::vector<std::pair<Window, int64>> fReports; // guarded by fMutex
};

// The floor: a bare window that draws one pixel, another colour each time, on every press.
class FloorWindow : public ConnectionThread {
public:
    ~FloorWindow() override { Stop(); }

    bool Start(const char* display, int32 x, int32 y)
    {
        if (!Open(display))
            return false;
        const int screen = DefaultScreen(fDisplay);
        fWindow = XCreateSimpleWindow(fDisplay, RootWindow(fDisplay, screen), x, y, 40, 40, 0, 0,
                                      BlackPixel(fDisplay, screen));
        XSelectInput(fDisplay, fWindow, ButtonPressMask | ExposureMask);
        fGC = XCreateGC(fDisplay, fWindow, 0, nullptr);
        XMapRaised(fDisplay, fWindow);
        StartReading();
        return true;
    }
    Window Id() const { return fWindow; }

private:
    void Handle(const XEvent& event, int64) override
    {
        if (event.type != ButtonPress)
            return;
        fColour ^= 0xFFFFFF;
        XSetForeground(fDisplay, fGC, fColour);
        XDrawPoint(fDisplay, fWindow, fGC, 20, 20);
        XFlush(fDisplay);
    }
    void Release() override
    {
        XFreeGC(fDisplay, fGC);
        XDestroyWindow(fDisplay, fWindow);
    }

    Window fWindow = 0;
    GC fGC = nullptr;
    unsigned long fColour = 0x204060;
};

// kestrova-host --display --hold over the demo document, in a folder of its own.
class HostProcess {
public:
    ~HostProcess() { Stop(); }

    bool Start(const std::string& display, const std::string& folder, std::string& error)
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        const std::string midi = folder + "/run.mid";
        const std::string data = folder + "/host-data";
        std::filesystem::create_directories(data);
        fPid = fork();
        if (fPid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlives the benchmark
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            const std::string hold = std::to_string(kHoldSeconds);
            execl(KESTROVA_HOST, KESTROVA_HOST, KESTROVA_BUNDLE, "--display", "--hold",
                  hold.c_str(), "--load-state", KESTROVA_DEMO_STATE, "--bars", "1", "--midi",
                  midi.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        if (fPid < 0) {
            close(out[0]);
            error = "cannot start kestrova-host";
            return false;
        }
        fOut = fdopen(out[0], "r");
        // Until the line that says the editor is held open, and which windows it is in.
        char line[512];
        while (fOut != nullptr && std::fgets(line, sizeof(line), fOut) != nullptr) {
            unsigned long window = 0, editor = 0;
            if (std::sscanf(line, "hold     window 0x%lx, editor 0x%lx", &window, &editor) == 2) {
                fWindow = Window(window);
                fEditor = Window(editor);
                return fEditor != 0;
            }
        }
        error = "kestrova-host ended before it held its window open";
        return false;
    }
    // Asks the host's window to close, as a window manager's close button does, and waits
    // for the run to end.
    void Stop(Display* display = nullptr)
    {
        if (fPid <= 0)
            return;
        if (display != nullptr && fWindow != 0)
            HostWindow::AskToClose(display, fWindow);
        for (int32 i = 0; i < 200; i++) {
            if (waitpid(fPid, nullptr, WNOHANG) == fPid) {
                fPid = 0;
                break;
            }
            SleepMilliseconds(50);
        }
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            waitpid(fPid, nullptr, 0);
            fPid = 0;
        }
        if (fOut != nullptr)
            std::fclose(fOut);
        fOut = nullptr;
    }
    Window Editor() const { return fEditor; }

private:
    pid_t fPid = 0;
    FILE* fOut = nullptr;
    Window fWindow = 0;
    Window fEditor = 0;
};

// One click's figures, in milliseconds from the press.
struct Sample {
    double first = 0;
    double last = 0;
};

struct Results {
    bool measured = false;
    std::string error;                               // why nothing was measured
    std::map<std::string, std::vector<Sample>> rows; // by row name
    std::string road;
};

// Where the clicks go, in the editor's coordinates.
struct Targets {
    HostClick melodyTab, generateMelody, rhythmTab, algoOne, undo, transpose, roll;
};

bool FindTargets(const std::string& folder, Targets* targets, std::string& error)
{
    setenv("XDG_DATA_HOME", (folder + "/layout-data").c_str(), 1);
    EditorLayoutRequest request;
    request.targets = {"option:Melody", "element:generate melody", "option:Rhythm Gen.",
                       "element:regenerate rhythm", "undo"};
    if (ReadWholeFile(KESTROVA_DEMO_STATE, request.state) != kOK) {
        error = "cannot read the demo document";
        return false;
    }
    EditorLayoutAnswer answer;
    if (LocateEditorTargets(request, answer, error) != kOK || answer.clicks.size() != 5)
        return false;
    targets->melodyTab = answer.clicks[0];
    targets->generateMelody = answer.clicks[1];
    targets->rhythmTab = answer.clicks[2];
    targets->algoOne = answer.clicks[3];
    targets->undo = answer.clicks[4];
    // The note toolbar's transpose control, and an empty place in the roll: the lowest pitch
    // row shown (below the demo's notes), an eighth into the phrase.
    EditorLayoutAnswer inspected;
    const auto visit = [&](KestrovaEditor& editor, vst3::IPlugView*, int32, int32,
                           std::string& why) {
        KestrovaMainScreen* screen = editor.MainScreen();
        if (screen == nullptr || screen->PhraseEditor() == nullptr ||
            screen->NoteToolbar().transpose == nullptr) {
            why = "the main screen has no roll or transpose control";
            return false;
        }
        const PRect& frame = screen->NoteToolbar().transpose->Frame();
        targets->transpose =
            HostClick{int32((frame.left + frame.right) / 2), int32((frame.top + frame.bottom) / 2)};
        PhraseEditorElement2* roll = screen->PhraseEditor();
        const int16 pitch = roll->ShownLowPitch();
        targets->roll = HostClick{int32(roll->TickToX(roll->StartTick() + 480)),
                                  int32(roll->PitchToY(pitch) + roll->RowHeight() / 2)};
        const PRect& area = roll->Frame();
        if (targets->roll.x < area.left || targets->roll.x >= area.right ||
            targets->roll.y < area.top || targets->roll.y >= area.bottom) {
            why = "the roll's lowest row lies outside the roll";
            return false;
        }
        return true;
    };
    EditorLayoutRequest plain;
    plain.state = request.state;
    return InspectEditor(plain, visit, inspected, error) == kOK;
}

// The clicks, on the first connection.
class Clicker {
public:
    Clicker(Display* display, DamageWatch& watch) : fDisplay(display), fWatch(watch) {}

    // Button 1 (or a wheel button) pressed and released at (x, y) of `window`; false when no
    // damage came.
    bool Click(Window window, HostClick at, int32 button, Sample* sample)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), at.x, at.y, &rootX,
                              &rootY, &child);
        XTestFakeMotionEvent(fDisplay, DefaultScreen(fDisplay), rootX, rootY, CurrentTime);
        XSync(fDisplay, False);
        fWatch.WaitQuiet(kHoverQuietMilliseconds, kSettleLimitMilliseconds);
        const int64 press = Now();
        XTestFakeButtonEvent(fDisplay, unsigned(button), True, CurrentTime);
        XFlush(fDisplay);
        XTestFakeButtonEvent(fDisplay, unsigned(button), False, CurrentTime);
        XFlush(fDisplay);
        for (const int64 start = Now(); fWatch.Since(window, press).empty();) {
            if (Now() - start > int64(kFirstLimitMilliseconds) * 1000000)
                return false;
            SleepMilliseconds(1);
        }
        fWatch.WaitQuiet(kQuietMilliseconds, kSettleLimitMilliseconds);
        const std::vector<int64> stamps = fWatch.Since(window, press);
        int64 last = stamps.front();
        for (const int64 stamp : stamps) {
            if (stamp - last > int64(kBurstGapMilliseconds) * 1000000)
                break;
            last = stamp;
        }
        sample->first = double(stamps.front() - press) / 1e6;
        sample->last = double(last - press) / 1e6;
        return true;
    }

private:
    Display* fDisplay;
    DamageWatch& fWatch;
};

Results Measure()
{
    Results results;
    results.road = [] {
        const char* value = std::getenv("KESTROVA_NO_MITSHM");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0
                   ? "socket (XPutImage)"
                   : "shared memory (MIT-SHM)";
    }();
    char pattern[] = "/tmp/kestrova-display-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        results.error = "cannot make a folder";
        return results;
    }
    const std::string folder = pattern;
    struct Cleanup {
        std::string folder;
        ~Cleanup()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } cleanup{folder};

    Targets targets;
    if (!FindTargets(folder, &targets, results.error))
        return results;
    VirtualDisplay server({}, {});
    if (!server.IsRunning()) {
        results.error = "no Xvfb could be started";
        return results;
    }
    XInitThreads();
    Display* display = XOpenDisplay(server.Name());
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (display == nullptr ||
        !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        results.error = "the private display has no test extension";
        return results;
    }
    HostProcess host;
    FloorWindow floor;
    DamageWatch watch;
    if (!host.Start(server.Name(), folder, results.error) ||
        !floor.Start(server.Name(), DisplayWidth(display, 0) - 60,
                     DisplayHeight(display, 0) - 60) ||
        !watch.Start(server.Name(), {host.Editor(), floor.Id()})) {
        if (results.error.empty())
            results.error = "cannot watch the windows";
        host.Stop(display);
        XCloseDisplay(display);
        return results;
    }
    watch.WaitQuiet(kQuietMilliseconds * 2, kSettleLimitMilliseconds * 2);

    Clicker clicker(display, watch);
    const Window editor = host.Editor();
    const struct {
        const char* row;
        HostClick* at;
        bool floor;
    } round[] = {
        {"TabSwitch", &targets.melodyTab, false},
        {"GenerateMelody", &targets.generateMelody, false},
        {"TabSwitch", &targets.rhythmTab, false},
        {"AlgoOne", &targets.algoOne, false},
        {"NoteInRoll", &targets.roll, false},
        {"Undo", &targets.undo, false}, // takes the note back
        {"WheelStep", &targets.transpose, false},
        {"Floor", nullptr, true},
    };
    for (int32 r = 0; r < kRounds && results.error.empty(); r++) {
        for (const auto& step : round) {
            Sample sample;
            // The wheel turns up on even rounds and down on odd ones: the phrase comes back.
            const bool wheel = std::strcmp(step.row, "WheelStep") == 0;
            const int32 button = wheel ? (r % 2 == 0 ? 4 : 5) : 1;
            const bool drew = step.floor ? clicker.Click(floor.Id(), HostClick{20, 20}, 1, &sample)
                                         : clicker.Click(editor, *step.at, button, &sample);
            if (!drew) {
                results.error = std::string("the ") + step.row + " click drew nothing";
                break;
            }
            results.rows[step.row].push_back(sample);
        }
    }
    watch.Stop();
    floor.Stop();
    host.Stop(display);
    XCloseDisplay(display);
    results.measured = results.error.empty();
    return results;
}

Results& Shared()
{
    static Results results = Measure();
    return results;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One row: an iteration per click, timed by its first changed pixel; the medians as counters.
void Row(benchmark::State& state, const std::string& name)
{
    Results& results = Shared();
    if (!results.measured) {
        state.SkipWithError(results.error.c_str());
        for (auto _ : state) {
        }
        return;
    }
    const std::vector<Sample>& samples = results.rows[name];
    size_t next = 0;
    for (auto _ : state) {
        state.SetIterationTime(samples[next % samples.size()].first / 1000);
        next++;
    }
    std::vector<double> first, last;
    for (const Sample& sample : samples) {
        first.push_back(sample.first);
        last.push_back(sample.last);
    }
    state.counters["first_ms"] = Median(first);
    state.counters["last_ms"] = Median(last);
    state.counters["first_min_ms"] = *std::min_element(first.begin(), first.end());
    state.counters["clicks"] = double(samples.size());
    state.SetLabel(results.road);
}

int RegisterRows()
{
    const struct {
        const char* name;
        int32 clicks;
    } rows[] = {
        {"TabSwitch", 2 * kRounds}, {"GenerateMelody", kRounds}, {"AlgoOne", kRounds},
        {"NoteInRoll", kRounds},    {"Undo", kRounds},           {"WheelStep", kRounds},
        {"Floor", kRounds},
    };
    for (const auto& row : rows) {
        const std::string name = row.name;
        benchmark::RegisterBenchmark(("DisplayClick/" + name).c_str(),
                                     [name](benchmark::State& state) { Row(state, name); })
            ->UseManualTime()
            ->Iterations(row.clicks)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}

const int kRegistered = RegisterRows();

} // namespace

BENCHMARK_MAIN();
