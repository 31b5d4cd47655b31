// MapRhythmToNotes2 over 1,000 notes (pairs sharing a start) onto a rhythm of 500 notes, as
// the document context's rhythm regeneration runs it on a long phrase. Items are notes. The
// peer is the plain mapping by index: sort, then give the notes of each start the position
// and length of the rhythm note of the same index.
#include <benchmark/benchmark.h>

#include "framework/Random.h"
#include "phrase/NoteList.h"

namespace {

constexpr int32 kNoteCount = 1000;

NoteList MakeNotes()
{
    NoteList list;
    list.length = kNoteCount * 64;
    for (int32 i = 0; i < kNoteCount; i++) {
        BasicNote& note = AddNewNote(list.notes);
        note.position = (i / 2) * 128;
        note.length = 100 + (i % 3) * 10;
        note.pitch = 60 + i % 12;
        note.velocity = 0.8f;
        note.source_index = i;
    }
    return list;
}

NoteList MakeRhythm()
{
    NoteList rhythm;
    rhythm.length = kNoteCount * 64;
    rnd_context stream = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull};
    int32 position = 0;
    for (int32 i = 0; i < kNoteCount / 2; i++) {
        BasicNote& note = AddNewNote(rhythm.notes);
        note.position = position;
        note.length = 64 + int32(RandomFloat(&stream) * 64.0f);
        position += 96 + int32(RandomFloat(&stream) * 64.0f);
    }
    return rhythm;
}

// The four length options.
void BM_MapRhythmToNotes2(benchmark::State& state)
{
    const NoteList notes = MakeNotes();
    const NoteList rhythm = MakeRhythm();
    const auto option = NoteList::MapOption(state.range(0));
    for (auto _ : state) {
        NoteList mapped = notes.MapRhythmToNotes2(rhythm, option, 8);
        benchmark::DoNotOptimize(mapped.notes.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNoteCount);
}
BENCHMARK(BM_MapRhythmToNotes2)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_MapByIndexPeer(benchmark::State& state)
{
    const NoteList notes = MakeNotes();
    const NoteList rhythm = MakeRhythm();
    for (auto _ : state) {
        NoteList mapped(notes);
        mapped.Sort();
        int32 group = -1;
        int32 previous = INT32_MIN;
        for (BasicNote& note : mapped.notes) {
            if (note.position != previous) {
                group++;
                previous = note.position;
            }
            if (group < rhythm.notes.Count()) {
                note.position = rhythm.notes[group].position;
                note.length = rhythm.notes[group].length;
            }
        }
        benchmark::DoNotOptimize(mapped.notes.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNoteCount);
}
BENCHMARK(BM_MapByIndexPeer);

} // namespace

BENCHMARK_MAIN();
