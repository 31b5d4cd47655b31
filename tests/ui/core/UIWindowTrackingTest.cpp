// Pointer loops on a free-running manual clock (every sleep moves time by its own length),
// and the in-place editing states with a scripted editor.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SleepCountingClock.h"
#include "TestPlatformWindow.h"
#include "framework/PTime.h"
#include "ui/core/UIKeyboard.h"

namespace {

struct TrackFixture {
    TrackFixture() : useClock(&clock), window(new TestPlatformWindow(400, 300))
    {
        clock.SetAdvanceOnSleep(true);
    }
    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
};

TEST(UIWindowTrackingTest, DragStartsBeyondFivePixelsOrAfterAHold)
{
    const struct {
        const char* name;
        PPoint moveTo;
        int32 heldReads; // reads with the button held after the press
        bool drag;
    } cases[] = {
        {"released in place", PPoint{100, 100}, 3, false},
        {"5 px is no drag", PPoint{105, 95}, 3, false},
        {"6 px is a drag", PPoint{106, 100}, 3, true},
        {"6 px up is a drag", PPoint{100, 94}, 3, true},
        {"held still 1.3 s", PPoint{100, 100}, 325, true},
        {"held still 1.1 s", PPoint{100, 100}, 275, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackFixture f;
        f.window->AddSample(PPoint{100, 100}, 1);
        f.window->HoldAt(c.moveTo, c.heldReads);
        f.window->AddSample(c.moveTo, 0);
        EXPECT_EQ(f.window->WaitForDragStart(), c.drag);
    }
}

TEST(UIWindowTrackingTest, TrackMouseReportsOnlyMovesUntilRelease)
{
    TrackFixture f;
    f.window->HoldAt(PPoint{10, 10}, 3); // the start and two reads in place
    f.window->HoldAt(PPoint{12, 10}, 2);
    f.window->HoldAt(PPoint{15, 11}, 1);
    f.window->AddSample(PPoint{40, 40}, 0); // released: not reported
    std::vector<float> xs;
    f.window->TrackMouse(
        [&](PPoint p) {
            xs.push_back(p.x);
            EXPECT_TRUE(f.window->IsInTrackingLoop());
            EXPECT_EQ(f.window->TrackingDepth(), 1);
        },
        false);
    EXPECT_EQ(xs, (std::vector<float>{12, 15}));
    EXPECT_FALSE(f.window->IsInTrackingLoop());
    EXPECT_EQ(f.window->TrackingDepth(), 0);

    // A pointer that never moves is never reported; abort ends the loop after its call.
    TrackFixture still;
    still.window->HoldAt(PPoint{10, 10}, 20);
    still.window->AddSample(PPoint{10, 10}, 0);
    int32 calls = 0;
    still.window->TrackMouse([&](PPoint) { calls++; }, false);
    EXPECT_EQ(calls, 0);

    TrackFixture aborted;
    aborted.window->AddSample(PPoint{0, 0}, 1);
    for (int32 i = 1; i <= 10; i++)
        aborted.window->AddSample(PPoint{float(i), 0}, 1);
    aborted.window->AddSample(PPoint{11, 0}, 0);
    calls = 0;
    aborted.window->TrackMouse(
        [&](PPoint) {
            if (++calls == 2)
                aborted.window->AbortTracking();
        },
        false);
    EXPECT_EQ(calls, 2);
}

// The modifiers of the press that began a loop go stale while it runs: inside every loop the
// held modifiers are read from the keyboard, after it the press's are back.
TEST(UIWindowTrackingTest, PointerLoopsReadTheHeldModifiersLive)
{
    struct Keyboard : UIKeyboardState {
        bool IsKeyDown(UIStateKey key) override { return key == UIStateKey::Control; }
        bool IsLockOn(UIStateKey) override { return false; }
    } keyboard;
    UIKeyboardState* previous = SetKeyboardState(&keyboard);
    const EventModifiersScope press(kModifierShift);
    const struct {
        const char* name;
        std::function<void(TrackFixture&, int32*)> run; // the loop, noting what it read
    } loops[] = {
        {"TrackMouse",
         [](TrackFixture& f, int32* seen) {
             f.window->TrackMouse([&](PPoint) { *seen = GetHeldModifiers(); }, false);
         }},
        {"TrackMouseUntilRelease",
         [](TrackFixture& f, int32* seen) {
             f.window->TrackMouseUntilRelease([&](PPoint) {
                 *seen = GetHeldModifiers();
                 return 0;
             });
         }},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        TrackFixture f;
        f.window->HoldAt(PPoint{10, 10}, 2);
        f.window->HoldAt(PPoint{12, 10}, 2);
        f.window->AddSample(PPoint{12, 10}, 0);
        int32 seen = -1;
        loop.run(f, &seen);
        EXPECT_EQ(seen, kModifierControl);
        EXPECT_EQ(GetHeldModifiers(), kModifierShift);
    }
    SetKeyboardState(previous);
}

// A pointer loop on a thread where nothing else draws meanwhile (the platform allows drawing
// now there) shows what the press changed before it reads the pointer, and each move's
// change before the next move; elsewhere it leaves the drawing to the next pass.
TEST(UIWindowTrackingTest, TrackMouseShowsEachChangeBeforeTheNextMove)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        TrackFixture f;
        auto* root = new PaintElement(FrameOf(0, 0, 400, 300), kElementDrawsItself, 0xFFFFFFFF);
        f.window->SetRootElement(root, true, false);
        PaintElement* note =
            Adopt(root, new PaintElement(FrameOf(10, 10, 20, 20), kElementDrawsItself, 0xFF000001));
        note->SetFrame(FrameOf(10, 10, 20, 20));
        f.window->DrawWindowCallback();
        f.window->drawsImmediately = allowed;
        f.window->HoldAt(PPoint{10, 10}, 2);
        f.window->HoldAt(PPoint{12, 10}, 2);
        f.window->HoldAt(PPoint{15, 10}, 1);
        f.window->AddSample(PPoint{15, 10}, 0);
        note->color = 0xFF000002; // the press's change
        f.window->Invalidate(note->Frame());
        std::vector<uint32> seen; // the note's pixel as each move finds it
        f.window->TrackMouse(
            [&](PPoint) {
                seen.push_back(f.window->GetSurface()->PixelAt(15, 15));
                note->color++;
                f.window->Invalidate(note->Frame());
            },
            false);
        const std::vector<uint32> expected = allowed ? std::vector<uint32>{0xFF000002, 0xFF000003}
                                                     : std::vector<uint32>{0xFF000001, 0xFF000001};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(f.window->GetSurface()->PixelAt(15, 15), allowed ? 0xFF000004 : 0xFF000001);
        EXPECT_EQ(f.window->flushes, allowed ? 3 : 0);
        EXPECT_EQ(f.window->IsDirty(), !allowed);
    }
}

TEST(UIWindowTrackingTest, TrackUntilReleaseSleepsInTenMillisecondSlices)
{
    const struct {
        int32 wait;
        int64 gap; // microseconds between two calls
    } cases[] = {
        {50000, 50000},
        {59999, 50000},
        {9999, 0},
        {0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wait);
        TrackFixture f;
        f.window->HoldAt(PPoint{5, 5}, 100);
        f.window->AddSample(PPoint{5, 5}, 0);
        std::vector<int64> times;
        f.window->TrackMouseUntilRelease([&](PPoint) {
            times.push_back(PSystemTime());
            return times.size() < 3 ? c.wait : 1000000;
        });
        ASSERT_GE(times.size(), 3u);
        EXPECT_EQ(times[1] - times[0], c.gap);
        EXPECT_EQ(times[2] - times[1], c.gap);
        EXPECT_EQ(f.window->TrackingDepth(), 0);
    }
}

TEST(UIWindowTrackingTest, TrackUntilReleaseEndsWhenReleasedDuringItsWait)
{
    TrackFixture f;
    f.window->HoldAt(PPoint{5, 5}, 3);
    f.window->AddSample(PPoint{5, 5}, 0);
    int32 calls = 0;
    f.window->TrackMouseUntilRelease([&](PPoint) {
        calls++;
        return 100000; // ten slices, but the release comes at the third
    });
    EXPECT_EQ(calls, 1);
}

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

TEST(UIWindowTrackingTest, EditingEndsThroughEnterEscapeAndANewEdit)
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

TEST(UIWindowTrackingTest, EditEndedBeforeTheEditorExistsStillDeliversItsText)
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
TEST(UIWindowTrackingTest, AStartWhileAnEditClosesOpensAfterTheCloseWithoutWaiting)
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

TEST(UIWindowTrackingTest, QuitEndsTheEditAsCancelled)
{
    std::vector<std::string> log;
    {
        EditFixture f;
        f.Start("open", &log, "a");
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a:open:cancelled"}));
}

} // namespace
