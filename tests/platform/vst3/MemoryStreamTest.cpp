// The memory stream behind state saving and restoring: reads and writes at the position,
// seeks from each origin, and arguments that must fail without moving anything.
#include "platform/vst3/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/vst3/Events.h"

using namespace vst3;

namespace {

std::string Contents(const MemoryStream& stream)
{
    return std::string(reinterpret_cast<const char*>(stream.Data()), size_t(stream.Size()));
}

} // namespace

TEST(MemoryStreamTest, WritesThenReadsBack)
{
    MemoryStream stream;
    char text[] = "Kvr2state";
    int32 written = -1;
    ASSERT_EQ(stream.write(text, 9, &written), kResultOk);
    EXPECT_EQ(written, 9);
    EXPECT_EQ(stream.Size(), 9);

    int64 position = -1;
    ASSERT_EQ(stream.seek(0, IBStream::kIBSeekSet, &position), kResultOk);
    EXPECT_EQ(position, 0);

    char bytes[16] = {};
    int32 read = -1;
    ASSERT_EQ(stream.read(bytes, 4, &read), kResultOk);
    EXPECT_EQ(read, 4);
    EXPECT_EQ(std::string(bytes, 4), "Kvr2");

    // Asking for more than is left gives what is left, then nothing.
    ASSERT_EQ(stream.read(bytes, 16, &read), kResultOk);
    EXPECT_EQ(read, 5);
    EXPECT_EQ(std::string(bytes, 5), "state");
    ASSERT_EQ(stream.read(bytes, 16, &read), kResultOk);
    EXPECT_EQ(read, 0);
    ASSERT_EQ(stream.tell(&position), kResultOk);
    EXPECT_EQ(position, 9);

    // The out-parameters may be null.
    EXPECT_EQ(stream.seek(0, IBStream::kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(stream.read(bytes, 2, nullptr), kResultOk);
    EXPECT_EQ(stream.Position(), 2);
}

TEST(MemoryStreamTest, OverwritesInPlaceAndFillsSeekGapsWithZeros)
{
    MemoryStream stream("abcdef", 6);
    char patch[] = "XY";
    ASSERT_EQ(stream.seek(2, IBStream::kIBSeekSet, nullptr), kResultOk);
    ASSERT_EQ(stream.write(patch, 2, nullptr), kResultOk);
    EXPECT_EQ(Contents(stream), "abXYef");

    ASSERT_EQ(stream.seek(2, IBStream::kIBSeekEnd, nullptr), kResultOk);
    EXPECT_EQ(stream.Position(), 8);
    EXPECT_EQ(stream.Size(), 6); // a seek alone does not grow the stream
    char bytes[4];
    int32 read = -1;
    EXPECT_EQ(stream.read(bytes, 4, &read), kResultOk);
    EXPECT_EQ(read, 0);

    ASSERT_EQ(stream.write(patch, 1, nullptr), kResultOk);
    EXPECT_EQ(Contents(stream), std::string("abXYef\0\0X", 9));
}

TEST(MemoryStreamTest, SeekOrigins)
{
    MemoryStream stream("0123456789", 10);
    const struct {
        const char* name;
        int64 offset;
        int32 mode;
        int64 expected;
    } cases[] = {
        {"set", 4, IBStream::kIBSeekSet, 4},
        {"forward from current", 3, IBStream::kIBSeekCur, 7},
        {"back from current", -5, IBStream::kIBSeekCur, 2},
        {"back from the end", -1, IBStream::kIBSeekEnd, 9},
        {"the end", 0, IBStream::kIBSeekEnd, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int64 result = -1;
        ASSERT_EQ(stream.seek(c.offset, c.mode, &result), kResultOk);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(stream.Position(), c.expected);
    }
}

TEST(MemoryStreamTest, BadArgumentsChangeNothing)
{
    constexpr int64 kMax = 64;
    MemoryStream stream("0123456789", 10, kMax);
    ASSERT_EQ(stream.seek(5, IBStream::kIBSeekSet, nullptr), kResultOk);
    char buffer[8];

    const struct {
        const char* name;
        tresult (*call)(MemoryStream&, char*);
        tresult expected;
    } cases[] = {
        {"negative read", [](MemoryStream& s, char* b) { return s.read(b, -1, nullptr); },
         kInvalidArgument},
        {"read into null", [](MemoryStream& s, char*) { return s.read(nullptr, 4, nullptr); },
         kInvalidArgument},
        {"negative write", [](MemoryStream& s, char* b) { return s.write(b, -1, nullptr); },
         kInvalidArgument},
        {"write from null", [](MemoryStream& s, char*) { return s.write(nullptr, 4, nullptr); },
         kInvalidArgument},
        {"seek before the start",
         [](MemoryStream& s, char*) { return s.seek(-6, IBStream::kIBSeekCur, nullptr); },
         kInvalidArgument},
        {"seek past the maximum",
         [](MemoryStream& s, char*) { return s.seek(kMax + 1, IBStream::kIBSeekSet, nullptr); },
         kInvalidArgument},
        {"seek that overflows",
         [](MemoryStream& s, char*) {
             return s.seek(std::numeric_limits<int64>::max(), IBStream::kIBSeekCur, nullptr);
         },
         kInvalidArgument},
        {"unknown seek mode", [](MemoryStream& s, char*) { return s.seek(0, 3, nullptr); },
         kInvalidArgument},
        {"tell into null", [](MemoryStream& s, char*) { return s.tell(nullptr); },
         kInvalidArgument},
        {"negative size", [](MemoryStream& s, char*) { return s.setStreamSize(-1); },
         kInvalidArgument},
        {"size past the maximum", [](MemoryStream& s, char*) { return s.setStreamSize(kMax + 1); },
         kOutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(stream, buffer), c.expected);
        EXPECT_EQ(Contents(stream), "0123456789");
        EXPECT_EQ(stream.Position(), 5);
    }

    // A write that would pass the maximum writes nothing and says so.
    ASSERT_EQ(stream.seek(kMax - 2, IBStream::kIBSeekSet, nullptr), kResultOk);
    int32 written = -1;
    EXPECT_EQ(stream.write(buffer, 4, &written), kOutOfMemory);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(stream.write(buffer, 2, &written), kResultOk);
    EXPECT_EQ(stream.Size(), kMax);

    // The zero counts report zero.
    int32 read = -1;
    EXPECT_EQ(stream.read(nullptr, 0, &read), kResultOk);
    EXPECT_EQ(read, 0);
}

TEST(MemoryStreamTest, SizeableAndInterfaces)
{
    auto* stream = new MemoryStream("abcdef", 6);
    InterfacePtr<IBStream> owner = InterfacePtr<IBStream>::Adopt(stream); // the creator's
    int64 size = -1;
    ASSERT_EQ(stream->getStreamSize(size), kResultOk);
    EXPECT_EQ(size, 6);
    ASSERT_EQ(stream->seek(5, IBStream::kIBSeekSet, nullptr), kResultOk);
    ASSERT_EQ(stream->setStreamSize(3), kResultOk);
    EXPECT_EQ(Contents(*stream), "abc");
    EXPECT_EQ(stream->Position(), 5);

    InterfacePtr<ISizeableStream> asSizeable = QueryInterface<ISizeableStream>(owner.Get());
    InterfacePtr<FUnknown> asUnknown = QueryInterface<FUnknown>(owner.Get());
    InterfacePtr<IBStream> asStream = QueryInterface<IBStream>(asSizeable.Get());
    EXPECT_EQ(asStream.Get(), static_cast<IBStream*>(stream));
    EXPECT_EQ(asSizeable.Get(), static_cast<ISizeableStream*>(stream));
    EXPECT_EQ(asUnknown.Get(), static_cast<FUnknown*>(static_cast<IBStream*>(stream)));
    EXPECT_FALSE(QueryInterface<IEventList>(owner.Get()));

    // The creator's reference and the three above.
    EXPECT_EQ(stream->addRef(), 5u);
    EXPECT_EQ(stream->release(), 4u);
}

TEST(MemoryStreamTest, HeapStreamGoesWithItsLastRelease)
{
    auto* stream = new MemoryStream;
    InterfacePtr<IBStream> held = InterfacePtr<IBStream>::Share(stream);
    EXPECT_EQ(stream->release(), 1u); // the creator lets go; `held` keeps it alive
    char byte = 'x';
    EXPECT_EQ(held->write(&byte, 1, nullptr), kResultOk);
    held.Reset(); // deletes it; AddressSanitizer reports a leak otherwise
}
