// A whole song played through the host process step as fast as the host can call: sixteen
// tracks on sixteen buses, a note every 64 ticks on each, from bar 1 to the song's end in
// blocks of 512 frames at 48 kHz, 120 BPM, with the song renderer's event-window worker and
// the holder's helper thread running, as in the plug-in.
//
//   OfflineSong/bars   the host processes offline (an export): a block whose window is not
//                      ready waits for it
//   FastSong/bars      the same calls in real-time mode: a block never waits; what its window
//                      missed is counted and made up
//   PacedSong/bars     the peer: the same song paced to real time (its first two bars, since
//                      the whole would take minutes), as a host playing it live calls
// 256 bars is the whole song in one event window; 1280 bars is past it, the window moving
// ahead of the host. Counters: blocks per second of wall time, the share of the song's notes
// delivered (note-ons heard over notes in the stretch played), the blocks that missed their
// window and the offline blocks that waited for theirs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "song/SongHost.h"
#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

constexpr int32 kTracks = 16;
constexpr int32 kStep = 64;
constexpr int32 kFrames = 512;

struct SongCache {
    int32 bars = 0;
    test_songs::TestSong test;
};

// One song per length for all the runs (rendering it takes longer than playing it).
test_songs::TestSong& SongOf(int32 bars)
{
    static SongCache caches[2];
    SongCache& cache = caches[bars > 256 ? 1 : 0];
    if (cache.bars != bars) {
        SetHostTempo(120.0f);
        cache.test = test_songs::MakeTestSong(kTracks, bars, kStep, kStep / 2, true);
        cache.bars = bars;
    }
    return cache.test;
}

enum class Mode { kOffline, kFast, kPaced };

void PlaySong(benchmark::State& state, Mode mode)
{
    const int32 bars = int32(state.range(0));
    test_songs::TestSong& test = SongOf(bars);
    const int32 playedBars = mode == Mode::kPaced ? 2 : bars;
    const double endQuarter = playedBars * 4.0;
    int64 expected = 0;
    for (const test_songs::PlacedNote& note : test.notes)
        expected += note.tick < playedBars * 1024 ? 1 : 0;
    int64 blocks = 0, heard = 0, missed = 0, waited = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<HostSongSession>(test.song.get(), true, true);
        session->context.offline = mode == Mode::kOffline;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        int64 output = 0;
        while (session->ppq < endQuarter) {
            if (mode == Mode::kPaced)
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(output * 1000000 / 48000));
            const int32 count = session->Step(kFrames);
            for (int32 i = 0; i < count; i++) {
                const MidiEventRecord& r = session->events[size_t(i)];
                heard += (r.status & 0xF0) == 0x90 && r.data2 > 0 ? 1 : 0;
            }
            session->Advance(kFrames);
            output += kFrames;
            blocks++;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        missed += session->renderer.MissedWindowCount();
        waited += session->renderer.WaitedWindowCount();
        session.reset();
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["blocks_per_second"] = benchmark::Counter(double(blocks) / seconds);
    state.counters["delivered"] = benchmark::Counter(double(heard) / (double(expected) * runs));
    state.counters["missed_blocks"] = benchmark::Counter(double(missed) / runs);
    state.counters["waited_blocks"] = benchmark::Counter(double(waited) / runs);
}

void BM_OfflineSong(benchmark::State& state)
{
    PlaySong(state, Mode::kOffline);
}
void BM_FastSong(benchmark::State& state)
{
    PlaySong(state, Mode::kFast);
}
void BM_PacedSong(benchmark::State& state)
{
    PlaySong(state, Mode::kPaced);
}

} // namespace

BENCHMARK(BM_OfflineSong)->Arg(256)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FastSong)->Arg(256)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacedSong)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
