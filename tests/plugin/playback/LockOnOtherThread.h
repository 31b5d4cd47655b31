// LockOnOtherThread.h — holds a renderer holder's lock on a thread of its own for as long as
// it lives, so that the blocks run meanwhile find the lock busy and miss their passes.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "plugin/playback/RTSongRendererHandler.h"

class LockOnOtherThread {
public:
    // Returns once the other thread holds the lock.
    explicit LockOnOtherThread(RTSongRendererHandler& holder)
    {
        fThread = std::thread([this, &holder] {
            RTSongRendererHandler::RendererLock lock(holder);
            std::unique_lock guard(fMutex);
            fHeld = true;
            fChanged.notify_all();
            fChanged.wait(guard, [this] { return fRelease; });
        });
        std::unique_lock guard(fMutex);
        fChanged.wait(guard, [this] { return fHeld; });
    }
    ~LockOnOtherThread()
    {
        {
            std::lock_guard guard(fMutex);
            fRelease = true;
        }
        fChanged.notify_all();
        fThread.join();
    }
    LockOnOtherThread(const LockOnOtherThread&) = delete;
    LockOnOtherThread& operator=(const LockOnOtherThread&) = delete;

private:
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fHeld = false;
    bool fRelease = false;
    std::thread fThread;
};
