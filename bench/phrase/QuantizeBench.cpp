// Quantizing and humanizing a list of 10,000 notes, as the toolbar's "Quantize" and the
// Humanize variation run them on a long phrase. Each reports items per second, one item being
// one event. The operations run in place, iteration after iteration: their work per event does
// not depend on where the event lies, so the list needs no restoring between runs. The peer
// is a bare walk that snaps every start to the grid, the least any quantize can do.
#include <benchmark/benchmark.h>

#include "framework/Random.h"
#include "phrase/GridSnap.h"
#include "phrase/PhraseNoteList.h"

namespace {

constexpr int32 kEventCount = 10000;

// Notes at uneven places (a fixed stream, so every run sees the same list), a few selected.
PhraseNoteList MakeList()
{
    PhraseNoteList list;
    list.Clear(kEventCount * 128);
    rnd_context stream = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
    int32 position = 0;
    for (int32 i = 0; i < kEventCount; i++) {
        PhraseNoteEvent event;
        position += int32(RandomFloat(&stream) * 200.0f);
        event.position = position;
        event.length = 32 + int32(RandomFloat(&stream) * 300.0f);
        event.pitch = int16(36 + i % 48);
        event.noteIndex = int8(event.pitch);
        event.flags = kNoteFixedPitch | (i % 4 == 0 ? kNoteSelected : 0);
        event.velocity = i % 3 == 0 ? kVelocityFull : uint8(40 + i % 80);
        list.AddEvent(event);
    }
    return list;
}

void BM_Quantize(benchmark::State& state)
{
    const int32 grid = int32(state.range(0));
    const bool selectedOnly = state.range(1) != 0;
    PhraseNoteList list = MakeList();
    for (auto _ : state) {
        list.Quantize(grid, 0.75f, selectedOnly);
        benchmark::DoNotOptimize(list.events.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
// A straight sixteenth, the quarter triplet and the septuplet of a bar; all and selected only.
BENCHMARK(BM_Quantize)->Args({4, 0})->Args({6, 0})->Args({12, 0})->Args({4, 1});

void BM_SnapStartsPeer(benchmark::State& state)
{
    PhraseNoteList list = MakeList();
    for (auto _ : state) {
        for (PhraseNoteEvent& event : list.events)
            event.position = SnapToGrid(event.position, 16);
        benchmark::DoNotOptimize(list.events.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_SnapStartsPeer);

// Timing only, or all three passes; from the fixed seeds or from a caller's state.
void BM_Humanize(benchmark::State& state)
{
    const bool allPasses = state.range(0) != 0;
    const bool ownState = state.range(1) != 0;
    PhraseNoteList list = MakeList();
    rnd_context random = {0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    for (auto _ : state) {
        list.Humanize(40.0f, allPasses ? 30.0f : 0.0f, allPasses ? 20.0f : 0.0f, 0,
                      ownState ? &random : nullptr);
        benchmark::DoNotOptimize(list.events.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_Humanize)->Args({0, 0})->Args({1, 0})->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
