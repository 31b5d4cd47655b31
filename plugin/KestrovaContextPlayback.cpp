// The document context's songs and playback: the preview song rebuilt from the phrase and
// its chords, the views brought in line with the document, the host-synchronised song and
// the play button's preview.
//
// What runs where. Building a song allocates, so it never happens on the audio thread: the
// host song is prepared on the window thread whenever the phrase changes and handed to the
// host renderer, which renders its first window before it switches, without the holder's
// lock, so a pass is never refused for an edit; the previous song is deleted once the
// renderer no longer reads it. The audio thread
// only notes a host transport edge (NoteHostTransport); the window thread's Pulse turns it
// into the view changes of that edge, and also notices the end of a preview there, so no
// thread is started and no view is touched from the audio thread.
//
// A preview's song is made ready, its first window rendered, before the holder's lock is
// taken to register and start it, as the host song is before its switch.
//
// Tempo. The host song takes the host's tempo, whatever the document's is: while the host's
// transport runs, what plays keeps to the host's beats, and the host renderer follows a new
// host tempo from the block that reports it (no new song, no pulse). The document's tempo,
// which the toolbar's tempo field sets, is the preview's: the play button's preview plays at it
// (the button is off while the host plays), and the state keeps it.
//
// A preview renderer owns a song of its own, copied from the phrase at its start: the
// preview song the context keeps for its views can be rebuilt at any time while a preview
// plays, and the renderer, which the holder retires and deletes on its own schedule, never
// refers to anything the context may free first.
#include <cstring>
#include <vector>

#include "database/InstrumentDB.h"
#include "framework/PBuffer.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContextPrivate.h"
#include "plugin/KestrovaContextViews.h"
#include "plugin/PhraseUndoHistory.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "song/PreviewSongs.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr int32 kScaleRangeTail = 81920;

// A song of one track over a copy of `phrase`; null when none could be made.
Song* MakePhraseSong(const PhraseInstance& phrase, float tempo, const Scale& scale,
                     ChordProgression& chords, InstrumentDef* instrument)
{
    auto copy = std::make_unique<PhraseInstance>(phrase);
    copy->track = nullptr;
    return MakeInstanceSong(std::move(copy), tempo, scale, chords, instrument);
}

InstrumentDef* FindHostInstrument()
{
    InstrumentDB* database = GetInstrumentDB();
    if (database == nullptr)
        return nullptr;
    return database->FindInstrument(kHostInstrumentGroup, kHostInstrumentName);
}

} // namespace

Song* MakeInstanceSong(std::unique_ptr<PhraseInstance> instance, float tempo, const Scale& scale,
                       ChordProgression& chords, InstrumentDef* instrument)
{
    const int32 definitionLength = instance->definition.length;
    Song* song = CreateInstancePreviewSong(std::move(instance), tempo, &scale, instrument);
    if (song == nullptr)
        return nullptr;
    SongFragment* root = song->Root();
    SongFragment* part = root != nullptr ? root->ChildAt(0) : nullptr;
    if (part != nullptr && chords.CountChords() > 0) {
        chords.AssignToSong(part, definitionLength > 0 ? definitionLength : 1024, false);
        song->LayOut();
    }
    song->InvalidateAllTracks();
    return song;
}

void CollectScales(const TList<Scale*>& scales, TArray<Scale>& out)
{
    for (const Scale* scale : scales) {
        if (scale != nullptr)
            out.Add(*scale);
    }
}

int32 KestrovaContext::BeatUnit(Signature signature)
{
    const int32 numerator = signature.numerator;
    const int32 denominator = signature.denominator;
    if (numerator < 1 || numerator > 16)
        return 256;
    switch (denominator) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return 1024 / denominator;
    default:
        return 256;
    }
}

// ---- preview song and views ----

void KestrovaContext::RebuildPreviewSong()
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr)
        return;
    Song* song = MakePhraseSong(*fPhrase, Tempo(), ScaleInForce(), fChords, nullptr);
    if (song == nullptr)
        return;
    std::unique_ptr<Song> previous = std::move(fPreviewSong);
    fPreviewSong.reset(song);
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views())
        views->ShowEditorSong(song);
    // `previous` goes here: the editor shows the new song's track now.
}

// The track encodes the definition notes of the instance it is given; the working notes go
// there and come back encoded. Selected and locked flags stay (the track keeps them).
void KestrovaContext::EncodeWorkingNotes(int32 mode, bool automaticOctaves)
{
    if (fPhrase == nullptr)
        return;
    if (fPreviewSong == nullptr)
        RebuildPreviewSong();
    Song* song = fPreviewSong.get();
    if (song == nullptr || song->CountTracks() == 0 || song->Root() == nullptr)
        return;
    CopyNoteList(fPhrase->workingNotes, fPhrase->definition.notes);
    std::vector<int16> heard;
    for (const PhraseNoteEvent& event : fPhrase->workingNotes.events)
        heard.push_back(event.IsFree() ? kNoPitch : event.pitch);
    if (automaticOctaves) {
        TList<SongFragment*> fragments;
        song->Root()->CollectByLevel(&fragments, kFragmentRoot);
        for (SongFragment* fragment : fragments) {
            if (!fragment->chord.fName.IsEmpty() && fragment->chord.fOctave >= 0)
                fragment->chord.fOctave = -1;
        }
    }
    song->TrackAt(0)->MakeNotesChordRelative(mode, fPhrase.get());
    CopyNoteList(fPhrase->definition.notes, fPhrase->workingNotes);
    // A note that follows a new chord past either end of the MIDI range stays inside by
    // octaves; the pitch the encoding computed is still exact here, its note byte may not be.
    const Scale& scale = ScaleInForce();
    TArray<PhraseNoteEvent>& events = fPhrase->workingNotes.events;
    for (int32 i = 0; i < events.Count() && size_t(i) < heard.size(); i++) {
        PhraseNoteEvent& event = events[i];
        if (event.IsFree() || event.pitch == kNoPitch || IsMidiPitch(event.pitch) ||
            !IsMidiPitch(heard[size_t(i)]))
            continue;
        const BasicChord* inForce = ChordInForceAt(event.GridStart());
        WritePitchInOwnMode(event, FoldIntoMidiRange(event.pitch), &scale, inForce);
    }
    // The encoding reads each note's role before it stores the pitch: both are read again
    // on the one road, from the forms the notes now have.
    RefreshSoundingPitches();
    CopyNoteList(fPhrase->workingNotes, fPhrase->definition.notes);
}

void KestrovaContext::MakeNotesScaleRelative()
{
    EncodeWorkingNotes(0, false);
}

void KestrovaContext::MakeNotesAbsolute()
{
    EncodeWorkingNotes(6, false);
}

void KestrovaContext::MakeNotesChordRelative()
{
    EncodeWorkingNotes(3, true);
}

void KestrovaContext::RefreshEditor()
{
    WindowLock lock(fViews);
    KestrovaContextViews* views = lock.Views();
    if (views == nullptr)
        return;
    const Scale* editorScale = views->EditorScale();
    const Scale& scale = editorScale != nullptr ? *editorScale : ScaleInForce();
    views->ClearChordAndScaleRanges();
    const int32 shownStart = views->EditorShownStart();
    const int32 length = fPhrase != nullptr ? fPhrase->definition.length : 0;
    views->AddScaleRange(shownStart, ClampTick(int64(shownStart) + length + kScaleRangeTail),
                         scale);
    int64 start = shownStart;
    for (const BasicChord* chord : fChords.Chords()) {
        views->AddChordRange(ClampTick(start), chord->fLength, *chord, scale);
        start += chord->fLength;
    }
}

void KestrovaContext::SyncScaleAndChords(bool regenerateHeader, bool commit)
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr)
        return;
    WindowLock lock(fViews);
    CopyNoteList(fPhrase->definition.notes, fPhrase->workingNotes);
    KestrovaContextViews* views = lock.Views();
    if (me_restore_scale != 0 && fScalePending && !fScale.name.IsEmpty() && fScale.noteCount > 0) {
        if (views != nullptr) {
            views->SetSelectorScale(fScale);
            views->SetEditorScale(fScale);
        }
        fScalePending = false;
    }
    RebuildPreviewSong();
    const int32 length = fPhrase->definition.length;
    fPhrase->workingNotes.length = length;
    fPhrase->cachedLength = length;
    fPhrase->position = 0;
    if (views != nullptr)
        views->SetEditorShownRange(0, length);
    RefreshEditor();
    if (views != nullptr) {
        views->SetShadeChordNotes(me_shade_chord_notes);
        views->FitPitchRangeToNotes();
        if (regenerateHeader)
            views->RegenerateChordsHeader();
        views->SetLengthInBeats(length / BeatUnit(fSignature));
        views->SetSignature(fSignature);
        views->SetTempo(Tempo());
    }
    if (fBeatTiming.signature != fSignature) {
        fBeatTiming.signature = fSignature;
        fBeatTiming.Reset();
    }
    PrepareHostSong();
    if (commit)
        CommitToHistory(); // none where the document is the current step already
}

// ---- playback ----

void KestrovaContext::PrepareHostSong()
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr || fHolder == nullptr || fFactory == nullptr)
        return;
    Song* made = MakePhraseSong(*fPhrase, Tempo(), ScaleInForce(), fChords, FindHostInstrument());
    if (made == nullptr)
        return;
    std::unique_ptr<Song> song(made);
    if (SongFragment* root = song->Root()) {
        root->tempo = kTempoFromHost; // the host's beats, not the document's tempo
        song->HostTempoChanged();
    }
    std::unique_ptr<Song> previous;
    if (fHostRenderer == nullptr) {
        fHostRenderer = fFactory->CreateRenderer(song.get(), false);
        if (fHostRenderer == nullptr)
            return;
        fHolder->AddRenderer(fHostRenderer, this);
        fHolder->SetPreviewsStoppedByHost(&fPlayButtonTag); // the host's start stops the preview
        // The host process step follows this renderer's song from the next block.
        fHolder->SetHostClock(fHostRenderer->HostClock());
        fHostSong = std::move(song);
        return;
    }
    fHostRenderer->SetSong(song.get());
    previous = std::move(fHostSong);
    fHostSong = std::move(song);
    // `previous` goes here: no render pass reads it any more.
}

ContextSongRenderer* KestrovaContext::FindPreviewLocked() const
{
    if (fHolder == nullptr)
        return nullptr;
    RTPlaybackRenderer* renderers[kMaxRenderers];
    const int32 count = fHolder->CopyRenderers(renderers, kMaxRenderers);
    for (int32 i = 0; i < count; i++) {
        // One stopped and waiting for a block to silence it is no longer the preview: a
        // press starts a new one beside it.
        if (renderers[i]->Owner() != &fPlayButtonTag || renderers[i] == fHostRenderer ||
            renderers[i]->IsFinished())
            continue;
        auto* preview = static_cast<ContextSongRenderer*>(renderers[i]);
        if (preview->IsPlaying())
            return preview;
    }
    return nullptr;
}

void KestrovaContext::StopPreviewViews()
{
    fPreviewActive = false;
    WindowLock lock(fViews);
    KestrovaContextViews* views = lock.Views();
    if (views == nullptr)
        return;
    views->SetTimelinePlaying(false, nullptr);
    views->SetTimelinePlayhead(fPlaybackStartTick);
    views->SetEditorPlayhead(fPlaybackStartTick);
    views->ResetPlayButton();
}

void KestrovaContext::StartTimeline(ContextSongRenderer* renderer)
{
    WindowLock lock(fViews);
    KestrovaContextViews* views = lock.Views();
    if (views == nullptr || !views->HasTimeline())
        return;
    // The renderer outlives the timeline's polling: the polling stops (SetTimelinePlaying
    // false) before a preview's renderer can be deleted, three seconds after it finished (at
    // once after the press that stopped it before any block played it), or, when the editor
    // closes first and no pulse notices the end, as the timeline leaves its window.
    views->SetTimelinePlaying(true, [renderer] { return renderer->SongTick(); });
}

void KestrovaContext::ExternalHostPlayback(bool running)
{
    CHECK_DOCUMENT_OWNER();
    fAppliedHostRunning = running;
    if (running) {
        // Only a preview that plays needs the renderers' lock: the audio thread skips the
        // block it cannot lock, so the start of the host's transport takes it only then.
        if (fHolder != nullptr && fPreviewActive) {
            RTSongRendererHandler::RendererLock lock(*fHolder);
            if (lock.IsHeld()) {
                if (ContextSongRenderer* preview = FindPreviewLocked()) {
                    if (preview->IsPlaying())
                        preview->Stop(false);
                }
            }
        }
        fPreviewActive = false;
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views()) {
            views->SetPlayButtonEnabled(false);
            if (views->HasTimeline() && fHostRenderer != nullptr) {
                ContextSongRenderer* host = fHostRenderer;
                views->SetTimelinePlaying(true, [host] { return host->SongTick(); });
            }
        }
        return;
    }
    WindowLock lock(fViews);
    if (KestrovaContextViews* views = lock.Views()) {
        views->SetPlayButtonEnabled(true);
        views->SetTimelinePlaying(false, nullptr);
        views->SetTimelinePlayhead(fPlaybackStartTick);
        views->SetEditorPlayhead(fPlaybackStartTick);
    }
}

void KestrovaContext::StartPlayback()
{
    CHECK_DOCUMENT_OWNER();
    if (fPhrase == nullptr)
        return;
    fPhrase->definition.flags |= kDefRegenerate;
    InstrumentDef* instrument = FindHostInstrument();
    bool stopped = false;
    ContextSongRenderer* unplayed = nullptr;
    if (fHolder != nullptr) {
        RTSongRendererHandler::RendererLock lock(*fHolder);
        if (lock.IsHeld()) {
            if (ContextSongRenderer* preview = FindPreviewLocked()) {
                if (preview->IsPlaying()) {
                    preview->Stop(false); // the button toggles
                    stopped = true;
                    // One no block took up finishes with the stop, having sounded nothing. It
                    // leaves the holder now: a host that sends no blocks would never retire it,
                    // and the previews started and stopped there would fill the holder.
                    if (preview->IsFinished() && fHolder->RemoveRenderer(preview))
                        unplayed = preview;
                }
            }
        }
    }
    if (stopped) {
        // What follows the preview ends with the press, whether or not a block comes to
        // finish the renderer: the timeline's polling, the pulse's, the button's look.
        StopPreviewViews();
        // Nothing reads an unplayed preview once its polling has let go: the helper deletes
        // it at its next pass, or it goes here when the helper can take no more.
        if (unplayed != nullptr && !fHolder->Helper().Discard(unplayed))
            delete unplayed;
        return;
    }
    // While the host's transport plays, the play button is disabled and the host's start
    // stopped any preview: the keyboard's shortcut starts none beside the host either.
    if (fAppliedHostRunning)
        return;
    if (instrument == nullptr) {
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views())
            views->ShowErrorBubble("Preview Instrument not found!");
        return;
    }
    if (fHolder == nullptr || fFactory == nullptr)
        return;

    fPlaybackStartTick = 0;
    {
        WindowLock lock(fViews);
        if (KestrovaContextViews* views = lock.Views(); views != nullptr && views->HasTimeline())
            fPlaybackStartTick = views->TimelinePlayhead();
    }
    Song* song = MakePhraseSong(*fPhrase, Tempo(), ScaleInForce(), fChords, instrument);
    if (song == nullptr)
        return;
    ContextSongRenderer* renderer = fFactory->CreateRenderer(song, true); // takes the song
    if (renderer == nullptr) {
        delete song;
        return;
    }
    int32 position = fPlaybackStartTick;
    int32 loopStart = 0;
    int32 loopEnd = -1;
    if (fRange.enabled && fRange.start < fRange.end) {
        position = fRange.start;
        loopStart = fRange.start;
        loopEnd = fRange.end;
    }
    // Everything that renders happens here, before the lock: under it the start only sets
    // what the next block reads, so no pass of the audio thread waits for a render.
    const bool scheduled = instrument->kind == kInstrumentMIDI;
    renderer->PrepareStart(position, loopStart, loopEnd, fPreviewLoop, scheduled);
    {
        // Registered and started under one lock: no block sees it registered and idle.
        RTSongRendererHandler::RendererLock lock(*fHolder);
        if (!lock.IsHeld() || fHolder->AddRenderer(renderer, &fPlayButtonTag) == nullptr ||
            renderer->Owner() != &fPlayButtonTag) {
            delete renderer;
            return;
        }
        if (scheduled)
            renderer->Start(position, loopStart, loopEnd, fPreviewLoop);
        else
            renderer->Restart(position, loopStart, loopEnd, fPreviewLoop);
    }
    fPreviewActive = true;
    StartTimeline(renderer);
    if (fPulseRequest != nullptr)
        fPulseRequest(fPulseRequestUser); // the pulse follows the preview to its end
}

void KestrovaContext::SetPreviewLoop(bool loop)
{
    CHECK_DOCUMENT_OWNER();
    fPreviewLoop = loop;
    if (fHolder == nullptr)
        return;
    // Found and changed under one hold of the holder's lock: the audio thread reads a
    // renderer's end and loop in every block, and a preview may be retired the moment the
    // lock is given back.
    RTSongRendererHandler::RendererLock lock(*fHolder);
    if (!lock.IsHeld())
        return;
    if (ContextSongRenderer* preview = FindPreviewLocked()) {
        if (preview->IsPlaying())
            preview->SetEndPosition(preview->EndPosition(), loop);
        return;
    }
    if (fHostRenderer == nullptr)
        return;
    if (fRange.enabled && fRange.start < fRange.end)
        fHostRenderer->SetEndPosition(fRange.end, loop);
    else
        fHostRenderer->SetEndPosition(-1, loop);
}

void KestrovaContext::Pulse()
{
    CHECK_DOCUMENT_OWNER();
    const bool running = fHostRunning.load(std::memory_order_acquire);
    if (running != fAppliedHostRunning)
        ExternalHostPlayback(running);
    if (!fPreviewActive || fHolder == nullptr)
        return;
    bool playing = false;
    {
        RTSongRendererHandler::RendererLock lock(*fHolder);
        if (!lock.IsHeld())
            return;
        ContextSongRenderer* preview = FindPreviewLocked();
        playing = preview != nullptr && preview->IsPlaying();
    }
    if (!playing)
        StopPreviewViews();
}
