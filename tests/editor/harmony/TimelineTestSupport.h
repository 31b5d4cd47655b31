// TimelineTestSupport.h — the scene the timeline's tests share: a scripted window holding a
// timeline view with a chords row, an options row and a main phrase editor placed by hand, a
// theme whose ruler colours are known, and the process-wide state (clock, cursor, host
// signature, keyboard) put back when the scene goes.
#pragma once

#include <functional>
#include <vector>

#include "TestPlatformWindow.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/PTime.h"
#include "ui/core/UIKeyboard.h"

// The ruler colours the scene registers: opaque and distinct, so a pixel tells which layer
// wrote it.
namespace timeline_colors {
constexpr uint32 kBackground = 0xFF101820;
constexpr uint32 kRange = 0xFF405080; // lightened when drawn
constexpr uint32 kText = 0xFFF0F0F0;
constexpr uint32 kRangeText = 0xFF080808;
constexpr uint32 kGrid = 0xFF909090;
constexpr uint32 kRangeGrid = 0xFF303030;
constexpr uint32 kMarker = 0xFFA0B0C0;
constexpr uint32 kPlayheadLine = 0xFFE04010; // what entry 0x1D0000 resolves to here
} // namespace timeline_colors

// The Ctrl key held or not, as the live keyboard state reports it.
class HeldControlKey : public UIKeyboardState {
public:
    bool IsKeyDown(UIStateKey key) override;
    bool IsLockOn(UIStateKey) override { return false; }
    bool control = false;
};

// A 1000 x 400 window; the view spans (0, 0) to (width, 300): the chords row 0..20, the options
// row 20..44 (the ruler's band) and the editor from 44 down. The editor is the main screen's
// (mode 2, its flags: a 1-pixel margin and the 6-pixel gap) with a key column of 72 pixels,
// so tick 0 lies at x 79 before any scroll. The clock runs free unless a test stops it (a
// test of the ruler's drags' repeats or hold stops it, so that they come when it says).
struct TimelineScene {
    static constexpr float kKeyColumn = 72;
    static constexpr float kBandTop = 20;
    static constexpr float kEditorTop = 44;
    static constexpr float kViewBottom = 300;

    explicit TimelineScene(float zoom = 64, int32 end = 4096, float width = 800,
                           TestPlatformWindow* window = nullptr);
    ~TimelineScene();

    // Press and release at a point through the window's event road.
    void Press(PPoint at, int32 buttons = 1, int32 clicks = 1, int32 modifiers = 0);
    // A press at `from`, a motion event to each point of `path` with the button held, then the
    // release at the last point (at the press without a path). The ruler's drags capture the
    // pointer at the press and hear the motion.
    void Drag(PPoint from, const std::vector<PPoint>& path, int32 buttons = 1, int32 modifiers = 0);
    // With the clock stopped (SetAdvanceOnSleep(false)): moves it on by `microseconds`, a
    // window task period at a time, each time waiting until the window's task thread has run
    // what came due and sleeps again.
    void RunTasksFor(int64 microseconds);
    float Y() const { return kBandTop + 4; }      // in the zoom area (the band's upper half)
    float LowY() const { return kEditorTop - 3; } // below it
    float X(int32 tick) const { return ruler->TickToX(tick); }

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UITimelineView* view = nullptr;
    UITimeline* ruler = nullptr;
    PhraseEditorElement2* editor = nullptr;
    UIElement* chordsRow = nullptr;
    UIElement* optionsRow = nullptr;
    HeldControlKey keys;
    bool rangeEnabled = false;
    int32 rangeStart = 0;
    int32 rangeEnd = 0;
    int32 snap = 64;
    int32 rangeChanges = 0;
    int32 playheadMoves = 0;
};

// Waits in real time (up to 10 s) until `condition` holds; false on time-out.
bool WaitUntil(const std::function<bool()>& condition);
