// Every rhythm generator of the registry writing a 4-bar rhythm through its apply step,
// beside a plain peer that fills the same 4 bars with a hand-written eighth-note pattern;
// and the rhythm maker fitting 16 notes with each generator it knows, beside one plain apply
// of that generator (the ratio is what the fitting's trials cost over a single render).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "generators/rhythm/RhythmMaker.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

// Counted in ticks at 1024 to the bar, so an eighth note is 128 ticks and four bars hold 32 of
// them.
constexpr int32 kFourBars = 4096;

// Each string serves twice: as the key Copy looks the generator up by and as the tail of the
// benchmark's name, so a changed spelling must still match the registry.
constexpr const char* kRendered[] = {"Rhythm Lab",
                                     "Clave Rhythm",
                                     "Schillinger's Interference",
                                     "Subdivision",
                                     "Polyrhythm",
                                     "Generic Rhythm",
                                     "Probabilistic Rhythm",
                                     "Euclidean Rhythm",
                                     "Smooth Rhythm",
                                     "Modern Rhythm",
                                     "Modern Random Rhythm",
                                     "Modern Irregular Rhythm",
                                     "Modern Rhythm Patterns",
                                     "Retro Rhythm",
                                     "Simple Divisions",
                                     "Toggle Divisions"};
// A subset of kRendered, so each generator here also has a BM_FourBars row to compare with.
constexpr const char* kFitted[] = {
    "Subdivision",   "Simple Divisions", "Toggle Divisions",     "Schillinger's Interference",
    "Polyrhythm",    "Generic Rhythm",   "Probabilistic Rhythm", "Euclidean Rhythm",
    "Smooth Rhythm", "Rhythm Lab"};

// The name has to be one the registry can create, because the result is used at once.
std::unique_ptr<PhraseController> Copy(const char* name)
{
    std::unique_ptr<PhraseController> controller(CreateRhythmControllerByName(name));
    // Every parameter starts from the same fixed random state, so repeated runs draw the same
    // sequences and their timings can be compared.
    for (PhraseControllerParam& param : controller->params)
        param.random = {0x123456789ABCDEF1ull, 0x0FEDCBA987654321ull};
    return controller;
}

// Controller, instance and context are built once, outside the loop, so the timing covers the
// apply step alone.
void RenderFourBars(benchmark::State& state, const char* name)
{
    std::unique_ptr<PhraseController> controller = Copy(name);
    PhraseInstance instance;
    instance.cachedLength = kFourBars;
    instance.definition.length = kFourBars;
    SongContext context;
    context.Reset();
    PhraseApplyTarget target;
    target.instance = &instance;
    // Running this before the loop keeps the first call's extra work out of the measured
    // iterations.
    controller->apply(controller.get(), target, &context, 0); // seeds and stores once
    for (auto _ : state) {
        controller->apply(controller.get(), target, &context, 0);
        benchmark::DoNotOptimize(instance.definition.rhythmNotes.events.Count());
    }
}

void HandWrittenFourBars(benchmark::State& state)
{
    PhraseNoteList rhythm;
    for (auto _ : state) {
        rhythm.Clear(kFourBars);
        for (int32 tick = 0; tick < kFourBars; tick += 128) {
            PhraseNoteEvent event;
            event.position = tick;
            event.length = 128;
            event.flags = kNoteGeneratedRhythm;
            // Eighths on a multiple of 256 get 255 and those between get 254: ticks 0 and 256 are
            // accented, 128 and 384 are not.
            event.velocity = tick % 256 == 0 ? 255 : 254;
            rhythm.AddEvent(event);
        }
        benchmark::DoNotOptimize(rhythm.events.Count());
    }
}

// One controller serves all iterations, so whatever a fit leaves in it is what the next fit starts
// from.
void FitSixteenNotes(benchmark::State& state, const char* name)
{
    std::unique_ptr<PhraseController> controller = Copy(name);
    for (auto _ : state) {
        FitRhythmToCount(controller.get(), kFourBars, 16);
        benchmark::DoNotOptimize(controller->params.Count());
    }
}

// Uses the same seeds and length as FitSixteenNotes, so the two rows of one generator can be
// divided by each other.
void OneTrial(benchmark::State& state, const char* name)
{
    std::unique_ptr<PhraseController> controller = Copy(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(CountRhythmTrial(*controller, kFourBars));
}

} // namespace

int main(int argc, char** argv)
{
    RegisterRhythmGenerators();
    // Stays alive until main returns, and so through all the runs below.
    PhraseDB database(nullptr);
    benchmark::RegisterBenchmark("BM_HandWrittenFourBars", HandWrittenFourBars)
        ->Unit(benchmark::kMicrosecond);
    for (const char* name : kRendered) {
        // The joined name is a temporary that the library copies, while the bare pointer is kept
        // until the row runs; that is sound because it points to a string literal.
        benchmark::RegisterBenchmark(("BM_FourBars/" + std::string(name)).c_str(), RenderFourBars,
                                     name)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const char* name : kFitted) {
        benchmark::RegisterBenchmark(("BM_FitSixteen/" + std::string(name)).c_str(),
                                     FitSixteenNotes, name)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_OneTrial/" + std::string(name)).c_str(), OneTrial, name)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    // Runs only what has been registered by now, so new rows belong above this call.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
