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
// A new song (every edit hands the host renderer one) is made ready on the editing thread
// before any block sees it: its structure and tempo map brought up to date, its first window
// rendered, its tempo map at the host tempo and rate the renderer follows, and it is handed to
// the renderer's worker (one thread for the renderer's life, so an edit starts and joins
// none). The switch itself is one pointer store that the next block takes up, so no block
// waits for an edit or loses its pass to one. That block hands each note still sounding to
// the new song when the new song holds it on (its note-off comes first, or lies past the
// window or the song's end), and ends the others at once. A new song whose timing equals the
// old one's keeps the host step's anchor: an equal song sounds exactly as the old one would.
//
// Threads:
// - construct, SetSong, HandOverSong, PrepareStart: the editing thread, no lock (none is
//   needed).
// - Start, Restart, Stop, SetRange, SetEndPosition: the editing thread with the holder's lock
//   held (RTSongRendererHandler::RendererLock).
// - PrepareWindow: any thread but the audio thread.
// - RenderEvents, SilenceNotes and the HostSongClock calls: the audio thread. They never
//   allocate, free, block, post or call back: the start and stop callbacks, the tempo map
//   rebuilds and the sample-rate changes go to the holder's helper thread.
// - IsPlaying, SongTick: any thread.
#pragma once

#include <atomic>
#include <memory>

#include "framework/SingleWriter.h"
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

    // ---- editing thread, no lock ----
    // Plays `song` from the next block (borrowed unless the renderer owns its songs). The song
    // is prepared and its first window rendered here, before the switch; on return no block,
    // clock call or worker can still read the previous song, and an owned one is deleted.
    void SetSong(Song* song) override;
    // The host song prepared on the editing thread, handed over complete: the renderer owns
    // it from now on; the song it owned before is deleted here once nothing can read it.
    // Always true (kept for callers that handled a refusal).
    bool HandOverSong(Song* song);

    // Before Start (`scheduled`) or Restart with the same arguments: brings the song up to date
    // and renders the window that start plays first, so that the start, under the holder's
    // lock, renders nothing (it renders itself what a new song, rate or window request since
    // then made stale).
    void PrepareStart(int32 tick, int32 loopStartTick, int32 endTick, bool loop,
                      bool scheduled) override;

    // ---- editing thread, holder lock held ----
    // Start: a preview played through the host outputs, silenced through the scheduler when
    // stopped; Restart: one whose instrument plays elsewhere. `endTick` -1 plays to the song's
    // end; with `loop` the block that reaches the end starts again at `loopStartTick`.
    void Start(int32 tick, int32 loopStartTick, int32 endTick, bool loop) override;
    void Restart(int32 tick, int32 loopStartTick, int32 endTick, bool loop) override;
    // A preview stops playing at once. Immediate, or one no block played yet, finishes at
    // once; otherwise the next block silences its notes and finishes it. The
    // host-synchronised renderer only silences. Calls on_stop at once.
    void Stop(bool immediate) override;
    void SetRange(int32 startTick, int32 endTick);
    void SetEndPosition(int32 endTick, bool loop) override;
    int32 EndPosition() const override { return fEndTick; }
    // Callbacks, made on the holder's helper thread (Start and Restart make on_start at once).
    void SetCallbacks(StartCallback onStart, StopCallback onStop, void* userData);
    void SetNotifyEnabled(bool enabled) { fNotifyEnabled = enabled; }
    // Renderer 0 plays past the song's end only when playback starts at the document's
    // position rather than the host's.
    void SetRelativeSync(bool relative) { fRelativeSync.store(relative); }

    // ---- any thread but the audio thread ----
    // Renders the window the audio thread asked for last (what the worker does), or the one
    // `tick` needs when nothing was asked yet. 0 when the song refused (ask again).
    int32 PrepareWindow(int32 tick = -1);

    // ---- audio thread, holder lock held ----
    void RenderEvents(RTEventSink& sink, bool started, bool tempoChanged, bool isHost,
                      int64 blockStart, int32 frames, int32 offset) override;
    void SilenceNotes(RTEventSink& sink, int64 time, int32 offset) override;
    void FinishForHost(RTEventSink& sink, int64 time, int32 offset) override;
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
    Song* CurrentSong() const;
    // Blocks whose window did not hold their stretch of the song (the worker was late).
    int64 MissedWindowCount() const { return fMissedWindows.load(std::memory_order_relaxed); }
    // Events of tracks past kMaxSongRendererTracks, and notes whose count no slot could hold.
    int64 DroppedTrackCount() const { return fDroppedTracks.load(std::memory_order_relaxed); }

private:
    struct TrackState {
        const Track* track = nullptr; // which track the counts below belong to
        uint8 channel = 0;            // the track's bus << 4 | MIDI channel
        bool soundFont = false;       // its notes go to the synth queue
        uint8 active[128] = {};       // sounding note-ons per note; the audio thread's
    };
    // Notes that sounded in the previous song, by output: the first block of the new song
    // hands them to its tracks or ends them.
    struct CarriedNotes {
        uint8 channel = 0;
        bool soundFont = false;
        uint8 active[128] = {};
    };
    struct Window {
        int32 from = 0;
        int32 to = 0;
    };
    struct SongSlot;
    class SongScope;

    void StartPlayback(int32 tick, int32 loopStartTick, int32 endTick, bool loop, bool scheduled);
    void ResetPlayState();
    void UpdateEndSample(SongSlot& slot);
    std::unique_ptr<SongSlot> PrepareSlot(Song* song);
    Window DesiredWindow(int32 tick, int32 songLength) const;
    static Window WindowFor(int32 tick, int32 songLength, int32 endTick, bool loop,
                            int32 loopStartTick);
    void RequestWindow(const Window& window);
    bool IsAudible(const Song& song, const Track& track, bool anySolo) const;
    TrackState* StateFor(int32 index, const Track& track);
    // Audio thread: the first look at a newly published song moves what sounds into
    // fCarried; HandOverCarriedNotes then gives it to the new song or ends it.
    void FollowSongSwap(const SongSlot* slot, RTEventSink& sink, int64 time, int32 offset);
    void HandOverCarriedNotes(RTEventSink& sink, const Song& song, const TempoMap& map,
                              int32 buffer, int32 windowEnd, int32 tick, int64 time, int32 offset);
    void EndCarriedNotes(RTEventSink& sink, int64 time, int32 offset, uint8 noteOffVelocity);
    // The events of one track's list in the block; `firstTick` is the tick at its start.
    void EmitTrack(RTEventSink& sink, const TempoMap& map, int32 buffer, const Window& window,
                   int32 firstTick, int32 index, const Track& track, int64 g, int32 frames,
                   int32 offset);
    void SilenceTracks(RTEventSink& sink, Song* song, int64 time, int32 offset, bool sustainOff,
                       uint8 noteOffVelocity);
    void WrapLoop(Song& song, int64 g, int64& s, int64& e, RTEventSink& sink, int32 offset);
    void FinishFromAudioThread();
    void DeferStartCallback(int32 tick, float tempo);
    bool PostTimingJob(int32 what, int64 value);
    int32 FollowedRate() const; // the rate the helper last set, else the output's
    void FollowUpNewSong();
    static void TimingJob(void* data, int32 what, int64 first, int64 second);
    static void CallStart(void* data, int32 what, int64 first, int64 second);
    static void CallStop(void* data, int32 what, int64 first, int64 second);

    // The song with what belongs to it, and the readers inside it: blocks, clock calls (they
    // run outside the holder's lock) and the helper's timing jobs. Only the editing thread
    // stores a slot, and it frees the one it replaced once no reader is left; SetSong checks
    // that no two threads store one at once (builds with checks).
    std::atomic<SongSlot*> fSlot{nullptr};
    SingleWriter fSlotWriter;
    mutable std::atomic<int32> fSongReaders{0};
    int32 fSlotSerial = 0; // editing thread: numbers the slots it publishes
    bool fOwnsSong;
    bool fIsPreview;
    // Fills the windows the blocks ask for, of whichever song is published; made with the
    // renderer and joined by its destructor.
    std::unique_ptr<EventWindowWorker> fWorker;
    std::atomic<int32> fRequestFrom{-1}; // the window asked for last; -1 none
    std::atomic<int32> fRequestTo{-1};
    std::atomic<int32> fWindowRequests{0}; // counts the blocks' new requests
    // What PrepareStart made ready (editing thread); serial 0: nothing.
    struct PreparedStart {
        int32 serial = 0;
        int32 rate = 0;
        int32 requests = 0;
        Window window;
    };
    PreparedStart fPrepared;

    // Set on the editing thread under the holder's lock, read by blocks under it.
    int32 fStartTick = 0;
    int32 fEndTick = -1;
    int32 fLoopStartTick = 0;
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
    bool fSongEndReached = false; // the host renderer ended what sounded at the song's end
    int32 fTickCursor = -1;
    TrackState fTracks[kMaxSongRendererTracks];
    int32 fSeenSlot = 0; // the serial of the slot the blocks play
    CarriedNotes fCarried[kMaxSongRendererTracks];
    int32 fCarriedCount = 0; // outputs in fCarried
    std::atomic<int32> fCurrentTick{0};
    std::atomic<int64> fMissedWindows{0};
    std::atomic<int64> fDroppedTracks{0};

    // Timing follow-ups: the audio thread asks, the helper thread rebuilds, the audio thread
    // sees the generation move and re-anchors.
    double fRequestedTempo = 0.0;            // audio thread
    int32 fRequestedRate = 0;                // audio thread
    bool fTempoFollowUp = false;             // audio thread: the new song still needs it
    int32 fSeenSongEpoch = 0;                // audio thread
    int64 fSeenMissedPasses = 0;             // audio thread: the holder's count
    std::atomic<float> fFollowedTempo{0.0f}; // fRequestedTempo, for SetSong; 0 none yet
    std::atomic<int32> fSongEpoch{0};        // SetSong counts
    std::atomic<int32> fTimingGeneration{0}; // helper thread and SetSong count changes
    int32 fSeenTimingGeneration = 0;         // audio thread
    std::atomic<int32> fSampleRate{0};       // the rate the helper last set; 0 none
    std::atomic<int32> fPendingJobs{0};
};
