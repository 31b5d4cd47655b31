// EventWindowWorker.h — the non-real-time thread that prepares a song's event windows for
// the audio thread.
//
// Filling a window can render tracks (generators, variations, the guitar search), so it
// never runs on the audio thread. The audio thread asks for the window it will play next
// with RequestWindow, an atomic store and a wake-up that never blocks, and goes on reading
// the window published last (Song::AcquireEventWindow); the worker wakes, renders it into
// the free buffers and publishes it. A window the worker could not fill (the audio thread
// still held the free buffer, or the song was being torn down) is tried again when the audio
// thread next wakes it (every block that finds its window missing does), or a retry period
// later. A block of a host that renders offline may wait for the worker's next attempt. Edits reach
// playback the same way: an edit that dirties a track wakes the worker (the song's edit signal),
// whose next Song::RenderEventWindow renders the window again. With nothing requested, refused or
// edited the worker sleeps and costs nothing.
//
// Randomness. Rendering runs generators and variations, some of which draw from what a null
// random context means, the process-wide state; that state is the editing thread's alone.
// Every window the worker renders draws from a copy of the seed it was given instead (a
// RandomContextScope), the same copy each time: the same song renders the same whenever,
// wherever and however often its windows are rendered, and the editing thread may generate
// meanwhile. RenderWindow renders the same way for the renderer's own first window.
//
// One worker may serve a run of songs: HandOver gives it the next one (a song renderer keeps
// one worker for its life, and every edit hands it a new song), so no edit starts or joins a
// thread. HandOver waits for a render of the previous song in progress; on return the worker
// never reads that song again.
//
// Threads: construct, Start, Stop, HandOver and Wake on the editing thread; RequestWindow on
// the audio thread. A song must outlive its time in the worker (Stop, the destructor or the
// next HandOver ends it).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "framework/Random.h"
#include "framework/Types.h"
#include "platform/os/WakeEvent.h"

class Song;

class EventWindowWorker {
public:
    static constexpr int64 kRetryMicroseconds = 1000; // after a refused window

    // `seed` is what every render of the song draws from (a copy of it each time); take it
    // on the editing thread, from the process-wide state or from stored data.
    EventWindowWorker(Song& song, const rnd_context& seed);
    EventWindowWorker() = default; // no song yet: requests wait for HandOver
    ~EventWindowWorker();          // stops
    EventWindowWorker(const EventWindowWorker&) = delete;
    EventWindowWorker& operator=(const EventWindowWorker&) = delete;

    void Start(); // once; a second call does nothing
    void Stop();  // joins the thread; the published window stays readable
    void Wake();  // prepare the requested window again now (after an edit, at a start)
    // Renders `song` (may be null: nothing) from now on, drawing from a copy of `seed`; the
    // window asked for before was the previous song's and is forgotten. Returns once no render
    // of the previous song runs.
    void HandOver(Song* song, const rnd_context& seed);

    // Audio thread: never blocks, allocates or locks. The kind mask is
    // Song::RenderEventWindow's.
    void RequestWindow(int32 from, int32 to, int32 kindMask = 0);

    int32 PreparedWindows() const { return fPrepared.load(std::memory_order_relaxed); }
    // An offline block's wait (the audio thread of a host that renders offline, which may
    // wait): until the worker has made another attempt at the requested window or `deadline`
    // (MonotonicMicroseconds) has passed; false on the deadline. One waiter at a time.
    bool WaitForRender(int64 deadline) { return fAttempted.Wait(deadline); }

    // Song::RenderEventWindow drawing from a copy of `seed`, never from the process-wide
    // random state: how the worker renders. Any thread but the audio thread.
    static int32 RenderWindow(Song& song, int32 from, int32 to, int32 kindMask,
                              const rnd_context& seed);

private:
    static constexpr uint64 kNoRequest = ~uint64(0);
    void Run();

    // Rendering holds fSongLock: HandOver swaps song and seed under it, never the audio
    // thread.
    std::mutex fSongLock;
    Song* fSong = nullptr;
    rnd_context fSeed{};
    std::atomic<uint64> fRequest{kNoRequest}; // from in the high word, to in the low word
    std::atomic<int32> fKindMask{0};
    std::atomic<bool> fQuit{false};
    std::atomic<int32> fPrepared{0};
    os::WakeEvent fWake;      // requests, edits, Wake and Stop raise it
    os::WakeEvent fAttempted; // raised after every attempt at a window
    std::thread fThread;
};
