// Tests of PBuffer: growth, little-endian values, reads past the end, views, the 'PBuf'
// image, the compressed image and whole-file load and save.

#include "framework/PBuffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/PString.h"

namespace {

std::vector<uint8> Bytes(const PBuffer& buffer, int32 count)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + count);
}

std::vector<uint8> Written(const PBuffer& buffer)
{
    return Bytes(buffer, buffer.Position());
}

// Everything a failed reader must leave as it was, block address included.
struct Snapshot {
    explicit Snapshot(const PBuffer& buffer)
        : data(buffer.Data()), size(buffer.Size()), position(buffer.Position()),
          owned(buffer.IsOwned()), bytes(Bytes(buffer, buffer.Size()))
    {
    }
    bool operator==(const Snapshot&) const = default;

    const uint8* data;
    int32 size;
    int32 position;
    bool owned;
    std::vector<uint8> bytes;
};

// A buffer that is visibly not empty, to see that failures leave it alone.
void FillTarget(PBuffer& target)
{
    target.MakeEmpty();
    target.AddString("keep me").AddInt32(77);
    target.SetPosition(3);
}

std::vector<uint8> PseudoRandomBytes(int32 count, uint32 seed)
{
    std::vector<uint8> bytes(static_cast<size_t>(count));
    for (auto& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = uint8(seed >> 24);
    }
    return bytes;
}

std::vector<uint8> CompressedImage(const std::vector<uint8>& raw, uint32 tag)
{
    PBuffer source;
    source.AddData(raw.data(), int32(raw.size()));
    PBuffer image;
    EXPECT_EQ(source.CompressTo(image, tag), 0);
    return Written(image);
}

void PutInt32(std::vector<uint8>& image, size_t offset, int32 value)
{
    for (int i = 0; i < 4; ++i)
        image[offset + size_t(i)] = uint8(uint32(value) >> (8 * i));
}

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = testing::TempDir() + "pbuffer-XXXXXX";
        fPath = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempFolder()
    {
        std::string command = "rm -rf '" + fPath + "'";
        if (!fPath.empty()) {
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
    }
    std::string Path(const char* name) const { return fPath + "/" + name; }
    const std::string& Folder() const { return fPath; }

private:
    std::string fPath;
};

void WriteFile(const std::string& path, const std::string& contents)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(contents.data(), 1, contents.size(), file), contents.size());
    std::fclose(file);
}

std::string ReadFile(const std::string& path)
{
    std::string contents;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return "<missing>";
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        contents.append(chunk, got);
    std::fclose(file);
    return contents;
}

} // namespace

// ---- Growth and values -----------------------------------------------------------------

TEST(PBufferTest, NewBufferIsEmptyAndOwning)
{
    PBuffer buffer;
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.Position(), 0);
    EXPECT_TRUE(buffer.IsOwned());

    // Reserving nothing still gives a block to point at, holding no bytes.
    ASSERT_TRUE(buffer.Reserve(0, 0));
    EXPECT_NE(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Size(), 0);
}

TEST(PBufferTest, WritesGrowByWhatTheyNeedPlusSixteenKiB)
{
    PBuffer buffer;
    buffer.AddInt32(0x11223344);
    EXPECT_EQ(buffer.Size(), 0x4004);
    EXPECT_EQ(buffer.Position(), 4);

    // Writes inside the room keep the block; the first one beyond it grows by 16 KiB again.
    const uint8* block = buffer.Data();
    for (int32 i = 1; i < 0x4004 / 4; ++i)
        buffer.AddInt32(i);
    EXPECT_EQ(buffer.Data(), block);
    EXPECT_EQ(buffer.Size(), 0x4004);
    buffer.AddInt8(1);
    EXPECT_EQ(buffer.Size(), 0x4005 + 0x4000);
    EXPECT_EQ(buffer.Position(), 0x4005);
    EXPECT_EQ(Bytes(buffer, 4), (std::vector<uint8>{0x44, 0x33, 0x22, 0x11}));

    // Reserve keeps a block that is large enough and keeps the bytes when it grows.
    ASSERT_TRUE(buffer.Reserve(100, 0x4000));
    EXPECT_EQ(buffer.Size(), 0x4005 + 0x4000);
    ASSERT_TRUE(buffer.Reserve(0x10000, 0));
    EXPECT_EQ(buffer.Size(), 0x10000);
    EXPECT_EQ(Bytes(buffer, 4), (std::vector<uint8>{0x44, 0x33, 0x22, 0x11}));
}

TEST(PBufferTest, ValuesAreWrittenLittleEndianAndReadBack)
{
    PBuffer buffer;
    buffer.AddInt8(-2).AddUInt8(0xF1).AddInt16(-3).AddUInt16(0xA1B2);
    buffer.AddInt32(-4).AddUInt32(0xC1D2E3F4).AddInt64(-5).AddUInt64(0x0102030405060708ull);
    buffer.AddFloat(1.5f).AddDouble(-0.25);
    const std::vector<uint8> expected = {
        0xFE, 0xF1, 0xFD, 0xFF, 0xB2, 0xA1,             // int8, uint8, int16, uint16
        0xFC, 0xFF, 0xFF, 0xFF, 0xF4, 0xE3, 0xD2, 0xC1, // int32, uint32
        0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, // int64
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // uint64
        0x00, 0x00, 0xC0, 0x3F,                         // float 1.5
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0xBF, // double -0.25
    };
    EXPECT_EQ(Written(buffer), expected);

    PBuffer reader;
    reader.SetView(expected.data(), int32(expected.size()));
    int8 i8;
    uint8 u8;
    int16 i16;
    uint16 u16;
    int32 i32;
    uint32 u32;
    int64 i64;
    uint64 u64;
    float f;
    double d;
    reader.ReadInt8(&i8).ReadUInt8(&u8).ReadInt16(&i16).ReadUInt16(&u16).ReadInt32(&i32);
    reader.ReadUInt32(&u32).ReadInt64(&i64).ReadUInt64(&u64).ReadFloat(&f).ReadDouble(&d);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(u8, 0xF1);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(u16, 0xA1B2);
    EXPECT_EQ(i32, -4);
    EXPECT_EQ(u32, 0xC1D2E3F4u);
    EXPECT_EQ(i64, -5);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -0.25);
    EXPECT_EQ(reader.Position(), int32(expected.size()));
}

TEST(PBufferTest, FourCharacterCodesAppearReversedInTheBytes)
{
    const struct {
        uint32 tag;
        const char* bytes;
    } cases[] = {{'PBuf', "fuBP"}, {'Sett', "tteS"}, {PBuffer::kFlattenedTag, "fuBP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        PBuffer buffer;
        buffer.AddUInt32(c.tag);
        EXPECT_EQ(std::memcmp(buffer.Data(), c.bytes, 4), 0);
    }
}

// ---- Reading past the end --------------------------------------------------------------

TEST(PBufferTest, ReadsAtTheEndGiveZeroAndKeepThePosition)
{
    const uint8 bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    PBuffer reader;
    reader.SetView(bytes, 9);
    reader.SetPosition(9);
    int32 value = 99;
    reader.ReadInt32(&value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(reader.Position(), 9);
    EXPECT_EQ(reader.ReadInt8(), 0);
    EXPECT_EQ(reader.ReadUInt16(), 0);
    EXPECT_EQ(reader.ReadInt64(), 0);
    EXPECT_EQ(reader.ReadFloat(), 0.0f);
    EXPECT_EQ(reader.ReadDouble(), 0.0);
    PString text("was here");
    reader.ReadString(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(reader.Position(), 9);

    // A buffer with no data at all reads the same way.
    PBuffer empty;
    EXPECT_EQ(empty.ReadUInt32(), 0u);
    EXPECT_EQ(empty.Position(), 0);
}

TEST(PBufferTest, ValueCutOffByTheEndReadsZeroAndFinishesTheBuffer)
{
    const uint8 bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    const struct {
        const char* name;
        int32 start;
        int32 width;
    } cases[] = {
        {"int16", 6, 2}, {"int32", 5, 4}, {"int32", 4, 4}, {"int64", 0, 8}, {"double", 3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.start));
        PBuffer reader;
        reader.SetView(bytes, 7);
        reader.SetPosition(c.start);
        int64 value = -1;
        switch (c.width) {
        case 2:
            value = reader.ReadInt16();
            break;
        case 4:
            value = reader.ReadInt32();
            break;
        default:
            value = c.name[0] == 'd' ? int64(reader.ReadDouble()) : reader.ReadInt64();
        }
        EXPECT_EQ(value, 0);
        EXPECT_EQ(reader.Position(), 7);
    }

    PBuffer reader;
    reader.SetView(bytes, 7);
    reader.SetPosition(5);
    uint8 out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(reader.ReadData(out, 4));
    EXPECT_EQ(std::vector<uint8>(out, out + 4), (std::vector<uint8>{0, 0, 0, 0}));
    EXPECT_EQ(reader.Position(), 7);
}

TEST(PBufferTest, OlderShorterChunkReadsItsMissingFieldsAsZero)
{
    PBuffer chunk;
    chunk.AddUInt32('test').AddInt16(1).AddInt32(42); // version 1 had one field
    PBuffer reader;
    reader.SetView(chunk.Data(), chunk.Position());
    EXPECT_EQ(reader.ReadUInt32(), uint32('test'));
    EXPECT_EQ(reader.ReadInt16(), 1);
    EXPECT_EQ(reader.ReadInt32(), 42);
    EXPECT_EQ(reader.ReadInt32(), 0); // fields of version 2
    EXPECT_EQ(reader.ReadFloat(), 0.0f);
    PString name;
    reader.ReadString(name);
    EXPECT_TRUE(name.IsEmpty());
}

TEST(PBufferTest, StringsKeepTheirTerminator)
{
    PBuffer buffer;
    buffer.AddString(PString("Cmaj7")).AddString("").AddString(nullptr);
    buffer.AddString(PString("a text longer than fourteen characters"));
    buffer.AddString("\xE2\x99\xAF"); // UTF-8 is written as it is
    const std::string expected = std::string("Cmaj7\0\0\0", 8) +
                                 "a text longer than fourteen characters" + '\0' + "\xE2\x99\xAF" +
                                 '\0';
    ASSERT_EQ(buffer.Position(), int32(expected.size()));
    EXPECT_EQ(std::memcmp(buffer.Data(), expected.data(), expected.size()), 0);

    PBuffer reader;
    reader.SetView(buffer.Data(), buffer.Position());
    const char* wanted[] = {"Cmaj7", "", "", "a text longer than fourteen characters",
                            "\xE2\x99\xAF"};
    for (const char* text : wanted) {
        SCOPED_TRACE(text);
        PString read;
        reader.ReadString(read);
        EXPECT_EQ(read, text);
    }
    EXPECT_EQ(reader.Position(), int32(expected.size()));
}

TEST(PBufferTest, StringCutOffByTheEndIsTakenUpToTheEnd)
{
    const char bytes[] = {'a', 'b', 0, 'c', 'd', 'e'}; // "cde" has no terminator
    PBuffer reader;
    reader.SetView(bytes, 6);
    PString text;
    reader.ReadString(text);
    EXPECT_EQ(text, "ab");
    reader.ReadString(text);
    EXPECT_EQ(text, "cde");
    EXPECT_EQ(reader.Position(), 6);
}

TEST(PBufferTest, WritingBytesOfItsOwnBlockSurvivesGrowth)
{
    // Each write grows a full 5-byte block while copying out of it.
    PBuffer strings;
    ASSERT_TRUE(strings.Reserve(5, 0));
    strings.AddData("tail", 5);
    ASSERT_EQ(strings.Size(), 5);
    strings.AddString(reinterpret_cast<const char*>(strings.Data()));
    EXPECT_EQ(std::memcmp(strings.Data(), "tail\0tail\0", 10), 0);

    PBuffer data;
    ASSERT_TRUE(data.Reserve(5, 0));
    data.AddData("tail", 5);
    data.AddData(data.Data(), 5);
    EXPECT_EQ(std::memcmp(data.Data(), "tail\0tail\0", 10), 0);
}

// ---- Views and copies ------------------------------------------------------------------

TEST(PBufferTest, ViewReadsInPlaceAndNeverFreesTheBytes)
{
    uint8 bytes[] = {5, 0, 0, 0, 6, 0, 0, 0};
    {
        PBuffer view;
        view.SetView(bytes, 8);
        EXPECT_EQ(view.Data(), bytes);
        EXPECT_FALSE(view.IsOwned());
        EXPECT_EQ(view.ReadInt32(), 5);
        EXPECT_EQ(view.ReadInt32(), 6);
    } // the view goes without freeing (the sanitizer would object to freeing the stack)

    // Growing a view copies its bytes into a block of its own and leaves the owner's alone.
    PBuffer view;
    view.SetView(bytes, 8);
    ASSERT_TRUE(view.Reserve(64, 0));
    EXPECT_NE(view.Data(), bytes);
    EXPECT_TRUE(view.IsOwned());
    EXPECT_EQ(view.Size(), 64);
    EXPECT_EQ(Bytes(view, 8), std::vector<uint8>(bytes, bytes + 8));
}

TEST(PBufferTest, AssignmentMakesAnOwningCopy)
{
    PBuffer source;
    source.AddInt32(1).AddInt32(2);
    PBuffer copy;
    copy.AddString("old contents");
    copy = source;
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(copy.Size(), source.Size());
    EXPECT_EQ(copy.Position(), 8);
    EXPECT_EQ(Written(copy), Written(source));

    // A copy of a view owns its bytes.
    const uint8 bytes[] = {1, 2, 3};
    PBuffer view;
    view.SetView(bytes, 3);
    view.SetPosition(1);
    PBuffer viewCopy(view);
    EXPECT_TRUE(viewCopy.IsOwned());
    EXPECT_NE(viewCopy.Data(), bytes);
    EXPECT_EQ(viewCopy.Size(), 3);
    EXPECT_EQ(viewCopy.Position(), 1);

    // Assigning an empty buffer empties; assigning a buffer to itself changes nothing.
    copy = PBuffer();
    EXPECT_EQ(copy.Data(), nullptr);
    EXPECT_EQ(copy.Size(), 0);
    EXPECT_EQ(copy.Position(), 0);
    const Snapshot before(source);
    PBuffer& alias = source;
    source = alias;
    EXPECT_TRUE(Snapshot(source) == before);
}

TEST(PBufferTest, MoveTakesTheBlock)
{
    PBuffer source;
    source.AddInt32(9);
    const uint8* block = source.Data();
    PBuffer moved(std::move(source));
    EXPECT_EQ(moved.Data(), block);
    EXPECT_EQ(moved.Position(), 4);
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(source.Size(), 0);
}

// ---- The flattened image ---------------------------------------------------------------

TEST(PBufferTest, FlattenWritesHeaderThenTheWrittenBytes)
{
    PBuffer source;
    for (uint8 i = 0; i < 10; ++i)
        source.AddUInt8(uint8(0xA0 + i));
    ASSERT_EQ(source.Size(), 0x4004 - 3); // 1 + 0x4000: the first byte's reservation
    PBuffer out;
    out.AddUInt8(0xEE); // the image is appended, not written at 0
    source.Flatten(out);
    const std::vector<uint8> expected = {
        0xEE, 'f',  'u',  'B',  'P', // 'PBuf'
        0x01, 0x40, 0x00, 0x00,      // size 0x4001
        0x0A, 0x00, 0x00, 0x00,      // position: 10 bytes follow
        0x00, 0x00, 0x00, 0x00,      // owned
        0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
    };
    EXPECT_EQ(Written(out), expected);
}

TEST(PBufferTest, FlattenThenUnflattenGivesTheWrittenBytes)
{
    const struct {
        const char* name;
        int32 count;
    } cases[] = {{"10 bytes in a 0x4004 block", 10},
                 {"nothing written", 0},
                 {"larger than the growth", 40000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8> bytes = PseudoRandomBytes(c.count, 7);
        PBuffer source;
        if (c.count == 10)
            source.Reserve(0x4004, 0);
        source.AddData(bytes.data(), c.count);
        PBuffer image;
        source.Flatten(image);
        EXPECT_EQ(image.Position(), 16 + c.count);

        PBuffer reader;
        reader.SetView(image.Data(), image.Position());
        PBuffer rebuilt;
        FillTarget(rebuilt);
        ASSERT_EQ(rebuilt.Unflatten(reader), 0);
        EXPECT_EQ(reader.Position(), reader.Size());
        EXPECT_EQ(rebuilt.Size(), c.count);
        EXPECT_EQ(rebuilt.Position(), c.count);
        EXPECT_TRUE(rebuilt.IsOwned());
        EXPECT_NE(rebuilt.Data(), nullptr);
        EXPECT_EQ(Written(rebuilt), bytes);
    }
}

TEST(PBufferTest, UnflattenOfAViewImageOwnsItsBytes)
{
    const uint8 bytes[] = {1, 2, 3, 4};
    PBuffer view;
    view.SetView(bytes, 4);
    view.SetPosition(4);
    PBuffer image;
    view.Flatten(image);
    EXPECT_EQ(image.Data()[12], 1); // the flag is written...
    image.SetPosition(0);
    PBuffer rebuilt;
    ASSERT_EQ(rebuilt.Unflatten(image), 0);
    EXPECT_TRUE(rebuilt.IsOwned()); // ...but not applied
    EXPECT_EQ(Written(rebuilt), std::vector<uint8>(bytes, bytes + 4));
}

TEST(PBufferTest, UnflattenRefusesBadImagesAndKeepsTheTarget)
{
    auto image = [](uint32 tag, int32 size, int32 count, int32 flag, int32 dataBytes) {
        PBuffer out;
        out.AddUInt32(tag).AddInt32(size).AddInt32(count).AddInt32(flag);
        for (int32 i = 0; i < dataBytes; ++i)
            out.AddUInt8(uint8(i));
        return Written(out);
    };
    const struct {
        const char* name;
        std::vector<uint8> bytes;
        int32 positionAfter;
    } cases[] = {
        {"empty input", {}, 0},
        {"wrong tag", image('PMSG', 4, 4, 0, 4), 4},
        {"tag in the wrong byte order", image('fuBP', 4, 4, 0, 4), 4},
        {"negative byte count", image('PBuf', 4, -4, 0, 4), 16},
        {"byte count beyond the input", image('PBuf', 8, 8, 0, 7), 16},
        {"huge byte count", image('PBuf', 0, 0x7FFFFFFF, 0, 4), 16},
        {"header cut after the size", std::vector<uint8>{'f', 'u', 'B', 'P', 0, 0, 0, 0}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PBuffer reader;
        reader.SetView(c.bytes.data(), int32(c.bytes.size()));
        PBuffer target;
        FillTarget(target);
        const Snapshot before(target);
        EXPECT_EQ(target.Unflatten(reader), -1);
        EXPECT_TRUE(Snapshot(target) == before);
        EXPECT_EQ(reader.Position(), c.positionAfter);
    }

    // At or past the end of the input nothing is read.
    std::vector<uint8> good = image('PBuf', 4, 4, 0, 4);
    PBuffer reader;
    reader.SetView(good.data(), int32(good.size()));
    reader.SetPosition(int32(good.size()));
    PBuffer target;
    EXPECT_EQ(target.Unflatten(reader), -1);
    EXPECT_EQ(target.Data(), nullptr);
}

TEST(PBufferTest, UnflattenFailsOnEveryTruncation)
{
    PBuffer source;
    source.AddString("seven").AddInt32(7);
    PBuffer full;
    source.Flatten(full);
    const std::vector<uint8> image = Written(full);
    for (size_t length = 0; length < image.size(); ++length) {
        SCOPED_TRACE(length);
        PBuffer reader;
        reader.SetView(image.data(), int32(length));
        PBuffer target;
        FillTarget(target);
        const Snapshot before(target);
        EXPECT_EQ(target.Unflatten(reader), -1);
        EXPECT_TRUE(Snapshot(target) == before);
        EXPECT_LE(reader.Position(), int32(length));
    }
}

// ---- The compressed image --------------------------------------------------------------

TEST(PBufferTest, CompressThenDecompressGivesTheBytesBack)
{
    std::vector<uint8> text;
    for (int32 i = 0; i < 3000; ++i)
        text.push_back(uint8("name=Cmaj7; notes=0,4,7,11; "[i % 29]));
    const struct {
        const char* name;
        std::vector<uint8> raw;
    } cases[] = {
        {"nothing", {}},
        {"one byte", {0x42}},
        {"repetitive text", text},
        {"incompressible bytes", PseudoRandomBytes(70000, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PBuffer source;
        source.AddData(c.raw.data(), int32(c.raw.size()));
        PBuffer image;
        ASSERT_EQ(source.CompressTo(image, 'Sett'), 0);
        ASSERT_GE(image.Position(), 12 + 8); // zlib header and checksum at the least
        EXPECT_EQ(std::memcmp(image.Data(), "tteS", 4), 0);
        PBuffer header;
        header.SetView(image.Data(), 12);
        header.ReadUInt32();
        EXPECT_EQ(header.ReadInt32(), int32(c.raw.size()));
        EXPECT_EQ(header.ReadInt32(), image.Position() - 12);
        EXPECT_EQ(image.Data()[12] & 0x0F, 8); // deflate, as RFC 1950 announces it
        EXPECT_EQ(((image.Data()[12] << 8) | image.Data()[13]) % 31, 0);

        PBuffer reader;
        reader.SetView(image.Data(), image.Position());
        PBuffer unpacked;
        ASSERT_EQ(unpacked.Decompress(reader, false), 0);
        EXPECT_EQ(reader.Position(), image.Position());
        EXPECT_EQ(unpacked.Size(), int32(c.raw.size()));
        EXPECT_EQ(unpacked.Position(), 0);
        EXPECT_EQ(Bytes(unpacked, unpacked.Size()), c.raw);
    }
}

TEST(PBufferTest, CompressToWritesAtTheStartOfItsTarget)
{
    PBuffer source;
    source.AddString("twice");
    PBuffer first;
    ASSERT_EQ(source.CompressTo(first, 'QVCD'), 0);
    PBuffer reused;
    reused.AddString("stale bytes that the image replaces");
    ASSERT_EQ(source.CompressTo(reused, 'QVCD'), 0);
    EXPECT_EQ(Written(reused), Written(first));
}

TEST(PBufferTest, DecompressAfterTheCallerReadTheTag)
{
    PBuffer source;
    source.AddString("settings");
    PBuffer image;
    ASSERT_EQ(source.CompressTo(image, 'Sett'), 0);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    ASSERT_EQ(reader.ReadUInt32(), uint32('Sett'));
    PBuffer unpacked;
    ASSERT_EQ(unpacked.Decompress(reader, true), 0);
    PString text;
    unpacked.ReadString(text);
    EXPECT_EQ(text, "settings");
}

TEST(PBufferTest, DecompressRefusesBadImagesAndKeepsTheTarget)
{
    const std::vector<uint8> raw = PseudoRandomBytes(200, 11);
    const std::vector<uint8> good = CompressedImage(raw, 'QVCD');
    const int32 packed = int32(good.size()) - 12;
    auto with = [&](size_t offset, int32 value) {
        std::vector<uint8> image = good;
        PutInt32(image, offset, value);
        return image;
    };
    auto flipped = [&](size_t offset) {
        std::vector<uint8> image = good;
        image[offset] ^= 0x01;
        return image;
    };
    const struct {
        const char* name;
        std::vector<uint8> bytes;
        int32 maxRawSize;
    } cases[] = {
        {"empty input", {}, PBuffer::kMaxRawSize},
        {"negative raw size", with(4, -1), PBuffer::kMaxRawSize},
        {"negative packed size", with(8, -200), PBuffer::kMaxRawSize},
        {"raw size smaller than the stream's output", with(4, 199), PBuffer::kMaxRawSize},
        {"raw size 0 for a stream with output", with(4, 0), PBuffer::kMaxRawSize},
        {"packed size beyond the input", with(8, packed + 1), PBuffer::kMaxRawSize},
        {"packed size cuts the stream", with(8, packed - 1), PBuffer::kMaxRawSize},
        {"packed size 0", with(8, 0), PBuffer::kMaxRawSize},
        {"raw size beyond what the stream can expand to", with(4, packed * 1032 + 1),
         PBuffer::kMaxRawSize},
        {"raw size above the ceiling", with(4, 0x7FFFFFFF), PBuffer::kMaxRawSize},
        {"raw size above the caller's limit", good, 199},
        {"damaged zlib header", flipped(12), PBuffer::kMaxRawSize},
        {"damaged deflate data", flipped(40), PBuffer::kMaxRawSize},
        {"damaged checksum", flipped(good.size() - 1), PBuffer::kMaxRawSize},
        {"plain text", std::vector<uint8>(40, 'x'), PBuffer::kMaxRawSize},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PBuffer reader;
        reader.SetView(c.bytes.data(), int32(c.bytes.size()));
        PBuffer target;
        FillTarget(target);
        const Snapshot before(target);
        EXPECT_EQ(target.Decompress(reader, false, c.maxRawSize), -1);
        EXPECT_TRUE(Snapshot(target) == before);
        EXPECT_LE(reader.Position(), reader.Size());
    }
}

TEST(PBufferTest, DecompressOffersOnlyTheBytesTheStreamHeld)
{
    const std::vector<uint8> raw = {1, 2, 3, 4, 5};
    std::vector<uint8> image = CompressedImage(raw, 'QVCD');
    PutInt32(image, 4, 64); // a raw size larger than the stream's output
    PBuffer reader;
    reader.SetView(image.data(), int32(image.size()));
    PBuffer unpacked;
    ASSERT_EQ(unpacked.Decompress(reader, false), 0);
    EXPECT_EQ(unpacked.Size(), 5);
    EXPECT_EQ(Bytes(unpacked, 5), raw);
}

TEST(PBufferTest, DecompressFailsOnEveryTruncation)
{
    std::vector<uint8> raw;
    for (int32 i = 0; i < 500; ++i)
        raw.push_back(uint8(i * i));
    const std::vector<uint8> image = CompressedImage(raw, 'QVCD');
    for (size_t length = 0; length < image.size(); ++length) {
        SCOPED_TRACE(length);
        PBuffer reader;
        reader.SetView(image.data(), int32(length));
        PBuffer target;
        FillTarget(target);
        const Snapshot before(target);
        EXPECT_EQ(target.Decompress(reader, false), -1);
        EXPECT_TRUE(Snapshot(target) == before);
        EXPECT_LE(reader.Position(), int32(length));
    }
}

// ---- Files -----------------------------------------------------------------------------

TEST(PBufferTest, LoadFileReadsTheWholeFile)
{
    TempFolder folder;
    const std::string path = folder.Path("five.bin");
    WriteFile(path, "abcde");

    PBuffer plain;
    ASSERT_EQ(plain.LoadFile(path.c_str(), false), 0);
    EXPECT_EQ(plain.Size(), 5);
    EXPECT_EQ(plain.Position(), 0);
    EXPECT_TRUE(plain.IsOwned());
    EXPECT_EQ(std::memcmp(plain.Data(), "abcde", 5), 0);

    PBuffer terminated;
    terminated.AddString("previous contents, longer than the file");
    ASSERT_EQ(terminated.LoadFile(path.c_str(), true), 0);
    EXPECT_EQ(terminated.Size(), 6);
    EXPECT_EQ(terminated.Data()[5], 0);
    PString text;
    terminated.ReadString(text);
    EXPECT_EQ(text, "abcde");

    const std::string empty = folder.Path("empty.bin");
    WriteFile(empty, "");
    PBuffer nothing;
    ASSERT_EQ(nothing.LoadFile(empty.c_str(), false), 0);
    EXPECT_EQ(nothing.Size(), 0);
    ASSERT_EQ(nothing.LoadFile(empty.c_str(), true), 0);
    EXPECT_EQ(nothing.Size(), 1);
    EXPECT_EQ(nothing.Data()[0], 0);
}

TEST(PBufferTest, LoadFileFailureKeepsTheBuffer)
{
    TempFolder folder;
    const std::string missing = folder.Path("missing.bin");
    const char* cases[] = {missing.c_str(), folder.Folder().c_str(), "", nullptr};
    for (const char* path : cases) {
        SCOPED_TRACE(path != nullptr ? path : "(null)");
        PBuffer target;
        FillTarget(target);
        const Snapshot before(target);
        EXPECT_EQ(target.LoadFile(path, true), -1);
        EXPECT_TRUE(Snapshot(target) == before);
    }
}

TEST(PBufferTest, SaveFileWritesThePositionNotTheSize)
{
    TempFolder folder;
    const std::string path = folder.Path("saved.bin");
    WriteFile(path, "an older and much longer file that must not show through");
    PBuffer buffer;
    buffer.AddInt32('Sett').AddString("x");
    ASSERT_EQ(buffer.Size(), 0x4004);
    ASSERT_EQ(buffer.SaveFile(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), std::string("tteSx\0", 6));

    PBuffer loaded;
    ASSERT_EQ(loaded.LoadFile(path.c_str(), false), 0);
    EXPECT_EQ(Bytes(loaded, 6), Written(buffer));

    PBuffer empty;
    ASSERT_EQ(empty.SaveFile(path.c_str()), 0);
    EXPECT_EQ(ReadFile(path), "");
}

TEST(PBufferTest, SaveFileRefusesWhatCannotBeCreated)
{
    TempFolder folder;
    PBuffer buffer;
    buffer.AddInt32(1);
    EXPECT_EQ(buffer.SaveFile(folder.Folder().c_str()), -1);
    EXPECT_EQ(buffer.SaveFile(folder.Path("no/such/folder.bin").c_str()), -1);
    EXPECT_EQ(buffer.SaveFile(""), -1);
}

TEST(PBufferTest, FilePathsMaySeparateFoldersWithBackslashes)
{
    TempFolder folder;
    ASSERT_EQ(mkdir(folder.Path("Settings").c_str(), 0755), 0);
    const std::string windowsStyle = folder.Folder() + "\\Settings\\settings";
    PBuffer buffer;
    buffer.AddString("value");
    ASSERT_EQ(buffer.SaveFile(windowsStyle.c_str()), 0);
    EXPECT_EQ(ReadFile(folder.Path("Settings/settings")), std::string("value\0", 6));
    PBuffer loaded;
    EXPECT_EQ(loaded.LoadFile(windowsStyle.c_str(), false), 0);
    EXPECT_EQ(loaded.Size(), 6);
}
