// The xoroshiro128+ generator's shared entry points and the process-wide context.
//
// The process-wide context is a plain pair of words with no lock: it belongs to the editing
// side, whose looper threads use it one at a time (see Random.h). Keeping it lock-free keeps
// the generators' inner loops cheap; code on other threads keeps its own context, or puts one
// in place of it for the thread (RandomContextScope): what a null context means is looked up
// per thread, one thread-local pointer read per draw.
#include "framework/Random.h"

#include "framework/PTime.h"

namespace {

rnd_context sProcessContext{kProcessRandomInitialS0, kProcessRandomInitialS1};
thread_local rnd_context* tScopeContext = nullptr; // the innermost RandomContextScope's

// What a null context means on this thread.
rnd_context& NullContext()
{
    rnd_context* scoped = tScopeContext;
    return scoped != nullptr ? *scoped : sProcessContext;
}

uint64 ByteSwap(uint64 value)
{
    return __builtin_bswap64(value);
}

} // namespace

uint64 RandomStep(rnd_context* context)
{
    return RandomStep(context != nullptr ? *context : NullContext());
}

float RandomFloat(rnd_context* context)
{
    return RandomFloat(context != nullptr ? *context : NullContext());
}

float RandomShortDraw()
{
    const uint64 bits = (RandomStep(NullContext()) >> 32) & 0x7fff;
    return float(bits) * (1.0f / 32768.0f);
}

float RandomDraw(rnd_context* context)
{
    return context != nullptr ? RandomFloat(context) : RandomShortDraw();
}

int32 RandomIndexFromDraw(int32 count, double draw)
{
    if (count <= 0)
        return -1;
    if (draw > 0.999)
        return count - 1;
    if (!(draw >= 0.0))
        return 0;
    // The product is exact in double for a float draw, so a draw of k / count lands on k.
    return int32(double(count) * draw);
}

uint64 SeedRandomContextAt(rnd_context* out, int64 timeMicros)
{
    if (out == nullptr)
        return 0;
    const uint64 t = uint64(timeMicros);
    rnd_context& process = NullContext();
    const uint64 a = process.s0 + process.s1;
    RandomStep(process);
    const uint64 s0 = ByteSwap(t) + t + a;
    const uint64 b = process.s0 + process.s1;
    RandomStep(process);
    *out = NonZeroRandomContext(rnd_context{s0, ByteSwap(t) + b + s0});
    return out->s1;
}

uint64 SeedRandomContext(rnd_context* out)
{
    return SeedRandomContextAt(out, PSystemTime());
}

rnd_context* ProcessRandomContext()
{
    return &NullContext();
}

void ResetProcessRandomContext()
{
    sProcessContext = rnd_context{kProcessRandomInitialS0, kProcessRandomInitialS1};
}

RandomContextScope::RandomContextScope(rnd_context& context) : fPrevious(tScopeContext)
{
    tScopeContext = &context;
}

RandomContextScope::RandomContextScope(rnd_context* context) : fPrevious(tScopeContext)
{
    if (context != nullptr)
        tScopeContext = context;
}

RandomContextScope::~RandomContextScope()
{
    tScopeContext = fPrevious;
}
