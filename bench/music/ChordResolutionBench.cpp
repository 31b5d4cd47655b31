// Chord resolution as the song renderer and the generators run it, in chords per second: a
// progression of plain and scale-degree chords resolved in a C major scale without a voicing
// (the baseline), with named inversions, with a voicing that doubles tones and adds a 7th,
// and the automatic voice leading that tries every octave and inversion per chord.
#include <benchmark/benchmark.h>

#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

struct ChordRecipe {
    int16 root;
    bool degree;
    std::vector<int16> notes;
};

// I - vi - IV - V7 - ii7 - iii - Cmaj9 - G13: triads, sevenths and larger chords.
const ChordRecipe kProgression[] = {
    {0, true, {0, 4, 7}},
    {5, true, {0, 3, 7}},
    {3, true, {0, 4, 7}},
    {4, true, {0, 4, 7, 10}},
    {1, true, {0, 3, 7, 10}},
    {2, true, {0, 3, 7}},
    {0, false, {0, 4, 7, 11, 14}},
    {7, false, {0, 4, 7, 10, 14, 21}},
};
constexpr int32 kChordCount = int32(sizeof(kProgression) / sizeof(kProgression[0]));

std::vector<BasicChord> MakeChords(const char* voicing)
{
    std::vector<BasicChord> chords(kChordCount);
    for (int32 i = 0; i < kChordCount; i++) {
        const ChordRecipe& recipe = kProgression[i];
        chords[i].InitFromNotes("Bench", int32(recipe.notes.size()), recipe.notes.data(), false);
        chords[i].fRoot = recipe.root;
        chords[i].fIsScaleDegree = recipe.degree;
        if (voicing != nullptr)
            chords[i].SetVoicing(voicing);
    }
    return chords;
}

Scale CMajor()
{
    Scale scale;
    scale.InitFromName("Major");
    return scale;
}

void ResolveAll(benchmark::State& state, const char* voicing)
{
    const Scale scale = CMajor();
    std::vector<BasicChord> chords = MakeChords(voicing);
    for (auto _ : state) {
        for (BasicChord& chord : chords) {
            chord.ResolveNotes(&scale);
            benchmark::DoNotOptimize(chord.fVoicedNotes[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChordCount);
}

void BM_Resolve_NoVoicing(benchmark::State& state)
{
    ResolveAll(state, nullptr);
}
BENCHMARK(BM_Resolve_NoVoicing);

void BM_Resolve_FirstInversion(benchmark::State& state)
{
    ResolveAll(state, kVoicing1stInversion);
}
BENCHMARK(BM_Resolve_FirstInversion);

void BM_Resolve_DropThird(benchmark::State& state)
{
    ResolveAll(state, kVoicingDrop3rd);
}
BENCHMARK(BM_Resolve_DropThird);

// Doubled root, a tone left out, an added 7th and 9th: the widest decode path.
void BM_Resolve_DoubledWithExtensions(benchmark::State& state)
{
    ResolveAll(state, "Wide@-1,0,1;;0,1;+7:0;+9:0,1$-1,0;0;;0;+9:1$0,1;0;0;0;0");
}
BENCHMARK(BM_Resolve_DoubledWithExtensions);

// What the song structure does per line: choose octave and inversion against the chord
// before, put the chord's own back, resolve.
void BM_AutoVoiceLead(benchmark::State& state)
{
    const Scale scale = CMajor();
    std::vector<BasicChord> chords = MakeChords(nullptr);
    for (BasicChord& chord : chords)
        chord.ResolveNotes(&scale);
    for (auto _ : state) {
        for (int32 i = 1; i < kChordCount; i++) {
            BasicChord& chord = chords[i];
            chord.AutoVoiceLead(true, chords[i - 1], &scale);
            chord.ResolveNotes(&scale);
            benchmark::DoNotOptimize(chord.fVoicedNotes[0]);
            chord.AutoVoiceLead(false, chords[i - 1], &scale);
        }
    }
    state.SetItemsProcessed(state.iterations() * (kChordCount - 1));
}
BENCHMARK(BM_AutoVoiceLead);

}  // namespace

BENCHMARK_MAIN();
