#include "framework/UTF16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The sizing functions must agree with the converters, or callers size buffers wrong.
TEST(UTF16Test, SizesMatchTheConversions)
{
    const char* texts[] = {
        "", "ascii", "\xC3\xA9", "\xE2\x99\xAF", "\xF0\x9D\x84\x9E", "\xC3", "\xED\xA0\x80",
        "\xF0\x9D\x84", ("a\xFF\xFE" "b"), "\xE0\x80\x80", "\xF4\x8F\xBF\xBF",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const int32 length = int32(std::strlen(text));
        char16_t wide[64];
        const int32 units = UTF8ToUTF16(text, length, wide);
        EXPECT_EQ(units, UTF16LengthOfUTF8(text, length));
        EXPECT_LE(units, length);
        char back[256];
        const int32 bytes = UTF16ToUTF8(wide, units, back);
        EXPECT_EQ(bytes, UTF8LengthOfUTF16(wide, units));
        EXPECT_LE(bytes, 3 * units);
    }
}

// A length that ends inside a sequence never lets the decoder look at the bytes behind it.
TEST(UTF16Test, LengthEndsTheInput)
{
    const char text[] = "\xE2\x99\xAF";
    char16_t wide[4] = {};
    EXPECT_EQ(UTF8ToUTF16(text, 2, wide), 2);
    EXPECT_EQ(wide[0], kReplacementCharacter);
    EXPECT_EQ(wide[1], kReplacementCharacter);

    const char16_t pair[] = u"\U0001D11E";
    char out[8] = {};
    EXPECT_EQ(UTF16ToUTF8(pair, 1, out), 3);    // the high half alone
    EXPECT_EQ(std::string(out, 3), "\xEF\xBF\xBD");
}

// With a capacity the conversion stops before the first code point that does not fit whole,
// and says how far it read.
TEST(UTF16Test, CapacityStopsOnACodePoint)
{
    const char text[] = "a\xF0\x9D\x84\x9E" "b";   // a, U+1D11E (a surrogate pair), b
    const struct {
        int32 capacity;
        int32 units;
        int32 bytesRead;
    } toWide[] = {{0, 0, 0}, {1, 1, 1}, {2, 1, 1}, {3, 3, 5}, {4, 4, 6}, {9, 4, 6}};
    for (const auto& c : toWide) {
        SCOPED_TRACE(c.capacity);
        char16_t wide[8] = {};
        int32 read = -1;
        EXPECT_EQ(UTF8ToUTF16(text, 6, wide, c.capacity, &read), c.units);
        EXPECT_EQ(read, c.bytesRead);
    }

    const char16_t wide[] = u"a\u00E9\U0001D11E";   // 1, 2 and 4 bytes
    const struct {
        int32 capacity;
        int32 bytes;
        int32 unitsRead;
    } toUTF8[] = {{0, 0, 0}, {2, 1, 1}, {3, 3, 2}, {6, 3, 2}, {7, 7, 4}};
    for (const auto& c : toUTF8) {
        SCOPED_TRACE(c.capacity);
        char out[8] = {};
        int32 read = -1;
        EXPECT_EQ(UTF16ToUTF8(wide, 4, out, c.capacity, &read), c.bytes);
        EXPECT_EQ(read, c.unitsRead);
    }
}
