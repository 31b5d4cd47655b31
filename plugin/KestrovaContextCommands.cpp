// The document context's command dispatcher: the four-character commands of the main screen
// (menus, toolbar, shortcuts) turned into calls on the phrase editor, on the working notes or
// on the operation frame, and the widening of a clicked selection.
//
// Which commands leave an undo step is part of the contract: the editor's own edits ('cut ',
// 'remo', 'Quan', the moves) update the definition only, so that dragging and nudging do not
// fill the history; paste, the locks and the two inversions commit. Modifier keys are read
// when the command runs: Shift turns a lock into one of the unselected notes, Ctrl of every
// note (and makes the moves chromatic).
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "framework/PMessage.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/ClipboardNotes.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextPrivate.h"
#include "plugin/KestrovaContextViews.h"
#include "ui/core/UIKeyboard.h"

namespace {

constexpr int32 kSelectionNearTicks = 16;
constexpr int32 kSelectStarts = 0x1;
constexpr int32 kSelectEnds = 0x2;
constexpr int32 kSelectPitch = 0x4;
// Editor modes whose cursor tick is where a paste lands (the note and the range tools).
constexpr int32 kPasteAtCursorModes[] = {2, 6};

} // namespace

bool KestrovaContext::HandleMessage(PMessage* message)
{
    if (message != nullptr && HandleCommand(message->What()))
        return true;
    return Context::HandleMessage(message);
}

bool KestrovaContext::HandleCommand(uint32 command)
{
    CHECK_DOCUMENT_OWNER();
    // The commands that only move work on to the frame or to playback.
    switch (command) {
    case 'HUnd':
        Undo();
        return true;
    case 'HRed':
        Redo();
        return true;
    case 'ME>>':
    case 'ME2>':
        StartPlayback();
        return true;
    case 'MElo': {
        SetPreviewLoop(!fPreviewLoop);
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views())
            views->SetLoopButton(fPreviewLoop);
        return true;
    }
    case 'past':
        PasteClipboard();
        return true;
    case 'Lock':
        SetLockFlags(true, false);
        return true;
    case 'UnLk':
        SetLockFlags(false, false);
        return true;
    case 'UnLA':
        SetLockFlags(false, true);
        return true;
    default:
        break;
    }

    // The rest need a phrase; the editor's own commands need the editor as well.
    switch (command) {
    case 'copy':
    case 'cut ':
    case 'remo':
    case 'Remo':
    case 'seal':
    case 'SAll':
    case 'dese':
    case 'Dese':
    case 'mvup':
    case 'mvdn':
    case 'mvlt':
    case 'mvrt':
    case 'Quan':
    case 'InvH':
    case 'InvV':
        break;
    default:
        return false;
    }
    EnsurePhrase();

    if (command == 'InvH' || command == 'InvV') {
        InvertNotes(command == 'InvV', false);
        return true;
    }

    // The editor's commands: without a window (or with its lock refused) nobody sees the
    // selection they act on, so they do nothing, but they are still ours.
    bool updateDefinition = false;
    bool syncScale = false;
    {
        WindowLock lock(fViews);
        KestrovaContextViews* views = lock.Views();
        if (views == nullptr)
            return true;
        const int32 snap = me_snap;
        const bool control = (GetHeldModifiers() & kModifierControl) != 0;
        switch (command) {
        case 'copy':
            views->CopySelectedNotes(fClipboard);
            break;
        case 'cut ':
            views->CopySelectedNotes(fClipboard);
            views->DeleteSelectedNotes();
            updateDefinition = true;
            break;
        case 'remo':
        case 'Remo':
            views->DeleteSelectedNotes();
            updateDefinition = true;
            syncScale = true;
            break;
        case 'seal':
        case 'SAll':
            views->SelectAllNotes();
            views->NotifySelectionListener(-1);
            views->InvalidateEditor();
            break;
        case 'dese':
        case 'Dese':
            views->DeselectAllNotes();
            views->UpdateSelectedPhrase();
            views->NotifySelectionListener(-1);
            views->InvalidateEditor();
            break;
        case 'mvup':
            views->MoveSelectedNotes(0, 1, control);
            break;
        case 'mvdn':
            views->MoveSelectedNotes(0, -1, control);
            break;
        case 'mvlt':
            views->MoveSelectedNotes(snap == INT32_MIN ? INT32_MAX : -snap, 0, control);
            break;
        case 'mvrt':
            views->MoveSelectedNotes(snap, 0, control);
            break;
        case 'Quan':
            // The division the toolbar chose; "Off" (-1) moves nothing.
            views->QuantizeSelectedNotes(quantize_division);
            updateDefinition = true;
            break;
        default:
            break;
        }
    }
    if (updateDefinition)
        UpdateDefinition();
    if (syncScale)
        SyncScaleAndChords(false, false);
    return true;
}

void KestrovaContext::PasteClipboard()
{
    if (fClipboard.empty())
        return;
    EnsurePhrase();
    int32 at = 0;
    {
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views()) {
            const int32 mode = views->EditorMode();
            if (std::find(std::begin(kPasteAtCursorModes), std::end(kPasteAtCursorModes), mode) !=
                std::end(kPasteAtCursorModes))
                at = views->EditorCursorTick();
        }
    }
    // The copies keep their distances; the earliest of them that is not before 0 lands on
    // the paste position.
    const PhraseNoteList& entry = fClipboard.front();
    TArray<PhraseNoteEvent> copies;
    bool found = false;
    int32 first = 0;
    for (const PhraseNoteEvent& event : entry.events) {
        if (event.IsFree())
            continue;
        copies.Add(event);
        if (event.position >= 0 && (!found || event.position < first)) {
            first = event.position;
            found = true;
        }
    }
    const int64 shift = int64(at) - first;
    const int32 offset = int32(std::clamp<int64>(shift, INT32_MIN, INT32_MAX));
    MergeCopiedNotes(fPhrase->workingNotes, copies, offset);
    FinishOperation();
    CommitToHistory();
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views())
        views->InvalidateEditor();
}

// 'Lock', 'UnLk' and 'UnLA'. Ctrl (or `everyNote`) takes every note, Shift the unselected
// ones, otherwise the selected ones.
void KestrovaContext::SetLockFlags(bool lock, bool everyNote)
{
    const int32 modifiers = everyNote ? 0 : GetModifierKeys();
    NoteScope scope = NoteScope::kSelected;
    if (everyNote || (modifiers & kModifierControl) != 0)
        scope = NoteScope::kEvery;
    else if ((modifiers & kModifierShift) != 0)
        scope = NoteScope::kUnselected;
    SetLockFlags(lock, scope);
}

void KestrovaContext::SetLockFlags(bool lock, NoteScope scope)
{
    EnsurePhrase();
    PhraseNoteList& working = fPhrase->workingNotes;
    if (scope == NoteScope::kUnselected) {
        if (lock)
            working.LockUnselected();
        else
            working.UnlockUnselected();
    } else {
        for (PhraseNoteEvent& event : working.events) {
            if (event.IsFree() || (scope == NoteScope::kSelected && !event.IsSelected()))
                continue;
            event.flags = lock ? event.flags | kNoteLocked : event.flags & ~kNoteLocked;
        }
    }
    CommitToHistory();
    WindowLock windowLock(fViews);
    if (KestrovaContextViews* views = windowLock.Views())
        views->InvalidateEditor();
}

void KestrovaContext::InvertNotes(bool vertically, bool chromatic)
{
    EnsurePhrase();
    PhraseNoteList& working = fPhrase->workingNotes;
    const bool selectedOnly = HasSelectedNotes(working);
    if (!vertically) {
        TakeSnapshot(kReverseOperation, 0, 1);
        fTimeEdit = true;
        working.InvertHorizontally(selectedOnly);
    } else {
        TakeSnapshot(kInvertOperation, 0, 1);
        // The diatonic mirror works on the degrees of the scale EditPitches reads them in,
        // about the middle of the line's whole range as the chromatic one is.
        int32 degreesPerOctave = 0;
        if (!chromatic) {
            WindowLock lock(fViews);
            const Scale* editorScale = nullptr;
            if (KestrovaContextViews* views = lock.Views())
                editorScale = views->EditorScale();
            degreesPerOctave = std::max<int32>(
                (editorScale != nullptr ? *editorScale : ScaleInForce()).noteCount, 1);
        }
        EditPitches(chromatic, [selectedOnly, degreesPerOctave](PhraseNoteList& notes) {
            notes.InvertVertically(selectedOnly, degreesPerOctave);
        });
    }
    FinishOperation();
    CommitToHistory();
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views())
        views->InvalidateEditor();
}

bool KestrovaContext::EditPitches(bool chromatic, const std::function<void(PhraseNoteList&)>& edit,
                                  PitchEdge edge)
{
    EnsurePhrase();
    PhraseNoteList& working = fPhrase->workingNotes;
    std::optional<PhraseNoteList> entered; // to put back a refused edit
    if (edge == PitchEdge::kRefuse)
        entered.emplace(working);
    const Scale* scale = nullptr;
    {
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views())
            scale = views->EditorScale();
    }
    // Where no chord is laid down the notes resolve against a plain placeholder chord.
    const Scale editorScale = scale != nullptr ? *scale : ScaleInForce();
    // The resolving passes rebuild every note, locked ones too (their lanes and marks would
    // go): those are put back as they were.
    std::vector<std::pair<int32, PhraseNoteEvent>> locked;
    // The chord pass makes fresh events of full velocity: a pitch edit keeps the accents.
    std::vector<std::pair<uint8, float>> velocities;
    // It makes them with no timing offset too: a note played early or late would move on the
    // grid, into the chord before or after, and sound another pitch read in it.
    std::vector<int32> offsets;
    for (int32 i = 0; i < working.events.Count(); i++) {
        const PhraseNoteEvent& event = working.events[i];
        velocities.emplace_back(event.velocity, event.velocityFactor);
        offsets.push_back(event.timingOffset);
        if (!event.IsFree() && event.IsLocked())
            locked.emplace_back(i, event);
    }
    // The edits work on what the notes sound, whatever form holds it: every note becomes
    // the fixed pitch it sounds first (a chord-note index read as a pitch would put a note
    // near MIDI 0, and a step of it would move by chord notes), and goes back to its own
    // form after.
    RefreshSoundingPitches();
    std::vector<int32> ownModes;
    std::vector<uint32> ownFlags;
    std::vector<int16> heard;
    for (PhraseNoteEvent& event : working.events) {
        ownModes.push_back(event.IsFree() ? 6 : OwnEncodingMode(event));
        ownFlags.push_back(event.flags);
        heard.push_back(event.pitch);
        if (!event.IsFree() && IsMidiPitch(event.pitch))
            WriteFixedPitch(event, event.pitch);
    }
    // Diatonic edits work on scale degrees; chromatic ones on the absolute pitches as they
    // are, which the chord pass then only writes back as sounding pitches.
    if (!chromatic)
        working.ResolvePitchesByScale(&editorScale);
    edit(working);
    working.ResolvePitchesByChords(&editorScale, fChords.CountChords() > 0 ? &fChords : nullptr);
    for (int32 i = 0; i < working.events.Count() && size_t(i) < offsets.size(); i++)
        working.events[i].timingOffset = offsets[size_t(i)];
    if (entered.has_value()) {
        // A note the edit would carry out of the MIDI range refuses it whole: folded by an
        // octave, it would fall onto another note and the intervals would be gone. A note
        // kept past the phrase's end sounds nothing and refuses nothing: it is folded.
        for (int32 i = 0; i < working.events.Count() && size_t(i) < heard.size(); i++) {
            const PhraseNoteEvent& event = working.events[i];
            if (!event.IsFree() && event.position < working.length && event.pitch != kNoPitch &&
                !IsMidiPitch(event.pitch) && IsMidiPitch(heard[size_t(i)])) {
                working = std::move(*entered);
                return false;
            }
        }
    }
    const Scale inForceScale = ScaleInForce();
    for (int32 i = 0; i < working.events.Count() && size_t(i) < ownModes.size(); i++) {
        PhraseNoteEvent& event = working.events[i];
        const int32 mode = ownModes[size_t(i)];
        if (event.IsFree())
            continue;
        const bool folded =
            event.pitch != kNoPitch && !IsMidiPitch(event.pitch) && IsMidiPitch(heard[size_t(i)]);
        if (folded) {
            // An edit that carries a note past either end of the MIDI range keeps it inside
            // by octaves, or the roll would draw a row the renderer never sends. A chromatic
            // edit steps the fixed note byte, which wraps at 8 bits: the pitch meant is the
            // one of that byte nearest to what the note sounded before.
            int32 pitch = event.pitch;
            if (chromatic) {
                const int32 was = heard[size_t(i)];
                pitch = was + int32(int8(uint8(pitch - was)));
            }
            if (!IsMidiPitch(pitch))
                pitch = FoldIntoMidiRange(pitch);
            WriteFixedPitch(event, pitch);
        }
        const bool ownForm = mode != 6 && mode >= 0;
        if (!IsMidiPitch(event.pitch) || (!ownForm && !folded))
            continue;
        BasicChord* inForce = ChordInForceAt(event.GridStart());
        BasicChord placeholder;
        placeholder.InitFromName("tmp");
        BasicChord chord(inForce != nullptr ? *inForce : placeholder);
        chord.ResolveNotes(&inForceScale);
        if (ownForm) {
            // The form the note had, at the pitch the edit gave it.
            event.flags = ownFlags[size_t(i)] & ~kNoteWrapped;
            WritePitchInOwnMode(event, event.pitch, &inForceScale, &chord);
        }
        event.UpdateHarmonyInfo(&chord, &inForceScale);
    }
    const bool sameEvents = size_t(working.events.Count()) == velocities.size();
    for (int32 i = 0; sameEvents && i < working.events.Count(); i++) {
        if (working.events[i].IsFree())
            continue;
        working.events[i].velocity = velocities[size_t(i)].first;
        working.events[i].velocityFactor = velocities[size_t(i)].second;
    }
    for (auto& [index, event] : locked) {
        if (index < working.events.Count())
            working.events[index] = std::move(event);
    }
    return true;
}

void KestrovaContext::ExtendSelection()
{
    if (fPhrase == nullptr || auto_select_mode == 0)
        return;
    PhraseNoteList& working = fPhrase->workingNotes;
    TArray<int32> selected;
    for (int32 i = 0; i < working.events.Count(); i++) {
        if (!working.events[i].IsFree() && working.events[i].IsSelected())
            selected.Add(i);
    }
    if (selected.IsEmpty())
        return;
    TArray<int32> collected;
    for (const int32 index : selected) {
        const PhraseNoteEvent& note = working.events[index];
        if ((auto_select_mode & kSelectStarts) != 0)
            working.SelectStartsNear(collected, note.position, kSelectionNearTicks);
        if ((auto_select_mode & kSelectEnds) != 0)
            working.SelectEndsNear(collected, note.End(), kSelectionNearTicks);
        if ((auto_select_mode & kSelectPitch) != 0) {
            for (int32 i = 0; i < working.events.Count(); i++) {
                if (note.HasSamePitch(working.events[i]))
                    collected.Add(i);
            }
        }
    }
    for (const int32 index : collected) {
        PhraseNoteEvent& event = working.events[index];
        if (!event.IsFree())
            event.flags |= kNoteSelected;
    }
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views())
        views->InvalidateEditor();
}
