// Slicing and recombining a 16-bar phrase (eighth notes with a chord on every beat, 320
// events), as the "Slice Phrase" variation does on a render: 16 slices of a quarter bar's
// worth, eight permutation steps, repeats and silences. Items are source events. The peer
// is the plain way to reorder a phrase by fixed slices: copy each event, in the new slice
// order, moved by its slice's shift.
#include <benchmark/benchmark.h>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"

namespace {

constexpr int32 kBars = 16;
constexpr int32 kPhraseLength = kBars * 1024;

PhraseNoteList MakePhrase()
{
    PhraseNoteList list;
    list.Clear(kPhraseLength);
    for (int32 position = 0; position < kPhraseLength; position += 128) {
        const int32 voices = position % 256 == 0 ? 3 : 1;
        for (int32 v = 0; v < voices; v++) {
            PhraseNoteEvent event;
            event.position = position;
            event.length = 120;
            event.pitch = int16(60 + v * 4 + (position / 128) % 5);
            event.noteIndex = int8(event.pitch);
            event.flags = kNoteFixedPitch;
            list.AddEvent(event);
        }
    }
    return list;
}

// 0: grid slices of a bar; 1: slices at note boundaries.
void BM_SliceAndPermute(benchmark::State& state)
{
    const PhraseNoteList phrase = MakePhrase();
    const int32 boundary = state.range(0) == 0 ? 7 : 0;
    PhraseNoteList out;
    for (auto _ : state) {
        rnd_context random = {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};
        TArray<int32> formula;
        benchmark::DoNotOptimize(phrase.SliceAndPermute(16, boundary, 8, 1, kPhraseLength, &random,
                                                        out, 0, formula, 0.2f, 0.1f));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * phrase.events.Count());
}
BENCHMARK(BM_SliceAndPermute)->Arg(0)->Arg(1);

void BM_FixedSliceReorderPeer(benchmark::State& state)
{
    const PhraseNoteList phrase = MakePhrase();
    const int32 order[16] = {3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14};
    PhraseNoteList out;
    for (auto _ : state) {
        out.Clear(kPhraseLength);
        for (int32 slot = 0; slot < 16; slot++) {
            const int32 from = order[slot] * 1024;
            for (const PhraseNoteEvent& event : phrase.events) {
                if (event.position >= from && event.position < from + 1024) {
                    PhraseNoteEvent& copy = out.events[out.AddEvent(event)];
                    copy.position += slot * 1024 - from;
                }
            }
        }
        benchmark::DoNotOptimize(out.events.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * phrase.events.Count());
}
BENCHMARK(BM_FixedSliceReorderPeer);

} // namespace

BENCHMARK_MAIN();
