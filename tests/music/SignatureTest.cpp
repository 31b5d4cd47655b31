// Tests of Signature: the meter rule, ticks, the packed forms, the chunk word and its reader,
// and the text form.

#include "music/Signature.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

std::vector<uint8> Written(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

}  // namespace

TEST(SignatureTest, WriteGivesNumeratorDenominatorAndMarker)
{
    const struct {
        Signature signature;
        std::vector<uint8> bytes;
    } cases[] = {
        {Signature(4, 4), {0x04, 0x04, 0x00, 0x01}},
        {Signature(7, 8), {0x07, 0x08, 0x00, 0x01}},
        {Signature(16, 16), {0x10, 0x10, 0x00, 0x01}},
        // A denominator byte of 128 or more stays in its byte.
        {Signature(4, int8(-128)), {0x04, 0x80, 0x00, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature.ToText().String());
        PBuffer buffer;
        c.signature.Write(buffer);
        EXPECT_EQ(buffer.Position(), 4);
        EXPECT_EQ(Written(buffer), c.bytes);
    }
}

TEST(SignatureTest, TextAndTicksFollowTheMeterRule)
{
    const struct {
        int8 numerator;
        int8 denominator;
        const char* text;
        int32 beatTicks;
        int32 barTicks;
    } cases[] = {
        {4, 4, "4/4", 256, 1024},   {6, 8, "6/8", 128, 768},     {3, 4, "3/4", 256, 768},
        {1, 1, "1/1", 1024, 1024},  {16, 16, "16/16", 64, 1024}, {0, 4, "-/-", 256, 1024},
        {17, 4, "-/-", 256, 1024},  {3, 3, "-/-", 256, 1024},    {-4, 4, "-/-", 256, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Signature signature(c.numerator, c.denominator);
        EXPECT_EQ(signature.ToText(), c.text);
        EXPECT_EQ(signature.BeatTicks(), c.beatTicks);
        EXPECT_EQ(signature.BarTicks(), c.barTicks);
    }
}

TEST(SignatureTest, PackedFormHasTheNumeratorInTheLowByte)
{
    EXPECT_EQ(Signature(4, 4).ToPacked(), 0x0404);
    EXPECT_EQ(Signature(6, 8).ToPacked(), 0x0806);
    EXPECT_EQ(Signature::FromPacked(0x0806), Signature(6, 8));
    EXPECT_EQ(Signature::FromPacked(Signature(3, int8(-1)).ToPacked()), Signature(3, int8(-1)));
}

TEST(SignatureTest, ChunkWordNeedsTheMarker)
{
    const struct {
        int32 word;
        bool accepted;
        Signature expected;
    } cases[] = {
        {0x1000404, true, Signature(4, 4)},
        {0x1000807, true, Signature(7, 8)},
        {0x1FFFFFF, true, Signature(-1, -1)},   // held, but not a meter
        {0x1000000, true, Signature(0, 0)},
        {0x404, false, {}},
        {0x0FFFFFF, false, {}},
        {0x2000404, false, {}},
        {-1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Signature out(9, 9);
        EXPECT_EQ(Signature::FromChunkWord(c.word, out), c.accepted);
        EXPECT_EQ(out, c.accepted ? c.expected : Signature(9, 9));
    }
}

TEST(SignatureTest, ReadRoundTripsAndRefusesBadWords)
{
    PBuffer written;
    Signature(7, 8).Write(written);
    Signature(3, 4).Write(written);
    const std::vector<uint8> bytes = Written(written);

    PBuffer view;
    view.SetView(bytes.data(), int32(bytes.size()));
    Signature first(1, 1);
    Signature second(1, 1);
    ASSERT_EQ(first.Read(view), kOK);
    ASSERT_EQ(second.Read(view), kOK);
    EXPECT_EQ(first, Signature(7, 8));
    EXPECT_EQ(second, Signature(3, 4));
    EXPECT_EQ(view.Position(), 8);

    const std::vector<uint8> bad[] = {
        {0x04, 0x04, 0x00, 0x00},   // 0x404: no marker
        {0x04, 0x04, 0x00, 0x02},
        {0x04, 0x04, 0x00, 0x81},
    };
    for (const auto& image : bad) {
        SCOPED_TRACE(image[3]);
        PBuffer input;
        input.SetView(image.data(), int32(image.size()));
        Signature target(5, 4);
        EXPECT_EQ(target.Read(input), kFailed);
        EXPECT_EQ(target, Signature(5, 4));
        EXPECT_EQ(input.Position(), 0);
    }
}

TEST(SignatureTest, EveryTruncationFailsAndLeavesTheTargetAlone)
{
    PBuffer written;
    Signature(7, 8).Write(written);
    const std::vector<uint8> bytes = Written(written);
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        SCOPED_TRACE(cut);
        const std::vector<uint8> image(bytes.begin(), bytes.begin() + cut);
        PBuffer input;
        input.SetView(image.data(), int32(image.size()));
        Signature target(5, 4);
        EXPECT_EQ(target.Read(input), kFailed);
        EXPECT_EQ(target, Signature(5, 4));
        EXPECT_EQ(input.Position(), 0);
    }
}
