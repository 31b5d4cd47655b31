// What the document context reaches of the main screen: its calls on the views, each turned
// into a call on the control that shows it (the phrase editor, the chords header, the scale
// controller, the toolbar's controls, the window's message layers).
//
// The context makes every call but PostToWindow on the window's thread while LockWindow
// holds. Work handed to PostToWindow runs on the window's task thread, under the window lock,
// once the message being handled is done (the next pass of the thread, some 20 ms later).
#include "editor/harmony/UIChordsHeaderKV.h"
#include "editor/harmony/UIScaleController2.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/screen/MainScreenOwner.h"
#include "editor/screen/MainScreenPrivate.h"
#include "framework/PTime.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "song/Song.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/UISignatureController.h"
#include "ui/values/UITempoController2.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIStandardLayers.h"

using namespace mainscreen;

// A false return means the lock was not taken: callers such as KestrovaToolbar::ScaleChanged then
// leave at once, and only a true return is paired with UnlockWindow.
bool KestrovaMainScreen::LockWindow()
{
    return fEditor.LockWindow();
}

void KestrovaMainScreen::UnlockWindow()
{
    fEditor.UnlockWindow();
}

void KestrovaMainScreen::PostToWindow(std::function<void()> work)
{
    UIWindowBase* window = Window();
    // A closed window has no thread to take the task, so the work runs right here, before
    // PostToWindow returns and on the caller's thread. The work must therefore not count on the
    // caller having finished.
    if (window == nullptr) {
        work();
        return;
    }
    // The task takes the function over and runs it after this call has returned, so whatever the
    // work captures by reference or pointer must still exist by then.
    window->AddTask([work = std::move(work)](uint64) {
        work();
        return false; // once
    });
}

UIWindowInterface* KestrovaMainScreen::EditorWindow()
{
    return Window();
}

RTMidiOutput* KestrovaMainScreen::PreviewOutput()
{
    return fEditor.Output();
}

// ---- the scale controller ----

const Scale* KestrovaMainScreen::SelectorScale()
{
    // This points at the controller's own scale rather than at a copy, so a caller that needs the
    // old value across SetSelectorScale has to copy it first. Null means there is no controller.
    return fScaleController != nullptr ? &fScaleController->GetScale() : nullptr;
}

void KestrovaMainScreen::SetSelectorScale(const Scale& scale)
{
    if (fScaleController != nullptr)
        fScaleController->SetScale(&scale, false);
}

// ---- the phrase editor ----

void KestrovaMainScreen::ClearChordAndScaleRanges()
{
    fPhraseEditor->ClearChordAndScaleRanges();
}

void KestrovaMainScreen::AddScaleRange(int32 from, int32 to, const Scale& scale)
{
    // The context gives an end tick, the roll wants a length: from 480 to 1920 becomes 1440. The
    // subtraction is done in 64 bits so that ticks far apart cannot overflow before ClampTick sees
    // the difference. AddChordRange already gets a length and needs none of this.
    fPhraseEditor->AddScaleRange(from, ClampTick(int64(to) - from), &scale);
}

void KestrovaMainScreen::AddChordRange(int32 start, int32 length, const BasicChord& chord,
                                       const Scale& scale)
{
    fPhraseEditor->AddChordRange(start, length, &chord, scale);
}

int32 KestrovaMainScreen::EditorShownStart()
{
    return fPhraseEditor->StartTick();
}

void KestrovaMainScreen::SetEditorShownRange(int32 from, int32 to)
{
    // Compared before SetTickRange, since afterwards the roll would hold the new range and no
    // change could be seen.
    const bool changed = from != fPhraseEditor->StartTick() || to != fPhraseEditor->EndTick();
    fPhraseEditor->SetTickRange(from, to);
    // An unchanged range leaves the timeline's zoom as the user set it. While the first zoom is
    // still pending, ZoomTimelineIfPending is left to do it.
    if (changed && !fZoomPending)
        fTimelineView->Timeline()->ZoomOutAllNow(); // a new length: the whole phrase again
}

const Scale* KestrovaMainScreen::EditorScale()
{
    return &fPhraseEditor->GetScale();
}

void KestrovaMainScreen::SetEditorScale(const Scale& scale)
{
    fPhraseEditor->SetScale(scale);
}

void KestrovaMainScreen::SetShadeChordNotes(int32 value)
{
    fPhraseEditor->SetShadeChordNotes(value);
}

void KestrovaMainScreen::FitPitchRangeToNotes()
{
    fPhraseEditor->FitPitchRangeToNotes();
}

void KestrovaMainScreen::ShowEditorSong(Song* song)
{
    // Only the song's first track is shown; a null song hands the roll a null track.
    fPhraseEditor->ShowTrack(song != nullptr ? song->TrackAt(0) : nullptr);
    fPhraseEditor->Invalidate();
}

void KestrovaMainScreen::SetEditorPlayhead(int32 tick)
{
    // The playhead's rectangle is invalidated twice, at the old tick before the move and at the
    // new one after it. Without the first call the old line could stay on the screen. With no
    // window the tick is still set.
    UIWindowBase* window = Window();
    if (window != nullptr)
        window->Invalidate(fPhraseEditor->GetPlayheadRect());
    fPhraseEditor->SetPlayheadTick(tick);
    if (window != nullptr)
        window->Invalidate(fPhraseEditor->GetPlayheadRect());
}

void KestrovaMainScreen::CopySelectedNotes(std::vector<PhraseNoteList>& clipboard)
{
    fPhraseEditor->CopySelectedNotes(clipboard);
}

void KestrovaMainScreen::DeleteSelectedNotes()
{
    fPhraseEditor->DeleteSelectedNotes();
}

void KestrovaMainScreen::MoveSelectedNotes(int32 ticks, int32 steps, bool chromatic)
{
    fPhraseEditor->MoveSelectedNotes(ticks, steps, chromatic);
}

void KestrovaMainScreen::QuantizeSelectedNotes(int32 grid)
{
    fPhraseEditor->QuantizeSelectedNotes(grid);
}

void KestrovaMainScreen::SelectAllNotes()
{
    fPhraseEditor->SelectAllNotes();
    // The roll changed the flags of its own copy of the notes; the document's working notes must
    // follow, or the next operation on the selection would use the old one.
    TakeEditorSelection();
}

void KestrovaMainScreen::DeselectAllNotes()
{
    fPhraseEditor->DeselectAllNotes();
    TakeEditorSelection();
}

void KestrovaMainScreen::TakeEditorSelection()
{
    PhraseInstance* phrase = fContext.Phrase();
    PhraseInstance* shown = fPhraseEditor->FirstEditedInstance();
    // When the roll edits the document's phrase itself there is only one list, and nothing to
    // carry over.
    if (phrase == nullptr || shown == nullptr || shown == phrase)
        return;
    const TArray<PhraseNoteEvent>& from = fPhraseEditor->EditedNotes(*shown).events;
    TArray<PhraseNoteEvent>& to = phrase->workingNotes.events;
    // Notes are paired by index alone, so lists of different length cannot be matched.
    if (from.Count() != to.Count())
        return;
    // Only the selected bit comes from the roll; the document note's other flags stay. A note
    // selected in the document but not in the roll loses just that bit.
    for (int32 i = 0; i < to.Count(); i++)
        to[i].flags = (to[i].flags & ~kNoteSelected) | (from[i].flags & kNoteSelected);
}

int32 KestrovaMainScreen::EditorCursorTick()
{
    // The roll's playhead doubles as the cursor, so SetEditorPlayhead moves the cursor too.
    return fPhraseEditor->PlayheadTick();
}

int32 KestrovaMainScreen::EditorMode()
{
    return fPhraseEditor->Mode();
}

void KestrovaMainScreen::NotifySelectionListener(int32 noteIndex)
{
    fPhraseEditor->CallSectionCallback(noteIndex);
}

void KestrovaMainScreen::InvalidateEditor()
{
    // The document changed its working notes by itself (a lock, a paste, a mirror): the
    // roll's copy of them follows before it is drawn again.
    PhraseInstance* phrase = fContext.Phrase();
    PhraseInstance* shown = fPhraseEditor->FirstEditedInstance();
    // This copies from the document to the roll, the opposite way to TakeEditorSelection. The
    // redraw below is needed even when both are the same phrase and the copy is skipped.
    if (phrase != nullptr && shown != nullptr && shown != phrase)
        CopyNoteList(phrase->workingNotes, fPhraseEditor->EditedNotes(*shown));
    fPhraseEditor->NotesChanged();
    fPhraseEditor->Invalidate();
}

// ---- the rows and the toolbar ----

void KestrovaMainScreen::RegenerateChordsHeader()
{
    fChordsHeader->Regenerate();
}

void KestrovaMainScreen::SetUndoButtons(bool undo, bool redo, bool restore)
{
    if (fToolbar->undo != nullptr)
        fToolbar->undo->SetEnabled(undo);
    if (fToolbar->redo != nullptr)
        fToolbar->redo->SetEnabled(redo);
    if (fToolbar->restart != nullptr)
        fToolbar->restart->SetEnabled(restore);
}

void KestrovaMainScreen::SetLengthInBeats(int32 beats)
{
    // ShowLength takes ticks and divides by the beat unit of the same signature, so the field ends
    // at `beats` again: with a unit of 480, 8 beats go in as 3840 and show as 8. The context must
    // already hold the signature the beats are counted in.
    fToolbar->ShowLength(int32(int64(beats) * KestrovaContext::BeatUnit(fContext.GetSignature())));
}

void KestrovaMainScreen::SetSignature(Signature signature)
{
    if (fToolbar->signature != nullptr && !(fToolbar->signature->GetSignature() == signature))
        fToolbar->signature->SetSignature(signature, false);
    // Called even when the control already shows the signature: after a choice in the toolbar,
    // SignatureChanged comes here with the control's own value, and only the timeline is behind.
    ShowTimelineSignature(signature);
}

void KestrovaMainScreen::ShowTimelineSignature(Signature signature)
{
    UITimeline* timeline = fTimelineView->Timeline();
    // The timeline's own meter tells whether anything changed, so the Timing tab is told once for
    // each change and not on repeated calls.
    if (timeline->TimeSignature() == signature)
        return;
    timeline->SetTimeSignature(signature);
    fOptionTabs.DocumentSignatureChanged(signature); // the Timing tab's beats
    if (UIWindowBase* window = Window())
        window->Invalidate(fTimelineView->Frame());
}

void KestrovaMainScreen::SetTempo(float tempo)
{
    if (fToolbar->tempo != nullptr)
        fToolbar->tempo->SetTempo(tempo);
}

void KestrovaMainScreen::ShowErrorBubble(const char* text)
{
    // With the window closed the text is dropped, not kept for later.
    if (UIWindowBase* window = Window())
        ShowCenteredMessage(window, kErrorBackground, 8, 10, text, kMessageText);
}

void KestrovaMainScreen::ShowInfoBubble(const char* text)
{
    if (UIWindowBase* window = Window())
        ShowCenteredMessage(window, kInfoBackground, 0, 0, text, 0);
}

void KestrovaMainScreen::SetPlayButtonEnabled(bool enabled)
{
    if (fToolbar->preview != nullptr)
        fToolbar->preview->SetEnabled(enabled);
}

void KestrovaMainScreen::ResetPlayButton()
{
    ShowPressed(fToolbar->preview, false);
}

void KestrovaMainScreen::SetLoopButton(bool looping)
{
    ShowPressed(fToolbar->loop, looping);
}

// ---- the timeline ----

int32 KestrovaMainScreen::TimelinePlayhead()
{
    return fTimelineView->Timeline()->PlayheadTick();
}

void KestrovaMainScreen::SetTimelinePlayhead(int32 tick)
{
    fTimelineView->Timeline()->SetPlayheadPosition(tick, false, true);
}

void KestrovaMainScreen::SetTimelinePlaying(bool playing, std::function<int32()> position)
{
    UITimeline* timeline = fTimelineView->Timeline();
    // The start tick is paired with the system time at this moment, and both are recorded before
    // the timeline starts playing.
    if (playing)
        fTimelineView->SetPlaybackStart(timeline->PlayheadTick(), PSystemTime());
    // Set before SetPlaying so that the timeline has its position source when it starts. On a
    // stop, too, the function passed in replaces the earlier one.
    timeline->SetPositionCallback(std::move(position));
    timeline->SetPlaying(playing);
}
