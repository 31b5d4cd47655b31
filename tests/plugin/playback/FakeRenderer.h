// FakeRenderer.h — a holder without threads and a renderer for the holder's tests: it plays a note
// every `period` samples of its block timeline (each note ends when the next begins), remembers
// what sounds, and records how the holder called it. It never allocates while rendering.
#pragma once

#include <atomic>

#include "plugin/playback/RTPlaybackRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"

// A holder without its threads: tests run the helper's passes and the timer ticks themselves.
inline RTSongRendererHandler::Options QuietOptions()
{
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    options.startHelper = false;
    return options;
}

// What building the editor's preview output does to the scheduler: from now on it runs on
// the holder's sample counter, so scheduled times are exact samples.
inline void ConnectScheduler(RTSongRendererHandler& holder)
{
    holder.Scheduler()->SwitchToSampleClock(&holder.SampleCounterClock(), 48000);
}

class FakeRenderer : public RTPlaybackRenderer {
public:
    // `deletions`, when given, counts destructor calls.
    FakeRenderer(bool preview, int64 period, uint8 bus = 0, uint8 channel = 0,
                 std::atomic<int32>* deletions = nullptr)
        : fPreview(preview), fPeriod(period), fBus(bus), fChannel(channel), fDeletions(deletions)
    {
    }
    ~FakeRenderer() override
    {
        if (fDeletions != nullptr)
            fDeletions->fetch_add(1);
    }

    void Start() { SetStarted(true); }
    void Finish() { SetFinished(true); }

    void RenderEvents(RTEventSink& sink, bool started, bool tempoChanged, bool isHost,
                      int64 blockStart, int32 frames, int32 offset) override
    {
        renderCalls.fetch_add(1);
        if (renderedUnstarted != nullptr && !IsStarted())
            renderedUnstarted->fetch_add(1);
        lastStarted = started;
        lastTempoChanged = tempoChanged;
        lastIsHost = isHost;
        lastBlockStart = blockStart;
        lastFrames = frames;
        lastOffset = offset;
        if (fPeriod <= 0)
            return;
        int64 first = (blockStart + fPeriod - 1) / fPeriod * fPeriod;
        if (blockStart < 0)
            first = 0;
        for (int64 sample = first; sample < blockStart + frames; sample += fPeriod) {
            const int32 delta = offset + int32(sample - blockStart);
            if (fSounding >= 0) {
                sink.Append(
                    MakeMidiEventRecord(delta, uint8(0x80 | fChannel), uint8(fSounding), 0, fBus));
            }
            fSounding = 60 + int32((sample / fPeriod) % 12);
            sink.Append(
                MakeMidiEventRecord(delta, uint8(0x90 | fChannel), uint8(fSounding), 100, fBus));
        }
    }

    void SilenceNotes(RTEventSink& sink, int64 time, int32 offset) override
    {
        silenceCalls.fetch_add(1);
        sink.Append(MakeMidiEventRecord(offset, uint8(0xB0 | fChannel), 64, 0, fBus));
        if (fSounding >= 0)
            sink.Append(
                MakeMidiEventRecord(offset, uint8(0x80 | fChannel), uint8(fSounding), 64, fBus));
        fSounding = -1;
    }

    void Stop(bool immediate) override
    {
        stopCalls.fetch_add(1);
        SetStarted(false);
        if (fPreview && immediate)
            SetFinished(true);
    }

    bool IsPreview() const override { return fPreview; }
    int32 Sounding() const { return fSounding; }

    std::atomic<int32> renderCalls{0};
    std::atomic<int32> silenceCalls{0};
    std::atomic<int32> stopCalls{0};
    // Counts blocks that rendered it while it was not started, when set.
    std::atomic<int32>* renderedUnstarted = nullptr;
    bool lastStarted = false;
    bool lastTempoChanged = false;
    bool lastIsHost = false;
    int64 lastBlockStart = 0;
    int32 lastFrames = 0;
    int32 lastOffset = 0;

private:
    bool fPreview;
    int64 fPeriod;
    uint8 fBus;
    uint8 fChannel;
    std::atomic<int32>* fDeletions;
    int32 fSounding = -1;
};
