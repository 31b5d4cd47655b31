// Guitar fingering search, in chords per second: every common chord quality (triads,
// sixths, sevenths, ninths, suspended, added-tone, altered and power chords) at all twelve
// roots in the standard tuning, with the chord guitar options a chord tries first and with
// the two relaxed retries it falls back on (wider spread and five fingers, then the whole
// neck with a spread of 12). Beside it the position search's use: one exact pitch at a
// time over the range of the guitar, in notes per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "song/GuitarFingeringSearch.h"

namespace {

struct Quality {
    const char* name;
    std::vector<int32> intervals;
};

const std::vector<Quality>& Qualities()
{
    static const std::vector<Quality> qualities = {
        {"major", {0, 4, 7}},        {"minor", {0, 3, 7}},       {"diminished", {0, 3, 6}},
        {"augmented", {0, 4, 8}},    {"6", {0, 4, 7, 9}},        {"m6", {0, 3, 7, 9}},
        {"7", {0, 4, 7, 10}},        {"maj7", {0, 4, 7, 11}},    {"m7", {0, 3, 7, 10}},
        {"m7b5", {0, 3, 6, 10}},     {"dim7", {0, 3, 6, 9}},     {"9", {0, 4, 7, 10, 14}},
        {"maj9", {0, 4, 7, 11, 14}}, {"m9", {0, 3, 7, 10, 14}},  {"sus2", {0, 2, 7}},
        {"sus4", {0, 5, 7}},         {"7sus4", {0, 5, 7, 10}},   {"add9", {0, 4, 7, 14}},
        {"madd9", {0, 3, 7, 14}},    {"7b9", {0, 4, 7, 10, 13}}, {"7#9", {0, 4, 7, 10, 15}},
        {"7#5", {0, 4, 8, 10}},      {"7b5", {0, 4, 6, 10}},     {"power", {0, 7}},
    };
    return qualities;
}

struct Limits {
    int8 fromFret, toFret, maxSpread, maxFingers;
    guitar_fingering_sorting sorting;
    int8 minInterval;
};

constexpr Limits kAttempts[] = {
    {0, 24, 3, 4, kFingeringSortByPosition, 2},
    {0, 24, 8, 5, kFingeringSortByScore, 0},
    {0, 23, 12, 5, kFingeringSortByScore, 0},
};

void BM_FindChordFingerings(benchmark::State& state)
{
    const Limits& limits = kAttempts[state.range(0)];
    const guitar_tuning tuning = DefaultGuitarTuning();
    std::vector<TArray<int32>> chords;
    for (const Quality& quality : Qualities()) {
        for (int32 root = 0; root < 12; root++) {
            TArray<int32> notes;
            for (int32 interval : quality.intervals)
                notes.Add(48 + root + interval);
            chords.push_back(notes);
        }
    }
    TArray<guitar_fingering> out;
    int64 found = 0;
    for (auto _ : state) {
        for (const TArray<int32>& notes : chords) {
            FindChordFingerings(notes, out, tuning, limits.fromFret, limits.toFret,
                                limits.maxSpread, limits.maxFingers, limits.sorting, 3,
                                limits.minInterval);
            found += out.Count();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * int64(chords.size()));
    state.counters["shapes/chord"] =
        double(found) / double(state.iterations() * int64(chords.size()));
}
BENCHMARK(BM_FindChordFingerings)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FindAbsoluteNotePositions(benchmark::State& state)
{
    const guitar_tuning tuning = DefaultGuitarTuning();
    TArray<guitar_fingering> out;
    int64 found = 0;
    for (auto _ : state) {
        for (int32 pitch = 40; pitch <= 88; pitch++) {
            TArray<int32> note;
            note.Add(pitch);
            FindPossibleFingeringsForAbsoluteNotes(note, out, tuning, 0, 24, 3, 4,
                                                   kFingeringSortByPosition);
            found += out.Count();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * 49);
}
BENCHMARK(BM_FindAbsoluteNotePositions);

} // namespace

BENCHMARK_MAIN();
