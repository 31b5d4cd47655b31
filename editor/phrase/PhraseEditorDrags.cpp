// The two note drags the press handler starts: the move (time and pitch of the selected
// notes, with a hint naming the pitch under the pointer) and the resize (their lengths, and
// right after a note was created its pitch too). Both run on the window's looper thread
// inside TrackMouse until the button is released, snap to GetSnap (Shift: tick by tick) and
// leave locked notes alone.
//
// The records name notes by index. Nothing inside a step reorders the lists, but the loop
// pumps the window's messages, and a message may make the element show other instances:
// the steps check the edited-list generation and end the drag once it moved, before they
// touch a record again.
#include <algorithm>
#include <cmath>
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
        SongFragment* fragment = FindFragmentClamped(song, ClampTick(int64(instance.position) + tick));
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

// ---- the move ----

bool PhraseEditorElement2::NoteMoveLoop(PPoint start)
{
    UIWindowBase* window = TrackingWindow();
    if (window == nullptr || !HasEditorObject())
        return false;
    TArray<SelectedNoteRecord> records;
    TList<PhraseInstance*> distinct;
    if (CollectDraggedNotes(records, distinct, true) == 0)
        return false;
    const uint32 generation = fListGeneration;
    // A note moved past either end of its phrase would be dropped with the next render: the
    // move stops where the first selected note reaches the start or the last one the end.
    int64 lowestDelta = 0;
    int64 highestDelta = 0;
    for (int32 i = 0; i < records.Count(); i++) {
        const SelectedNoteRecord& record = records[i];
        const PhraseNoteEvent& note = record.notes->events[record.index];
        const int64 from = int64(record.initialValue) - record.instance->position;
        const int64 room = MoveRoomToEnd(*record.instance, *record.notes, from + note.length);
        lowestDelta = i == 0 ? -from : std::max(lowestDelta, -from);
        highestDelta = i == 0 ? room : std::min(highestDelta, room);
    }
    // A selection already reaching past an end may still be moved back inside.
    lowestDelta = std::min<int64>(lowestDelta, 0);
    highestDelta = std::max<int64>(highestDelta, 0);

    int16 startPitch = 0;
    {
        const WindowLockScope lock(EditorWindow());
        if (!lock.IsRefused())
            startPitch = PitchAtY(start.y, true);
    }

    PPoint hintAt = HintPoint(start);
    const PString startName = GetNoteNameWithOctave(startPitch, &fScale, true);
    UIValueHintBubble hint(window, &hintAt, startName.String(), HintColor(start.x, startPitch),
                           nullptr);
    bool result = false;
    bool followPitch = false;
    bool cursorChanged = false;
    float lastX = start.x;
    int16 lastPitch = startPitch;
    window->TrackMouse(
        [&](PPoint at) {
            if (EditedListsChangedSince(generation)) {
                window->AbortTracking();
                return;
            }
            const int16 p = PitchAtY(at.y, false);
            if (p < 0)
                return;
            if (p != startPitch)
                followPitch = true;
            if (at.x == lastX && p == lastPitch)
                return;
            result = true;
            PPoint moved = HintPoint(at);
            hint.MoveTo(&moved);
            if (!cursorChanged) {
                SetCursor(kPhraseCursorHand);
                cursorChanged = true;
            }
            lastX = at.x;
            const PString name = GetNoteNameWithOctave(p, &fScale, true);
            hint.SetText(name.String(), HintColor(at.x, p));
            const int64 delta = std::clamp<int64>(
                TruncateToInt32(double(at.x - start.x) / fZoom * 256.0), lowestDelta, highestDelta);
            const int32 snap = GetSnap();
            for (const SelectedNoteRecord& record : records) {
                PhraseNoteEvent& note = record.notes->events[record.index];
                const int64 from = int64(record.initialValue) - record.instance->position;
                note.position = SnapInside(from + delta, snap, from + highestDelta);
                if (followPitch && record.initialPitch >= 0)
                    ReencodePitch(*record.instance, note, record.initialPitch + (p - startPitch));
            }
            lastPitch = p;
            CommitDraggedInstances(distinct);
            InvalidateEditorArea();
        },
        false);

    // The rows stay where they are: the next press must find the pitch the user sees.
    InvalidateEditorArea();
    if (cursorChanged)
        SetCursor(kPhraseCursorArrow);
    if (hint.layer != 0 && window->LockWindow()) {
        window->CloseLayer(window->FindLayer(hint.layer), true, false);
        window->UnlockWindow();
    }
    return result;
}

// ---- the resize ----

bool PhraseEditorElement2::NoteResizeLoop(PPoint start, PhraseInstance* clickedInstance,
                                          int32 clickedIndex, bool justCreated)
{
    UIWindowBase* window = TrackingWindow();
    if (window == nullptr || !HasEditorObject())
        return false;
    ClearHoverMarkerAndRepaint();
    TArray<SelectedNoteRecord> records;
    TList<PhraseInstance*> distinct;
    CollectDraggedNotes(records, distinct, false);
    const uint32 generation = fListGeneration;
    PhraseNoteEvent* clicked = nullptr;
    int32 clickedLength = 0;
    if (clickedInstance != nullptr && clickedIndex >= 0) {
        TArray<PhraseNoteEvent>& events = EditedNotes(*clickedInstance).events;
        if (clickedIndex < events.Count()) {
            clicked = &events[clickedIndex];
            clickedLength = clicked->length;
        }
    }

    float lastX = start.x;
    float lastY = start.y;
    const int16 startPitch = PitchAtY(start.y, true);
    int16 lastPitch = startPitch;
    int16 previousPitch = startPitch;
    bool result = false;
    const auto lengthFrom = [](int32 initial, int32 delta, int32 snap) {
        int32 length = SnapToGrid(ClampTick(int64(initial) + delta), snap);
        if (length < kMinimumLength)
            length = kMinimumLength;
        return std::max(length, snap);
    };
    window->TrackMouse(
        [&](PPoint at) {
            if (EditedListsChangedSince(generation)) {
                window->AbortTracking();
                return;
            }
            const int16 p = PitchAtY(at.y, true);
            if (p < 0)
                return;
            if (at.x != lastX || p != lastPitch) {
                lastX = at.x;
                const int32 delta = TruncateToInt32(double(at.x - start.x) / fZoom * 256.0);
                if (delta != 0)
                    result = true;
                const int32 snap = GetSnap();
                const bool control = (GetModifierKeys() & kModifierControl) != 0;
                if (!control || clicked == nullptr) {
                    for (const SelectedNoteRecord& record : records) {
                        record.notes->events[record.index].length =
                            lengthFrom(record.initialValue, delta, snap);
                    }
                } else {
                    const int32 length = lengthFrom(clickedLength, delta, snap);
                    if (!clicked->IsLocked())
                        clicked->length = length;
                    for (const SelectedNoteRecord& record : records)
                        record.notes->events[record.index].length = length;
                }
                InvalidateEditorArea();
                lastPitch = p;
            }
            if (justCreated && at.y != lastY && !records.IsEmpty()) {
                lastY = at.y;
                const int16 q = PitchAtY(at.y, false);
                if (q >= 0 && q != previousPitch) {
                    previousPitch = q;
                    const SelectedNoteRecord& first = records[0];
                    PhraseNoteEvent& note = first.notes->events[first.index];
                    if (first.initialPitch >= 0) {
                        ReencodePitch(*first.instance, note, first.initialPitch + (q - startPitch));
                        result = true;
                    }
                    CommitDraggedInstances(distinct);
                }
            }
        },
        false);
    InvalidateEditorArea(); // the rows stay, as after a move
    return result;
}
