// Pop-up help: the check under the pointer, the bubble's layer and position, the cases that
// show nothing, and the per-window re-timing of the help timer. Threaded (task and timer
// threads): this file runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include "TestPlatformWindow.h"
#include "WidgetTestSupport.h"
#include "framework/PTime.h"
#include "framework/PTimerQueue.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIPopUpHelp.h"

namespace {

struct HelpFixture : WidgetWindowFixture {
    HelpFixture()
    {
        element = AddToRoot(new UIElement(PRect{20, 20, 120, 60}, "tempo", kElementReceivesHover, 1,
                                          64000, 1, 64000, 0));
        window->SetPopUpHelpMode(2);
    }
    layer_info* Bubble() { return window->CountLayers() > 0 ? window->LayerAt(0) : nullptr; }

    UIElement* element = nullptr;
};

TEST(UIPopUpHelpTest, CheckShowsAFadingBubbleBesideThePointer)
{
    HelpFixture f;
    f.element->SetPopUpHelp("Tempo of the phrase");
    SendMove(f.window.get(), PPoint{50, 40}, 0);
    RunPopUpHelpCheck(f.window.get());
    EXPECT_TRUE(f.window->IsPopUpHelpShown());
    EXPECT_EQ(f.window->PopUpHelpElement(), f.element);
    layer_info* bubble = f.Bubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->flags, kHelpLayerFlags);
    // The fade starts from nothing; the task thread steps it under the window lock.
    ASSERT_TRUE(f.window->LockWindow());
    EXPECT_EQ(bubble->opacity, 0);
    f.window->UnlockWindow();
    EXPECT_EQ(bubble->element->Frame().left, 66);
    EXPECT_EQ(bubble->element->Frame().top, 56);
    EXPECT_EQ(f.window->CountTasks(), 1);

    // A second check while one is shown changes nothing.
    SendMove(f.window.get(), PPoint{50, 40}, 0);
    RunPopUpHelpCheck(f.window.get());
    EXPECT_EQ(f.window->CountLayers(), 1);
}

TEST(UIPopUpHelpTest, BubbleNearTheCornerIsPulledInside)
{
    HelpFixture f;
    f.element->SetFrame(PRect{300, 250, 400, 300});
    f.element->SetPopUpHelp("A help text long enough to reach past the right edge");
    SendMove(f.window.get(), PPoint{390, 290}, 0);
    RunPopUpHelpCheck(f.window.get());
    layer_info* bubble = f.Bubble();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->element->Frame().right, 400);
    EXPECT_EQ(bubble->element->Frame().bottom, 300);
}

TEST(UIPopUpHelpTest, NothingShowsWithoutHelpOrWhileEditing)
{
    const struct {
        const char* name;
        const char* help;
        int32 mode;
        bool editing;
    } cases[] = {
        {"empty help", "", 2, false},
        {"help off", "Tempo", 0, false},
        {"in-place edit open", "Tempo", 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelpFixture f;
        f.element->SetPopUpHelp(c.help);
        f.element->SetFlags(f.element->Flags() | kElementHasPopUpHelp);
        f.window->SetPopUpHelpMode(c.mode);
        if (c.editing)
            f.window->StartEditing(PRect{0, 0, 50, 20}, "text", "", nullptr, nullptr, false,
                                   nullptr, false, 0);
        SendMove(f.window.get(), PPoint{50, 40}, 0);
        RunPopUpHelpCheck(f.window.get());
        EXPECT_FALSE(f.window->IsPopUpHelpShown());
        EXPECT_EQ(f.window->CountLayers(), 0);
        if (c.editing)
            f.window->EndEditing(false);
    }
}

// The check looks where the window's events left the pointer: before any move, or once the
// pointer has left the window, it shows nothing.
TEST(UIPopUpHelpTest, TheCheckUsesTheLastPointerEvent)
{
    HelpFixture f;
    f.element->SetPopUpHelp("Tempo of the phrase");
    RunPopUpHelpCheck(f.window.get());
    EXPECT_FALSE(f.window->IsPopUpHelpShown());
    SendMove(f.window.get(), PPoint{50, 40}, 0);
    ASSERT_TRUE(f.window->LockWindow());
    f.window->HandlePointerLeft(50, -10);
    f.window->UnlockWindow();
    RunPopUpHelpCheck(f.window.get());
    EXPECT_FALSE(f.window->IsPopUpHelpShown());
    SendMove(f.window.get(), PPoint{60, 30}, 0);
    RunPopUpHelpCheck(f.window.get());
    EXPECT_TRUE(f.window->IsPopUpHelpShown());
}

TEST(UIPopUpHelpTest, ContentElementIsShownOnce)
{
    HelpFixture f;
    f.element->SetPopUpHelpElement(
        new UIElement(PRect{0, 0, 40, 20}, nullptr, 0, 1, 64000, 1, 64000, 0));
    f.element->SetFlags(f.element->Flags() | kElementHasPopUpHelp);
    SendMove(f.window.get(), PPoint{50, 40}, 0);
    RunPopUpHelpCheck(f.window.get());
    EXPECT_TRUE(f.window->IsPopUpHelpShown());
    EXPECT_EQ(f.element->PopUpHelpElement(), nullptr);
}

TEST(UIPopUpHelpTest, DelayChangeRetimesEveryWindow)
{
    LoadWidgetFonts();
    SetPopUpHelpDelay(1000);
    TestWindowPtr first(new TestPlatformWindow(100, 100));
    TestWindowPtr second(new TestPlatformWindow(100, 100));
    auto firstTimer = UIPopUpHelpTimer::Install(first.get());
    auto secondTimer = UIPopUpHelpTimer::Install(second.get());
    EXPECT_EQ(firstTimer->AppliedDelay(), 1024);
    SetPopUpHelpDelay(3000);
    firstTimer->Tick();
    secondTimer->Tick(); // the first window's tick must not have used up the change
    EXPECT_EQ(firstTimer->AppliedDelay(), 2048);
    EXPECT_EQ(secondTimer->AppliedDelay(), 2048);
    EXPECT_FALSE(firstTimer->Tick());
    SetPopUpHelpDelay(1000);
}

UIWindowBase* sStartedWindow = nullptr;
int32 sStartCount = 0;

void CountWindowStart(UIWindowBase* window)
{
    sStartedWindow = window;
    sStartCount++;
}

UIPlatformWindow* NewHeadlessWindow()
{
    return new UIPlatformWindow(PRect{0, 0, 120, 80}, "help", "help", 0, 0, nullptr, nullptr);
}

TEST(UIPopUpHelpTimerTest, EveryPlatformWindowRunsTheStartHookOnce)
{
    sStartedWindow = nullptr;
    sStartCount = 0;
    SetUIWindowStartFunction(&CountWindowStart);
    UIPlatformWindow* window = NewHeadlessWindow();
    EXPECT_EQ(sStartCount, 1);
    EXPECT_EQ(sStartedWindow, window);
    EXPECT_NE(window->RootElement(), nullptr);
    window->Quit();
    SetUIWindowStartFunction(nullptr);
    UIPlatformWindow* plain = NewHeadlessWindow();
    EXPECT_EQ(sStartCount, 1);
    plain->Quit();
    RegisterWidgetServices(); // the widget set's own hook back for the tests after this one
}

TEST(UIPopUpHelpTimerTest, WidgetServicesGiveEveryPlatformWindowItsHelpTimer)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    RegisterWidgetServices();
    UIPlatformWindow* window = NewHeadlessWindow();
    // The timer queue thread takes the new timer in at its next pass, one period on.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(window->TimerQueue()->Period() + 100000);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(window->TimerQueue()->CountTimers(), 1);
    clock.SetAdvanceOnSleep(true);
    window->Quit();
}

} // namespace
