// RTMidiOutput.h — the editor's preview output: single preview notes and channel silencing,
// scheduled in samples on its plug-in object's renderer holder.
//
// The editor builds one when it is built and destroys it with itself; building it connects
// the instance's scheduler to the holder's sample counter (the scheduler's timer stops). The
// most recently built output is the process's current one: song renderers take the preview
// sample rate from it, and an instrument assigned to a preview asks that one exists (a
// stand-in without a holder, made once, serves until an editor builds its own).
//
// Threads: the preview operations run on the editing thread; SampleRate and SetSampleRate on
// any thread (the audio thread stores the host's rate).
#pragma once

#include <atomic>

#include "framework/Types.h"

class InstrumentDef;
class RTEventScheduler;
class RTSongRendererHandler;

// The tag a preview of `instrument` carries: the value its tag refers to, -1 for none.
int32 PreviewInstrumentTag(const InstrumentDef* instrument);

class RTMidiOutput {
public:
    static constexpr int32 kDefaultSampleRate = 48000;

    // Editing thread. With a holder: switches its scheduler to the holder's sample counter and
    // becomes the holder's output. Either way it becomes the current output.
    explicit RTMidiOutput(RTSongRendererHandler* holder);
    ~RTMidiOutput(); // leaves the holder; the current output becomes none
    RTMidiOutput(const RTMidiOutput&) = delete;
    RTMidiOutput& operator=(const RTMidiOutput&) = delete;

    // Editing thread. Schedules all-notes-off and all-sound-off on `channel` (bus << 4 | MIDI
    // channel) now; nothing for plug-in and SoundFont instruments or without a holder.
    void SilenceChannel(const InstrumentDef* instrument, int32 channel);
    // A note of `length` ticks (1024 a whole note) at `tempo` BPM from now. A velocity above
    // 127 plays 127, 0 plays 64. Nothing for plug-in and SoundFont instruments, without a
    // holder, or for a tempo that is not above 0.
    void PreviewNoteWithLength(float tempo, const InstrumentDef* instrument, int32 channel,
                               int32 length, int32 note, int32 velocity);

    // 48000 until the host's rate is known. Any thread.
    int32 SampleRate() const { return fSampleRate.load(std::memory_order_relaxed); }
    void SetSampleRate(int32 rate); // a rate that is not above 0 is ignored
    // The holder's sample counter after the last block; 0 without a holder.
    int64 SampleCounter() const;
    RTEventScheduler* Scheduler() const;
    RTSongRendererHandler* Holder() const { return fHolder; }

    // The most recently built output that still exists; null for none. Editing threads.
    static RTMidiOutput* Current();
    // The current output's sample rate, 48000 while there is none. Any thread, the audio
    // thread too: it reads a copy, never the output itself.
    static int32 CurrentSampleRate();
    // Makes a stand-in output without a holder current when there is no current one. The
    // creator the databases call through EnsurePreviewOutput. Editing threads.
    static void EnsureCurrent();
    // Deletes the stand-in (the module's last exit); the current output becomes none if it was
    // the stand-in. Editing threads, once no plug-in object is left.
    static void DestroyStandIn();

private:
    RTSongRendererHandler* fHolder; // borrowed; outlives the output
    std::atomic<int32> fSampleRate{kDefaultSampleRate};
};
