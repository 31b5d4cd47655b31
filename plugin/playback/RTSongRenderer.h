// RTSongRenderer.h — plays one Song in real time: each block, the MIDI events of the song that
// fall into it, on each track's bus and channel (SoundFont tracks into the timed synth queue).
//
// The audio thread never renders: it reads the event window the song published last
// (Song::AcquireEventWindow), converts the events' ticks through its own copy of the song's
// tempo map, and asks the renderer's EventWindowWorker for the window it will need next.
// A song up to kWholeSongTicks long is kept in one window over its whole length, made before
// the song is handed over, so loops, relocations and jumps inside it find their events at once
// at any speed the host runs; a longer one moves a window that reaches kLookAheadTicks or
// more past the playing position (and holds the loop's start near the loop's end, the
// renderer's loop or the host's). What no window holds when a block needs it is waited for
// when the host processes offline; in real time the block is counted and what fell into it
// is made up in the next block whose window holds it.
//
// Timing. The blocks convert ticks to samples through the renderer's own copy of the song's
// tempo map, retimed on the audio thread (no allocation: the copy keeps its room): the
// stretches that follow the host play at the host's tempo from the block that reports it, at
// the host's rate, whatever the song's own map was made at. Nothing of what plays waits for
// another thread to rebuild a map.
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
// rendered, and it is handed to the renderer's worker (one thread for the renderer's life, so
// an edit starts and joins none). The switch itself is one pointer store that the next block
// takes up, so no block waits for an edit or loses its pass to one. That block hands each note
// still sounding to the new song when the new song holds it on (its note-off comes first, or
// lies past the window or the song's end), and ends the others at once. A new song whose
// timing (retimed as the blocks play it) equals the old one's keeps the host step's anchor: an
// equal song sounds exactly as the old one would.
//
// Threads:
// - construct, SetSong, HandOverSong, PrepareStart: the editing thread, no lock (none is
//   needed).
// - Start, Restart, Stop, SetRange, SetEndPosition: the editing thread with the holder's lock
//   held (RTSongRendererHandler::RendererLock).
// - PrepareWindow: any thread but the audio thread.
// - RenderEvents, SilenceNotes and the HostSongClock calls: the audio thread. They never
//   allocate, free, block, post or call back (but for the wait of an offline block for its
//   window): the start and stop callbacks go to the holder's helper thread.
// - IsPlaying, SongTick: any thread.
#pragma once

#include <atomic>
#include <memory>

#include "framework/SingleWriter.h"
#include "framework/Types.h"
#include "plugin/HostProcessStep.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/ContextSongRenderer.h"
#include "song/TempoMap.h"

class EventWindowWorker;
class Song;
class TempoMap;
class Track;

class RTSongRenderer : public ContextSongRenderer, public HostSongClock {
public:
    using StartCallback = void (*)(int32 tick, float tempo, void* userData);
    using StopCallback = void (*)(void* userData);

    // Songs up to this length (1024 bars of 4/4, 34 minutes at 120 BPM) are kept in one
    // window. Longer ones move a window that starts on a grid line at or before the playing
    // tick and reaches kLookAheadTicks past the next grid line: the worker always has at
    // least kLookAheadTicks (32 bars of 4/4) of the host's playing between a request and the
    // block that needs it, and renders each stretch of the song about twice (a grid as wide
    // as the look-ahead: a finer one would render it more often for the same lead).
    static constexpr int32 kWholeSongTicks = 1024 * 1024;
    static constexpr int32 kWindowGrid = 32 * 1024;
    static constexpr int32 kLookAheadTicks = 32 * 1024;
    // The longest an offline block waits for its window before it plays what it has (the
    // worker renders a window in milliseconds; this only bounds a worker that cannot).
    static constexpr int64 kOfflineWaitMicroseconds = 2000000;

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
    void FollowHostLoop(double startPpq, double endPpq) override;
    void FollowStoppedPosition(double ppq) override;

    // ---- any thread ----
    bool IsPlaying() const override { return IsStarted(); }
    int32 SongTick() const override { return fCurrentTick.load(std::memory_order_relaxed); }
    HostSongClock* HostClock() override { return fIsPreview ? nullptr : this; }
    Song* CurrentSong() const;
    // Blocks whose window did not hold their stretch of the song (the worker was late), and
    // the offline blocks that waited for theirs.
    int64 MissedWindowCount() const { return fMissedWindows.load(std::memory_order_relaxed); }
    int64 WaitedWindowCount() const { return fWaitedWindows.load(std::memory_order_relaxed); }
    // The windows the blocks asked for, counted: a new one each time what they need moves.
    int32 WindowRequestCount() const { return fWindowRequests.load(std::memory_order_acquire); }
    // Notes of a missed stretch started late, in the first block whose window held it.
    int64 MadeUpNoteCount() const { return fMadeUpNotes.load(std::memory_order_relaxed); }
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
    // Audio thread: acquires the published window (`*buffer`, `*held`; buffer -1 when none is
    // published) and says whether it holds the ticks [from, to] of a song `length` long. An
    // offline block waits for the worker to publish one that does (counted); a real-time block
    // never waits. The caller releases a buffer that is not -1.
    bool AcquireHoldingWindow(Song& song, int32 from, int32 to, int32 length, int32* buffer,
                              Window* held);
    // Audio thread: the renderer's copy of the slot's song's tempo map, retimed for the
    // followed host tempo and rate when any of them changed (then also telling the step,
    // through TakeTimingChange, where the timing moved under it). Null without a map.
    const TempoMap* Timing(const SongSlot& slot);
    int32 FollowedRate() const; // the host's rate the step reported, else the output's
    // Audio thread: the notes of [fMissFrom, the block's start) that still sound at the block's
    // start struck there, and the note-offs of that stretch for keys the track sounds.
    void MakeUpTrack(RTEventSink& sink, const TempoMap& map, int32 buffer, int32 windowStart,
                     int32 index, const Track& track, int64 g, int32 offset);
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
    void WrapLoop(const TempoMap& map, int64 g, int64& s, int64& e, RTEventSink& sink, Song& song,
                  int32 offset);
    void FinishFromAudioThread();
    void DeferStartCallback(int32 tick, float tempo);
    static void CallStart(void* data, int32 what, int64 first, int64 second);
    static void CallStop(void* data, int32 what, int64 first, int64 second);

    // The song with what belongs to it, and the readers inside it: blocks, clock calls (they
    // run outside the holder's lock). Only the editing thread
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
    int32 fCarriedCount = 0;   // outputs in fCarried
    int32 fMissFrom = -1;      // the first tick a block missed since a window last held it; -1 none
    int64 fMissSample = 0;     // the block-timeline sample the missed stretch starts at
    int64 fMissDifference = 0; // the anchors' difference then (block minus song sample)
    // The host's loop in ticks while it loops (-1 none): the audio thread's, read by the
    // editing thread when it prepares a window.
    std::atomic<int32> fHostLoopStart{-1};
    std::atomic<int32> fHostLoopEnd{-1};
    std::atomic<int32> fCurrentTick{0};
    std::atomic<int64> fMissedWindows{0};
    std::atomic<int64> fWaitedWindows{0};
    std::atomic<int64> fMadeUpNotes{0};
    std::atomic<int64> fDroppedTracks{0};
    std::atomic<int64> fDroppedTempoStretches{0};

    // Timing, the audio thread's: the host tempo and rate the step reported, and the copy of
    // the song's map the blocks play by (with a second one to retime into, so that the old
    // and the new timing can be compared). Both copies get their room at construction.
    double fFollowTempo = 0.0;
    int32 fFollowRate = 0;
    TempoMap fTiming;
    TempoMap fNextTiming;
    bool fTimingValid = false;
    int32 fTimingSlot = 0;     // the slot serial fTiming was made for
    uint64 fTimingSource = 0;  // the serial of the song's map it was made from
    float fTimingTempo = 0.0f; // the host tempo and rate it was made at
    int32 fTimingRate = 0;
    bool fTimingExpected = false; // the step anchors itself after its own tempo request
    bool fTimingMoved = false;    // TakeTimingChange tells the step once
    int64 fSeenMissedPasses = 0;  // the holder's count
    // The host tempo followed last, for SetSong (editing thread): a new song made ready at it
    // holds nothing stale. 0 none yet.
    std::atomic<float> fFollowedTempo{0.0f};
    std::atomic<int32> fFollowedRate{0};
};
