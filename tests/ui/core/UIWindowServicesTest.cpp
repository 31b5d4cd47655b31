// The start-up wiring: the hooks the lower layers call through, once registered.
#include <gtest/gtest.h>

#include "TestPlatformWindow.h"
#include "framework/PApplication.h"
#include "framework/PTime.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIWindowServices.h"

namespace {

// Counts the application wakes it is asked for.
class WakingWindow : public TestPlatformWindow {
public:
    WakingWindow() : TestPlatformWindow(50, 50) { nativeHandle = 0xABC; }
    void WakeApplicationThread(PApplication* application) override { wakes++; }
    int32 wakes = 0;
};

TEST(UIWindowServicesTest, WakeGoesToTheWindowWithThatHandle)
{
    std::unique_ptr<WakingWindow, QuitWindow> window(new WakingWindow);
    ApplicationFolders folders;
    PApplication application(folders);
    WakeApplicationWindow(0xABC, kRunDueCallsMessage, &application);
    EXPECT_EQ(window->wakes, 1);
    WakeApplicationWindow(0xDEF, kRunDueCallsMessage, &application); // none: to the looper
    EXPECT_EQ(window->wakes, 1);
    EXPECT_TRUE(UIWindowBase::WithLiveWindow(0xABC, [](UIWindowBase*) {}));
    EXPECT_FALSE(UIWindowBase::WithLiveWindow(0xDEF, [](UIWindowBase*) {}));
}

TEST(UIWindowServicesTest, QueuedCallsOfAQuitWindowAreDropped)
{
    ApplicationFolders folders;
    PApplication application(folders);
    int32 ran = 0;
    UIWindowBase* window = new UIWindowBase(FrameOf(0, 0, 10, 10), "queued", 0, 0, 0);
    window->SetApplication(&application);
    window->RunOnApplicationThread([&] { ran++; });
    application.RunDueCalls();
    EXPECT_EQ(ran, 1);
    window->RunOnApplicationThread([&] { ran++; });
    window->Quit();
    application.RunDueCalls();
    EXPECT_EQ(ran, 1);
}

TEST(UIWindowServicesTest, RegistrationFeedsTheElementBase)
{
    RegisterWindowServices();
    EXPECT_EQ(UIScaledFontSize(1), 12); // the font manager's size: no offset here
    EXPECT_EQ(UIScaledFontSize(2), 24);
    SetUIFontSizeFunction(nullptr);
    SetDeferredCallWake(nullptr);
}

} // namespace

// A call that comes through the queue (a dialog's result, say) may change what the
// application shows as much as the user's input: the pass that ran one tells the kit's event
// handler too, and a pass that ran none does not.
TEST(UIWindowServicesTest, AKitPassThatRanADeferredCallTellsTheEventHandler)
{
    ApplicationFolders folders;
    PApplication application(folders);
    UIApplicationKit kit(&application, UIApplicationKit::Backend::kOffscreen);
    int32 handled = 0;
    kit.SetEventHandler([&handled] { handled++; });
    kit.Dispatch();
    EXPECT_EQ(handled, 0) << "nothing queued";

    int32 ran = 0;
    application.QueueDeferredCall([&ran] { ran++; });
    kit.Dispatch();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(handled, 1);
    kit.Dispatch();
    EXPECT_EQ(handled, 1) << "the queue is empty again";

    application.QueueDeferredCall([&ran] { ran++; }, PSystemTime() + 60'000'000);
    kit.Dispatch();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(handled, 1) << "a call not yet due ran nothing";
}
