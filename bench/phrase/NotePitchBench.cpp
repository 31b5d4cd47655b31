// Pitch resolution, in events per second. A render pass resolves a window of 10,000 events
// of every pitch form (chord notes, scale degrees, bass, fixed pitches, with scale steps,
// semitones and snapping) against a seventh chord and a major scale, once plain and once
// with the instance transposition (chord and scale transposed once per pass). Beside it the
// one-note road, ComputePitch per event, which prepares chord and scale for every note, and
// the reverse road, encoding 10,000 pitches as chord notes plus scale steps.
#include <benchmark/benchmark.h>

#include "framework/Random.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/NotePitch.h"

namespace {

constexpr int32 kEvents = 10000;

struct Harmony {
    Harmony()
    {
        scale.InitFromName("Major");
        const int16 intervals[] = {0, 4, 7, 10};
        chord.InitFromNotes("Dominant 7th", 4, intervals, false);
        chord.SetRootNote(7);
        chord.ResolveNotes(&scale);
    }
    Scale scale;
    BasicChord chord;
};

TArray<PhraseNoteEvent> MakeEvents()
{
    constexpr uint32 kForms[] = {
        kNoteChordMode,
        kNoteChordMode | kNoteCountFromTop,
        kNoteScaleDegreeMode,
        kNoteScaleDegreeMode | kNoteSnapRule,
        kNoteBassMode,
        kNoteFixedPitch,
        kNoteChordMode | kNoteScaleStepEncoding,
    };
    rnd_context state{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    TArray<PhraseNoteEvent> events;
    events.Reserve(kEvents);
    for (int32 i = 0; i < kEvents; i++) {
        PhraseNoteEvent event;
        event.position = i * 16;
        event.length = 64;
        const uint64 r = RandomStep(state);
        event.flags = kForms[r % 7];
        event.noteIndex =
            int8(event.flags == kNoteFixedPitch ? 40 + (r >> 8) % 48 : int32((r >> 8) % 12) - 4);
        event.scaleSteps = int8(int32((r >> 16) % 5) - 2);
        event.semitones = int8(int32((r >> 24) % 3) - 1);
        event.octave = int8(int32((r >> 32) % 3) - 1);
        events.Add(event);
    }
    return events;
}

void BM_TransposeEventPitches(benchmark::State& state)
{
    Harmony harmony;
    TArray<PhraseNoteEvent> events = MakeEvents();
    PitchPassSettings settings;
    settings.transpose = state.range(0) != 0;
    settings.transposeMode = 1;
    settings.transposeAmount = 5;
    for (auto _ : state) {
        PitchRange range{-1000, 1000};
        TransposeEventPitches(events, 0, kEvents * 16, &harmony.chord, &harmony.scale, settings,
                              &range);
        benchmark::DoNotOptimize(range);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_TransposeEventPitches)->Arg(0)->Arg(1);

void BM_ComputePitchPerEvent(benchmark::State& state)
{
    Harmony harmony;
    TArray<PhraseNoteEvent> events = MakeEvents();
    const bool transpose = state.range(0) != 0;
    for (auto _ : state) {
        for (PhraseNoteEvent& event : events)
            event.pitch =
                event.ComputePitch(&harmony.chord, &harmony.scale, transpose, false, 1, 5, false);
        benchmark::DoNotOptimize(events.Data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_ComputePitchPerEvent)->Arg(0)->Arg(1);

void BM_EncodeNotePitch(benchmark::State& state)
{
    Harmony harmony;
    for (auto _ : state) {
        int32 total = 0;
        for (int32 i = 0; i < kEvents; i++) {
            EncodedPitch encoded;
            EncodeNotePitch(2, 36 + i % 60, &harmony.scale, &harmony.chord, encoded);
            total += encoded.noteIndex + encoded.scaleSteps;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_EncodeNotePitch);

} // namespace

BENCHMARK_MAIN();
