// Rendering a phrase instance, in renders per second: a generated 4-bar phrase (a rhythm of
// 32 eighth notes, a generator that puts them on chord notes) made again, rendered into its
// played notes and pitched against a chord and scale, as track rendering does for every
// changed instance; beside it the plain road, the same 32 notes built in a std::vector and
// pitched by a table lookup. Then RenderEvents over a 16-bar window (128 notes, each a
// note-on and a note-off into a TrackEventList), beside a plain loop that appends the same
// events to a reserved std::vector.
#include <benchmark/benchmark.h>

#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/NoteEventSink.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"
#include "song/TrackEventList.h"

namespace {

constexpr int32 kBar = 1024;
constexpr int32 kEighth = 128;

void WriteRhythm(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    PhraseNoteList& rhythm = target.instance->definition.rhythmNotes;
    rhythm.Clear(4 * kBar);
    for (int32 i = 0; i < 32; i++) {
        PhraseNoteEvent event;
        event.position = i * kEighth;
        event.length = kEighth;
        rhythm.AddEvent(event);
    }
}

void PutOnChordNotes(PhraseController*, const PhraseApplyTarget& target, SongContext*, uint32)
{
    PhraseDef& definition = target.instance->definition;
    CopyNoteList(definition.rhythmNotes, definition.notes);
    int32 index = 0;
    for (PhraseNoteEvent& event : definition.notes.events) {
        event.flags = kNoteChordMode;
        event.noteIndex = int8(index++ % 4);
    }
}

struct Harmony {
    Harmony()
    {
        scale.SetToMajor();
        chord.ResetToMajor();
        chord.ResolveNotes(&scale);
    }
    Scale scale;
    BasicChord chord;
};

PhraseDef MakeGeneratedPhrase()
{
    PhraseDef definition;
    definition.name = "Melody Generator";
    definition.length = 4 * kBar;
    definition.flags = kDefGenerated | kDefStoredRhythm;
    definition.generator = std::make_unique<PhraseController>();
    definition.generator->apply = PutOnChordNotes;
    definition.rhythmController = std::make_unique<PhraseController>();
    definition.rhythmController->apply = WriteRhythm;
    return definition;
}

// range(0) 1: the song context is the caller's, as a track gives it; 0: a local one is made
// and reset for every render, as an instance without a track does.
void BM_RenderInstance(benchmark::State& state)
{
    Harmony harmony;
    const PhraseDef definition = MakeGeneratedPhrase();
    PhraseInstance instance(&definition);
    SongContext trackContext;
    trackContext.Reset();
    SongContext* context = state.range(0) != 0 ? &trackContext : nullptr;
    for (auto _ : state) {
        instance.definition.flags |= kDefRegenerate;
        instance.RenderLinked(context);
        TransposeNotePitches(instance, 0, 4 * kBar, &harmony.chord, &harmony.scale, true, false,
                             false);
        benchmark::DoNotOptimize(instance.renderedNotes.events.Data());
    }
    state.counters["renders/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderInstance)->Arg(1)->Arg(0);

struct PlainNote {
    int32 position;
    int32 length;
    int32 index;
    int32 pitch;
};

void BM_RenderPlainNotes(benchmark::State& state)
{
    const int32 chordPitches[4] = {60, 64, 67, 72};
    std::vector<PlainNote> notes;
    for (auto _ : state) {
        notes.clear();
        for (int32 i = 0; i < 32; i++)
            notes.push_back({i * kEighth, kEighth, i % 4, 0});
        for (PlainNote& note : notes)
            note.pitch = chordPitches[note.index];
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["renders/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPlainNotes);

PhraseInstance* MakeSixteenBars()
{
    auto* instance = new PhraseInstance();
    instance->renderedNotes.Clear(16 * kBar);
    for (int32 i = 0; i < 128; i++) {
        PhraseNoteEvent event;
        event.position = i * kEighth;
        event.length = kEighth - 8;
        event.flags = kNoteFixedPitch;
        event.pitch = int16(48 + i % 24);
        event.velocityFactor = 0.8f;
        instance->renderedNotes.AddEvent(event);
    }
    return instance;
}

void BM_RenderEvents16Bars(benchmark::State& state)
{
    std::unique_ptr<PhraseInstance> instance(MakeSixteenBars());
    TrackEventList events;
    for (auto _ : state) {
        events.Clear();
        TrackEventListNoteSink<TrackEventList> sink(events);
        instance->RenderEvents(0, 16 * kBar, sink);
        benchmark::DoNotOptimize(events.Events());
    }
    state.counters["windows/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderEvents16Bars);

void BM_PlainEvents16Bars(benchmark::State& state)
{
    std::unique_ptr<PhraseInstance> instance(MakeSixteenBars());
    std::vector<TrackEvent> events;
    events.reserve(1024);
    for (auto _ : state) {
        events.clear();
        for (const PhraseNoteEvent& note : instance->renderedNotes.events) {
            TrackEvent on;
            on.status = 0x90;
            on.tick = note.position;
            on.data1 = uint8(note.pitch);
            on.data2 = uint8(note.velocityFactor * 127);
            events.push_back(on);
            TrackEvent off = on;
            off.status = 0x80;
            off.tick = note.position + note.length;
            events.push_back(off);
        }
        benchmark::DoNotOptimize(events.data());
    }
    state.counters["windows/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainEvents16Bars);

} // namespace

BENCHMARK_MAIN();
