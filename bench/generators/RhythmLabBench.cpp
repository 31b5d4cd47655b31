// "Rhythm Lab" writing a 4-bar rhythm through its apply step, beside a plain peer that fills
// the same 4 bars with a hand-written accented eighth-note pattern.

#include <benchmark/benchmark.h>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmLab.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

void BM_RhythmLabFourBars(benchmark::State& state)
{
    PhraseController controller;
    SetUpRhythmLab(controller);
    ConfigureRhythmLab(controller, "1/4 and 1/8 and 1/16", 24, 0.6f);
    controller.defaultLength = -4;
    PhraseInstance instance;
    PhraseApplyTarget target;
    target.instance = &instance;
    GenerateRhythmLab(&controller, target, nullptr, 0); // seeds and stores the length once
    for (auto _ : state) {
        GenerateRhythmLab(&controller, target, nullptr, 0);
        benchmark::DoNotOptimize(instance.definition.rhythmNotes.events.Count());
    }
}
BENCHMARK(BM_RhythmLabFourBars);

void BM_HandWrittenFourBars(benchmark::State& state)
{
    PhraseNoteList rhythm;
    for (auto _ : state) {
        rhythm.Clear(4096);
        for (int32 tick = 0; tick < 4096; tick += 128) {
            PhraseNoteEvent event;
            event.position = tick;
            event.length = 128;
            event.flags = kNoteGeneratedRhythm;
            event.velocity = tick % 256 == 0 ? 120 : 90;
            rhythm.AddEvent(event);
        }
        benchmark::DoNotOptimize(rhythm.events.Count());
    }
}
BENCHMARK(BM_HandWrittenFourBars);

} // namespace

BENCHMARK_MAIN();
