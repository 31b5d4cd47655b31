/*
 * Drives a phrase editor inside a scripted window, so that a test names ticks and pitches and
 * reads the notes back as short strings. A gesture keeps the live keyboard in step with the
 * modifiers its events carry, and replays its motions only when the press captured the pointer.
 * The editor shows one loose phrase instance or, after AttachDocument, a document whose note
 * commands EditorViews forwards to that same editor. FixView must follow whatever refits the
 * pitches, or the coordinate helpers miss their rows.
 */
#include "PhraseEditorEditingSupport.h"

#include <cmath>
#include <cstdio>

#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/Track.h"

namespace editing_test {

// Two ticks share a pixel: tick 256 lies at 80 + 128 = 208, while an odd tick falls on a half
// pixel, which Gesture hands straight to the element.
float XOf(int32 tick)
{
    return kNoteAreaX + float(tick) / 2.0f;
}

// Rows count upward from the frame's bottom: pitch 48 gives 400 - 1 - 16 + 8 = 391, and pitch 60,
// twelve rows higher, gives 199.
float YOf(int32 pitch)
{
    return kFrameBottom - 1 - kRow * float(pitch - kLowPitch + 1) + kRow / 2;
}

PPoint At(int32 tick, int32 pitch)
{
    return PPoint{XOf(tick), YOf(pitch)};
}

// ---- keys and pointer ----

ScriptedKeys::ScriptedKeys() : fPrevious(SetKeyboardState(this)) {}

ScriptedKeys::~ScriptedKeys()
{
    // Without this the installed keyboard state would still point at the destroyed object.
    SetKeyboardState(fPrevious);
}

bool ScriptedKeys::IsKeyDown(UIStateKey key)
{
    switch (key) {
    case UIStateKey::Shift:
    case UIStateKey::LeftShift:
        return (held & kModifierShift) != 0;
    case UIStateKey::Control:
    case UIStateKey::LeftControl:
        return (held & kModifierControl) != 0;
    case UIStateKey::Alt:
    case UIStateKey::LeftAlt:
        return (held & kModifierAlt) != 0;
    default:
        return false;
    }
}

// ---- the views ----

void EditorViews::SetEditorShownRange(int32 from, int32 to)
{
    editor->SetTickRange(from, to);
}

void EditorViews::FitPitchRangeToNotes()
{
    editor->FitPitchRangeToNotes();
}

void EditorViews::ShowEditorSong(Song* song)
{
    if (!showsSongTrack || song == nullptr || song->CountTracks() == 0)
        return;
    // A new song's track has its notes but not their pitches until it renders.
    song->TrackAt(0)->RenderPhrases(false);
    editor->ShowTrack(song->TrackAt(0));
    editor->UpdateTrackNotePitches(song->TrackAt(0));
}

// Logged before it is forwarded, as the delete is, so a test can check the order of the two.
void EditorViews::CopySelectedNotes(std::vector<PhraseNoteList>& clipboard)
{
    calls.push_back("copy");
    editor->CopySelectedNotes(clipboard);
}

void EditorViews::DeleteSelectedNotes()
{
    calls.push_back("delete");
    editor->DeleteSelectedNotes();
}

void EditorViews::SelectAllNotes()
{
    editor->SelectAllNotes();
}

void EditorViews::DeselectAllNotes()
{
    editor->DeselectAllNotes();
}

void EditorViews::MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic)
{
    editor->MoveSelectedNotes(ticks, steps, chromatic);
}

void EditorViews::QuantizeSelectedNotes(int32 grid)
{
    editor->QuantizeSelectedNotes(grid);
}

int32 EditorViews::EditorCursorTick()
{
    return editor->PlayheadTick();
}

int32 EditorViews::EditorMode()
{
    return editor->Mode();
}

void EditorViews::NotifySelectionListener(int32 noteIndex)
{
    editor->CallSectionCallback(noteIndex);
}

void EditorViews::InvalidateEditor()
{
    editor->Invalidate();
}

// ---- the fixture ----

void EditingTest::SetUp()
{
    PhraseEditorTest::SetUp();
    clock.SetAdvanceOnSleep(true);
    // Installed before the window and the editor exist and removed after Quit in TearDown, so both
    // live wholly under the manual clock.
    useClock = std::make_unique<ScopedClockForTesting>(&clock);
    window = new ScriptWindow(800, 400);
    root = new UIElement(kLayoutLeaf, "root");
    window->SetRootElement(root, true, false);
    editor = MakeMainEditor().release();
    root->AddChild(editor);
    editor->SetFrame(PRect{0, 0, 800, kFrameBottom});
    editor->SetTickRange(0, 4096);
    editor->SetSnap(64);
    owner.window = window;
    editor->SetOwnerEditor(&owner);
    editor->SetEditFinishedCallback([this] { finished++; });
    editor->SetSectionCallback([this](int32 index) { sections.push_back(index); });
    editor->SetContextMenuCallback([this](bool empty, PPoint at) { menus.push_back({empty, at}); });
    instance = MakeInstance(0, 4096);
    editor->AddPhraseInstance(instance.get());
    FixView();
}

void EditingTest::TearDown()
{
    if (document != nullptr) {
        // The document lets go of the views while the editor they point to still exists; Quit
        // below deletes that editor.
        document->SetViews(nullptr);
        document->Release();
        document = nullptr;
    }
    window->Quit(); // deletes the tree with the editor
    window = nullptr;
    useClock.reset();
    PhraseEditorTest::TearDown();
}

// The fixed low pitch and row height go in before the fit, which takes them over what the notes
// would give.
void EditingTest::FixView()
{
    editor->SetFixedLowPitch(kLowPitch);
    editor->SetFixedRowHeight(kRow);
    editor->SetVerticalOffset(0);
    editor->FitPitchRangeToNotes();
}

void EditingTest::Press(PPoint point, int32 modifiers, std::vector<PPoint> path, int32 clicks,
                        int32 button)
{
    std::vector<ScriptWindow::Step> steps;
    for (const PPoint& step : path)
        steps.push_back({step, button, modifiers});
    Gesture(point, button, clicks, modifiers, steps, modifiers);
}

void EditingTest::Script(PPoint point, int32 modifiers, std::vector<ScriptWindow::Step> steps,
                         int32 clicks)
{
    Gesture(point, 1, clicks, modifiers, steps, 0);
}

void EditingTest::Gesture(PPoint point, int32 button, int32 clicks, int32 modifiers,
                          const std::vector<ScriptWindow::Step>& steps, int32 releaseModifiers)
{
    // The gesture holds the window lock, as one batch of events would: a drag's hold task
    // (whose clock runs free here) waits behind it instead of racing the release.
    const bool locked = window->LockWindow();
    const PPoint last = steps.empty() ? point : steps.back().point;
    keys.held = modifiers;
    // The press, and the events of a press that captured the pointer. A double-click goes to
    // the element itself (the window's road counts clicks from its own last press), and so
    // does a point between pixels, which no event carries.
    if (clicks > 1 || point.x != std::floor(point.x) || point.y != std::floor(point.y))
        editor->MouseDown(point, button, clicks, modifiers);
    else
        SendPress(window, point, button, modifiers, clicks);
    // Capture is read once, after the press: if no drag began, neither the motions nor a release
    // are sent. If the hook ends the drag midway, the remaining events still go out.
    if (window->HasPointerCapture()) {
        for (size_t i = 0; i < steps.size(); i++) {
            // The hook still sees the keys of the event before, and its count includes the motion
            // about to be sent: three steps give 3, 2, 1.
            if (window->beforeMove)
                window->beforeMove(steps.size() - i);
            keys.held = steps[i].modifiers;
            SendMove(window, steps[i].point, steps[i].buttons, steps[i].modifiers);
        }
        keys.held = releaseModifiers;
        SendRelease(window, last, releaseModifiers);
    }
    keys.held = 0;
    if (locked)
        window->UnlockWindow();
}

// MouseMoved takes no modifiers, so the element can learn them only from the scripted keyboard,
// held just for this call.
void EditingTest::Hover(PPoint point, int32 modifiers)
{
    keys.held = modifiers;
    editor->MouseMoved(point, kTransitInside, nullptr);
    keys.held = 0;
}

// The first edited instance is dereferenced unchecked, so the editor must be showing one. With a
// song track this is the song's copy, not the list DocumentNotes returns.
PhraseNoteList& EditingTest::Notes() const
{
    return editor->EditedNotes(*editor->FirstEditedInstance());
}

int32 EditingTest::Add(int32 position, int32 length, int32 pitch, uint32 flags)
{
    return AddNote(Notes(), position, length, int16(pitch), flags);
}

// Free slots are skipped, so a string's place can differ from the note's index in events. A
// selected note at 256, 128 ticks long, of pitch 60 reads 256:128:60*.
std::vector<std::string> DescribeNotes(const PhraseNoteList& notes)
{
    std::vector<std::string> out;
    for (const PhraseNoteEvent& note : notes.events) {
        if (note.IsFree())
            continue;
        char text[64];
        std::snprintf(text, sizeof text, "%d:%d:%d%s", note.position, note.length, note.pitch,
                      note.IsSelected() ? "*" : "");
        out.emplace_back(text);
    }
    return out;
}

std::vector<std::string> EditingTest::Shown() const
{
    return Describe(Notes());
}

void EditingTest::AttachDocument(bool songTrack)
{
    holder = std::make_unique<RTSongRendererHandler>(RTSongRendererHandler::Options{false, false});
    document = new KestrovaContext(&contextRoot, holder.get(), nullptr);
    // The views are filled in before the document gets them, since the reset may already call back
    // through them.
    views.editor = editor;
    views.showsSongTrack = songTrack;
    editor->ClearPhraseInstances();
    document->SetViews(&views);
    owner.document = document;
    document->ResetDocument(true); // an empty phrase of 4096 ticks with a fitting chord
    if (!songTrack)
        editor->AddPhraseInstance(document->Phrase());
    // The views can pass on a new tick range or pitch fit during the reset, so both are set again
    // last.
    editor->SetTickRange(0, 4096);
    FixView();
}

PhraseNoteList& EditingTest::DocumentNotes() const
{
    return document->Phrase()->workingNotes;
}

} // namespace editing_test
