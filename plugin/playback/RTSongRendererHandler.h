// RTSongRendererHandler.h — the renderer holder: one per plug-in object. It keeps the active
// renderers (index 0 the host-synchronised one of the document context, then the previews),
// the instance's event scheduler and its own sample counter, and turns one audio block into
// outgoing event records: every renderer's events first, then the scheduler's due events.
//
// Renderers that finish, or that a newer renderer of the same owner replaces, leave the list
// on the audio thread and go to the helper thread, which deletes previews three seconds
// later; a replaced renderer is stopped and its notes are turned off first.
//
// Threads: the renderer list is changed under the holder's lock only. The editing thread
// waits for it (AddRenderer, RemoveRenderer, RendererLock around a renderer's Start and
// Stop); the audio thread only attempts it and, when refused, skips the renderers for that
// block (counted) and keeps any transport-stop silencing for the next block it gets the lock.
#pragma once

#include <atomic>
#include <memory>

#include "framework/PLooperLock.h"
#include "framework/Types.h"
#include "plugin/MidiEventRecord.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/PlaybackHelper.h"
#include "plugin/playback/RTEventScheduler.h"
#include "plugin/playback/RTPlaybackRenderer.h"

class RTMidiOutput;

// Where the host-synchronised renderer stands against the host's transport. Only the host
// process step reads and writes it, on the audio thread.
struct HostSyncState {
    int64 anchorSongPosition = 0;  // song sample at the anchor host position
    int64 anchorHostPosition = -1; // host sample position of the anchor; -1 while stopped
    int64 previousHostPosition = 0;
    double previousPpq = 0.0;
    int32 previousFlags = 0;
    int64 renderStart = 0;    // song sample at which renderer 0 renders the current block
    double anchorPpq = 0.0;   // the host's exact musical position at the anchor host position
    double anchorTempo = 0.0; // the host tempo since the anchor
    int64 playedTo = 0;       // the host sample the last block's rendering reached
    double songTempo = 0.0;   // the host tempo the song last followed; 0 before the first anchor
    double postedTempo = 0.0; // the tempo last handed on as a 'TMPO' notice; 0 none
};

class HostSongClock;

class RTSongRendererHandler {
public:
    struct Options {
        bool startTimer = true;  // the scheduler's 1 ms timer until the editor connects
        bool startHelper = true; // the helper thread; tests run its passes themselves without
    };

    RTSongRendererHandler(); // host UI thread (the plug-in unit's constructor)
    explicit RTSongRendererHandler(const Options& options);
    // Not on the audio thread, and no block may run. Deletes the previews that finished or
    // were replaced; renderers still active belong to their creators.
    ~RTSongRendererHandler();
    RTSongRendererHandler(const RTSongRendererHandler&) = delete;
    RTSongRendererHandler& operator=(const RTSongRendererHandler&) = delete;

    // ---- Editing thread ----
    // Registers `renderer` for `owner` and returns it. A started renderer of the same owner is
    // stopped and replaced: the next block turns its notes off and retires it. Returns the
    // renderer unregistered when the lock is refused or the list is full (counted).
    RTPlaybackRenderer* AddRenderer(RTPlaybackRenderer* renderer, void* owner);
    // Takes `renderer` out of the list at once (its creator deletes it afterwards; nothing is
    // sent for it). False when it was not registered.
    bool RemoveRenderer(RTPlaybackRenderer* renderer);
    int32 RendererCount();
    // Copies up to `capacity` of the listed renderers, in list order, and returns how many it
    // copied. They stay valid only while the caller holds a RendererLock.
    int32 CopyRenderers(RTPlaybackRenderer** out, int32 capacity);
    // The clock of the host-synchronised renderer (renderer 0's song) the host process step
    // follows; null for none. Set and cleared with the lock held (it takes it); the step reads
    // it under a PassLock, so clearing it before the renderer goes is enough.
    void SetHostClock(HostSongClock* clock);
    // The previews registered for `owner` stop when the host's transport starts: the block
    // that starts it turns their notes off and finishes them, whether or not a window
    // thread is there to notice the start. Null (the default): no preview stops so.
    void SetPreviewsStoppedByHost(void* owner)
    {
        fStoppedByHost.store(owner, std::memory_order_release);
    }
    // Holds the holder's lock for a scope: register and start a preview under one, so that
    // no block sees it registered and not yet started.
    class RendererLock {
    public:
        explicit RendererLock(RTSongRendererHandler& holder);
        ~RendererLock();
        RendererLock(const RendererLock&) = delete;
        RendererLock& operator=(const RendererLock&) = delete;
        bool IsHeld() const { return fHeld; }

    private:
        RTSongRendererHandler& fHolder;
        bool fHeld;
    };

    // ---- Audio thread ----
    // The audio thread's attempt at the holder's lock for a whole host block (the step's
    // positioning and its render calls, which take it again): never waits.
    class PassLock {
    public:
        explicit PassLock(RTSongRendererHandler& holder)
            : fHolder(holder), fHeld(holder.fLock.TryLockNoWait())
        {
        }
        ~PassLock()
        {
            if (fHeld)
                fHolder.fLock.Unlock();
        }
        PassLock(const PassLock&) = delete;
        PassLock& operator=(const PassLock&) = delete;
        bool IsHeld() const { return fHeld; }

    private:
        RTSongRendererHandler& fHolder;
        bool fHeld;
    };
    // Renderer 0's clock; only while a PassLock (or RendererLock) is held.
    HostSongClock* HostClockLocked() const { return fHostClock; }
    // Renders one block: `start` is the song sample of renderer 0, the previews run on the
    // holder's own counter; records are appended from `*outCount` on (advanced) while fewer
    // than kEventBufferCapacity are in `events`. The host process step may call it twice for
    // one host block (a loop end inside it); the second call continues the same count.
    void ProcessBlock(bool playing, int64 start, int32 offset, int32 frames, int32* outCount,
                      MidiEventRecord* events);
    // Silences the notes of every renderer at delta frames `offset`. When the lock is busy
    // the silencing is made at the start of the next block that gets it.
    void AllNotesOff(int64 time, int32 offset, int32* outCount, MidiEventRecord* events);
    void AllNotesOff(RTEventSink& sink, int64 time, int32 offset);
    // Hands `call` to the helper thread (end-of-preview callbacks). False when its queue is
    // full; try again in the next block.
    bool DeferCall(PlaybackHelper::Call call, void* data);
    bool DeferValueCall(PlaybackHelper::ValueCall call, void* data, int32 what, int64 first,
                        int64 second);
    // Asks the helper thread to create the process's SoundFont player when it does not exist
    // yet; once per holder until it does. Never creates anything itself.
    void RequestSoundFontPlayer();
    // Set by the host process step on a host tempo change; the next render pass passes it to
    // every renderer and clears it.
    void SetTempoChanged() { fTempoChanged = true; }
    // Set by the host process step when the song position it hands the next render call does
    // not follow on from the last block's (it wrapped at the host's loop end, or took the
    // host's word for a jump); the next render pass clears it. The host renderer ends what
    // sounds there, as at any jump, even in the pass of a timing change, where its own block
    // positions can no longer tell (they lie on another timeline).
    void SetHostJumped() { fHostJumped = true; }
    bool HostJumped() const { return fHostJumped; } // audio thread, inside a render pass
    // Set by the host process step every block: the host processes offline, so a renderer
    // whose events are not ready yet may wait for them. Audio thread.
    void SetOffline(bool offline) { fOffline = offline; }
    bool IsOffline() const { return fOffline; }
    HostSyncState& HostSync() { return fHostSync; }

    // ---- Any thread ----
    RTEventScheduler* Scheduler() const { return fScheduler.get(); }
    // The holder's counter as the preview output and the scheduler read it: 0 until the first
    // block ends, then the frames processed so far.
    const std::atomic<int64>& SampleCounterClock() const { return fPublishedCounter; }
    // The counter itself: -1 until the first block. Audio thread (or tests between blocks).
    int64 SampleCounter() const { return fSampleCounter; }
    void SetOutput(RTMidiOutput* output); // editing thread; takes the lock
    RTMidiOutput* Output() const { return fOutput.load(std::memory_order_acquire); }
    PlaybackHelper& Helper() { return fHelper; }

    // Statistics.
    int64 MissedPassCount() const { return fMissedPasses.load(std::memory_order_relaxed); }
    int64 DroppedRecordCount() const { return fDroppedRecords.load(std::memory_order_relaxed); }
    int64 RefusedRendererCount() const { return fRefused.load(std::memory_order_relaxed); }

private:
    void SilenceAllLocked(RTEventSink& sink, int64 time, int32 offset);
    bool LeaveListLocked(RTPlaybackRenderer* renderer); // false: stays for the next block
    void RemoveAtLocked(int32 index);
    void WriteDueEvents(RTEventSink& sink, int32 offset, int32 frames);

    PlaybackHelper fHelper;
    std::unique_ptr<RTEventScheduler> fScheduler;
    std::atomic<RTMidiOutput*> fOutput{nullptr};

    PLooperLock fLock; // guards the list and the renderers' replaced marks
    RTPlaybackRenderer* fRenderers[kMaxRenderers] = {}; // not owned while active
    int32 fRendererCount = 0;
    HostSongClock* fHostClock = nullptr;        // borrowed; guarded by fLock
    std::atomic<void*> fStoppedByHost{nullptr}; // compared with owners, never followed

    // Audio thread only.
    bool fWasPlaying = false;
    bool fTempoChanged = false;
    bool fHostJumped = false;
    bool fOffline = false;
    bool fAllNotesOffPending = false;
    int64 fSampleCounter = -1;
    HostSyncState fHostSync;
    ScheduledEvent fDue[kSchedulerSlots]; // the block's collected scheduler events

    std::atomic<int64> fPublishedCounter{0};
    std::atomic<bool> fPlayerRequested{false};
    std::atomic<int64> fMissedPasses{0};
    std::atomic<int64> fDroppedRecords{0};
    std::atomic<int64> fRefused{0};
};
