// RTSongRenderer.h — plays one Song in real time: each block, the MIDI events of the song that
// fall into it, on each track's bus and channel (SoundFont tracks into the timed synth queue).
//
// The audio thread never renders: it reads the event window the song published last
// (Song::AcquireEventWindow), converts the events' ticks through the song's tempo map, and
// asks the renderer's EventWindowWorker for the window it will need next. A song short enough
// is kept in one window over its whole length, so loops and jumps inside it find their events
// at once; a longer one moves a window of kLookAheadTicks ahead of the playing position.
//
// Renderer 0 of a holder follows the host (its block timeline is the song's own sample
// timeline, which the host process step computes); it is also the step's HostSongClock, which
// its creator registers with RTSongRendererHandler::SetHostClock (and clears before the
// renderer goes). The previews play from a start tick on the holder's counter and finish when
// stopped or at their end. The tracks of a song that plays are added and removed only under
// the holder's lock: a block walks the track list.
//
// Threads:
// - construct, SetSong, HandOverSong, Start, Restart, Stop, SetRange, SetEndPosition, and
//   PrepareWindow: the editing thread; all but the constructor and PrepareWindow with the
//   holder's lock held (RTSongRendererHandler::RendererLock; HandOverSong takes it itself).
// - RenderEvents, SilenceNotes and the HostSongClock calls: the audio thread. They never
//   allocate, free, block, post or call back: the start and stop callbacks, the tempo map
//   rebuilds and the sample-rate changes go to the holder's helper thread.
// - IsPlaying, SongTick: any thread.
#pragma once

#include <atomic>
#include <memory>

#include "framework/Types.h"
#include "plugin/HostProcessStep.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/ContextSongRenderer.h"

class EventWindowWorker;
class Song;
class TempoMap;
class Track;

class RTSongRenderer : public ContextSongRenderer, public HostSongClock {
public:
    using StartCallback = void (*)(int32 tick, float tempo, void* userData);
    using StopCallback = void (*)(void* userData);

    // Songs up to this length are kept in one window; longer ones move a window of
    // kLookAheadTicks (two bars of 4/4, four seconds at 120 BPM) ahead of the playing tick.
    static constexpr int32 kWholeSongTicks = 64 * 1024;
    static constexpr int32 kLookAheadTicks = 2048;
    static constexpr int32 kWindowGrid = 256;

    // Editing thread. `song` may be null (nothing plays until SetSong). With `ownsSong` the
    // renderer deletes its song (a preview's); otherwise the creator keeps it. Without
    // `startWorker` nothing fills the windows the audio thread asks for unless somebody calls
    // PrepareWindow (tests do, between blocks).
    RTSongRenderer(Song* song, bool isPreview, bool ownsSong = false, bool startWorker = true);
    // Any thread but the audio thread; no block may use it any more. Stops the worker, waits
    // (briefly) for the helper jobs it queued, deletes an owned song.
    ~RTSongRenderer() override;

    // ---- editing thread, holder lock held ----
    // Plays `song` from the next block (borrowed; the previous one is no longer read on return:
    // no block and no clock call can still be inside it). The first window is rendered here.
    void SetSong(Song* song) override;
    // Start: a preview played through the host outputs, silenced through the scheduler when
    // stopped; Restart: one whose instrument plays elsewhere. `endTick` -1 plays to the song's
    // end; with `loop` the block that reaches the end starts again at `loopStartTick`.
    void Start(int32 tick, int32 loopStartTick, int32 endTick, bool loop) override;
    void Restart(int32 tick, int32 loopStartTick, int32 endTick, bool loop) override;
    // Immediate finishes a preview at once; otherwise the next block silences its notes and
    // finishes it. The host-synchronised renderer only silences. Calls on_stop at once.
    void Stop(bool immediate) override;
    void SetRange(int32 startTick, int32 endTick);
    void SetEndPosition(int32 endTick, bool loop);
    // Callbacks, made on the holder's helper thread (Start and Restart make on_start at once).
    void SetCallbacks(StartCallback onStart, StopCallback onStop, void* userData);
    void SetNotifyEnabled(bool enabled) { fNotifyEnabled = enabled; }
    // Renderer 0 plays past the song's end only when playback starts at the document's
    // position rather than the host's.
    void SetRelativeSync(bool relative) { fRelativeSync.store(relative); }

    // ---- editing thread, takes the holder's lock itself ----
    // The host song prepared on the editing thread, handed over complete: the renderer owns
    // it from now on; the song it owned before is deleted here once no block can read it.
    // False when the lock was refused (the caller keeps `song`).
    bool HandOverSong(Song* song);

    // ---- any thread but the audio thread ----
    // Renders the window the audio thread asked for last (what the worker does), or the one
    // `tick` needs when nothing was asked yet. 0 when the song refused (ask again).
    int32 PrepareWindow(int32 tick = -1);

    // ---- audio thread, holder lock held ----
    void RenderEvents(RTEventSink& sink, bool started, bool tempoChanged, bool isHost,
                      int64 blockStart, int32 frames, int32 offset) override;
    void SilenceNotes(RTEventSink& sink, int64 time, int32 offset) override;
    bool IsPreview() const override { return fIsPreview; }

    // ---- HostSongClock: audio thread, no lock ----
    int64 PPQToSample(double ppq) override;
    int64 TickToSample(int32 tick) override;
    bool FollowHostTempo(double tempo) override;
    void FollowSampleRate(int32 rate) override;
    bool TakeTimingChange() override;

    // ---- any thread ----
    bool IsPlaying() const override { return IsStarted(); }
    int32 SongTick() const override { return fCurrentTick.load(std::memory_order_relaxed); }
    HostSongClock* HostClock() override { return fIsPreview ? nullptr : this; }
    Song* CurrentSong() const { return fSong.load(std::memory_order_acquire); }
    // Blocks whose window did not hold their stretch of the song (the worker was late).
    int64 MissedWindowCount() const { return fMissedWindows.load(std::memory_order_relaxed); }
    // Events of tracks past kMaxSongRendererTracks, and notes whose count no slot could hold.
    int64 DroppedTrackCount() const { return fDroppedTracks.load(std::memory_order_relaxed); }

private:
    struct TrackState {
        const Track* track = nullptr; // which track the counts below belong to
        uint8 active[128] = {};       // sounding note-ons per note; the audio thread's
    };
    struct Window {
        int32 from = 0;
        int32 to = 0;
    };
    class SongScope;

    void StartPlayback(int32 tick, int32 loopStartTick, int32 endTick, bool loop, bool scheduled);
    void ResetPlayState();
    void UpdateEndSample(Song& song);
    Window DesiredWindow(int32 tick) const;
    void RequestWindow(const Window& window);
    void ReplaceWorker(Song* song);
    bool IsAudible(const Song& song, const Track& track, bool anySolo) const;
    TrackState* StateFor(int32 index, const Track& track);
    // The events of one track's list in the block; `firstTick` is the tick at its start.
    void EmitTrack(RTEventSink& sink, const TempoMap& map, int32 buffer, const Window& window,
                   int32 firstTick, int32 index, const Track& track, int64 g, int32 frames,
                   int32 offset);
    void SilenceTracks(RTEventSink& sink, Song& song, int64 time, int32 offset, bool sustainOff,
                       uint8 noteOffVelocity);
    void WrapLoop(Song& song, int64 g, int64& s, int64& e, RTEventSink& sink, int32 offset);
    void FinishFromAudioThread();
    void DeferStartCallback(int32 tick, float tempo);
    bool PostTimingJob(int32 what, int64 value);
    void ForgetFollowedTimingOfOldSong();
    static void TimingJob(void* data, int32 what, int64 first, int64 second);
    static void CallStart(void* data, int32 what, int64 first, int64 second);
    static void CallStop(void* data, int32 what, int64 first, int64 second);

    // The song and the readers inside it (clock calls happen outside the holder's lock).
    std::atomic<Song*> fSong{nullptr};
    mutable std::atomic<int32> fSongReaders{0};
    bool fOwnsSong;
    bool fIsPreview;
    bool fStartWorker;
    std::unique_ptr<EventWindowWorker> fWorker; // of the current song
    std::atomic<int32> fRequestFrom{-1};        // the window asked for last; -1 none
    std::atomic<int32> fRequestTo{-1};

    // Set on the editing thread under the holder's lock, read by blocks under it.
    int32 fSongLength = 0;
    int32 fStartTick = 0;
    int32 fEndTick = -1;
    int32 fLoopStartTick = 0;
    int64 fEndSample = 0;
    bool fLoopEnabled = false;
    bool fScheduledOutput = false;
    bool fRestartPending = false;
    bool fResync = false;
    bool fStopPending = false;
    bool fNotifyEnabled = true;
    StartCallback fOnStart = nullptr;
    StopCallback fOnStop = nullptr;
    void* fUserData = nullptr;
    std::atomic<bool> fRelativeSync{false};

    // The audio thread's (and the editing thread's under the holder's lock).
    int64 fAnchorBlockSample = 0;
    int64 fAnchorSongSample = 0;
    int64 fLastBlockStart = 0;
    int32 fLastBlockFrames = 0;
    bool fPastEndSilenced = false;
    int32 fTickCursor = -1;
    TrackState fTracks[kMaxSongRendererTracks];
    std::atomic<int32> fCurrentTick{0};
    std::atomic<int64> fMissedWindows{0};
    std::atomic<int64> fDroppedTracks{0};

    // Timing follow-ups: the audio thread asks, the helper thread rebuilds, the audio thread
    // sees the generation move and re-anchors.
    double fRequestedTempo = 0.0;            // audio thread
    int32 fRequestedRate = 0;                // audio thread
    int32 fSeenSongEpoch = 0;                // audio thread
    std::atomic<int32> fSongEpoch{0};        // SetSong counts
    std::atomic<int32> fTimingGeneration{0}; // helper thread and SetSong count
    int32 fSeenTimingGeneration = 0;         // audio thread
    std::atomic<int32> fSampleRate{0};       // the rate the helper last set; 0 none
    std::atomic<int32> fPendingJobs{0};
};
