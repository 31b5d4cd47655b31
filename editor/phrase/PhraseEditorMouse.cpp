// The phrase editor's pointer handling: the press dispatch (key column, notes, empty space),
// note creation, split and join, deletion by double-click, the rubber band, the hover cursor
// and marker, and the commit that every edit ends with.
//
// A press on a note or on empty space decides at once what it does and returns: a drag it
// starts (a move, a resize, the new note's length, the wait of a Ctrl press) is handed to the
// window, which captures the pointer and feeds it the motion events (PhraseEditorDrags.cpp;
// the key column's and the rubber band's drags are here). Between two
// events anything may run and change what the element shows (the document shows a new
// song's track after every finished edit): the drags watch the edited-list generation and
// stop touching their records once it moved, and every edit calls FinishEdit last, after its
// list work is done.
//
// What a press on a note does:
//
//   press                 | note unselected                 | note selected
//   plain                 | select it alone, then move/resize| move or resize the selection
//   Ctrl, released at once| toggle it                       | toggle it
//   Ctrl, dragged         | toggle it, then move            | duplicate the selection, move
//   double-click          | (first click selected it)       | delete it
//   Alt                   | select it alone, split or join  | split or join
//   right button          | select it (alone unless Ctrl)   | context menu
#include <algorithm>
#include <cmath>
#include <memory>

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/phrase/PhraseEditorPrivate.h"
#include "framework/PTime.h"
#include "phrase/GridSnap.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "song/Track.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"

using namespace phrase_editor;

namespace {

constexpr float kRubberMinimumSize = 8;
constexpr float kAutoScrollRightZone = 32;
constexpr int32 kDefaultSnap = 64;
constexpr int32 kOutsideSnap = 256;
constexpr int32 kMinimumNewLength = 16;

bool HasModifier(int32 modifiers, int32 bit)
{
    return (modifiers & bit) != 0;
}

// The grid width of the hover marker: the snap without Shift's override.
int32 MarkerSnap(int32 snap, bool hasEditor)
{
    if (!hasEditor)
        return kOutsideSnap;
    if (snap == 0)
        return kDefaultSnap;
    return snap < 0 ? kOutsideSnap : snap;
}

} // namespace

// ---- window helpers ----

UIWindowBase* PhraseEditorElement2::TrackingWindow() const
{
    if (auto* own = dynamic_cast<UIWindowBase*>(Window()))
        return own;
    return dynamic_cast<UIWindowBase*>(EditorWindow());
}

void PhraseEditorElement2::SetCursor(int32 shape)
{
    if (UICursor::CurrentShape() != CursorShape(shape))
        UICursor::SetTo(CursorShape(shape), TrackingWindow());
}

void PhraseEditorElement2::RestoreCursor()
{
    // UICursor::Restore queues SetTo on the application thread, which is where presses run:
    // queued from there it would run at once inside the queue's own call and wait on the
    // queue's gate it already holds. SetTo may be called from any thread.
    if (UIWindowBase* window = TrackingWindow())
        UICursor::SetTo(CursorShape(window->SavedCursorShape()), window);
}

void PhraseEditorElement2::InvalidateEditorArea()
{
    if (UIWindowInterface* window = Window())
        window->Invalidate(Frame());
}

void PhraseEditorElement2::ClearHoverMarkerAndRepaint()
{
    const PRect old{fHoverLeft - 1, fHoverTop - 1, fHoverRight + 1, fHoverBottom + 1};
    const bool shown = fHoverTop != 0 || fHoverBottom != 0;
    ClearHoverMarker();
    fHoverTick = -1;
    fHoverPitch = -1;
    if (shown) {
        if (UIWindowInterface* window = Window())
            window->Invalidate(old);
    }
}

int32 PhraseEditorElement2::GetSnap() const
{
    if ((GetHeldModifiers() & kModifierShift) != 0)
        return 1;
    if (!HasEditorObject())
        return kOutsideSnap;
    if (fSnap == 0)
        return kDefaultSnap;
    return fSnap < 0 ? kOutsideSnap : fSnap;
}

int16 PhraseEditorElement2::PitchAtY(float y, bool rangeChecked) const
{
    const PRect& frame = Frame();
    if (rangeChecked && (y < frame.top + fMargin || y > frame.bottom - fMargin))
        return -1;
    const double rows = (double(frame.bottom) - fMargin - fVerticalOffset - y) / fRowHeight;
    return int16(fShownLow + TruncateToInt32(rows));
}

void PhraseEditorElement2::SetDragScrollView(UIElement* view, float keyColumnWidth)
{
    fDragScrollView = view;
    fDragScrollKeyWidth = keyColumnWidth;
}

// ---- commit and the document ----

void PhraseEditorElement2::CommitInstance(PhraseInstance* instance)
{
    // A playing song follows the edit when the document swaps in the finished phrase (its
    // operation frame does it under the renderer holder's lock, see FinishEdit); the songs
    // the renderers play are theirs, and marking them from here would race the audio thread.
    TList<PhraseInstance*> one;
    one.AddItem(instance);
    CommitDraggedInstances(one);
}

void PhraseEditorElement2::FinishEdit()
{
    KestrovaContext* document = fOwnerEditor != nullptr ? fOwnerEditor->Document() : nullptr;
    if (document != nullptr && document->Phrase() != nullptr) {
        PhraseInstance* shown = FirstEditedInstance();
        PhraseInstance* phrase = document->Phrase();
        if (shown != nullptr && shown != phrase) {
            phrase->workingNotes = EditedNotes(*shown);
            phrase->workingNotes.length = EditedLength(*shown);
        }
        document->TakeSnapshot(kPhraseEditorEditOperation, 1, 1);
        document->FinishOperation(false); // the rows stay where the user sees them
        document->CommitToHistory();
    }
    CallEditFinished();
}

// ---- the press dispatch ----

void PhraseEditorElement2::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (fMode != kEditingModeMain || HasFlag(kEditorFixedBlockColor))
        return;
    // The window hands presses over without its lock. The press holds it to the end, drags
    // included, so that no other thread sees the notes half edited; the thread that runs the
    // press also draws while it drags, and the lock is recursive.
    const WindowLockScope lock(Window());
    PhraseEditor_HandleLeftRightClick(point, buttons, clicks, modifiers);
}

bool PhraseEditorElement2::KeyColumnContains(float x) const
{
    if (!HasFlag(kEditorShowsKeys) || !HasFlag(kEditorKeysTakeClicks) || HasFlag(kEditorSingleRow))
        return false;
    float x0 = Frame().left;
    if (HasFlag(kEditorPinnedKeys) && Parent() != nullptr) {
        UIElement* view = Parent();
        if ((view->Flags() & kElementScrollStateInParent) != 0 && view->Parent() != nullptr)
            view = view->Parent();
        const float scroll = view->ScrollState() != nullptr ? view->ScrollState()->offset.x : 0;
        x0 += scroll + 1 - (HasFlag(kEditorNoteAreaGap) ? 6.0f : 0.0f);
    }
    return x >= x0 && x < x0 + fKeyColumnWidth;
}

void PhraseEditorElement2::PhraseEditor_HandleLeftRightClick(PPoint point, int32 button,
                                                             int32 clicks, int32 modifiers)
{
    if (!HasEditorObject())
        return;
    if (KeyColumnContains(point.x)) {
        HandleKeyColumnPress(point, button, clicks);
        return;
    }
    const NoteHit hit = FindNoteAt(point);
    if (hit.found && hit.index >= 0)
        PressOnNote(point, button, clicks, modifiers, hit);
    else if (!hit.found)
        PressOnEmptySpace(point, button, modifiers);
}

// A press in the key column with the primary button: the rows follow the pointer up and down
// (with Ctrl or Alt, as each motion's event held them, the rows grow taller or shorter a step
// a motion instead) until the drag ends, however it ends.
class PhraseEditorElement2::KeyColumnDrag : public UIDrag {
public:
    KeyColumnDrag(PhraseEditorElement2* editor, float y) : fEditor(editor), fLastY(y) {}

    void Moved(const UIPointerSample& at) override
    {
        if (at.point.y == fLastY)
            return;
        if ((at.modifiers & (kModifierControl | kModifierAlt)) != 0)
            fEditor->ZoomRows(at.point.y > fLastY ? -1 : 1);
        else
            fEditor->ScrollPitchBy(int32(at.point.y - fLastY));
        fEditor->FitPitchRangeToNotes();
        fLastY = at.point.y;
        fEditor->InvalidateEditorArea();
    }

    void Ended(const UIPointerSample&, UIDragEnd) override { fEditor->RestoreCursor(); }

private:
    PhraseEditorElement2* fEditor;
    float fLastY;
};

void PhraseEditorElement2::HandleKeyColumnPress(PPoint point, int32 button, int32 clicks)
{
    if (clicks > 1 || button != 1) {
        fFixedLowPitch = -1;
        fFixedRowHeight = -1.0f;
        fRefitPending = true;
        Invalidate();
        FitPitchRangeToNotes();
        return;
    }
    UIWindowBase* window = TrackingWindow();
    if (window == nullptr)
        return;
    SetCursor(kPhraseCursorRowDrag);
    window->CapturePointer(this, std::make_unique<KeyColumnDrag>(this, point.y));
}

// What a press on a note found, kept while a Ctrl press waits to tell a click from a drag.
struct PhraseEditorElement2::NotePress {
    PPoint point;
    int32 button = 1;
    int32 clicks = 1;
    int32 modifiers = 0;
    NoteHit hit;
    uint32 generation = 0; // of the edited lists at the press
};

// A Ctrl press on a note waits to be told from a click: released before the pointer went 5
// pixels from the press or the button was held 1.2 s, it was a click (the note's selection
// toggles); otherwise it becomes the drag its press chose, from where the pointer is then.
class PhraseEditorElement2::NotePressDrag : public UIDrag {
public:
    NotePressDrag(PhraseEditorElement2* editor, const NotePress& press)
        : fEditor(editor), fPress(press)
    {
        SetStartDistance(kDefaultStartDistance);
        SetHoldToStart(kDefaultHoldToStart);
    }

    void Started(const UIPointerSample&) override
    {
        if (std::unique_ptr<UIDrag> next = fEditor->ContinueNotePress(fPress, true))
            HandOver(std::move(next));
        else
            Window()->EndPointerCapture(UIDragEnd::kCancelled); // the press did all it does
    }

    void Ended(const UIPointerSample&, UIDragEnd how) override
    {
        if (!IsStarted() && how == UIDragEnd::kReleased)
            fEditor->ContinueNotePress(fPress, false); // a click: it never drags
    }

private:
    PhraseEditorElement2* fEditor;
    NotePress fPress;
};

void PhraseEditorElement2::PressOnNote(PPoint point, int32 button, int32 clicks, int32 modifiers,
                                       const NoteHit& hit)
{
    if (hit.index >= EditedNotes(*hit.instance).events.Count())
        return;
    NotePress press{point, button, clicks, modifiers, hit, fListGeneration};
    UIWindowBase* window = TrackingWindow();
    if (HasModifier(modifiers, kModifierControl) && window != nullptr) {
        window->CapturePointer(this, std::make_unique<NotePressDrag>(this, press));
        return;
    }
    // Without a window a Ctrl press is a click: nothing could follow it.
    std::unique_ptr<UIDrag> drag = ContinueNotePress(press, false);
    if (drag != nullptr) // it was made for the window: a drag needs one
        window->CapturePointer(this, std::move(drag));
}

std::unique_ptr<UIDrag> PhraseEditorElement2::ContinueNotePress(const NotePress& press,
                                                                bool dragged)
{
    if (EditedListsChangedSince(press.generation))
        return nullptr; // the press's note is no longer where it was
    PhraseInstance* instance = press.hit.instance;
    PhraseNoteList& notes = EditedNotes(*instance);
    const int32 index = press.hit.index;
    if (index >= notes.events.Count())
        return nullptr;
    const bool alt = HasModifier(press.modifiers, kModifierAlt);
    bool handled = false;
    bool selected = notes.events[index].IsSelected();

    const auto toggle = [&] {
        notes.events[index].flags ^= kNoteSelected;
        CallSectionCallback(index);
    };
    if (HasModifier(press.modifiers, kModifierControl)) {
        if (selected) {
            if (!dragged) {
                toggle();
                handled = true;
            }
        } else {
            handled = !dragged;
            toggle();
        }
    } else if (!selected) {
        DeselectAllNotes();
        SelectNote(instance, index);
        CallSectionCallback(index);
    }
    selected = notes.events[index].IsSelected();
    InvalidateEditorArea();

    if (press.button != 1) {
        CallContextMenu(false, press.point);
        return nullptr;
    }

    const bool resize = press.hit.onRightEdge && !alt;
    if (resize && press.clicks == 1 && !handled) {
        std::unique_ptr<UIDrag> drag = MakeNoteResize(press.point, instance, index, false);
        if (drag != nullptr)
            SetCursor(kPhraseCursorResize);
        return drag;
    }
    if (!selected || handled)
        return nullptr;
    if (press.clicks == 2 && !alt) {
        if (notes.events[index].IsLocked()) // deleting skips locked notes
            return nullptr;
        notes.events.RemoveAt(index);
        CommitInstance(instance);
        InvalidateEditorArea();
        FinishEdit();
        return nullptr;
    }
    if (alt) {
        SplitOrJoin(instance, index, press.point.x);
        FinishEdit();
        return nullptr;
    }
    if (HasModifier(press.modifiers, kModifierControl)) {
        const WindowLockScope lock(EditorWindow());
        notes.DuplicateSelected();
        NotesChanged();
    }
    std::unique_ptr<UIDrag> move = MakeNoteMove(press.point, &notes);
    if (move == nullptr)
        notes.SortEvents(); // as a move's end would have (the duplicates among them)
    return move;
}

void PhraseEditorElement2::SplitOrJoin(PhraseInstance* instance, int32 index, float x)
{
    PhraseNoteList& notes = EditedNotes(*instance);
    const PhraseNoteEvent& note = notes.events[index];
    const int32 t = XToTick(x, GetSnap(), false);
    const int64 s = int64(instance->position) + note.position;
    const int64 e = s + note.length;
    if (s < t && t < e) {
        const WindowLockScope lock(EditorWindow());
        notes.SplitEventAt(index, ClampTick(int64(t) - instance->position));
    } else if (t == s) {
        notes.JoinWithNeighbour(index, true);
    } else if (t == e) {
        notes.JoinWithNeighbour(index, false);
    }
    notes.SortEvents();
    CommitInstance(instance);
    InvalidateEditorArea();
}

void PhraseEditorElement2::PressOnEmptySpace(PPoint point, int32 button, int32 modifiers)
{
    if (button != 1) {
        CallContextMenu(true, point);
        return;
    }
    if (HasModifier(modifiers, kModifierControl)) {
        DeselectAllNotes();
        InvalidateEditorArea();
        HandleRubberSelection(point, &PhraseEditorElement2::RubberSelectionCallback);
        return;
    }
    // The notes the press deselects and the one it makes are drawn again, not the roll: the
    // press's first frame shows them before the edit's operation runs.
    const ShownNotesRecord shown = RecordShownNotes();
    DeselectAllNotes();
    CreateNoteAt(point, InvalidateChangedNotes(*shown));
}

void PhraseEditorElement2::CreateNoteAt(PPoint point, ShownNotesRecord shown)
{
    SetCursor(kPhraseCursorPencil);
    const int32 snap = GetSnap();
    const int32 tick = XToTick(point.x, snap, true);
    const int16 pitch = PitchAtY(point.y, true);
    PhraseInstance* instance = FirstEditedInstance();
    if (uint16(pitch) > 127 || instance == nullptr) {
        RestoreCursor();
        return;
    }
    PhraseNoteEvent note; // velocity factor 1.0, velocity 255 by default
    note.position = ClampTick(int64(tick) - instance->position);
    note.length = std::max(snap, kMinimumNewLength);
    note.pitch = pitch;
    note.enteredPitch = 0;
    // Relative to the chord that sounds where the note is drawn, so that it plays the pitch
    // of the row it was drawn on.
    EncodedPitch encoded;
    const Scale* scale = nullptr;
    BasicChord chord = ChordInForceAt(*instance, note.position, &scale);
    EncodeNotePitch(instance->settingA, pitch, scale, &chord, encoded);
    ApplyEncodedPitch(encoded, note);
    PhraseNoteList& notes = EditedNotes(*instance);
    const int32 index = notes.InsertEvent(note, false);
    DeselectAllNotes();
    SelectNote(instance, index);
    CommitInstance(instance);
    InvalidateChangedNotes(*shown);
    // The new note's length and pitch follow the pointer until the release, which closes the
    // edit (the drag's end); without a window to follow it in, it is closed now.
    if (std::unique_ptr<UIDrag> drag = MakeNoteResize(point, nullptr, -1, true)) {
        TrackingWindow()->CapturePointer(this, std::move(drag)); // its end closes the edit
        return;
    }
    RestoreCursor();
    FinishEdit();
}

// ---- the rubber band ----

// The band starts with the first motion that leaves the press's x: a corner at the press, the
// other 8 pixels away, then wherever the pointer goes (never nearer the first corner than 8
// pixels along either axis), scrolling the view while it is held near the view's edges. Its
// end, whatever ends it, takes the band to the end's point without scrolling, reports it and
// clears it; the callback hears 0 at the start, 1 at every change and 2 at the end.
class PhraseEditorElement2::RubberBandDrag : public UIDrag {
public:
    RubberBandDrag(PhraseEditorElement2* editor, PPoint start, RubberCallback callback)
        : fEditor(editor), fStart(start), fCallback(callback)
    {
    }

    void Moved(const UIPointerSample& at) override
    {
        if (!fBanding) {
            if (at.point.x == fStart.x)
                return;
            Begin();
        }
        Step(at.point, true);
    }

    void Ended(const UIPointerSample& at, UIDragEnd) override
    {
        PhraseEditorElement2& e = *fEditor;
        if (fBanding) {
            Step(at.point, false);
            e.fMouseOperation = false;
            Report(2);
            e.ClearRubberBand();
            e.fRubberX2 = -1;
            e.Invalidate();
        }
        e.CallSectionCallback(-1);
    }

private:
    void Begin()
    {
        PhraseEditorElement2& e = *fEditor;
        fBanding = true;
        e.SetCursor(kPhraseCursorArrow);
        const float x1 = fStart.x - e.Frame().left;
        const float y1 = fStart.y;
        e.SetRubberBand(x1, y1, x1 + kRubberMinimumSize, y1 + kRubberMinimumSize);
        e.Invalidate();
        Report(0);
        fLastX = x1;
        fLastY = y1;
        e.fMouseOperation = true;
    }
    void Step(PPoint at, bool held)
    {
        PhraseEditorElement2& e = *fEditor;
        const auto pushAway = [](float value, float corner) {
            if (value > corner - kRubberMinimumSize && value < corner + kRubberMinimumSize)
                return value < corner ? corner - kRubberMinimumSize : corner + kRubberMinimumSize;
            return value;
        };
        const float x = at.x - e.Frame().left;
        const bool scrolled = held && e.AutoScrollWhileDragging(at.x);
        if (x != fLastX || at.y != fLastY) {
            e.fRubberX2 = pushAway(x, e.fRubberX1);
            e.fRubberY2 = pushAway(at.y, e.fRubberY1);
            e.Invalidate();
            Report(1);
            fLastX = x;
            fLastY = at.y;
        } else if (scrolled) {
            e.Invalidate();
        }
    }
    void Report(int32 phase)
    {
        PhraseEditorElement2& e = *fEditor;
        if (fCallback != nullptr)
            fCallback(&e, phase, e.fRubberX1, e.fRubberY1, e.fRubberX2, e.fRubberY2);
    }

    PhraseEditorElement2* fEditor;
    PPoint fStart;
    RubberCallback fCallback;
    bool fBanding = false;
    float fLastX = 0;
    float fLastY = 0;
};

bool PhraseEditorElement2::HandleRubberSelection(PPoint start, RubberCallback callback)
{
    UIWindowBase* window = TrackingWindow();
    if (window == nullptr) {
        CallSectionCallback(-1);
        return false;
    }
    return window->CapturePointer(this, std::make_unique<RubberBandDrag>(this, start, callback));
}

void PhraseEditorElement2::RubberSelectionCallback(PhraseEditorElement2* editor, int32 phase, float,
                                                   float, float, float)
{
    if (editor != nullptr)
        editor->SelectNotesInRubberBand(phase);
}

void PhraseEditorElement2::SelectNotesInRubberBand(int32 phase)
{
    (void)phase;
    PhraseInstance* instance = FirstEditedInstance();
    if (instance == nullptr || fRubberX1 < 0)
        return;
    const float left = Frame().left;
    int32 t0 = XToTick(left + fRubberX1, 0, false);
    int32 t1 = XToTick(left + fRubberX2, 0, false);
    if (t0 > t1)
        std::swap(t0, t1);
    const int16 p1 = PitchAtY(fRubberY1, false);
    const int16 p2 = PitchAtY(fRubberY2, false);
    const int16 low = std::min(p1, p2);
    const int16 high = std::max(p1, p2);
    // The band is drawn in the view's ticks; the notes count from their instance's start.
    for (PhraseNoteEvent& note : EditedNotes(*instance).events) {
        if (note.IsFree() || note.pitch < 0)
            continue;
        const int64 start = int64(instance->position) + note.position;
        const bool inside =
            note.pitch >= low && note.pitch <= high && start + note.length >= t0 && start <= t1;
        note.flags = inside ? note.flags | kNoteSelected : note.flags & ~kNoteSelected;
    }
}

bool PhraseEditorElement2::AutoScrollWhileDragging(float x)
{
    UIElement* view = fDragScrollView;
    if (view == nullptr || view->ScrollState() == nullptr)
        return false;
    const UIScrollState* state = view->ScrollState();
    const PRect& frame = view->Frame();
    const float left = frame.left;
    const float right = frame.right;
    const float s = state->offset.x;
    float scrolled = s;
    if (x < left + fDragScrollKeyWidth) {
        scrolled = std::max(0.0f, s - std::floor((left + fDragScrollKeyWidth - x) / 2));
    } else if (x > right - kAutoScrollRightZone) {
        const float limit = std::max(0.0f, state->content.Width() - (right - left));
        scrolled = std::min(s + std::floor((x - (right - kAutoScrollRightZone)) / 2), limit);
    }
    if (scrolled == s)
        return false;
    view->ScrollTo(PPoint{scrolled, state->offset.y}, true);
    return true;
}

// ---- hover ----

void PhraseEditorElement2::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    (void)drag; // a drag across the element hovers as the pointer alone does
    if (transit == kTransitEntered) {
        if (fMode == kEditingModeMain) {
            fHoverDashed = false;
            SetCursor(kPhraseCursorPencil);
            fPencilCursor = true;
        }
        return;
    }
    if (transit == kTransitExited) {
        if (fPencilCursor) {
            SetCursor(kPhraseCursorArrow);
            fPencilCursor = false;
        }
        ClearHoverMarkerAndRepaint();
        Invalidate();
        return;
    }
    if (fRubberX1 >= 0 || fMouseOperation || fMode != kEditingModeMain)
        return;
    HoverAt(point);
}

void PhraseEditorElement2::HoverAt(PPoint point)
{
    const PRect& frame = Frame();
    if (KeyColumnContains(point.x) && point.y >= frame.top && point.y <= frame.bottom) {
        ClearHoverMarkerAndRepaint();
        SetCursor(kPhraseCursorArrow);
        fPencilCursor = false;
        return;
    }
    const int32 live = GetModifierKeys();
    const bool control = HasModifier(live, kModifierControl);
    const bool alt = HasModifier(live, kModifierAlt);
    const NoteHit hit = FindNoteAt(point);
    if (!(alt && hit.found)) {
        if (control) {
            SetCursor(kPhraseCursorArrow);
            fPencilCursor = false;
            fHoverDashed = false;
        } else if (hit.found) {
            SetCursor(hit.onRightEdge ? kPhraseCursorResize : kPhraseCursorHand);
            fPencilCursor = false;
        } else {
            SetCursor(kPhraseCursorPencil);
            fPencilCursor = true;
            fHoverDashed = false;
        }
    }
    const int32 tick = XToTick(point.x, GetSnap(), !alt);
    const int16 pitch = PitchAtY(point.y, true);
    bool dashed = false;
    if (alt && hit.found && hit.instance != nullptr && hit.index >= 0) {
        const PhraseNoteList& notes = EditedNotes(*hit.instance);
        if (hit.index < notes.events.Count()) {
            const PhraseNoteEvent& note = notes.events[hit.index];
            const int64 s = int64(hit.instance->position) + note.position;
            const int64 e = s + note.length;
            if (s < tick && tick < e) {
                SetCursor(kPhraseCursorScissors);
            } else if (notes.CanJoinWithNeighbour(hit.index, tick == s)) {
                SetCursor(kPhraseCursorGlue);
            } else {
                ClearHoverMarkerAndRepaint();
                SetCursor(kPhraseCursorArrow);
                return;
            }
            fPencilCursor = false;
            dashed = true;
        }
    }
    if (control || (hit.found && !alt)) {
        ClearHoverMarkerAndRepaint();
        return;
    }
    if (tick == fHoverTick && pitch == fHoverPitch && dashed == fHoverDashed)
        return;
    ClearHoverMarkerAndRepaint();
    fHoverTick = tick;
    fHoverPitch = pitch;
    const float left = TickToX(tick);
    const float bottom = float(RoundHalfUp(double(frame.bottom) - fMargin - fVerticalOffset -
                                           double(pitch - fShownLow) * fRowHeight));
    const float top = bottom - std::max(fRowHeight, 1.0f);
    const float right =
        left + std::floor(float(MarkerSnap(fSnap, HasEditorObject())) * fZoom / 256.0f);
    SetHoverMarker(top, bottom, left, right, dashed);
    if (UIWindowInterface* window = Window())
        window->Invalidate(PRect{left - 1, top - 1, right + 1, bottom + 1});
}
