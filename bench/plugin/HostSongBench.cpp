// The host process step with the host song playing: sixteen tracks on sixteen buses, a note
// every 64 ticks on each (512 notes a second at 120 BPM), the host looping over the song's
// sixteen bars, blocks of 32, 64 and 512 frames at 48 kHz.
//
//   HostSongStep/N    HostProcessStep with a song renderer as renderer 0: transport mapping,
//                     the published event window read track by track, the tempo map lookups
//   SortedArrayPeer/N the peer: the same note events laid out once, pre-sorted by sample, in
//                     one plain array; a block copies the events of its stretch from a cursor
//                     (what playback costs when nothing has to be looked up)
// Per call: the median and 99th percentile in nanoseconds and the median's share of the block's
// time budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/plugin/BlockTimings.h"
#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using block_timings::TimeBlocks;

constexpr int32 kTracks = 16;
constexpr int32 kBars = 16;
constexpr int32 kStep = 64;
constexpr double kLoopEnd = kBars * 4.0; // quarter notes

void BM_HostSongStep(benchmark::State& state)
{
    const int32 frames = int32(state.range(0));
    SetHostTempo(120.0f);
    test_songs::TestSong test = test_songs::MakeTestSong(kTracks, kBars, kStep, kStep / 2);
    HostSongSession session(test.song.get(), true, true);
    session.loopEnd = kLoopEnd;
    for (int32 i = 0; i < 64; i++) { // anchored, timing followed up
        session.Step(frames);
        session.Advance(frames);
    }
    int64 records = 0;
    TimeBlocks(
        state, [&] { session.Advance(frames); }, [&] { records += session.Step(frames); });
    state.counters["records_per_call"] =
        benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
    SetHostTempo(0.0f);
}

struct PlainEvent {
    int64 sample;
    uint8 status;
    uint8 data1;
    uint8 data2;
    uint8 bus;
};

void BM_SortedArrayPeer(benchmark::State& state)
{
    const int32 frames = int32(state.range(0));
    test_songs::TestSong test = test_songs::MakeTestSong(kTracks, kBars, kStep, kStep / 2);
    std::vector<PlainEvent> events;
    for (const test_songs::PlacedNote& note : test.notes) {
        events.push_back({test.song->TickToSample(note.tick), uint8(0x90 | note.channel),
                          note.pitch, 100, note.bus});
        events.push_back({test.song->TickToSample(note.tick + note.length),
                          uint8(0x80 | note.channel), note.pitch, 0, note.bus});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const PlainEvent& a, const PlainEvent& b) { return a.sample < b.sample; });
    const int64 loopEnd = test.song->TickToSample(kBars * 1024);
    std::vector<MidiEventRecord> out(kEventBufferCapacity);
    size_t cursor = 0;
    int64 position = 0;
    int64 records = 0;
    TimeBlocks(
        state,
        [&] {
            position += frames;
            if (position >= loopEnd) {
                position -= loopEnd;
                cursor = 0;
                while (cursor < events.size() && events[cursor].sample < position)
                    cursor++;
            }
        },
        [&] {
            int32 count = 0;
            const int64 end = std::min(position + frames, loopEnd);
            while (cursor < events.size() && events[cursor].sample < end &&
                   count < kEventBufferCapacity) {
                const PlainEvent& e = events[cursor++];
                out[size_t(count++)] = MakeMidiEventRecord(int32(e.sample - position), e.status,
                                                           e.data1, e.data2, e.bus);
            }
            benchmark::DoNotOptimize(out.data());
            records += count;
        });
    state.counters["records_per_call"] =
        benchmark::Counter(double(records), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_HostSongStep)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_SortedArrayPeer)->Arg(32)->Arg(64)->Arg(512);

BENCHMARK_MAIN();
