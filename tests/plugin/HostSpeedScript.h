// HostSpeedScript.h — what the host-speed tests share: a seeded song plan (tracks of notes of
// every length and velocity, chords among them), a seeded host script (the blocks a host
// calls: block sizes, relocations, loops split at their end or not, tempo and meter changes,
// stops with a locate or without), the three speeds a script is played at (paced to real
// time, as fast as the loop can call, as fast and offline), and the comparison of what two
// runs heard, event for event.
//
// A run's parameters come from the environment: KESTROVA_SPEED_SEED (the first seed, 1 by
// default), KESTROVA_SPEED_SEEDS (how many seeds, from the first on) and KESTROVA_SPEED_STEPS
// (the host script's actions per seed). A failure names the seed and the speed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "framework/Types.h"
#include "plugin/HostTimeRecord.h"

namespace host_speed {

constexpr double kRate = 48000.0;
constexpr int32 kTicksPerQuarter = 256;

enum class Speed { kPaced, kFast, kFastOffline };
constexpr Speed kSpeeds[] = {Speed::kPaced, Speed::kFast, Speed::kFastOffline};

inline const char* SpeedName(Speed speed)
{
    switch (speed) {
    case Speed::kPaced:
        return "paced to real time";
    case Speed::kFast:
        return "as fast as the loop calls";
    case Speed::kFastOffline:
        return "as fast, offline";
    }
    return "?";
}

struct Parameters {
    uint32 firstSeed;
    int32 seeds;
    int32 steps;
};

// The number in the environment variable, else `fallback`.
inline uint32 EnvironmentNumber(const char* variable, uint32 fallback)
{
    if (const char* value = std::getenv(variable); value != nullptr && *value != 0)
        return uint32(std::strtoul(value, nullptr, 10));
    return fallback;
}

inline Parameters RunParameters(int32 seeds, int32 steps)
{
    return {EnvironmentNumber("KESTROVA_SPEED_SEED", 1),
            std::max(1, int32(EnvironmentNumber("KESTROVA_SPEED_SEEDS", uint32(seeds)))),
            std::max(1, int32(EnvironmentNumber("KESTROVA_SPEED_STEPS", uint32(steps))))};
}

// A number in [from, to] of the generator's output (the same on every library).
inline int32 Pick(std::mt19937& random, int32 from, int32 to)
{
    return from + int32(random() % uint32(to - from + 1));
}

struct PlannedNote {
    int32 track;
    int32 tick;
    int32 length;
    uint8 pitch;
    uint8 velocity;
};

struct SongPlan {
    int32 bars = 0;
    int32 tracks = 0;
    std::vector<PlannedNote> notes; // by track, then tick
};

// Up to `maxTracks` tracks over `minBars` to `maxBars` bars of 1024 ticks, about half to all
// of `notesPerBar` notes a bar: each track walks through the song placing single notes and
// chords of two to four keys, with gaps, of lengths from a few ticks to several bars,
// velocities 1 to 127. A key sounds once at a time on its track: a note starts after the
// key's last one on the track ended.
inline SongPlan MakeSongPlan(uint32 seed, int32 maxTracks, int32 minBars, int32 maxBars,
                             int32 notesPerBar)
{
    std::mt19937 random(seed * 7919u + 17u);
    SongPlan plan;
    plan.tracks = Pick(random, std::min(2, maxTracks), maxTracks);
    plan.bars = Pick(random, minBars, maxBars);
    const int32 total = plan.bars * 1024;
    for (int32 track = 0; track < plan.tracks; track++) {
        int32 freeFrom[128] = {};
        const int32 low = Pick(random, 24, 60);
        const int32 step = std::max(
            8, 1024 / std::max(1, Pick(random, std::max(1, notesPerBar / 2), notesPerBar)));
        for (int32 tick = Pick(random, 0, 255); tick < total; tick += Pick(random, 1, 2 * step)) {
            const int32 keys = Pick(random, 0, 3) == 0 ? Pick(random, 2, 4) : 1;
            for (int32 k = 0; k < keys; k++) {
                const int32 pitch = low + Pick(random, 0, 36);
                if (freeFrom[pitch] > tick)
                    continue;
                const int32 length =
                    Pick(random, 0, 7) == 0 ? Pick(random, 512, 4096) : Pick(random, 4, 400);
                const int32 end = std::min(total, tick + length);
                if (end <= tick)
                    continue;
                plan.notes.push_back(
                    {track, tick, end - tick, uint8(pitch), uint8(Pick(random, 1, 127))});
                freeFrom[pitch] = end + 1;
            }
        }
    }
    return plan;
}

// One host call.
struct HostBlock {
    int32 frames;
    int64 position; // samples
    double ppq;
    double tempo;
    int32 numerator;
    int32 denominator;
    bool playing;
    bool loop;
    double loopStart;
    double loopEnd;
};

// A host's transport: a sample position and a musical position that advance together at the
// tempo, a loop that is on or off, and the blocks it called.
class HostModel {
public:
    void SetTempo(double tempo) { fTempo = tempo; }
    void SetMeter(int32 numerator, int32 denominator)
    {
        fNumerator = numerator;
        fDenominator = denominator;
    }
    // A loop end inside a block cuts the block there (`splits`), or the next block starts past
    // the loop start, as hosts do.
    void SetLoop(double start, double end, bool splits)
    {
        fLoop = true;
        fLoopStart = start;
        fLoopEnd = end;
        fSplits = splits;
    }
    void ClearLoop() { fLoop = false; }
    void Relocate(double quarter)
    {
        fPpq = quarter;
        fPosition = std::llround(quarter * kRate * 60.0 / fTempo);
    }
    void Stopped(int32 frames) { Call(frames, false); }
    void Play(int32 frames)
    {
        const double quarterFrames = kRate * 60.0 / fTempo;
        const double end = fPpq + frames / quarterFrames;
        if (fLoop && fPpq < fLoopEnd && end >= fLoopEnd) {
            // The frames before the loop end (the sum of many block lengths in quarter notes
            // carries rounding: a hair above a whole frame is that frame).
            const int32 first =
                std::clamp(int32(std::ceil((fLoopEnd - fPpq) * quarterFrames - 1e-6)), 0, frames);
            const int32 rest = frames - first;
            if (fSplits && first > 0) {
                Call(first, true);
                Relocate(fLoopStart);
                if (rest > 0) {
                    Call(rest, true);
                    Move(rest);
                }
                return;
            }
            Call(frames, true);
            Relocate(fLoopStart);
            Move(rest);
            return;
        }
        Call(frames, true);
        Move(frames);
    }

    double Quarter() const { return fPpq; }
    bool Loops() const { return fLoop; }
    double LoopEnd() const { return fLoopEnd; }
    std::vector<HostBlock> blocks;

private:
    void Call(int32 frames, bool playing)
    {
        blocks.push_back({frames, fPosition, fPpq, fTempo, fNumerator, fDenominator, playing, fLoop,
                          fLoopStart, fLoopEnd});
    }
    void Move(int32 frames)
    {
        fPosition += frames;
        fPpq += frames / (kRate * 60.0 / fTempo);
    }

    double fTempo = 120.0;
    int32 fNumerator = 4;
    int32 fDenominator = 4;
    int64 fPosition = 0;
    double fPpq = 0.0;
    bool fLoop = false;
    bool fSplits = false;
    double fLoopStart = 0.0;
    double fLoopEnd = 0.0;
};

// A host over a song of `songQuarters` quarter notes: `steps` actions drawn from the seed,
// ending with stopped blocks (the notes that sound are ended there). Every action plays on for
// some blocks of one size or of changing sizes; some first relocate, change the tempo or the
// meter, turn a loop on (at its start, or where the host stands; split at its end or not) or
// off, or stop the transport for a few blocks (with a locate to 0 or elsewhere, or none).
inline std::vector<HostBlock> MakeHostScript(uint32 seed, int32 steps, double songQuarters)
{
    std::mt19937 random(seed * 104729u + 3u);
    HostModel host;
    const int32 sizes[] = {32, 64, 100, 128, 256, 480, 512, 1000, 1024, 2048, 4096};
    const int32 lastQuarter = std::max(1, int32(songQuarters) - 1);
    for (int32 step = 0; step < steps; step++) {
        switch (Pick(random, 0, 9)) {
        case 0:
            host.Relocate(Pick(random, 0, lastQuarter) + Pick(random, 0, 3) * 0.25);
            break;
        case 1:
            host.SetTempo(Pick(random, 50, 220) + Pick(random, 0, 1) * 0.5);
            break;
        case 2: {
            const int32 meters[][2] = {{4, 4}, {3, 4}, {6, 8}, {7, 8}, {5, 4}};
            const int32 m = Pick(random, 0, 4);
            host.SetMeter(meters[m][0], meters[m][1]);
            break;
        }
        case 3: {
            const double start = Pick(random, 0, std::max(0, int32(songQuarters) - 8));
            const double end = start + Pick(random, 1, 8) * (Pick(random, 0, 1) ? 4.0 : 1.0);
            host.SetLoop(start, end, Pick(random, 0, 1) == 1);
            if (Pick(random, 0, 1) == 1)
                host.Relocate(start);
            else if (host.Quarter() >= end)
                host.Relocate(end - 1.0);
            break;
        }
        case 4:
            host.ClearLoop();
            break;
        case 5: {
            const int32 frames = sizes[Pick(random, 0, 10)];
            for (int32 i = Pick(random, 1, 6); i > 0; i--)
                host.Stopped(frames);
            const int32 where = Pick(random, 0, 2);
            if (where == 0)
                host.Relocate(0.0);
            else if (where == 1)
                host.Relocate(Pick(random, 0, lastQuarter));
            for (int32 i = Pick(random, 1, 4); i > 0; i--)
                host.Stopped(frames);
            break;
        }
        default:
            break;
        }
        const bool changing = Pick(random, 0, 3) == 0;
        int32 frames = sizes[Pick(random, 0, 10)];
        for (int32 i = Pick(random, 2, 24); i > 0; i--) {
            if (changing)
                frames =
                    Pick(random, 0, 2) == 0 ? Pick(random, 1, 4096) : sizes[Pick(random, 0, 10)];
            host.Play(frames);
        }
    }
    for (int32 i = 0; i < 4; i++)
        host.Stopped(512);
    return host.blocks;
}

// The time record of a block as the plug-in makes it from the host's process context;
// `changed` the block whose running state differs from the previous one's.
inline HostTimeRecord RecordOf(const HostBlock& block, bool changed)
{
    HostTimeRecord record{};
    record.samplePosition = double(block.position);
    record.sampleRate = kRate;
    record.ppqPosition = block.ppq;
    record.tempo = block.tempo;
    const double barQuarters = block.numerator * 4.0 / block.denominator;
    record.barStartPosition = std::floor(block.ppq / barQuarters) * barQuarters;
    record.timeSignatureNumerator = block.numerator;
    record.timeSignatureDenominator = block.denominator;
    record.flags =
        kHostTimePpqValid | kHostTimeTempoValid | kHostTimeSignatureValid | kHostTimeBarsValid;
    if (block.playing)
        record.flags |= kHostTimeTransportPlaying;
    if (changed)
        record.flags |= kHostTimeTransportChanged;
    if (block.loop) {
        record.flags |= kHostTimeCycleActive | kHostTimeCyclePositionsValid;
        record.cycleStartPosition = block.loopStart;
        record.cycleEndPosition = block.loopEnd;
    }
    return record;
}

// Paced: each block is called no earlier than its start in real time from the first block.
class Pacer {
public:
    explicit Pacer(Speed speed) : fPaced(speed == Speed::kPaced) {}
    void Before(int64 outputFrames) const
    {
        if (fPaced)
            std::this_thread::sleep_until(
                fStart + std::chrono::microseconds(int64(double(outputFrames) * 1e6 / kRate)));
    }

private:
    bool fPaced;
    std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
};

// A MIDI event as a run heard it: the output sample (the frames of the earlier blocks plus the
// event's offset), the bytes and the bus.
struct Heard {
    int64 time;
    uint8 status;
    uint8 data1;
    uint8 data2;
    uint8 bus;
    bool operator==(const Heard&) const = default;
};

inline void PrintTo(const Heard& h, std::ostream* out)
{
    *out << "status " << int(h.status) << " " << int(h.data1) << " " << int(h.data2) << " bus "
         << int(h.bus) << " at " << h.time;
}

inline bool IsNoteOn(const Heard& h)
{
    return (h.status & 0xF0) == 0x90 && h.data2 > 0;
}
inline bool IsNoteOff(const Heard& h)
{
    return (h.status & 0xF0) == 0x80 || ((h.status & 0xF0) == 0x90 && h.data2 == 0);
}

inline int32 CountNoteOns(const std::vector<Heard>& heard)
{
    return int32(std::count_if(heard.begin(), heard.end(), IsNoteOn));
}

// A run's notes against the reference's, event for event: time, bytes and bus. Names the
// first difference.
inline bool ExpectSameMidi(const std::vector<Heard>& heard, const std::vector<Heard>& reference)
{
    std::vector<Heard> a, b;
    for (const Heard& h : heard)
        if (IsNoteOn(h) || IsNoteOff(h))
            a.push_back(h);
    for (const Heard& h : reference)
        if (IsNoteOn(h) || IsNoteOff(h))
            b.push_back(h);
    EXPECT_EQ(a.size(), b.size()) << "note events";
    const auto parted = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    if (parted.first == a.end() && parted.second == b.end())
        return a.size() == b.size();
    ADD_FAILURE() << "note event " << (parted.first - a.begin()) << ": heard "
                  << (parted.first != a.end() ? testing::PrintToString(*parted.first)
                                              : std::string("nothing"))
                  << ", the reference run "
                  << (parted.second != b.end() ? testing::PrintToString(*parted.second)
                                               : std::string("nothing"));
    return false;
}

// Every note-on finds its key silent and gets its note-off; nothing sounds at the end.
inline bool ExpectPairedAndSilent(const std::vector<Heard>& heard)
{
    bool paired = true;
    std::map<std::tuple<uint8, uint8, uint8>, int32> sounding;
    for (const Heard& h : heard) {
        if (!IsNoteOn(h) && !IsNoteOff(h))
            continue;
        int32& count = sounding[{h.bus, uint8(h.status & 0x0F), h.data1}];
        if (IsNoteOn(h)) {
            if (count != 0 && paired)
                ADD_FAILURE() << "note-on on a sounding key: " << testing::PrintToString(h);
            paired = paired && count == 0;
            count++;
        } else {
            count = 0;
        }
    }
    for (const auto& [key, count] : sounding) {
        if (count != 0 && paired)
            ADD_FAILURE() << "key " << int(std::get<2>(key)) << " on bus " << int(std::get<0>(key))
                          << " left sounding";
        paired = paired && count == 0;
    }
    return paired;
}

} // namespace host_speed
