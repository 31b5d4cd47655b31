// The process-wide SoundFont player and preview-output hooks. The player is made at most once
// (under a mutex; later calls only load an atomic pointer), and never destroyed: instruments
// held by objects that outlive any shutdown order still release their references into it.
// The stand-in loads nothing, so no id it hands out (-1) can outlive a switch to the real
// player.

#include "database/SoundFontPlayer.h"

#include <atomic>
#include <mutex>

namespace {

class SilentSoundFontPlayer : public SoundFontPlayer {
public:
    int32 LoadSoundFont(const char* path) override { return -1; }
    void UnloadSoundFont(int32 id) override {}
    void SelectProgram(int32 id, int32 program, int32 bank, int32 channel) override {}
};

std::mutex sPlayerMutex;
std::atomic<SoundFontPlayer*> sPlayer{nullptr};
std::atomic<SoundFontPlayerFactory> sFactory{nullptr};
std::atomic<PreviewOutputCreator> sPreviewOutputCreator{nullptr};

} // namespace

SoundFontPlayer* SoundFontPlayer::Get()
{
    SoundFontPlayer* player = sPlayer.load(std::memory_order_acquire);
    if (player != nullptr)
        return player;
    std::lock_guard<std::mutex> lock(sPlayerMutex);
    player = sPlayer.load(std::memory_order_relaxed);
    if (player == nullptr) {
        const SoundFontPlayerFactory factory = sFactory.load(std::memory_order_acquire);
        if (factory != nullptr)
            player = factory();
        if (player != nullptr)
            sPlayer.store(player, std::memory_order_release);
    }
    if (player != nullptr)
        return player;
    static SilentSoundFontPlayer sSilent;
    return &sSilent;
}

bool SoundFontPlayer::Exists()
{
    return sPlayer.load(std::memory_order_acquire) != nullptr;
}

void SetSoundFontPlayerFactory(SoundFontPlayerFactory factory)
{
    sFactory.store(factory, std::memory_order_release);
}

void ResetSoundFontPlayer()
{
    std::lock_guard<std::mutex> lock(sPlayerMutex);
    delete sPlayer.exchange(nullptr, std::memory_order_acq_rel);
}

void SetPreviewOutputCreator(PreviewOutputCreator creator)
{
    sPreviewOutputCreator.store(creator, std::memory_order_release);
}

void EnsurePreviewOutput()
{
    const PreviewOutputCreator creator = sPreviewOutputCreator.load(std::memory_order_acquire);
    if (creator != nullptr)
        creator();
}
