// The timeline's threads: the poller that follows the play position (what it asks and when,
// the window lock it never waits for, its end when the window refuses, a new one after it,
// and the ruler's destruction while it polls or waits), and the zoom animation that runs as a
// window task. Each test drives the poller's 25 ms sleeps with a manual clock.
#include "editor/harmony/UITimeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TimelineTestSupport.h"
#include "framework/PSemaphore.h"

namespace {

// A scene whose clock stands still and whose window has a native window.
struct PollScene : TimelineScene {
    explicit PollScene(TestPlatformWindow* window = nullptr) : TimelineScene(64, 4096, 800, window)
    {
        clock.SetAdvanceOnSleep(false);
        this->window->nativeHandle = 1; // before any poller reads it
    }
    // The window and the ruler go first: the poller reads the members below.
    ~PollScene()
    {
        clock.SetAdvanceOnSleep(true);
        window.reset();
    }
    void Follow()
    {
        view->SetPositionCallback([this] {
            asked++;
            return position.load();
        });
        ruler->SetPlaying(true);
    }
    // One poll: the poller is asleep, its 25 ms pass, and it is asleep again.
    void Poll()
    {
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(UITimeline::kPollPeriod);
        ASSERT_TRUE(clock.WaitForSleepers(1));
    }
    int32 Playhead()
    {
        EXPECT_TRUE(window->LockWindow());
        const int32 tick = ruler->PlayheadTick();
        window->UnlockWindow();
        return tick;
    }
    std::atomic<int32> position{0};
    std::atomic<int32> asked{0};
};

// A window whose lock can be taken out of service, as a window being torn down has it.
class SwitchableWindow : public TestPlatformWindow {
public:
    SwitchableWindow() : TestPlatformWindow(1000, 400) {}
    bool IsLockInService() const override { return inService.load(); }
    std::atomic<bool> inService{true};
};

// A window that stops in the middle of its teardown, its lock's gate already closed to every
// other thread, until the test lets it go on.
class PausingWindow : public TestPlatformWindow {
public:
    PausingWindow() : TestPlatformWindow(1000, 400) {}
    void DeleteWindow() override
    {
        TestPlatformWindow::DeleteWindow();
        tearingDown.Release();
        goOn.Acquire();
    }
    PSemaphore tearingDown;
    PSemaphore goOn;
};

} // namespace

TEST(UITimelinePollerTest, FollowsThePlayPositionWhileItMoves)
{
    PollScene scene;
    scene.Follow();
    EXPECT_TRUE(scene.ruler->IsPollerRunning());
    EXPECT_TRUE(scene.ruler->IsFollowingPlayback());

    const struct {
        const char* name;
        bool playing;
        int32 position;
        int32 asked, playhead, moves;
    } polls[] = {
        {"moved", true, 512, 1, 512, 1},
        {"unchanged: asked, not moved", true, 512, 2, 512, 1},
        {"past the end: clamped", true, 5000, 3, 4096, 2},
        {"stopped: not asked, and the poller ends", false, 100, 3, 4096, 2},
        {"started again: a new poller", true, 100, 4, 100, 3},
    };
    for (const auto& p : polls) {
        SCOPED_TRACE(p.name);
        if (p.playing != scene.ruler->IsFollowingPlayback())
            scene.ruler->SetPlaying(p.playing);
        scene.position = p.position;
        if (p.playing) {
            scene.Poll();
        } else {
            ASSERT_TRUE(scene.clock.WaitForSleepers(1));
            scene.clock.Advance(UITimeline::kPollPeriod);
            ASSERT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
        }
        EXPECT_EQ(scene.asked.load(), p.asked);
        EXPECT_EQ(scene.Playhead(), p.playhead);
        EXPECT_EQ(scene.editor->PlayheadTick(), p.playhead);
        EXPECT_EQ(scene.playheadMoves, p.moves);
    }
}

TEST(UITimelinePollerTest, NoNativeWindowOrNoCallbackMovesNothing)
{
    // Without a native window the poller asks nothing and ends: nothing shows what it would
    // follow. Shown again and told what plays, a new one follows.
    PollScene hidden;
    hidden.window->nativeHandle = 0;
    hidden.Follow();
    hidden.position = 512;
    ASSERT_TRUE(hidden.clock.WaitForSleepers(1));
    hidden.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return !hidden.ruler->IsPollerRunning(); }));
    EXPECT_EQ(hidden.asked.load(), 0);
    EXPECT_EQ(hidden.Playhead(), 0);
    hidden.window->nativeHandle = 1;
    hidden.Follow();
    hidden.Poll();
    EXPECT_EQ(hidden.asked.load(), 1);
    EXPECT_EQ(hidden.Playhead(), 512);

    // Without a callback the last applied position is the answer: nothing moves.
    PollScene silent;
    silent.ruler->SetPlaying(true);
    ASSERT_TRUE(silent.window->LockWindow());
    silent.ruler->SetPlayheadPosition(300, false, false);
    silent.window->UnlockWindow();
    silent.Poll();
    silent.Poll();
    EXPECT_EQ(silent.Playhead(), 300);
    EXPECT_EQ(silent.playheadMoves, 1);
}

TEST(UITimelinePollerTest, AReplacedCallbackIsNeverCalledAgain)
{
    std::atomic<int32> oldCalls{0}; // outlive the scene and its poller
    std::atomic<int32> newCalls{0};
    PollScene scene;
    scene.view->SetPositionCallback([&] {
        oldCalls++;
        return 256;
    });
    scene.ruler->SetPlaying(true);
    scene.Poll();
    EXPECT_EQ(oldCalls.load(), 1);
    scene.view->SetPositionCallback([&] {
        newCalls++;
        return 512;
    });
    scene.Poll();
    scene.Poll();
    EXPECT_EQ(oldCalls.load(), 1);
    EXPECT_EQ(newCalls.load(), 2);
    EXPECT_EQ(scene.Playhead(), 512);
}

TEST(UITimelinePollerTest, AwayFromItsWindowItForgetsWhatItFollowed)
{
    // The editor closes while a preview plays: its tree leaves the window (the window shows a
    // stand-in), the preview ends and its renderer is deleted while nobody is there to stop the
    // ruler, and the tree comes back into the window later. The ruler back in its window never
    // asks the freed source (the sanitizer sees a read of it) and stands still until it is
    // given a new one.
    PollScene scene;
    auto source = std::make_unique<std::atomic<int32>>(256);
    scene.view->SetPositionCallback([&scene, played = source.get()] {
        scene.asked++;
        return played->load();
    });
    scene.ruler->SetPlaying(true);
    scene.Poll();
    ASSERT_EQ(scene.Playhead(), 256);

    ASSERT_TRUE(scene.window->LockWindow());
    UIElement* tree = scene.window->RootElement();
    scene.window->SetRootElement(new UIElement(), false, false);
    scene.window->UnlockWindow();
    // Out of its window the ruler shows nowhere: its poller ends at its next pass.
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
    source.reset();
    ASSERT_TRUE(scene.window->LockWindow());
    scene.window->SetRootElement(tree, true, false);
    scene.window->UnlockWindow();

    EXPECT_FALSE(scene.ruler->IsPollerRunning());
    EXPECT_EQ(scene.asked.load(), 1);
    EXPECT_EQ(scene.Playhead(), 256);
    EXPECT_EQ(scene.playheadMoves, 1);

    // Given a new source, it follows that with a new poller.
    scene.position = 512;
    scene.Follow();
    scene.Poll();
    EXPECT_EQ(scene.asked.load(), 2);
    EXPECT_EQ(scene.Playhead(), 512);
}

TEST(UITimelinePollerTest, NeverWaitsForTheWindowLock)
{
    // The window thread holds its lock: the poller still asks the position (the callback needs
    // no lock), moves the playhead only once the lock is free, and the window thread can even
    // destroy the ruler meanwhile (it waits for one sleep at most, so the clock runs free).
    PollScene scene;
    scene.Follow();
    ASSERT_TRUE(scene.clock.WaitForSleepers(1));
    ASSERT_TRUE(scene.window->LockWindow());
    scene.position = 256;
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return scene.asked.load() == 1; }));
    EXPECT_EQ(scene.ruler->PlayheadTick(), 0);
    scene.window->UnlockWindow();
    ASSERT_TRUE(WaitUntil([&] { return scene.Playhead() == 256; }));
    ASSERT_TRUE(scene.clock.WaitForSleepers(1));

    ASSERT_TRUE(scene.window->LockWindow());
    scene.position = 512;
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return scene.asked.load() == 2; }));
    scene.clock.SetAdvanceOnSleep(true);
    EXPECT_EQ(scene.window->RootElement()->DeleteChild(scene.view, false), 0);
    scene.window->UnlockWindow();
    EXPECT_EQ(scene.clock.Sleepers(), 0); // the poller is gone, not asleep
    EXPECT_EQ(scene.window->RootElement()->CountChildren(), 0);
}

TEST(UITimelinePollerTest, DestroyedDuringAPollItSleepsNoMore)
{
    // The ruler goes while its poller is inside the position callback: the poller leaves as
    // soon as the call returns, so the destruction never waits for another 25 ms.
    std::atomic<bool> inCall{false};
    PollScene scene;
    UITimeline* ruler = scene.ruler;
    scene.view->SetPositionCallback([&] {
        inCall = true;
        while (ruler->IsFollowingPlayback())
            std::this_thread::yield();
        return 512;
    });
    scene.ruler->SetPlaying(true);
    ASSERT_TRUE(scene.clock.WaitForSleepers(1));
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return inCall.load(); }));
    std::thread destroyer([&] { scene.window->RootElement()->DeleteChild(scene.view, false); });
    destroyer.join(); // the clock did not move
    EXPECT_EQ(scene.clock.Sleepers(), 0);
    EXPECT_EQ(scene.playheadMoves, 0);
}

TEST(UITimelinePollerTest, DestroyedWhileAsleepItWaitsOutOneSleep)
{
    PollScene scene;
    scene.Follow();
    ASSERT_TRUE(scene.clock.WaitForSleepers(1));
    UITimeline* ruler = scene.ruler;
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        scene.window->RootElement()->DeleteChild(scene.view, false);
        destroyed = true;
    });
    // Running is cleared right after alive, so from here the ruler is on its way out.
    ASSERT_TRUE(WaitUntil([&] { return !ruler->IsFollowingPlayback(); }));
    EXPECT_FALSE(destroyed.load());
    scene.clock.Advance(UITimeline::kPollPeriod); // the one sleep in progress
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    scene.clock.SetAdvanceOnSleep(true); // lets a poller that slept again out of a failed test
    destroyer.join();
    EXPECT_EQ(scene.asked.load(), 0);
}

TEST(UITimelinePollerTest, NoPollerWakesOnceStopped)
{
    PollScene scene;
    scene.Follow();
    scene.position = 512;
    scene.Poll();
    ASSERT_EQ(scene.asked.load(), 1);

    // Stopped, the poller's sleep ends and the thread with it: a second of the clock passes
    // without a single sleep begun or a position asked.
    scene.ruler->SetPlaying(false);
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
    const int64 sleeps = scene.clock.SleepCalls();
    for (int32 pass = 0; pass < 40; pass++)
        scene.clock.Advance(UITimeline::kPollPeriod);
    EXPECT_EQ(scene.clock.SleepCalls(), sleeps);
    EXPECT_EQ(scene.clock.Sleepers(), 0);
    EXPECT_EQ(scene.asked.load(), 1);

    // Played again at once, and stopped and played within one period: one poller follows.
    scene.ruler->SetPlaying(true);
    scene.ruler->SetPlaying(false);
    scene.ruler->SetPlaying(true);
    scene.position = 700;
    scene.Poll();
    EXPECT_EQ(scene.Playhead(), 700);
}

// A host that only hides the editor while it plays (it unmaps its window) leaves the ruler in
// its window: the window's report ends the poller within a period, and no thread wakes while
// hidden; shown again while playback is followed, a new poller follows without being told.
// Shown again after playback stopped, or played while hidden, nothing polls.
TEST(UITimelinePollerTest, HiddenNoPollerWakesAndShownAgainOneFollows)
{
    PollScene scene;
    scene.Follow();
    scene.position = 256;
    scene.Poll();
    ASSERT_EQ(scene.Playhead(), 256);
    const auto quiet = [&](const char* why) {
        SCOPED_TRACE(why);
        ASSERT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
        const int64 sleeps = scene.clock.SleepCalls();
        const int32 asked = scene.asked.load();
        for (int32 pass = 0; pass < 40; pass++)
            scene.clock.Advance(UITimeline::kPollPeriod);
        EXPECT_EQ(scene.clock.SleepCalls(), sleeps);
        EXPECT_EQ(scene.clock.Sleepers(), 0);
        EXPECT_EQ(scene.asked.load(), asked);
    };

    scene.window->NoteNativeWindowShown(false);
    scene.position = 512;
    scene.clock.Advance(UITimeline::kPollPeriod); // the sleep in progress
    quiet("hidden while playing");
    EXPECT_TRUE(scene.ruler->IsFollowingPlayback());
    EXPECT_EQ(scene.Playhead(), 256);

    scene.window->NoteNativeWindowShown(true);
    EXPECT_TRUE(scene.ruler->IsPollerRunning());
    scene.Poll();
    EXPECT_EQ(scene.Playhead(), 512);

    // Hidden, stopped, shown again: nothing to follow.
    scene.window->NoteNativeWindowShown(false);
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
    scene.ruler->SetPlaying(false);
    scene.window->NoteNativeWindowShown(true);
    EXPECT_FALSE(scene.ruler->IsPollerRunning());
    quiet("shown again after the stop");

    // Played while hidden: the poller finds nothing shown at its first look and ends.
    scene.window->NoteNativeWindowShown(false);
    scene.ruler->SetPlaying(true);
    scene.position = 700;
    ASSERT_TRUE(scene.clock.WaitForSleepers(1));
    scene.clock.Advance(UITimeline::kPollPeriod);
    quiet("played while hidden");
    EXPECT_EQ(scene.Playhead(), 512);
    scene.window->NoteNativeWindowShown(true);
    scene.Poll();
    EXPECT_EQ(scene.Playhead(), 700);
}

TEST(UITimelinePollerTest, TeardownRefusesThePollerAndStoppingStillClearsRunning)
{
    auto* window = new PausingWindow;
    PollScene scene(window);
    scene.Follow();
    ASSERT_TRUE(scene.clock.WaitForSleepers(1));
    std::thread quitter([&] { scene.window.release()->Quit(); });
    window->tearingDown.Acquire(); // the gate is closed to this thread and to the poller

    scene.position = 512;
    scene.clock.Advance(UITimeline::kPollPeriod);
    EXPECT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
    EXPECT_EQ(scene.playheadMoves, 0);
    EXPECT_TRUE(scene.ruler->IsFollowingPlayback());
    scene.ruler->SetPlaying(false); // the lock is refused; the flag goes all the same
    EXPECT_FALSE(scene.ruler->IsFollowingPlayback());

    window->goOn.Release();
    quitter.join();
}

TEST(UITimelinePollerTest, ANewPollerStartsAfterThePreviousEnded)
{
    auto* window = new SwitchableWindow;
    PollScene scene(window);
    scene.Follow();
    scene.position = 256;
    scene.Poll();
    EXPECT_EQ(scene.Playhead(), 256);

    // A window that does not use its lock ends the poller; the state stays the ruler's.
    window->inService = false;
    scene.position = 512;
    scene.clock.Advance(UITimeline::kPollPeriod);
    ASSERT_TRUE(WaitUntil([&] { return !scene.ruler->IsPollerRunning(); }));
    EXPECT_TRUE(scene.ruler->IsFollowingPlayback());
    window->inService = true;
    EXPECT_EQ(scene.Playhead(), 256);

    scene.ruler->SetPlaying(true);
    EXPECT_TRUE(scene.ruler->IsPollerRunning());
    scene.Poll();
    EXPECT_EQ(scene.Playhead(), 512);
    EXPECT_EQ(scene.asked.load(), 3);
}

TEST(UITimelinePollerTest, ZoomOutAllAnimatesAsAWindowTask)
{
    // 705 px for 16 quarters: the whole-pixel target 44. Each 20 ms step of the window's task
    // thread moves a fifth of the way, the scroll offset held until the target is met.
    PollScene scene;
    scene.view->ScrollHorizontallyTo(100);
    ASSERT_TRUE(scene.window->LockWindow());
    scene.ruler->ZoomOutAll();
    scene.window->UnlockWindow();
    auto state = [&](float* zoom, float* scroll) {
        EXPECT_TRUE(scene.window->LockWindow());
        const bool animating = scene.ruler->IsZoomAnimating();
        *zoom = scene.editor->Zoom();
        *scroll = scene.view->HorizontalScroll();
        scene.window->UnlockWindow();
        return animating;
    };
    ASSERT_TRUE(scene.clock.WaitForSleepers(1)); // the task thread after its first step
    float zoom = 0;
    float scroll = 0;
    EXPECT_TRUE(state(&zoom, &scroll));
    EXPECT_FLOAT_EQ(zoom, 60);
    EXPECT_EQ(scroll, 100);
    int32 steps = 1;
    while (state(&zoom, &scroll) && steps < 200) {
        scene.clock.Advance(UIWindowBase::kTaskPeriod);
        steps++;
        ASSERT_TRUE(WaitUntil([&] {
            float z = 0;
            float s = 0;
            return scene.clock.Sleepers() == 1 || !state(&z, &s);
        }));
    }
    EXPECT_FLOAT_EQ(zoom, 44);
    EXPECT_EQ(scroll, 0);
    EXPECT_GT(steps, 30);

    // A double click in the zoom area starts it, and without the range so does any button but
    // the left; a ruler destroyed meanwhile takes its task along.
    const struct {
        const char* name;
        int32 viewFlags, buttons;
    } presses[] = {
        {"double click", UITimelineView::kViewShowsRange, 1},
        {"right button without the range", 0, 2},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        PollScene pressed;
        pressed.view->SetViewFlags(p.viewFlags);
        if (p.buttons == 1)
            pressed.Press(PPoint{400, pressed.Y()}); // the window counts the next as a double
        pressed.Press(PPoint{400, pressed.Y()}, p.buttons, p.buttons == 1 ? 2 : 1);
        ASSERT_TRUE(pressed.window->LockWindow());
        EXPECT_TRUE(pressed.ruler->IsZoomAnimating());
        EXPECT_EQ(pressed.window->RootElement()->DeleteChild(pressed.view, false), 0);
        EXPECT_EQ(pressed.window->CountTasks(), 0);
        pressed.window->UnlockWindow();
    }
}

// A zoom set by other means while the animation runs (a drag on the ruler, a new phrase
// fitted, the scroll bar's handles) is where the zoom stays: the next step ends the animation
// instead of going on from where it was.
TEST(UITimelinePollerTest, AZoomSetWhileTheAnimationRunsStands)
{
    PollScene scene;
    ASSERT_TRUE(scene.window->LockWindow());
    scene.ruler->ZoomOutAll();
    scene.window->UnlockWindow();
    ASSERT_TRUE(scene.clock.WaitForSleepers(1)); // after the first step
    ASSERT_TRUE(scene.window->LockWindow());
    EXPECT_TRUE(scene.ruler->IsZoomAnimating());
    EXPECT_FLOAT_EQ(scene.editor->Zoom(), 60);
    scene.editor->SetHorizontalZoom(100);
    scene.window->UnlockWindow();
    scene.clock.Advance(UIWindowBase::kTaskPeriod);
    ASSERT_TRUE(WaitUntil([&] {
        if (!scene.window->LockWindow())
            return false;
        const bool ended = !scene.ruler->IsZoomAnimating() && scene.window->CountTasks() == 0;
        scene.window->UnlockWindow();
        return ended;
    }));
    ASSERT_TRUE(scene.window->LockWindow());
    EXPECT_FLOAT_EQ(scene.editor->Zoom(), 100);
    scene.window->UnlockWindow();
}
