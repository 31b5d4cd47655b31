#include "framework/Random.h"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

#include "framework/PTime.h"

namespace {

// Every test that touches the process-wide context starts from its start-up state.
class RandomTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessRandomContext(); }
    void TearDown() override { ResetProcessRandomContext(); }
};

TEST_F(RandomTest, StepFromOneTwo)
{
    rnd_context context{1, 2};
    EXPECT_EQ(RandomFloat(&context), 0.0f);
    EXPECT_EQ(context.s0, 0x1030003u);
    EXPECT_EQ(context.s1, 0x6000000000u);

    rnd_context again{1, 2};
    EXPECT_EQ(RandomStep(again), 3u); // s0 + s1 before the update
    EXPECT_EQ(again, context);
}

TEST_F(RandomTest, ZeroContextStaysZero)
{
    rnd_context context{0, 0};
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(RandomFloat(&context), 0.0f);
    EXPECT_EQ(context, rnd_context{});
}

TEST_F(RandomTest, FirstProcessWideValue)
{
    EXPECT_EQ(RandomFloat(nullptr), 0.4486042857170105f);
    EXPECT_NE(*ProcessRandomContext(),
              (rnd_context{kProcessRandomInitialS0, kProcessRandomInitialS1}));

    ResetProcessRandomContext(); // replays the process's sequence
    EXPECT_EQ(RandomFloat(nullptr), 0.4486042857170105f);
}

TEST_F(RandomTest, SameWordsSameSequence)
{
    rnd_context a{0x12345678ABCDEF01ull, 0xBABEFACE12345678ull};
    rnd_context b = a;
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(RandomFloat(&a), RandomFloat(&b)) << i;
    // The pointer form of the step on a context of its own leaves the process-wide one alone.
    RandomStep(&a);
    EXPECT_EQ(*ProcessRandomContext(),
              (rnd_context{kProcessRandomInitialS0, kProcessRandomInitialS1}));
}

TEST_F(RandomTest, FloatRoundsTopValuesToOne)
{
    // A context (v << 32, 0) gives a step result whose top half is v.
    const struct {
        uint64 bits;
        bool isOne;
    } cases[] = {
        {2147483647, true},
        {2147483584, true},
        {2147483583, false},
        {0x80000000u | 5, false},
        {0x80000000u | 2147483600u, true}, // bit 31 is dropped before the conversion
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        rnd_context context{c.bits << 32, 0};
        const float value = RandomFloat(&context);
        if (c.isOne)
            EXPECT_EQ(value, 1.0f);
        else
            EXPECT_LT(value, 1.0f);
    }
}

TEST_F(RandomTest, DrawKeepsFifteenBitsWithoutContext)
{
    rnd_context copy = *ProcessRandomContext();
    const uint64 result = RandomStep(copy);
    const float expected = float((result >> 32) & 0x7fff) / 32768.0f;
    EXPECT_EQ(RandomDraw(nullptr), expected);
    EXPECT_EQ(*ProcessRandomContext(), copy);

    for (int i = 0; i < 1000; i++) {
        const float draw = RandomShortDraw();
        ASSERT_LT(draw, 1.0f);
        ASSERT_EQ(draw * 32768.0f, std::floor(draw * 32768.0f));
    }

    rnd_context own{7, 9};
    rnd_context ownCopy = own;
    EXPECT_EQ(RandomDraw(&own), RandomFloat(&ownCopy));
}

TEST_F(RandomTest, IndexFromDraw)
{
    const struct {
        int32 count;
        double draw;
        int32 expected;
    } cases[] = {
        {7, 0.5, 3},  {7, 0.9995, 6}, {7, 1.0, 6},   {2000, 0.999, 1998}, {2000, 0.9991, 1999},
        {7, 0.0, 0},  {7, -0.25, 0},  {7, NAN, 0},   {1, 0.7, 0},         {3, 0.3333, 0},
        {4, 0.25, 1}, {0, 0.5, -1},   {-3, 0.5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.draw);
        EXPECT_EQ(RandomIndexFromDraw(c.count, c.draw), c.expected);
    }
}

TEST_F(RandomTest, SeedMixesTimeWithTwoSteps)
{
    const int64 time = 0x01D9A1B2C3D4E5F6LL;
    rnd_context process = *ProcessRandomContext();
    const uint64 a = process.s0 + process.s1;
    RandomStep(process);
    const uint64 b = process.s0 + process.s1;
    RandomStep(process);
    const uint64 swapped = __builtin_bswap64(uint64(time));

    rnd_context out;
    const uint64 second = SeedRandomContextAt(&out, time);
    EXPECT_EQ(out.s0, swapped + uint64(time) + a);
    EXPECT_EQ(out.s1, swapped + b + out.s0);
    EXPECT_EQ(second, out.s1);
    EXPECT_EQ(*ProcessRandomContext(), process);

    rnd_context sameMicrosecond;
    SeedRandomContextAt(&sameMicrosecond, time);
    EXPECT_NE(sameMicrosecond, out);

    const rnd_context before = *ProcessRandomContext();
    EXPECT_EQ(SeedRandomContextAt(nullptr, time), 0u);
    EXPECT_EQ(*ProcessRandomContext(), before); // a null target steps nothing
}

TEST_F(RandomTest, SeedFromClockIsFreshAndNonZero)
{
    rnd_context first;
    rnd_context second;
    SeedRandomContext(&first);
    SeedRandomContext(&second);
    EXPECT_NE(first, second);
    EXPECT_NE(first, rnd_context{});
    EXPECT_EQ(SeedRandomContext(nullptr), 0u);
}

// Two zero words draw 0 for ever: no seed is ever that pair, even where the sums that make
// it come to 0 (here a process-wide context that is itself all zero, at time 0), and
// NonZeroRandomContext gives every other pair back as it is.
TEST_F(RandomTest, NoSeedIsTwoZeroWords)
{
    *ProcessRandomContext() = rnd_context{0, 0};
    rnd_context seed{1, 1};
    SeedRandomContextAt(&seed, 0);
    EXPECT_NE(seed, rnd_context{});
    EXPECT_NE(RandomStep(seed) | RandomStep(seed), 0u);
    ResetProcessRandomContext();

    EXPECT_EQ(NonZeroRandomContext(rnd_context{0, 0}),
              (rnd_context{kProcessRandomInitialS0, kProcessRandomInitialS1}));
    for (const rnd_context kept : {rnd_context{0, 1}, rnd_context{1, 0}, rnd_context{5, 6}})
        EXPECT_EQ(NonZeroRandomContext(kept), kept);
}

// The time a seed mixes in is the framework clock's, so a test that puts its own clock in
// place gets the same seeds on every run; the system clock gives the same time base.
TEST_F(RandomTest, SeedTakesTheTimeFromTheFrameworkClock)
{
    PManualClock clock(kManualClockStart + 123457);
    rnd_context expected;
    SeedRandomContextAt(&expected, kManualClockStart + 123457);
    const rnd_context processAfter = *ProcessRandomContext();
    ResetProcessRandomContext();
    {
        ScopedClockForTesting useClock(&clock);
        rnd_context seeded;
        EXPECT_EQ(SeedRandomContext(&seeded), expected.s1);
        EXPECT_EQ(seeded, expected);
        EXPECT_EQ(*ProcessRandomContext(), processAfter);
    }

    // Without a test clock: the time lies between two readings of the system's.
    for (int attempt = 0; attempt < 3; attempt++) {
        ResetProcessRandomContext();
        const int64 before = PSystemTime();
        rnd_context seeded;
        SeedRandomContext(&seeded);
        const int64 after = PSystemTime();
        bool matched = false;
        for (int64 t = before; t <= after && !matched; t++) {
            ResetProcessRandomContext();
            rnd_context at;
            SeedRandomContextAt(&at, t);
            matched = at == seeded;
        }
        if (matched)
            return;
    }
    ADD_FAILURE() << "no microsecond between two system clock readings gives the seed";
}

// Inside a scope every road to the process-wide context steps the scope's context instead,
// from exactly where that context stands; outside it, and on other threads, nothing changed.
TEST_F(RandomTest, ScopeStandsInForTheProcessWideContext)
{
    const rnd_context process = *ProcessRandomContext();
    const rnd_context seed{0x1234, 0x5678};
    rnd_context own = seed;
    rnd_context reference = seed; // the same steps, taken explicitly
    bool otherThreadSawTheProcessContext = false;
    {
        RandomContextScope scope(own);
        EXPECT_EQ(ProcessRandomContext(), &own);
        EXPECT_EQ(RandomStep(nullptr), RandomStep(&reference));
        EXPECT_EQ(RandomFloat(nullptr), RandomFloat(&reference));
        const uint64 next = RandomStep(&reference);
        EXPECT_EQ(RandomDraw(nullptr), float((next >> 32) & 0x7fff) / 32768.0f);
        rnd_context seeded;
        SeedRandomContextAt(&seeded, 77); // two steps of what a null context means
        RandomStep(&reference);
        RandomStep(&reference);
        EXPECT_EQ(own, reference);
        std::thread other(
            [&] { otherThreadSawTheProcessContext = ProcessRandomContext() != &own; });
        other.join();
        {
            rnd_context inner{9, 9};
            RandomContextScope nested(inner);
            RandomStep(nullptr);
            EXPECT_NE(inner, (rnd_context{9, 9}));
            EXPECT_EQ(own, reference);
        }
        EXPECT_EQ(ProcessRandomContext(), &own); // the inner scope gave it back
    }
    EXPECT_TRUE(otherThreadSawTheProcessContext);
    EXPECT_EQ(*ProcessRandomContext(), process); // never stepped
}

} // namespace
