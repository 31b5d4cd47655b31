// BenchPhrases.h — the phrase the document context's operation benchmarks work on.
#pragma once

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>

#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"

namespace bench_phrases {

// Four bars of 4/4: 32 eighth notes of 120 ticks, fixed pitches rising by fourths within
// two octaves from 48, velocity 100.
inline PhraseNoteList FourBars()
{
    PhraseNoteList notes;
    notes.Clear(4096);
    for (int32 i = 0; i < 32; i++) {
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
