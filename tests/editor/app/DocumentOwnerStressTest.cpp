// A user at the editor while the host plays, through the real window road: the plug-in's view
// embedded in a window of the host's on an X server (Xvfb) and served from the test's thread as
// a host's run loop serves it (the thread that also saves and restores the state between the
// user's actions); an audio thread playing blocks whose tempo and signature move at every
// block, so the window's pulse keeps rebuilding the host song; and a user thread sending a
// seeded stream of input through the server's test extension over every option tab and the
// toolbar: clicks, wheel steps, drags, keys and a dropped MIDI file. Nothing may race (this
// file runs under ThreadSanitizer), read freed memory or enter the document without owning it
// (the owner check stops the process).
//
// Brief by default. KESTROVA_STRESS_STEPS or --stress-steps=N runs N steps, and
// KESTROVA_STRESS_SEED or --stress-seed=N repeats a run; a failure names the seed and step.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "framework/PApplication.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "plugin/HostProcessStep.h"
#include "plugin/HostTimeRecord.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "plugin/RealTimeLimits.h"
#include "tests/platform/window/VirtualDisplay.h"
#include "tests/platform/window/XdndDragSource.h"
#include "tests/song/MidiFileBytes.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIDropTarget.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UISelectorGroup.h"

// Last: Xlib's macros (None, Bool) would clash with the declarations above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/editor/app/EmbeddedEditorFixture.h" // includes X11 too: after the rest

namespace {

constexpr int32 kBriefSteps = 40;
constexpr int32 kBlockFrames = 512;
constexpr double kSampleRate = 48000.0;

// A number from --name=N on the command line, else from the variable, else `fallback`.
uint32 RunParameter(const char* option, const char* variable, uint32 fallback)
{
    const std::string prefix = std::string("--") + option + "=";
    for (const std::string& argument : testing::internal::GetArgvs()) {
        if (argument.compare(0, prefix.size(), prefix) == 0)
            return uint32(std::strtoul(argument.c_str() + prefix.size(), nullptr, 10));
    }
    if (const char* value = std::getenv(variable); value != nullptr && *value != 0)
        return uint32(std::strtoul(value, nullptr, 10));
    return fallback;
}

// The menu windows on the screen: shown top-level windows outside the window manager.
std::vector<Window> MenuWindows(Display* display)
{
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; i++) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.override_redirect && attributes.map_state == IsViewable)
            found.push_back(children[i]);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool OpensAMenu(const UIElement* element)
{
    for (; element != nullptr; element = element->Parent()) {
        if (dynamic_cast<const UIMenuField*>(element) != nullptr)
            return true;
    }
    return false;
}

// The shown controls under `element` a user may press: enabled leaves that take clicks and
// lie inside the window, menus left out (a menu holds the host's thread in a loop of its own).
void CollectControls(const UIElement* element, const PRect& bounds, std::vector<PRect>& out)
{
    if (element == nullptr || element->IsHidden() || !element->IsEnabled())
        return;
    const PRect& frame = element->Frame();
    if (element->CountChildren() == 0) {
        if ((element->Flags() & kElementReceivesClicks) != 0 && !OpensAMenu(element) &&
            frame.Width() >= 2 && frame.Height() >= 2 && frame.left >= bounds.left &&
            frame.top >= bounds.top && frame.right <= bounds.right && frame.bottom <= bounds.bottom)
            out.push_back(frame);
        return;
    }
    for (int32 i = 0; i < element->CountChildren(); i++)
        CollectControls(element->ChildAt(i), bounds, out);
}

void CollectDropZones(const UIElement* element, std::vector<PRect>& out)
{
    if (element == nullptr || element->IsHidden())
        return;
    if (dynamic_cast<const UIDropTarget*>(element) != nullptr)
        out.push_back(element->Frame());
    for (int32 i = 0; i < element->CountChildren(); i++)
        CollectDropZones(element->ChildAt(i), out);
}

// Where the user's input goes, in window pixels, read once under the window lock: the
// option tabs' buttons, each tab's controls and drop zones as the tab shows them, and the
// toolbar's controls that neither open a menu nor drag out.
struct Targets {
    std::vector<PRect> tabButtons;
    std::vector<std::vector<PRect>> tabControls;
    std::vector<std::vector<PRect>> tabDrops;
    std::vector<PRect> toolbar;
    PRect roll;
};

class DocumentOwnerStressTest : public EmbeddedEditorParts {
protected:
    void SetUp() override
    {
        EmbedEditor("/tmp/kestrova-owner-stress-XXXXXX");
        if (IsSkipped() || HasFatalFailure())
            return;
        midiPath = folder + "/dropped.mid";
        songtest::TrackBytes track;
        track.Note(0, 96, 0, 60).Note(96, 96, 0, 64).Note(192, 192, 0, 67);
        ASSERT_TRUE(songtest::WriteBytes(midiPath, songtest::File(96, {track})));
    }
    void TearDown() override { CloseViewAndRelease(); }

    Targets ReadTargets()
    {
        Targets targets;
        KestrovaMainScreen* screen = Editor()->MainScreen();
        UIWindowBase* window = Editor()->GetWindow();
        EXPECT_NE(screen, nullptr);
        EXPECT_TRUE(window->LockWindow());
        UIElement* root = window->RootElement();
        const PRect bounds = window->Bounds();
        UISelectorGroup* selector = screen->OptionSelector();
        const int32 shown = selector->SelectedIndex();
        for (int32 i = 0; i < kOptionTabCount; i++) {
            targets.tabButtons.push_back(screen->TabButton(i)->Frame());
            selector->Select(i);
            root->LayoutNow(bounds.Width(), bounds.Height());
            targets.tabControls.emplace_back();
            CollectControls(selector, bounds, targets.tabControls.back());
            targets.tabDrops.emplace_back();
            CollectDropZones(selector, targets.tabDrops.back());
        }
        selector->Select(std::max(shown, 0));
        root->LayoutNow(bounds.Width(), bounds.Height());
        KestrovaToolbar& toolbar = screen->Toolbar();
        const UIElement* controls[] = {toolbar.preview,   toolbar.loop,   toolbar.tempo,
                                       toolbar.signature, toolbar.length, toolbar.restart,
                                       toolbar.undo,      toolbar.redo};
        for (const UIElement* element : controls) {
            if (element != nullptr && !element->IsHidden())
                targets.toolbar.push_back(element->Frame());
        }
        if (const UITimelineView* roll = screen->TimelineView())
            targets.roll = roll->Frame();
        window->UnlockWindow();
        return targets;
    }

    std::string midiPath;
};

// The host's transport: playing, its tempo between 100 and 139 BPM and its signature moving at
// every block, as automation moves them.
void PlayBlocks(KestrovaPluginUnit* unit, const std::atomic<bool>& stop, std::atomic<int64>& played)
{
    std::vector<MidiEventRecord> events(kEventBufferCapacity);
    double ppq = 0;
    int64 samples = 0;
    bool noticed = false;
    for (int64 block = 0; !stop.load(); block++) {
        if (!unit->IsEditorReady()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        HostTimeRecord record{};
        record.samplePosition = double(samples);
        record.sampleRate = kSampleRate;
        record.ppqPosition = ppq;
        record.tempo = 100.0 + double(block % 40);
        record.timeSignatureNumerator = int32(2 + block % 6);
        record.timeSignatureDenominator = (block / 6) % 2 == 0 ? 4 : 8;
        record.barStartPosition = std::floor(ppq / 4) * 4;
        record.flags = kHostTimeTransportPlaying | kHostTimePpqValid | kHostTimeTempoValid |
                       kHostTimeBarsValid | kHostTimeSignatureValid;
        if (!noticed) {
            unit->SetHostPlaying(true);
            record.flags |= kHostTimeTransportChanged;
            noticed = unit->NoticeTransportEdge();
        }
        HostStepContext context;
        unit->FillHostStep(context);
        int32 outCount = 0;
        HostProcessStep(context, record, kBlockFrames, 0, events.data(), &outCount);
        ppq += double(kBlockFrames) / kSampleRate * record.tempo / 60.0;
        samples += kBlockFrames;
        played.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The user's side: input through the server's test extension on a connection of its own.
class User {
public:
    User(Display* display, Window native, const Targets& targets, const std::string& midiPath,
         uint32 seed)
        : fDisplay(display), fNative(native), fTargets(targets), fRandom(seed),
          fUri("file://" + midiPath + "\r\n")
    {
    }

    // One action; its name, for the failure's trace.
    std::string Step()
    {
        const int32 kind = Pick(100);
        if (kind < 15) {
            fTab = Pick(int32(fTargets.tabButtons.size()));
            Click(fTargets.tabButtons[size_t(fTab)]);
            return "tab " + std::to_string(fTab);
        }
        const std::vector<PRect>& controls = fTargets.tabControls[size_t(fTab)];
        if (kind < 45 && !controls.empty()) {
            Click(controls[size_t(Pick(int32(controls.size())))]);
            return "click on tab " + std::to_string(fTab);
        }
        if (kind < 60 && !controls.empty()) {
            const PRect& target = controls[size_t(Pick(int32(controls.size())))];
            Wheel(target, Pick(2) == 0 ? 4 : 5, 1 + Pick(3));
            return "wheel on tab " + std::to_string(fTab);
        }
        if (kind < 70 && !controls.empty()) {
            Drag(controls[size_t(Pick(int32(controls.size())))]);
            return "drag on tab " + std::to_string(fTab);
        }
        if (kind < 82 && !fTargets.toolbar.empty()) {
            const PRect& target = fTargets.toolbar[size_t(Pick(int32(fTargets.toolbar.size())))];
            if (Pick(2) == 0)
                Click(target);
            else
                Wheel(target, Pick(2) == 0 ? 4 : 5, 1);
            return "toolbar";
        }
        if (kind < 92) {
            Key();
            return "key";
        }
        const std::vector<PRect>& drops = fTargets.tabDrops[size_t(fTab)];
        Drop(drops.empty() || Pick(3) == 0 ? fTargets.roll
                                           : drops[size_t(Pick(int32(drops.size())))]);
        return "drop";
    }

    // A menu some click opened anyway is closed: Escape, then a press beside it.
    void CloseMenus()
    {
        for (int32 attempt = 0; attempt < 2 && !MenuWindows(fDisplay).empty(); attempt++) {
            if (attempt == 0) {
                const KeyCode escape = XKeysymToKeycode(fDisplay, XK_Escape);
                XTestFakeKeyEvent(fDisplay, escape, True, CurrentTime);
                XTestFakeKeyEvent(fDisplay, escape, False, CurrentTime);
            } else {
                XTestFakeMotionEvent(fDisplay, -1, 1210, 710, CurrentTime);
                XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
                XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
            }
            XSync(fDisplay, False);
            for (int32 i = 0; i < 100 && !MenuWindows(fDisplay).empty(); i++)
                Pause(20);
        }
    }

    int32 Pick(int32 count) { return count <= 1 ? 0 : int32(fRandom() % uint32(count)); }

private:
    void Pause(int32 milliseconds)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void MoveTo(const PRect& target, float fx, float fy)
    {
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, fNative, DefaultRootWindow(fDisplay),
                              int(target.left + target.Width() * fx),
                              int(target.top + target.Height() * fy), &x, &y, &child);
        XTestFakeMotionEvent(fDisplay, -1, x, y, CurrentTime);
        XFlush(fDisplay);
    }
    float Fraction() { return 0.2f + 0.6f * float(Pick(1000)) / 1000.0f; }
    void Click(const PRect& target)
    {
        MoveTo(target, Fraction(), Fraction());
        Pause(10);
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XFlush(fDisplay);
        Pause(20);
    }
    void Wheel(const PRect& target, int32 button, int32 steps)
    {
        MoveTo(target, 0.5f, 0.5f);
        Pause(10);
        for (int32 i = 0; i < steps; i++) {
            XTestFakeButtonEvent(fDisplay, unsigned(button), True, CurrentTime);
            XTestFakeButtonEvent(fDisplay, unsigned(button), False, CurrentTime);
        }
        XFlush(fDisplay);
        Pause(20);
    }
    void Drag(const PRect& target)
    {
        MoveTo(target, 0.5f, 0.5f);
        Pause(10);
        XTestFakeButtonEvent(fDisplay, 1, True, CurrentTime);
        XFlush(fDisplay);
        for (int32 i = 1; i <= 4; i++) {
            Pause(10);
            MoveTo(target, 0.5f + 0.1f * float(i) * (Pick(2) == 0 ? 1 : -1), 0.5f);
        }
        XTestFakeButtonEvent(fDisplay, 1, False, CurrentTime);
        XFlush(fDisplay);
        Pause(20);
    }
    void Key()
    {
        static constexpr KeySym kKeys[] = {XK_Left, XK_Right, XK_Up, XK_Down,  XK_Delete,
                                           XK_z,    XK_y,     XK_a,  XK_Escape};
        const KeySym key = kKeys[Pick(int32(std::size(kKeys)))];
        const bool control = key == XK_z || key == XK_y || key == XK_a || Pick(4) == 0;
        XSetInputFocus(fDisplay, fNative, RevertToParent, CurrentTime);
        const KeyCode controlCode = XKeysymToKeycode(fDisplay, XK_Control_L);
        const KeyCode code = XKeysymToKeycode(fDisplay, key);
        if (control)
            XTestFakeKeyEvent(fDisplay, controlCode, True, CurrentTime);
        XTestFakeKeyEvent(fDisplay, code, True, CurrentTime);
        XTestFakeKeyEvent(fDisplay, code, False, CurrentTime);
        if (control)
            XTestFakeKeyEvent(fDisplay, controlCode, False, CurrentTime);
        XFlush(fDisplay);
        Pause(20);
    }
    // The file dragged in by another program and dropped at a point of `target`; bounded by a
    // number of turns, since the host's thread serves the editor's side meanwhile.
    void Drop(const PRect& target)
    {
        DragSource source(fUri.c_str());
        if (!source.IsOpen())
            return;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(fDisplay, fNative, DefaultRootWindow(fDisplay),
                              int(target.left + target.Width() / 2),
                              int(target.top + target.Height() / 2), &x, &y, &child);
        source.Send(fNative, "XdndEnter", 5L << 24, source.UriListAtom(), 0, 0);
        source.Send(fNative, "XdndPosition", 0, (long(x) << 16) | y, CurrentTime,
                    source.CopyAtom());
        bool dropped = false;
        for (int32 turn = 0; turn < 500 && source.finished == 0; turn++) {
            source.Serve();
            if (!dropped && source.statuses > 0) {
                source.Send(fNative, source.statusAccepted ? "XdndDrop" : "XdndLeave", 0,
                            CurrentTime, 0, 0);
                dropped = true;
                if (!source.statusAccepted)
                    break;
            }
            Pause(2);
        }
        drops += source.finishedAccepted ? 1 : 0;
    }

public:
    int32 drops = 0; // drops the editor took

private:
    Display* fDisplay;
    Window fNative;
    const Targets& fTargets;
    std::mt19937 fRandom;
    std::string fUri;
    int32 fTab = 0;
};

} // namespace

TEST_F(DocumentOwnerStressTest, UserInputBesideThePulseAndThePlayingHostLeavesOneOwner)
{
    const uint32 seed = RunParameter("stress-seed", "KESTROVA_STRESS_SEED", 1);
    const int32 steps = int32(RunParameter("stress-steps", "KESTROVA_STRESS_STEPS", kBriefSteps));
    std::fprintf(stderr, "document owner stress: seed %u, %d steps\n", seed, steps);
    const Targets targets = ReadTargets();
    ASSERT_EQ(int32(targets.tabButtons.size()), kOptionTabCount);

    std::atomic<bool> stop{false};
    std::atomic<int64> played{0};
    std::thread audio(PlayBlocks, unit, std::cref(stop), std::ref(played));

    // The user's thread acts; this one, the host's, serves the editor and takes the state
    // calls the user's steps ask for (getState after each, setState of an earlier one now
    // and then), as a workstation saving and undoing its project does.
    std::atomic<int32> stateCall{0}; // 0 none, 1 save, 2 save then load the kept state
    std::atomic<int32> stepsDone{0};
    std::atomic<bool> userDone{false};
    std::string failure;
    Display* own = XOpenDisplay(VirtualDisplay::Get().Name());
    ASSERT_NE(own, nullptr);
    const int32 historyBefore = HistoryCount();
    int32 drops = 0;
    std::thread user([&] {
        User actor(own, native, targets, midiPath, seed);
        for (int32 step = 0; step < steps; step++) {
            const std::string action = actor.Step();
            actor.CloseMenus();
            stateCall.store(actor.Pick(5) == 0 ? 2 : 1);
            for (int32 i = 0; i < 1000 && stateCall.load() != 0; i++)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (stateCall.load() != 0) {
                failure = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " (" +
                          action + "): the host's thread did not come back";
                break;
            }
            stepsDone.store(step + 1);
        }
        drops = actor.drops;
        userDone.store(true);
    });

    PBuffer kept;
    int32 refusedLoads = 0;
    int32 history = HistoryCount();
    int32 commits = 0; // steps after which the history had grown: the input reached the document
    while (!userDone.load()) {
        Serve(5);
        const int32 call = stateCall.load();
        if (call == 0)
            continue;
        PBuffer saved;
        EXPECT_EQ(kOK, unit->SaveState(saved)) << "seed " << seed << " step " << stepsDone.load();
        KestrovaDocumentState state;
        PBuffer reading;
        reading.SetView(saved.Data(), saved.Position());
        EXPECT_EQ(kOK, ReadStateBlob(reading, state))
            << "seed " << seed << " step " << stepsDone.load() << ": the saved state does not read";
        const int32 now = HistoryCount();
        commits += now > history ? 1 : 0;
        if (call == 2 && kept.Position() > 0) {
            PBuffer given;
            given.SetView(kept.Data(), kept.Position());
            refusedLoads += unit->LoadState(given) != kOK ? 1 : 0;
        }
        history = HistoryCount(); // a load starts the history anew
        if (kept.Position() == 0 || call == 2)
            kept = saved;
        stateCall.store(0);
    }
    user.join();
    XCloseDisplay(own);
    stop.store(true);
    audio.join();
    const int32 historyAfter = HistoryCount();
    std::fprintf(stderr,
                 "document owner stress: %d steps, %lld blocks, %d drops taken, %d steps "
                 "that committed, %d undo steps before and %d after\n",
                 stepsDone.load(), (long long)played.load(), drops, commits, historyBefore,
                 historyAfter);
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(stepsDone.load(), steps) << "seed " << seed;
    EXPECT_EQ(refusedLoads, 0) << "seed " << seed << ": a state the plug-in wrote was refused";
    EXPECT_GT(played.load(), 0) << "the host played no block";
    if (steps >= kBriefSteps) {
        EXPECT_GT(commits, 0) << "seed " << seed << ": no input reached the document";
    }
}
