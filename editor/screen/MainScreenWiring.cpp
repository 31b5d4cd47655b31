// What the main screen does for its roll and its timeline: the callbacks it installs on the
// phrase editor (chord-section selection, the right-click menu, the preview instrument, a
// dropped MIDI file, the moved playhead) and the timeline's playback range handed to the
// renderers.
//
// The roll records its own edits in the document's history (one undo step per edit), so the
// screen adds nothing to the end of an edit.
//
// Everything here runs on the window's looper thread with the window lock held. The range
// reaches the renderers, which the audio thread plays, only while the holder's lock is held:
// the renderer is found and changed under one hold, since a preview may be retired the moment
// the lock is given back.
#include <algorithm>

#include "database/InstrumentDB.h"
#include "editor/harmony/UIScaleController2.h"
#include "editor/harmony/UITimeline.h"
#include "editor/harmony/UITimelineView.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/MainScreenOwner.h"
#include "editor/screen/MainScreenPrivate.h"
#include "music/Signature.h"
#include "phrase/PhraseInstance.h"
#include "platform/os/Files.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/RTSongRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/MidiFileImporter.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIStandardLayers.h"

namespace {

using namespace mainscreen;

constexpr int32 kPercussionChannel = 9; // the tenth MIDI channel
constexpr int32 kWholePhrase = 0x7FFFFFFF;

// The roll's right-click menu: a label and the command it posts; null labels separate.
// An entry is offered only while what it acts on is there: one selected note at least, one
// note at least (Ctrl or Shift may widen a lock to the unselected ones), or a copy to paste.
enum EditorMenuNeed : uint32 {
    kNeedsNothing = 0,
    kNeedsSelection = 1,
    kNeedsNotes = 2,
    kNeedsClipboard = 4,
};
struct EditorMenuEntry {
    const char* label;
    uint32 command;
    uint32 needs = kNeedsNothing;
};
constexpr EditorMenuEntry kEditorMenu[] = {
    {"Select all", 'SAll'},
    {"Deselect all", 'Dese'},
    {nullptr, 0},
    {"Cut", 'cut ', kNeedsSelection},
    {"Copy", 'copy', kNeedsSelection},
    {"Paste to current time", 'past', kNeedsClipboard},
    {"Delete", 'Remo', kNeedsSelection},
    {nullptr, 0},
    {"Lock selection", 'Lock', kNeedsNotes},
    {"Unlock selection", 'UnLk', kNeedsNotes},
};

} // namespace

void KestrovaMainScreen::InstallEditorCallbacks()
{
    PhraseEditorElement2* editor = fPhraseEditor;
    editor->SetSectionCallback([this](int32 noteIndex) { SelectChordNotes(noteIndex); });
    editor->SetContextMenuCallback([this](bool, PPoint point) { OpenEditorMenu(point); });
    editor->SetPreviewInstrumentCallback([this](InstrumentDef** instrument, int32* channel,
                                                float* tempo) {
        InstrumentDB* database = GetInstrumentDB();
        InstrumentDef* host = database != nullptr ? database->FindInstrument(kHostInstrumentGroup,
                                                                             kHostInstrumentName)
                                                  : nullptr;
        if (instrument != nullptr)
            *instrument = host;
        if (channel != nullptr)
            *channel = host != nullptr && host->channel != nullptr ? *host->channel : 1;
        if (tempo != nullptr)
            *tempo = fContext.Tempo();
    });
    editor->SetFileDroppedCallback([this](const char* path) { DropMidiFile(path); });
    editor->SetPlayheadMovedCallback([this](PhraseEditorElement2* moved) {
        if (fTimelineView == nullptr)
            return;
        const EditingMode2 mode = moved->Mode();
        const int32 tick = mode == 2 || mode == 6 ? moved->PlayheadTick() : 0;
        fTimelineView->Timeline()->SetPlayheadPosition(tick, true, true);
    });
}

// ---- chord sections ----

void KestrovaMainScreen::SelectChordNotes(int32 noteIndex)
{
    // The roll's click changed the selection of its copy of the notes: the document's notes
    // take it before the snapshot.
    TakeEditorSelection();
    fContext.TakeSnapshot(KestrovaContext::kSelectionClickOperation, 1, 1);
    if (noteIndex < 0 || (GetModifierKeys() & kModifierShift) == 0) {
        fContext.ExtendSelection();
        return;
    }
    PhraseInstance* phrase = fContext.Phrase();
    if (phrase == nullptr)
        return;
    TObjectList<KestrovaContext::note_section*> sections;
    fContext.CollectNoteSections(sections);
    for (const KestrovaContext::note_section* section : sections) {
        if (section == nullptr || section->notes == nullptr ||
            std::find(section->noteIndexes.begin(), section->noteIndexes.end(), noteIndex) ==
                section->noteIndexes.end())
            continue;
        TArray<PhraseNoteEvent>& notes = section->notes->events;
        if (notes.IsEmpty())
            break;
        const int32 clicked = std::clamp(noteIndex, 0, notes.Count() - 1);
        const bool select = notes[clicked].IsSelected();
        for (const int32 index : section->noteIndexes) {
            if (index < 0 || index >= notes.Count() || notes[index].IsFree())
                continue;
            if (select)
                notes[index].flags |= kNoteSelected;
            else
                notes[index].flags &= ~kNoteSelected;
        }
        InvalidateEditor(); // the roll's copy follows and is drawn again
        break;
    }
    // `sections` frees its sections here.
}

// ---- the right-click menu ----

void KestrovaMainScreen::OpenEditorMenu(PPoint point)
{
    UIWindowBase* window = WindowOf(fPhraseEditor);
    if (window == nullptr)
        return;
    // The roll's click may have changed the selection of its copy of the notes.
    TakeEditorSelection();
    uint32 present = fContext.Clipboard().empty() ? uint32(kNeedsNothing) : uint32(kNeedsClipboard);
    if (const PhraseInstance* phrase = fContext.Phrase()) {
        for (const PhraseNoteEvent& note : phrase->workingNotes.events) {
            if (note.IsFree())
                continue;
            present |= kNeedsNotes;
            if (note.IsSelected())
                present |= kNeedsSelection;
        }
    }
    auto menu = std::make_unique<UIPopUp>();
    for (const EditorMenuEntry& entry : kEditorMenu) {
        if (entry.label == nullptr) {
            menu->AddSeparator();
            continue;
        }
        const uint32 command = entry.command;
        UIMenuItem* item = menu->AddItem(new UIMenuItem(
            entry.label, [this, command](UIMenuItem*) { fContext.PostCommand(command); }));
        if ((entry.needs & ~present) != 0)
            item->SetDisabled();
    }
    UIPopUp::Show(std::move(menu), point, window, fPhraseEditor); // a choice runs its callback
}

// ---- the playback range ----

void KestrovaMainScreen::PlaybackRangeChanged()
{
    KestrovaPluginUnit* unit = fEditor.Unit();
    RTSongRendererHandler* holder = unit != nullptr ? unit->Holder() : nullptr;
    if (holder == nullptr)
        return;
    const KestrovaContext::PlaybackRange& range = fContext.Range();
    RTSongRendererHandler::RendererLock lock(*holder);
    if (!lock.IsHeld())
        return; // the next start of playback reads the range from the document
    RTPlaybackRenderer* renderers[kMaxRenderers];
    const int32 count = holder->CopyRenderers(renderers, kMaxRenderers);
    for (int32 i = 0; i < count; i++) {
        if (renderers[i]->Owner() != fContext.PlayButtonTag() || !renderers[i]->IsPreview())
            continue;
        auto* preview = dynamic_cast<RTSongRenderer*>(renderers[i]);
        if (preview != nullptr && preview->IsPlaying() && !preview->IsFinished())
            preview->SetRange(range.start, range.end);
        return; // a preview that no longer plays keeps what it had
    }
    auto* host = count > 0 ? dynamic_cast<RTSongRenderer*>(renderers[0]) : nullptr;
    if (host == nullptr)
        return;
    if (range.enabled && range.start < range.end)
        host->SetRange(range.start, range.end);
    else
        host->SetRange(0, -1); // the whole song, looping from its start
}

// ---- a dropped MIDI file ----

bool KestrovaMainScreen::DropMidiFile(const char* path)
{
    UIWindowBase* window = Window();
    const auto error = [window](const char* text) {
        if (window != nullptr)
            ShowCenteredMessage(window, kErrorBackground, 8, 10, text, kMessageText);
        return false;
    };
    // Whatever was dropped: only a regular file is opened (a pipe would wait for a writer,
    // a device never end); the reader bounds what it reads and refuses what is no MIDI file.
    os::PathInfo file;
    if (path == nullptr || *path == '\0' || !os::StatPath(path, &file) || !file.isRegularFile)
        return error(kDropUnreadable);
    MidiFileImporter importer(path);
    std::unique_ptr<Song> song(importer.BuildSong());
    if (song == nullptr)
        return error(kDropUnreadable);
    if (song->CountTracks() == 0)
        return error(kDropNoTracks);
    const Track* track = song->TrackAt(0);
    const PhraseInstance* first = track != nullptr ? track->instances.ItemAt(0) : nullptr;
    if (first == nullptr || !OptionTabs::HoldsDroppedNotes(&first->definition.notes))
        return error(kDropEmpty);

    fContext.LoadDroppedPhrase(first->definition);

    // A meter of 1..16 over a whole, half, quarter, eighth or sixteenth note; a file's 0/0
    // (or a note value past the byte, read as 0) is none, and the document keeps its own, as
    // every later division by the numerator needs. Bytes past 127 come out negative: none.
    const Signature dropped(int8(importer.Numerator()), int8(importer.Denominator()));
    if (dropped.IsValid())
        fContext.SetSignature(dropped);
    const Signature signature = fContext.GetSignature();
    BeatTiming& timing = fContext.GetBeatTiming();
    if (timing.signature != signature) {
        timing.signature = signature;
        timing.Reset();
    }
    fOptionTabs.DocumentSignatureChanged(signature); // the Timing tab's editor lays out anew

    if (PhraseInstance* phrase = fContext.Phrase())
        TransposeNotePitches(*phrase, 0, kWholePhrase, nullptr, &fPhraseEditor->GetScale(), false,
                             false, true);

    fContext.DetectScaleAndChords();
    fContext.SwitchEditorGroup();
    fScaleController->SetScale(&fPhraseEditor->GetScale(), false);
    fContext.SyncScaleAndChords(true, true);
    if (fTimelineView != nullptr)
        fTimelineView->Timeline()->ZoomOutAll();

    if ((track->channel & 15) == kPercussionChannel && window != nullptr)
        ShowCenteredMessage(window, kInfoBackground, 0, 0, kDropPercussion, 0);
    return true;
}
