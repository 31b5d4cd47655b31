// The phrase editor's note commands, which the document context passes on from its
// four-character commands (shortcuts, menus, the toolbar): moving the selection by the snap
// or by a pitch step, quantizing, deleting and copying. Each ends with FinishEdit, so that a
// document records it as one undo step.
//
// Moving keeps the selection together: it stops at tick 0 and where a note would leave the
// pitches 0..127, and locked notes stay where they are, as they do in the drags. The note and
// offset bytes are 8-bit, so an unchecked step would wrap a pitch round to the other end.
// A command may come between two events of a drag (a key pressed while the button is held):
// each moves the edited-list generation, so the drag lets go of the notes it names by index.
#include <algorithm>
#include <vector>

#include "editor/phrase/PhraseEditorElement2.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/ClipboardNotes.h"
#include "song/Track.h"

namespace {

struct MovingNote {
    PhraseInstance* instance;
    int32 index;
};

} // namespace

void PhraseEditorElement2::MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic)
{
    std::vector<MovingNote> moving;
    TList<PhraseInstance*> changed;
    ForEachEditedInstance([&](PhraseInstance* instance) {
        const TArray<PhraseNoteEvent>& events = EditedNotes(*instance).events;
        bool any = false;
        for (int32 i = 0; i < events.Count(); i++) {
            const PhraseNoteEvent& note = events[i];
            if (note.IsFree() || !note.IsSelected() || note.IsLocked())
                continue;
            moving.push_back({instance, i});
            any = true;
        }
        if (any)
            changed.AddItem(instance);
        return true;
    });

    // The block's limits: the earliest note stops at 0, and the pitch step is taken only when
    // every moved note still sounds a MIDI pitch. The step is taken on what each note sounds
    // (a semitone, or the next degree of the scale in force) and written back in the note's
    // own form: a step of a chord-note index would move by chord notes.
    int64 delta = ticks;
    bool pitchFits = steps != 0;
    std::vector<int32> targets(moving.size(), 0);
    for (size_t k = 0; k < moving.size(); k++) {
        const MovingNote& m = moving[k];
        PhraseNoteEvent& note = EditedNotes(*m.instance).events[m.index];
        if (delta < 0)
            delta = std::max<int64>(delta, -std::max<int64>(note.position, 0));
        if (!pitchFits)
            continue;
        const Scale* scale = nullptr;
        BasicChord chord = ChordInForceAt(*m.instance, note.GridStart(), &scale);
        PhraseNoteEvent probe(note);
        const int32 pitch = probe.ComputePitch(&chord, scale, false, false, 0, 0, false);
        if (pitch == kNoPitch) {
            targets[k] = kNoPitch; // a pitch nothing can compute sounds nothing either way
            continue;
        }
        targets[k] = chromatic ? pitch + steps : StepAlongScale(pitch, steps, scale);
        if (!IsMidiPitch(targets[k]))
            pitchFits = false;
    }

    for (size_t k = 0; k < moving.size(); k++) {
        const MovingNote& m = moving[k];
        PhraseNoteEvent& note = EditedNotes(*m.instance).events[m.index];
        note.position = ClampTick(int64(note.position) + delta);
        if (!pitchFits || targets[k] == kNoPitch)
            continue;
        if ((note.flags & kNoteFixedPitch) != 0) {
            const int32 by = targets[k] - note.pitch;
            note.noteIndex = int8(std::clamp(note.noteIndex + by, 0, 127));
            note.pitch = int16(targets[k]);
            continue;
        }
        const Scale* scale = nullptr;
        const BasicChord chord = ChordInForceAt(*m.instance, note.GridStart(), &scale);
        WritePitchInOwnMode(note, targets[k], scale, &chord);
    }

    if (fTracks.IsEmpty()) {
        // Every listed instance is committed, moved or not.
        TList<PhraseInstance*> all;
        ForEachEditedInstance([&](PhraseInstance* instance) {
            all.AddItem(instance);
            return true;
        });
        CommitDraggedInstances(all);
    } else {
        CommitDraggedInstances(changed);
    }
    fListGeneration++; // a drag that holds these notes by index stops at its next step
    Invalidate();
    FinishEdit();
}

void PhraseEditorElement2::QuantizeSelectedNotes(int32 gridIndex)
{
    PhraseInstance* instance = FirstEditedInstance();
    if (instance == nullptr)
        return;
    PhraseNoteList& notes = EditedNotes(*instance);
    bool anySelected = false;
    for (const PhraseNoteEvent& note : notes.events)
        anySelected = anySelected || (!note.IsFree() && note.IsSelected());
    notes.Quantize(gridIndex, 1.0f, anySelected);
    fListGeneration++; // the list may be in another order now
    NotesChanged();
    Invalidate();
    FinishEdit();
}

void PhraseEditorElement2::RemoveSelectedNotes()
{
    if (HasFlag(kEditorNoKeysOrShading))
        return;
    struct Emptied {
        Track* track;
        PhraseInstance* instance;
    };
    std::vector<Emptied> emptied;
    const bool fromTracks = !fTracks.IsEmpty();
    ForEachEditedInstance([&](PhraseInstance* instance) {
        PhraseNoteList& notes = EditedNotes(*instance);
        notes.RemoveEventsIf([](const PhraseNoteEvent& note) {
            return !note.IsFree() && note.IsSelected() && !note.IsLocked();
        });
        if (!fromTracks)
            Invalidate();
        const bool empty = std::none_of(notes.events.begin(), notes.events.end(),
                                        [](const PhraseNoteEvent& note) { return !note.IsFree(); });
        if (fromTracks && empty && !HasFlag(kEditorKeepsEmptyInstances)) {
            if (Track* track = OwnerTrackOf(instance))
                emptied.push_back({track, instance});
        }
        return true;
    });
    for (const Emptied& e : emptied)
        e.track->instances.RemoveItem(e.instance); // the track deletes it
    fListGeneration++;                             // fewer notes, and maybe fewer instances
    NotesChanged();
}

void PhraseEditorElement2::DeleteSelectedNotes()
{
    if (!HasEditorObject())
        return;
    RemoveSelectedNotes();
    CommitInstance(FirstEditedInstance());
    Invalidate();
    FinishEdit();
}

void PhraseEditorElement2::CopySelectedNotes(std::vector<PhraseNoteList>& clipboard)
{
    PhraseInstance* instance = FirstEditedInstance();
    if (instance == nullptr)
        return;
    const PhraseNoteList& source = EditedNotes(*instance);
    TArray<PhraseNoteEvent> copies;
    for (const PhraseNoteEvent& note : source.events) {
        if (!note.IsFree() && note.IsSelected())
            copies.Add(note);
    }
    PhraseNoteList copied;
    copied.Clear(source.length);
    MergeCopiedNotes(copied, copies, 0);
    copied.length = source.length;
    clipboard.clear();
    clipboard.push_back(std::move(copied));
}
