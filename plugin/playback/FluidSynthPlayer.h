// FluidSynthPlayer.h — the process's SoundFont player over FluidSynth, and the timed queue
// that SoundFont tracks send their events to.
//
// The player stands behind the instruments of kind SoundFont: they load SoundFont files into
// it by path (reference counted), select programs on its 64 channels. Nothing renders its
// audio yet, and nothing takes the queued events out, so SoundFont tracks are silent; the
// queue keeps the newest events.
//
// Threads: loading, unloading and program selection run on their callers' threads (editing,
// database loading), serialised by the player's own mutex; creating the player, which
// creates the synthesizer, never happens on the audio thread (the renderer holder asks its
// helper thread). The queue is filled by audio threads and never makes them wait.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "database/SoundFontPlayer.h"
#include "framework/Types.h"
#include "plugin/RealTimeLimits.h"

class FluidSynthPlayer : public SoundFontPlayer {
public:
    // Creates the settings and the synthesizer at `sampleRate` (the preview output's; a rate
    // that is not above 0, or outside what the installed FluidSynth accepts, takes the nearest
    // one it does). Without settings there is no synthesizer and every operation does nothing.
    explicit FluidSynthPlayer(int32 sampleRate);
    ~FluidSynthPlayer() override;

    int32 LoadSoundFont(const char* path) override;
    void UnloadSoundFont(int32 id) override;
    void SelectProgram(int32 id, int32 program, int32 bank, int32 channel) override;

    bool HasSynthesizer() const;
    int32 MidiChannelCount() const; // 0 without a synthesizer
    // What `channel` plays now; false without a synthesizer or for a channel out of range.
    bool ChannelProgram(int32 channel, int32* fontID, int32* bank, int32* program) const;
    // A setting as the synthesizer's settings hold it (tests and diagnostics); false when the
    // installed FluidSynth has no such setting.
    bool IntegerSetting(const char* name, int32* value) const;
    bool NumberSetting(const char* name, double* value) const;
    int32 LoadedFontCount() const;

    // The registered player once it has been made, else null. Never creates it. Any thread.
    static FluidSynthPlayer* Shared();

private:
    struct Synth;
    struct Entry;

    std::unique_ptr<Synth> fSynth;
    mutable std::mutex fMutex; // guards the font list and the synthesizer's channels
};

// Makes FluidSynthPlayer the process's SoundFont player (its factory creates it at the
// current preview sample rate). Host UI thread, at start-up; calling it again does nothing.
void RegisterFluidSynthPlayer();

// One queued SoundFont event, 8 bytes.
struct SynthTimedEvent {
    uint32 time; // sample on the caller's block timeline
    uint8 status;
    uint8 channel; // bus << 4 | MIDI channel
    uint8 data1;
    uint8 data2;
};
static_assert(sizeof(SynthTimedEvent) == 8);

// The process-wide timed queue: a ring of kSynthQueueCapacity events in time order (equal
// times in the order queued). A full queue discards its oldest event; a busy queue (another
// audio thread inserting) refuses the event. Both are counted.
class SynthTimedQueue {
public:
    // Any thread; never waits. False when refused.
    bool Insert(const SynthTimedEvent& event);
    // Snapshots for tests and statistics; they wait for the queue.
    int32 Count();
    bool EventAt(int32 index, SynthTimedEvent* event); // 0 is the earliest
    int64 DiscardedCount();
    int64 RefusedCount();
    void Clear();

private:
    std::mutex fMutex;
    SynthTimedEvent fRing[kSynthQueueCapacity] = {};
    int32 fRead = 0;  // oldest event
    int32 fCount = 0; // events from fRead on
    int64 fDiscarded = 0;
    std::atomic<int64> fRefused{0};
};

SynthTimedQueue& SharedSynthQueue();

// Queues a SoundFont event when `player` has a synthesizer; false otherwise or when the queue
// refused it. Audio thread.
bool SynthQueueTimedEvent(const FluidSynthPlayer* player, uint32 time, uint8 status, uint8 channel,
                          uint8 data1, uint8 data2);
