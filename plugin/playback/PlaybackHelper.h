// PlaybackHelper.h — the thread that does, off the audio thread, what the audio thread must
// not: deleting retired renderers (three seconds after retirement), making the calls that end
// a preview, creating the SoundFont player.
//
// The audio thread hands jobs over through a fixed-capacity queue of plain records and a wake
// event, and never waits; the helper sleeps until a job comes or a retired renderer's time is
// up. A full queue refuses the job, and the caller tries again in a later block.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Types.h"
#include "platform/os/WakeEvent.h"
#include "plugin/RealTimeLimits.h"
#include "plugin/playback/RealTimeQueue.h"

class RTPlaybackRenderer;

class PlaybackHelper {
public:
    using Call = void (*)(void* data);
    using ValueCall = void (*)(void* data, int32 what, int64 first, int64 second);
    static constexpr int64 kRetireDelayMicroseconds = 3000000;

    // With `startThread` the helper runs a pass whenever a job comes or a deletion falls due;
    // without it tests run the passes themselves (RunPass).
    explicit PlaybackHelper(bool startThread);
    // Stops the thread; then deletes every renderer retired or still queued for retirement at
    // once. Calls not yet made are dropped: their targets may be gone by now.
    ~PlaybackHelper();
    PlaybackHelper(const PlaybackHelper&) = delete;
    PlaybackHelper& operator=(const PlaybackHelper&) = delete;

    // Any thread, the audio thread too; never wait or allocate. False when the queue is full.
    // The helper owns `renderer` from a true on and deletes it once it was retired for more
    // than three seconds of PSystemTime.
    bool Retire(RTPlaybackRenderer* renderer);
    // As Retire, for a renderer nothing can read any more (no block played it, and whatever
    // followed it has let go): the next pass deletes it.
    bool Discard(RTPlaybackRenderer* renderer);
    bool PostCall(Call call, void* data);
    // A call that carries values with it (a new time signature, a sample rate).
    bool PostValueCall(ValueCall call, void* data, int32 what, int64 first, int64 second);

    // The helper thread's pass: takes the queued jobs (calls are made now) and deletes the
    // renderers whose time has come. Only one thread runs passes.
    // Returns how many microseconds of PSystemTime until the next deletion falls due, or -1
    // when nothing is retired.
    int64 RunPass();
    int32 RetiredCount(); // retired, not yet deleted (after the last pass)

private:
    struct Job {
        RTPlaybackRenderer* renderer; // a retirement, or
        Call call;                    // a call, or
        ValueCall valueCall;          // a call with values
        void* data;
        int64 time; // PSystemTime of the retirement
        int32 what;
        int64 first;
        int64 second;
    };
    struct Retired {
        RTPlaybackRenderer* renderer;
        int64 time;
    };

    bool Push(const Job& job); // any thread; raises the wake event
    void ThreadLoop();

    RealTimeQueue<Job, kPlaybackHelperQueueCapacity> fJobs;
    std::mutex fRetiredMutex;      // the pass and RetiredCount; never the audio thread
    std::vector<Retired> fRetired; // owned renderers, oldest first
    os::WakeEvent fWake;           // a queued job or the stop
    std::atomic<bool> fStop{false};
    std::thread fThread;
};
