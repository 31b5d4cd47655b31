// One rhythm operation of the document context on a phrase of 4, 16 or 64 bars (eight notes
// a bar, the 14th locked; the second argument), as a click repeats it: the repeat start, the new
// rhythm, the locked event put back, the pitches mapped, the finish (detection, preview song) and
// the commit. Argument: 1..5 the rhythm generators, 6 the modern rhythm, 7 notes and rests, 8 the
// rhythm of a dropped MIDI file repeated, 9 that rhythm's first click (a new step each time;
// its peer is 8's). The peer does the bare work of the same click: the generator
// fitted and applied on a trial instance (for 7 the groups built and laid end to end, for 8 the
// dropped rhythm repeated) and the notes mapped onto it, with no frame, no detection and no song.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/plugin/BenchPhrases.h"
#include "framework/Context.h"
#include "framework/Random.h"
#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "generators/rhythm/RhythmMaker.h"
#include "phrase/NoteGroups.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"
#include "plugin/KestrovaContext.h"

namespace {

constexpr int32 kMidiArgument = 8;
constexpr int32 kMidiFirstClickArgument = 9;
const char* const kGeneratorNames[] = {"Probabilistic Rhythm", "Subdivision",
                                       "Generic Rhythm",       "Euclidean Rhythm",
                                       "Polyrhythm",           "Modern Irregular Rhythm"};

// The benchmarks' bars with one note (the 14th) locked.
PhraseNoteList PhraseOf(int32 bars)
{
    PhraseNoteList notes = bench_phrases::Bars(bars);
    notes.events[13].flags |= kNoteLocked;
    return notes;
}

PhraseNoteList DroppedRhythm()
{
    PhraseNoteList notes;
    notes.Clear(1024);
    for (const int32 at : {0, 192, 256, 448, 512, 768, 896}) {
        PhraseNoteEvent note;
        note.position = at;
        note.length = 96;
        note.pitch = 36;
        note.noteIndex = 36;
        note.flags = kNoteFixedPitch;
        notes.AddEvent(note);
    }
    return notes;
}

// The rhythm generators registered once for the program.
void RegisterGenerators()
{
    static std::unique_ptr<PhraseDB> database;
    if (database != nullptr)
        return;
    ResetGeneratorRegistry();
    RegisterRhythmGenerators();
    database = std::make_unique<PhraseDB>(nullptr);
}

void BM_RhythmOperation(benchmark::State& state)
{
    RegisterGenerators();
    const int32 operation = int32(state.range(0));
    auto* context = new KestrovaContext(nullptr, nullptr, nullptr);
    context->SetPhrase(PhraseOf(int32(state.range(1))));
    context->Options().notes_rests_order_change = 2;
    context->Options().notes_rests_change_count = 3;
    context->MidiRhythmNotes() = DroppedRhythm();
    if (operation >= kMidiArgument)
        context->ApplyRhythmFromMIDI(false);
    else
        context->RegenerateRhythm(operation);
    for (auto _ : state) {
        if (operation == kMidiFirstClickArgument)
            context->ApplyRhythmFromMIDI(false);
        else if (operation == kMidiArgument)
            context->ApplyRhythmFromMIDI(true);
        else
            context->RegenerateRhythm(-1);
    }
    benchmark::DoNotOptimize(context->Phrase()->workingNotes.events.Count());
    context->Release();
}
BENCHMARK(BM_RhythmOperation)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 9, 1), {4, 16, 64}})
    ->Unit(benchmark::kMicrosecond);

void BM_RhythmOperationBareWork(benchmark::State& state)
{
    RegisterGenerators();
    const int32 operation = int32(state.range(0));
    const int32 bars = int32(state.range(1));
    const PhraseNoteList phrase = PhraseOf(bars);
    const int32 length = 1024 * bars - 128; // up to the last note's end, as the click fits
    const int32 count = 8 * bars - 1;
    NoteList source;
    phrase.ToNoteList(source);
    NoteList dropped;
    DroppedRhythm().ToNoteList(dropped);
    for (auto _ : state) {
        NoteList rhythm;
        if (operation <= 6) {
            std::unique_ptr<PhraseController> controller(
                CreateRhythmControllerByName(kGeneratorNames[operation - 1]));
            GenerateRhythmWithCount(controller.get(), length, count, 2048);
            SongContext context;
            context.Reset();
            PhraseInstance instance;
            instance.definition.length = length;
            instance.cachedLength = length;
            controller->Apply(&instance, &context);
            instance.definition.rhythmNotes.ToNoteList(rhythm);
        } else if (operation == 7) {
            PhraseNoteList copy = phrase;
            TArray<NoteGroup> groups;
            TArray<int32> rests;
            copy.BuildNoteGroups(groups, rests, false);
            PhraseNoteList rebuilt;
            rebuilt.Clear(copy.length);
            int32 at = 0;
            for (int32 g = groups.Count() - 1; g >= 0; g--) {
                for (const int32 index : groups[g].members) {
                    PhraseNoteEvent event = copy.events[index];
                    event.position = at;
                    rebuilt.events.Add(event);
                }
                at += groups[g].span;
            }
            rebuilt.SortEvents();
            benchmark::DoNotOptimize(rebuilt.events.Count());
            continue;
        } else {
            rhythm = dropped;
            rhythm.RepeatToCount(count, -1);
        }
        const NoteList mapped = source.MapRhythmToNotes2(rhythm, NoteList::ScaleToNewLength, 8);
        benchmark::DoNotOptimize(mapped.notes.Count());
    }
}
BENCHMARK(BM_RhythmOperationBareWork)
    ->ArgsProduct({benchmark::CreateDenseRange(1, 9, 1), {4, 16, 64}})
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
