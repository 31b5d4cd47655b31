// BlockTimings.h — per-call timing of an audio block for the plug-in benchmarks: the median
// and 99th percentile in nanoseconds and the median's share of the block's time budget at
// 48 kHz, reported as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "framework/Types.h"

namespace block_timings {

constexpr double kSampleRate = 48000.0;

struct Timings {
    std::vector<int64> nanoseconds;
    void Reserve(size_t count) { nanoseconds.reserve(count); }
    void Report(benchmark::State& state, int32 frames)
    {
        if (nanoseconds.empty())
            return;
        std::sort(nanoseconds.begin(), nanoseconds.end());
        const double median = double(nanoseconds[nanoseconds.size() / 2]);
        const double p99 = double(nanoseconds[nanoseconds.size() * 99 / 100]);
        const double budget = double(frames) / kSampleRate * 1e9;
        state.counters["median_ns"] = median;
        state.counters["p99_ns"] = p99;
        state.counters["budget_pct"] = 100.0 * median / budget;
    }
};

// Times `body` alone; `prepare` (advancing the transport, keeping the load) runs untimed
// before it. state.range(0) is the block's frames.
template <typename Prepare, typename Body>
void TimeBlocks(benchmark::State& state, Prepare prepare, Body body)
{
    Timings timings;
    timings.Reserve(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        if (timings.nanoseconds.size() < timings.nanoseconds.capacity())
            timings.nanoseconds.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - begin).count());
    }
    timings.Report(state, int32(state.range(0)));
}

} // namespace block_timings
