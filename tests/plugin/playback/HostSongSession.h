// HostSongSession.h — a host transport driving the host process step over real blocks, with a
// song renderer as renderer 0 of a quiet holder: what the song renderer's host tests share.
//
// The host keeps its position in samples and in quarter notes, optionally loops between two
// quarter-note positions (the next block then starts back at the loop start, as hosts report
// it) and can change its tempo between blocks. Every record a block sends is kept with its
// absolute output time (the frames of all earlier blocks plus its delta frames).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "plugin/HostProcessStep.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"
#include "tests/plugin/playback/TestSongs.h"

struct HostSongHeard {
    int64 time; // output frames since the first block
    MidiEventRecord record;
};

// A note event as heard or as expected, ordered for comparing the two as sorted lists.
struct HostSongExpected {
    int64 time;
    uint8 status;
    uint8 pitch;
    uint8 bus;
    bool operator<(const HostSongExpected& o) const
    {
        return std::tie(time, bus, status, pitch) < std::tie(o.time, o.bus, o.status, o.pitch);
    }
    bool operator==(const HostSongExpected& o) const
    {
        return time == o.time && status == o.status && pitch == o.pitch && bus == o.bus;
    }
};

inline void PrintTo(const HostSongExpected& event, std::ostream* out)
{
    *out << "status " << int(event.status) << " key " << int(event.pitch) << " bus "
         << int(event.bus) << " at " << event.time;
}

// Reports the first place where two sorted event lists part, and a difference in length.
inline void ExpectSameEvents(const std::vector<HostSongExpected>& heard,
                             const std::vector<HostSongExpected>& expected)
{
    EXPECT_EQ(heard.size(), expected.size());
    const auto parted = std::mismatch(heard.begin(), heard.end(), expected.begin(), expected.end());
    if (parted.first != heard.end() || parted.second != expected.end()) {
        ADD_FAILURE() << "event " << (parted.first - heard.begin()) << ": heard "
                      << (parted.first != heard.end() ? testing::PrintToString(*parted.first)
                                                      : std::string("nothing"))
                      << ", expected "
                      << (parted.second != expected.end() ? testing::PrintToString(*parted.second)
                                                          : std::string("nothing"));
    }
}

inline std::vector<HostSongExpected> SortedHeard(const std::vector<HostSongHeard>& heard)
{
    std::vector<HostSongExpected> out;
    for (const HostSongHeard& h : heard)
        out.push_back({h.time, h.record.status, h.record.data1, h.record.bus});
    std::sort(out.begin(), out.end());
    return out;
}

// One key's note-ons and note-offs as heard, for comparing with a list of expected ones.
struct HostSongKeyEvent {
    bool on;
    int64 time;
    bool operator==(const HostSongKeyEvent&) const = default;
};

inline void PrintTo(const HostSongKeyEvent& event, std::ostream* out)
{
    *out << (event.on ? "on at " : "off at ") << event.time;
}

inline std::vector<HostSongKeyEvent> EventsOfHostKey(const std::vector<HostSongHeard>& heard,
                                                     uint8 pitch)
{
    std::vector<HostSongKeyEvent> out;
    for (const HostSongHeard& h : heard) {
        const uint8 type = h.record.status & 0xF0;
        if ((type == 0x80 || type == 0x90) && h.record.data1 == pitch)
            out.push_back({type == 0x90 && h.record.data2 > 0, h.time});
    }
    return out;
}

// Every note-on finds its key silent and every note-off finds it sounding: a note that began
// before the loop start, which the wrap does not strike, gets no note-off after it either.
// False (and a failure reported for each) when one does not.
inline bool ExpectNotesPair(const std::vector<HostSongHeard>& heard)
{
    bool paired = true;
    std::map<std::tuple<uint8, uint8, uint8>, int32> sounding;
    for (const HostSongHeard& h : heard) {
        const uint8 type = h.record.status & 0xF0;
        if (type != 0x80 && type != 0x90)
            continue;
        int32& count = sounding[{h.record.bus, uint8(h.record.status & 0x0F), h.record.data1}];
        if (type == 0x90) {
            EXPECT_EQ(count, 0) << "note " << int(h.record.data1) << " at " << h.time;
            paired = paired && count == 0;
            count++;
        } else {
            EXPECT_GT(count, 0) << "note-off " << int(h.record.data1) << " at " << h.time;
            paired = paired && count > 0;
            count = 0;
        }
    }
    return paired;
}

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
        context.output = &output; // as the plug-in fills it: a refused pass is counted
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
        record.flags = playing ? kHostTimeTransportPlaying : 0;
        if (playing != fWasPlaying)
            record.flags |= kHostTimeTransportChanged; // as the plug-in marks a start or stop
        fWasPlaying = playing;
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
        outputTime += frames;
        if (!playing)
            return; // a stopped transport stays where it is
        outputTime -= frames;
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

    // What a worker that keeps up does between blocks (for a session without one): renders
    // the window the blocks asked for, when they asked for a new one.
    void KeepWindowUp()
    {
        const int32 requests = renderer.WindowRequestCount();
        if (requests != fSeenRequests || !fPrepared)
            renderer.PrepareWindow();
        fSeenRequests = requests;
        fPrepared = true;
    }

    // The host jumps to quarter note `quarter` (its sample position follows at the tempo).
    void Relocate(double quarter)
    {
        ppq = quarter;
        position = std::llround(quarter * 48000.0 * 60.0 / tempo);
        fBasePpq = ppq;
        fBasePosition = position;
        fBaseTempo = tempo;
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
    // Note-ons and note-offs.
    std::vector<HostSongHeard> NoteEvents() const
    {
        std::vector<HostSongHeard> out;
        for (const HostSongHeard& h : heard) {
            const uint8 type = h.record.status & 0xF0;
            if (type == 0x80 || type == 0x90)
                out.push_back(h);
        }
        return out;
    }

    // What the next block of `frames` must send of `notes` placed in `song` (the note-ons,
    // and with `noteOffs` the note-offs too), on the output timeline Block records: the
    // host's loop cuts the block in two. Call it before the block.
    void ExpectBlock(const Song& song, const std::vector<test_songs::PlacedNote>& notes,
                     int32 frames, bool noteOffs, std::vector<HostSongExpected>& out) const
    {
        const double quarterFrames = 48000.0 * 60.0 / tempo;
        const int64 loopFrom = int64(loopStart * quarterFrames);
        const int64 loopTo = int64(loopEnd * quarterFrames);
        const auto expect = [&](int64 from, int64 to, int64 at) {
            for (const test_songs::PlacedNote& note : notes) {
                const int64 on = song.TickToSample(note.tick);
                if (on >= from && on < to)
                    out.push_back(
                        {at + on - from, uint8(0x90 | note.channel), note.pitch, note.bus});
                const int64 off = song.TickToSample(note.tick + note.length);
                if (noteOffs && off >= from && off < to)
                    out.push_back(
                        {at + off - from, uint8(0x80 | note.channel), note.pitch, note.bus});
            }
        };
        const int64 p = position;
        if (loopTo > loopFrom && p + frames > loopTo) {
            expect(p, loopTo, outputTime);
            expect(loopFrom, loopFrom + (p + frames - loopTo), outputTime + (loopTo - p));
        } else {
            expect(p, p + frames, outputTime);
        }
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
    bool playing = true; // false: the blocks report a stopped transport

private:
    bool fRunsPasses;
    bool fWasPlaying = false;
    int32 fSeenRequests = 0;
    bool fPrepared = false;
    double fBaseTempo = 120.0;
    double fBasePpq = 0.0;
    int64 fBasePosition = 0;
};
