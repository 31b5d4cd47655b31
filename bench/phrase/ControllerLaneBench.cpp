// Rendering an automation lane of 1,000 points over a 16-bar window into a track event list,
// as a track renders its lanes for playback. Each reports items per second, one item being
// one event written. The cases: the whole window at once with the render cache kept (the
// usual pass), the same with the cache rebuilt every pass (a lane edited while playing), the
// window cut into 64 blocks of a sixteenth note each (how playback asks), and the three ways
// of sampling (adaptive, one event per point, a grid of 64 ticks). The peer writes the same
// number of controller events straight into the list: the floor any lane render sits on.
#include <benchmark/benchmark.h>

#include "framework/Random.h"
#include "phrase/ControllerLane.h"
#include "phrase/ControllerLaneSink.h"
#include "song/TrackEventList.h"

namespace {

constexpr int32 kPointCount = 1000;
constexpr int32 kWindowTicks = 16 * 1024; // 16 bars of 4/4
constexpr uint8 kController = 74;         // a 14-bit pair: two events per value

// Points at uneven places with uneven values (a fixed stream, so every run sees the same
// lane), a few of them S-curves, holds and jumps.
void FillLane(CCEnvelope& lane)
{
    rnd_context stream = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
    const int32 spacing = kWindowTicks / kPointCount;
    for (int32 i = 0; i < kPointCount; i++) {
        const int32 tick = i * spacing + int32(RandomFloat(&stream) * float(spacing - 1));
        const int32 index = lane.SetPoint(tick, RandomFloat(&stream));
        const int32 shape = i % 10;
        if (shape == 3) {
            lane.points[index].curveKind = kCurveS;
            lane.points[index].curveParameter = 2.0f;
        } else if (shape == 6) {
            lane.points[index].curveKind = kCurveHold;
        } else if (shape == 8) {
            lane.points[index].curveKind = kCurvePower;
            lane.points[index].curveParameter = 3.0f;
        }
    }
}

void BM_RenderLaneWindow(benchmark::State& state)
{
    const uint8 kind = uint8(state.range(0));
    const bool rebuildCache = state.range(1) != 0;
    CCEnvelopeList lanes;
    CCEnvelope* lane = lanes.AddLane(kController);
    FillLane(*lane);
    lane->kind = kind;
    TrackEventList events;
    TrackEventListLaneSink<TrackEventList> sink(events);
    int64 written = 0;
    for (auto _ : state) {
        events.Clear();
        if (rebuildCache)
            lane->InvalidateCache();
        lanes.Render(0, 0, kWindowTicks, sink);
        written += events.Count();
        benchmark::DoNotOptimize(events.Events());
    }
    state.SetItemsProcessed(written);
    state.counters["events/pass"] = double(events.Count());
}
// Adaptive, points as they are, a grid of 64 ticks; the adaptive lane also with rebuilds.
BENCHMARK(BM_RenderLaneWindow)->Args({16, 0})->Args({16, 1})->Args({128, 0})->Args({6, 0});

void BM_RenderLaneInBlocks(benchmark::State& state)
{
    constexpr int32 kBlockTicks = 256;
    CCEnvelopeList lanes;
    FillLane(*lanes.AddLane(kController));
    TrackEventList events;
    TrackEventListLaneSink<TrackEventList> sink(events);
    int64 written = 0;
    for (auto _ : state) {
        events.Clear();
        for (int32 from = 0; from < kWindowTicks; from += kBlockTicks)
            lanes.Render(0, from, from + kBlockTicks, sink);
        written += events.Count();
        benchmark::DoNotOptimize(events.Events());
    }
    state.SetItemsProcessed(written);
}
BENCHMARK(BM_RenderLaneInBlocks);

// The peer: as many controller events as the adaptive pass writes, inserted directly.
void BM_InsertControllerEventsDirectly(benchmark::State& state)
{
    CCEnvelopeList lanes;
    FillLane(*lanes.AddLane(kController));
    TrackEventList events;
    TrackEventListLaneSink<TrackEventList> sink(events);
    lanes.Render(0, 0, kWindowTicks, sink);
    const int32 count = events.Count();
    int64 written = 0;
    for (auto _ : state) {
        events.Clear();
        for (int32 i = 0; i < count; i++)
            events.InsertEvent(i * kWindowTicks / count, 0, 0xB0, i & 0x7f, kController, 100, 0);
        written += events.Count();
        benchmark::DoNotOptimize(events.Events());
    }
    state.SetItemsProcessed(written);
}
BENCHMARK(BM_InsertControllerEventsDirectly);

} // namespace

BENCHMARK_MAIN();
