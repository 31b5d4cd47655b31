// BenchPhrases.h — the phrase the document context's operation benchmarks work on.
#pragma once

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"

namespace bench_phrases {

// `bars` bars of 4/4 (four by default): eight eighth notes of 120 ticks a bar, fixed pitches
// rising by fourths within two octaves from 48, velocity 100.
inline PhraseNoteList Bars(int32 bars)
{
    PhraseNoteList notes;
    notes.Clear(1024 * bars);
    for (int32 i = 0; i < 8 * bars; i++) {
        PhraseNoteEvent note;
        note.position = i * 128;
        note.length = 120;
        note.pitch = int16(48 + (i * 5) % 24);
        note.noteIndex = int8(note.pitch);
        note.velocity = 100;
        note.flags = kNoteFixedPitch;
        notes.AddEvent(note);
    }
    return notes;
}

inline PhraseNoteList FourBars()
{
    return Bars(4);
}

// The phrase lengths every operation benchmark runs at, as its argument.
inline void PhraseLengths(benchmark::internal::Benchmark* benchmark)
{
    for (const int32 bars : {4, 16, 64})
        benchmark->Arg(bars);
}

// The same and 256 bars, for the operations whose cost must stay in step with a long phrase.
inline void LongPhraseLengths(benchmark::internal::Benchmark* benchmark)
{
    PhraseLengths(benchmark);
    benchmark->Arg(256);
}

// The plain peer of an operation: a copy of `start` as the snapshot; per click the notes
// back from it, `edit`, and a copy of the definition pushed onto a history of 32.
template <typename Edit>
void RunPlainOperation(benchmark::State& state, const PhraseNoteList& start, Edit edit)
{
    PhraseInstance phrase;
    phrase.definition.length = start.length;
    CopyNoteList(start, phrase.workingNotes);
    PhraseNoteList snapshot;
    CopyNoteList(phrase.workingNotes, snapshot);
    std::deque<std::unique_ptr<PhraseDef>> history;
    for (auto _ : state) {
        CopyNoteList(snapshot, phrase.workingNotes);
        edit(phrase.workingNotes);
        CopyNoteList(phrase.workingNotes, phrase.definition.notes);
        history.push_back(std::make_unique<PhraseDef>(phrase.definition));
        if (history.size() > 32)
            history.pop_front();
    }
    benchmark::DoNotOptimize(history.size());
}

} // namespace bench_phrases
