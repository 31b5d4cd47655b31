// Random.h — the xoroshiro128+ generator behind every random choice of the system.
//
// A generator's whole state is an rnd_context of two words, so a user of randomness can keep
// its own context with its data and replay exactly the same choices later. The step below is
// the shared contract; RandomFloat and RandomDraw are the two common ways of turning one step
// into a value from 0 to 1.
//
// Threads: the process-wide context (what a null context pointer means) has no lock. Only the
// editing side may use it: the looper threads where editing runs, one at a time. Never from
// the audio thread, and never from a worker that runs beside the editor; such code keeps a
// context of its own (seeded on the editing side), or runs code written for the process-wide
// context inside a RandomContextScope, which gives a null context on that thread its own.
#pragma once

#include "framework/Types.h"

struct rnd_context {
    uint64 s0 = 0;
    uint64 s1 = 0;

    friend bool operator==(const rnd_context&, const rnd_context&) = default;
};

// The process-wide context's state at start-up; every process begins the same sequence.
constexpr uint64 kProcessRandomInitialS0 = 0x2001DEC171800ABCull;
constexpr uint64 kProcessRandomInitialS1 = 0x1969FEB24FEB6030ull;

// One xoroshiro128+ step (rotations 24 and 37, shift 16): returns s0 + s1 as they were and
// advances the context. A context of two zero words stays zero and always returns 0.
constexpr uint64 RandomStep(rnd_context& context)
{
    const uint64 s0 = context.s0;
    const uint64 s1 = context.s1;
    const uint64 result = s0 + s1;
    const uint64 t = s1 ^ s0;
    context.s0 = ((s0 << 24) | (s0 >> 40)) ^ t ^ (t << 16);
    context.s1 = (t << 37) | (t >> 27);
    return result;
}

// `context` itself, or, for a context of two zero words (which draws 0 for ever), the
// process-wide context's start-up state. Whatever seeds or reads a context goes through here,
// so no context the system makes is all zero.
constexpr rnd_context NonZeroRandomContext(rnd_context context)
{
    if (context.s0 == 0 && context.s1 == 0)
        return rnd_context{kProcessRandomInitialS0, kProcessRandomInitialS1};
    return context;
}

// The step on `context`, or on the process-wide context when it is null.
uint64 RandomStep(rnd_context* context);

// One step turned into a float: the top half of the result, 31 bits of it, times 2^-31,
// rounded to the nearest float. From 0 to 1 inclusive: the 64 largest 31-bit values round
// to exactly 1.0f. A null context steps the process-wide one.
float RandomFloat(rnd_context* context);
// The same on a context of one's own, inline for the inner loops that draw at every step.
inline float RandomFloat(rnd_context& context)
{
    const uint64 bits = (RandomStep(context) >> 32) & 0x7fffffff;
    return float(double(bits) * (1.0 / 2147483648.0));
}

// The draw of the containers and of many generators. With a context it is RandomFloat; with
// null it steps the process-wide context and keeps only 15 bits, giving one of 32768 values
// k / 32768 (never 1.0).
float RandomDraw(rnd_context* context);

// The short process-wide draw alone: ((s0 + s1) >> 32 & 0x7fff) / 32768.
float RandomShortDraw();

// An index into `count` items from a draw: the last index for a draw above 0.999, 0 for a
// draw that is not at least 0 (NaN), else trunc(count * draw). -1 when count is not positive.
int32 RandomIndexFromDraw(int32 count, double draw);

// Fills `out` with a fresh pair from the system time (PSystemTime, so a test's clock fixes
// it) mixed with two steps of the process-wide context, and returns the second word. Calls
// within the same microsecond still differ because the process-wide context moves on. The
// pair is never two zero words (NonZeroRandomContext).
// Editing side only (see above); a null `out` does nothing and returns 0.
uint64 SeedRandomContext(rnd_context* out);

// SeedRandomContext with a given time in microseconds since 1 January 1601 (UTC), the time
// base of the framework's clock. Tests use it to pin the result.
uint64 SeedRandomContextAt(rnd_context* out, int64 timeMicros);

// The process-wide context itself, for code that steps it in place, and a way back to its
// start-up state so that tests can replay the process's sequence. Editing side only. Inside
// a RandomContextScope, ProcessRandomContext gives that scope's context.
rnd_context* ProcessRandomContext();
void ResetProcessRandomContext();

// For its lifetime on the thread that makes it, a null context means `context`: every call
// above that would step the process-wide context (RandomStep, RandomFloat and RandomDraw with
// null, RandomShortDraw, SeedRandomContext, ProcessRandomContext) steps `context` instead.
// So a worker runs generators and variations written for the process-wide context without
// touching it, and the same seed gives the same draws. Scopes nest; each gives back what was
// there before it. `context` must outlive the scope; destroy the scope on the same thread.
class RandomContextScope {
public:
    explicit RandomContextScope(rnd_context& context);
    // The same with a context that may be null: null leaves what a null context means as it
    // was (a window that has no document's state yet).
    explicit RandomContextScope(rnd_context* context);
    ~RandomContextScope();
    RandomContextScope(const RandomContextScope&) = delete;
    RandomContextScope& operator=(const RandomContextScope&) = delete;

private:
    rnd_context* fPrevious;
};
