// Scale searches as the document's and the MIDI import's scale detection run them: every
// database scale at every root scored against twelve pitch-class weights. The table holds
// 40 seven- and five-note scales, about what the shipped scale files give. One item is one
// (scale, root) candidate. The peer walks the same candidates the plain way, a working copy
// per scale with its degree table rebuilt and ContainsNote asked for each pitch class, to
// show what scoring from a pitch-class mask saves.
#include <benchmark/benchmark.h>

#include <vector>

#include "framework/TObjectList.h"
#include "music/MusicLookup.h"
#include "music/Scale.h"
#include "music/ScaleMatching.h"

namespace {

std::vector<Scale>& Table()
{
    static std::vector<Scale> table = [] {
        static const int16 kPatterns[][7] = {
            {0, 2, 4, 5, 7, 9, 11}, {0, 2, 3, 5, 7, 8, 10}, {0, 2, 4, 5, 7, 8, 11},
            {0, 2, 3, 5, 7, 8, 11}, {0, 2, 4, 5, 7, 8, 10}, {0, 2, 3, 5, 7, 9, 11},
            {0, 2, 3, 5, 7, 9, 10}, {0, 1, 3, 5, 7, 8, 10},
        };
        static const char* kNames[] = {"Major",          "Minor",         "Harmonic Major",
                                       "Harmonic Minor", "Melodic Major", "Melodic Minor",
                                       "Dorian",         "Phrygian"};
        std::vector<Scale> scales;
        for (int32 i = 0; i < 40; i++) {
            Scale scale;
            scale.name = kNames[i % 8];
            scale.noteCount = i < 32 ? 7 : 5;
            for (int32 n = 0; n < scale.noteCount; n++)
                scale.notes[n] = kPatterns[i % 8][n];
            scale.UpdateDegreeTable();
            scales.push_back(scale);
        }
        return scales;
    }();
    return table;
}

int32 CountTable()
{
    return int32(Table().size());
}

const Scale* TableAt(int32 index)
{
    return index >= 0 && index < CountTable() ? &Table()[size_t(index)] : nullptr;
}

void RegisterTable()
{
    MusicLookup lookup;
    lookup.CountScales = CountTable;
    lookup.ScaleAt = TableAt;
    SetMusicLookup(lookup);
}

// C major with a stray F sharp: the weights the detection sees for a tune in G or C.
void FillWeights(int64 (&weights)[12])
{
    const int64 kWeights[12] = {900, 0, 400, 0, 700, 300, 40, 800, 0, 350, 0, 250};
    for (int32 i = 0; i < 12; i++)
        weights[i] = kWeights[i];
}

void BM_FindScalesForNotes(benchmark::State& state)
{
    RegisterTable();
    int64 weights[12];
    FillWeights(weights);
    TObjectList<Scale*> found;
    for (auto _ : state) {
        FindScalesForNotes(weights, found, ScaleKindAll, nullptr);
        benchmark::DoNotOptimize(found.Count());
    }
    state.SetItemsProcessed(state.iterations() * CountTable() * 12);
    SetMusicLookup(MusicLookup());
}
BENCHMARK(BM_FindScalesForNotes);

void BM_ChooseScaleFromDB(benchmark::State& state)
{
    RegisterTable();
    int64 weights[12];
    FillWeights(weights);
    Scale chosen;
    for (auto _ : state) {
        ChooseScaleFromDB(weights, &chosen,
                          ScaleKindMajorMinor | ScaleKindHarmonic | ScaleKindMelodic);
        benchmark::DoNotOptimize(chosen.root);
    }
    state.SetItemsProcessed(state.iterations() * CountTable() * 12);
    SetMusicLookup(MusicLookup());
}
BENCHMARK(BM_ChooseScaleFromDB);

// The peer: a working copy per candidate scale, its degree table rebuilt at every root.
void BM_CopyPerRootPeer(benchmark::State& state)
{
    int64 weights[12];
    FillWeights(weights);
    for (auto _ : state) {
        int64 best = int64(1) << 52;
        int32 bestIndex = -1;
        for (int32 index = 0; index < CountTable(); index++) {
            Scale working(Table()[size_t(index)]);
            for (int16 root = 0; root < 12; root++) {
                working.root = root;
                working.UpdateDegreeTable();
                int64 score = 0;
                for (int16 p = 0; p < 12; p++) {
                    if (!working.ContainsNote(p))
                        score += weights[p];
                }
                if (score <= best) {
                    best = score;
                    bestIndex = index;
                }
            }
        }
        benchmark::DoNotOptimize(bestIndex);
    }
    state.SetItemsProcessed(state.iterations() * CountTable() * 12);
}
BENCHMARK(BM_CopyPerRootPeer);

} // namespace

BENCHMARK_MAIN();
