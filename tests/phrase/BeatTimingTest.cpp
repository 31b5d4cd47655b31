// Beat timing: even positions, warping and unwarping within and across bars, and the "gnmT"
// chunk with its refusals.
#include <gtest/gtest.h>

#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/BeatTiming.h"
#include "tests/phrase/ChunkImages.h"

namespace {

using phrase_test::AppendInt32;
using phrase_test::LoadImage;
using phrase_test::SaveImage;

// Checks how a BeatTiming moves ticks between an even grid and a table of beat positions, and how
// that table is saved and loaded. Grooved is the shared 4/4 sample: its second beat starts at 300
// instead of 256, which widens beat one to 300 ticks and narrows beat two to 212. Header makes the
// first ten bytes of a chunk by hand. The refusal tests load into a Grooved record, whose 300
// shows afterwards that nothing was overwritten.
BeatTiming Grooved()
{
    BeatTiming timing;
    const int32 positions[] = {0, 300, 512, 768, 1024};
    for (int32 i = 0; i < 5; i++)
        timing.positions[i] = positions[i];
    return timing;
}

// The word holds the numerator in its lowest byte, the denominator in the next and a marker of 1
// in the top one. 0x01000404 is 4/4, and the 0xFE in 0x010004FE reads back as -2.
std::vector<uint8> Header(int32 signatureWord)
{
    std::vector<uint8> image = {0x67, 0x6E, 0x6D, 0x54, 0x01, 0x00};
    AppendInt32(image, signatureWord);
    return image;
}

} // namespace

TEST(BeatTimingTest, ResetGivesEvenBeatsOfTheMeter)
{
    const struct {
        int8 numerator, denominator;
        std::vector<int32> expected;
    } cases[] = {
        {4, 4, {0, 256, 512, 768, 1024}},
        {6, 8, {0, 128, 256, 384, 512, 640, 768}},
        {3, 2, {0, 512, 1024, 1536}},
        {2, 3, {0, 256, 512}}, // no such note value: quarter beats
        {0, 4, {0}},
    };
    for (const auto& c : cases) {
        // Packs the meter into one number for the trace, so 6/8 shows as 608.
        SCOPED_TRACE(int(c.numerator) * 100 + c.denominator);
        BeatTiming timing;
        timing.signature = Signature(c.numerator, c.denominator);
        timing.Reset();
        for (size_t i = 0; i < c.expected.size(); i++)
            EXPECT_EQ(timing.positions[i], c.expected[i]);
    }
    BeatTiming big;
    big.signature = Signature(20, 4);
    // Reset accepts 20 beats although a chunk with numerator 17 is refused on load. Beat 16 is the
    // furthest entry looked at.
    big.Reset();
    EXPECT_EQ(big.positions[16], 16 * 256);
    BeatTiming negative = Grooved();
    // A negative numerator makes Reset leave the table alone; an even 3/4 would have put 256 here.
    negative.signature = Signature(-3, 4);
    negative.Reset();
    EXPECT_EQ(negative.positions[1], 300);
}

TEST(BeatTimingTest, EvenTimingMapsEveryTickToItself)
{
    BeatTiming timing;
    // The step of 37 does not divide 256, so the ticks fall at varied places inside the beats and
    // reach into the third bar.
    for (int32 tick = 0; tick < 3000; tick += 37) {
        EXPECT_EQ(timing.WarpTick(tick), tick);
        EXPECT_EQ(timing.UnwarpTick(tick), tick);
    }
}

TEST(BeatTimingTest, WarpAndUnwarpFollowTheGroove)
{
    const BeatTiming timing = Grooved();
    // A tick is scaled within its own beat: 384 lies 128 into beat two, 128 * 212 / 256 = 106, and
    // 300 + 106 = 406. The tick 1152 lies 128 into the second bar, so it becomes 1024 + 150.
    const struct {
        int32 even, grooved;
    } warps[] = {
        {0, 0}, {128, 150}, {256, 300}, {384, 406}, {512, 512}, {600, 600}, {1152, 1174},
    };
    for (const auto& c : warps) {
        SCOPED_TRACE(c.even);
        EXPECT_EQ(timing.WarpTick(c.even), c.grooved);
    }
    EXPECT_EQ(timing.UnwarpTick(150), 128);
    EXPECT_EQ(timing.UnwarpTick(1024 + 150), 1024 + 128);
    EXPECT_EQ(timing.UnwarpTick(700), 700);
    // A round trip through a widened beat lands on the tick or one before it; a narrowed
    // beat (256 ticks onto 212) cannot tell every tick apart, but never lands late.
    for (int32 tick = 0; tick < 2048; tick += 7) {
        const int32 back = timing.UnwarpTick(timing.WarpTick(tick));
        // Rounding down both ways costs the extra tick: 7 warps to 8 (from 8.2) and comes back as
        // 6 (from 6.8).
        const int32 slack = tick % 1024 < 256 ? 1 : 2;
        EXPECT_TRUE(back <= tick && back >= tick - slack) << tick;
    }
}

TEST(BeatTimingTest, MeterlessAndBrokenTimingsLeaveTicksAlone)
{
    BeatTiming meterless = Grooved();
    // The uneven positions are still in the table, but with no beats in the bar they must not be
    // applied.
    meterless.signature = Signature(0, 4);
    EXPECT_EQ(meterless.WarpTick(128), 128);
    EXPECT_EQ(meterless.UnwarpTick(128), 128);
    // Positions that do not rise hold no interval for a tick: it keeps its place.
    BeatTiming broken = Grooved();
    broken.positions[1] = 900;
    broken.positions[2] = 100;
    EXPECT_EQ(broken.UnwarpTick(950), 950);
    EXPECT_EQ(Grooved().WarpTick(-5), -5);
}

TEST(BeatTimingTest, ChunkRoundTripsAndPinsItsBytes)
{
    BeatTiming timing = Grooved();
    const std::vector<uint8> image = SaveImage(timing);
    std::vector<uint8> expected = Header(0x01000404);
    // Four beats store five positions, the last being the end of the bar.
    for (const int32 position : {0, 300, 512, 768, 1024})
        AppendInt32(expected, position);
    EXPECT_EQ(image, expected);

    BeatTiming loaded;
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    EXPECT_EQ(position, int32(image.size()));
    EXPECT_EQ(SaveImage(loaded), image);

    BeatTiming waltz;
    waltz.signature = Signature(6, 8);
    waltz.Reset();
    // Moves one beat off its even place at 384, so the value read back cannot come from a Reset
    // during loading.
    waltz.positions[3] = 400;
    BeatTiming again;
    ASSERT_EQ(LoadImage(SaveImage(waltz), again), kOK);
    EXPECT_EQ(again.signature, waltz.signature);
    EXPECT_EQ(again.positions[3], 400);
    EXPECT_EQ(again.positions[6], 768);
}

TEST(BeatTimingTest, LoadRefusesBadChunksAndKeepsTheRecord)
{
    std::vector<uint8> wrongVersion = Header(0x01000404);
    wrongVersion[4] = 2;
    std::vector<uint8> wrongTag = Header(0x01000404);
    wrongTag[0] = 'x';
    const struct {
        const char* name;
        std::vector<uint8> image;
    } cases[] = {
        {"empty", {}},
        {"tag only", {0x67, 0x6E, 0x6D, 0x54}},
        {"wrong tag", wrongTag},
        {"wrong version", wrongVersion},
        {"no marker", Header(0x00000404)},
        {"marker above", Header(0x02000404)},
        {"numerator 17", Header(0x01000411)},
        {"numerator 127", Header(0x0100047F)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeatTiming timing = Grooved();
        // Starts at a value no reader would report, so the 0 below shows that the failed load put
        // the reader back at the start.
        int32 position = -1;
        EXPECT_EQ(LoadImage(c.image, timing, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(timing.positions[1], 300);
        EXPECT_EQ(timing.signature, Signature(4, 4));
    }
}

TEST(BeatTimingTest, LoadRefusesEveryCutAndTakesNegativeNumeratorsBare)
{
    // A chunk cut anywhere, inside its positions too, is damage: the record stays as it was.
    BeatTiming waltz;
    waltz.signature = Signature(3, 4);
    const int32 positions[] = {0, 200, 512, 768};
    for (int32 i = 0; i < 4; i++)
        waltz.positions[i] = positions[i];
    const std::vector<uint8> image = SaveImage(waltz);
    // Ten header bytes, then four positions for three beats.
    ASSERT_EQ(image.size(), 10u + 4 * 4);
    // Stops one byte short of the full image, which is loaded as a whole further down.
    for (size_t size = 0; size < image.size(); size++) {
        SCOPED_TRACE(size);
        const std::vector<uint8> cut(image.begin(), image.begin() + long(size));
        BeatTiming timing = Grooved();
        int32 position = -1;
        EXPECT_EQ(LoadImage(cut, timing, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(timing.signature, Signature(4, 4));
        EXPECT_EQ(timing.positions[1], 300);
    }
    BeatTiming whole = Grooved();
    ASSERT_EQ(LoadImage(image, whole), kOK);
    EXPECT_EQ(whole.signature, Signature(3, 4));
    EXPECT_EQ(whole.positions[1], 200);
    EXPECT_EQ(whole.positions[3], 768);

    BeatTiming negative = Grooved();
    int32 position = 0;
    // With a negative numerator the ten header bytes are a complete chunk: no positions follow,
    // and the record keeps those it had.
    ASSERT_EQ(LoadImage(Header(0x010004FE), negative, &position), kOK);
    EXPECT_EQ(negative.signature.numerator, -2);
    EXPECT_EQ(negative.positions[1], 300);
    EXPECT_EQ(position, 10);
}
