// UTF-8 to UTF-16 and back at the interface, with the fields hosts and plug-ins fill to the
// last unit, cut in the middle of a character, or fill with malformed text.
#include "platform/vst3/Strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace vst3;

namespace {

std::u16string ToUTF16(const std::string& text, int32 capacity = 256)
{
    std::u16string target(size_t(capacity), u'\x7777');
    UTF8ToUTF16(text.data(), text.size(), target.data(), capacity);
    return target.substr(0, std::char_traits<char16_t>::length(target.c_str()));
}

} // namespace

TEST(UTF16ConversionTest, RoundTripsEveryPlane)
{
    const char* texts[] = {
        "",
        "MIDI Out 16 (241-256)",
        ("Stra\xC3\x9F"
         "e"),                   // U+00DF
        "\xE2\x82\xAC 5",        // U+20AC
        "\xEF\xBF\xBD",          // U+FFFD itself
        "\xF0\x9F\x8E\xB9 keys", // U+1F3B9, a surrogate pair
        "\xF4\x8F\xBF\xBF",      // U+10FFFF, the last code point
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        String128 field;
        ASSERT_TRUE(SetUTF16(field, text));
        EXPECT_EQ(UTF16FieldToUTF8(field), text);
    }

    String128 pair;
    SetUTF16(pair, "\xF0\x9F\x8E\xB9");
    EXPECT_EQ(pair[0], 0xD83C);
    EXPECT_EQ(pair[1], 0xDFB9);
    EXPECT_EQ(pair[2], 0);
}

TEST(UTF16ConversionTest, MalformedUTF8BecomesReplacementCharacters)
{
    const struct {
        const char* name;
        std::string text;
        std::u16string expected;
    } cases[] = {
        {"stray continuation", "a\x80z", u"a\uFFFDz"},
        {"lead without continuation", "a\xC3z", u"a\uFFFDz"},
        // One U+FFFD for each byte that begins no whole sequence, as the framework's
        // codec converts every other text.
        {"truncated three-byte sequence, one per byte", "a\xE2\x82z", u"a\uFFFD\uFFFDz"},
        {"truncated at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
        {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", u"\uFFFD"},
        {"stops at an embedded zero", std::string("ab\0cd", 5), u"ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToUTF16(c.text), c.expected);
    }
}

TEST(UTF16ConversionTest, CutsAtACodePointAndAlwaysTerminates)
{
    const struct {
        const char* name;
        std::string text;
        int32 capacity;
        std::u16string expected;
        bool fits;
    } cases[] = {
        {"exact fit", "abc", 4, u"abc", true},
        {"one unit short", "abcd", 4, u"abc", false},
        {"pair does not split", "ab\xF0\x9F\x8E\xB9", 4, u"ab", false},
        {"pair fits", "ab\xF0\x9F\x8E\xB9", 5, u"ab\U0001F3B9", true},
        {"capacity one", "abc", 1, u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string target(size_t(c.capacity) + 1, u'\x7777'); // one guard unit
        EXPECT_EQ(UTF8ToUTF16(c.text.data(), c.text.size(), target.data(), c.capacity), c.fits);
        EXPECT_EQ(std::u16string(target.c_str()), c.expected);
        EXPECT_EQ(target[size_t(c.capacity)], u'\x7777');
    }

    char16 untouched = u'x';
    EXPECT_FALSE(UTF8ToUTF16("a", &untouched, 0));
    EXPECT_TRUE(UTF8ToUTF16(nullptr, &untouched, 0));
    EXPECT_EQ(untouched, u'x');
}

TEST(UTF16ConversionTest, ReadsUnterminatedAndMalformedUTF16)
{
    // A name filled to its last unit has no closing zero.
    char16 full[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(UTF16ToUTF8(full, 4), "abcd");
    EXPECT_EQ(UTF16FieldToUTF8(full), "abcd");
    EXPECT_EQ(UTF16Length(full, 4), 4);
    EXPECT_EQ(UTF16Length(full, 2), 2);

    const struct {
        const char* name;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"lone high surrogate", u"a\xD83Cz", "a\xEF\xBF\xBDz"},
        {"lone low surrogate", u"a\xDFB9z", "a\xEF\xBF\xBDz"},
        {"high surrogate at the end", u"a\xD83C", "a\xEF\xBF\xBD"},
        {"reversed pair", u"\xDFB9\xD83C", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UTF16ToUTF8(c.text.data(), int32(c.text.size())), c.expected);
    }

    // A pair cut by the count is a lone surrogate, not a read past the count.
    const char16 pair[2] = {0xD83C, 0xDFB9};
    EXPECT_EQ(UTF16ToUTF8(pair, 1), "\xEF\xBF\xBD");
    EXPECT_EQ(UTF16ToUTF8(nullptr, 5), "");
}

TEST(UTF16ConversionTest, UTF8TargetCutsAtACodePoint)
{
    const char16 text[] = u"a\u00DF\u20AC\U0001F3B9"; // 1 + 2 + 3 + 4 bytes
    const struct {
        int32 capacity;
        std::string expected;
        bool fits;
    } cases[] = {
        {1, "", false},
        {2, "a", false},
        {3, "a", false},
        {4, "a\xC3\x9F", false},
        {6, "a\xC3\x9F", false},
        {7, "a\xC3\x9F\xE2\x82\xAC", false},
        {10, "a\xC3\x9F\xE2\x82\xAC", false},
        {11, "a\xC3\x9F\xE2\x82\xAC\xF0\x9F\x8E\xB9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::string target(size_t(c.capacity) + 1, '#');
        EXPECT_EQ(UTF16ToUTF8(text, 5, target.data(), c.capacity), c.fits);
        EXPECT_EQ(std::string(target.c_str()), c.expected);
        EXPECT_EQ(target[size_t(c.capacity)], '#');
    }
}

TEST(UTF16ConversionTest, FixedEightBitFields)
{
    const struct {
        const char* name;
        const char* text;
        std::string expected;
        bool fits;
    } cases[] = {
        {"fits", "Quen", "Quen", true},
        {"exact fit", "1234567", "1234567", true},
        {"cut", "123456789", "1234567", false},
        {"cut before a two-byte character", "123456\xC3\x9F", "123456", false},
        {"cut before a four-byte character", "1234\xF0\x9F\x8E\xB9", "1234", false},
        {"null is empty", nullptr, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char field[8];
        std::memset(field, '#', sizeof(field));
        EXPECT_EQ(SetUTF8(field, c.text), c.fits);
        EXPECT_EQ(UTF8FieldToString(field), c.expected);
    }

    const char full[4] = {'a', 'b', 'c', 'd'}; // no closing zero
    EXPECT_EQ(UTF8FieldToString(full), "abcd");
    EXPECT_EQ(UTF8FromField(nullptr, 4), "");
}
