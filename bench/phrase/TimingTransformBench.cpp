// The timing transform over a 64-bar phrase of sixteenth notes (1,024 events), as a phrase
// instance runs it on every render. Each iteration starts from a fresh copy of the phrase (the
// transform works in place and moves notes), and so does the peer, so the copy's cost is on
// both sides. Items are events. The peer is the plain way to swing a phrase: one pass that
// moves every off-beat sixteenth by a fixed amount and resolves its velocity.
#include <benchmark/benchmark.h>

#include "phrase/PhraseNoteList.h"
#include "phrase/TimingTransform.h"

namespace {

constexpr int32 kBars = 64;
constexpr int32 kSixteenth = 64;
constexpr int32 kEventCount = kBars * 16;

PhraseNoteList MakePhrase()
{
    PhraseNoteList list;
    list.Clear(kBars * 1024);
    for (int32 i = 0; i < kEventCount; i++) {
        PhraseNoteEvent event;
        event.position = i * kSixteenth;
        event.length = 48;
        event.pitch = int16(48 + i % 24);
        event.noteIndex = int8(event.pitch);
        event.flags = kNoteFixedPitch;
        event.velocity = i % 4 == 0 ? kVelocityFull : uint8(70 + i % 40);
        list.AddEvent(event);
    }
    return list;
}

// 0: swing and accents only (no group steps); 1: every group step at a share of a half too.
void BM_TimingTransformApply(benchmark::State& state)
{
    const PhraseNoteList phrase = MakePhrase();
    TimingTransform timing;
    timing.swingAmount = 1.25f;
    timing.swingDivision = 128;
    timing.accentQuarter = 1.1f;
    if (state.range(0) != 0) {
        timing.offsetAmount = 0.5f;
        timing.offsetDirection = 2;
        timing.durationOffsetAmount = 0.5f;
        timing.lengthAmount = 0.5f;
        timing.lengthMode = 3;
        timing.restAmount = 0.5f;
        timing.setRestAmount = 0.5f;
        timing.breakAmount = 0.2f;
        timing.joinAmount = 0.2f;
    }
    for (auto _ : state) {
        PhraseNoteList list = phrase;
        benchmark::DoNotOptimize(timing.Apply(list));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_TimingTransformApply)->Arg(0)->Arg(1);

void BM_PlainSwingPeer(benchmark::State& state)
{
    const PhraseNoteList phrase = MakePhrase();
    for (auto _ : state) {
        PhraseNoteList list = phrase;
        for (PhraseNoteEvent& event : list.events) {
            if ((event.position / kSixteenth) % 2 != 0)
                event.position += 16;
            event.velocity = event.MidiVelocity();
            event.velocityFactor = 1.0f;
        }
        benchmark::DoNotOptimize(list.events.Data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEventCount);
}
BENCHMARK(BM_PlainSwingPeer);

} // namespace

BENCHMARK_MAIN();
