// The glide of the phrase editor's rows after a wheel turn, run by a real window's task
// thread (this file also runs under ThreadSanitizer): it moves the rows while the velocity
// decays and ends by itself, and an editor that goes away while it glides is not touched.
#include <gtest/gtest.h>

#include <functional>

#include "PhraseEditorTestSupport.h"
#include "TestPlatformWindow.h"
#include "phrase/PhraseInstance.h"

namespace {

class PhraseEditorGlideTest : public PhraseEditorTest {
protected:
    void SetUp() override
    {
        PhraseEditorTest::SetUp();
        window.reset(new TestPlatformWindow(800, 400));
        root = new UIElement(kLayoutLeaf, "root");
        window->SetRootElement(root, true, false);
        editor = MakeMainEditor().release();
        root->AddChild(editor);
        editor->SetFrame(PRect{0, 0, 800, 400});
        owner.window = window.get();
        editor->SetOwnerEditor(&owner);
        instance = MakeInstance(0, 4096);
        editor->AddPhraseInstance(instance.get());
        editor->SetFixedLowPitch(48);
        editor->SetFixedRowHeight(16);
        editor->SetRowHeight(16);
        editor->FitPitchRangeToNotes();
    }
    void TearDown() override
    {
        window.reset();
        PhraseEditorTest::TearDown();
    }
    bool WaitUntil(const std::function<bool()>& done)
    {
        return WaitUnderWindowLock(window.get(), done, 5);
    }

    TestWindowPtr window;
    UIElement* root = nullptr;
    PhraseEditorElement2* editor = nullptr; // owned by root
    TestEditorObject owner;
    std::unique_ptr<PhraseInstance> instance;
};

TEST_F(PhraseEditorGlideTest, TheTaskThreadGlidesTheRowsAndStops)
{
    editor->MouseWheel(PPoint{100, 100}, 1, 0);
    ASSERT_TRUE(WaitUntil([&] { return !editor->IsScrollAnimationRunning(); }));
    ASSERT_TRUE(window->LockWindow());
    // One kick glides 14 pixels towards the higher pitches (see the wheel tests).
    EXPECT_EQ((editor->FixedLowPitch() - 48) * 16 - editor->VerticalOffset(), 14);
    EXPECT_FLOAT_EQ(editor->ScrollVelocity(), 0);
    window->UnlockWindow();
    EXPECT_TRUE(WaitUntil([&] { return window->CountTasks() == 0; }));
}

TEST_F(PhraseEditorGlideTest, AnEditorThatGoesWhileItGlidesIsLeftAlone)
{
    editor->MouseWheel(PPoint{100, 100}, 1, 0);
    ASSERT_TRUE(window->LockWindow());
    root->RemoveChild(editor);
    delete editor;
    editor = nullptr;
    window->UnlockWindow();
    EXPECT_TRUE(WaitUntil([&] { return window->CountTasks() == 0; }));
}

} // namespace
