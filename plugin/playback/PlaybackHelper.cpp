// The playback helper thread. The audio thread only pushes plain records into a lock-free
// queue and raises a wake event, which takes no lock; the thread sleeps until then or until
// the oldest retired renderer's time is up. Deletion waits three seconds after retirement, so
// a renderer's memory stays valid for a moment after the audio thread has let go of it.
#include "plugin/playback/PlaybackHelper.h"

#include <algorithm>

#include "framework/PTime.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"
#include "plugin/playback/RTPlaybackRenderer.h"

PlaybackHelper::PlaybackHelper(bool startThread)
{
    if (startThread)
        fThread = std::thread([this] { ThreadLoop(); });
}

PlaybackHelper::~PlaybackHelper()
{
    fStop.store(true, std::memory_order_release);
    fWake.Signal();
    if (fThread.joinable())
        fThread.join();
    Job job;
    while (fJobs.TryPop(job))
        delete job.renderer; // null for calls
    std::lock_guard guard(fRetiredMutex);
    for (const Retired& retired : fRetired)
        delete retired.renderer;
    fRetired.clear();
}

bool PlaybackHelper::Push(const Job& job)
{
    if (!fJobs.TryPush(job))
        return false;
    fWake.Signal();
    return true;
}

bool PlaybackHelper::Retire(RTPlaybackRenderer* renderer)
{
    if (renderer == nullptr)
        return true;
    return Push(Job{renderer, nullptr, nullptr, nullptr, PSystemTime(), 0, 0, 0});
}

bool PlaybackHelper::Discard(RTPlaybackRenderer* renderer)
{
    if (renderer == nullptr)
        return true;
    // Retired as long ago as the wait lasts: the next pass finds it due.
    return Push(Job{renderer, nullptr, nullptr, nullptr,
                    PSystemTime() - kRetireDelayMicroseconds - 1, 0, 0, 0});
}

bool PlaybackHelper::PostCall(Call call, void* data)
{
    if (call == nullptr)
        return true;
    return Push(Job{nullptr, call, nullptr, data, 0, 0, 0, 0});
}

bool PlaybackHelper::PostValueCall(ValueCall call, void* data, int32 what, int64 first,
                                   int64 second)
{
    if (call == nullptr)
        return true;
    return Push(Job{nullptr, nullptr, call, data, 0, what, first, second});
}

int64 PlaybackHelper::RunPass()
{
    Job job;
    while (fJobs.TryPop(job)) {
        if (job.renderer != nullptr) {
            std::lock_guard guard(fRetiredMutex);
            fRetired.push_back(Retired{job.renderer, job.time});
        } else if (job.call != nullptr) {
            job.call(job.data);
        } else if (job.valueCall != nullptr) {
            job.valueCall(job.data, job.what, job.first, job.second);
        }
    }
    const int64 now = PSystemTime();
    std::vector<RTPlaybackRenderer*> due;
    int64 next = -1;
    {
        std::lock_guard guard(fRetiredMutex);
        for (size_t i = 0; i < fRetired.size();) {
            if (now - fRetired[i].time > kRetireDelayMicroseconds) {
                due.push_back(fRetired[i].renderer);
                fRetired.erase(fRetired.begin() + std::ptrdiff_t(i));
            } else {
                const int64 left = fRetired[i].time + kRetireDelayMicroseconds + 1 - now;
                next = next < 0 ? left : std::min(next, left);
                i++;
            }
        }
    }
    for (RTPlaybackRenderer* renderer : due)
        delete renderer;
    return next;
}

int32 PlaybackHelper::RetiredCount()
{
    std::lock_guard guard(fRetiredMutex);
    return int32(fRetired.size());
}

void PlaybackHelper::ThreadLoop()
{
    os::NameCurrentThread("kv-playback");
    while (!fStop.load(std::memory_order_acquire)) {
        const int64 next = RunPass();
        // PSystemTime is the wall clock: a jump cannot hold a deletion back for long.
        fWake.Wait(next < 0 ? os::WakeEvent::kNoDeadline
                            : os::MonotonicMicroseconds() +
                                  std::min(next, kRetireDelayMicroseconds + 1));
    }
}
