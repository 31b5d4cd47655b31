/*
 * Builds the window, view, editor and ruler that the timeline's tests work on, and feeds them
 * scripted mouse events and clock time. The constructor sets up the process-wide state first, then
 * the element tree, and last connects the tree to the scene's own fields and counters. The
 * destructor takes the window down before it puts that state back. Press and Drag send their
 * events through the window, RunTasksFor drives the window's task thread by the manual clock, and
 * WaitUntil polls in real time instead.
 */
#include "TimelineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "WidgetTestSupport.h"
#include "song/SongHost.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"

namespace {

void SetThemeColor(uint32 id, uint32 value)
{
    UIColorManager* manager = UIColorManager::Get();
    manager->SetEntry(id, value, "timeline test colour");
    manager->SetEntryValue(id, value);
}

} // namespace

bool HeldControlKey::IsKeyDown(UIStateKey key)
{
    // Every key but Control reads as up, even while `control` is set.
    return control && key == UIStateKey::Control;
}

// The scene owns `given` from here on and destroys it with itself. `clock` is declared before
// `useClock`, so it exists when its address is handed over and outlives the scoped override.
TimelineScene::TimelineScene(float zoom, int32 end, float width, TestPlatformWindow* given)
    : useClock(&clock), window(given != nullptr ? given : new TestPlatformWindow(1000, 400))
{
    LoadWidgetFonts();
    UIColorManager::Acquire(nullptr);
    using namespace timeline_colors;
    SetThemeColor(kTimelineBackgroundColor, kBackground);
    SetThemeColor(kTimelineRangeColor, kRange);
    SetThemeColor(kTimelineTextColor, kText);
    SetThemeColor(kTimelineRangeTextColor, kRangeText);
    SetThemeColor(kTimelineGridColor, kGrid);
    SetThemeColor(kTimelineRangeGridColor, kRangeGrid);
    SetThemeColor(kTimelineMarkerColor, kMarker);
    SetThemeColor(kTimelinePlayheadLineColor, kPlayheadLine);
    SetHostSignature(0);
    SetKeyboardState(&keys);
    UICursor::SetTo(CursorArrow, nullptr);
    clock.SetAdvanceOnSleep(true);

    window->SetRootElement(new UIElement(kLayoutLeaf, "root"), true, false);
    view = Adopt(window->RootElement(), new UITimelineView());
    chordsRow = Adopt(view, new UIElement(kLayoutRow, "chords"));
    optionsRow = Adopt(view, new UIElement(kLayoutRow, "options"));
    editor = Adopt(view, new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain));
    view->SetFrame(PRect{0, 0, width, kViewBottom});
    chordsRow->SetFrame(PRect{0, 0, width, kBandTop});
    optionsRow->SetFrame(PRect{0, kBandTop, width, kEditorTop});
    editor->SetFrame(PRect{0, kEditorTop, width, kViewBottom});
    editor->SetKeyColumnWidth(kKeyColumn);
    editor->SetTickRange(0, end);
    editor->SetMaximumZoom(800);
    editor->SetHorizontalZoom(zoom);
    editor->SetPlayheadMovedCallback([this](PhraseEditorElement2*) { playheadMoves++; });
    view->SetEditor(editor);
    view->SetChordsRow(chordsRow);
    view->SetKeyColumnWidth(kKeyColumn);
    ruler = view->Timeline();
    // The ruler gets the addresses of the scene's fields, so a test can set or read the range and
    // the snap on the scene itself.
    ruler->SetRange(&rangeEnabled, &rangeStart, &rangeEnd);
    ruler->SetSnap(&snap);
    ruler->SetRangeChangedCallback([this] { rangeChanges++; });
    view->LayOutContent();
}

TimelineScene::~TimelineScene()
{
    // A test may have stopped the clock. It must run again before the window goes, so that a
    // thread asleep on it can wake.
    clock.SetAdvanceOnSleep(true);
    window.reset();
    SetKeyboardState(nullptr);
    SetHostSignature(0);
    UICursor::SetTo(CursorArrow, nullptr);
    UIColorManager::Release();
}

// Coordinates are cut to whole pixels, so x 79.6 is sent as 79. The release carries no buttons, no
// modifiers and a click count of -1.
void TimelineScene::Press(PPoint at, int32 buttons, int32 clicks, int32 modifiers)
{
    MouseButtonEvent press{int32(at.x), int32(at.y), clicks, buttons, modifiers};
    window->HandleMouseButton(&press);
    MouseButtonEvent release{int32(at.x), int32(at.y), -1, 0, 0};
    window->HandleMouseButton(&release);
}

void TimelineScene::Drag(PPoint from, const std::vector<PPoint>& path, int32 buttons,
                         int32 modifiers)
{
    SendPress(window.get(), from, buttons, modifiers);
    PPoint at = from;
    for (const PPoint& point : path) {
        at = point;
        SendMove(window.get(), at, buttons, modifiers);
    }
    SendRelease(window.get(), at, modifiers);
}

void TimelineScene::RunTasksFor(int64 microseconds)
{
    // Every thread asleep on the clock now (the window's task thread, and any other of the
    // process's that sleeps on the clock under test) must be asleep again after each step:
    // only then has the task thread run what came due.
    EXPECT_TRUE(clock.WaitForSleepers(1)) << "the task thread never slept";
    // At least one, even if the wait above timed out: waiting for zero sleepers would hold at once
    // and check nothing.
    const int32 sleepers = std::max(1, clock.Sleepers());
    for (int64 left = microseconds; left > 0;) {
        // The last step is only what is left: two and a half periods run as two whole steps and a
        // half one.
        const int64 step = std::min<int64>(left, int64(UIWindowBase::kTaskPeriod));
        clock.Advance(step);
        left -= step;
        EXPECT_TRUE(clock.WaitForSleepers(sleepers)) << "the task thread never slept again";
    }
}

bool WaitUntil(const std::function<bool()>& condition)
{
    // The steady clock is real time, so the limit holds even while the clock under test stands
    // still.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
