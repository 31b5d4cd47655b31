// The window's life cycle: the first layout in Run, the root element, Quit's order and its
// wait for the task thread, the quit request and 'SIZE' messages, and the task thread (its
// passes, and the window lock it takes only for a task that is due).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "TestPlatformWindow.h"
#include "framework/PMessage.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "ui/core/UIElement.h"

namespace {

// A root that reports its preferred size and limits as given.
class SizedRoot : public UIElement {
public:
    SizedRoot(float width, float height) : UIElement(kLayoutColumn, "root")
    {
        SetSizeLimits(100, 5000, 80, 4000);
        fWidth = width;
        fHeight = height;
    }
    void MeasureChildren() override
    {
        measures++;
        SetPreferredSize(fWidth, fHeight);
    }
    bool LayoutChildren(float width, float height) override
    {
        layouts++;
        return false;
    }
    int32 measures = 0;
    int32 layouts = 0;

private:
    float fWidth;
    float fHeight;
};

TEST(UIWindowBaseTest, RunLaysOutOnceAtPreferredOrRequestedSize)
{
    const struct {
        const char* name;
        PRect requested; // SetRequestedFrame; an empty value is not given
        bool give;
        float width, height;
        size_t moves;
    } cases[] = {
        {"preferred", PRect{}, false, 300, 200, 0},
        {"requested", FrameOf(10, 20, 640, 480), true, 640, 480, 1},
        {"zero width uses preferred", FrameOf(10, 20, 0, 480), true, 300, 200, 1},
        {"negative origin stays", FrameOf(-1, 20, 640, 480), true, 640, 480, 0},
        {"limited by the maximum", FrameOf(0, 0, 9000, 480), true, 5000, 480, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindowPtr window(new TestPlatformWindow(800, 600));
        SizedRoot* root = new SizedRoot(300, 200);
        window->SetRootElement(root, true, false);
        if (c.give)
            window->SetRequestedFrame(c.requested);
        const int32 measuresBefore = root->measures;
        EXPECT_NE(window->Run(), 0);
        EXPECT_TRUE(window->IsLaidOut());
        EXPECT_EQ(root->measures, measuresBefore + 1);
        EXPECT_EQ(root->Frame().Width(), c.width);
        EXPECT_EQ(root->Frame().Height(), c.height);
        ASSERT_EQ(window->Resizes().size(), 1u);
        EXPECT_EQ(window->Resizes()[0].x, c.width);
        EXPECT_EQ(window->moves.size(), c.moves);
        ASSERT_FALSE(window->limits.empty());
        EXPECT_EQ(window->limits.back().minWidth, 100);
        EXPECT_EQ(window->limits.back().maxHeight, 4000);

        // A second Run neither lays out nor starts another thread.
        const uint32 thread = window->ThreadID();
        EXPECT_EQ(window->Run(), 0);
        EXPECT_EQ(window->ThreadID(), thread);
        EXPECT_EQ(root->measures, measuresBefore + 1);
        EXPECT_EQ(window->Resizes().size(), 1u);
    }
}

TEST(UIWindowBaseTest, EmbeddedWindowSkipsTheFirstLayout)
{
    TestWindowPtr window(new TestPlatformWindow(800, 600));
    window->parentHandle = 0x1234;
    SizedRoot* root = new SizedRoot(300, 200);
    window->SetRootElement(root, true, false);
    const int32 measures = root->measures;
    window->Run();
    EXPECT_FALSE(window->IsLaidOut());
    EXPECT_EQ(root->measures, measures);
    EXPECT_TRUE(window->Resizes().empty());
}

TEST(UIWindowBaseTest, SetRootElementAttachesAndDetaches)
{
    TestWindowPtr window(new TestPlatformWindow(400, 300));
    UIElement* first = new UIElement(kLayoutColumn, "first");
    UIElement* child = Adopt(first, new UIElement(kLayoutLeaf, "child"));
    window->SetRootElement(first, false, false);
    EXPECT_EQ(first->Window(), window.get());
    EXPECT_TRUE(child->IsAttached());
    EXPECT_EQ(first->Frame().Width(), 400);
    EXPECT_EQ(first->PreferredHeight(), 300);

    // deletePrevious false: the old root is detached and the caller's again.
    UIElement* second = new UIElement(kLayoutColumn, "second");
    window->SetRootElement(second, false, false);
    EXPECT_EQ(window->RootElement(), second);
    EXPECT_FALSE(first->IsAttached());
    EXPECT_FALSE(child->IsAttached());
    EXPECT_EQ(first->Window(), nullptr);
    delete first;

    // Resizing the window to the root asks for the root's size in logical units.
    UIElement* third = new UIElement(FrameOf(5, 5, 250, 120), "third", 0, 1, 64000, 1, 64000, 0);
    window->SetRootElement(third, true, true);
    ASSERT_FALSE(window->Resizes().empty());
    EXPECT_EQ(window->Resizes().back().x, 250);
    EXPECT_EQ(window->Resizes().back().y, 120);
    EXPECT_EQ(third->Frame().left, 0);
    EXPECT_EQ(third->PreferredWidth(), 250);
}

TEST(UIWindowBaseTest, QuitClosesLayersDeletesChildrenAndTheWindow)
{
    int32 deleteWindowCalls = 0;
    int32 destroyed = 0;
    int32 childDeleted = 0;
    int32 layerDeleted = 0;
    std::vector<std::string> order;
    auto* window = new TestPlatformWindow(400, 300);
    window->deleteWindowCalls = &deleteWindowCalls;
    window->destroyed = &destroyed;
    UIElement* root = new UIElement(kLayoutColumn, "root");
    window->SetRootElement(root, true, false);
    PaintElement* child = new PaintElement(FrameOf(0, 0, 10, 10), kElementDrawsItself);
    child->deleted = &childDeleted;
    root->AddChild(child);
    PaintElement* layerElement = new PaintElement(FrameOf(0, 0, 50, 50), kElementDrawsItself);
    layerElement->deleted = &layerDeleted;
    PPoint at{10, 10};
    const layer_id id = window->AddLayer(layerElement, at, 1, 0, 0, false);
    window->SetLayerCloseHandler(id, [&](layer_id closed) { order.push_back("layer"); });
    window->SetQuitHandler([&](UIWindowBase*) { order.push_back("quit handler"); });
    window->Quit();
    EXPECT_EQ(order, (std::vector<std::string>{"quit handler", "layer"}));
    EXPECT_EQ(layerDeleted, 1);
    EXPECT_EQ(childDeleted, 1);
    EXPECT_EQ(deleteWindowCalls, 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(UIWindowBaseTest, QuitRequestHidesAWindowThatAsksForIt)
{
    TestWindowPtr window(new TestPlatformWindow(100, 100, kWindowHidesOnQuitRequest));
    PMessage request(PLooper::kQuitRequest);
    EXPECT_FALSE(window->MessageReceived(&request)); // the looper stays
    EXPECT_EQ(window->hides, 1);
    EXPECT_EQ(request.IndexOf("quit", 'BOOL'), 0);
    EXPECT_FALSE(request.GetBool("quit"));
}

TEST(UIWindowBaseTest, SizeMessageResizesThePlatformWindow)
{
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    PMessage size(kWindowSizeMessage);
    size.AddInt32("w", 640);
    size.AddInt32("h", 360);
    EXPECT_FALSE(window->MessageReceived(&size));
    ASSERT_EQ(window->Resizes().size(), 1u);
    EXPECT_EQ(window->Resizes()[0].x, 640);
    EXPECT_EQ(window->Resizes()[0].y, 360);
}

// Tasks run on the task thread, paced by the manual clock: the first pass at once, then one
// pass per 20 ms advance.
TEST(UIWindowBaseTest, TaskRunsEachPassUntilItAnswersFalse)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    std::mutex mutex;
    std::vector<uint64> calls;
    ASSERT_NE(window->AddTask([&](uint64 elapsed) {
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(elapsed);
        return calls.size() < 3;
    }),
              nullptr);
    EXPECT_TRUE(window->HasTaskThread());
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(20000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(20000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(calls, (std::vector<uint64>{0, 20000, 40000}));
    }
    EXPECT_EQ(window->CountTasks(), 0);
    clock.SetAdvanceOnSleep(true);
}

// A task queued for later runs in the first pass once it is due, told the time since then; the
// passes before it leave the window lock alone, so they end while another thread holds it (a
// click's thread drawing the frame a pressed look's release waits behind).
TEST(UIWindowBaseTest, ATaskForLaterTakesTheWindowLockOnlyOnceDue)
{
    const struct {
        const char* name;
        uint64 delay;
        int32 idlePasses; // passes of 20 ms before the one that runs it
        uint64 elapsed;
    } cases[] = {
        {"due at once", 0, 0, 0},
        {"due at the second pass", 20000, 1, 0},
        {"due between passes", 50000, 3, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PManualClock clock;
        ScopedClockForTesting useClock(&clock);
        TestWindowPtr window(new TestPlatformWindow(100, 100));
        std::atomic<int32> calls{0};
        std::atomic<uint64> elapsed{0};
        const auto task = [&](uint64 since) {
            elapsed = since;
            calls++;
            return false;
        };
        ASSERT_TRUE(window->LockWindow()); // through the idle passes
        ASSERT_NE(window->AddTask(task, c.delay), nullptr);
        for (int32 pass = 0; pass < c.idlePasses; pass++) {
            ASSERT_TRUE(clock.WaitForSleepers(1)) << "pass " << pass << " waited for the lock";
            EXPECT_EQ(calls.load(), 0);
            clock.Advance(20000);
        }
        window->UnlockWindow(); // the pass that runs it takes the lock
        ASSERT_TRUE(clock.WaitForSleepers(1));
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(elapsed.load(), c.elapsed);
        EXPECT_EQ(window->CountTasks(), 0);
        clock.SetAdvanceOnSleep(true);
    }
}

TEST(UIWindowBaseTest, LatePassWaitsOneMillisecondInsteadOfCatchingUp)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    // Before the window: its task thread runs until the window has gone.
    std::atomic<int32> passes{0};
    std::atomic<int64> lastTime{0};
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    window->AddTask([&](uint64) {
        passes++;
        lastTime = PSystemTime();
        return true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    const int64 start = PSystemTime();
    clock.Advance(95000); // far past the next tick
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(passes.load(), 2);
    clock.Advance(1000); // the pause after a late pass
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(passes.load(), 3);
    EXPECT_EQ(lastTime.load(), start + 96000);
    clock.SetAdvanceOnSleep(true);
}

// Work posted from another thread between two passes runs at once, in a pass of its own that
// runs nothing else, and the tasks that run every pass keep their period. What a pass queues
// itself does not cut the pause short: a task queuing its successor must not keep the thread
// busy (the thread sleeps once after that pass). Time moves only by the test's hand, so "at
// once" means "without time moving".
TEST(UIWindowBaseTest, ATaskPostedBetweenPassesRunsAtOnceAndTheRestKeepTheirPeriod)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    std::mutex mutex;
    std::vector<std::pair<char, int64>> runs; // which task, and when
    const auto record = [&](char name) {
        std::lock_guard<std::mutex> guard(mutex);
        runs.emplace_back(name, PSystemTime() - kManualClockStart);
    };
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    window->AddTask([&](uint64) {
        record('p'); // every pass
        return true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(5000);
    const int64 sleepsBefore = clock.SleepCalls();
    window->AddTask([&](uint64) {
        record('q');
        window->AddTask([&](uint64) {
            record('r'); // queued by the pass: due at once, so it runs in that pass
            return false;
        });
        return false;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(clock.SleepCalls() - sleepsBefore, 1);
    clock.Advance(15000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(runs, (std::vector<std::pair<char, int64>>{
                            {'p', 0}, {'q', 5000}, {'r', 5000}, {'p', 20000}}));
    }
    clock.SetAdvanceOnSleep(true);
}

// The task thread wakes for what is due and for nothing else: one sleep until a task queued
// for later, none at all while every task sleeps, and for a napping task one at the end of
// its nap unless a wake comes first. Each sleep the thread starts counts in SleepCalls; a
// wake-up that found nothing to do would start another.
TEST(UIWindowBaseTest, TheTaskThreadWakesOnlyForWhatIsDue)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    std::atomic<int32> later{0};
    std::atomic<int32> naps{0};
    std::atomic<bool> napAgain{true};

    ASSERT_NE(window->AddTask(
                  [&](uint64) {
                      later++;
                      return false;
                  },
                  50000),
              nullptr);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    int64 sleeps = clock.SleepCalls();
    clock.Advance(49000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(later.load(), 0);
    EXPECT_EQ(clock.SleepCalls(), sleeps) << "woke before the task was due";
    clock.Advance(1000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(later.load(), 1);

    // Nothing queued: a second of the clock passes without a wake-up.
    sleeps = clock.SleepCalls();
    clock.Advance(1000000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(clock.SleepCalls(), sleeps);

    ASSERT_NE(window->AddWakeableTask(
                  [&](uint64) {
                      naps++;
                      return napAgain ? UITaskStep::kNap : UITaskStep::kSleep;
                  },
                  1000000),
              nullptr);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 1); // its first pass
    sleeps = clock.SleepCalls();
    clock.Advance(999000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 1);
    EXPECT_EQ(clock.SleepCalls(), sleeps);
    clock.Advance(1000); // the nap is over
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 2);
    clock.Advance(300000);
    window->TaskWake()->Wake(); // a wake ends the nap early
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 3);
    clock.Advance(999000); // the nap began anew at the wake
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 3);
    napAgain = false;
    clock.Advance(1000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 4);
    // Asleep for good now: no timer.
    sleeps = clock.SleepCalls();
    clock.Advance(5000000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(naps.load(), 4);
    EXPECT_EQ(clock.SleepCalls(), sleeps);
    clock.SetAdvanceOnSleep(true);
}

TEST(UIWindowBaseTest, QuitWaitsForTheTaskThread)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    int32 destroyed = 0;
    auto* window = new TestPlatformWindow(100, 100);
    window->destroyed = &destroyed;
    std::atomic<int32> calls{0};
    window->AddTask([&](uint64) {
        calls++;
        return true;
    });
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.SetAdvanceOnSleep(true); // lets the thread out of its last sleep
    window->Quit();
    EXPECT_EQ(destroyed, 1);
    const int32 after = calls.load();
    EXPECT_GE(after, 1);
    // Nothing runs once Quit returned: the thread has ended.
    clock.Advance(100000);
    EXPECT_EQ(calls.load(), after);
}

TEST(UIWindowBaseTest, NoTaskThreadWithoutTasks)
{
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    EXPECT_FALSE(window->HasTaskThread());
    EXPECT_EQ(window->CountTasks(), 0);
}

TEST(UIWindowBaseTest, LockRefusedToOtherThreadsOnceQuitting)
{
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    EXPECT_TRUE(window->IsLockInService());
    window->SetLockOwner(CurrentThreadID() + 1); // some other thread owns it now
    EXPECT_FALSE(window->LockWindow());
    PRect rect = FrameOf(0, 0, 10, 10);
    window->Invalidate(rect, 0); // refused: dropped
    EXPECT_EQ(window->RedrawCount(), 0);
    window->SetLockOwner(0);
    window->Invalidate(rect, 0);
    EXPECT_EQ(window->RedrawCount(), 1);
}

} // namespace
