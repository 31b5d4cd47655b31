// What a null random context costs now that it is looked up per thread: a thousand draws
// through the null context (the process-wide state), through the null context inside a
// RandomContextScope (a render worker's own state), and beside them the plain way, a context
// passed explicitly, which never looks anything up.
#include <benchmark/benchmark.h>

#include "framework/Random.h"

namespace {

constexpr int32 kDraws = 1000;

// A thousand draws from `context` (null: what a null context means on this thread).
void Draw(benchmark::State& state, rnd_context* context)
{
    for (auto _ : state) {
        float sum = 0.0f;
        for (int32 i = 0; i < kDraws; i++)
            sum += RandomFloat(context);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void BM_Draws_ExplicitContext(benchmark::State& state)
{
    rnd_context context{0x1234, 0x5678};
    Draw(state, &context);
}
BENCHMARK(BM_Draws_ExplicitContext);

void BM_Draws_ProcessWide(benchmark::State& state)
{
    Draw(state, nullptr);
    ResetProcessRandomContext();
}
BENCHMARK(BM_Draws_ProcessWide);

void BM_Draws_InsideAScope(benchmark::State& state)
{
    rnd_context own{0x1234, 0x5678};
    RandomContextScope scope(own);
    Draw(state, nullptr);
}
BENCHMARK(BM_Draws_InsideAScope);

} // namespace

BENCHMARK_MAIN();
