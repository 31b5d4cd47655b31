// The two note drags the press handler starts: the move (time and pitch of the selected
// notes, with a hint naming the pitch under the pointer) and the resize (their lengths, and
// right after a note was created its pitch too). Each is a drag the window holds while it
// captures the pointer (UIDrag.h): the press sets it up and returns, every motion event is
// one step, drawn in the pass that brought it, and the end closes the edit. Both snap to
// GetSnap (Shift, as each event held it: tick by tick) and leave locked notes alone.
//
// The records name notes by index. Nothing inside a step reorders the lists, but between two
// events anything may run (a key's command, a message that makes the element show other
// instances): each step checks the edited-list generation, which every such change moves,
// and the records' bounds, and ends the drag before it touches a stale record.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/phrase/PhraseEditorPrivate.h"
#include "music/NoteNames.h"
#include "phrase/GridSnap.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIValueHintBubble.h"

using namespace phrase_editor;

namespace {

constexpr uint32 kInScaleHintColor = 0xffa0e080;
constexpr uint32 kOutOfScaleHintColor = 0xffffc0c0;
constexpr float kHintOffsetX = 16;
constexpr float kHintOffsetY = -12;
constexpr int32 kMinimumLength = 16;
constexpr int32 kDefaultDragEncoding = 3;
constexpr int32 kMaxPitchWindows = 4096; // chord segments one instance may span
constexpr int64 kWholeListFrom = -(int64(1) << 30);
constexpr int64 kWholeListTo = int64(1) << 30;

// An instance's working notes handed to TransposeNotePitches one chord window at a time, each
// window as a list of its own notes only. Over the whole list every window's pass looks at
// every note, so a phrase of a chord a bar cost bars times notes per drag step. Here the notes
// are ordered once by their grid start (position less timing offset, what a window holds them
// by) and a window's are found by bisection; the notes straddling the song's tick 0, which
// every window reaches, go into each. After its pass each note goes back to its place. A
// note's pitch, flags and range contribution depend on its own window alone, so the notes and
// the pitch range come out as from passes over the whole list.
class WindowedWorkingNotes {
public:
    explicit WindowedWorkingNotes(PhraseInstance& instance) : fInstance(instance)
    {
        const TArray<PhraseNoteEvent>& events = instance.workingNotes.events;
        for (int32 i = 0; i < events.Count(); i++) {
            const PhraseNoteEvent& event = events[i];
            if (event.IsFree())
                continue;
            const int64 songStart = int64(instance.position) + event.position;
            if (songStart < 0 && songStart + event.length > 0)
                fEveryWindow.push_back(i);
            else
                fByGridStart.push_back({GridStart(event), i});
        }
        std::sort(fByGridStart.begin(), fByGridStart.end());
    }

    // TransposeNotePitches(instance, start, length, chord, scale, true, true, true).
    void Transpose(int32 start, int32 length, const BasicChord* chord, const Scale* scale)
    {
        const int64 windowEnd = int64(start) + length;
        fIndexes.assign(fEveryWindow.begin(), fEveryWindow.end());
        auto at = std::lower_bound(fByGridStart.begin(), fByGridStart.end(),
                                   std::pair<int64, int32>{start, -1});
        for (; at != fByGridStart.end() && at->first < windowEnd; ++at)
            fIndexes.push_back(at->second);
        if (fIndexes.empty())
            return;
        TArray<PhraseNoteEvent>& events = fInstance.workingNotes.events;
        fWindow.MakeEmpty();
        fWindow.Reserve(int32(fIndexes.size()));
        for (const int32 i : fIndexes)
            fWindow.Add(events[i]);
        std::swap(events, fWindow);
        TransposeNotePitches(fInstance, start, length, chord, scale, true, true, true);
        std::swap(events, fWindow);
        for (size_t k = 0; k < fIndexes.size(); k++)
            events[fIndexes[k]] = fWindow[int32(k)];
    }

private:
    static int64 GridStart(const PhraseNoteEvent& event)
    {
        return int64(event.position) - event.timingOffset;
    }

    PhraseInstance& fInstance;
    std::vector<std::pair<int64, int32>> fByGridStart; // grid start, index in the list
    std::vector<int32> fEveryWindow;
    std::vector<int32> fIndexes;
    TArray<PhraseNoteEvent> fWindow;
};

PPoint HintPoint(PPoint pointer)
{
    return PPoint{pointer.x + kHintOffsetX, pointer.y + kHintOffsetY};
}

// How far a note ending at `end` may move right and still end inside its phrase: its list's
// length, or the definition's when the list carries none; no bound without either.
int64 MoveRoomToEnd(const PhraseInstance& instance, const PhraseNoteList& notes, int64 end)
{
    const int64 length = notes.length > 0 ? notes.length : instance.definition.length;
    return length > 0 ? length - end : int64(1) << 30;
}

// A moved start on the grid, unless the grid's nearest line lies past `latest` (the start at
// which the note reaches its phrase's end): then the line below, or the start itself.
int32 SnapInside(int64 wanted, int32 snap, int64 latest)
{
    const int32 tick = ClampTick(wanted);
    const int32 snapped = SnapToGrid(tick, snap);
    if (snapped <= latest)
        return snapped;
    const int32 below = SnapToGridFloor(tick, snap);
    return below <= latest && below >= 0 ? below : tick;
}

} // namespace

Track* PhraseEditorElement2::OwnerTrackOf(PhraseInstance* instance) const
{
    if (auto* track = dynamic_cast<Track*>(instance->track))
        return track;
    for (Track* track : fTracks) {
        if (track != nullptr && track->instances.HasItem(instance))
            return track;
    }
    return nullptr;
}

uint32 PhraseEditorElement2::HintColor(float x, int32 pitch) const
{
    const bool inScale = fScaleRanges.IsEmpty() ? fScale.ContainsNote(int16(pitch))
                                                : IsInScaleAt(XToTick(x, 1, false), pitch);
    return inScale ? kInScaleHintColor : kOutOfScaleHintColor;
}

BasicChord PhraseEditorElement2::ChordInForceAt(PhraseInstance& instance, int32 tick,
                                                const Scale** scale) const
{
    *scale = &fScale;
    BasicChord chord(fChord);
    Track* track = OwnerTrackOf(&instance);
    Song* song = track != nullptr ? track->song : nullptr;
    if (song != nullptr && song->Root() != nullptr) {
        SongFragment* fragment =
            FindFragmentClamped(song, ClampTick(int64(instance.position) + tick));
        if (fragment != nullptr) {
            if (const Scale* inForce = fragment->GetScale())
                *scale = inForce;
            if (const BasicChord* inForce = fragment->GetChord())
                chord = *inForce;
        }
    }
    chord.ResolveNotes(*scale);
    return chord;
}

void PhraseEditorElement2::ReencodePitch(PhraseInstance& instance, PhraseNoteEvent& note,
                                         int32 pitch) const
{
    // The note byte is 8-bit: a pitch beyond the MIDI range would wrap round.
    pitch = std::clamp(pitch, 0, 127);
    if ((note.flags & kNoteFixedPitch) == 0) {
        const int32 mode =
            HasFlag(kEditorUsesInstanceEncoding) ? instance.settingA : kDefaultDragEncoding;
        // Against the chord that sounds where the note lies: the one the track plays it by.
        const Scale* scale = nullptr;
        BasicChord chord = ChordInForceAt(instance, note.GridStart(), &scale);
        EncodedPitch encoded;
        EncodeNotePitch(mode, pitch, scale, &chord, encoded);
        ApplyEncodedPitch(encoded, note);
    } else {
        note.noteIndex = int8(std::clamp<int64>(int64(pitch) - instance.transposeAmount, 0, 127));
    }
    note.pitch = int16(pitch);
    note.flags |= kNoteSelected;
}

void PhraseEditorElement2::CommitDraggedInstances(const TList<PhraseInstance*>& instances)
{
    TList<Track*> rendered;
    for (PhraseInstance* instance : instances) {
        if (instance == nullptr)
            continue;
        const PhraseNoteList& notes = EditedNotes(*instance);
        if ((instance->definition.flags & kDefGenerated) != 0)
            instance->definition.flags |= kDefEditedByHand;
        else
            instance->FitToNotes(true);
        if (&notes != &instance->definition.notes)
            instance->definition.notes = notes;
    }
    BasicChord chord(fChord); // resolved once: an unresolved chord would compute nothing
    chord.ResolveNotes(&fScale);
    for (PhraseInstance* instance : instances) {
        if (instance == nullptr)
            continue;
        Track* track = OwnerTrackOf(instance);
        if (track == nullptr) {
            TransposeNotePitches(*instance, 0, instance->GetRootLength(), &chord, &fScale, false,
                                 true, true);
        } else if (!rendered.HasItem(track)) {
            track->RenderPhrases(false);
            UpdateTrackNotePitches(track);
            rendered.AddItem(track);
        }
    }
    NotesChanged();
}

void PhraseEditorElement2::UpdateTrackNotePitches(Track* track)
{
    if (track == nullptr || track->song == nullptr)
        return;
    Song* song = track->song;
    for (PhraseInstance* instance : track->instances) {
        if (instance == nullptr)
            continue;
        const int64 end = int64(instance->position) + instance->GetRootLength();
        SongFragment* window = FindFragmentClamped(song, instance->position);
        WindowedWorkingNotes notes(*instance);
        // Window by window, as the track renders: the first takes everything before it, the
        // last everything after it.
        for (int32 guard = 0; window != nullptr && guard < kMaxPitchWindows; guard++) {
            const Scale* scale = window->GetScale();
            const BasicChord* inForce = window->GetChord();
            BasicChord chord = inForce != nullptr ? *inForce : fChord;
            chord.ResolveNotes(scale);
            const bool first = guard == 0;
            const bool last = window->End() >= end || window->length <= 0;
            const int64 from = first ? kWholeListFrom : int64(window->start) - instance->position;
            const int64 to = last ? kWholeListTo : int64(window->End()) - instance->position;
            notes.Transpose(ClampTick(from), ClampTick(to - from), &chord, scale);
            if (last)
                break;
            window = FindSongFragmentAt(window->End(), song->Root(), -1);
        }
    }
    NotesChanged();
}

int32 PhraseEditorElement2::CollectDraggedNotes(TArray<SelectedNoteRecord>& records,
                                                TList<PhraseInstance*>& distinct, bool forMove)
{
    CollectSelectedNotes(records);
    for (SelectedNoteRecord& record : records) {
        PhraseNoteEvent& note = record.notes->events[record.index];
        if ((note.flags & kNoteFixedPitch) != 0 && note.semitones != 0) {
            note.noteIndex = int8(std::clamp(note.noteIndex + note.semitones, 0, 127));
            note.enteredPitch = note.noteIndex;
            note.semitones = 0;
        }
        record.initialValue =
            forMove ? ClampTick(int64(note.position) + record.instance->position) : note.length;
        record.initialPitch = note.pitch;
        if (!distinct.HasItem(record.instance))
            distinct.AddItem(record.instance);
    }
    return records.Count();
}

// ---- what both drags share ----
//
// The press's point, the records of the dragged notes and the generation they were collected
// at. A step first checks they still name notes; once they do not the drag lets go.

class PhraseEditorElement2::NoteDrag : public UIDrag {
protected:
    NoteDrag(PhraseEditorElement2* editor, PPoint start) : fEditor(editor), fStart(start) {}

    int32 Collect(bool moving)
    {
        fGeneration = fEditor->fListGeneration;
        return fEditor->CollectDraggedNotes(fRecords, fDistinct, moving);
    }
    // True (and the capture ended) when the lists moved on since the records were taken.
    bool LetGoIfStale()
    {
        bool stale = fEditor->EditedListsChangedSince(fGeneration);
        for (const SelectedNoteRecord& record : fRecords)
            stale = stale || record.index >= record.notes->events.Count();
        if (stale)
            Window()->EndPointerCapture(UIDragEnd::kCancelled); // its records are gone
        return stale;
    }

    PhraseEditorElement2* fEditor;
    PPoint fStart;
    TArray<SelectedNoteRecord> fRecords;
    TList<PhraseInstance*> fDistinct;
    uint32 fGeneration = 0;
};

// ---- the move ----
//
// The loop's locals are the drag's members: the notes collected at the press, the bounds of
// the move, the pitch it started from and the hint. Each motion moves every record from where
// it began (so a step never accumulates rounding), and the end sorts the pressed note's list
// and closes the edit with one undo step, whichever way the drag ended.

class PhraseEditorElement2::NoteMoveDrag : public NoteDrag {
public:
    NoteMoveDrag(PhraseEditorElement2* editor, PPoint start, PhraseNoteList* pressedList)
        : NoteDrag(editor, start), fPressedList(pressedList)
    {
    }
    ~NoteMoveDrag() override { CloseHint(); } // a drag dropped unheard leaves no hint behind

    // The selection and how far it may go; false when no note of it may move.
    bool Prepare()
    {
        if (Collect(true) == 0)
            return false;
        // A note moved past either end of its phrase would be dropped with the next render:
        // the move stops where the first selected note reaches the start or the last one the
        // end.
        for (int32 i = 0; i < fRecords.Count(); i++) {
            const SelectedNoteRecord& record = fRecords[i];
            const PhraseNoteEvent& note = record.notes->events[record.index];
            const int64 from = int64(record.initialValue) - record.instance->position;
            const int64 room = MoveRoomToEnd(*record.instance, *record.notes, from + note.length);
            fLowestDelta = i == 0 ? -from : std::max(fLowestDelta, -from);
            fHighestDelta = i == 0 ? room : std::min(fHighestDelta, room);
        }
        // A selection already reaching past an end may still be moved back inside.
        fLowestDelta = std::min<int64>(fLowestDelta, 0);
        fHighestDelta = std::max<int64>(fHighestDelta, 0);
        {
            const WindowLockScope lock(fEditor->EditorWindow());
            if (!lock.IsRefused())
                fStartPitch = fEditor->PitchAtY(fStart.y, true);
        }
        fLastX = fStart.x;
        fLastPitch = fStartPitch;
        return true;
    }

    void Started(const UIPointerSample&) override
    {
        fEditor->fMouseOperation = true;
        PPoint hintAt = HintPoint(fStart);
        const PString name = GetNoteNameWithOctave(fStartPitch, &fEditor->fScale, true);
        fHint.emplace(Window(), &hintAt, name.String(), fEditor->HintColor(fStart.x, fStartPitch),
                      nullptr);
    }

    void Moved(const UIPointerSample& sample) override
    {
        PhraseEditorElement2& e = *fEditor;
        const PPoint at = sample.point;
        if (LetGoIfStale())
            return;
        const int16 p = e.PitchAtY(at.y, false);
        if (p < 0)
            return;
        if (p != fStartPitch)
            fFollowPitch = true;
        if (at.x == fLastX && p == fLastPitch)
            return;
        fMoved = true;
        PPoint moved = HintPoint(at);
        fHint->MoveTo(&moved);
        if (!fCursorChanged) {
            e.SetCursor(kPhraseCursorHand);
            fCursorChanged = true;
        }
        fLastX = at.x;
        const PString name = GetNoteNameWithOctave(p, &e.fScale, true);
        fHint->SetText(name.String(), e.HintColor(at.x, p));
        const int64 delta =
            std::clamp<int64>(TruncateToInt32(double(at.x - fStart.x) / e.fZoom * 256.0),
                              fLowestDelta, fHighestDelta);
        const int32 snap = e.GetSnap(); // Shift as this motion's event held it
        for (const SelectedNoteRecord& record : fRecords) {
            PhraseNoteEvent& note = record.notes->events[record.index];
            const int64 from = int64(record.initialValue) - record.instance->position;
            note.position = SnapInside(from + delta, snap, from + fHighestDelta);
            if (fFollowPitch && record.initialPitch >= 0)
                e.ReencodePitch(*record.instance, note, record.initialPitch + (p - fStartPitch));
        }
        fLastPitch = p;
        e.CommitDraggedInstances(fDistinct);
        e.InvalidateEditorArea();
    }

    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        // The rows stay where they are: the next press must find the pitch the user sees.
        fEditor->InvalidateEditorArea();
        if (fCursorChanged)
            fEditor->SetCursor(kPhraseCursorArrow);
        CloseHint();
        if (!fEditor->EditedListsChangedSince(fGeneration) && fPressedList != nullptr)
            fPressedList->SortEvents();
        fEditor->fMouseOperation = false;
        if (fMoved)
            fEditor->FinishEdit(); // last: the document may show other instances after it
    }

private:
    void CloseHint()
    {
        UIWindowBase* window = fHint ? fHint->window : nullptr;
        if (window != nullptr && fHint->layer != 0 && window->LockWindow()) {
            window->CloseLayer(window->FindLayer(fHint->layer), true, false);
            window->UnlockWindow();
        }
        fHint.reset();
    }

    PhraseNoteList* fPressedList; // sorted at the end, unless the lists changed meanwhile
    int64 fLowestDelta = 0;
    int64 fHighestDelta = 0;
    int16 fStartPitch = 0;
    int16 fLastPitch = 0;
    float fLastX = 0;
    bool fMoved = false;
    bool fFollowPitch = false;
    bool fCursorChanged = false;
    std::optional<UIValueHintBubble> fHint; // open from the start to the end
};

std::unique_ptr<UIDrag> PhraseEditorElement2::MakeNoteMove(PPoint start, PhraseNoteList* pressed)
{
    if (TrackingWindow() == nullptr || !HasEditorObject())
        return nullptr;
    auto drag = std::make_unique<NoteMoveDrag>(this, start, pressed);
    if (!drag->Prepare())
        return nullptr;
    return drag;
}

// ---- the resize ----
//
// The selected notes' lengths follow the pointer (Ctrl, as the motion's event held it: every
// one the clicked note's new length); right after a note was created its pitch follows the
// rows too. The end closes the edit when anything changed, and always after a creation.

class PhraseEditorElement2::NoteResizeDrag : public NoteDrag {
public:
    NoteResizeDrag(PhraseEditorElement2* editor, PPoint start, PhraseInstance* clickedInstance,
                   int32 clickedIndex, bool justCreated)
        : NoteDrag(editor, start), fClickedInstance(clickedInstance), fClickedIndex(clickedIndex),
          fJustCreated(justCreated)
    {
    }

    void Prepare()
    {
        PhraseEditorElement2& e = *fEditor;
        e.ClearHoverMarkerAndRepaint();
        Collect(false);
        if (const PhraseNoteEvent* clicked = Clicked())
            fClickedLength = clicked->length;
        fLastX = fStart.x;
        fLastY = fStart.y;
        fStartPitch = e.PitchAtY(fStart.y, true);
        fLastPitch = fStartPitch;
        fPreviousPitch = fStartPitch;
    }

    void Started(const UIPointerSample&) override { fEditor->fMouseOperation = true; }

    void Moved(const UIPointerSample& sample) override
    {
        PhraseEditorElement2& e = *fEditor;
        const PPoint at = sample.point;
        if (LetGoIfStale())
            return;
        const int16 p = e.PitchAtY(at.y, true);
        if (p < 0)
            return;
        if (at.x != fLastX || p != fLastPitch) {
            fLastX = at.x;
            const int32 delta = TruncateToInt32(double(at.x - fStart.x) / e.fZoom * 256.0);
            if (delta != 0)
                fChanged = true;
            const int32 snap = e.GetSnap();
            const bool control = (sample.modifiers & kModifierControl) != 0;
            PhraseNoteEvent* clicked = Clicked();
            if (!control || clicked == nullptr) {
                for (const SelectedNoteRecord& record : fRecords)
                    record.notes->events[record.index].length =
                        LengthFrom(record.initialValue, delta, snap);
            } else {
                const int32 length = LengthFrom(fClickedLength, delta, snap);
                if (!clicked->IsLocked())
                    clicked->length = length;
                for (const SelectedNoteRecord& record : fRecords)
                    record.notes->events[record.index].length = length;
            }
            e.InvalidateEditorArea();
            fLastPitch = p;
        }
        if (fJustCreated && at.y != fLastY && !fRecords.IsEmpty()) {
            fLastY = at.y;
            const int16 q = e.PitchAtY(at.y, false);
            if (q >= 0 && q != fPreviousPitch) {
                fPreviousPitch = q;
                const SelectedNoteRecord& first = fRecords[0];
                PhraseNoteEvent& note = first.notes->events[first.index];
                if (first.initialPitch >= 0) {
                    e.ReencodePitch(*first.instance, note, first.initialPitch + (q - fStartPitch));
                    fChanged = true;
                }
                e.CommitDraggedInstances(fDistinct);
            }
        }
    }

    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fEditor->InvalidateEditorArea(); // the rows stay, as after a move
        fEditor->fMouseOperation = false;
        fEditor->RestoreCursor();
        if (fChanged || fJustCreated)
            fEditor->FinishEdit(); // last: the document may show other instances after it
    }

private:
    static int32 LengthFrom(int32 initial, int32 delta, int32 snap)
    {
        const int32 length = SnapToGrid(ClampTick(int64(initial) + delta), snap);
        return std::max(std::max(length, kMinimumLength), snap);
    }
    // The note the press was on, found again each time: nothing holds its address.
    PhraseNoteEvent* Clicked() const
    {
        if (fClickedInstance == nullptr || fClickedIndex < 0)
            return nullptr;
        TArray<PhraseNoteEvent>& events = fEditor->EditedNotes(*fClickedInstance).events;
        return fClickedIndex < events.Count() ? &events[fClickedIndex] : nullptr;
    }

    PhraseInstance* fClickedInstance;
    int32 fClickedIndex;
    bool fJustCreated;
    int32 fClickedLength = 0;
    float fLastX = 0;
    float fLastY = 0;
    int16 fStartPitch = 0;
    int16 fLastPitch = 0;
    int16 fPreviousPitch = 0;
    bool fChanged = false;
};

std::unique_ptr<UIDrag> PhraseEditorElement2::MakeNoteResize(PPoint start,
                                                             PhraseInstance* clickedInstance,
                                                             int32 clickedIndex, bool justCreated)
{
    if (TrackingWindow() == nullptr || !HasEditorObject())
        return nullptr;
    auto drag =
        std::make_unique<NoteResizeDrag>(this, start, clickedInstance, clickedIndex, justCreated);
    drag->Prepare();
    return drag;
}
