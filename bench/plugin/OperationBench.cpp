// One operation of the document context through its frame on a 4-bar phrase (32 notes): the
// repeat start from the snapshot, the edit (every note a semitone up), the finish (overlap
// check, timing offsets, chord detection, the preview song rebuilt) and the commit of a copy
// to the undo history; and one undo with its redo. The peer does the same edit the plain
// way: a copy of the notes as the snapshot, the edit, and a copy of the definition pushed
// onto a bounded history, with no detection and no song.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/plugin/BenchPhrases.h"
#include "framework/Context.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"

namespace {

using bench_phrases::FourBars;

void RaiseAll(PhraseNoteList& notes)
{
    for (PhraseNoteEvent& note : notes.events) {
        note.pitch = int16(note.pitch < 127 ? note.pitch + 1 : note.pitch);
        note.noteIndex = int8(note.pitch);
    }
}

void BM_OperationThroughFrame(benchmark::State& state)
{
    auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
    context->SetPhrase(FourBars());
    for (auto _ : state) {
        context->BeginOperation(30);
        RaiseAll(context->Phrase()->workingNotes);
        context->FinishOperation();
        context->CommitToHistory();
    }
    benchmark::DoNotOptimize(context->History().Count());
    context->Release();
}
BENCHMARK(BM_OperationThroughFrame)->Unit(benchmark::kMicrosecond);

void BM_OperationPlainCopies(benchmark::State& state)
{
    bench_phrases::RunPlainOperation(state, FourBars(), RaiseAll);
}
BENCHMARK(BM_OperationPlainCopies)->Unit(benchmark::kMicrosecond);

void BM_UndoRedo(benchmark::State& state)
{
    auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
    context->SetPhrase(FourBars());
    for (int32 i = 0; i < 4; i++) {
        context->BeginOperation(100 + i);
        RaiseAll(context->Phrase()->workingNotes);
        context->FinishOperation();
        context->CommitToHistory();
    }
    for (auto _ : state) {
        context->Undo();
        context->Redo();
    }
    benchmark::DoNotOptimize(context->History().Index());
    context->Release();
}
BENCHMARK(BM_UndoRedo)->Unit(benchmark::kMicrosecond);

void BM_UndoRedoPlainCopies(benchmark::State& state)
{
    PhraseDef entries[2];
    entries[0].notes = FourBars();
    entries[1].notes = FourBars();
    RaiseAll(entries[1].notes);
    PhraseInstance phrase;
    for (auto _ : state) {
        for (const PhraseDef& entry : entries) {
            phrase.definition = entry;
            CopyNoteList(phrase.definition.notes, phrase.workingNotes);
        }
    }
    benchmark::DoNotOptimize(phrase.workingNotes.events.Count());
}
BENCHMARK(BM_UndoRedoPlainCopies)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
