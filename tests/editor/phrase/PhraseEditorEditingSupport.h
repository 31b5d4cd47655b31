// PhraseEditorEditingSupport.h — the main phrase editor in a scripted window, for the tests of
// editing by pointer and keys: gestures whose steps carry the modifier keys held with them,
// a manual clock (the drags' holds cost no time), an owner that stands for the editor object,
// and a real document context whose views forward the note commands to the editor the way
// the main screen does.
//
// The view is fixed so that a tick and a pitch name one pixel: the note area starts at x 80
// (frame left 0, margin 1, key column 72, gap 6, one more margin), 2 ticks per pixel (128
// pixels per quarter note), rows of 16 pixels with pitch 48 in the bottom row of a 400-pixel
// frame.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PhraseEditorTestSupport.h"
#include "TestPlatformWindow.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/Context.h"
#include "framework/PTime.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "ui/core/UIKeyboard.h"

namespace editing_test {

constexpr float kNoteAreaX = 80;
constexpr float kFrameBottom = 400;
constexpr float kRow = 16;
constexpr int16 kLowPitch = 48;

// The window point of a tick (a pixel's left edge) and the middle of a pitch's row.
float XOf(int32 tick);
float YOf(int32 pitch);
PPoint At(int32 tick, int32 pitch);
// The notes as "position:length:pitch" with a "*" for selected ones, in list order.
std::vector<std::string> DescribeNotes(const PhraseNoteList& notes);

// The keyboard the element reads live (GetModifierKeys): what the current sample says.
class ScriptedKeys : public UIKeyboardState {
public:
    ScriptedKeys();
    ~ScriptedKeys() override;
    ScriptedKeys(const ScriptedKeys&) = delete;
    ScriptedKeys& operator=(const ScriptedKeys&) = delete;
    bool IsKeyDown(UIStateKey key) override;
    bool IsLockOn(UIStateKey) override { return false; }
    int32 held = 0;

private:
    UIKeyboardState* fPrevious;
};

// The scripted window a gesture drives by its event handlers, with a hook between the events.
class ScriptWindow : public TestPlatformWindow {
public:
    struct Step {
        PPoint point;
        int32 buttons;
        int32 modifiers;
    };
    ScriptWindow(int32 width, int32 height) : TestPlatformWindow(width, height) {}
    // Called before every motion of a gesture with the number of motions still to come: what
    // a message handled between two events may do meanwhile.
    std::function<void(size_t pending)> beforeMove;
};

// The main screen's side of the document, reduced to the editor: the note commands go to the
// editor, and a new preview song is shown by its first track, rendered, when `showsSongTrack`
// is set (the element then edits the song's copy of the phrase), else the editor keeps
// showing the document's own phrase instance.
class EditorViews : public KestrovaContextViews {
public:
    PhraseEditorElement2* editor = nullptr;
    bool showsSongTrack = false;
    std::vector<std::string> calls;

    void SetEditorShownRange(int32 from, int32 to) override;
    void FitPitchRangeToNotes() override;
    void ShowEditorSong(Song* song) override;
    void CopySelectedNotes(std::vector<PhraseNoteList>& clipboard) override;
    void DeleteSelectedNotes() override;
    void SelectAllNotes() override;
    void DeselectAllNotes() override;
    void MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic) override;
    void QuantizeSelectedNotes(int32 grid) override;
    int32 EditorCursorTick() override;
    int32 EditorMode() override;
    void NotifySelectionListener(int32 noteIndex) override;
    void InvalidateEditor() override;
};

// The main editor in a 800 x 400 frame of a scripted window, showing one instance of its
// own (`instance`, 4096 ticks at position 0, C major) with an owner; no document unless
// AttachDocument is called.
class EditingTest : public PhraseEditorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A press at `point` whose button stays held through `path` and is released at its end
    // (at the last point, or at the press point without a path).
    void Press(PPoint point, int32 modifiers = 0, std::vector<PPoint> path = {}, int32 clicks = 1,
               int32 button = 1);
    // A press with its own keys, then the script's steps as motions (the button held), then
    // a release where the script ended.
    void Script(PPoint point, int32 modifiers, std::vector<ScriptWindow::Step> steps,
                int32 clicks = 1);
    // Both of the above: a press through the window's event road, then the steps as motion
    // events to the drag the press handed the window; released at the last point.
    void Gesture(PPoint point, int32 button, int32 clicks, int32 modifiers,
                 const std::vector<ScriptWindow::Step>& steps, int32 releaseModifiers);
    // Moves the hover over the editor with the keys held.
    void Hover(PPoint point, int32 modifiers = 0);
    // A note in the shown instance's edited list; its index.
    int32 Add(int32 position, int32 length, int32 pitch, uint32 flags = kNoteFixedPitch);
    PhraseNoteList& Notes() const;
    std::vector<std::string> Shown() const; // the shown notes, as DescribeNotes writes them
    static std::vector<std::string> Describe(const PhraseNoteList& notes)
    {
        return DescribeNotes(notes);
    }
    // Restores the fixed view after something refitted it.
    void FixView();

    // The document road: a real context whose views forward to the editor; the editor then
    // shows the document's phrase (or, with `songTrack`, its preview song's first track).
    void AttachDocument(bool songTrack);
    PhraseNoteList& DocumentNotes() const;

    PManualClock clock;
    std::unique_ptr<ScopedClockForTesting> useClock;
    ScriptedKeys keys;
    ScriptWindow* window = nullptr; // quit in TearDown
    UIElement* root = nullptr;
    PhraseEditorElement2* editor = nullptr; // owned by root
    TestEditorObject owner;
    std::unique_ptr<PhraseInstance> instance;
    int32 finished = 0;
    std::vector<int32> sections;
    std::vector<std::pair<bool, PPoint>> menus;

    Context contextRoot{nullptr, "plugin"};
    std::unique_ptr<RTSongRendererHandler> holder;
    EditorViews views;
    KestrovaContext* document = nullptr;
};

} // namespace editing_test
