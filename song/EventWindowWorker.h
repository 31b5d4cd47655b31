// EventWindowWorker.h — the non-real-time thread that prepares a song's event windows for
// the audio thread.
//
// Filling a window can render tracks (generators, variations, the guitar search), so it
// never runs on the audio thread. The audio thread asks for the window it will play next
// with RequestWindow, an atomic store, and goes on reading the window published last
// (Song::AcquireEventWindow); the worker sees the request within a poll period, renders it
// into the free buffers and publishes it. A window the worker could not fill (the audio
// thread still held the free buffer, or the song was being torn down) is tried again at the
// next poll. Edits reach playback the same way: the worker's next Song::RenderEventWindow
// finds the dirty tracks and renders the window again.
//
// Threads: construct, Start, Stop and Wake on the editing thread; RequestWindow on the audio
// thread. The song must outlive the worker (Stop, or the destructor, joins the thread).
#pragma once

#include <atomic>
#include <thread>

#include "framework/Types.h"
#include "platform/os/Semaphore.h"

class Song;

class EventWindowWorker {
public:
    static constexpr int64 kPollMicroseconds = 1000;

    explicit EventWindowWorker(Song& song);
    ~EventWindowWorker(); // stops
    EventWindowWorker(const EventWindowWorker&) = delete;
    EventWindowWorker& operator=(const EventWindowWorker&) = delete;

    void Start(); // once; a second call does nothing
    void Stop();  // joins the thread; the published window stays readable
    void Wake();  // prepare now instead of at the next poll (after an edit, at a start)

    // Audio thread: never blocks or allocates. The kind mask is Song::RenderEventWindow's.
    void RequestWindow(int32 from, int32 to, int32 kindMask = 0);

    int32 PreparedWindows() const { return fPrepared.load(std::memory_order_relaxed); }

private:
    static constexpr uint64 kNoRequest = ~uint64(0);
    void Run();

    Song& fSong;
    std::atomic<uint64> fRequest{kNoRequest}; // from in the high word, to in the low word
    std::atomic<int32> fKindMask{0};
    std::atomic<bool> fQuit{false};
    std::atomic<int32> fPrepared{0};
    os::Semaphore fWake;
    std::thread fThread;
};
