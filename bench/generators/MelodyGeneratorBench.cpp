// "Melody Generator v2" over a 4-bar and a 16-bar rhythm of eighths, beside "Random Melody
// Generator" over the same rhythm (a walk that gives each note its pitch with no search);
// and the melody search's worst case, an unreachable last note that makes it backtrack until
// its work budget runs out, beside one greedy pass over the same positions.

#include <benchmark/benchmark.h>

#include <memory>

#include "generators/melody/MelodyGenerator.h"
#include "generators/melody/MelodySearch.h"
#include "generators/melody/RandomMelodyGenerator.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

void FillRhythm(PhraseInstance& instance, int32 bars)
{
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    rhythm.Clear(bars * 1024);
    for (int32 tick = 0; tick < bars * 1024; tick += 128) {
        PhraseNoteEvent event;
        event.position = tick;
        event.length = 128;
        event.flags = kNoteGeneratedRhythm;
        rhythm.AddEvent(event);
    }
    instance.definition.length = bars * 1024;
    instance.cachedLength = bars * 1024;
}

void RunGenerator(benchmark::State& state, void (*setup)(PhraseController&))
{
    PhraseController controller;
    setup(controller);
    controller.params.ItemAt(0).random = rnd_context{0x1234, 0x5678};
    controller.params.ItemAt(1).random = rnd_context{0x1234, 0x5678};
    controller.SetParamValue("scaleprob", float(29 | 256)); // the song's scale
    SongContext context;
    context.Reset();
    PhraseInstance instance;
    FillRhythm(instance, int32(state.range(0)));
    PhraseApplyTarget target;
    target.instance = &instance;
    for (auto _ : state) {
        controller.apply(&controller, target, &context, 0);
        benchmark::DoNotOptimize(instance.definition.notes.events.Count());
    }
}

void BM_MelodyGeneratorV2(benchmark::State& state)
{
    RunGenerator(state, InitializeMelodyGeneratorV2);
}
BENCHMARK(BM_MelodyGeneratorV2)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_RandomMelodyWalk(benchmark::State& state)
{
    RunGenerator(state, InitializeRandomMelodyGenerator);
}
BENCHMARK(BM_RandomMelodyWalk)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// 62 positions of C major pitch classes between two absolute notes, the last unreachable.
void BuildWorstCase(MelodyPositionList& list)
{
    list.MakeEmpty();
    for (int32 i = 0; i < 64; i++) {
        auto record = std::make_unique<allowed_notes_info>();
        if (i == 0 || i == 63) {
            record->absolute = 1;
            record->AddCandidate(int16(i == 0 ? 55 : 100));
        } else {
            for (int16 pc : {0, 2, 4, 5, 7, 9, 11})
                record->AddCandidate(pc);
        }
        list.AddItem(record.release());
    }
}

void BM_MelodySearchWorstCase(benchmark::State& state)
{
    const MelodyIntervals intervals = BuildMelodyIntervals(4187134);
    MelodyPositionList list;
    for (auto _ : state) {
        state.PauseTiming();
        BuildWorstCase(list);
        rnd_context random{11, 12};
        state.ResumeTiming();
        benchmark::DoNotOptimize(SearchMelodyPath(list, 0, 4, 0.7f, intervals, 0.0f, 43, 65,
                                                  0.0f, nullptr, &random, false));
    }
}
BENCHMARK(BM_MelodySearchWorstCase)->Unit(benchmark::kMicrosecond);

void BM_GreedyPassSamePositions(benchmark::State& state)
{
    const MelodyIntervals intervals = BuildMelodyIntervals(4187134);
    MelodyPositionList list;
    for (auto _ : state) {
        state.PauseTiming();
        BuildWorstCase(list);
        state.ResumeTiming();
        int16 note = 55;
        for (int32 i = 1; i < list.Count(); i++) {
            allowed_notes_info& next = *list.ItemAt(i);
            BuildMoveCandidates(next, note, 0, intervals, 43, 65);
            if (next.workingCount > 0)
                note = next.working[0];
        }
        benchmark::DoNotOptimize(note);
    }
}
BENCHMARK(BM_GreedyPassSamePositions)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
