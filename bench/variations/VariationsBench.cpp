// Every built-in variation with a setup, applied to a 16-bar part (four-note chords on every
// eighth, 512 notes), beside two peers: copying the part (the floor every application pays,
// since a variation rewrites a fresh copy of the rendered notes) and hand-written loops for
// three simple edits (quantize, transpose, double).
#include <benchmark/benchmark.h>

#include <cstring>

#include "phrase/GridSnap.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "phrase/SongContext.h"
#include "variations/VariationDB.h"

namespace {

constexpr int32 kBars = 16;

// Built on the first call and shared by all the benchmarks here, so they copy it and never edit
// it.
const PhraseNoteList& Part()
{
    static const PhraseNoteList part = [] {
        PhraseNoteList list;
        list.length = 1024 * kBars;
        list.events.MakeEmpty();
        for (int32 i = 0; i < kBars * 8; ++i) {
            for (int32 voice = 0; voice < 4; ++voice) {
                PhraseNoteEvent note;
                // Every third chord starts 7 ticks late, so chord 1 begins at 135 instead of 128
                // and a quantize has something to move.
                note.position = i * 128 + (i % 3 == 1 ? 7 : 0);
                // The two lengths mix gaps and overlaps: chord 1 ends at 135 + 96 = 231, before
                // chord 2 at 256, while chord 4 ends at 519 + 128 = 647, past chord 5 at 640.
                note.length = (i % 2 == 0) ? 128 : 96;
                // Voices lie four semitones apart and the root climbs through five steps, so
                // pitches run from 48 to 64.
                note.pitch = int16(48 + voice * 4 + i % 5);
                note.noteIndex = int8(voice);
                note.flags = kNoteChordMode;
                note.velocity = uint8(80 + voice * 10);
                list.AddEvent(note);
            }
        }
        return list;
    }();
    return part;
}

// Made on first use and kept until the process ends, so prototype pointers found in it stay valid
// for every benchmark.
const VariationDB& Registry()
{
    static VariationDB* db = [] {
        auto* made = new VariationDB();
        made->RegisterVariations();
        return made;
    }();
    return *db;
}

// One parameter value for the variation whose registered name equals name exactly.
struct BenchSetting {
    const char* name;
    const char* key;
    float value;
};

// Settings that make each variation do its work (a default of 0 often means "nothing").
constexpr BenchSetting kSettings[] = {
    {"Join Notes", "tolerance", 50},
    {"Staccato-Legato", "staccatolegato", 60},
    {"Humanize", "amount", 100},
    {"Swing", "swing", 60},
    {"Delay Notes", "amount", 30},
    {"Strumming", "strumming", 40},
    {"Transpose", "transpose", 5},
    {"Rotate Notes", "amount", 30},
    {"Re-rhythmize Phrase", "count", 8},
    {"Remove Short Notes", "length", 100},
    {"Insert Connecting Notes", "numnotes", 8},
};

void BM_Variation(benchmark::State& state, const char* name)
{
    const PhraseController* prototype = nullptr;
    // Zero means found. Any other result ends the row here, before the null prototype could be
    // dereferenced.
    if (Registry().FindVariation(name, &prototype) != 0) {
        state.SkipWithError("not registered");
        return;
    }
    // Works on a copy, so the settings below leave the shared prototype unchanged.
    PhraseController controller;
    controller.CopyFrom(*prototype);
    // Fixed numbers give each run the same random start. They are set once, before the loop, and a
    // controller without parameters is skipped.
    if (controller.params.Count() > 0)
        controller.params[0].random = {0x9E3779B97F4A7C15ull, 0x1234567ull};
    // A variation with no matching row keeps its prototype's values. The loop does not stop at a
    // match, so a variation may have several rows.
    for (const BenchSetting& setting : kSettings) {
        if (std::strcmp(setting.name, name) == 0)
            controller.SetParamValue(setting.key, setting.value);
    }
    // The context of a track that connects to a following phrase starting on C5.
    SongContext context;
    context.Reset();
    context.AddTimedValue('Xnot', 72);
    PhraseInstance instance;
    // Assigning renderedNotes below replaces only the note list, so the instance's own length,
    // 16384, is set separately here.
    instance.cachedLength = Part().length;
    for (auto _ : state) {
        // The copy is timed, unlike a paused refill; take off BM_PeerCopyPart's figure to estimate
        // the edit alone.
        instance.renderedNotes = Part();
        controller.Apply(&instance, &context);
        benchmark::DoNotOptimize(instance.renderedNotes.events.Count());
    }
}

void BM_PeerCopyPart(benchmark::State& state)
{
    PhraseInstance instance;
    for (auto _ : state) {
        instance.renderedNotes = Part();
        benchmark::DoNotOptimize(instance.renderedNotes.events.Count());
    }
}

void BM_PeerQuantizeLoop(benchmark::State& state)
{
    PhraseInstance instance;
    for (auto _ : state) {
        instance.renderedNotes = Part();
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            note.position = SnapToGrid(note.position, 16);
        benchmark::DoNotOptimize(instance.renderedNotes.events.Count());
    }
}

void BM_PeerTransposeLoop(benchmark::State& state)
{
    PhraseInstance instance;
    for (auto _ : state) {
        instance.renderedNotes = Part();
        // Shifts the semitones field and leaves pitch as it is. The fresh copy each iteration
        // keeps the shift from adding up past the int8 range.
        for (PhraseNoteEvent& note : instance.renderedNotes.events)
            note.semitones = int8(note.semitones + 5);
        benchmark::DoNotOptimize(instance.renderedNotes.events.Count());
    }
}

// Squeezes the part into its first half, then repeats it in the second: a note at 128 moves to 64
// and its copy lands at 64 + 8192 = 8256.
void BM_PeerDoubleLoop(benchmark::State& state)
{
    PhraseInstance instance;
    for (auto _ : state) {
        instance.renderedNotes = Part();
        PhraseNoteList& list = instance.renderedNotes;
        // The count is taken before anything is added; testing the live count in the second loop
        // would never end, as each pass adds a note.
        const int32 n = list.events.Count();
        for (PhraseNoteEvent& note : list.events) {
            note.position >>= 1;
            note.length >>= 1;
        }
        for (int32 i = 0; i < n; ++i) {
            PhraseNoteEvent copy(list.events[i]);
            copy.position += list.length >> 1;
            list.events.Add(std::move(copy));
        }
        benchmark::DoNotOptimize(list.events.Count());
    }
}

} // namespace

BENCHMARK(BM_PeerCopyPart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerQuantizeLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerTransposeLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerDoubleLoop)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Rows are registered at run time, before RunSpecifiedBenchmarks, which runs only what is
    // registered by then. Entries without a setup get no row. The name serves both as the row's
    // label and as the key BM_Variation looks up.
    for (const BuiltInVariation& entry : kBuiltInVariations) {
        if (entry.setup != nullptr)
            benchmark::RegisterBenchmark(entry.name, BM_Variation, entry.name)
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
