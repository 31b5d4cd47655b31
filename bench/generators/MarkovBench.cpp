// The Markov state learning a 64-bar melody of eighths and generating 16 bars from it,
// beside a plain first-order chain over MIDI pitches (a 128 x 128 table of transition counts,
// then weighted draws) doing the same two jobs.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <vector>

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"

namespace {

constexpr int32 kBars = 64;
constexpr int32 kEighths = kBars * 8;

int32 MelodyPitch(int32 i)
{
    static constexpr int32 kShape[16] = {60, 62, 64, 65, 67, 65, 64, 62,
                                         64, 67, 69, 67, 65, 64, 62, 60};
    return kShape[i % 16] + ((i / 64) % 2) * 2;
}

PhraseDef MakeMelody()
{
    PhraseDef phrase;
    phrase.name = "Bench";
    phrase.length = kBars * 1024;
    phrase.notes.Clear(phrase.length);
    for (int32 i = 0; i < kEighths; i++) {
        PhraseNoteEvent event;
        event.position = i * 128;
        event.length = i % 3 == 0 ? 128 : 100;
        event.flags = kNoteFixedPitch;
        event.noteIndex = int8(MelodyPitch(i));
        event.velocity = 100;
        phrase.notes.AddEvent(event);
    }
    return phrase;
}

void BM_MarkovStateLearn64Bars(benchmark::State& state)
{
    const PhraseDef phrase = MakeMelody();
    MarkovState markov;
    markov.scaleMode = 1;
    for (auto _ : state) {
        markov.LearnFromPhrase(phrase);
        benchmark::DoNotOptimize(markov.notes.Count());
    }
}
BENCHMARK(BM_MarkovStateLearn64Bars)->Unit(benchmark::kMicrosecond);

void BM_MarkovStateGenerate16Bars(benchmark::State& state)
{
    const PhraseDef phrase = MakeMelody();
    MarkovState markov;
    markov.scaleMode = 1;
    markov.LearnFromPhrase(phrase);
    markov.random = rnd_context{0x1234, 0x5678};
    for (auto _ : state) {
        MarkovState::NoteArray generated;
        markov.PickStartNote(generated);
        markov.GenerateUntil(16 * 1024, generated);
        PhraseDef out;
        markov.RenderToPhrase(generated, out, 16 * 1024, 0, 0);
        benchmark::DoNotOptimize(out.notes.events.Count());
    }
}
BENCHMARK(BM_MarkovStateGenerate16Bars)->Unit(benchmark::kMicrosecond);

using Table = std::array<std::array<uint16, 128>, 128>;

void BM_PlainChainLearn64Bars(benchmark::State& state)
{
    const PhraseDef phrase = MakeMelody();
    auto table = std::make_unique<Table>();
    for (auto _ : state) {
        for (auto& row : *table)
            row.fill(0);
        const TArray<PhraseNoteEvent>& events = phrase.notes.events;
        for (int32 i = 1; i < events.Count(); i++)
            (*table)[uint8(events[i - 1].noteIndex) & 127][uint8(events[i].noteIndex) & 127]++;
        benchmark::DoNotOptimize(table->data());
    }
}
BENCHMARK(BM_PlainChainLearn64Bars)->Unit(benchmark::kMicrosecond);

void BM_PlainChainGenerate16Bars(benchmark::State& state)
{
    const PhraseDef phrase = MakeMelody();
    auto table = std::make_unique<Table>();
    for (auto& row : *table)
        row.fill(0);
    for (int32 i = 1; i < phrase.notes.events.Count(); i++)
        (*table)[MelodyPitch(i - 1)][MelodyPitch(i)]++;
    rnd_context random{0x1234, 0x5678};
    for (auto _ : state) {
        PhraseNoteList out;
        out.Clear(16 * 1024);
        int32 pitch = 60;
        for (int32 tick = 0; tick < 16 * 1024; tick += 128) {
            const auto& row = (*table)[pitch];
            int32 total = 0;
            for (uint16 count : row)
                total += count;
            int32 pick = int32(RandomFloat(&random) * float(total));
            int32 next = pitch;
            for (int32 p = 0; p < 128 && total > 0; p++) {
                pick -= row[p];
                if (pick < 0) {
                    next = p;
                    break;
                }
            }
            PhraseNoteEvent event;
            event.position = tick;
            event.length = 128;
            event.flags = 0xc000;
            event.noteIndex = int8(next);
            out.AddEvent(event);
            pitch = next;
        }
        benchmark::DoNotOptimize(out.events.Count());
    }
}
BENCHMARK(BM_PlainChainGenerate16Bars)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
