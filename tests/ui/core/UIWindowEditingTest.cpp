// The in-place editing states with a scripted editor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SleepCountingClock.h"
#include "TestPlatformWindow.h"
#include "framework/PTime.h"
#include "ui/core/UIKeyboard.h"

namespace {

struct EditFixture {
    EditFixture() : window(new TestPlatformWindow(400, 300)) {}
    void Start(const char* text, std::vector<std::string>* log, const char* tag)
    {
        window->StartEditing(
            FrameOf(10, 10, 100, 20), text, "hint",
            [log, tag](PString result, bool accepted) {
                log->push_back(std::string(tag) + ":" + result.String() +
                               (accepted ? ":accepted" : ":cancelled"));
            },
            [log, tag](PString result, char key) {
                log->push_back(std::string(tag) + " key " + std::string(1, key));
            },
            false, nullptr, true, 1);
    }
    TestWindowPtr window;
};

TEST(UIWindowEditingTest, EditingEndsThroughEnterEscapeAndANewEdit)
{
    std::vector<std::string> log;
    EditFixture f;
    EXPECT_EQ(f.window->GetEditedText().String(), std::string());
    f.Start("first", &log, "a");
    EXPECT_EQ(f.window->EditingState(), 1);
    ASSERT_NE(f.window->lastEditor, nullptr);
    EXPECT_EQ(f.window->lastEditor->Setup().flags, (1u << 12) | (1u << 9) | 1u);
    EXPECT_TRUE(f.window->IsInTrackingLoop());
    f.window->lastEditor->Type("first!", '!');
    EXPECT_EQ(f.window->GetEditedText().String(), std::string("first!"));

    // A new edit delivers the open one's text, accepted, before it opens.
    f.Start("second", &log, "b");
    EXPECT_EQ(log, (std::vector<std::string>{"a key !", "a:first!:accepted"}));
    EXPECT_EQ(f.window->editorsClosed, 1);

    f.window->lastEditor->PressEscape();
    EXPECT_EQ(log.back(), "b:second:cancelled");
    EXPECT_EQ(f.window->EditingState(), 0);
    EXPECT_FALSE(f.window->IsInTrackingLoop());
    EXPECT_EQ(f.window->GetEditedText().String(), std::string());

    f.Start("third", &log, "c");
    f.window->lastEditor->PressEnter();
    EXPECT_EQ(log.back(), "c:third:accepted");
    EXPECT_EQ(f.window->platformEditingEnds, (std::vector<bool>{true, false, true}));

    // Ending with no edit open does nothing.
    const size_t entries = log.size();
    f.window->EndEditing(true);
    EXPECT_EQ(log.size(), entries);
}

TEST(UIWindowEditingTest, EditEndedBeforeTheEditorExistsStillDeliversItsText)
{
    std::vector<std::string> log;
    EditFixture f;
    f.window->editorsAvailable = false; // the platform has no editor (yet)
    f.Start("typed", &log, "a");
    f.window->EndEditing(false);
    EXPECT_EQ(log, (std::vector<std::string>{"a::cancelled"}));
    EXPECT_EQ(f.window->EditingState(), 0);
}

// A start that comes while an edit is closing (here from inside the close, as the closing
// editor's own call may bring one) waits for nothing: it is kept and opens once the close
// has delivered its text. A second one kept meanwhile replaces the first, which ends
// accepted with its text as an open edit does when another starts.
TEST(UIWindowEditingTest, AStartWhileAnEditClosesOpensAfterTheCloseWithoutWaiting)
{
    PManualClock clock;
    clock.SetAdvanceOnSleep(true);
    SleepCountingClock counting;
    counting.HandOnTo(&clock);
    ScopedClockForTesting useCounting(&counting);
    std::vector<std::string> log;
    EditFixture f;
    f.Start("first", &log, "a");
    TestEditor* first = f.window->lastEditor;
    ASSERT_NE(first, nullptr);
    int32 states = -1;
    first->onForceClose = [&] {
        states = f.window->EditingState();
        f.Start("second", &log, "b");
        f.Start("third", &log, "c");
    };
    first->PressEnter();
    EXPECT_EQ(states, 2);
    EXPECT_EQ(counting.SleepsHere(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"b:second:accepted", "a:first:accepted"}));
    EXPECT_EQ(f.window->EditingState(), 1);
    EXPECT_EQ(f.window->editorsClosed, 1); // the first; the new one is open
    ASSERT_NE(f.window->lastEditor, nullptr);
    EXPECT_EQ(std::string(f.window->lastEditor->Setup().text.String()), "third");
    f.window->lastEditor->PressEscape();
    EXPECT_EQ(log.back(), "c:third:cancelled");
    EXPECT_EQ(f.window->EditingState(), 0);
}

TEST(UIWindowEditingTest, QuitEndsTheEditAsCancelled)
{
    std::vector<std::string> log;
    {
        EditFixture f;
        f.Start("open", &log, "a");
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a:open:cancelled"}));
}

} // namespace
