// Each accompaniment generator writing an 8-bar part over an 8-chord progression (one chord a
// bar, eighth-note rhythm), beside a plain peer: block chords whose pitches are looked up and
// written at generation time, one chord lookup per rhythm note, as a generator that does not
// leave the pitch to the renderer would. Times are per call.

#include <benchmark/benchmark.h>

#include <memory>

#include "generators/accompaniment/AccompanimentGenerators.h"
#include "music/BasicChord.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr int32 kBars = 8;
constexpr int32 kLength = kBars * 1024;

std::unique_ptr<SongContext> Progression()
{
    auto context = std::make_unique<SongContext>();
    context->Reset();
    context->chords.MakeEmpty();
    const int16 roots[kBars] = {0, 9, 5, 7, 0, 2, 7, 0};
    for (int32 bar = 0; bar < kBars; bar++) {
        const bool minor = bar == 1 || bar == 5;
        const int16 notes[4] = {0, int16(minor ? 3 : 4), 7, int16(minor ? 10 : 11)};
        auto chord = std::make_unique<BasicChord>();
        chord->InitFromNotes("bench", 4, notes, false);
        chord->SetRootNote(roots[bar]);
        chord->ResolveNotes(context->scales.ItemAt(0));
        chord->fStart = bar * 1024;
        chord->fLength = 1024;
        context->chords.AddItem(chord.release()); // takes ownership
    }
    return context;
}

std::unique_ptr<PhraseInstance> EighthNotes()
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->definition.length = kLength;
    instance->cachedLength = kLength;
    PhraseNoteList& rhythm = instance->definition.rhythmNotes;
    rhythm.Clear(kLength);
    for (int32 tick = 0; tick < kLength; tick += 128) {
        PhraseNoteEvent note;
        note.position = tick;
        note.length = tick % 512 == 0 ? 256 : 128;
        note.velocity = tick % 1024 == 0 ? 255 : 254;
        note.flags = kNoteGeneratedRhythm;
        note.noteIndex = 60;
        rhythm.AddEvent(note);
    }
    instance->extraNotes = rhythm;
    return instance;
}

void RunGenerator(benchmark::State& state, void (*setup)(PhraseController&))
{
    PhraseController controller;
    setup(controller);
    for (PhraseControllerParam& param : controller.params)
        param.random = {0x1234, 0x5678};
    auto context = Progression();
    auto instance = EighthNotes();
    PhraseApplyTarget target;
    target.instance = instance.get();
    for (auto _ : state) {
        controller.apply(&controller, target, context.get(), 0);
        benchmark::DoNotOptimize(instance->definition.notes.events.Count());
    }
    state.counters["notes"] = double(instance->definition.notes.events.Count());
}

void BM_PlainBlockChords(benchmark::State& state)
{
    auto context = Progression();
    auto instance = EighthNotes();
    PhraseNoteList& notes = instance->definition.notes;
    for (auto _ : state) {
        notes.Clear(kLength);
        for (const PhraseNoteEvent& beat : instance->definition.rhythmNotes.events) {
            const BasicChord* chord = context->GetChordAt(beat.position);
            for (int32 i = 0; i < 3; i++) {
                PhraseNoteEvent note;
                note.position = beat.position;
                note.length = beat.length;
                note.velocity = beat.velocity;
                note.flags = kNoteFixedPitch;
                note.noteIndex = int8(chord->fResolvedNotes[i]);
                note.pitch = chord->fResolvedNotes[i];
                notes.events.Add(std::move(note));
            }
        }
        benchmark::DoNotOptimize(notes.events.Count());
    }
}
BENCHMARK(BM_PlainBlockChords);

#define ACCOMPANIMENT_BENCH(Name, Setup)                                                           \
    void BM_##Name(benchmark::State& state)                                                        \
    {                                                                                              \
        RunGenerator(state, Setup);                                                                \
    }                                                                                              \
    BENCHMARK(BM_##Name)

ACCOMPANIMENT_BENCH(ChordGenerator, InitializeChordGenerator);
ACCOMPANIMENT_BENCH(BassGenerator, InitializeBassGenerator);
ACCOMPANIMENT_BENCH(Arpeggiator, InitializeArpeggiator);
ACCOMPANIMENT_BENCH(DyadsRun, InitializeDyadsRunGenerator);
ACCOMPANIMENT_BENCH(PianoRun, InitializePianoRunGenerator);
ACCOMPANIMENT_BENCH(StrumPattern, InitializeStrumPatternGenerator);
ACCOMPANIMENT_BENCH(Fingerpicking, InitializeFingerpickingGenerator);
ACCOMPANIMENT_BENCH(PianoChordPattern, InitializePianoChordPatternGenerator);
ACCOMPANIMENT_BENCH(ModernChordPattern, InitializeModernChordPatternGenerator);
ACCOMPANIMENT_BENCH(RhythmMapper, InitializeRhythmMapper);
ACCOMPANIMENT_BENCH(StringsStaccato, InitializeStringsStaccatoGenerator);

} // namespace

BENCHMARK_MAIN();
