// The flying text control on a platform window of the offscreen kit, whose event thread is
// the application thread: the kit editor joins the kit window, injected keys reach it and
// Enter ends the edit there, while the test thread reads the text meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KitFixture.h"
#include "TestPlatformWindow.h"
#include "framework/PSemaphore.h"
#include "platform/window/KitTextEditor.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/widgets/UIFlyingTextControl.h"

namespace {

// Keys reach the kit editor on the application thread after the pass Settle waits out: look
// until `ready` holds, for two seconds at most.
template <typename Ready> bool WaitFor(Ready ready)
{
    for (int32 i = 0; i < 2000; i++) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Runs `work` on the application thread, where the kit window lives, and waits for it.
void OnApplicationThread(KitFixture& fixture, std::function<void()> work)
{
    PSemaphore done;
    fixture.application->QueueDeferredCall(std::move(work), 0, &done);
    done.Acquire();
}

WindowEvent Key(int32 key)
{
    WindowEvent event;
    event.type = WindowEvent::Type::kKeyPressed;
    event.key = key;
    return event;
}

TEST(UIFlyingTextControlKitTest, KeysOnTheKitWindowEndTheEdit)
{
    const UIWindowBase::InPlaceEditorFactory previous = UIWindowBase::GetInPlaceEditorFactory();
    RegisterFlyingTextControl();
    {
        KitFixture fixture;
        UIPlatformWindow* window = fixture.OpenWindow(200, 100);
        std::mutex mutex;
        std::vector<std::string> ends;
        window->StartEditing(
            FrameOf(5, 5, 80, 20), "12", "",
            [&](PString text, bool accepted) {
                std::lock_guard<std::mutex> lock(mutex);
                ends.push_back(std::string(text.String()) +
                               (accepted ? " accepted" : " cancelled"));
            },
            nullptr, false, nullptr, false, 1);
        fixture.Settle();
        int32 editors = -1;
        bool focused = false;
        OnApplicationThread(fixture, [&] {
            editors = window->KitWindow() != nullptr ? window->KitWindow()->CountTextEditors() : -1;
            focused = editors > 0 && window->KitWindow()->FocusedTextEditor() != nullptr;
        });
        EXPECT_EQ(editors, 1);
        EXPECT_TRUE(focused);

        for (const int32 key : {int32('3'), int32('4'), kKitKeyBackspace}) {
            fixture.Inject(window, Key(key));
            const PString text = window->GetEditedText(); // the looper's side, meanwhile
            EXPECT_TRUE(text == "12" || text == "123" || text == "1234" || text == "");
        }
        EXPECT_TRUE(WaitFor([&] { return window->GetEditedText() == "123"; }));
        fixture.Inject(window, Key(kKitKeyEnter));
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !ends.empty();
        }));
        OnApplicationThread(fixture, [&] { editors = window->KitWindow()->CountTextEditors(); });
        EXPECT_EQ(editors, 0);
        EXPECT_EQ(window->EditingState(), 0);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(ends, (std::vector<std::string>{"123 accepted"}));
    }
    UIWindowBase::SetInPlaceEditorFactory(previous);
}

} // namespace
