// Layer fades on the task thread, paced by a manual clock: one pass at once, then one per
// 20 ms advance. Threaded: these tests run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include "TestPlatformWindow.h"
#include "framework/PTime.h"

namespace {

// Steps layer fades with a clock that stands still until a test moves it, and checks opacity and
// queued tasks after each step. A typical test adds a layer, queues a fade, waits until the task
// thread sleeps on the clock, then advances the clock and waits for it to sleep again. That second
// wait means the pass is over before its result is read. Times are in microseconds, so a 20 ms
// step is 20 * kMs.
constexpr uint64 kMs = 1000;

struct FadeFixture {
    FadeFixture() : useClock(&clock), window(new TestPlatformWindow(400, 300))
    {
        root = new PaintElement(FrameOf(0, 0, 400, 300), kElementDrawsItself, 0xFFFFFFFF);
        window->SetRootElement(root, true, false);
    }
    // No test advances the clock any more at this point, so a task thread still asleep on it has
    // to be released before the window is torn down.
    ~FadeFixture()
    {
        clock.SetAdvanceOnSleep(true); // lets the task thread out of its last sleep
        window.reset();
    }
    layer_id Add(float opacity, uint32 flags = 0, int32* deleted = nullptr)
    {
        PaintElement* element = new PaintElement(FrameOf(0, 0, 50, 40), kElementDrawsItself);
        element->deleted = deleted;
        PPoint at{20, 20};
        return window->AddLayer(element, at, opacity, flags, 0, false);
    }
    uint64 Now() { return uint64(PSystemTime()); }
    // `start` is an absolute time on the manual clock, not a delay, so callers build it from
    // Now().
    task_handle Fade(layer_id id, uint64 start, uint64 duration, float from, float to,
                     bool close = false)
    {
        return window->AnimateLayer(id, start, duration, true, from, to, 0, 0, PRect{}, PRect{},
                                    close, true, false);
    }
    // One pass: the thread is asleep, the clock moves, the thread runs and sleeps again.
    void Pass(uint64 advance = 20 * kMs)
    {
        // Advancing before the thread sleeps would let it work out its next wake-up from the later
        // time, and the step would be lost. A failed ASSERT here leaves only Pass, not the calling
        // test.
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(int64(advance));
        ASSERT_TRUE(clock.WaitForSleepers(1));
    }
    // Gives -1 for a layer that is gone, a value no fade here can reach. The lock is needed
    // because the task thread changes the opacity.
    float Opacity(layer_id id)
    {
        window->LockWindow();
        layer_info* layer = window->FindLayer(id);
        const float opacity = layer != nullptr ? layer->opacity : -1;
        window->UnlockWindow();
        return opacity;
    }

    // Declared before the window so that it is destroyed after it: the window's thread sleeps on
    // this clock.
    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    PaintElement* root;
};

TEST(UIWindowAnimationTest, FadeFollowsTheClockAndEndsAtTheTarget)
{
    FadeFixture f;
    const layer_id id = f.Add(0);
    ASSERT_NE(f.Fade(id, f.Now(), 100 * kMs, 0, 1), nullptr);
    ASSERT_TRUE(f.clock.WaitForSleepers(1)); // the first pass ran at elapsed 0
    EXPECT_FLOAT_EQ(f.Opacity(id), 0);
    f.Pass();
    EXPECT_FLOAT_EQ(f.Opacity(id), 0.2f);
    f.Pass(60 * kMs);
    EXPECT_FLOAT_EQ(f.Opacity(id), 0.8f);
    // 120 ms have now passed of a 100 ms fade, so the opacity must stop at exactly 1 and not run
    // on to 1.2.
    f.Pass(40 * kMs);
    EXPECT_EQ(f.Opacity(id), 1.0f);
    EXPECT_EQ(f.window->CountTasks(), 0);
    f.window->LockWindow();
    EXPECT_FALSE(f.window->FindLayer(id)->animating);
    f.window->UnlockWindow();
}

TEST(UIWindowAnimationTest, FadeOutDuringAFadeInContinuesFromTheCurrentOpacity)
{
    FadeFixture f;
    const layer_id id = f.Add(0);
    f.Fade(id, f.Now(), 100 * kMs, 0, 1);
    ASSERT_TRUE(f.clock.WaitForSleepers(1));
    f.Pass(40 * kMs);
    ASSERT_FLOAT_EQ(f.Opacity(id), 0.4f);
    // The 1 passed as the start opacity is not used: from there, the next pass would give 0.8
    // instead of 0.32.
    f.Fade(id, f.Now(), 100 * kMs, 1, 0); // merged: no second task
    EXPECT_EQ(f.window->CountTasks(), 1);
    f.Pass();
    EXPECT_FLOAT_EQ(f.Opacity(id), 0.32f); // 0.4 towards 0, a fifth of the way
    f.window->LockWindow();
    EXPECT_LT(f.window->FindLayer(id)->opacityDirection, 0); // out of hit testing
    f.window->UnlockWindow();
}

TEST(UIWindowAnimationTest, SpansThatOnlyTouchAreNotMerged)
{
    FadeFixture f;
    const layer_id id = f.Add(1);
    // A second ahead of the clock, so no fade comes due and leaves the queue while the tasks are
    // counted.
    const uint64 start = f.Now() + 1000 * kMs;
    f.Fade(id, start, 100 * kMs, 1, 0.5f);
    f.Fade(id, start + 100 * kMs, 100 * kMs, 0.5f, 0);
    EXPECT_EQ(f.window->CountTasks(), 2);
    // Runs from 50 to 150 ms and so overlaps a queued span, where the second fade merely began at
    // the first one's end.
    f.Fade(id, start + 50 * kMs, 100 * kMs, 0.5f, 0); // inside the first span
    EXPECT_EQ(f.window->CountTasks(), 2);
}

TEST(UIWindowAnimationTest, FadeAfterAHoldChangesNothingBeforeItsStart)
{
    FadeFixture f;
    // 0.7 is neither end of the fade, so any early write would show.
    const layer_id id = f.Add(0.7f);
    f.Fade(id, f.Now() + 200 * kMs, 100 * kMs, 1, 0);
    ASSERT_TRUE(f.clock.WaitForSleepers(1));
    f.Pass(100 * kMs);
    EXPECT_FLOAT_EQ(f.Opacity(id), 0.7f);
    f.Pass(100 * kMs); // at its start: the first step
    EXPECT_FLOAT_EQ(f.Opacity(id), 1.0f);
}

TEST(UIWindowAnimationTest, PastAndZeroLengthFadesEndAtTheirFirstPass)
{
    const struct {
        const char* name;
        int64 startOffset;
        uint64 duration;
    } cases[] = {
        {"ended in the past", -500000, 100 * kMs},
        {"no length", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FadeFixture f;
        const layer_id id = f.Add(1);
        // The first case ended 400 ms before now (500 ms back, 100 ms long). The second has no
        // length to divide the elapsed time by. Both must land on 0.25 without the clock moving.
        f.Fade(id, uint64(int64(f.Now()) + c.startOffset), c.duration, 1, 0.25f);
        ASSERT_TRUE(f.clock.WaitForSleepers(1));
        EXPECT_EQ(f.Opacity(id), 0.25f);
        EXPECT_EQ(f.window->CountTasks(), 0);
    }
}

TEST(UIWindowAnimationTest, FadeOutClosesAModalLayerAndRepaintsTheWindow)
{
    FadeFixture f;
    int32 deleted = 0;
    const layer_id id = f.Add(1, kLayerModal, &deleted);
    ASSERT_NE(f.window->FadeOutLayer(id, 1, PRect{}, PRect{}), nullptr);
    ASSERT_TRUE(f.clock.WaitForSleepers(1));
    f.Pass(300 * kMs);
    EXPECT_EQ(f.Opacity(id), -1); // gone
    EXPECT_EQ(deleted, 1);
    // The layer covers only 50 by 40, yet the last redraw must span the whole 400 by 300 window
    // once a modal layer goes.
    const std::vector<PRect> redraws = f.window->Redraws();
    ASSERT_FALSE(redraws.empty());
    EXPECT_FALSE(redraws.back().Differs(FrameOf(0, 0, 400, 300)));
}

TEST(UIWindowAnimationTest, ClosedLayerIsNeverTouchedByItsFade)
{
    FadeFixture f;
    const layer_id id = f.Add(0);
    f.Fade(id, f.Now(), 100 * kMs, 0, 1);
    ASSERT_TRUE(f.clock.WaitForSleepers(1));
    // Closed the way a fade's own end or a linked layer closes it: no cancelling.
    f.window->LockWindow();
    // Leaves the fade queued with its layer gone; the next pass has to notice this and drop the
    // task.
    f.window->CloseLayerLocked(f.window->FindLayer(id), true);
    f.window->UnlockWindow();
    // Added after the close, so a fade that wrongly landed on this layer would show: 20 ms into it
    // the opacity would be 0.2, not 0.5.
    const layer_id next = f.Add(0.5f);
    f.Pass();
    EXPECT_EQ(f.window->CountTasks(), 0);
    EXPECT_FLOAT_EQ(f.Opacity(next), 0.5f);
}

TEST(UIWindowAnimationTest, CancelRemovesEveryFadeOfTheLayer)
{
    FadeFixture f;
    const layer_id id = f.Add(1);
    const layer_id other = f.Add(1);
    const uint64 start = f.Now() + 1000 * kMs;
    f.Fade(id, start, 100 * kMs, 1, 0);
    // Starts 400 ms after the first fade ends, so the two stay separate tasks and the cancel has
    // more than one to remove.
    f.Fade(id, start + 500 * kMs, 100 * kMs, 1, 0);
    f.Fade(other, start, 100 * kMs, 1, 0);
    ASSERT_EQ(f.window->CountTasks(), 3);
    f.window->CancelLayerAnimations(id);
    EXPECT_EQ(f.window->CountTasks(), 1);
    // Closing a layer cancels its fades as well.
    f.window->CloseLayer(f.window->FindLayer(other), true, true);
    EXPECT_EQ(f.window->CountTasks(), 0);
}

TEST(UIWindowAnimationTest, UnknownLayerStartsNothing)
{
    FadeFixture f;
    EXPECT_EQ(f.Fade(12345, f.Now(), 100 * kMs, 0, 1), nullptr);
    EXPECT_EQ(f.window->CountTasks(), 0);
    // A refused fade must not start the task thread either.
    EXPECT_FALSE(f.window->HasTaskThread());
}

} // namespace
