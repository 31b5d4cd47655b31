// HostSongSession.h — a host transport driving the host process step over real blocks, with a
// song renderer as renderer 0 of a quiet holder: what the song renderer's host tests share.
//
// The host keeps its position in samples and in quarter notes, optionally loops between two
// quarter-note positions (the next block then starts back at the loop start, as hosts report
// it) and can change its tempo between blocks. Every record a block sends is kept with its
// absolute output time (the frames of all earlier blocks plus its delta frames).
#pragma once

#include <cmath>
#include <vector>

#include "plugin/HostProcessStep.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"

struct HostSongHeard {
    int64 time; // output frames since the first block
    MidiEventRecord record;
};

class HostSongSession {
public:
    // `startHelper` runs the holder's helper thread; without it Block runs a pass after each
    // block (what the helper would have done meanwhile).
    HostSongSession(Song* song, bool startWorker = false, bool startHelper = false)
        : holder(Options(startHelper)), output(&holder), renderer(song, false, false, startWorker),
          fRunsPasses(!startHelper)
    {
        holder.AddRenderer(&renderer, &holder);
        holder.SetHostClock(&renderer);
        context.holder = &holder;
    }
    ~HostSongSession()
    {
        holder.SetHostClock(nullptr);
        holder.RemoveRenderer(&renderer);
    }

    // One host block of `frames` at the host's position; returns how many records it sent.
    int32 Block(int32 frames)
    {
        const int32 count = Step(frames);
        for (int32 i = 0; i < count; i++)
            heard.push_back({outputTime + events[size_t(i)].deltaFrames, events[size_t(i)]});
        Advance(frames);
        if (fRunsPasses)
            holder.Helper().RunPass();
        return count;
    }

    // The audio thread's share of a block alone: the step; its records stay in `events`.
    int32 Step(int32 frames)
    {
        HostTimeRecord record{};
        record.samplePosition = double(position);
        record.sampleRate = 48000.0;
        record.ppqPosition = ppq;
        record.tempo = tempo;
        record.timeSignatureNumerator = 4;
        record.timeSignatureDenominator = 4;
        record.flags = kHostTimeTransportPlaying;
        if (loopEnd > loopStart) {
            record.flags |= kHostTimeCycleActive;
            record.cycleStartPosition = loopStart;
            record.cycleEndPosition = loopEnd;
        }
        int32 count = 0;
        HostProcessStep(context, record, frames, 0, events.data(), &count);
        return count;
    }

    // The host's clock: samples run on and quarter notes follow them at the tempo (computed
    // from the samples since the last tempo change, as hosts do); both wrap at the loop end.
    void Advance(int32 frames)
    {
        if (tempo != fBaseTempo) {
            fBasePpq = ppq;
            fBasePosition = position;
            fBaseTempo = tempo;
        }
        const double quarterFrames = 48000.0 * 60.0 / tempo;
        outputTime += frames;
        position += frames;
        ppq = fBasePpq + double(position - fBasePosition) / quarterFrames;
        if (loopEnd > loopStart && ppq >= loopEnd) {
            position -= std::llround((loopEnd - loopStart) * quarterFrames);
            ppq = fBasePpq + double(position - fBasePosition) / quarterFrames;
        }
    }

    std::vector<HostSongHeard> NoteOns() const
    {
        std::vector<HostSongHeard> out;
        for (const HostSongHeard& h : heard) {
            if ((h.record.status & 0xF0) == 0x90 && h.record.data2 > 0)
                out.push_back(h);
        }
        return out;
    }

    static RTSongRendererHandler::Options Options(bool startHelper)
    {
        RTSongRendererHandler::Options options = QuietOptions();
        options.startHelper = startHelper;
        return options;
    }

    RTSongRendererHandler holder;
    RTMidiOutput output;
    RTSongRenderer renderer;
    HostStepContext context;
    std::vector<MidiEventRecord> events = std::vector<MidiEventRecord>(kEventBufferCapacity);
    std::vector<HostSongHeard> heard;
    int64 position = 0;
    double ppq = 0.0;
    double tempo = 120.0;
    double loopStart = 0.0;
    double loopEnd = 0.0; // no loop while not above loopStart
    int64 outputTime = 0;

private:
    bool fRunsPasses;
    double fBaseTempo = 120.0;
    double fBasePpq = 0.0;
    int64 fBasePosition = 0;
};
