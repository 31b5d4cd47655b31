// The "Motive Generator" over 8 bars (plan, idea rhythms and melodies, variations and the
// render, as every render of its instance does), beside "Random Melody Generator" filling an
// 8-bar rhythm of eighths with pitches (a phrase of similar size made by a plain walk).

#include <benchmark/benchmark.h>

#include "generators/melody/MotiveEngine.h"
#include "generators/melody/RandomMelodyGenerator.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr int32 kBars = 8;

void BM_MotiveGenerator(benchmark::State& state)
{
    PhraseController controller;
    InitializeMotiveGenerator(controller);
    SongContext context;
    context.Reset();
    PhraseInstance instance;
    instance.definition.length = kBars * 1024;
    instance.cachedLength = kBars * 1024;
    PhraseApplyTarget target;
    target.instance = &instance;
    for (auto _ : state) {
        controller.apply(&controller, target, &context, 0);
        benchmark::DoNotOptimize(instance.definition.notes.events.Count());
    }
}
BENCHMARK(BM_MotiveGenerator)->Unit(benchmark::kMicrosecond);

void BM_RandomMelodyOverEighths(benchmark::State& state)
{
    PhraseController controller;
    InitializeRandomMelodyGenerator(controller);
    for (PhraseControllerParam& param : controller.params)
        param.random = rnd_context{0x1234, 0x5678};
    SongContext context;
    context.Reset();
    PhraseInstance instance;
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    rhythm.Clear(kBars * 1024);
    for (int32 tick = 0; tick < kBars * 1024; tick += 128) {
        PhraseNoteEvent event;
        event.position = tick;
        event.length = 128;
        event.flags = kNoteGeneratedRhythm;
        rhythm.AddEvent(event);
    }
    instance.definition.length = kBars * 1024;
    instance.cachedLength = kBars * 1024;
    PhraseApplyTarget target;
    target.instance = &instance;
    for (auto _ : state) {
        controller.apply(&controller, target, &context, 0);
        benchmark::DoNotOptimize(instance.definition.notes.events.Count());
    }
}
BENCHMARK(BM_RandomMelodyOverEighths)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
