// The state chunk's reader and writer on their own: the layout byte by byte, the round
// trip, the short and odd chunks a host project may hold, and every truncation of a good
// chunk.
#include "plugin/StateChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"

namespace {

std::vector<uint8> Bytes(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

void AddInt32(std::vector<uint8>& bytes, int32 value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(uint8(uint32(value) >> (8 * i)));
}

std::vector<uint8> GoodChunk()
{
    const uint8 unit[5] = {'K', 'V', 'r', 'o', 0x01};
    StateChunk chunk;
    chunk.width = 1300;
    chunk.height = 650;
    chunk.x = -1280;
    chunk.y = 44;
    chunk.unitState = unit;
    chunk.unitStateSize = 5;
    PBuffer buffer;
    WriteStateChunk(buffer, chunk);
    return Bytes(buffer);
}

} // namespace

TEST(StateChunkTest, TagsAreTheBytesTheStreamHolds)
{
    PBuffer buffer;
    buffer.AddUInt32(kStateChunkTag);
    buffer.AddUInt32(kOldStateChunkTag);
    EXPECT_EQ(0, std::memcmp(buffer.Data(), kStateChunkTagBytes, 4));
    EXPECT_EQ(0, std::memcmp(buffer.Data() + 4, kOldStateChunkTagBytes, 4));
    EXPECT_EQ(0, std::memcmp(buffer.Data(), "2rvK", 4));
    EXPECT_EQ(0, std::memcmp(buffer.Data() + 4, "arvK", 4));
}

TEST(StateChunkTest, WritesTheLayout)
{
    const std::vector<uint8> bytes = GoodChunk();
    std::vector<uint8> expected = {'2', 'r', 'v', 'K'};
    AddInt32(expected, 1300);
    AddInt32(expected, 650);
    AddInt32(expected, -1280);
    AddInt32(expected, 44);
    AddInt32(expected, 5);
    expected.insert(expected.end(), {'K', 'V', 'r', 'o', 0x01});
    EXPECT_EQ(expected, bytes);
}

TEST(StateChunkTest, RoundTrip)
{
    const std::vector<uint8> bytes = GoodChunk();
    StateChunk chunk;
    ASSERT_EQ(int32(bytes.size()), ReadStateChunk(bytes.data(), int32(bytes.size()), 0, chunk));
    EXPECT_TRUE(chunk.hasFrame);
    EXPECT_EQ(1300, chunk.width);
    EXPECT_EQ(650, chunk.height);
    EXPECT_EQ(-1280, chunk.x);
    EXPECT_EQ(44, chunk.y);
    ASSERT_EQ(5, chunk.unitStateSize);
    EXPECT_EQ(0, std::memcmp(chunk.unitState, "KVro\x01", 5));

    // At a start past other bytes, and followed by more (the wrapper's bypass value).
    std::vector<uint8> framed = {9, 9, 9};
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    AddInt32(framed, 1);
    EXPECT_EQ(3 + int32(bytes.size()),
              ReadStateChunk(framed.data(), int32(framed.size()), 3, chunk));
    EXPECT_EQ(-1280, chunk.x);
}

TEST(StateChunkTest, ShortAndOddChunks)
{
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        int32 start;
        int32 result;
        bool hasFrame;
        int32 width, height, x, y, unitStateSize;
    };
    std::vector<uint8> kvr2Width = {'2', 'r', 'v', 'K'};
    AddInt32(kvr2Width, 900);
    std::vector<uint8> kvraEmpty = {'a', 'r', 'v', 'K'};
    AddInt32(kvraEmpty, 0);
    std::vector<uint8> kvraThree = kvraEmpty;
    kvraThree[4] = 3;
    kvraThree.insert(kvraThree.end(), {1, 2, 3});
    std::vector<uint8> kvraLong = {'a', 'r', 'v', 'K'};
    AddInt32(kvraLong, 4);
    kvraLong.insert(kvraLong.end(), {1, 2, 3});
    std::vector<uint8> kvraNegative = {'a', 'r', 'v', 'K'};
    AddInt32(kvraNegative, -1);
    std::vector<uint8> kvraHuge = {'a', 'r', 'v', 'K'};
    AddInt32(kvraHuge, 0x7FFFFFFF);
    std::vector<uint8> kvr2NoLength = {'2', 'r', 'v', 'K'};
    for (int32 value : {800, 500, 7, 8})
        AddInt32(kvr2NoLength, value);
    std::vector<uint8> unknown = {'3', 'r', 'v', 'K'};
    AddInt32(unknown, 0);

    const Case cases[] = {
        {"empty", {}, 0, 0, false, 600, 400, 0, 0, 0},
        {"three bytes", {'2', 'r', 'v'}, 0, 0, false, 600, 400, 0, 0, 0},
        {"negative start", kvraEmpty, -1, 0, false, 600, 400, 0, 0, 0},
        {"start past the end", kvraEmpty, 9, 0, false, 600, 400, 0, 0, 0},
        {"unknown tag", unknown, 0, 0, false, 600, 400, 0, 0, 0},
        {"tag only", {'2', 'r', 'v', 'K'}, 0, -1, true, 600, 400, 0, 0, 0},
        {"Kvr2 with the width only", kvr2Width, 0, -1, true, 900, 400, 0, 0, 0},
        {"Kvr2 without n", kvr2NoLength, 0, -1, true, 800, 500, 7, 8, 0},
        {"Kvra, n = 0", kvraEmpty, 0, 8, false, 600, 400, 0, 0, 0},
        {"Kvra, n = 3", kvraThree, 0, 11, false, 600, 400, 0, 0, 3},
        {"Kvra, n past the end", kvraLong, 0, -1, false, 600, 400, 0, 0, 0},
        {"Kvra, negative n", kvraNegative, 0, -1, false, 600, 400, 0, 0, 0},
        {"Kvra, n = 2^31-1", kvraHuge, 0, -1, false, 600, 400, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateChunk chunk;
        chunk.width = 1; // the reader starts from the defaults, whatever it is given
        EXPECT_EQ(c.result, ReadStateChunk(c.bytes.data(), int32(c.bytes.size()), c.start, chunk));
        EXPECT_EQ(c.hasFrame, chunk.hasFrame);
        EXPECT_EQ(c.width, chunk.width);
        EXPECT_EQ(c.height, chunk.height);
        EXPECT_EQ(c.x, chunk.x);
        EXPECT_EQ(c.y, chunk.y);
        EXPECT_EQ(c.unitStateSize, chunk.unitStateSize);
    }
}

TEST(StateChunkTest, EveryTruncationFails)
{
    const std::vector<uint8> bytes = GoodChunk();
    for (size_t size = 0; size < bytes.size(); size++) {
        SCOPED_TRACE(size);
        StateChunk chunk;
        const int32 result = ReadStateChunk(bytes.data(), int32(size), 0, chunk);
        EXPECT_LE(result, 0);
        EXPECT_EQ(size < 4 ? 0 : -1, result);
    }
}

TEST(StateChunkTest, FrameValuesAreTruncatedAndBounded)
{
    EXPECT_EQ(1300, ChunkFrameValue(1300.9f));
    EXPECT_EQ(-1280, ChunkFrameValue(-1280.7f));
    EXPECT_EQ(0, ChunkFrameValue(-0.5f));
    EXPECT_EQ(0, ChunkFrameValue(__builtin_nanf("")));
    EXPECT_EQ(2147483647, ChunkFrameValue(1e20f));
    EXPECT_EQ(int32(-2147483647 - 1), ChunkFrameValue(-1e20f));
}
