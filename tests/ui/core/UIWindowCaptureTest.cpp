// Pointer capture on the window's event road, driven by synthetic events: a press hands the
// window a drag and returns, the motion goes to the drag, and every way a drag can end tells
// it once. The hold and the repeat run as window tasks on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestPlatformWindow.h"
#include "framework/PTime.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"

namespace {

const char* EndName(UIDragEnd how)
{
    switch (how) {
    case UIDragEnd::kReleased:
        return "released";
    case UIDragEnd::kLost:
        return "lost";
    case UIDragEnd::kCancelled:
        return "cancelled";
    case UIDragEnd::kWindowGone:
        return "gone";
    }
    return "?";
}

std::string At(const char* what, const UIPointerSample& at)
{
    return std::string(what) + " " + std::to_string(int32(at.point.x)) + "," +
           std::to_string(int32(at.point.y)) +
           (at.modifiers != 0 ? " m" + std::to_string(at.modifiers) : "");
}

// Writes every call into `log`; the hooks let a row do what a real drag might inside them.
class RecordingDrag : public UIDrag {
public:
    explicit RecordingDrag(std::vector<std::string>& log) : fLog(log) {}
    ~RecordingDrag() override { fLog.push_back("deleted"); }
    void Started(const UIPointerSample& at) override
    {
        fLog.push_back(At("started", at));
        if (onStarted)
            onStarted();
    }
    void Moved(const UIPointerSample& at) override
    {
        fLog.push_back(At("moved", at));
        if (GetHeldModifiers() != at.modifiers)
            fLog.push_back("held modifiers differ from the event's");
        if (onMoved)
            onMoved();
    }
    int64 Repeat(const UIPointerSample& at) override
    {
        fLog.push_back(At("repeat", at));
        const int64 wait = waits.empty() ? -1 : waits.front();
        if (!waits.empty())
            waits.erase(waits.begin());
        return wait;
    }
    void Ended(const UIPointerSample& at, UIDragEnd how) override
    {
        fLog.push_back(At("ended", at) + " " + EndName(how) + (IsStarted() ? "" : " unstarted"));
        if (onEnded)
            onEnded();
    }
    void PassTo(std::unique_ptr<UIDrag> next) { HandOver(std::move(next)); }
    std::function<void()> onStarted;
    std::function<void()> onMoved;
    std::function<void()> onEnded;
    std::vector<int64> waits;

private:
    std::vector<std::string>& fLog;
};

// Takes the pointer on a press; its hover moves are logged apart.
class CapturingElement : public PaintElement {
public:
    CapturingElement(const PRect& frame, std::vector<std::string>& log)
        : PaintElement(frame, kElementReceivesClicks | kElementReceivesHover), fLog(log)
    {
    }
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override
    {
        auto drag = std::make_unique<RecordingDrag>(fLog);
        drag->SetStartDistance(distance);
        drag->SetHoldToStart(hold);
        last = drag.get();
        if (setUp)
            setUp(*drag);
        static_cast<UIWindowBase*>(Window())->CapturePointer(this, std::move(drag));
    }
    void MouseUp(PPoint point) override { fLog.push_back("mouse up"); }
    void MouseMoved(PPoint point, UITransitMode transit, PMessage*) override
    {
        if (transit == kTransitInside)
            fLog.push_back("hover");
    }
    float distance = 0;
    int64 hold = 0;
    std::function<void(RecordingDrag&)> setUp;
    RecordingDrag* last = nullptr; // alive while the window holds it

private:
    std::vector<std::string>& fLog;
};

struct CaptureFixture {
    CaptureFixture() : window(new TestPlatformWindow(400, 300))
    {
        root = new PaintElement(FrameOf(0, 0, 400, 300), kElementDrawsItself, 0xFFFFFFFF);
        window->SetRootElement(root, true, false);
        element = Adopt(root, new CapturingElement(FrameOf(50, 50, 100, 100), log));
    }
    TestWindowPtr window;
    PaintElement* root;
    CapturingElement* element;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

} // namespace

TEST(UIWindowCaptureTest, EveryRoadOutOfADragTellsItOnceAndTheHoverRoadComesBack)
{
    // However the drag ends, the pressed element hears its release once, at the end.
    const struct {
        const char* name;
        std::function<void(CaptureFixture&)> end;
        const char* ended;
    } cases[] = {
        {"the release",
         [](CaptureFixture& f) {
             SendRelease(f.window.get(), PPoint{130, 90});
         },
         "ended 130,90 released"},
        {"Escape", [](CaptureFixture& f) { SendKey(f.window.get(), kKitEscape); },
         "ended 300,20 cancelled"},
        {"another grab took the pointer",
         [](CaptureFixture& f) { f.window->EndPointerCapture(UIDragEnd::kLost); },
         "ended 300,20 lost"},
        {"the release went elsewhere",
         [](CaptureFixture& f) {
             SendMove(f.window.get(), PPoint{310, 25}, 0);
         },
         "ended 300,20 lost"},
        {"the native window unmapped",
         [](CaptureFixture& f) { f.window->NoteNativeWindowShown(false); }, "ended 300,20 gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFixture f;
        SendPress(f.window.get(), PPoint{60, 60});
        ASSERT_TRUE(f.window->HasPointerCapture());
        EXPECT_TRUE(f.window->IsInTrackingLoop()); // no pop-up help meanwhile
        SendMove(f.window.get(), PPoint{70, 65}, 1, kModifierShift);
        SendMove(f.window.get(), PPoint{300, 20}); // outside the element: still the drag's
        c.end(f);
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_FALSE(f.window->IsInTrackingLoop());
        EXPECT_EQ(f.log, (Log{"started 60,60", "moved 70,65 m1", "moved 300,20", c.ended, "deleted",
                              "mouse up"}));

        // Nothing more reaches the drag: moves hover again, a late release finds nothing.
        f.log.clear();
        SendMove(f.window.get(), PPoint{80, 80}, 0);
        SendMove(f.window.get(), PPoint{81, 80}, 0);
        SendRelease(f.window.get(), PPoint{81, 80});
        EXPECT_EQ(f.log, (Log{"hover"}));
    }
}

TEST(UIWindowCaptureTest, TheDistanceToStartAndAClickThatNeverStarted)
{
    CaptureFixture f;
    f.element->distance = 5;
    SendPress(f.window.get(), PPoint{60, 60});
    SendMove(f.window.get(), PPoint{65, 55}); // 5 px along each axis: not beyond
    SendMove(f.window.get(), PPoint{66, 60});
    SendMove(f.window.get(), PPoint{70, 60});
    SendRelease(f.window.get(), PPoint{70, 60});
    EXPECT_EQ(f.log, (Log{"started 66,60", "moved 66,60", "moved 70,60", "ended 70,60 released",
                          "deleted", "mouse up"}));

    f.log.clear();
    SendPress(f.window.get(), PPoint{60, 60});
    SendMove(f.window.get(), PPoint{63, 62});
    SendRelease(f.window.get(), PPoint{63, 62});
    EXPECT_EQ(f.log, (Log{"ended 63,62 released unstarted", "deleted", "mouse up"}));
}

TEST(UIWindowCaptureTest, TheSameSampleTwiceIsOneStepAndAModifierChangeIsAnother)
{
    CaptureFixture f;
    SendPress(f.window.get(), PPoint{60, 60});
    SendMove(f.window.get(), PPoint{70, 60});
    SendMove(f.window.get(), PPoint{70, 60});
    SendMove(f.window.get(), PPoint{70, 60}, 1, kModifierControl);
    // A modifier key re-runs the move road at the pointer; the drag hears nothing new.
    SendKey(f.window.get(), 0x4000009C, kModifierControl);
    SendRelease(f.window.get(), PPoint{70, 60});
    EXPECT_EQ(f.log, (Log{"started 60,60", "moved 70,60", "moved 70,60 m2", "ended 70,60 released",
                          "deleted", "mouse up"}));
}

TEST(UIWindowCaptureTest, APressDuringADragStaysWithTheDrag)
{
    CaptureFixture f;
    auto* other =
        Adopt(f.root, new PaintElement(FrameOf(200, 200, 50, 50), kElementReceivesClicks));
    SendPress(f.window.get(), PPoint{60, 60});
    SendPress(f.window.get(), PPoint{210, 210}, 2);
    EXPECT_EQ(other->presses, 0);
    EXPECT_TRUE(f.window->HasPointerCapture());
    SendRelease(f.window.get(), PPoint{210, 210});
    EXPECT_FALSE(f.window->HasPointerCapture());
}

// A drag that ends its own capture, or whose element goes, from inside one of its calls is
// finished once that call has returned (AddressSanitizer would catch it deleted under its
// feet); one that asks again inside Ended changes nothing.
TEST(UIWindowCaptureTest, ADragThatEndsItselfInsideACallFinishesAfterTheCall)
{
    {
        CaptureFixture f;
        f.element->setUp = [&](RecordingDrag& drag) {
            drag.onMoved = [&] {
                f.window->EndPointerCapture(UIDragEnd::kCancelled);
                f.log.push_back("still inside Moved");
            };
            drag.onEnded = [&] { f.window->EndPointerCapture(UIDragEnd::kLost); };
        };
        SendPress(f.window.get(), PPoint{60, 60});
        SendMove(f.window.get(), PPoint{70, 60});
        EXPECT_EQ(f.log, (Log{"started 60,60", "moved 70,60", "still inside Moved",
                              "ended 70,60 cancelled", "deleted", "mouse up"}));
        EXPECT_FALSE(f.window->HasPointerCapture());
    }
    {
        CaptureFixture f;
        f.element->setUp = [&](RecordingDrag& drag) {
            drag.onMoved = [&] { f.root->DeleteChild(f.element, false); };
        };
        SendPress(f.window.get(), PPoint{60, 60});
        SendMove(f.window.get(), PPoint{70, 60});
        EXPECT_EQ(f.log, (Log{"started 60,60", "moved 70,60", "deleted"})); // unheard
        EXPECT_FALSE(f.window->HasPointerCapture());
        SendRelease(f.window.get(), PPoint{70, 60});
    }
}

// A wait that turns into another drag once it starts (a Ctrl press that became a move): the
// next drag begins from the press, hears where the pointer is now and keeps the pointer to
// the end; the first is deleted after its call, without an end of its own.
TEST(UIWindowCaptureTest, AHandedOverDragStartsFromThePressAndEndsOnce)
{
    CaptureFixture f;
    Log next;
    f.element->distance = 5;
    f.element->setUp = [&](RecordingDrag& drag) {
        drag.onStarted = [&] {
            f.log.push_back("handing over");
            drag.PassTo(std::make_unique<RecordingDrag>(next));
            f.log.push_back(drag.IsEnded() ? "ended" : "handed");
        };
    };
    SendPress(f.window.get(), PPoint{60, 60});
    SendMove(f.window.get(), PPoint{62, 60});
    SendMove(f.window.get(), PPoint{70, 60});
    EXPECT_EQ(f.log, (Log{"started 70,60", "handing over", "handed", "deleted"}));
    EXPECT_EQ(next, (Log{"started 60,60", "moved 70,60"}));
    ASSERT_TRUE(f.window->HasPointerCapture());
    SendMove(f.window.get(), PPoint{80, 60}, 1, kModifierShift);
    SendRelease(f.window.get(), PPoint{80, 60});
    EXPECT_EQ(next, (Log{"started 60,60", "moved 70,60", "moved 80,60 m1", "ended 80,60 released",
                         "deleted"}));
    EXPECT_EQ(f.log.back(), "mouse up");
    EXPECT_FALSE(f.window->HasPointerCapture());
}

TEST(UIWindowCaptureTest, ADragNoWindowTookIsToldItsEndOnce)
{
    Log log;
    {
        RecordingDrag drag(log);
        drag.EndUncaptured(UIDragEnd::kReleased);
        drag.EndUncaptured(UIDragEnd::kCancelled);
    }
    EXPECT_EQ(log, (Log{"ended 0,0 released unstarted", "deleted"}));
}

TEST(UIWindowCaptureTest, AnElementLeavingDropsItsDragButASiblingLeavingDoesNot)
{
    CaptureFixture f;
    auto* sibling = Adopt(f.root, new PaintElement(FrameOf(200, 200, 50, 50), 0));
    SendPress(f.window.get(), PPoint{60, 60});
    f.root->DeleteChild(sibling, false);
    EXPECT_TRUE(f.window->HasPointerCapture());
    f.root->DeleteChild(f.element, false);
    EXPECT_FALSE(f.window->HasPointerCapture());
    EXPECT_EQ(f.log, (Log{"started 60,60", "deleted"}));
}

TEST(UIWindowCaptureTest, QuittingEndsTheDragWhileItsTreeStands)
{
    std::vector<std::string> log;
    auto* window = new TestPlatformWindow(400, 300);
    auto* root = new PaintElement(FrameOf(0, 0, 400, 300), kElementDrawsItself);
    window->SetRootElement(root, true, false);
    auto* element = Adopt(root, new CapturingElement(FrameOf(50, 50, 100, 100), log));
    bool attached = false;
    element->setUp = [&](RecordingDrag& drag) {
        drag.onEnded = [&] { attached = element->Window() == window; };
    };
    SendPress(window, PPoint{60, 60});
    window->Quit();
    EXPECT_TRUE(attached);
    EXPECT_EQ(log, (Log{"started 60,60", "ended 60,60 gone", "deleted", "mouse up"}));
}

// The hold and the repeat are window tasks: nothing waits inside a handler, and the task
// pass that runs them holds the window lock like any other.
TEST(UIWindowCaptureTest, AHoldStartsTheDragAndARepeatKeepsItsRate)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    CaptureFixture f;
    f.element->distance = 5;
    f.element->hold = 1200000;
    SendPress(f.window.get(), PPoint{60, 60});
    SendMove(f.window.get(), PPoint{62, 61}, 1, kModifierShift);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    const auto passUntil = [&](int64 microseconds) {
        for (int64 t = 0; t < microseconds; t += int64(UIWindowBase::kTaskPeriod)) {
            clock.Advance(int64(UIWindowBase::kTaskPeriod));
            ASSERT_TRUE(clock.WaitForSleepers(1, 2000)) << t << " " << f.log.size();
        }
    };
    passUntil(1100000);
    ASSERT_TRUE(f.window->LockWindow());
    EXPECT_FALSE(f.element->last->IsStarted());
    f.element->last->waits = {100000, 100000, -1};
    f.element->last->StartRepeating(200000); // after 200 ms, then every 100 ms, then stops
    f.window->UnlockWindow();
    passUntil(140000);
    ASSERT_TRUE(f.window->LockWindow());
    EXPECT_EQ(f.log, (Log{"started 62,61 m1"})); // at the hold, where the pointer is
    f.window->UnlockWindow();
    passUntil(240000);
    ASSERT_TRUE(f.window->LockWindow());
    EXPECT_EQ(f.log, (Log{"started 62,61 m1", "repeat 62,61 m1", "repeat 62,61 m1"}));
    f.window->UnlockWindow();
    // The third answer ends the repeat and its task: the thread then sleeps without a time.
    clock.Advance(int64(UIWindowBase::kTaskPeriod));
    for (int32 i = 0; i < 2000 && f.window->CountTasks() > 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(f.window->LockWindow());
    EXPECT_EQ(f.log.size(), 4u);
    EXPECT_EQ(f.window->CountTasks(), 0);
    f.window->UnlockWindow();

    f.element->last->waits = {40000};
    ASSERT_TRUE(f.window->LockWindow());
    f.element->last->StartRepeating(0);
    f.window->UnlockWindow();
    ASSERT_TRUE(clock.WaitForSleepers(1));
    passUntil(int64(UIWindowBase::kTaskPeriod));
    SendRelease(f.window.get(), PPoint{62, 61});
    EXPECT_EQ(f.window->CountTasks(), 0); // the release took the repeat's task with it
    clock.SetAdvanceOnSleep(true);
    EXPECT_EQ(f.log.back(), "mouse up");
}

TEST(UIWindowCaptureTest, AReleaseBeforeTheHoldLeavesNoTaskBehind)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    CaptureFixture f;
    f.element->hold = 1200000;
    SendPress(f.window.get(), PPoint{60, 60});
    EXPECT_EQ(f.window->CountTasks(), 1);
    SendRelease(f.window.get(), PPoint{60, 60});
    EXPECT_EQ(f.window->CountTasks(), 0);
    clock.SetAdvanceOnSleep(true);
    EXPECT_EQ(f.log, (Log{"ended 60,60 released unstarted", "deleted", "mouse up"}));
}
