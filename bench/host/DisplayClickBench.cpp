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
// The drag rows are a value slider of the Melody tab, a note moved in the roll and the same
// note's right edge dragged: a press, kDragSteps motions of kDragStepPixels, each sent once
// the one before is drawn and timed from the motion to its first and last report, then the
// release. A row's iterations are its steps; the press and the release have counters of their
// own, counted only when they drew (a slider pressed where its value lies changes nothing).
//
// Each round ends on the document it began with: Generate melody, Algo #1 and the two note
// drags are taken back with Undo, the wheel step with one the other way, the slider with a
// press where its value lay, all outside the timing. rounds_changed counts the rounds that
// began on a roll whose pixels differ from the first round's.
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
#include <cmath>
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
#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/NoteEditingToolbar.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteList.h"
#include "song/Track.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tools/host/HostRun.h"
#include "tools/host/HostWindow.h"
#include "tools/layout/EditorLayout.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/UISliderControl2.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISelectorGroup.h"

namespace {

constexpr int32 kRounds = 15;
constexpr int32 kBurstGapMilliseconds = 30;    // a longer pause ends a click's response
constexpr int32 kQuietMilliseconds = 250;      // no report for this long: the windows are still
constexpr int32 kHoverQuietMilliseconds = 120; // after the pointer moved
constexpr int32 kFirstLimitMilliseconds = 3000;
constexpr int32 kSettleLimitMilliseconds = 6000;
constexpr int32 kHoldSeconds = 900;           // the host's longest wait for us
constexpr int32 kDragSteps = 8;               // motions a drag takes after its press
constexpr int32 kDragStepPixels = 9;          // each one this far along x
constexpr int32 kStepQuietMilliseconds = 60;  // no report for this long: a step is drawn
constexpr int32 kStepLimitMilliseconds = 600; // a step that drew nothing by then drew nothing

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
    std::map<std::string, std::vector<Sample>> rows; // by row name; a drag's rows are its steps
    std::map<std::string, std::vector<Sample>> presses, releases; // a drag's, by row name
    std::map<std::string, int32> silentSteps; // a drag's steps that drew nothing, by row name
    int32 changedRounds = 0; // rounds that began on a roll drawn unlike the first round's
    std::string road;
};

// A drag: where it is pressed and which way along x its motions go.
struct DragTarget {
    HostClick press;
    int32 direction = 1;
};

// Where the clicks go, in the editor's coordinates.
struct Targets {
    HostClick melodyTab, generateMelody, rhythmTab, algoOne, undo, transpose, roll;
    DragTarget noteMove, noteResize, slider;
    HostClick sliderBack;   // a press with no motion that puts the slider's value back
    int32 rollArea[4] = {}; // the roll's frame: left, top, width, height
};

// The option tab with `caption` shown and the window laid out and drawn, as a click shows it.
bool ShowOptionTab(KestrovaEditor& editor, const char* caption, int32 width, int32 height)
{
    const std::string wanted = std::string("[m]") + caption + "[/m]";
    for (int32 i = 0; i < kOptionTabCount; i++) {
        if (wanted != kOptionTabs[i].caption)
            continue;
        editor.MainScreen()->OptionSelector()->Select(i);
        UIWindowBase* window = editor.GetWindow();
        window->RootElement()->LayoutNow(float(width), float(height));
        window->DrawRect(PRect{0, 0, float(width), float(height)}); // the roll fits its rows
        return true;
    }
    return false;
}

// The leftmost note of the roll wide enough to be pressed both in its middle and on its right
// edge, where a press moves it and where a press resizes it, both checked by the roll's own hit
// test, with room on its right for the drags.
bool FindNoteDrags(PhraseEditorElement2& roll, Targets* targets)
{
    const PRect& area = roll.Frame();
    bool found = false;
    float bestLeft = area.right;
    std::vector<PhraseInstance*> instances;
    for (Track* track : roll.Tracks()) {
        if (track == nullptr || track->kind > 0) // the roll edits the note tracks
            continue;
        for (PhraseInstance* instance : track->instances) {
            if (instance != nullptr)
                instances.push_back(instance);
        }
    }
    for (PhraseInstance* instance : instances) {
        for (const PhraseNoteEvent& note : roll.EditedNotes(*instance).events) {
            if (note.IsFree())
                continue;
            const PRect rect = roll.GetNoteRect(*instance, note);
            if (rect.right - rect.left < 24 || rect.left < area.left || rect.top < area.top ||
                rect.right + kDragSteps * kDragStepPixels >= area.right ||
                rect.bottom >= area.bottom || rect.left >= bestLeft)
                continue;
            const int32 y = int32(std::floor((rect.top + rect.bottom) / 2));
            const HostClick inside{int32(std::floor((rect.left + rect.right) / 2)), y};
            const HostClick edge{int32(std::floor(rect.right)) - 2, y};
            const NoteHit onInside = roll.FindNoteAt(PPoint{float(inside.x), float(inside.y)});
            const NoteHit onEdge = roll.FindNoteAt(PPoint{float(edge.x), float(edge.y)});
            if (!onInside.found || onInside.onRightEdge || !onEdge.found || !onEdge.onRightEdge ||
                onInside.index != onEdge.index)
                continue;
            targets->noteMove = DragTarget{inside, 1};
            targets->noteResize = DragTarget{edge, 1};
            bestLeft = rect.left;
            found = true;
        }
    }
    return found;
}

// The first one-thumb slider shown on the Melody tab, pressed where its value lies so that the
// press alone changes nothing, its motions going the way that has room.
bool FindSlider(UIElement* root, Targets* targets)
{
    std::vector<UIElement*> open{root};
    for (size_t next = 0; next < open.size(); next++) {
        UIElement* element = open[next];
        auto* slider = dynamic_cast<UISliderControl2*>(element);
        if (slider != nullptr && !slider->IsHidden() && !slider->IsTwoThumb()) {
            const PRect& frame = slider->Frame();
            const int32 span = kDragSteps * kDragStepPixels;
            if (frame.Width() < 2 * span)
                continue;
            const int32 x = int32(std::floor(frame.left + slider->Position() * frame.Width()));
            const int32 y = int32(std::floor((frame.top + frame.bottom) / 2));
            const int32 direction = float(x + span) < frame.right - 2 ? 1 : -1;
            targets->slider = DragTarget{HostClick{x, y}, direction};
            targets->sliderBack = HostClick{x, y};
            return true;
        }
        for (int32 i = 0; element != nullptr && i < element->CountChildren(); i++)
            open.push_back(element->ChildAt(i));
    }
    return false;
}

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
    // The note toolbar's transpose control; in the roll as the Rhythm Gen. tab shows it, an
    // empty place (the lowest pitch row shown, below the demo's notes, an eighth into the
    // phrase) and a note to drag; the Melody tab's slider.
    EditorLayoutAnswer inspected;
    const auto visit = [&](KestrovaEditor& editor, vst3::IPlugView*, int32 width, int32 height,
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
        if (!ShowOptionTab(editor, "Rhythm Gen.", width, height)) {
            why = "the main screen has no Rhythm Gen. tab";
            return false;
        }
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
        targets->rollArea[0] = int32(std::ceil(area.left));
        targets->rollArea[1] = int32(std::ceil(area.top));
        targets->rollArea[2] = int32(std::floor(area.right)) - targets->rollArea[0];
        targets->rollArea[3] = int32(std::floor(area.bottom)) - targets->rollArea[1];
        if (!FindNoteDrags(*roll, targets)) {
            why = "the roll shows no note wide enough to drag";
            return false;
        }
        if (!ShowOptionTab(editor, "Melody", width, height) ||
            !FindSlider(editor.GetWindow()->RootElement(), targets)) {
            why = "the Melody tab shows no slider";
            return false;
        }
        return true;
    };
    EditorLayoutRequest plain;
    plain.state = request.state;
    return InspectEditor(plain, visit, inspected, error) == kOK;
}

// A response's figures from its reports' stamps: the first, and the last before the first gap
// of kBurstGapMilliseconds, from `from`.
Sample Response(const std::vector<int64>& stamps, int64 from)
{
    int64 last = stamps.front();
    for (const int64 stamp : stamps) {
        if (stamp - last > int64(kBurstGapMilliseconds) * 1000000)
            break;
        last = stamp;
    }
    return Sample{double(stamps.front() - from) / 1e6, double(last - from) / 1e6};
}

// A drag's figures: its press, each step that drew, how many drew nothing, its release.
struct DragSamples {
    std::vector<Sample> presses, releases; // none when it drew nothing
    std::vector<Sample> steps;
    int32 silent = 0;
};

// The clicks and drags, on the first connection.
class Clicker {
public:
    Clicker(Display* display, DamageWatch& watch) : fDisplay(display), fWatch(watch) {}

    // Button 1 (or a wheel button) pressed and released at (x, y) of `window`; false when no
    // damage came.
    bool Click(Window window, HostClick at, int32 button, Sample* sample)
    {
        MoveTo(window, at);
        fWatch.WaitQuiet(kHoverQuietMilliseconds, kSettleLimitMilliseconds);
        const int64 press = Now();
        XTestFakeButtonEvent(fDisplay, unsigned(button), True, CurrentTime);
        XFlush(fDisplay);
        XTestFakeButtonEvent(fDisplay, unsigned(button), False, CurrentTime);
        XFlush(fDisplay);
        return Await(window, press, kFirstLimitMilliseconds, kQuietMilliseconds, sample);
    }

    // Button 1 pressed at `at.press` of `window`, moved kDragSteps times by kDragStepPixels
    // along x, each step timed from its motion once the one before is drawn, then released.
    // A press or a release that changes nothing may draw nothing: only what drew is counted.
    void Drag(Window window, const DragTarget& at, DragSamples* samples)
    {
        MoveTo(window, at.press);
        fWatch.WaitQuiet(kHoverQuietMilliseconds, kSettleLimitMilliseconds);
        const int64 press = Now();
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XFlush(fDisplay);
        Sample sample;
        if (Await(window, press, kStepLimitMilliseconds, kStepQuietMilliseconds, &sample))
            samples->presses.push_back(sample);
        const HostClick root = RootOf(window, at.press); // asked before the clock starts
        for (int32 i = 1; i <= kDragSteps; i++) {
            const int64 motion = Now();
            XTestFakeMotionEvent(fDisplay, DefaultScreen(fDisplay),
                                 root.x + at.direction * i * kDragStepPixels, root.y, CurrentTime);
            XFlush(fDisplay);
            if (Await(window, motion, kStepLimitMilliseconds, kStepQuietMilliseconds, &sample))
                samples->steps.push_back(sample);
            else
                samples->silent++;
        }
        const int64 release = Now();
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XFlush(fDisplay);
        if (Await(window, release, kStepLimitMilliseconds, kQuietMilliseconds, &sample))
            samples->releases.push_back(sample);
    }

    // The pointer moved to a window's point, as the user's hand moves it there.
    void MoveTo(Window window, HostClick at)
    {
        const HostClick root = RootOf(window, at);
        XTestFakeMotionEvent(fDisplay, DefaultScreen(fDisplay), root.x, root.y, CurrentTime);
        XFlush(fDisplay);
    }

private:
    HostClick RootOf(Window window, HostClick at)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, window, DefaultRootWindow(fDisplay), at.x, at.y, &rootX,
                              &rootY, &child);
        return HostClick{rootX, rootY};
    }

    // The first report of `window` since `from` within `limit` ms, then no report for `quiet`
    // ms; the response's figures. False when nothing came.
    bool Await(Window window, int64 from, int32 limit, int32 quiet, Sample* sample)
    {
        for (const int64 start = Now(); fWatch.Since(window, from).empty();) {
            if (Now() - start > int64(limit) * 1000000)
                return false;
            SleepMilliseconds(1);
        }
        fWatch.WaitQuiet(quiet, kSettleLimitMilliseconds);
        *sample = Response(fWatch.Since(window, from), from);
        return true;
    }

    Display* fDisplay;
    DamageWatch& fWatch;
};

// The roll's pixels as the server holds them, to tell whether a round began where the first
// one did.
std::vector<char> RollPixels(Display* display, Window editor, const int32 area[4])
{
    XImage* image = XGetImage(display, editor, area[0], area[1], unsigned(area[2]),
                              unsigned(area[3]), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<char> pixels(image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage(image);
    return pixels;
}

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
    // What follows a row's click or drag, outside its timing, so that the round ends on the
    // document it began with.
    enum class Then { kNothing, kUndo, kWheelBack, kSliderBack };
    const struct {
        const char* row;
        HostClick* at;    // a click there, or
        DragTarget* drag; // a drag from there, or neither: a click on the floor
        Then then;
    } round[] = {
        {"TabSwitch", &targets.melodyTab, nullptr, Then::kNothing},
        {"GenerateMelody", &targets.generateMelody, nullptr, Then::kUndo},
        {"DragSlider", nullptr, &targets.slider, Then::kSliderBack},
        {"TabSwitch", &targets.rhythmTab, nullptr, Then::kNothing},
        {"AlgoOne", &targets.algoOne, nullptr, Then::kUndo},
        {"NoteInRoll", &targets.roll, nullptr, Then::kNothing},
        {"Undo", &targets.undo, nullptr, Then::kNothing}, // takes the note back
        {"WheelStep", &targets.transpose, nullptr, Then::kWheelBack},
        {"Floor", nullptr, nullptr, Then::kNothing},
        {"DragMoveNote", nullptr, &targets.noteMove, Then::kUndo},
        {"DragResizeNote", nullptr, &targets.noteResize, Then::kUndo},
    };
    // Every round begins as the last one ends: the Rhythm Gen. tab shown, the pointer away.
    Sample untimed;
    if (!clicker.Click(editor, targets.rhythmTab, 1, &untimed))
        results.error = "the Rhythm Gen. tab's click drew nothing";
    std::vector<char> firstRoll;
    for (int32 r = 0; r < kRounds && results.error.empty(); r++) {
        clicker.MoveTo(floor.Id(), HostClick{20, 20});
        watch.WaitQuiet(kQuietMilliseconds, kSettleLimitMilliseconds);
        const std::vector<char> roll = RollPixels(display, editor, targets.rollArea);
        if (r == 0)
            firstRoll = roll;
        else if (roll != firstRoll)
            results.changedRounds++;
        for (const auto& step : round) {
            Sample sample;
            // The wheel turns up on even rounds and down on odd ones, and back after.
            const bool wheel = step.then == Then::kWheelBack;
            const int32 button = wheel ? (r % 2 == 0 ? 4 : 5) : 1;
            bool drew = false;
            if (step.drag != nullptr) {
                DragSamples drag;
                clicker.Drag(editor, *step.drag, &drag);
                const auto append = [](std::vector<Sample>& to, const std::vector<Sample>& from) {
                    to.insert(to.end(), from.begin(), from.end());
                };
                append(results.presses[step.row], drag.presses);
                append(results.releases[step.row], drag.releases);
                append(results.rows[step.row], drag.steps);
                results.silentSteps[step.row] += drag.silent;
                drew = !drag.steps.empty();
            } else if (step.at != nullptr) {
                drew = clicker.Click(editor, *step.at, button, &sample);
                if (drew)
                    results.rows[step.row].push_back(sample);
            } else {
                drew = clicker.Click(floor.Id(), HostClick{20, 20}, 1, &sample);
                if (drew)
                    results.rows[step.row].push_back(sample);
            }
            bool undone = true;
            if (drew && step.then == Then::kUndo)
                undone = clicker.Click(editor, targets.undo, 1, &untimed);
            else if (drew && step.then == Then::kWheelBack)
                undone = clicker.Click(editor, *step.at, button == 4 ? 5 : 4, &untimed);
            else if (drew && step.then == Then::kSliderBack)
                undone = clicker.Click(editor, targets.sliderBack, 1, &untimed);
            if (!drew || !undone) {
                results.error = std::string("the ") + step.row +
                                (drew ? " row's way back drew nothing" : " row drew nothing");
                break;
            }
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
    if (samples.empty()) {
        state.SkipWithError("no step of the drag drew anything");
        for (auto _ : state) {
        }
        return;
    }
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
    state.counters["rounds_changed"] = double(results.changedRounds);
    if (results.presses.count(name) != 0) {
        const auto medians = [](const std::vector<Sample>& of, double Sample::*field) {
            std::vector<double> values;
            for (const Sample& sample : of)
                values.push_back(sample.*field);
            return Median(values);
        };
        state.counters["press_first_ms"] = medians(results.presses[name], &Sample::first);
        state.counters["presses_drawn"] = double(results.presses[name].size());
        state.counters["releases_drawn"] = double(results.releases[name].size());
        state.counters["release_first_ms"] = medians(results.releases[name], &Sample::first);
        state.counters["release_last_ms"] = medians(results.releases[name], &Sample::last);
        state.counters["silent_steps"] = double(results.silentSteps[name]);
    }
    state.SetLabel(results.road);
}

int RegisterRows()
{
    const struct {
        const char* name;
        int32 clicks;
    } rows[] = {
        {"TabSwitch", 2 * kRounds},
        {"GenerateMelody", kRounds},
        {"AlgoOne", kRounds},
        {"NoteInRoll", kRounds},
        {"Undo", kRounds},
        {"WheelStep", kRounds},
        {"Floor", kRounds},
        {"DragSlider", kDragSteps * kRounds},
        {"DragMoveNote", kDragSteps * kRounds},
        {"DragResizeNote", kDragSteps * kRounds},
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
