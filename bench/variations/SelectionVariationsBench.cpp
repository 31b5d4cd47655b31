// The selection variations over a 16-bar part (sixteenth notes, 256 notes), each beside a
// hand-written loop doing the same edit.
#include <benchmark/benchmark.h>

#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "variations/BuiltInVariationSetups.h"

namespace {

// Lays down 256 notes 64 apart, so the part spans 256 * 64 = 16384 ticks. The list is emptied
// first, since the previous iteration leaves its edited notes in it. Every third note is 32 long
// and the rest 64.
void FillPart(PhraseInstance& instance)
{
    instance.renderedNotes.events.MakeEmpty();
    for (int32 i = 0; i < 256; ++i) {
        PhraseNoteEvent note;
        note.position = i * 64;
        note.length = (i % 3 == 0) ? 32 : 64;
        instance.renderedNotes.AddEvent(note);
    }
}

// The controller is set up once and reused by each iteration; only the notes are rebuilt, with the
// clock paused, because the edit changes them in place.
void RunVariation(benchmark::State& state, void (*setup)(PhraseController&), const char* key,
                  float value)
{
    PhraseController controller;
    setup(controller);
    controller.SetParamValue(key, value);
    PhraseInstance instance;
    for (auto _ : state) {
        state.PauseTiming();
        FillPart(instance);
        state.ResumeTiming();
        controller.Apply(&instance, nullptr);
        benchmark::DoNotOptimize(instance.renderedNotes.events.Count());
    }
}

void BM_RemoveNoteEvenBeats(benchmark::State& state)
{
    RunVariation(state, InitRemoveNoteVariation, "selection", 5);
}

void BM_PlainRemoveEvenBeats(benchmark::State& state)
{
    PhraseInstance instance;
    for (auto _ : state) {
        state.PauseTiming();
        FillPart(instance);
        state.ResumeTiming();
        TArray<PhraseNoteEvent>& notes = instance.renderedNotes.events;
        int32 kept = 0;
        for (int32 i = 0; i < notes.Count(); ++i) {
            // Compacts in place, dropping every eighth note (positions 0, 512, 1024 and so on).
            // Note 0 goes first, so kept stays below i and no note is moved onto itself.
            if (notes[i].position % 512 != 0)
                notes[kept++] = std::move(notes[i]);
        }
        // Cuts off the moved-from tail: 32 of 256 notes are dropped, leaving 224.
        notes.SetCount(kept);
        benchmark::DoNotOptimize(notes.Count());
    }
}

void BM_DoubleNoteAll(benchmark::State& state)
{
    RunVariation(state, InitDoubleNoteVariation, "selection", 0);
}

void BM_PlainDoubleAll(benchmark::State& state)
{
    PhraseInstance instance;
    for (auto _ : state) {
        state.PauseTiming();
        FillPart(instance);
        state.ResumeTiming();
        PhraseNoteList& list = instance.renderedNotes;
        PhraseNoteList out;
        out.events.MakeEmpty();
        for (PhraseNoteEvent& note : list.events) {
            // A note at 64 with length 64 becomes two of length 32, at 64 and 96. The length is
            // halved before copying so both halves carry it.
            const int32 half = note.length >> 1;
            note.length = half;
            out.AddEvent(note);
            PhraseNoteEvent copy(note);
            copy.position += half;
            out.AddEvent(copy);
        }
        benchmark::DoNotOptimize(out.events.Count());
    }
}

void BM_RemoveShortNotes(benchmark::State& state)
{
    // 48 lies between the part's two lengths: 86 notes are 32 long, 170 are 64.
    RunVariation(state, InitRemoveShortNotesVariation, "length", 48);
}

} // namespace

BENCHMARK(BM_RemoveNoteEvenBeats);
BENCHMARK(BM_PlainRemoveEvenBeats);
BENCHMARK(BM_DoubleNoteAll);
BENCHMARK(BM_PlainDoubleAll);
BENCHMARK(BM_RemoveShortNotes);
BENCHMARK_MAIN();
