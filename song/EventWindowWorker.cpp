// The event-window worker: a plain thread that sleeps on a wake event until the audio thread
// asks for a window (or finds it missing), an edit dirties a track or a refused window is due
// again, and then fills the window the audio thread asked for last, drawing from a copy of its
// seed, and raises the attempt event an offline block may wait on. The audio thread stores the
// request word and raises the event, which takes no lock. The song lock is
// the worker's and the editing thread's: a render holds it, and HandOver takes it to swap the
// song.
#include "song/EventWindowWorker.h"

#include "platform/os/Clock.h"
#include "platform/os/Thread.h"
#include "song/Song.h"

EventWindowWorker::EventWindowWorker(Song& song, const rnd_context& seed)
    : fSong(&song), fSeed(seed)
{
}

int32 EventWindowWorker::RenderWindow(Song& song, int32 from, int32 to, int32 kindMask,
                                      const rnd_context& seed)
{
    rnd_context draws = seed;
    RandomContextScope scope(draws);
    return song.RenderEventWindow(from, to, kindMask, 0);
}

EventWindowWorker::~EventWindowWorker()
{
    Stop();
}

void EventWindowWorker::Start()
{
    if (fThread.joinable())
        return;
    fQuit.store(false, std::memory_order_relaxed);
    if (fSong != nullptr)
        fSong->AttachEditSignal(&fWake);
    fThread = std::thread([this] { Run(); });
}

void EventWindowWorker::Stop()
{
    if (!fThread.joinable())
        return;
    if (fSong != nullptr)
        fSong->DetachEditSignal(&fWake);
    fQuit.store(true, std::memory_order_relaxed);
    fWake.Signal();
    fThread.join();
    fAttempted.Signal(); // a waiting block does not wait for a worker that is gone
}

void EventWindowWorker::Wake()
{
    fWake.Signal();
}

void EventWindowWorker::HandOver(Song* song, const rnd_context& seed)
{
    std::lock_guard<std::mutex> lock(fSongLock);
    if (fThread.joinable() && fSong != nullptr)
        fSong->DetachEditSignal(&fWake);
    fSong = song;
    fSeed = seed;
    fRequest.store(kNoRequest, std::memory_order_release);
    if (fThread.joinable() && song != nullptr)
        song->AttachEditSignal(&fWake);
}

void EventWindowWorker::RequestWindow(int32 from, int32 to, int32 kindMask)
{
    fKindMask.store(kindMask, std::memory_order_relaxed);
    fRequest.store(uint64(uint32(from)) << 32 | uint32(to), std::memory_order_release);
    fWake.Signal();
}

void EventWindowWorker::Run()
{
    os::NameCurrentThread("kv-eventwindows");
    int64 retryAt = os::WakeEvent::kNoDeadline; // a refused window is due again then
    while (!fQuit.load(std::memory_order_relaxed)) {
        fWake.Wait(retryAt);
        retryAt = os::WakeEvent::kNoDeadline;
        const uint64 request = fRequest.load(std::memory_order_acquire);
        if (request == kNoRequest || fQuit.load(std::memory_order_relaxed)) {
            fAttempted.Signal();
            continue;
        }
        const int32 from = int32(uint32(request >> 32));
        const int32 to = int32(uint32(request));
        {
            std::lock_guard<std::mutex> lock(fSongLock);
            if (fSong != nullptr) {
                const int32 result = RenderWindow(*fSong, from, to,
                                                  fKindMask.load(std::memory_order_relaxed), fSeed);
                if (result >= 1)
                    fPrepared.fetch_add(1, std::memory_order_relaxed);
                else
                    retryAt = os::MonotonicMicroseconds() + kRetryMicroseconds;
            }
        }
        fAttempted.Signal(); // after the publication: a waiting block finds it
    }
}
