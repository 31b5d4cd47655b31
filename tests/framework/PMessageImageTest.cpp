#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/PMessage.h"
#include "framework/Status.h"

namespace {

using Bytes = std::vector<uint8>;

// Writes images word by word in either byte order, for images our writer would never make
// (the other byte order, foreign types, damage) and to pin the bytes it does make.
class ImageBuilder {
public:
    explicit ImageBuilder(bool bigEndian = false) : fBigEndian(bigEndian) {}

    ImageBuilder& Word(uint32 value)
    {
        for (int32 i = 0; i < 4; i++) {
            const int32 shift = fBigEndian ? 24 - 8 * i : 8 * i;
            fBytes.push_back(uint8(value >> shift));
        }
        return *this;
    }

    // Magic, a total size patched by End (unless given), the what code.
    ImageBuilder& Header(uint32 what, uint32 magic = 'PMSG')
    {
        Word(magic);
        fTotalAt = fBytes.size();
        Word(0);
        return Word(what);
    }

    // A record whose data bytes are given as they lie in the image.
    ImageBuilder& Record(uint32 type, const char* name, const Bytes& data)
    {
        return RecordWithSize(type, name, uint32(data.size()), data);
    }

    ImageBuilder& RecordWithSize(uint32 type, const char* name, uint32 sizeWord, const Bytes& data)
    {
        const uint32 nameArea = (uint32(std::strlen(name)) + 4) & ~3u;
        Word(sizeWord).Word(type).Word(nameArea);
        Raw(name, std::strlen(name));
        Pad(nameArea - uint32(std::strlen(name)));
        fBytes.insert(fBytes.end(), data.begin(), data.end());
        return Pad(((uint32(data.size()) + 3) & ~3u) - uint32(data.size()));
    }

    // A numeric value in the builder's byte order.
    template <typename T> Bytes Value(T value) const
    {
        Bytes bytes(sizeof(T));
        std::memcpy(bytes.data(), &value, sizeof(T));
        if (fBigEndian)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }

    ImageBuilder& Raw(const void* data, size_t size)
    {
        const uint8* bytes = static_cast<const uint8*>(data);
        fBytes.insert(fBytes.end(), bytes, bytes + size);
        return *this;
    }

    ImageBuilder& Pad(uint32 count)
    {
        fBytes.insert(fBytes.end(), count, 0);
        return *this;
    }

    // The terminator, then the total size set to the image's length.
    Bytes End()
    {
        Word(0);
        return Finish();
    }

    // The total size set to the length so far, with no terminator added.
    Bytes Finish()
    {
        Bytes image = fBytes;
        if (fTotalAt == kNoHeader)
            return image;
        const uint32 total = uint32(image.size());
        for (int32 i = 0; i < 4; i++) {
            const int32 shift = fBigEndian ? 24 - 8 * i : 8 * i;
            image[fTotalAt + i] = uint8(total >> shift);
        }
        return image;
    }

private:
    bool fBigEndian;
    static constexpr size_t kNoHeader = ~size_t(0);
    size_t fTotalAt = kNoHeader; // where Header put the total size word
    Bytes fBytes;
};

Bytes Flattened(const PMessage& message)
{
    Bytes image(message.FlattenedSize());
    EXPECT_EQ(message.Flatten(image.data(), uint32(image.size())), kOK);
    return image;
}

Bytes Text(const char* text)
{
    return Bytes(text, text + std::strlen(text) + 1);
}

// A message like the ones the settings file holds: every field type, long and short data,
// an empty buffer between other fields and messages nested three levels deep.
PMessage MakeRichMessage()
{
    PMessage inner('innr');
    inner.AddString("deep", "bottom");
    inner.AddInt32("level", 3);
    PMessage middle('midl');
    middle.AddInt32("level", 2);
    middle.AddData("inner", 'MSGG', 0, new PMessage(inner)); // takes ownership
    middle.AddString("after", "middle text that is longer than sixteen bytes");
    PMessage top('SETT');
    const float rect[4] = {1.5f, 2, 300, 400.25f};
    const float point[2] = {-3, 4};
    const int64 big = -0x123456789ALL;
    const float level = 0.75f;
    top.AddData("frame", 'RECT', sizeof(rect), rect);
    top.AddData("drop_point", 'BPNT', sizeof(point), point);
    top.AddData("b", 'BYTE', 1, "\x80");
    top.AddData("ub", 'UBYT', 1, "\xFF");
    top.AddData("val", 'SHRT', 2, "\x01\x80");
    top.AddInt32("count", -5);
    top.AddData("big", 'LLNG', sizeof(big), &big);
    top.AddData("gain", 'FLOT', sizeof(level), &level);
    top.AddData("on", 'BOOL', 1, "\x01");
    top.AddPointer("self", &top);
    top.AddString("", "empty name");
    top.AddString("name", "abc");
    top.AddData("KVstate", 'PBUF', 0, nullptr); // an empty buffer is not the end
    top.AddString(std::string(31, 'n').c_str(), std::string(200, 'x').c_str());
    top.AddData("middle", 'MSGG', 0, new PMessage(middle));
    const Bytes blob(1000, 0x5A);
    top.AddData("state", 'PBUF', uint32(blob.size()), blob.data());
    top.AddData("middle", 'MSGG', 0, new PMessage('empt'));
    top.AddInt32("last", 99);
    return top;
}

// A target with content of its own, to see that failures leave it alone.
PMessage MakeTarget()
{
    PMessage target('KEEP');
    target.AddString("mine", "untouched");
    target.AddData("child", 'MSGG', 0, new PMessage('kid'));
    return target;
}

} // namespace

TEST(PMessageImageTest, MagicIsStoredAsTheBytesGSMP)
{
    EXPECT_EQ(uint32('PMSG'), 0x504D5347u);
    const Bytes image = Flattened(PMessage('TEST'));
    ASSERT_EQ(image.size(), 16u);
    const Bytes expected = {
        0x47, 0x53, 0x4D, 0x50, // "GSMP"
        0x10, 0x00, 0x00, 0x00, // total size 16
        0x54, 0x53, 0x45, 0x54, // 'TEST' as "TSET"
        0x00, 0x00, 0x00, 0x00, // terminator
    };
    EXPECT_EQ(image, expected);
}

TEST(PMessageImageTest, OneInt32FieldTakes36Bytes)
{
    PMessage message('TEST');
    message.AddInt32("val", 7);
    EXPECT_EQ(message.FlattenedSize(), 36);
    const Bytes expected = {
        0x47, 0x53, 0x4D, 0x50, 0x24, 0x00, 0x00, 0x00, 0x54, 0x53, 0x45, 0x54,
        0x04, 0x00, 0x00, 0x00, // data size
        0x47, 0x4E, 0x4F, 0x4C, // 'LONG' as "GNOL"
        0x04, 0x00, 0x00, 0x00, // name area
        'v',  'a',  'l',  0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(Flattened(message), expected);
}

TEST(PMessageImageTest, RecordSizesFollowNameAndDataLengths)
{
    PMessage abc;
    abc.AddString("name", "abc");
    const Bytes image = Flattened(abc);
    ASSERT_EQ(image.size(), 16u + 12 + 8 + 4);
    const Bytes record(image.begin() + 12, image.end() - 4);
    const Bytes expected = {
        0x04, 0x00, 0x00, 0x00, 0x52, 0x54, 0x53, 0x43, // size 4, 'CSTR' as "RTSC"
        0x08, 0x00, 0x00, 0x00, 'n',  'a',  'm',  'e',  0, 0, 0, 0, 'a', 'b', 'c', 0,
    };
    EXPECT_EQ(record, expected);

    const struct {
        int32 nameLength;
        uint32 dataSize;
        int32 recordSize;
    } cases[] = {
        {0, 0, 16},           {3, 1, 20},  {4, 4, 24},
        {7, 5, 28},           {8, 16, 40}, {31, 17, 12 + 32 + 20},
        {40, 3, 12 + 32 + 4}, // the name is cut to 31 first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nameLength);
        PMessage message;
        const Bytes data(c.dataSize, 1);
        message.AddData(std::string(c.nameLength, 'k').c_str(), 'PBUF', c.dataSize, data.data());
        EXPECT_EQ(message.FlattenedSize(), 16 + c.recordSize);
    }
}

TEST(PMessageImageTest, FlattenRefusesABufferTooSmallWithoutWriting)
{
    PMessage message('TEST');
    message.AddInt32("val", 7);
    const struct {
        uint32 size;
        int32 status;
    } cases[] = {{0, kFailed}, {8, kFailed}, {12, kFailed}, {35, kFailed},
                 {36, kOK},    {39, kOK},    {64, kOK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes buffer(c.size + 8, 0xAA);
        EXPECT_EQ(message.Flatten(buffer.data(), c.size), c.status);
        if (c.status != kOK) {
            EXPECT_EQ(buffer, Bytes(c.size + 8, 0xAA));
            continue;
        }
        uint32 total = 0;
        std::memcpy(&total, buffer.data() + 4, 4);
        EXPECT_EQ(total, c.size);    // the size the writer was given
        EXPECT_EQ(buffer[36], 0xAA); // nothing past the image
    }
    EXPECT_EQ(message.Flatten(nullptr, 64), kFailed);
}

TEST(PMessageImageTest, RoundTripGivesAnEqualMessage)
{
    const PMessage original = MakeRichMessage();
    const Bytes image = Flattened(original);
    EXPECT_EQ(int32(image.size()), original.FlattenedSize());

    PMessage bounded = MakeTarget();
    ASSERT_EQ(PMessage::Unflatten(&bounded, image.data(), uint32(image.size())), kOK);
    EXPECT_TRUE(bounded.HasSameContent(original));
    PMessage byHeader;
    ASSERT_EQ(PMessage::Unflatten(&byHeader, image.data()), kOK);
    EXPECT_TRUE(byHeader.HasSameContent(original));

    // Three levels down, and the fields behind the empty buffer.
    PMessage middle;
    PMessage inner;
    ASSERT_EQ(bounded.FindMessage("middle", &middle), kOK);
    ASSERT_EQ(middle.FindMessage("inner", &inner), kOK);
    EXPECT_EQ(inner.What(), uint32('innr'));
    EXPECT_STREQ(inner.FindString("deep"), "bottom");
    EXPECT_EQ(bounded.GetInt32("last"), 99);
    EXPECT_EQ(bounded.IndexOf("KVstate", 'PBUF'), 12);
    EXPECT_EQ(bounded.FindPointer("self"), original.FindPointer("self"));

    // Flattening the copy gives the same bytes again.
    EXPECT_EQ(Flattened(bounded), image);
}

TEST(PMessageImageTest, UnflattenKeepsTheDispatchParts)
{
    PMessage target = MakeTarget();
    int marker = 0;
    target.SetUserValue(&marker);
    target.SetCallback([](void*, PMessage*) { return true; });
    PMessage source('new');
    source.AddInt32("n", 1);
    const Bytes image = Flattened(source);
    ASSERT_EQ(PMessage::Unflatten(&target, image.data(), uint32(image.size())), kOK);
    EXPECT_TRUE(target.HasSameContent(source));
    EXPECT_EQ(target.UserValue(), &marker);
    EXPECT_NE(target.GetCallback(), nullptr);
}

TEST(PMessageImageTest, BigEndianImageReadsBackEqual)
{
    ImageBuilder nestedBig(true);
    nestedBig.Header('nbig').Record('LONG', "n", nestedBig.Value<int32>(-2));
    const Bytes nestedBigImage = nestedBig.End();
    ImageBuilder nestedLittle(false); // a nested image has its own byte order
    nestedLittle.Header('nlit').Record('SHRT', "s", nestedLittle.Value<int16>(300));
    const Bytes nestedLittleImage = nestedLittle.End();

    ImageBuilder big(true);
    const float rect[4] = {1, -2, 3.5f, 4};
    Bytes rectBytes;
    for (float value : rect) {
        const Bytes one = big.Value(value);
        rectBytes.insert(rectBytes.end(), one.begin(), one.end());
    }
    Bytes pointBytes = big.Value(5.0f);
    const Bytes pointY = big.Value(-6.0f);
    pointBytes.insert(pointBytes.end(), pointY.begin(), pointY.end());
    big.Header('TEST')
        .Record('LONG', "val", big.Value<int32>(7))
        .Record('SHRT', "short", big.Value<int16>(-300))
        .Record('FLOT', "gain", big.Value(0.5f))
        .Record('LLNG', "big", big.Value<int64>(0x0102030405060708))
        .Record('RECT', "frame", rectBytes)
        .Record('BPNT', "drop_point", pointBytes)
        .Record('CSTR', "text", Text("hello"))
        .Record('BYTE', "b", {0x81})
        .Record('BOOL', "on", {1})
        .Record('PBUF', "raw", {1, 2, 3, 4, 5})
        .Record('ULNG', "u32", big.Value<uint32>(0xA1B2C3D4))
        .Record('USHT', "u16", big.Value<uint16>(0xA1B2))
        .Record('ULLG', "u64", big.Value<uint64>(0x1122334455667788))
        .Record('DBLE', "double", big.Value(2.25))
        .Record('OFFT', "offset", big.Value<int64>(-9))
        .Record('MSGG', "nested big", nestedBigImage)
        .Record('MSGG', "nested little", nestedLittleImage);
    const Bytes image = big.End();
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), (Bytes{'P', 'M', 'S', 'G'}));

    PMessage expected('TEST');
    const int16 shortValue = -300;
    const float gain = 0.5f;
    const int64 bigValue = 0x0102030405060708;
    const float point[2] = {5, -6};
    const uint32 u32 = 0xA1B2C3D4;
    const uint16 u16 = 0xA1B2;
    const uint64 u64 = 0x1122334455667788;
    const double dbl = 2.25;
    const int64 offset = -9;
    expected.AddInt32("val", 7);
    expected.AddData("short", 'SHRT', 2, &shortValue);
    expected.AddData("gain", 'FLOT', 4, &gain);
    expected.AddData("big", 'LLNG', 8, &bigValue);
    expected.AddData("frame", 'RECT', 16, rect);
    expected.AddData("drop_point", 'BPNT', 8, point);
    expected.AddString("text", "hello");
    expected.AddData("b", 'BYTE', 1, "\x81");
    expected.AddData("on", 'BOOL', 1, "\x01");
    expected.AddData("raw", 'PBUF', 5, "\x01\x02\x03\x04\x05");
    expected.AddData("u32", 'ULNG', 4, &u32);
    expected.AddData("u16", 'USHT', 2, &u16);
    expected.AddData("u64", 'ULLG', 8, &u64);
    expected.AddData("double", 'DBLE', 8, &dbl);
    expected.AddData("offset", 'OFFT', 8, &offset);
    auto nestedA = std::make_unique<PMessage>('nbig');
    nestedA->AddInt32("n", -2);
    expected.AddData("nested big", 'MSGG', 0, nestedA.release());
    auto nestedB = std::make_unique<PMessage>('nlit');
    const int16 s = 300;
    nestedB->AddData("s", 'SHRT', 2, &s);
    expected.AddData("nested little", 'MSGG', 0, nestedB.release());

    PMessage read;
    ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
    EXPECT_TRUE(read.HasSameContent(expected));
    PMessage byHeader;
    ASSERT_EQ(PMessage::Unflatten(&byHeader, image.data()), kOK);
    EXPECT_TRUE(byHeader.HasSameContent(expected));
}

TEST(PMessageImageTest, SwappedFieldShorterThanItsTypeKeepsLeftoverBytes)
{
    ImageBuilder big(true);
    big.Header('TEST')
        .Record('LONG', "two", {0x01, 0x02})
        .Record('RECT', "six", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06})
        .Record('LLNG', "twelve", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    const Bytes image = big.End();
    PMessage read;
    ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
    const struct {
        const char* name;
        uint32 type;
        Bytes data;
    } cases[] = {
        {"two", 'LONG', {0x01, 0x02}},
        {"six", 'RECT', {0x04, 0x03, 0x02, 0x01, 0x05, 0x06}},
        {"twelve", 'LLNG', {8, 7, 6, 5, 4, 3, 2, 1, 9, 10, 11, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const void* data = nullptr;
        uint32 size = 0;
        ASSERT_EQ(read.FindData(c.name, c.type, &data, &size), kOK);
        EXPECT_EQ(Bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size),
                  c.data);
    }
    // The finders read the missing bytes of a short field as 0.
    EXPECT_EQ(read.GetInt32("two"), 0x0201);
}

TEST(PMessageImageTest, EmptyFieldDoesNotEndTheMessage)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        ImageBuilder builder(bigEndian);
        builder.Header('TEST')
            .Record('LONG', "before", builder.Value<int32>(1))
            .Record('PBUF', "KVstate", {})
            .Record('LONG', "after", builder.Value<int32>(2))
            .Record('PBUF', "tail", {});
        const Bytes image = builder.End();
        PMessage read;
        ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
        EXPECT_EQ(read.CountFields(), 4);
        EXPECT_EQ(read.GetInt32("after"), 2);
        uint32 size = 99;
        EXPECT_EQ(read.FindData("tail", 'PBUF', nullptr, &size), kOK);
        EXPECT_EQ(size, 0u);
    }
}

TEST(PMessageImageTest, TerminatorBeforeTheDeclaredEnd)
{
    // A writer given a larger buffer declares its size; what follows the terminator is not
    // a record unless it reads as one.
    const struct {
        const char* label;
        Bytes slack;
        int32 fields;
    } cases[] = {
        {"zeros", Bytes(40, 0), 1},
        {"zero type", {0, 0, 0, 0, 4, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 0, 0}, 1},
        {"name without NUL", {1, 0, 0, 0, 4, 0, 0, 0, 'x', 'y', 'z', 'w', 0, 0, 0, 0}, 1},
        {"name area past the end", {1, 0, 0, 0, 64, 0, 0, 0, 'x', 0, 0, 0, 0, 0, 0, 0}, 1},
        {"no room for a terminator", {'L', 'O', 'N', 'G', 4, 0, 0, 0, 'x', 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ImageBuilder builder;
        builder.Header('TEST').Record('LONG', "val", builder.Value<int32>(7)).Word(0);
        builder.Raw(c.slack.data(), c.slack.size());
        const Bytes image = builder.Finish();
        PMessage read;
        ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
        EXPECT_EQ(read.CountFields(), c.fields);
        EXPECT_EQ(read.GetInt32("val"), 7);
    }
}

TEST(PMessageImageTest, ImageNamesAreCutTo31Characters)
{
    ImageBuilder builder;
    const std::string longName(44, 'q');
    builder.Header('TEST').Record('LONG', longName.c_str(), builder.Value<int32>(3));
    const Bytes image = builder.End();
    PMessage read;
    ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
    EXPECT_EQ(read.GetInt32(std::string(31, 'q').c_str()), 3);
}

TEST(PMessageImageTest, BytesBeyondTheDeclaredSizeAreIgnored)
{
    PMessage message('TEST');
    message.AddInt32("val", 7);
    Bytes image = Flattened(message);
    image.insert(image.end(), {1, 0, 0, 0, 'G', 'N', 'O', 'L', 4, 0, 0, 0});
    PMessage read;
    ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
    EXPECT_TRUE(read.HasSameContent(message));
}

TEST(PMessageImageTest, UnreadableNestedImageIsSkipped)
{
    ImageBuilder builder;
    const Bytes badNested = {'X', 'X', 'X', 'X', 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ImageBuilder cutNested;
    cutNested.Header('cut').Record('LONG', "n", cutNested.Value<int32>(1));
    const Bytes noTerminator = cutNested.Finish();
    builder.Header('TEST')
        .Record('MSGG', "bad magic", badNested)
        .Record('MSGG', "too short", {0x47, 0x53, 0x4D, 0x50})
        .Record('MSGG', "no terminator", noTerminator)
        .Record('MSGG', "empty", {})
        .Record('LONG', "after", builder.Value<int32>(5));
    const Bytes image = builder.End();
    PMessage read;
    ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
    EXPECT_EQ(read.CountFields(), 1);
    EXPECT_EQ(read.GetInt32("after"), 5);
}

TEST(PMessageImageTest, NestingDepthIsBounded)
{
    // A chain as deep as the reader allows reads back whole.
    PMessage chain('lvl0');
    for (int32 level = 1; level <= PMessage::kMaxNestingDepth; level++) {
        PMessage outer('lvl0' + level);
        outer.AddData("down", 'MSGG', 0, new PMessage(chain));
        chain = outer;
    }
    const Bytes image = Flattened(chain);
    PMessage read;
    ASSERT_EQ(PMessage::Unflatten(&read, image.data(), uint32(image.size())), kOK);
    EXPECT_TRUE(read.HasSameContent(chain));

    // A hostile chain of 20000 levels: the levels past the limit are dropped, nothing more.
    // Level k (0 innermost, an empty image) is a header, one 'MSGG' record "d" holding
    // level k - 1, and a terminator: 32 bytes more than the level inside it.
    const int32 levels = 20000;
    ImageBuilder prefixes;
    for (int32 k = levels; k >= 1; k--) {
        prefixes.Word('PMSG').Word(32 * k + 16).Word('deep');
        prefixes.Word(32 * (k - 1) + 16).Word('MSGG').Word(4).Raw("d\0\0\0", 4);
    }
    prefixes.Word('PMSG').Word(16).Word('deep').Word(0);
    for (int32 k = 0; k < levels; k++)
        prefixes.Word(0);
    const Bytes hostile = prefixes.Finish(); // no Header call: nothing to patch
    ASSERT_EQ(hostile.size(), size_t(32 * levels + 16));
    ASSERT_EQ(PMessage::Unflatten(&read, hostile.data(), uint32(hostile.size())), kOK);
    int32 depth = 0;
    PMessage level = read;
    PMessage next;
    while (level.FindMessage("d", &next) == kOK) {
        level = next;
        depth++;
    }
    EXPECT_EQ(depth, PMessage::kMaxNestingDepth);
}

TEST(PMessageImageTest, BadImagesFailAndLeaveTheTargetUntouched)
{
    auto littleImage = [](auto build) {
        ImageBuilder builder;
        build(builder);
        return builder;
    };
    ImageBuilder good;
    good.Header('TEST').Record('LONG', "val", good.Value<int32>(7));
    const Bytes goodImage = good.End();

    Bytes wrongMagic = goodImage;
    wrongMagic[0] = 'X';
    Bytes totalTooSmall = goodImage;
    totalTooSmall[4] = 12;
    Bytes totalTooLarge = goodImage;
    totalTooLarge[4] = 40;
    Bytes nameAreaZero = goodImage;
    nameAreaZero[20] = 0;
    Bytes nameAreaPastEnd = goodImage;
    nameAreaPastEnd[20] = 0xF0;
    Bytes nameAreaHuge = goodImage;
    nameAreaHuge[23] = 0xFF;
    Bytes nameWithoutNul = goodImage;
    nameWithoutNul[27] = 'x';
    Bytes dataPastEnd = goodImage;
    dataPastEnd[12] = 9;
    Bytes dataSizeHuge = goodImage;
    dataSizeHuge[15] = 0xFF;
    Bytes sizeWrapsAround = goodImage;
    std::memset(sizeWrapsAround.data() + 12, 0xFF, 4); // padding it to 4 would wrap

    const Bytes noTerminator = littleImage([](ImageBuilder& b) {
                                   b.Header('TEST').Record('LONG', "val", b.Value<int32>(7));
                               }).Finish();
    const Bytes cutRecordHeader =
        littleImage([](ImageBuilder& b) { b.Header('TEST').Word(4).Word('LONG'); }).Finish();
    const Bytes missingPadding =
        littleImage([](ImageBuilder& b) {
            b.Header('TEST').Word(3).Word('CSTR').Word(4).Raw("ab\0\0", 4).Raw("ab\0", 3);
        }).Finish();
    const Bytes emptyFieldThenNothing =
        littleImage([](ImageBuilder& b) {
            b.Header('TEST').Record('PBUF', "raw", {}).Word(4).Word('LONG').Word(4);
        }).Finish();

    const struct {
        const char* label;
        Bytes image;
    } cases[] = {
        {"empty", {}},
        {"header only", Bytes(goodImage.begin(), goodImage.begin() + 12)},
        {"wrong magic", wrongMagic},
        {"total size below 16", totalTooSmall},
        {"total size past the end", totalTooLarge},
        {"name area 0", nameAreaZero},
        {"name area past the end", nameAreaPastEnd},
        {"name area huge", nameAreaHuge},
        {"name without NUL", nameWithoutNul},
        {"data past the end", dataPastEnd},
        {"data size huge", dataSizeHuge},
        {"data size wraps when padded", sizeWrapsAround},
        {"no terminator", noTerminator},
        {"record header cut", cutRecordHeader},
        {"padding missing", missingPadding},
        {"empty field then a cut record", emptyFieldThenNothing},
    };
    const PMessage pristine = MakeTarget();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PMessage target = MakeTarget();
        const uint8 none = 0;
        const void* image = c.image.empty() ? &none : c.image.data();
        EXPECT_EQ(PMessage::Unflatten(&target, image, uint32(c.image.size())), kFailed);
        EXPECT_TRUE(target.HasSameContent(pristine));
    }

    PMessage target = MakeTarget();
    EXPECT_EQ(PMessage::Unflatten(&target, nullptr, 64), kFailed);
    EXPECT_EQ(PMessage::Unflatten(&target, nullptr), kFailed);
    EXPECT_EQ(PMessage::Unflatten(&target, wrongMagic.data()), kFailed);
    EXPECT_EQ(PMessage::Unflatten(nullptr, goodImage.data(), uint32(goodImage.size())), kFailed);
    EXPECT_TRUE(target.HasSameContent(pristine));
}

TEST(PMessageImageTest, EveryTruncationFailsAndLeavesTheTargetUntouched)
{
    const PMessage pristine = MakeTarget();
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        Bytes image;
        if (!bigEndian) {
            image = Flattened(MakeRichMessage());
        } else {
            ImageBuilder nested(true);
            nested.Header('nest').Record('CSTR', "t", Text("nested text"));
            const Bytes nestedImage = nested.End();
            ImageBuilder builder(true);
            builder.Header('TEST')
                .Record('LONG', "a", builder.Value<int32>(1))
                .Record('PBUF', "empty", {})
                .Record('MSGG', "n", nestedImage)
                .Record('SHRT', "s", builder.Value<int16>(2));
            image = builder.End();
        }
        for (size_t length = 0; length < image.size(); length++) {
            SCOPED_TRACE(length);
            PMessage target = MakeTarget();
            const Bytes cut(image.begin(), image.begin() + length);
            ASSERT_EQ(PMessage::Unflatten(&target, cut.data(), uint32(length)), kFailed);
            ASSERT_TRUE(target.HasSameContent(pristine));
        }
    }
}

TEST(PMessageImageTest, TruncationWithAMatchingSizeWordFails)
{
    // A cut image whose total size was also cut to match: the records themselves must show
    // that something is missing. (An empty field is left out: an image cut right behind its
    // first word would be a shorter well-formed image.)
    PMessage message = MakeRichMessage();
    message.RemoveName("KVstate");
    const Bytes image = Flattened(message);
    const PMessage pristine = MakeTarget();
    for (uint32 length = 16; length < image.size(); length++) {
        SCOPED_TRACE(length);
        Bytes cut(image.begin(), image.begin() + length);
        std::memcpy(cut.data() + 4, &length, 4);
        PMessage target = MakeTarget();
        ASSERT_EQ(PMessage::Unflatten(&target, cut.data(), length), kFailed);
        ASSERT_TRUE(target.HasSameContent(pristine));
    }
}
