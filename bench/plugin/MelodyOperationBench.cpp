// One click of each melody, shape, accent and timing operation of the document context on a
// phrase of eighth notes of 4, 16 or 64 bars (the argument; microseconds per click; the Markov
// generator at 256 bars too): the start from
// the snapshot, the edit with its re-encoding into scale degrees and back where the operation works
// in scale steps, the finish (overlap check, timing offsets, chord detection, the preview song
// rebuilt) and the commit. The goal is well under a millisecond per click at 16 bars, and a
// time that grows no faster than the phrase.
//
//   Context/<operation>  the operation through the context
//   Plain/<operation>    the peer: the same edit done the plain way on a copy of the notes,
//                        with a copy as snapshot and a copy of the definition pushed onto a
//                        bounded history; no encoding, no detection, no song
// GenerateMelody and the Markov generator run on the databases the start-up builds (the
// built-in generators); their peer is a plain random walk over the same rhythm.
//
//   Context/LearnMarkov    a phrase dropped on the Markov zone, learned and stored; its peer
//                          a copy of the dropped notes kept as they are
//
//   Clicks/GenerateMelody  1,000 clicks in a row, each timed on its own: a click's cost
//                          depends on the melody its seed leads the search to, so the
//                          counters give the median, the 99th percentile, the slowest click
//                          and the number of clicks over a millisecond (microseconds);
//                          /0 on the phrase alone, /1 with a chord a bar (C, F, G, C).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "bench/plugin/BenchPhrases.h"
#include "framework/Context.h"
#include "framework/Random.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"

namespace {

// The shared phrase with every fifth note a short one, for "Remove short notes".
PhraseNoteList PhraseOf(int32 bars)
{
    PhraseNoteList notes = bench_phrases::Bars(bars);
    for (int32 i = 0; i < notes.events.Count(); i += 5)
        notes.events[i].length = 24;
    return notes;
}

// The databases for the generators, in a folder of their own, for the program's run.
class Databases {
public:
    Databases()
    {
        fFolder = std::filesystem::temp_directory_path() / "kestrova-melody-bench";
        std::filesystem::create_directories(fFolder);
        AcquireDatabases(fFolder.c_str(), nullptr);
    }
    ~Databases()
    {
        ReleaseDatabases();
        std::filesystem::remove_all(fFolder);
    }

private:
    std::filesystem::path fFolder;
};

using Operation = std::function<void(KestrovaContext&)>;

void RunThroughContext(benchmark::State& state, const Operation& operation)
{
    const int32 bars = int32(state.range(0));
    auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
    context->SetPhrase(PhraseOf(bars));
    PhraseDef learned;
    learned.length = 1024 * bars;
    learned.notes = PhraseOf(bars);
    context->LearnMarkovFrom(learned);
    for (auto _ : state)
        operation(*context);
    benchmark::DoNotOptimize(context->History().Count());
    context->Release();
}

void RunPlain(benchmark::State& state, void (*edit)(PhraseNoteList&))
{
    bench_phrases::RunPlainOperation(state, PhraseOf(int32(state.range(0))),
                                     [edit](PhraseNoteList& notes) {
                                         edit(notes);
                                         notes.SortEvents();
                                     });
}

// ---- the plain edits ----

void PlainRandomWalk(PhraseNoteList& notes)
{
    int32 pitch = 60;
    for (PhraseNoteEvent& note : notes.events) {
        pitch = std::clamp(pitch + int32(RandomFloat(nullptr) * 7.0f) - 3, 48, 72);
        note.pitch = int16(pitch);
        note.noteIndex = int8(pitch);
    }
}

void PlainPitchOffsets(PhraseNoteList& notes)
{
    for (PhraseNoteEvent& note : notes.events) {
        const int32 step = RandomFloat(nullptr) < 0.5f ? -1 : 1;
        note.pitch = int16(note.pitch + step);
        note.noteIndex = int8(note.pitch);
    }
}

void PlainContour(PhraseNoteList& notes)
{
    const int32 first = notes.events[0].pitch;
    for (PhraseNoteEvent& note : notes.events) {
        note.pitch = int16(std::floor((note.pitch - first) * 0.5 + 0.5) + first);
        note.noteIndex = int8(note.pitch);
    }
}

void PlainFlatten(PhraseNoteList& notes)
{
    TArray<PhraseNoteEvent>& events = notes.events;
    for (int32 i = 1; i + 1 < events.Count(); i++) {
        const int32 d = events[i].pitch;
        if (events[i - 1].pitch < d && events[i + 1].pitch < d)
            events[i].noteIndex = int8(d - 1);
        else if (events[i - 1].pitch > d && events[i + 1].pitch > d)
            events[i].noteIndex = int8(d + 1);
    }
}

void PlainConnectingNote(PhraseNoteList& notes)
{
    PhraseNoteEvent extra = notes.events[0];
    extra.position = 64;
    extra.length = 64;
    notes.AddEvent(extra);
}

void PlainRemoveShort(PhraseNoteList& notes)
{
    notes.RemoveEventsIf([](const PhraseNoteEvent& note) { return note.length < 32; });
}

void PlainAccents(PhraseNoteList& notes)
{
    for (PhraseNoteEvent& note : notes.events) {
        const int32 phase = note.position % 1024;
        note.velocity = uint8(phase <= 8 || phase >= 1016 ? 90 : 60);
        note.velocityFactor = note.velocity / 127.0f;
    }
}

void PlainRandomVelocities(PhraseNoteList& notes)
{
    for (PhraseNoteEvent& note : notes.events) {
        const float value = std::clamp(100.0f - 32.0f + RandomFloat(nullptr) * 64.0f, 0.0f, 127.0f);
        note.velocity = uint8(value);
        note.velocityFactor = value / 127.0f;
    }
}

void PlainTiming(PhraseNoteList& notes)
{
    BeatTiming groove;
    groove.positions[1] = 300;
    for (PhraseNoteEvent& note : notes.events) {
        const int32 start = groove.WarpTick(note.position);
        note.length = groove.WarpTick(note.End()) - start;
        note.position = start;
    }
}

BeatTiming Groove()
{
    BeatTiming groove;
    groove.positions[1] = 300;
    return groove;
}

struct Case {
    const char* name;
    Operation operation;
    void (*plain)(PhraseNoteList&);
    bool longPhrases = false; // also at 256 bars
};

const Case kCases[] = {
    {"GenerateMelody", [](KestrovaContext& c) { c.GenerateMelody(); }, PlainRandomWalk},
    {"RandomizePitches", [](KestrovaContext& c) { c.RandomizePitches(true, true); },
     PlainPitchOffsets},
    {"MarkovGenerator", [](KestrovaContext& c) { c.ApplyMarkovGenerator(); }, PlainRandomWalk,
     true},
    {"Contour",
     [](KestrovaContext& c) {
         c.Options().contour_factor = 0.5f;
         c.ApplyContour();
     },
     PlainContour},
    {"FlattenContour", [](KestrovaContext& c) { c.FlattenContour(); }, PlainFlatten},
    {"ConnectingNotes", [](KestrovaContext& c) { c.AddConnectingNotes(true); },
     PlainConnectingNote},
    {"RemoveShortNotes", [](KestrovaContext& c) { c.RemoveShortNotes(true); }, PlainRemoveShort},
    {"SetAccents", [](KestrovaContext& c) { c.ApplyAccents(); }, PlainAccents},
    {"RandomizeAccentsEvents", [](KestrovaContext& c) { c.RandomizeAccents(true, true); },
     PlainRandomVelocities},
    {"Timing",
     [](KestrovaContext& c) {
         if (c.LastOperation() != KestrovaContext::kTimingEditOperation)
             c.BeginTimingEdit();
         c.ApplyTiming(Groove());
     },
     PlainTiming},
};

void ClickTimes(benchmark::State& state, const Operation& operation)
{
    constexpr int32 kClicks = 1000;
    std::vector<double> micros;
    micros.reserve(kClicks);
    for (auto _ : state) {
        ResetProcessRandomContext();
        auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
        context->SetPhrase(PhraseOf(4));
        if (state.range(0) == 1) {
            context->Chords().Assign(nullptr);
            const int16 triad[] = {0, 4, 7};
            const int16 roots[] = {0, 5, 7, 0};
            for (int32 bar = 0; bar < 4; bar++) {
                BasicChord chord;
                chord.InitFromNotes("Test", 3, triad, false);
                chord.fRoot = roots[bar];
                chord.fStart = bar * 1024;
                chord.fLength = 1024;
                context->Chords().InsertChord(chord, -1);
            }
        }
        micros.clear();
        for (int32 click = 0; click < kClicks; click++) {
            const auto begin = std::chrono::steady_clock::now();
            operation(*context);
            const auto end = std::chrono::steady_clock::now();
            micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        }
        context->Release();
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
    state.counters["over_1ms"] =
        double(micros.end() - std::upper_bound(micros.begin(), micros.end(), 1000.0));
}

// A phrase dropped on the Shape tab's Markov zone: the Markov state learns it and is stored
// into the document. The peer copies the dropped notes and stores them as bytes.
void LearnMarkov(benchmark::State& state)
{
    const int32 bars = int32(state.range(0));
    auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
    context->SetPhrase(PhraseOf(bars));
    PhraseDef dropped;
    dropped.length = 1024 * bars;
    dropped.notes = PhraseOf(bars);
    for (auto _ : state)
        context->LearnMarkovFrom(dropped);
    benchmark::DoNotOptimize(context->MarkovChunk());
    context->Release();
}

void LearnMarkovPlain(benchmark::State& state)
{
    PhraseDef dropped;
    dropped.notes = PhraseOf(int32(state.range(0)));
    std::vector<PhraseNoteEvent> stored;
    for (auto _ : state) {
        PhraseNoteList copy;
        CopyNoteList(dropped.notes, copy);
        stored.assign(copy.events.begin(), copy.events.end());
        benchmark::DoNotOptimize(stored.data());
    }
}

void RegisterCases()
{
    benchmark::RegisterBenchmark("Context/LearnMarkov", LearnMarkov)
        ->Apply(bench_phrases::PhraseLengths)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Plain/LearnMarkov", LearnMarkovPlain)
        ->Apply(bench_phrases::PhraseLengths)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        "Clicks/GenerateMelody",
        [](benchmark::State& state) { ClickTimes(state, kCases[0].operation); })
        ->Iterations(1)
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMillisecond);
    for (const Case& c : kCases) {
        const auto lengths =
            c.longPhrases ? bench_phrases::LongPhraseLengths : bench_phrases::PhraseLengths;
        benchmark::RegisterBenchmark(
            (std::string("Context/") + c.name).c_str(),
            [&c](benchmark::State& state) { RunThroughContext(state, c.operation); })
            ->Apply(lengths)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Plain/") + c.name).c_str(),
                                     [&c](benchmark::State& state) { RunPlain(state, c.plain); })
            ->Apply(lengths)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Databases databases;
    RegisterCases();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
