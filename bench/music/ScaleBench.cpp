// Scale tests of notes, as generators and editors run them note by note: membership over
// the whole MIDI range, the nearest degree, degree pitch classes, counting steps and
// transposing by degrees, in C major and in a twelve-note scale (the longest note walk).
// Each reports items per second, one item being one pitch asked about. ContainsNote sits
// beside a 12-bit pitch-class mask, the cheapest possible answer to the same question.
#include <benchmark/benchmark.h>

#include "music/Scale.h"

namespace {

Scale MakeScale(const char* name)
{
    Scale scale;
    scale.InitFromName(name);
    return scale;
}

void BM_ContainsNote(benchmark::State& state, const char* name)
{
    const Scale scale = MakeScale(name);
    for (auto _ : state) {
        int32 inside = 0;
        for (int16 pitch = 0; pitch < 128; pitch++)
            inside += scale.ContainsNote(pitch) ? 1 : 0;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK_CAPTURE(BM_ContainsNote, major, "Major");
BENCHMARK_CAPTURE(BM_ContainsNote, chromatic, "Chromatic");

void BM_PitchClassMaskPeer(benchmark::State& state)
{
    const Scale scale = MakeScale("Major");
    uint32 mask = 0;
    for (int32 i = 0; i < scale.noteCount; i++)
        mask |= 1u << ((scale.root + scale.notes[i]) % 12);
    for (auto _ : state) {
        benchmark::DoNotOptimize(mask);
        int32 inside = 0;
        for (int16 pitch = 0; pitch < 128; pitch++)
            inside += (mask >> (pitch % 12)) & 1;
        benchmark::DoNotOptimize(inside);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_PitchClassMaskPeer);

void BM_FindNearestDegree(benchmark::State& state, const char* name)
{
    const Scale scale = MakeScale(name);
    for (auto _ : state) {
        int32 sum = 0;
        for (int16 pitch = 0; pitch < 128; pitch++) {
            int8 offset = 0;
            int8 octave = 0;
            sum += scale.FindNearestDegree(pitch, offset, octave) + offset;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK_CAPTURE(BM_FindNearestDegree, major, "Major");
BENCHMARK_CAPTURE(BM_FindNearestDegree, chromatic, "Chromatic");

void BM_GetDegreePitchClass(benchmark::State& state)
{
    const Scale scale = MakeScale("Major");
    for (auto _ : state) {
        int32 sum = 0;
        for (int32 degree = 0; degree < 7; degree++) {
            for (int32 alteration = -2; alteration <= 2; alteration++)
                sum += scale.GetDegreePitchClass(degree, alteration);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 35);
}
BENCHMARK(BM_GetDegreePitchClass);

void BM_TransposeByDegrees(benchmark::State& state)
{
    const Scale scale = MakeScale("Major");
    const int32 steps = int32(state.range(0));
    for (auto _ : state) {
        int32 sum = 0;
        for (int16 pitch = 24; pitch < 104; pitch++)
            sum += scale.TransposeByDegrees(pitch, steps);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_TransposeByDegrees)->Arg(1)->Arg(-3)->Arg(6);

void BM_CountStepsBetween(benchmark::State& state)
{
    const Scale scale = MakeScale("Major");
    const int16 distance = int16(state.range(0));
    for (auto _ : state) {
        int32 sum = 0;
        for (int16 pitch = 24; pitch < 104; pitch++) {
            int8 steps = 0;
            scale.CountStepsBetween(pitch, int16(pitch + distance), steps, false);
            sum += steps;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_CountStepsBetween)->Arg(5)->Arg(11)->Arg(-23);

}  // namespace

BENCHMARK_MAIN();
