#include "framework/PString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/TArray.h"
#include "framework/TObjectList.h"

namespace {

std::string Repeat(char character, int32 count)
{
    return std::string(size_t(count), character);
}

std::u16string Wide(const PString& text)
{
    PString copy(text);
    return std::u16string(copy.ToWide());
}

}  // namespace

// ---- Storage -------------------------------------------------------------------------------

TEST(PStringTest, NewStringIsAllZeroBytes)
{
    PString text;
    uint8 bytes[16];
    std::memcpy(bytes, &text, sizeof(bytes));
    for (uint8 byte : bytes)
        EXPECT_EQ(byte, 0);
    EXPECT_STREQ(text.String(), "");
    EXPECT_EQ(text.Length(), 0);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(PStringTest, FourteenCharactersStayInline)
{
    PString text;
    text.SetTo(Repeat('x', 14).c_str());
    EXPECT_FALSE(text.IsOnHeap());
    EXPECT_EQ(text.Length(), 14);

    text.SetTo(Repeat('y', 15).c_str());
    EXPECT_TRUE(text.IsOnHeap());
    EXPECT_EQ(text.HeapSize(), 16u);
    EXPECT_EQ(std::string(text.String()), Repeat('y', 15));

    text.SetTo("short");
    EXPECT_FALSE(text.IsOnHeap());
    EXPECT_STREQ(text.String(), "short");
}

TEST(PStringTest, SetToWithLengthTakesAtMostThatMany)
{
    PString text;
    text.SetTo("abcdef", 3);
    EXPECT_STREQ(text.String(), "abc");
    EXPECT_FALSE(text.IsOnHeap());

    PString wasLong;
    wasLong.SetTo(Repeat('z', 40).c_str());
    wasLong.SetTo("abcdef", 3);
    EXPECT_STREQ(wasLong.String(), "abc");
    EXPECT_FALSE(wasLong.IsOnHeap());

    // A length past the source's terminator still sizes the block by the length.
    PString sized;
    sized.SetTo("ab", 20);
    EXPECT_STREQ(sized.String(), "ab");
    EXPECT_TRUE(sized.IsOnHeap());
    EXPECT_EQ(sized.HeapSize(), 21u);

    PString none;
    none.SetTo("abc", 0);
    EXPECT_STREQ(none.String(), "");
}

TEST(PStringTest, SetToOwnTailKeepsTheBlock)
{
    PString text;
    text.SetTo("0123456789abcdefghij");
    const char* block = text.String();
    const uint32 size = text.HeapSize();

    text.SetTo(text.CharPtrAt(10));
    EXPECT_STREQ(text.String(), "abcdefghij");
    EXPECT_EQ(text.String(), block);
    EXPECT_EQ(text.HeapSize(), size);

    text.SetTo(text.CharPtrAt(2), 3);
    EXPECT_STREQ(text.String(), "cde");
    EXPECT_EQ(text.String(), block);

    // The very start of the block with a length cuts the text there.
    text.SetTo(text.String(), 1);
    EXPECT_STREQ(text.String(), "c");
}

TEST(PStringTest, SetToOwnInlineTail)
{
    PString text;
    text.SetTo("chord name");
    text.SetTo(text.CharPtrAt(6));
    EXPECT_STREQ(text.String(), "name");
}

// Every short length, copied from outside and from the string's own inline text (a tail
// that overlaps where it lands), with and without a known length, into the plain inline room
// and the wider one of a PInlineString: the text, its length and where it lives.
TEST(PStringTest, ShortCopiesOfEveryLengthAndOverlap)
{
    const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    for (int32 length = 0; length <= 40; length++) {
        const std::string expected = source.substr(0, size_t(length));
        for (int32 way = 0; way < 3; way++) {
            PString plain;
            PInlineString<1> wide;
            for (PString* text : {&plain, static_cast<PString*>(&wide)}) {
                if (way == 0)
                    text->SetTo(expected.c_str());
                else if (way == 1)
                    text->SetTo(source.c_str(), length);
                else
                    text->SetToBytes(source.c_str(), length);
                SCOPED_TRACE(testing::Message() << "length " << length << " way " << way);
                EXPECT_EQ(std::string(text->String()), expected);
                EXPECT_EQ(text->Length(), length);
                EXPECT_EQ(text->IsOnHeap(), length >= text->InlineRoom());
                EXPECT_TRUE(text->HoldsTrueLength());
            }
        }
        // Own inline tails: the bytes from `skip` on slide to the front.
        for (int32 skip = 1; skip < length && length < PInlineString<1>().InlineRoom(); skip++) {
            PInlineString<1> text;
            text.SetTo(expected.c_str());
            const int32 rest = length - skip;
            if (skip % 2 == 0)
                text.SetTo(text.CharPtrAt(skip));
            else
                text.SetToBytes(text.CharPtrAt(skip), rest);
            EXPECT_EQ(std::string(text.String()), expected.substr(size_t(skip)))
                << "length " << length << " skip " << skip;
            EXPECT_EQ(text.Length(), rest);
        }
    }
    // A known length past the terminator still sizes a heap block by the length.
    PString sized;
    sized.SetTo("ab", 20);
    EXPECT_EQ(sized.HeapSize(), 21u);
    PString exact;
    exact.SetToBytes(source.c_str(), 20);
    EXPECT_EQ(exact.HeapSize(), 21u);
    EXPECT_EQ(std::string(exact.String()), source.substr(0, 20));
}

TEST(PStringTest, BorrowedStringsNeverOwnTheirText)
{
    char buffer[] = "borrowed text";
    PString borrowed(buffer);
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_EQ(borrowed.String(), buffer);

    PString copy(borrowed);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_NE(copy.String(), buffer);
    EXPECT_STREQ(copy.String(), "borrowed text");

    borrowed = "replacement, long enough for the heap";
    EXPECT_FALSE(borrowed.IsBorrowed());
    EXPECT_STREQ(buffer, "borrowed text");
    EXPECT_STREQ(borrowed.String(), "replacement, long enough for the heap");

    PString null(static_cast<const char*>(nullptr));
    EXPECT_FALSE(null.IsBorrowed());
    EXPECT_STREQ(null.String(), "");
}

TEST(PStringTest, AppendingToABorrowedStringCopiesFirst)
{
    char buffer[] = "base";
    PString borrowed(buffer);
    borrowed += "-tail";
    EXPECT_STREQ(borrowed.String(), "base-tail");
    EXPECT_FALSE(borrowed.IsBorrowed());
    EXPECT_STREQ(buffer, "base");

    PString other(buffer);
    other += 'x';
    EXPECT_STREQ(other.String(), "basex");
    EXPECT_STREQ(buffer, "base");
}

TEST(PStringTest, MovingTakesTheBlockAndEmptiesTheSource)
{
    PString source;
    source.SetTo("a text that needs a heap block");
    const char* block = source.String();

    PString moved(std::move(source));
    EXPECT_EQ(moved.String(), block);
    EXPECT_STREQ(source.String(), "");
    EXPECT_FALSE(source.IsOnHeap());

    PString target;
    target.SetTo("old text, also long enough for the heap");
    target = std::move(moved);
    EXPECT_EQ(target.String(), block);
    EXPECT_STREQ(moved.String(), "");

    PString inlineSource;
    inlineSource.SetTo("tiny");
    PString fromInline(std::move(inlineSource));
    EXPECT_STREQ(fromInline.String(), "tiny");
    EXPECT_FALSE(fromInline.IsOnHeap());

    const char* literal = "view";
    PString borrowed(literal);
    PString fromBorrowed(std::move(borrowed));
    EXPECT_TRUE(fromBorrowed.IsBorrowed());
    EXPECT_EQ(fromBorrowed.String(), literal);
    EXPECT_FALSE(borrowed.IsBorrowed());
}

TEST(PStringTest, AssigningAViewOfItsOwnText)
{
    PString text;
    text.SetTo("0123456789abcdefghij");
    PString view(text.CharPtrAt(10));
    text = std::move(view);
    EXPECT_STREQ(text.String(), "abcdefghij");
    EXPECT_STREQ(view.String(), "");

    PString again;
    again.SetTo("0123456789abcdefghij");
    again = PString(again.CharPtrAt(12));
    EXPECT_STREQ(again.String(), "cdefghij");
}

TEST(PStringTest, AssignmentCopiesAndIgnoresSelf)
{
    PString a;
    a.SetTo("some longer text for the heap");
    PString b;
    b = a;
    EXPECT_STREQ(b.String(), a.String());
    EXPECT_NE(b.String(), a.String());

    PString& alias = b;
    b = alias;
    EXPECT_STREQ(b.String(), "some longer text for the heap");

    b = static_cast<const char*>(nullptr);
    EXPECT_STREQ(b.String(), "");
}

// ---- Extra inline blocks -------------------------------------------------------------------

TEST(PStringTest, InlineBlocksWidenTheInlineRoom)
{
    PInlineString<1> one;
    EXPECT_EQ(one.InlineBlocks(), 1);
    one.SetTo(Repeat('a', 30).c_str());
    EXPECT_FALSE(one.IsOnHeap());
    EXPECT_EQ(std::string(one.String()), Repeat('a', 30));
    one.SetTo(Repeat('b', 31).c_str());
    EXPECT_TRUE(one.IsOnHeap());
    EXPECT_EQ(one.HeapSize(), 32u);

    PInlineString<7> seven;
    seven.SetTo(Repeat('c', 126).c_str());
    EXPECT_FALSE(seven.IsOnHeap());
    seven += 'd';
    EXPECT_TRUE(seven.IsOnHeap());
    EXPECT_EQ(std::string(seven.String()), Repeat('c', 126) + "d");

    // The room belongs to the storage: a copy is a plain string.
    PInlineString<1> text;
    text.SetWithInlineBlock(Repeat('e', 20).c_str());
    EXPECT_FALSE(text.IsOnHeap());
    PString copy(text);
    EXPECT_EQ(copy.InlineBlocks(), 0);
    EXPECT_TRUE(copy.IsOnHeap());
    EXPECT_EQ(std::string(copy.String()), Repeat('e', 20));
}

TEST(PStringTest, MoveAssignmentKeepsTheTargetsBlockCount)
{
    PInlineString<1> target;
    PString source;
    source.SetTo("short");
    target = std::move(source);
    EXPECT_EQ(target.InlineBlocks(), 1);
    EXPECT_STREQ(target.String(), "short");

    PString plain;
    PInlineString<1> wide;
    wide.SetTo(Repeat('f', 25).c_str());
    plain = std::move(wide);
    EXPECT_EQ(plain.InlineBlocks(), 0);
    EXPECT_EQ(std::string(plain.String()), Repeat('f', 25));
    EXPECT_EQ(wide.InlineBlocks(), 1);
}

TEST(PStringTest, InlineStringsInsideARecord)
{
    struct Record {
        int32 before = 0x11111111;
        PInlineString<2> name;
        int32 after = 0x22222222;
    };
    Record record;
    record.name = Repeat('g', 46).c_str();
    EXPECT_FALSE(record.name.IsOnHeap());
    EXPECT_EQ(record.before, 0x11111111);
    EXPECT_EQ(record.after, 0x22222222);
    EXPECT_EQ(std::string(record.name.String()), Repeat('g', 46));
    EXPECT_EQ(static_cast<const void*>(record.name.String()),
              reinterpret_cast<const char*>(&record.name) + 1);
}

// ---- Access --------------------------------------------------------------------------------

TEST(PStringTest, CharPtrAtClampsIndex)
{
    PString text("chord");
    const struct {
        int32 index;
        char expected;
    } cases[] = {
        {-5, 'c'}, {0, 'c'}, {4, 'd'}, {5, '\0'}, {8, 'd'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(*text.CharPtrAt(c.index), c.expected);
    }
    PString empty;
    EXPECT_EQ(*empty.CharPtrAt(3), '\0');
    EXPECT_EQ(empty.CharPtrAt(3), empty.String());
}

TEST(PStringTest, StartsWithAndEndsWith)
{
    PString text("Chord Progression");
    const struct {
        const char* argument;
        bool starts;
        bool ends;
    } cases[] = {
        {"Chord", true, false},
        {"Progression", false, true},
        {"Chord Progression", true, true},
        {"chord", false, false},
        {"", false, false},
        {nullptr, false, false},
        {"Chord Progressions", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument != nullptr ? c.argument : "(null)");
        EXPECT_EQ(text.StartsWith(c.argument), c.starts);
        EXPECT_EQ(text.EndsWith(c.argument), c.ends);
    }
}

TEST(PStringTest, Comparison)
{
    PString a("abc");
    PString b;
    b.SetTo("abc");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE(a != "abd");
    EXPECT_TRUE(PString() == static_cast<const char*>(nullptr));
    EXPECT_TRUE(PString("abc") < PString("abd"));
}

// ---- Appending -----------------------------------------------------------------------------

TEST(PStringTest, AppendingCharactersReservesAhead)
{
    PString text;
    for (int32 i = 0; i < 14; i++)
        text += 'a';
    EXPECT_FALSE(text.IsOnHeap());
    text += 'b';
    EXPECT_TRUE(text.IsOnHeap());
    EXPECT_EQ(text.HeapSize(), 14u + 129u);
    // The 15th character reallocated; the next reallocation comes 128 characters later. (It
    // may grow the block where it lies, so the new size shows it, not the block's address.)
    const char* block = text.String();
    for (int32 i = 0; i < 127; i++)
        text += 'c';
    EXPECT_EQ(text.String(), block);
    EXPECT_EQ(text.Length(), 142);
    EXPECT_EQ(text.HeapSize(), 14u + 129u);
    text += 'd';
    EXPECT_EQ(text.HeapSize(), 142u + 129u);
    EXPECT_EQ(std::string(text.String()), Repeat('a', 14) + "b" + Repeat('c', 127) + "d");
}

// An inline text finds its end by its first zero byte, whatever stale text lies behind it:
// every inline length, shortened from a full text or cut through CharPtrAt, appends right.
TEST(PStringTest, AppendingCharactersToInlineTextOfEveryLength)
{
    const std::string full = "abcdefghijklmn";
    for (size_t length = 0; length <= full.size(); length++) {
        for (int32 way = 0; way < 2; way++) {
            PString text;
            text.SetTo(full.c_str());
            if (way == 0)
                text.SetTo(full.c_str(), int32(length));
            else
                *text.CharPtrAt(int32(length)) = '\0';
            ASSERT_FALSE(text.IsOnHeap());
            std::string expected = full.substr(0, length);
            for (int32 i = 0; i < 20; i++) {
                text += char('A' + i);
                expected += char('A' + i);
                ASSERT_TRUE(text.HoldsTrueLength()) << length << " " << way << " " << i;
                ASSERT_EQ(std::string(text.String()), expected) << length << " " << way;
                ASSERT_EQ(text.Length(), int32(expected.size()));
                ASSERT_EQ(text.IsOnHeap(), expected.size() > 14);
            }
        }
    }
}

TEST(PStringTest, AppendingACharacterInlineChangesOnlyItsTwoBytes)
{
    // Stale bytes behind the terminator (a shorter text set over a longer one) stay as they
    // were; only the character and the new terminator are written.
    const std::string full = "abcdefghijklmn";
    for (size_t length = 0; length < full.size(); length++) {
        PString text;
        text.SetTo(full.c_str());
        *text.CharPtrAt(int32(length)) = '\0';
        unsigned char before[sizeof(PString)];
        std::memcpy(before, &text, sizeof(before));
        text += 'Z';
        unsigned char after[sizeof(PString)];
        std::memcpy(after, &text, sizeof(after));
        before[1 + length] = 'Z';
        before[2 + length] = 0;
        EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0) << length;
    }
}

TEST(PStringTest, AppendingTextsAllocatesExactly)
{
    PString text;
    text += "0123456789";
    text += "abcd";
    EXPECT_FALSE(text.IsOnHeap());
    text += "e";
    EXPECT_TRUE(text.IsOnHeap());
    EXPECT_EQ(text.HeapSize(), 16u);

    // A heap text joined with a string moves to a new exact block every time.
    PString tail("xy");
    const char* block = text.String();
    text += tail;
    EXPECT_EQ(text.HeapSize(), 18u);
    EXPECT_NE(text.String(), block);
    EXPECT_STREQ(text.String(), "0123456789abcdexy");

    text += static_cast<const char*>(nullptr);
    text += "";
    text += PString();
    EXPECT_STREQ(text.String(), "0123456789abcdexy");
}

TEST(PStringTest, AppendingItself)
{
    PString text;
    text.SetTo("abcdefgh");
    text += text;
    EXPECT_STREQ(text.String(), "abcdefghabcdefgh");
    text += text.String();
    EXPECT_STREQ(text.String(), "abcdefghabcdefghabcdefghabcdefgh");
    text.AppendN(text.String(), 4);
    EXPECT_STREQ(text.String(), "abcdefghabcdefghabcdefghabcdefghabcd");
}

namespace {

// The starting storages a text built by appending can have.
enum class Start { kEmpty, kInline, kExtraBlock, kBorrowed, kHeap, kHeapForgotten };

// Sets `text` (a PInlineString<1>, so that the extra block can be used) to the start's text
// and returns that text.
std::string SetUpStart(PInlineString<1>& text, Start start)
{
    switch (start) {
    case Start::kEmpty:
        text = PString();
        return "";
    case Start::kInline:
        text = "inline";
        return "inline";
    case Start::kExtraBlock:
        text.SetWithInlineBlock("in the extra block");
        return "in the extra block";
    case Start::kBorrowed:
        text = PString("borrowed text");
        return "borrowed text";
    case Start::kHeap:
        text = "a text too long to stay inline";
        return "a text too long to stay inline";
    case Start::kHeapForgotten:
        text = "a heap text written through";
        *text.CharPtrAt(0) = 'A'; // forgets the kept length
        return "A heap text written through";
    }
    return "";
}

} // namespace

// Words appended one by one, from every storage a text can start in: after each word the text
// is the words joined, and the block is replaced a logarithmic number of times as it grows,
// not on every word.
TEST(PStringTest, AppendingWordsGrowsTheBlockAhead)
{
    const char* const words[] = {"Cmaj7", " ", "Dm7", " | ", "G7sus4", "  ", "x"};
    for (const Start start : {Start::kEmpty, Start::kInline, Start::kExtraBlock, Start::kBorrowed,
                              Start::kHeap, Start::kHeapForgotten}) {
        SCOPED_TRACE(int(start));
        PInlineString<1> text;
        std::string model = SetUpStart(text, start);
        uint32 size = text.HeapSize();
        int32 growths = 0;
        for (int32 i = 0; i < 700; i++) {
            const char* word = words[i % 7];
            text += word;
            model += word;
            ASSERT_EQ(std::string(text.String()), model) << i;
            ASSERT_EQ(text.Length(), int32(model.size())) << i;
            ASSERT_TRUE(text.HoldsTrueLength()) << i;
            if (text.IsOnHeap()) {
                ASSERT_GE(text.HeapSize(), uint32(model.size() + 1)) << i;
                if (text.HeapSize() != size)
                    growths++;
                size = text.HeapSize();
            }
        }
        // About 2,800 characters: the first heap block, then doubling from at least 16 bytes.
        EXPECT_LE(growths, 10);
        EXPECT_FALSE(text.IsBorrowed());
    }
}

// A text appended to itself, as a C string and as a string, with room ahead in its block and
// without, inline and on the heap; and a C string ends at its first NUL.
TEST(PStringTest, AppendingItselfWithAndWithoutRoom)
{
    for (const Start start : {Start::kEmpty, Start::kInline, Start::kExtraBlock, Start::kBorrowed,
                              Start::kHeap, Start::kHeapForgotten}) {
        SCOPED_TRACE(int(start));
        PInlineString<1> text;
        std::string model = SetUpStart(text, start);
        for (int32 round = 0; round < 8; round++) {
            SCOPED_TRACE(round);
            if (round % 2 == 0)
                text += text.String();
            else
                text += static_cast<const PString&>(text);
            model += model;
            ASSERT_EQ(std::string(text.String()), model);
            // A word behind it gives the block room ahead for the next round.
            text += "ab\0cd";
            model += "ab";
            ASSERT_EQ(std::string(text.String()), model);
            ASSERT_TRUE(text.HoldsTrueLength());
            ASSERT_EQ(text.Length(), int32(model.size()));
        }
    }
}

TEST(PStringTest, AppendN)
{
    const struct {
        const char* text;
        int32 n;
        const char* expected;
    } cases[] = {
        {"world", 3, "hello wor"},  {"world", -1, "hello world"}, {"world", 0, "hello "},
        {"world", 99, "hello world"}, {nullptr, 3, "hello "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PString text;
        text.SetTo("hello ");
        text.AppendN(c.text, c.n);
        EXPECT_STREQ(text.String(), c.expected);
    }
}

TEST(PStringTest, JoiningGivesAnExactHeapBlock)
{
    PString a("ab");
    PString joined = a + "c";
    EXPECT_STREQ(joined.String(), "abc");
    EXPECT_TRUE(joined.IsOnHeap());
    EXPECT_EQ(joined.HeapSize(), 4u);

    PString both = a + PString("de");
    EXPECT_STREQ(both.String(), "abde");
    EXPECT_EQ(both.HeapSize(), 5u);

    PString empty = PString() + "";
    EXPECT_FALSE(empty.IsOnHeap());
    EXPECT_STREQ(empty.String(), "");
    EXPECT_STREQ((a + static_cast<const char*>(nullptr)).String(), "ab");
}

// ---- Formatting and replacement ------------------------------------------------------------

TEST(PStringTest, Format)
{
    EXPECT_STREQ(PString::Format("%d chord progressions loaded", 42).String(),
                 "42 chord progressions loaded");
    EXPECT_STREQ(PString::Format("%s-%03d", "C", 7).String(), "C-007");
    EXPECT_FALSE(PString::Format("%d", 7).IsOnHeap());

    const std::string longText = Repeat('q', 5000);
    PString rendered = PString::Format("<%s>", longText.c_str());
    EXPECT_EQ(std::string(rendered.String()), "<" + longText + ">");
    EXPECT_EQ(rendered.HeapSize(), 5003u);

    EXPECT_STREQ(PString::Format("%s", "").String(), "");
}

TEST(PStringTest, FormatThatCannotRenderGivesEmpty)
{
    // A wide character the C locale cannot encode is an encoding error.
    const wchar_t unencodable[] = {0x00E9, 0};
    EXPECT_STREQ(PString::Format("x%lsy", unencodable).String(), "");
}

TEST(PStringTest, ReplaceAll)
{
    const struct {
        const char* text;
        const char* pattern;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"aaa", "aa", "ba", "baa"},
        {"abcabc", "abc", "x", "xx"},
        {"abba", "b", "", "aa"},
        {"abba", "b", nullptr, "aa"},
        {"a.b.c", ".", "--", "a--b--c"},
        {"aaaa", "a", "aa", "aaaaaaaa"},
        {"none here", "xyz", "1", "none here"},
        {"edge", "", "1", "edge"},
        {"", "a", "b", ""},
        {"xabcx", "abc", "ABC", "xABCx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        PString text;
        text.SetTo(c.text);
        text.ReplaceAll(c.pattern, c.replacement);
        EXPECT_STREQ(text.String(), c.expected);
    }
}

TEST(PStringTest, ReplaceLeavesTheStringUnchanged)
{
    PString text;
    text.SetTo("Next Note|+1");
    PString replaced = text.Replace("|", " or ");
    EXPECT_STREQ(replaced.String(), "Next Note or +1");
    EXPECT_STREQ(text.String(), "Next Note|+1");

    // Growth far beyond the first working room.
    PString many;
    many.SetTo(Repeat('.', 3000).c_str());
    PString grown = many.Replace(".", "<dot>");
    EXPECT_EQ(grown.Length(), 15000);
    EXPECT_TRUE(grown.StartsWith("<dot><dot>"));
}

// ---- Splitting -----------------------------------------------------------------------------

namespace {

std::string Joined(const TArray<PString>& pieces)
{
    std::string result;
    for (const PString& piece : pieces)
        result += std::string("[") + piece.String() + "]";
    return result;
}

}  // namespace

TEST(PStringTest, SplitAtSpaces)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a  b", "[a][b]"},
        {" a", "[][a]"},
        {"a ", "[a]"},
        {"", ""},
        {"   ", "[]"},
        {"\"x y\" z", "[\"x y\"][z]"},
        {"\"x \\\" y\" z", "[\"x \\\" y\"][z]"},
        {"\"open quote", "[\"open quote]"},
        {"\"q\"tail more", "[\"q\"tail][more]"},
        {"mid\"dle quote\"", "[mid\"dle][quote\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PString text;
        text.SetTo(c.text);
        TArray<PString> pieces;
        text.SplitAtSpaces(pieces);
        EXPECT_EQ(Joined(pieces), c.expected);
        EXPECT_STREQ(text.String(), c.text);
    }
}

TEST(PStringTest, SplitAtSpacesAppends)
{
    TArray<PString> pieces;
    PString("one two").SplitAtSpaces(pieces);
    PString("three").SplitAtSpaces(pieces);
    EXPECT_EQ(Joined(pieces), "[one][two][three]");
}

TEST(PStringTest, SplitAtAny)
{
    PString text("a,b;;c, d");
    EXPECT_EQ(Joined(text.SplitAtAny(TArray<char>{',', ';'})), "[a][b][c][ d]");
    EXPECT_EQ(Joined(text.SplitAtAny(TArray<char>{',', ';', ' '})), "[a][b][c][d]");
    EXPECT_EQ(Joined(text.SplitAtAny(TArray<char>())), "[a,b;;c, d]");
    EXPECT_EQ(Joined(PString("").SplitAtAny(TArray<char>{','})), "");
}

TEST(PStringTest, SplitToList)
{
    PString text("Next Note|+1|+2|+3");
    TObjectList<PString*> list;
    text.SplitToList(list, '|');
    ASSERT_EQ(list.Count(), 4);
    const char* expected[] = {"Next Note", "+1", "+2", "+3"};
    for (int32 i = 0; i < 4; i++)
        EXPECT_STREQ(list.ItemAt(i)->String(), expected[i]);

    TObjectList<PString*> leading;
    PString("|x||").SplitToList(leading, '|');
    ASSERT_EQ(leading.Count(), 2);
    EXPECT_STREQ(leading.ItemAt(0)->String(), "");
    EXPECT_STREQ(leading.ItemAt(1)->String(), "x");
}

// ---- UTF-16 --------------------------------------------------------------------------------

TEST(PStringTest, ToWideAndBack)
{
    const char* texts[] = {
        "",
        "plain ASCII",
        ("C\xE2\x99\xAF" "m7 and B\xE2\x99\xAD"),         // C♯m7 and B♭
        "\xC3\xA9t\xC3\xA9",                              // été
        "clef \xF0\x9D\x84\x9E",                          // U+1D11E, a surrogate pair
        "a text that is long enough to live in a heap block of its own",
    };
    for (const char* utf8 : texts) {
        SCOPED_TRACE(utf8);
        PString text;
        text.SetTo(utf8);
        const char16_t* wide = text.ToWide();
        ASSERT_NE(wide, nullptr);
        EXPECT_TRUE(text.IsWide());
        EXPECT_TRUE(text.IsOnHeap());
        EXPECT_EQ(text.ToWide(), wide);    // already UTF-16: the same text
        const char* back = text.ToUTF8();
        EXPECT_FALSE(text.IsWide());
        EXPECT_STREQ(back, utf8);
        EXPECT_STREQ(text.String(), utf8);
    }
}

TEST(PStringTest, ToWideUnits)
{
    PString text;
    text.SetTo("C\xE2\x99\xAF \xF0\x9D\x84\x9E");
    EXPECT_EQ(Wide(text), std::u16string(u"C\u266F \U0001D11E"));
    PString copy(text);
    copy.ToWide();
    EXPECT_EQ(copy.HeapSize(), (uint32(text.Length()) + 1) * 2);
}

TEST(PStringTest, BadUTF8BecomesReplacementCharacters)
{
    const struct {
        const char* utf8;
        std::u16string expected;
    } cases[] = {
        {"a\xC3", u"a\uFFFD"},                            // cut short at the end
        {"\xC3(", u"\uFFFD("},                            // no continuation byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                    // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xFF" "b", u"\uFFFDb"},
        {"\xE2\x99", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        PString text;
        text.SetTo(c.utf8);
        EXPECT_EQ(Wide(text), c.expected);
    }
}

TEST(PStringTest, SetFromWide)
{
    const struct {
        std::u16string wide;
        const char* expected;
    } cases[] = {
        {u"\uFEFFhello", "hello"},
        {u"\uFFFEhello", "hello"},
        {u"\uFEFF\uFEFFx", "\xEF\xBB\xBFx"},              // only one mark is skipped
        {u"C\u266F", "C\xE2\x99\xAF"},
        {u"\U0001D11E", "\xF0\x9D\x84\x9E"},
        {u"\xD834 lone", "\xEF\xBF\xBD lone"},             // unpaired surrogate
        {u"\uFEFF", ""},
        {u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PString text;
        text.SetTo("previous text on the heap, to be released");
        text.SetFromWide(c.wide.c_str());
        EXPECT_STREQ(text.String(), c.expected);
        EXPECT_FALSE(text.IsWide());
        EXPECT_EQ(text.IsOnHeap(), c.expected[0] != '\0');
    }
    PString null("borrowed");
    null.SetFromWide(nullptr);
    EXPECT_STREQ(null.String(), "");
    EXPECT_FALSE(null.IsBorrowed());
}

TEST(PStringTest, WideTextFromThePlatform)
{
    PString text;
    const char16_t received[] = u"Dur\u00E9e";
    text.HoldWide(received, 5);
    EXPECT_TRUE(text.IsWide());
    EXPECT_STREQ(text.ToUTF8(), "Dur\xC3\xA9" "e");
    EXPECT_EQ(text.HeapSize(), 4u * 5 + 4);

    // A string holding UTF-16 may be re-set or assigned.
    PString other;
    other.SetTo("x");
    other.ToWide();
    other.SetTo("reset");
    EXPECT_STREQ(other.String(), "reset");
    other.ToWide();
    other = PString("assigned");
    EXPECT_STREQ(other.String(), "assigned");

    // A copy of a string holding UTF-16 holds the UTF-8 text.
    PString wide;
    wide.SetTo("C\xE2\x99\xAF");
    wide.ToWide();
    PString copy(wide);
    EXPECT_FALSE(copy.IsWide());
    EXPECT_STREQ(copy.String(), "C\xE2\x99\xAF");
    PString assigned;
    assigned = wide;
    EXPECT_STREQ(assigned.String(), "C\xE2\x99\xAF");
    EXPECT_TRUE(wide.IsWide());
}

// ---- Safe file names -----------------------------------------------------------------------

TEST(PStringTest, SafeFileNames)
{
    PString name;
    name.SetTo("a/b:c");
    PString safe = name.ToSafeFileName();
    EXPECT_STREQ(safe.String(), "a\xE2\xA7\xB8" "b\xEA\x9E\x89" "c");
    EXPECT_STREQ(safe.FromSafeFileName().String(), "a/b:c");

    const struct {
        char character;
        const char* lookAlike;
    } table[] = {
        {'/', "\xE2\xA7\xB8"}, {'\\', "\xE2\xA7\xB9"}, {':', "\xEA\x9E\x89"},
        {'*', "\xE2\x81\x8E"}, {'"', "\xE2\x80\x9D"},  {'|', "\xC7\x80"},
        {'?', "\xE2\x81\x87"}, {'<', "\xEF\xBC\x9C"},  {'>', "\xEF\xBC\x9E"},
        {'`', "\xEF\xBD\x80"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.character);
        PString single;
        const char text[] = {'x', row.character, 'y', '\0'};
        single.SetTo(text);
        const std::string expected = std::string("x") + row.lookAlike + "y";
        EXPECT_EQ(std::string(single.ToSafeFileName().String()), expected);
        EXPECT_STREQ(single.ToSafeFileName().FromSafeFileName().String(), text);
    }
}

TEST(PStringTest, SafeFileNamesKeepOtherBytes)
{
    PString name;
    name.SetTo("tab\there\x01" "C\xE2\x99\xAF \xC7");    // control bytes, ♯, a cut-off lead
    PString safe = name.ToSafeFileName();
    EXPECT_STREQ(safe.String(), "tab_here_C\xE2\x99\xAF \xC7");
    EXPECT_STREQ(safe.FromSafeFileName().String(), "tab_here_C\xE2\x99\xAF \xC7");

    // A look-alike cut off at the end stays as it is.
    PString cut;
    cut.SetTo("a\xE2\xA7");
    EXPECT_STREQ(cut.FromSafeFileName().String(), "a\xE2\xA7");

    PString all;
    all.SetTo("/\\:*\"|?<>`");
    EXPECT_EQ(all.ToSafeFileName().Length(), 29);
    EXPECT_STREQ(all.ToSafeFileName().FromSafeFileName().String(), "/\\:*\"|?<>`");
}

// ---- Case-insensitive comparison -----------------------------------------------------------

TEST(PStringTest, CompareNoCase)
{
    const struct {
        const char* a;
        const char* b;
        int32 expected;
    } cases[] = {
        {"abc", "ABD", -1}, {"ab", "AB", 0},    {"abc", "ab", 1}, {"ab", "abc", -1},
        {"\xC3\xA9", "A", -1}, {"A", "\xC3\xA9", 1}, {"", "", 0}, {"", "a", -1},
        {"a", "", 1},       {"[", "a", 1},      {"Zeta", "alpha", 1},
        {nullptr, "", 0},   {"x", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected);
    }
}

TEST(PStringTest, CompareNoCaseN)
{
    const struct {
        const char* a;
        const char* b;
        int32 n;
        int32 expected;
    } cases[] = {
        {"abcX", "ABCy", 3, 0}, {"abcX", "ABCy", 4, -1}, {"ab", "abc", 2, 0},
        {"ab", "abc", 3, -1},   {"abc", "xyz", 0, 0},    {"abc", "xyz", -2, 0},
        {"Maj7", "maj", 3, 0},  {"maj", "Maj7", 10, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(CompareNoCaseN(c.a, c.b, c.n), c.expected);
    }
}

// ---- Kept length ---------------------------------------------------------------------------

namespace {

// The string against the model after an operation: text, length, room and the kept length.
template <typename Text>
void ExpectModel(const Text& text, const std::string& model, const char* step)
{
    SCOPED_TRACE(step);
    ASSERT_TRUE(text.HoldsTrueLength());
    ASSERT_EQ(text.Length(), int32(model.size()));
    ASSERT_EQ(std::string(text.String()), model);
    if (text.IsOnHeap()) {
        ASSERT_GE(text.HeapSize(), uint32(model.size() + 1));
    } else if (!text.IsBorrowed()) {
        ASSERT_LT(int32(model.size()), text.InlineRoom());
    }
}

// Drives one string through a fixed random walk over every operation that changes text,
// checking it against a std::string after each step.
template <typename Text>
void WalkEveryOperation(Text& text, uint32 seed)
{
    std::string model;
    const auto next = [&seed](uint32 range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const auto piece = [&next]() {
        std::string made;
        const uint32 length = next(4) == 0 ? 40 + next(300) : next(20);
        for (uint32 i = 0; i < length; i++)
            made += char('a' + next(26));
        return made;
    };
    for (int32 step = 0; step < 3000; step++) {
        switch (next(16)) {
        case 0: {
            const std::string value = piece();
            text.SetTo(value.c_str());
            model = value;
            ExpectModel(text, model, "SetTo");
            break;
        }
        case 1: {
            const std::string value = piece();
            const int32 limit = int32(next(50));
            text.SetTo(value.c_str(), limit);
            model = value.substr(0, size_t(limit));
            ExpectModel(text, model, "SetTo with a length");
            break;
        }
        case 2: {
            // A tail of its own text, as far as it reaches.
            const int32 from = model.empty() ? 0 : int32(next(uint32(model.size())));
            text.SetTo(text.String() + from);
            model = model.substr(size_t(from));
            ExpectModel(text, model, "SetTo own tail");
            break;
        }
        case 3:
        case 4:
        case 5: {
            const int32 count = int32(next(40));
            for (int32 i = 0; i < count; i++) {
                const char character = char('A' + next(26));
                text += character;
                model += character;
            }
            ExpectModel(text, model, "+= char");
            break;
        }
        case 6: {
            const std::string value = piece();
            text += value.c_str();
            model += value;
            ExpectModel(text, model, "+= text");
            break;
        }
        case 7: {
            PString other;
            other.SetTo(piece().c_str());
            model += other.String();
            text += other;
            ExpectModel(text, model, "+= PString");
            if (model.size() < 2000) {
                const PString self(text);
                text += self;
                model += model;
                ExpectModel(text, model, "+= itself");
            }
            break;
        }
        case 8: {
            const std::string value = piece();
            const int32 n = int32(next(30)) - 5;
            text.AppendN(value.c_str(), n);
            model += n < 0 ? value : value.substr(0, size_t(n));
            ExpectModel(text, model, "AppendN");
            break;
        }
        case 9: {
            const std::string value = piece();
            PString joined = text + value.c_str();
            ExpectModel(joined, model + value, "operator+");
            text = std::move(joined);
            model += value;
            ExpectModel(text, model, "move assignment");
            break;
        }
        case 10: {
            const char* replacement = next(2) == 0 ? "" : "xyz";
            text.ReplaceAll("a", replacement);
            std::string replaced;
            for (char c : model) {
                if (c == 'a')
                    replaced += replacement;
                else
                    replaced += c;
            }
            model = replaced;
            ExpectModel(text, model, "ReplaceAll");
            break;
        }
        case 11: {
            PString copy(text);
            ExpectModel(copy, model, "copy");
            char16_t* wide = copy.ToWide();
            ASSERT_NE(wide, nullptr);
            copy.ToUTF8();
            ExpectModel(copy, model, "UTF-16 round trip");
            PString source(copy);
            text.SetFromWide(source.ToWide());
            ExpectModel(text, model, "SetFromWide");
            break;
        }
        case 12: {
            if (model.empty())
                break;
            const int32 cut = int32(next(uint32(model.size())));
            *text.CharPtrAt(cut) = '\0';
            model.resize(size_t(cut));
            ExpectModel(text, model, "a write through CharPtrAt");
            text += 'q';
            model += 'q';
            ExpectModel(text, model, "append after the write");
            break;
        }
        case 13: {
            const std::string value = piece();
            text = PString::Format("%s-%d", value.c_str(), int(step));
            model = value + "-" + std::to_string(step);
            ExpectModel(text, model, "Format");
            break;
        }
        case 14: {
            const PString other = PString::Format("%s", piece().c_str());
            text = other;
            model = other.String();
            ExpectModel(text, model, "copy assignment");
            break;
        }
        default: {
            std::u16string wide(model.begin(), model.end());
            text.HoldWide(wide.data(), int32(wide.size()));
            text.ToUTF8();
            ExpectModel(text, model, "HoldWide and ToUTF8");
            break;
        }
        }
        if (model.size() > 6000) {
            text.SetTo(nullptr);
            model.clear();
        }
    }
}

} // namespace

TEST(PStringTest, KeptLengthFollowsEveryOperation)
{
    for (uint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        PString text;
        WalkEveryOperation(text, seed);
        PInlineString<1> one;
        WalkEveryOperation(one, seed + 10);
        PInlineString<7> seven;
        WalkEveryOperation(seven, seed + 20);
        EXPECT_EQ(seven.InlineBlocks(), 7);
    }
}

TEST(PStringTest, LengthsBeyondTheKeptRangeAreMeasured)
{
    // Three bytes keep lengths below 16 MiB; a longer text is measured and still right.
    const std::string big(size_t(0xFFFFFF) + 5, 'l');
    PString text;
    text.SetTo(big.c_str());
    EXPECT_TRUE(text.HoldsTrueLength());
    EXPECT_EQ(text.Length(), int32(big.size()));
    text += 'x';
    text += "yz";
    EXPECT_EQ(text.Length(), int32(big.size()) + 3);
    text.SetTo(text.String() + 10);            // its own tail: back below the limit
    EXPECT_EQ(text.Length(), int32(big.size()) - 7);
    text.SetTo(text.String() + 0xFFFF);
    EXPECT_TRUE(text.HoldsTrueLength());
    EXPECT_EQ(text.Length(), int32(big.size()) - 7 - 0xFFFF);
}

TEST(PStringTest, WritesThroughHandedOutPointersAreSeen)
{
    PString text;
    text.SetTo("a heap text that someone shortens in place");
    *text.CharPtrAt(6) = '\0';
    EXPECT_EQ(text.Length(), 6);
    text += "!";
    EXPECT_STREQ(text.String(), "a heap!");
    EXPECT_TRUE(text.HoldsTrueLength());

    text.SetTo("another heap text, cut through ToUTF8");
    text.ToUTF8()[7] = '\0';
    EXPECT_EQ(text.Length(), 7);
    EXPECT_TRUE(text.EndsWith("another"));

    // A "%c" of 0 ends a formatted heap text early.
    const PString formatted = PString::Format("%s%c%s", "twenty characters in", 0, "tail");
    EXPECT_EQ(formatted.Length(), 20);
    EXPECT_TRUE(formatted.HoldsTrueLength());
}
