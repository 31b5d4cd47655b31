// The playback helper thread. The audio thread only pushes plain records into a lock-free
// queue; the thread polls it (a few milliseconds of latency cost nothing here, and the audio
// thread then never has to wake anybody). Deletion waits three seconds after retirement, so a
// renderer's memory stays valid for a moment after the audio thread has let go of it.
#include "plugin/playback/PlaybackHelper.h"

#include <chrono>

#include "framework/PTime.h"
#include "plugin/playback/RTPlaybackRenderer.h"

PlaybackHelper::PlaybackHelper(bool startThread)
{
    if (startThread)
        fThread = std::thread([this] { ThreadLoop(); });
}

PlaybackHelper::~PlaybackHelper()
{
    {
        std::lock_guard guard(fWakeMutex);
        fStop = true;
    }
    fWake.notify_all();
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

bool PlaybackHelper::Retire(RTPlaybackRenderer* renderer)
{
    if (renderer == nullptr)
        return true;
    return fJobs.TryPush(Job{renderer, nullptr, nullptr, nullptr, PSystemTime(), 0, 0, 0});
}

bool PlaybackHelper::PostCall(Call call, void* data)
{
    if (call == nullptr)
        return true;
    return fJobs.TryPush(Job{nullptr, call, nullptr, data, 0, 0, 0, 0});
}

bool PlaybackHelper::PostValueCall(ValueCall call, void* data, int32 what, int64 first,
                                   int64 second)
{
    if (call == nullptr)
        return true;
    return fJobs.TryPush(Job{nullptr, nullptr, call, data, 0, what, first, second});
}

void PlaybackHelper::RunPass()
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
    {
        std::lock_guard guard(fRetiredMutex);
        for (size_t i = 0; i < fRetired.size();) {
            if (now - fRetired[i].time > kRetireDelayMicroseconds) {
                due.push_back(fRetired[i].renderer);
                fRetired.erase(fRetired.begin() + std::ptrdiff_t(i));
            } else {
                i++;
            }
        }
    }
    for (RTPlaybackRenderer* renderer : due)
        delete renderer;
}

int32 PlaybackHelper::RetiredCount()
{
    std::lock_guard guard(fRetiredMutex);
    return int32(fRetired.size());
}

void PlaybackHelper::ThreadLoop()
{
    std::unique_lock guard(fWakeMutex);
    while (!fStop) {
        guard.unlock();
        RunPass();
        guard.lock();
        fWake.wait_for(guard, std::chrono::milliseconds(kPassMilliseconds),
                       [this] { return fStop; });
    }
}
