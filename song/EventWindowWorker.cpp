// The event-window worker: a plain thread that sleeps on a semaphore for at most one poll
// period and then fills the window the audio thread asked for last. The audio thread only
// stores the request word; it never posts the semaphore, whose mutex it must not take.
#include "song/EventWindowWorker.h"

#include "song/Song.h"

EventWindowWorker::EventWindowWorker(Song& song) : fSong(song) {}

EventWindowWorker::~EventWindowWorker()
{
    Stop();
}

void EventWindowWorker::Start()
{
    if (fThread.joinable())
        return;
    fQuit.store(false, std::memory_order_relaxed);
    fThread = std::thread([this] { Run(); });
}

void EventWindowWorker::Stop()
{
    if (!fThread.joinable())
        return;
    fQuit.store(true, std::memory_order_relaxed);
    fWake.Release();
    fThread.join();
}

void EventWindowWorker::Wake()
{
    fWake.Release();
}

void EventWindowWorker::RequestWindow(int32 from, int32 to, int32 kindMask)
{
    fKindMask.store(kindMask, std::memory_order_relaxed);
    fRequest.store(uint64(uint32(from)) << 32 | uint32(to), std::memory_order_release);
}

void EventWindowWorker::Run()
{
    while (!fQuit.load(std::memory_order_relaxed)) {
        fWake.AcquireFor(kPollMicroseconds);
        const uint64 request = fRequest.load(std::memory_order_acquire);
        if (request == kNoRequest || fQuit.load(std::memory_order_relaxed))
            continue;
        const int32 from = int32(uint32(request >> 32));
        const int32 to = int32(uint32(request));
        const int32 result =
            fSong.RenderEventWindow(from, to, fKindMask.load(std::memory_order_relaxed), 0);
        if (result >= 1)
            fPrepared.fetch_add(1, std::memory_order_relaxed);
    }
}
