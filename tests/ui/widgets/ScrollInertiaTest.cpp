// Scroll inertia: the impulse gate on a manual clock, acceleration limits, the decay to rest
// and the auto-scroll modes; one window case checks that a running task is queued once.
// Threaded (the window's task thread): this file runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/PTime.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/ScrollInertia.h"

namespace {

constexpr int64 kMs = 1000;

TEST(ScrollInertiaTest, NotchesCloserThanTwelveMillisecondsCountOnce)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    const struct {
        int64 gap;
        float speed;
    } cases[] = {{5 * kMs, 4}, {11999, 4}, {12 * kMs, 8}, {15 * kMs, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        ScrollInertia inertia;
        inertia.Impulse(-1, nullptr, nullptr);
        clock.Advance(c.gap);
        inertia.Impulse(-1, nullptr, nullptr);
        EXPECT_EQ(inertia.speed, c.speed);
        clock.Advance(100 * kMs);
    }
}

TEST(ScrollInertiaTest, ImpulsesAccelerateBrakeAndStopAtTheLimit)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    const struct {
        float speed;
        float delta;
        float expected;
    } cases[] = {
        {48, -1, 50},  // toward the end, limited
        {-48, 1, -50}, // toward the start, limited
        {10, 1, 6},    // against the motion: brakes first
        {0, 0, 4},     // zero counts toward the end
        {0, 0.01f, -4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScrollInertia inertia;
        inertia.speed = c.speed;
        inertia.Impulse(c.delta, nullptr, nullptr);
        EXPECT_EQ(inertia.speed, c.expected);
        clock.Advance(20 * kMs);
    }
}

TEST(ScrollInertiaTest, FreeModeDecaysToRest)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    ScrollInertia inertia;
    inertia.Impulse(-1, nullptr, nullptr);
    EXPECT_EQ(inertia.speed, 4);
    for (int32 frame = 1; frame <= 8; frame++) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(inertia.Step());
        EXPECT_EQ(inertia.speed, 4 - 0.5f * float(frame));
    }
    EXPECT_FALSE(inertia.Step()); // landed on 0 last frame, stops now
    EXPECT_TRUE(inertia.IsAtRest());

    // Crossing zero stops at once and drops the remainder.
    inertia.speed = -0.3f;
    inertia.remainder = 0.4f;
    EXPECT_FALSE(inertia.Step());
    EXPECT_TRUE(inertia.IsAtRest());
    EXPECT_NE(inertia.lastImpulse, 0); // clearing keeps the last impulse
}

TEST(ScrollInertiaTest, AutoScrollAcceleratesUpToTheLimit)
{
    ScrollInertia inertia;
    inertia.mode = kInertiaTowardEnd;
    for (int32 frame = 1; frame <= 200; frame++)
        EXPECT_TRUE(inertia.Step());
    EXPECT_EQ(inertia.speed, 50);
    inertia.mode = kInertiaTowardStart;
    EXPECT_TRUE(inertia.Step());
    EXPECT_EQ(inertia.speed, 49.75f);
    inertia.mode = 7; // unknown: the speed holds
    EXPECT_TRUE(inertia.Step());
    EXPECT_EQ(inertia.speed, 49.75f);
}

TEST(ScrollInertiaTest, SettingsActAtOnce)
{
    ScrollSettings::wheelAcceleration.store(10);
    ScrollSettings::maxSpeed.store(15);
    ScrollInertia inertia;
    inertia.Impulse(-1, nullptr, nullptr);
    EXPECT_EQ(inertia.speed, 10);
    inertia.lastImpulse = 0;
    inertia.Impulse(-1, nullptr, nullptr);
    EXPECT_EQ(inertia.speed, 15);
    ScrollSettings::ResetToDefaults();
    EXPECT_EQ(ScrollSettings::maxSpeed.load(), 50);
}

TEST(ScrollInertiaTest, AdvanceKeepsTheFractionForTheNextFrame)
{
    ScrollInertia inertia;
    inertia.speed = 0.75f;
    EXPECT_EQ(AdvanceByInertia(inertia, 10), 11);
    EXPECT_FLOAT_EQ(inertia.remainder, -0.25f);
    EXPECT_EQ(AdvanceByInertia(inertia, 11), 12);
    EXPECT_FLOAT_EQ(inertia.remainder, -0.5f);
}

TEST(ScrollInertiaTest, ARunningTaskIsQueuedOnce)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    UIWindowBase* window = new UIWindowBase(PRect{0, 0, 100, 100}, "inertia", 0, 0, 0);
    ScrollInertia inertia;
    std::atomic<int32> frames{0};
    auto task = [&](uint64) {
        frames++;
        return inertia.Step();
    };
    window->LockWindow(); // the task thread waits for it, as for an event's delivery
    inertia.Impulse(-1, window, task);
    ASSERT_NE(inertia.task, nullptr);
    EXPECT_EQ(inertia.window, window);
    clock.Advance(20 * kMs);
    inertia.Impulse(-1, window, task);
    EXPECT_EQ(inertia.speed, 8);
    EXPECT_EQ(window->CountTasks(), 1);
    window->UnlockWindow();
    clock.SetAdvanceOnSleep(true); // the frames run to rest
    for (int32 wait = 0; wait < 2000 && window->CountTasks() > 0; wait++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(window->CountTasks(), 0);
    window->LockWindow();
    EXPECT_TRUE(inertia.task == nullptr);
    EXPECT_GE(frames.load(), 16);
    window->UnlockWindow();
    window->Quit();
}

} // namespace
