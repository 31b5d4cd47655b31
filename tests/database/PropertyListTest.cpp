// Tests of PropertyList: the lookups on one record, line breaks and comments, the writer,
// SanitizeText, and reading files plain, packed, scrambled, refused and damaged.

#include "database/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"

namespace {

// A reader over a private copy of `text` with its closing NUL, as the loaders hand one over.
class MemoryReader {
public:
    // Builds the bytes first and opens them in the body, so the list points into storage that no
    // longer moves. A refused range does not throw here; it only shows in Status(), which tests
    // assert where it matters.
    explicit MemoryReader(const std::string& text) : fBytes(text.begin(), text.end())
    {
        // The NUL has to be in place before the pointers are taken: push_back may move the
        // vector's storage, and OpenMemory refuses a range that holds no NUL.
        fBytes.push_back('\0');
        fStatus = fList.OpenMemory(fBytes.data(), fBytes.data() + fBytes.size());
    }
    PropertyList& operator*() { return fList; }
    PropertyList* operator->() { return &fList; }
    int32 Status() const { return fStatus; }

private:
    // Declared before fList, so it is destroyed after it. The list reads these bytes in place and
    // owns none of them, so they must live as long as it does.
    std::vector<char> fBytes;
    PropertyList fList;
    int32 fStatus;
};

// Hands back the element as a string and GetStringAt's status through result. The status must be
// read as well, because an empty element and a missing one both come back as an empty string.
std::string Element(PropertyList& list, const char* key, int32 index, int32* result)
{
    // Left uninitialised: the conversion below relies on GetStringAt writing a terminated string
    // even when it returns -1. The array's size goes along with it, so at most 255 characters come
    // through.
    char out[256];
    *result = list.GetStringAt(key, out, index);
    return out;
}

// Copies the values out so they can be compared with a plain vector. A missing key gives an empty
// vector, whereas a key with an empty value gives one zero: "v=;" reads as {0}.
std::vector<int32> IntList(PropertyList& list, const char* key)
{
    std::vector<int32> values;
    if (PropertyList::Int32Info* info = list.GetIntList(key)) {
        for (int32 value : info->values)
            values.push_back(value);
    }
    return values;
}

std::string CurrentText(const PropertyList& list)
{
    return list.Cursor() != nullptr ? std::string(list.Cursor()) : std::string("<none>");
}

// A writer's whole text so far.
std::string Written(const PropertyList& writer)
{
    // TextEnd() stands on the closing NUL, so the NUL is not part of the result.
    return std::string(writer.Text(), writer.TextEnd());
}

// Packs text into a container image under the record tag. With withNul false the packed text lacks
// its closing NUL, a case a reader has to complete by itself.
std::vector<uint8> PackedImage(const std::string& text, bool withNul)
{
    PBuffer raw;
    raw.AddData(text.data(), int32(text.size()));
    if (withNul)
        raw.AddUInt8(0);
    PBuffer image;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile
    // in a function that returns one.
    EXPECT_EQ(raw.CompressTo(image, kRecordContainerTag), 0);
    return std::vector<uint8>(image.Data(), image.Data() + image.Position());
}

// ---- lookups on one record ----

TEST(PropertyListTest, ElementsAreCountedOverEveryOccurrenceOfAKey)
{
    // The first field holds indexes 0 to 2, and counting goes on into the second one, so index 3
    // is "12". Index 4 is past the last element and -1 before the first; both fail with an empty
    // string.
    MemoryReader reader("notes=0,4,7; notes=12;");
    ASSERT_EQ(reader.Status(), 0);
    const struct {
        int32 index;
        int32 result;
        const char* element;
    } cases[] = {{0, 0, "0"}, {1, 0, "4"}, {2, 0, "7"}, {3, 0, "12"}, {4, -1, ""}, {-1, -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        int32 result = 0;
        EXPECT_EQ(Element(*reader, "notes", c.index, &result), c.element);
        EXPECT_EQ(result, c.result);
    }
    // The integer list takes the first occurrence only.
    EXPECT_EQ(IntList(*reader, "notes"), (std::vector<int32>{0, 4, 7}));
}

TEST(PropertyListTest, KeysAreFoundWhereTheReaderLooksForThem)
{
    // Each row is one record and one key, put through all three lookups. They must agree on
    // whether the key exists, so a single result column serves them all.
    const struct {
        const char* record;
        const char* key;
        int32 result;
        const char* value;
    } cases[] = {
        {"_harmony=0.612;", "harmony", 0, "0.612"},      // found under its plain name
        {"_harmony=0.612;", "_harmony", 0, "0.612"},
        {"_harmony=0.612;", "armony", -1, ""},
        {"name =Foo;", "name", -1, ""},                   // a blank before '=' hides it
        {"Name=Foo;", "name", -1, ""},                    // case counts
        {"names=Foo; name=Bar;", "name", 0, "Bar"},       // whole keys only
        {"a=1; b; name=Bar;", "name", 0, "Bar"},          // past a field without a value
        {"a={x;\"y}\"}; name=Bar;", "name", 0, "Bar"},    // past a braced group
        {"a=\"x\\\"y\"; name=Bar;", "name", 0, "Bar"},    // past a backslash-quote
        {"a=1 name=Bar;", "name", -1, ""},                // inside another field's value
        {"a=\"one\nname=Bar;", "name", -1, ""},           // behind the record's end
        {"x=1\r\nname=Bar;", "name", -1, ""},
        {"  name=Bar", "name", 0, "Bar"},
        {"name=", "name", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        SCOPED_TRACE(c.key);
        MemoryReader reader(c.record);
        // Starts with text in it, so the rows with result -1 also prove that a failed GetString
        // empties the caller's string rather than leaving the old value.
        PString value("unchanged");
        EXPECT_EQ(reader->GetString(c.key, value), c.result);
        EXPECT_EQ(value, c.value);
        int32 result = 0;
        EXPECT_EQ(Element(*reader, c.key, 0, &result), c.value);
        EXPECT_EQ(result, c.result);
        // The integer list exists whenever the key does, even for a value without digits such as
        // "Bar"; null means only that the key was not found.
        EXPECT_EQ(reader->GetIntList(c.key) != nullptr, c.result == 0);
    }
}

// The two string lookups end a value differently. For text="a;b" GetString stops at the ';' and
// gives a, while GetStringAt honours the quotes and gives a;b. For a backslash-quote both the
// value ends at that quote and the backslash stays, yet skipping the field treats the pair as an
// escape, which is why the fields behind it are still found.
TEST(PropertyListTest, QuotedElementsEndAtTheirNextQuote)
{
    MemoryReader reader("text=\"a;b\"; escaped=\"x\\\"y\"; chords=\"C\",\"Am7\", \"G\"; after=5;");
    PString value;
    EXPECT_EQ(reader->GetString("text", value), 0);
    EXPECT_EQ(value, "a");                            // GetString stops at ';' inside quotes
    int32 result = 0;
    EXPECT_EQ(Element(*reader, "text", 0, &result), "a;b");
    EXPECT_EQ(reader->GetString("escaped", value), 0);
    EXPECT_EQ(value, "x\\");                          // no escape is decoded
    EXPECT_EQ(Element(*reader, "chords", 0, &result), "C");
    EXPECT_EQ(Element(*reader, "chords", 1, &result), "Am7");
    EXPECT_EQ(Element(*reader, "chords", 2, &result), "G");   // a blank before it
    EXPECT_EQ(Element(*reader, "chords", 3, &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(IntList(*reader, "after"), (std::vector<int32>{5}));  // every field skipped whole
}

// The buffer's size includes the NUL. Five bytes take "Cmaj" of "Cmaj7add9" and still succeed, so
// the status does not tell that text was cut. One byte takes just the NUL; size 0 has no room even
// for that and is the one call that fails.
TEST(PropertyListTest, ElementsLongerThanTheBufferAreCut)
{
    MemoryReader reader("chords=\"Cmaj7add9\",\"Dm\";");
    char small[5];
    EXPECT_EQ(reader->GetStringAt("chords", small, 0), 0);
    EXPECT_STREQ(small, "Cmaj");
    EXPECT_EQ(reader->GetStringAt("chords", small, 1), 0);
    EXPECT_STREQ(small, "Dm");
    char one[1] = {'x'};
    EXPECT_EQ(reader->GetStringAt("chords", one, 0), 0);
    EXPECT_STREQ(one, "");
    EXPECT_EQ(reader->GetStringAt("chords", one, 0, 0), -1);
}

// Each piece between commas gives one number, and a piece without digits gives 0. In "v= -3,
// +4,9x,," blanks and signs are taken, 9x stops at the x, and the two empty pieces add two zeros,
// making five values. Numbers outside int32 stick at the nearest limit, so 2147483648 reads as
// 2147483647. The lowest value is spelled -2147483647 - 1 because 2147483648 itself is no int
// literal.
TEST(PropertyListTest, IntegerListsReadSignsDigitsAndStopAtTheField)
{
    const struct {
        const char* record;
        const char* key;
        std::vector<int32> values;
    } cases[] = {
        {"notes=0,4,7; kind=1,2", "notes", {0, 4, 7}},
        {"notes=0,4,7; kind=1,2", "kind", {1, 2}},
        {"kind=guitar", "kind", {0}},
        {"v= -3, +4,9x,,", "v", {-3, 4, 9, 0, 0}},
        {"v=99999999999,-99999999999", "v", {2147483647, -2147483647 - 1}},
        {"v=2147483647,2147483648,-2147483648,-2147483649,002147483647,+2147483648", "v",
         {2147483647, 2147483647, -2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}},
        {"v=1,2\r\nw=3,4", "v", {1, 2}},
        {"v=\"1,2\";", "v", {0, 2}},                   // quotes are not looked at
        {"v=;", "v", {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        MemoryReader reader(c.record);
        EXPECT_EQ(IntList(*reader, c.key), c.values);
    }
}

TEST(PropertyListTest, AnEndLimitInsideAKeyGivesAnEmptyValue)
{
    // The limit falls between a key and its '=': the key is found, its value lies behind the
    // record's end and reads as empty, never as a negative length.
    for (int32 cut = 1; cut <= 9; cut++) {
        SCOPED_TRACE(cut);
        char text[] = "a=1; name=\"long enough to be read sixteen at a time\"; b=2;";
        PropertyList reader;
        ASSERT_EQ(reader.OpenMemory(text, text + sizeof(text)), 0);
        // text + 5 is the 'n' of name. Cuts 1 to 3 end inside the key, 4 ends just before the '=',
        // 5 just behind it, and 9 leaves three characters of the value.
        reader.SetEndLimit(text + 5 + cut);
        char out[64] = "x";
        PString value;
        // Whether a cut key is still found is left open. If it is, both lookups must give a value
        // no longer than what lies before the limit, where a length worked out as limit minus
        // value start could fall below zero.
        if (reader.GetStringAt("name", out, 0) == 0) {
            EXPECT_LE(std::strlen(out), size_t(5));
            EXPECT_EQ(reader.GetString("name", value), 0);
            EXPECT_LE(value.Length(), 5);
        }
    }
}

// GetIntList parses a key and keeps the list; FindIntList only looks among the lists already kept.
// So "notes" is null before the first GetIntList, and later both calls return the same entry.
TEST(PropertyListTest, IntegerListsAreKeptForTheRecordUntilEmptied)
{
    MemoryReader reader("notes=0,4,7; root=2;");
    EXPECT_EQ(reader->FindIntList("notes"), nullptr);
    PropertyList::Int32Info* notes = reader->GetIntList("notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->name, "notes");
    EXPECT_EQ(notes->values.Capacity(), 8);
    EXPECT_EQ(notes->values.Growth(), 32);
    EXPECT_EQ(reader->FindIntList("notes"), notes);
    // A prefix of a kept name must not match, so names are compared whole.
    EXPECT_EQ(reader->FindIntList("note"), nullptr);
    EXPECT_EQ(reader->GetIntList("missing"), nullptr);
    EXPECT_EQ(reader->IntLists().Count(), 1);
    // Emptying the kept lists makes them unfindable although the record still holds the key. The
    // notes pointer must not be used past this point.
    reader->IntLists().MakeEmpty();
    EXPECT_EQ(reader->FindIntList("notes"), nullptr);
}

// ---- lines ----

TEST(PropertyListTest, NextLineTakesEveryKindOfLineBreak)
{
    const struct {
        const char* text;
        std::vector<std::string> lines;                // the cursor's text after each step
    } cases[] = {
        {"a\r\nb\r\nc", {"b\r\nc", "c"}},
        {"a\nb\nc", {"b\nc", "c"}},
        {"a\rb\rc", {"b\rc", "c"}},
        {"a\n\rb", {"b"}},                               // LF CR is one break
        {"a\r\rb", {"\rb", "b"}},                        // two CRs are two
        {"a\n\nb", {"\nb", "b"}},                        // an empty line is not skipped
        {"a\n#x\n#y\r\nb", {"b"}},                       // comment lines are
        {"a\n#x", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The extra 1 copies the literal's closing NUL into the range, without which OpenMemory
        // refuses it.
        std::vector<char> bytes(c.text, c.text + std::strlen(c.text) + 1);
        PropertyList list;
        ASSERT_EQ(list.OpenMemory(bytes.data(), bytes.data() + bytes.size()), 0);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(list.NextLine(), 0);
            EXPECT_EQ(CurrentText(list), line);
        }
        // None of these texts ends in a line break, so the step after the last line fails and
        // leaves the cursor on the NUL, where further calls fail the same way. A text that does
        // end in a break first gives one successful step onto an empty line, as
        // PlainFilesRoundTrip shows.
        EXPECT_EQ(list.NextLine(), -1);
        EXPECT_EQ(list.Cursor(), list.TextEnd());       // on the NUL
        EXPECT_EQ(*list.Cursor(), '\0');
        EXPECT_EQ(list.NextLine(), -1);
    }
}

// Two neighbouring records share the key "notes". Index 1 does not exist in the first one,
// "notes=0", and must not be answered with an element of the second; likewise b is only found once
// NextLine has moved there.
TEST(PropertyListTest, LookupsStayInsideTheCurrentRecord)
{
    MemoryReader reader("#header\r\nnotes=0\r\nnotes=5,6; b=1,2\r\n");
    EXPECT_EQ(CurrentText(*reader), "notes=0\r\nnotes=5,6; b=1,2\r\n");
    int32 result = 0;
    EXPECT_EQ(Element(*reader, "notes", 1, &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(IntList(*reader, "notes"), (std::vector<int32>{0}));
    EXPECT_EQ(reader->FindKey("b", 0), nullptr);
    ASSERT_EQ(reader->NextLine(), 0);
    EXPECT_EQ(Element(*reader, "notes", 1, &result), "6");
    // The record "notes=5,6; b=1,2" is 16 characters long, so its end is on the CR and not behind
    // the line break.
    EXPECT_EQ(reader->LineEnd(), reader->Cursor() + 16);

    // A record of an LF file whose later lines end in CR LF ends at its own LF.
    MemoryReader mixed("notes=0\nb=1,2\r\n");
    EXPECT_EQ(Element(*mixed, "notes", 1, &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(mixed->LineEnd(), mixed->Cursor() + 7);
}

TEST(PropertyListTest, TheEndLimitEndsTheRecord)
{
    std::vector<char> bytes{'a', '=', '1', ';', ' ', 'b', '=', '2', ';', '\0'};
    PropertyList list;
    ASSERT_EQ(list.OpenMemory(bytes.data(), bytes.data() + bytes.size()), 0);
    // Offset 5 is the 'b' of the second field. The limit is exclusive: a lies before it and is
    // found, b starts on it and is not.
    list.SetEndLimit(bytes.data() + 5);
    EXPECT_NE(list.FindKey("a", 0), nullptr);
    EXPECT_EQ(list.FindKey("b", 0), nullptr);
    EXPECT_EQ(list.LineEnd(), bytes.data() + 5);
    // The limit now falls right behind "a=". The key is still there with nothing as its value,
    // which the integer list reads as a single 0.
    list.SetEndLimit(bytes.data() + 2);                  // cuts the value
    EXPECT_EQ(IntList(list, "a"), (std::vector<int32>{0}));
}

TEST(PropertyListTest, FindKeyStartsAtTheGivenOffset)
{
    MemoryReader reader("kind=1; kind=2; kind=3;");
    // Each "kind=1; " takes 8 characters. A search from offset 7, the blank behind the first ';',
    // therefore finds the second field at 8, and the text's 23 characters put the NUL at offset
    // 23.
    char* first = reader->FindKey("kind", 0);
    ASSERT_EQ(first, reader->Cursor());
    char* second = reader->FindKey("kind", 7);
    EXPECT_EQ(second, reader->Cursor() + 8);
    EXPECT_EQ(reader->FindKey("kind", 23), nullptr);      // on the NUL
    EXPECT_EQ(reader->FindKey("kind", 24), nullptr);      // beyond the text
    EXPECT_EQ(reader->FindKey("kind", -1), nullptr);
    EXPECT_EQ(reader->FindKey(nullptr, 0), nullptr);
}

// The returned pointer stands on what ends the field, a ';', a line break or the NUL, and not
// behind it. In a={1;{2};"}"}; b the inner group and the quoted brace do not close the outer
// group, so the end is the ';' at 13. Null means no field was recognised: "a b" has a blank inside
// the key, and "a" followed by a line break has neither '=' nor ';', although a lone "a" ending at
// the NUL counts.
TEST(PropertyListTest, SkipFieldFindsTheEndOfEveryKindOfValue)
{
    const struct {
        const char* field;
        int32 end;                                       // -1: null
    } cases[] = {
        {"a=1; b=2", 3},
        {"a; b=2", 1},
        {"a ; b=2", 2},
        {"a", 1},
        {"a=;", 2},
        {"a=\"x;y\"; b", 7},
        {"a=\"x\\\";y\"; b", 9},
        {"a={1;{2};\"}\"}; b", 13},
        {"a=\"x\",\"y\" ; b", 10},
        {"a=\"x\",;", 6},
        {"a=\"unclosed", 11},
        {"a=\"x\\", 5},                                  // a final backslash stops on the NUL
        {"a={{", 4},
        {"a=1\r\nb", 3},
        {"a b", -1},
        {"a\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::vector<char> bytes(c.field, c.field + std::strlen(c.field) + 1);
        char* end = PropertyList::SkipField(bytes.data());
        if (c.end < 0)
            EXPECT_EQ(end, nullptr);
        else
            EXPECT_EQ(end - bytes.data(), c.end);
    }
}

// ---- views ----

TEST(PropertyListTest, SetFromMakesViewsAndPrivateCopies)
{
    MemoryReader reader("#x\r\nname=\"One\"; notes=0,4;\r\nname=\"Two\";\r\n");
    // The reader now keeps one integer list. The view made from it below must start with none, as
    // kept lists do not travel with SetFrom.
    reader->GetIntList("notes");

    PropertyList view;
    view.GetIntList("notes");
    // With false the view shares the reader's text and cursor and owns nothing, so the reader's
    // bytes must outlive it. The view also has no path.
    view.SetFrom(*reader, false);
    EXPECT_EQ(view.Status(), 0);
    EXPECT_EQ(view.Text(), reader->Text());
    EXPECT_EQ(view.Cursor(), reader->Cursor());
    EXPECT_FALSE(view.OwnsText());
    EXPECT_EQ(view.Path(), nullptr);
    EXPECT_EQ(view.IntLists().Count(), 0);
    EXPECT_EQ(view.SetInt("kind", 1), -1);               // a view never writes

    // A copy with an end limit takes everything up to it: here the rest of the range.
    PropertyList copy;
    // The reader's end limit is the end of its memory range, so the copy reaches across the line
    // break into the second record. It starts at the cursor, not at the text's start, which is why
    // the "#x" line is absent.
    copy.SetFrom(*reader, true);
    EXPECT_TRUE(copy.OwnsText());
    EXPECT_EQ(std::string(copy.Text()), "name=\"One\"; notes=0,4;\r\nname=\"Two\";\r\n");
    EXPECT_EQ(copy.Capacity(), int32(std::strlen(copy.Text())) + 128);
    // The copy's limit is its own NUL, one place before where the reader's limit stands relative
    // to its text: OpenMemory puts it behind the NUL.
    EXPECT_EQ(copy.EndLimit(), copy.TextEnd());
    PString name;
    EXPECT_EQ(copy.GetString("name", name), 0);
    EXPECT_EQ(name, "One");

    // Without an end limit, the copy ends at the first line break.
    copy.SetEndLimit(nullptr);
    PropertyList line;
    line.SetFrom(copy, true);
    EXPECT_EQ(std::string(line.Text()), std::string("name=\"One\"; notes=0,4;"));
    line.SetEndLimit(nullptr);
    // Source and target are one buffer here, so the text has to be copied out before the old
    // storage is let go.
    line.SetFrom(line, true);                            // a copy of itself is safe
    EXPECT_EQ(std::string(line.Text()), "name=\"One\"; notes=0,4;");
    EXPECT_EQ(IntList(line, "notes"), (std::vector<int32>{0, 4}));
}

// ---- writing ----

TEST(PropertyListTest, RepeatedKeysBuildLists)
{
    // The arguments are the path, whether to write and whether to pack. Without a path the writer
    // still builds its text in memory, which is all these tests need; only Status and Close report
    // the lack of a file.
    PropertyList writer(nullptr, true, false);
    ASSERT_TRUE(writer.IsWriter());
    EXPECT_EQ(writer.Capacity(), PropertyList::kWriterStartCapacity);
    EXPECT_EQ(writer.SetInt("kind", 1), 0);
    EXPECT_EQ(writer.SetInt("kind", 2), 0);
    EXPECT_EQ(Written(writer), "kind=1,2; ");
    EXPECT_EQ(writer.SetInt("notes", 0), 0);
    EXPECT_EQ(writer.SetInt("notes", -4), 0);
    // The key's field is no longer the last one, so the value goes into the middle of the line and
    // everything behind it shifts: "kind=1,2; " becomes "kind=1,2,3; " before notes. Pointers
    // taken into the line earlier would then point at other characters.
    EXPECT_EQ(writer.SetInt("kind", 3), 0);
    EXPECT_EQ(Written(writer), "kind=1,2,3; notes=0,-4; ");

    EXPECT_EQ(writer.SetString("chords", "C"), 0);
    // Strings after a key's first go through the folding that SanitizeText does: the double quotes
    // become single ones, and the two bytes of the accented letter become 'A' and '?'. The first
    // string of a key keeps such bytes, as the next test shows.
    EXPECT_EQ(writer.SetString("chords", "A\"m\""), 0);
    EXPECT_EQ(writer.SetString("chords", "Caf\xC3\xA9"), 0);
    EXPECT_EQ(Written(writer), "kind=1,2,3; notes=0,-4; chords=\"C\",\"A'm'\",\"CafA?\"; ");

    // The next record starts a new current line: the same keys begin again.
    writer.EndRecordLine();
    EXPECT_EQ(writer.SetInt("kind", 9), 0);
    // The group field arrives as raw text, not through SetString, and SetString still extends it.
    // Repeated keys are thus recognised from the line itself.
    EXPECT_EQ(writer.AppendText("group=\"x\"; "), 0);
    EXPECT_EQ(writer.SetString("group", "y"), 0);
    EXPECT_EQ(CurrentText(writer), "kind=9; group=\"x\",\"y\"; ");
}

TEST(PropertyListTest, TheFirstStringKeepsItsBytesButNotAQuote)
{
    PropertyList writer(nullptr, true, false);
    const char* name = "Caf\xC3\xA9 \"Noir\"";
    // The inner quotes must not be written as they are: a reader ends a quoted value at its next
    // quote, so the name would stop at the blank before Noir.
    writer.SetString("name", name);
    writer.SetInt("after", 1);
    EXPECT_EQ(std::string(name), "Caf\xC3\xA9 \"Noir\"");   // the caller's text is not changed
    EXPECT_EQ(Written(writer), "name=\"Caf\xC3\xA9 'Noir'\"; after=1; ");
    // Read back, the record holds both fields whole.
    PString value;
    EXPECT_EQ(writer.GetString("name", value), 0);
    EXPECT_EQ(value, "Caf\xC3\xA9 'Noir'");
    EXPECT_EQ(IntList(writer, "after"), (std::vector<int32>{1}));
}

// Every string SetString writes reads back, by the list's lookups and by the record store,
// as StringAsWritten says, and the field behind it is still found: the bytes themselves
// wherever a reader can give them back.
TEST(PropertyListTest, WrittenStringsReadBackTheSame)
{
    const struct {
        const char* text;
        const char* readBack;
        const char* written;
    } cases[] = {
        {"Major", "Major", "name=\"Major\"; "},
        {"", "", "name=\"\"; "},
        {"\\", "\\", "name=\\; "},
        {"C:\\Sounds\\", "C:\\Sounds\\", "name=C:\\Sounds\\; "},
        {"a\\\\", "a\\\\", "name=a\\\\; "},
        {"Jazz\\Be\\bop", "Jazz\\Be\\bop", "name=\"Jazz\\Be\\bop\"; "},
        {"a,b\\", "a,b/", "name=\"a,b/\"; "},
        {" lead\\", " lead/", "name=\" lead/\"; "},
        {"{x\\", "{x/", "name=\"{x/\"; "},
        {"say \"hi\"\\", "say 'hi'\\", "name=say 'hi'\\; "},
        {"tab\there", "tab here", "name=\"tab here\"; "},
        {"two\r\nlines", "two  lines", "name=\"two  lines\"; "},
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "name=\"Caf\xC3\xA9\"; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // StringAsWritten must predict the read-back value without a writer, so callers can
        // compare a string with what a file will hold.
        EXPECT_EQ(PropertyList::StringAsWritten(c.text), c.readBack);
        PropertyList writer(nullptr, true, false);
        ASSERT_EQ(writer.SetString("name", c.text), 0);
        // A second field serves as a witness: if the end of name were misjudged, notes would be
        // lost or read as part of it.
        writer.SetInt("notes", 4);
        EXPECT_EQ(Written(writer), std::string(c.written) + "notes=4; ");

        MemoryReader reader(Written(writer));
        PString value;
        EXPECT_EQ(reader->GetString("name", value), 0);
        EXPECT_EQ(value, c.readBack);
        int32 result = 0;
        EXPECT_EQ(Element(*reader, "name", 0, &result), c.readBack);
        EXPECT_EQ(IntList(*reader, "notes"), (std::vector<int32>{4}));

        // PropertyRecord parses the same line by its own route and has to agree with the list's
        // lookups. Counting exactly 2 fields rules out a value that was split or merged.
        const PropertyRecord record(Written(writer).c_str());
        EXPECT_EQ(record.GetValue("name"), c.readBack);
        EXPECT_EQ(record.GetValue("notes"), "4");
        EXPECT_EQ(record.CountFields(), 2);
    }

    // A later string of the key ending in a backslash: the next field is still found.
    PropertyList writer(nullptr, true, false);
    writer.SetString("chords", "C");
    writer.SetString("chords", "G\\");
    writer.SetString("chords", "F,\\");
    writer.SetInt("lengths", 2);
    EXPECT_EQ(Written(writer), "chords=\"C\",G\\,\"F,/\"; lengths=2; ");
    MemoryReader reader(Written(writer));
    int32 result = 0;
    EXPECT_EQ(Element(*reader, "chords", 1, &result), "G\\");
    EXPECT_EQ(Element(*reader, "chords", 2, &result), "F,/");
    EXPECT_EQ(IntList(*reader, "lengths"), (std::vector<int32>{2}));
}

TEST(PropertyListTest, SanitizeTextFoldsQuotesAndHighBytes)
{
    // The long rows take bytes at both ends of each accented range and the ones just outside. 0xC0
    // and 0xC6 fold to 'A', 0xC7 to '?', 0xC8 and 0xCB to 'E'. Bytes are folded one at a time with
    // no regard to UTF-8, so an accented letter of two bytes gives two characters. A backslash
    // stays.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", "say 'hi'"},
        {"back\\\"slash", "back\\'slash"},
        {"trailing\\", "trailing\\"},
        {"caf\xC3\xA9", "cafA?"},
        {"\xC0\xC6\xC7\xC8\xCB\xCC\xCF\xD0\xD2\xD6\xD7\xD9\xDC\xDD", "AA?EEII?OO?UU?"},
        {"\xE0\xE6\xE7\xE8\xEB\xEC\xEF\xF0\xF2\xF6\xF7\xF9\xFC\xFD\xB5\x80\xFF", "aa?eeii?oo?uu?u??"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // SanitizeText works in place, so it needs a writable copy of the literal with its NUL.
        // Each byte is replaced by one byte, so the length does not change.
        std::vector<char> text(c.in, c.in + std::strlen(c.in) + 1);
        PropertyList::SanitizeText(text.data());
        EXPECT_STREQ(text.data(), c.out);
    }
    // Null is accepted and does nothing.
    PropertyList::SanitizeText(nullptr);
}

TEST(PropertyListTest, CommentLinesAndGrowth)
{
    PropertyList writer(nullptr, true, false);
    // The comment line moves the cursor behind itself: the writer's current record is empty
    // afterwards, while the text holds 26 characters, the '#', 23 of text and CR LF.
    writer.WriteCommentLine("This is a library file.");
    EXPECT_EQ(CurrentText(writer), "");
    EXPECT_EQ(Written(writer), "#This is a library file.\r\n");

    // Growing keeps the text, the cursor's offset and the end limit's.
    const std::string big(PropertyList::kWriterStartCapacity, 'x');
    writer.SetEndLimit(writer.Text() + 3);
    // Taken as an offset because growing may move the text; pointers from before the append must
    // not be compared with the ones after it.
    const int32 cursor = int32(writer.Cursor() - writer.Text());
    ASSERT_EQ(writer.AppendText(big.c_str()), 0);
    // The new size is the 26 characters present plus the appended length, with 32 and 65536 on
    // top, so that small writes after it do not grow the buffer again at once.
    EXPECT_EQ(writer.Capacity(), 26 + PropertyList::kWriterStartCapacity + 32 + 65536);
    EXPECT_EQ(writer.Cursor() - writer.Text(), cursor);
    EXPECT_EQ(writer.EndLimit() - writer.Text(), 3);
    EXPECT_EQ(Written(writer), "#This is a library file.\r\n" + big);
    EXPECT_TRUE(writer.Reserve(10));
    EXPECT_FALSE(writer.Reserve(-1));
    // Added to the text already present, this request passes the int32 range. It has to be refused
    // before any size is computed from it, and the text must come out unchanged.
    EXPECT_FALSE(writer.Reserve(INT32_MAX));
    EXPECT_EQ(Written(writer).size(), 26 + big.size());
}

TEST(PropertyListTest, ReadersDoNotWrite)
{
    // A reader's memory belongs to its caller. Three of the writing calls report -1;
    // WriteCommentLine and EndRecordLine are called without a status, so the unchanged text is
    // what shows they did nothing.
    MemoryReader reader("a=1;");
    EXPECT_EQ(reader->SetInt("a", 2), -1);
    EXPECT_EQ(reader->SetString("a", "x"), -1);
    EXPECT_EQ(reader->AppendText("b=2; "), -1);
    reader->WriteCommentLine("no");
    reader->EndRecordLine();
    EXPECT_EQ(CurrentText(*reader), "a=1;");
}

// ---- the notes a reader keeps on its current record ----

namespace {

// Every lookup of `keys` on one record, in the given order, as text: where each key was
// found, its first string, its elements and its integers.
std::string LookupsOf(PropertyList& list, const std::vector<std::string>& keys)
{
    // Everything goes into one string, one line per key, so two lists can be compared whole and a
    // mismatch shows which lookup differs.
    std::string seen;
    for (const std::string& key : keys) {
        const char* k = key.c_str();
        const char* field = list.FindKey(k, 0);
        // Written as an offset from the cursor, since the compared lists hold their text at
        // different addresses. A missing key shows as "-".
        seen += key + "@" + (field != nullptr ? std::to_string(field - list.Cursor()) : "-");
        PString value;
        seen += " s" + std::to_string(list.GetString(k, value)) + "[" + value.String() + "]";
        for (int32 index = 0; index < 4; index++) {
            int32 result = 0;
            const std::string element = Element(list, k, index, &result);
            seen += " e" + std::to_string(result) + "[" + element + "]";
        }
        for (int32 number : IntList(list, k))
            seen += " " + std::to_string(number);
        seen += "\n";
    }
    // Without this a second round on the same list would be answered from the kept integer lists
    // and would no longer test the lookup.
    list.IntLists().MakeEmpty();
    return seen;
}

// The same lookups by a writer holding `line`: a writer keeps no notes and walks the line for
// every lookup.
std::string WalkedLookupsOf(const std::string& line, const std::vector<std::string>& keys)
{
    // Needs lines without a break: the writer's current record then ends at its NUL, while the
    // readers compared with it end theirs at a CR LF.
    PropertyList writer(nullptr, true, false);
    if (writer.AppendText(line.c_str()) != 0)
        return "<not written>";
    return LookupsOf(writer, keys);
}

} // namespace

TEST(PropertyListTest, NotedLookupsMatchAWalkOfTheLine)
{
    // A writer never keeps notes: its lookups walk the line every time, as the reader's
    // notes must reproduce whatever order the keys are asked in.
    std::string many;
    // Makes the fields k0 to k44, for example "k44=132,44; ". The keys asked below include k44,
    // the last one, and k45, which does not exist, so both have to get past all the others.
    for (int32 i = 0; i < 45; i++)
        many += "k" + std::to_string(i) + "=" + std::to_string(i * 3) + "," +
                std::to_string(i) + "; ";
    const std::string lines[] = {
        "name=\"Chord 1 (12)\"; shortname=\"c3\"; notes=0,3,7,9; group=\"G\\\\S\"; "
        "_harmony=0.6; @fav; ",
        "a=1; _a=2; a=3,4; b=\"x;y\",\"z\"; c={a=1;b={2}}; d = 5 ; e;f=;g=\"\\\"q\\\";\";",
        "  lead=1;;; ;x_y=2; _y=3; y=\"unclosed; z=4",
        "bad key=1; a=2; kind=7",
        "name=x\tname2=y; name=z; names=w; ",
        "group=\"Group 3\"; group2=Group 3; group1=; ",
        many,
        many + "name=\"far\"; notes=1,2; ",
        "; ; =; ==; a==b; ",
    };
    // The empty key and keys that are prefixes of others, such as group and group2, are in here on
    // purpose: a comparison that stops too early would confuse them.
    std::vector<std::string> keys = {"name", "notes", "group", "a", "_a", "b", "c", "d", "e",
                                     "f", "g", "y", "z", "x_y", "lead", "kind", "group2",
                                     "group1", "names", "", "k0", "k31", "k32", "k44", "k45",
                                     "missing", "shortname", "_harmony"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        PropertyList writer(nullptr, true, false);
        ASSERT_EQ(writer.AppendText(line.c_str()), 0);
        const std::string walked = LookupsOf(writer, keys);
        // Order 0 asks front to back and order 1 back to front, so notes taken on the way to a
        // late key must also answer for earlier ones. Order 2 asks twice.
        for (int32 order = 0; order < 3; order++) {
            // The extra record behind the break must not influence the result, although it
            // directly follows in the same text.
            MemoryReader reader(line + "\r\nnext=1; ");
            std::vector<std::string> asked = keys;
            if (order == 1)
                std::reverse(asked.begin(), asked.end());
            std::string noted = LookupsOf(*reader, asked);
            if (order == 1) {
                // Back in the writer's order, line by line.
                std::vector<std::string> rows;
                // Cuts the result into one row per key, each with its newline. This works because
                // no test line contains a newline, so a value cannot add one.
                for (size_t at = 0; at < noted.size();) {
                    const size_t end = noted.find('\n', at);
                    rows.push_back(noted.substr(at, end - at + 1));
                    at = end + 1;
                }
                std::reverse(rows.begin(), rows.end());
                noted.clear();
                for (const std::string& row : rows)
                    noted += row;
            }
            if (order == 2)
                noted = LookupsOf(*reader, keys);      // the second round reads the notes only
            EXPECT_EQ(noted, walked) << "order " << order;
        }
    }
}

// Compares a walk of the line with a reader that got its notes from a parsed PropertyRecord
// through NoteFieldsOf. The hand-written lines cover near misses such as text behind a closing
// quote or a blank before '='; the generated ones mix the characters that have a meaning in the
// format.
TEST(PropertyListTest, APlainRecordsFieldsServeAsTheNotes)
{
    std::vector<std::string> lines = {
        "name=\"Chord 1\"; shortname=\"c12\"; notes=0,4,7,10; group2=Group 1; ",
        "a=1; _a=2; a=3,4; b=\"x;y\"; c; d=; e=\"\"; f= 5; g=\" x,y\"; ",
        "", "   ", "a=1; ", " a=1;b=2;", "k-1=2; ", "@t=1; ", "a=1;; b=2; ", "a=1; ; b=2; ",
        "a=\"x\"y; ", "a=\"q\\\"\"; ", "a={x;y}; ", "a=1,{x;y}; ", "a =1; ", "a=1", "a=1; b",
        "a=\"x\" ; ", "a=x\ty; ", "name=\xC3\xA9; ", "=1; ",
    };
    const char alphabet[] = "ab_=;; \"\\,{}@-\t";
    // A fixed seed gives the same 3000 lines on every run, so a failure can be repeated from its
    // trace.
    uint32 seed = 41;
    for (int32 i = 0; i < 3000; i++) {
        std::string line;
        seed = seed * 1664525u + 1013904223u;
        // Takes higher bits of the seed because the low bits of such a generator repeat after
        // short periods. The lengths run from 0 to 23, so empty lines occur too.
        const int32 length = int32((seed >> 8) % 24);
        for (int32 j = 0; j < length; j++) {
            seed = seed * 1664525u + 1013904223u;
            // The 1 subtracted leaves out the literal's closing NUL, which would otherwise end a
            // line early.
            line += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
        }
        lines.push_back(line);
    }
    const std::vector<std::string> keys = {"a", "b", "ab", "ba", "_a", "a_b", "", "name",
                                           "shortname", "notes", "group2", "c", "d", "e",
                                           "f", "g", "k", "t", "x"};
    int32 noted = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE("[" + line + "]");
        const std::string walked = WalkedLookupsOf(line, keys);
        MemoryReader reader(line + "\r\nnext=1; ");
        char* start = reader->Cursor();
        PropertyRecord record;
        // Parses only up to the record's end, so the record's text is the same as the reader's
        // current one; NoteFieldsOf refuses anything else.
        ASSERT_TRUE(record.Parse(start, int32(reader->LineEnd() - start)));
        // A refusal is allowed only for a record that is not plain. The comparison below runs in
        // both cases: a reader that took no notes from the record must still give the same
        // answers.
        if (reader->NoteFieldsOf(record))
            noted++;
        else
            EXPECT_FALSE(record.IsPlain());
        EXPECT_EQ(LookupsOf(*reader, keys), walked);
    }
    // Keeps the test from passing on refusals alone, in which case the notes would not have been
    // tried at all.
    EXPECT_GT(noted, 100);
    // Only the current record's own fields are taken, and never by a writer.
    MemoryReader reader("a=1; b=2; \r\na=1; b=2; ");
    // Same length and same keys, one digit different: matching the shape is not enough, the text
    // itself must be the record's.
    PropertyRecord other("a=1; b=3; ");
    EXPECT_FALSE(reader->NoteFieldsOf(other));
    PropertyRecord shorter("a=1; ");
    EXPECT_FALSE(reader->NoteFieldsOf(shorter));
    PropertyRecord same("a=1; b=2; ");
    EXPECT_TRUE(reader->NoteFieldsOf(same));
    // A record changed after parsing no longer describes the reader's text, so it stops being
    // plain and is refused from then on.
    same.SetValue("c", "1");
    EXPECT_FALSE(same.IsPlain());
    EXPECT_FALSE(reader->NoteFieldsOf(same));
    reader->SetEndLimit(reader->Cursor() + 4);
    PropertyRecord cut("a=1;");
    EXPECT_FALSE(reader->NoteFieldsOf(cut));    // the record does not end at a line break
    PropertyList writer(nullptr, true, false);
    ASSERT_EQ(writer.AppendText("a=1; b=2; "), 0);
    EXPECT_FALSE(writer.NoteFieldsOf(same));
}

TEST(PropertyListTest, AViewTakesTheNotesOfTheListItIsSetFrom)
{
    MemoryReader reader("name=\"x\"; notes=1,2; \r\nname=y; ");
    char* lineEnd = reader->LineEnd();
    PString value;
    // Makes the reader look something up first, so it has notes on this record by the time the
    // view is set from it.
    ASSERT_EQ(reader->GetString("notes", value), 0);
    PropertyList view;
    view.SetFrom(*reader, false);
    view.SetEndLimit(lineEnd);                 // where the record ends already: notes kept
    EXPECT_EQ(view.LineEnd(), lineEnd);
    ASSERT_EQ(view.GetString("name", value), 0);
    EXPECT_STREQ(value.String(), "x");
    ASSERT_NE(view.GetIntList("notes"), nullptr);
    EXPECT_EQ(view.GetIntList("notes")->values.Count(), 2);
    // The first 9 characters are exactly name="x"; and so notes now lies behind the limit. Notes
    // taken over for the longer record would still find it.
    view.SetEndLimit(reader->Cursor() + 9);    // inside the record: the record is shorter
    EXPECT_EQ(view.LineEnd(), reader->Cursor() + 9);
    EXPECT_EQ(view.FindKey("notes", 0), nullptr);
    ASSERT_EQ(reader->NextLine(), 0);
    // Setting the view again must replace both the shortened limit and the notes of the old
    // record; otherwise name would still read as x.
    view.SetFrom(*reader, false);
    ASSERT_EQ(view.GetString("name", value), 0);
    EXPECT_STREQ(value.String(), "y");
}

TEST(PropertyListTest, NotesFollowTheCursorTheLimitAndTheText)
{
    std::vector<char> bytes;
    const std::string first = "a=1; b=2; \r\na=3; b=4; ";
    bytes.assign(first.begin(), first.end());
    bytes.push_back('\0');
    PropertyList reader;
    ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.data() + bytes.size()), 0);
    PString value;
    // This lookup makes the reader note the first record as a whole, which every step below then
    // has to invalidate or limit.
    reader.GetString("b", value);
    EXPECT_STREQ(value.String(), "2");
    char* line = reader.Cursor();
    // The limit is moved in and out again: b disappears while the record is only "a=1;" and must
    // be back once the limit is gone, so a failed lookup must not be remembered beyond its limit.
    reader.SetEndLimit(line + 4);                  // "a=1;" only
    EXPECT_EQ(reader.GetString("b", value), -1);
    reader.SetEndLimit(nullptr);
    EXPECT_EQ(reader.GetString("b", value), 0);
    ASSERT_EQ(reader.NextLine(), 0);
    reader.GetString("a", value);
    EXPECT_STREQ(value.String(), "3");
    // Going back to an earlier record by hand has to drop the later record's notes just as
    // NextLine does going forward.
    reader.SetCursor(line);
    reader.GetString("a", value);
    EXPECT_STREQ(value.String(), "1");

    // The same memory opened again with other bytes, the cursor landing where it was.
    const std::string second = "b=9; a=8; \r\nzz=0; ";
    // Overwrites 18 of the 22 characters, so the buffer keeps its address, its NUL and a leftover
    // tail in the second record. The cursor lands on the same address as before, which means an
    // unchanged cursor alone cannot prove that notes are still valid; the old ones would place a
    // at offset 0, where b now stands.
    std::memcpy(bytes.data(), second.data(), second.size());
    ASSERT_EQ(reader.OpenMemory(bytes.data(), bytes.data() + bytes.size()), 0);
    EXPECT_EQ(reader.Cursor(), line);
    reader.GetString("a", value);
    EXPECT_STREQ(value.String(), "8");
    EXPECT_EQ(reader.FindKey("b", 0), line);

    // A view shares the text and keeps notes of its own.
    PropertyList view;
    view.SetFrom(reader, false);
    // Ends the view's record behind "b=9; ". The reader shares the text but not the limit, so it
    // still finds a.
    view.SetEndLimit(line + 5);
    EXPECT_EQ(view.GetString("a", value), -1);
    EXPECT_EQ(reader.GetString("a", value), 0);
}

TEST(PropertyListTest, NotesOfAParsedRecordMatchAWalkForEveryKey)
{
    // The notes of a parsed record know each field's key; a lookup compares lengths and bytes
    // on them, and must still give the walk's result for keys that are no key at all: keys
    // holding '=', ';' or blanks match across fields in the walk, a leading '_' is skipped.
    std::vector<std::string> lines = {
        "name=\"Chord 1\"; shortname=\"c12\"; notes=0,4,7,10; group2=Group 1; ",
        "a=1; b=2; ab=3; _ab=4; a_b=5; __a=6; _=7; ",
        "b=1; _a=2; a=3; ",
        "c; a=; _b; b=\"x;y\",\"z\"; ",
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH=long; x=1; ",
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG=one shorter; ",
        "a = 1; b=2; ", "a=1;b=2; ", "a=1; b", "  ", "_a=1; a=2; ",
    };
    // Fields of short keys with a value, none, or now and then a byte no plain field holds.
    uint32 seed = 7;
    // Draws a number from 0 to range - 1 and advances the shared seed. The shift leaves 16 bits,
    // so range has to stay well below 65536.
    const auto next = [&seed](uint32 range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % range;
    };
    for (int32 i = 0; i < 1500; i++) {
        std::string line;
        const uint32 fields = 1 + next(5);
        for (uint32 f = 0; f < fields; f++) {
            for (uint32 j = 0, length = 1 + next(3); j < length; j++)
                line += "ab_"[next(3)];
            // Four of the eight forms are a plain '=', so about half of the fields start in the
            // ordinary way; the others open a quote, have no value, put a blank before the '=' or
            // double it.
            const char* const forms[] = {"=", "=", "=", "=", "=\"", "", " =", "=="};
            line += forms[next(8)];
            // Up to three value characters. Three times out of four one comes from the first four,
            // "ab1,", and otherwise from all nine, which include the ones that can break a field.
            for (uint32 j = 0, length = next(4); j < length; j++)
                line += "ab1,_=;\" "[next(next(4) == 0 ? 9 : 4)];
            // Closes a quote opened in this field, most of the time. The search starts behind the
            // last ';', and on the first field, where rfind finds none, npos + 1 wraps to 0 and it
            // starts at the line's beginning.
            if (line.back() != '"' && line.find('"', line.rfind(';') + 1) != std::string::npos)
                line += '"';
            line += "; ";
        }
        lines.push_back(line);
    }
    // Several of these cannot be the key of any field, such as "a=1; b" or "a=". The walk compares
    // bytes across field borders and may find them, so a lookup by noted key lengths has to fall
    // back on the same result.
    const std::vector<std::string> keys = {
        "a", "b", "ab", "_a", "_ab", "a_b", "__a", "_", "", "c", "name", "shortname", "notes",
        "group2", "a=1; b", "a=1;b", "a;b", "a=", "=", "a ", " a", "b=\"x;y\",\"z\"; _b",
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG",
        "abcdefghijklmnopqrstuvwxyz0123456789ABCDEF", "x"};
    int32 noted = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE("[" + line + "]");
        const std::string walked = WalkedLookupsOf(line, keys);
        MemoryReader reader(line + "\r\nnext=1; ");
        PropertyRecord parsed;
        // ParseRecord fills the record and, where it is plain, notes its fields in the reader in
        // the same step. The record parsed from the bare line below must come out equal.
        ASSERT_TRUE(reader->ParseRecord(parsed));
        PropertyRecord expected;
        ASSERT_TRUE(expected.Parse(line.c_str()));
        EXPECT_EQ(parsed.CopyFields(), expected.CopyFields());
        EXPECT_EQ(parsed.IsPlain(), expected.IsPlain());
        noted += parsed.IsPlain() ? 1 : 0;
        // A view takes the notes along, before and after the reader's own lookups.
        PropertyList view;
        // Set before the reader's first lookup, so the view can only have the notes that parsing
        // left.
        view.SetFrom(*reader, false);
        EXPECT_EQ(LookupsOf(view, keys), walked);
        EXPECT_EQ(LookupsOf(*reader, keys), walked);
        // The repeat checks that the first round's lookups left the notes as they were.
        EXPECT_EQ(LookupsOf(*reader, keys), walked);
    }
    // Makes sure a good share of the 1500 generated lines really were plain, so the comparisons
    // covered the notes.
    EXPECT_GT(noted, 500);
}

TEST(PropertyListTest, ParseRecordTakesNoNotesWhereTheRecordIsCutOrRefused)
{
    // An end limit between a key and its '=': the walk still sees the '=' behind the limit,
    // the record does not, so its fields must not serve as the notes.
    const std::string text = "ab=1; cd=\"two\"; \r\nnext=1; ";
    // The record is 16 characters long, so the cuts run from an empty record to the whole one. Cut
    // 2 ends between ab and its '=', cut 8 between cd and its '='.
    for (size_t cut = 0; cut <= 16; cut++) {
        SCOPED_TRACE(cut);
        // This reader is never parsed, so it gives the answers a list has without a record's
        // notes. Both get the same limit and the results must match.
        MemoryReader walked(text);
        walked->SetEndLimit(walked->Cursor() + cut);
        MemoryReader reader(text);
        reader->SetEndLimit(reader->Cursor() + cut);
        PropertyRecord record;
        ASSERT_TRUE(reader->ParseRecord(record));
        EXPECT_EQ(record.Text().Length(), int32(cut));
        const std::vector<std::string> keys = {"ab", "cd", "a", "c", "next"};
        EXPECT_EQ(LookupsOf(*reader, keys), LookupsOf(*walked, keys));
    }
    // A line longer than any record: refused, the record left as it was, the walk goes on.
    const std::string longLine = "a=" + std::string(PropertyRecord::kMaxTextLength, 'x') + "; b=2; ";
    MemoryReader reader(longLine);
    PropertyRecord record("kept=1; ");
    EXPECT_FALSE(reader->ParseRecord(record));
    EXPECT_EQ(record.CopyFields(), "kept=1; ");
    EXPECT_EQ(IntList(*reader, "b"), (std::vector<int32>{2}));
    PropertyList none;
    EXPECT_FALSE(none.ParseRecord(record));
    // A writer parses its current line but keeps no notes: its lookups see later writes.
    PropertyList writer(nullptr, true, false);
    ASSERT_EQ(writer.AppendText("a=1; "), 0);
    // Also shows that a successful parse replaces what the record held, while the refused one
    // above left it alone.
    ASSERT_TRUE(writer.ParseRecord(record));
    EXPECT_EQ(record.CopyFields(), "a=1; ");
    // Changes the line after it was parsed. Notes from that parse would not know b, and the lookup
    // below would fail.
    ASSERT_EQ(writer.SetInt("b", 5), 0);
    EXPECT_EQ(IntList(writer, "b"), (std::vector<int32>{5}));
}

TEST(PropertyListTest, KeptIntegerListEntriesTakeEachNewKey)
{
    // The entries kept from record to record keep their name when the same key comes again
    // and take the new one otherwise, whatever its length; a list longer than the entry's
    // room grows it.
    std::string many = "long=";
    std::vector<int32> manyValues;
    for (int32 i = 0; i < 20; i++) {
        // Twenty values from -30 to 103, more than the 8 a new entry has room for.
        many += std::to_string(i * 7 - 30) + (i < 19 ? "," : "; ");
        manyValues.push_back(i * 7 - 30);
    }
    // The names are chosen to be mistaken for one another: n, note, notes and notes2 are prefixes
    // of each other, and _x is asked for as x.
    const std::string line = "n=1; notes=0,4,7; notes2=2,3; note=9; _x=5,6; " + many;
    const struct {
        const char* key;
        std::vector<int32> values;
    } rounds[][2] = {
        {{"notes", {0, 4, 7}}, {"n", {1}}},
        {{"notes", {0, 4, 7}}, {"notes2", {2, 3}}},
        {{"note", {9}}, {"notes", {0, 4, 7}}},
        {{"x", {5, 6}}, {"long", manyValues}},
        {{"long", manyValues}, {"notes2", {2, 3}}},
        {{"n", {1}}, {"x", {5, 6}}},
    };
    // Runs the rounds once with lookups that walk the line and once with the notes of a parsed
    // record, since both fill the same entries.
    for (bool parsed : {false, true}) {
        MemoryReader reader(line);
        PropertyRecord record;
        if (parsed) {
            ASSERT_TRUE(reader->ParseRecord(record));
        }
        for (const auto& round : rounds) {
            for (const auto& ask : round) {
                SCOPED_TRACE(std::string(ask.key) + (parsed ? " parsed" : " walked"));
                PropertyList::Int32Info* info = reader->GetIntList(ask.key);
                ASSERT_NE(info, nullptr);
                EXPECT_EQ(info->name, ask.key);
                EXPECT_EQ(std::vector<int32>(info->values.begin(), info->values.end()),
                          ask.values);
                EXPECT_EQ(reader->FindIntList(ask.key), info);
            }
            EXPECT_EQ(reader->IntLists().Count(), 2);
            // Empties the list between rounds, so the next round's count is 2 again and its keys
            // have to be entered anew.
            reader->IntLists().MakeEmpty();
        }
    }
}

// ---- files ----

class PropertyListFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // six X's.
        char pattern[] = "/tmp/kestrova-propertylist-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
    }
    // rmdir removes only an empty folder, so each file a test makes has to be registered through
    // PathOf. A name used twice is listed twice; its second remove fails and is ignored.
    void TearDown() override
    {
        for (const std::string& path : fFiles)
            std::remove(path.c_str());
        rmdir(fFolder.c_str());
    }
    std::string PathOf(const char* name)
    {
        // Registered before the file exists, so it is cleaned up even when the test stops early.
        fFiles.push_back(fFolder + "/" + name);
        return fFiles.back();
    }
    std::string WriteFile(const char* name, const std::string& bytes)
    {
        const std::string path = PathOf(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
    // Returns "<missing>" for a file that cannot be opened, which keeps it apart from an empty one
    // and lets a test check that nothing was written yet.
    std::string ReadFile(const std::string& path)
    {
        std::string bytes;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr)
            return "<missing>";
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            bytes.append(buffer, got);
        std::fclose(file);
        return bytes;
    }

    std::string fFolder;
    std::vector<std::string> fFiles;
};

TEST_F(PropertyListFileTest, PlainFilesRoundTrip)
{
    const std::string path = PathOf("plain.qvCHRD");
    {
        PropertyList writer(path.c_str(), true, false);
        EXPECT_EQ(writer.Status(), 0);
        EXPECT_STREQ(writer.Path(), path.c_str());
        writer.WriteCommentLine("Chords");
        writer.SetString("name", "Major");
        writer.SetInt("notes", 0);
        writer.SetInt("notes", 4);
        writer.EndRecordLine();
        writer.SetString("name", "Minor");
        writer.EndRecordLine();
        EXPECT_EQ(ReadFile(path), "<missing>");          // nothing is written before Close
        EXPECT_EQ(writer.Close(), 0);
        EXPECT_EQ(writer.Close(), 0);                    // a second Close writes nothing
    }
    EXPECT_EQ(ReadFile(path), "#Chords\r\nname=\"Major\"; notes=0,4; \r\nname=\"Minor\"; \r\n");

    PropertyList reader(path.c_str(), false, false);
    ASSERT_EQ(reader.Status(), 0);
    PString name;
    EXPECT_EQ(reader.GetString("name", name), 0);
    EXPECT_EQ(name, "Major");
    EXPECT_EQ(IntList(reader, "notes"), (std::vector<int32>{0, 4}));
    ASSERT_EQ(reader.NextLine(), 0);
    EXPECT_EQ(reader.GetString("name", name), 0);
    EXPECT_EQ(name, "Minor");
    // The last record's CR LF is followed by an empty line, and stepping onto it succeeds. Only
    // the step after that fails, so a loop over NextLine meets one empty record at the end.
    EXPECT_EQ(reader.NextLine(), 0);                    // onto the empty end
    EXPECT_EQ(reader.NextLine(), -1);
}

TEST_F(PropertyListFileTest, PackedFilesRoundTrip)
{
    const std::string path = PathOf("packed.qvCHRD");
    PropertyList writer(path.c_str(), true, true);
    writer.WriteCommentLine("Chords");
    writer.SetString("name", "Major");
    writer.EndRecordLine();
    EXPECT_EQ(writer.Close(), 0);

    const std::string bytes = ReadFile(path);
    // The image begins with 12 bytes of header: the tag, the raw size and the packed size, four
    // bytes each.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "QVCD");
    // Unpacked, the text ends with CR LF and its NUL.
    PBuffer file;
    file.SetView(bytes.data(), int32(bytes.size()));
    PBuffer text;
    ASSERT_EQ(text.Decompress(file, false), 0);
    // Built with an explicit size, because the unpacked text includes its NUL and a comparison as
    // a C string would not notice if it were absent.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Data()), size_t(text.Size())),
              std::string("#Chords\r\nname=\"Major\"; \r\n") + '\0');

    PropertyList reader(path.c_str(), false, false);
    ASSERT_EQ(reader.Status(), 0);
    EXPECT_EQ(CurrentText(reader), "name=\"Major\"; \r\n");
    EXPECT_TRUE(reader.OwnsText());
}

TEST_F(PropertyListFileTest, ScrambledFilesAreRestored)
{
    const std::string text = "#Scales\r\nname=\"Dorian\"; notes=0,2,3,5,7,9,10; \r\n";
    for (const bool packed : {false, true}) {
        SCOPED_TRACE(packed);
        // XOR with the same key undoes itself, so scrambling here is the same operation the reader
        // uses to restore.
        std::string scrambled = text;
        for (char& c : scrambled)
            c = char(uint8(c) ^ kDefaultRecordScrambleKey);
        std::string bytes = scrambled;
        if (packed) {
            // Scrambled first and packed afterwards, with a plain NUL added behind the scrambled
            // text. The reader has to unpack before it can restore, and nothing in the call tells
            // it that the bytes are scrambled.
            const std::vector<uint8> image = PackedImage(scrambled, true);
            bytes.assign(image.begin(), image.end());
        }
        PropertyList reader(WriteFile(packed ? "s2" : "s1", bytes).c_str(), false, false);
        ASSERT_EQ(reader.Status(), 0);
        EXPECT_EQ(std::string(reader.Text()), text);
        EXPECT_EQ(IntList(reader, "notes"), (std::vector<int32>{0, 2, 3, 5, 7, 9, 10}));
    }
}

TEST_F(PropertyListFileTest, TheScrambleKeyIsASetting)
{
    ASSERT_EQ(RecordScrambleKey(), kDefaultRecordScrambleKey);
    SetRecordScrambleKey(0xC3);
    std::string bytes = "name=x;";
    for (char& c : bytes)
        c = char(uint8(c) ^ 0xC3);
    PropertyList reader(WriteFile("key", bytes).c_str(), false, false);
    // The key is shared by the whole process. It is put back right after the file was read and
    // before the first ASSERT, since a failing ASSERT leaves the test and later tests would run
    // with the wrong key.
    SetRecordScrambleKey(kDefaultRecordScrambleKey);
    ASSERT_EQ(reader.Status(), 0);
    EXPECT_STREQ(reader.Text(), "name=x;");
}

TEST_F(PropertyListFileTest, TheFirst32BytesMustBeText)
{
    // The rows with 31 and 32 letters mark the border: a bad byte in place 32 is refused, in place
    // 33 it is not seen. The last row gives its length explicitly because its text holds a NUL,
    // where a plain literal would end.
    const struct {
        std::string bytes;
        int32 status;
    } cases[] = {
        {"name=x;", 0},
        {std::string("name=\x01;"), -1},
        {std::string("na\x08me=x;"), -1},
        {std::string("na\x09me=x;"), 0},                 // tab
        {std::string("\x0B\x0C\x1F name=x;"), 0},
        {std::string("\r\n\x7F name=x;"), 0},
        {"name=\"Caf\xC3\xA9\";", -1},                    // a UTF-8 letter
        {std::string(31, 'a') + "\x01", -1},
        {std::string(32, 'a') + "\x01", 0},              // the 33rd byte is not looked at
        {std::string("ab\0\x01", 4), 0},                 // the check stops at a NUL
    };
    int32 n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "check" + std::to_string(n++);
        PropertyList reader(WriteFile(name.c_str(), c.bytes).c_str(), false, false);
        EXPECT_EQ(reader.Status(), c.status);
        EXPECT_NE(reader.Text(), nullptr);               // a refused file keeps its text
    }
    // A UTF-8 letter behind the first 32 bytes is fine.
    PropertyList later(WriteFile("later", std::string(40, ' ') + "\xC3\xA9").c_str(), false,
                       false);
    EXPECT_EQ(later.Status(), 0);
}

TEST_F(PropertyListFileTest, SmallEmptyAndMissingFiles)
{
    PropertyList empty(WriteFile("empty", "").c_str(), false, false);
    EXPECT_EQ(empty.Status(), 0);
    ASSERT_NE(empty.Text(), nullptr);
    EXPECT_STREQ(empty.Text(), "");
    EXPECT_EQ(empty.NextLine(), -1);
    PString value("x");
    EXPECT_EQ(empty.GetString("name", value), -1);
    EXPECT_EQ(value, "");

    // Three bytes are too few for a container tag, so even the start of one is read as text.
    PropertyList tiny(WriteFile("tiny", "QVC").c_str(), false, false);
    EXPECT_EQ(tiny.Status(), 0);
    EXPECT_STREQ(tiny.Text(), "QVC");

    const struct {
        // No path, no such file, a folder and an empty path all end alike, with status -1 and no
        // text. That differs from a file refused for its bytes, which keeps its text. Each lookup
        // must cope with the absent text.
        const char* path;
    } failures[] = {{nullptr}, {"/nonexistent/kestrova/file"}, {"/tmp"}, {""}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.path != nullptr ? c.path : "null");
        PropertyList reader(c.path, false, false);
        EXPECT_EQ(reader.Status(), -1);
        EXPECT_EQ(reader.Text(), nullptr);
        EXPECT_EQ(reader.NextLine(), -1);
        EXPECT_EQ(reader.FindKey("a", 0), nullptr);
        EXPECT_EQ(reader.GetString("a", value), -1);
        EXPECT_EQ(reader.GetIntList("a"), nullptr);
        EXPECT_EQ(reader.LineEnd(), nullptr);
    }
}

TEST_F(PropertyListFileTest, TheCursorStartsOnTheFirstRecord)
{
    // Opening skips comment lines and empty lines alike until the first record, while NextLine
    // skips only the comments. A file with nothing but a comment opens with the cursor on the
    // empty end.
    const struct {
        const char* text;
        const char* record;
    } cases[] = {
        {"#comment\nname=x;", "name=x;"},
        {"#a\r\n#b\r\n\r\n\nname=x;", "name=x;"},
        {"\r\n#a\nname=x;\n", "name=x;\n"},
        {"#only a comment", ""},
        {"name=x;", "name=x;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PropertyList reader(WriteFile("cursor", c.text).c_str(), false, false);
        EXPECT_EQ(reader.Status(), 0);
        EXPECT_EQ(CurrentText(reader), c.record);
    }
}

TEST_F(PropertyListFileTest, WriteFailuresAreReported)
{
    PropertyList noPath(nullptr, true, false);
    EXPECT_EQ(noPath.Status(), -1);
    noPath.SetInt("a", 1);
    EXPECT_EQ(noPath.Close(), -1);
    // The folder does not exist, so the file cannot be created. Nothing is written before Close,
    // which makes Close the call that reports it, packed or not.
    for (const bool pack : {false, true}) {
        PropertyList writer("/nonexistent/kestrova/out.qvCHRD", true, pack);
        writer.SetInt("a", 1);
        EXPECT_EQ(writer.Close(), -1);
    }
}

// ---- damaged containers ----

// What a failed open must leave as it was.
struct ListSnapshot {
    explicit ListSnapshot(const PropertyList& list)
        : text(list.Text()), cursor(list.Cursor()), status(list.Status()),
          bytes(list.Text() != nullptr ? list.Text() : "")
    {
    }
    // Compares the two pointers as addresses and the bytes by content. That catches both a new
    // buffer holding equal text and a change made inside the old one.
    bool operator==(const ListSnapshot&) const = default;
    const char* text;
    const char* cursor;
    int32 status;
    std::string bytes;
};

TEST(PropertyListContainerTest, PackedBytesOpenAsTheFileWould)
{
    const std::string text = "#x\r\nname=\"C\"; notes=0,4,7; \r\n";
    const std::vector<uint8> image = PackedImage(text, true);
    PropertyList list;
    ASSERT_EQ(list.OpenBytes(image.data(), int32(image.size())), 0);
    EXPECT_EQ(list.Status(), 0);
    EXPECT_EQ(CurrentText(list), "name=\"C\"; notes=0,4,7; \r\n");

    // A container whose text lacks its NUL still gives a terminated text.
    const std::vector<uint8> bare = PackedImage("name=y;", false);
    ASSERT_EQ(list.OpenBytes(bare.data(), int32(bare.size())), 0);
    EXPECT_STREQ(list.Text(), "name=y;");
}

TEST(PropertyListContainerTest, EveryTruncationFailsAndLeavesTheListAlone)
{
    const std::vector<uint8> image = PackedImage("name=\"C\"; notes=0,4,7; \r\n", true);
    PropertyList list;
    // Gives the list something to lose: a failed open has to leave this text, its cursor and its
    // status in place.
    ASSERT_EQ(list.OpenBytes("keep=1;", 7), 0);
    const ListSnapshot before(list);
    // Starts at 4 because that is the shortest prefix with the whole tag. From there on the bytes
    // count as a container and must not fall back to plain text when it is incomplete.
    for (size_t length = 4; length < image.size(); length++) {
        SCOPED_TRACE(length);
        EXPECT_EQ(list.OpenBytes(image.data(), int32(length)), -1);
        EXPECT_EQ(ListSnapshot(list), before);
    }
    // Shorter than a tag, the bytes are plain text.
    EXPECT_EQ(list.OpenBytes(image.data(), 3), 0);
    EXPECT_STREQ(list.Text(), "QVC");
}

TEST(PropertyListContainerTest, DamagedContainersAreRefused)
{
    const std::vector<uint8> good = PackedImage("name=\"C\"; notes=0,4,7; \r\n", true);
    // Puts a 32-bit word into a copy of the good image, lowest byte first. Offset 4 holds the raw
    // size and offset 8 the packed size.
    auto withWord = [&](size_t offset, uint32 word) {
        std::vector<uint8> bytes = good;
        for (int32 i = 0; i < 4; i++)
            bytes[offset + size_t(i)] = uint8(word >> (8 * i));
        return bytes;
    };
    std::vector<uint8> damagedStream = good;
    // Byte 14 is behind the 12 header bytes, so the sizes stay right and the damage shows only
    // while unpacking.
    damagedStream[14] ^= 0x55;
    std::vector<uint8> badChecksum = good;
    badChecksum.back() ^= 1;
    // An intact container whose content holds the byte 1 within its first 32. The length 8 is
    // given because the text contains NULs.
    std::vector<uint8> binary = PackedImage(std::string("QVBN\x01\x00\x00\x00", 8), false);
    const struct {
        const char* name;
        std::vector<uint8> bytes;
        int32 status;
    } cases[] = {
        {"huge raw size", withWord(4, 0x7FFFFFFF), -1},
        {"negative raw size", withWord(4, 0x80000000), -1},
        {"negative packed size", withWord(8, 0xFFFFFFFF), -1},
        {"packed size beyond the file", withWord(8, uint32(good.size())), -1},
        {"damaged stream", damagedStream, -1},
        {"bad checksum", badChecksum, -1},
        {"binary records", binary, -1},          // unpacks, then fails the byte check
    };
    PropertyList list;
    ASSERT_EQ(list.OpenBytes("keep=1;", 7), 0);
    const ListSnapshot before(list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.OpenBytes(c.bytes.data(), int32(c.bytes.size())), c.status);
        EXPECT_EQ(ListSnapshot(list), before);
    }
    EXPECT_EQ(list.OpenBytes(nullptr, 4), -1);
    EXPECT_EQ(list.OpenBytes(good.data(), -1), -1);
    EXPECT_EQ(ListSnapshot(list), before);
}

TEST(PropertyListContainerTest, MemoryRangesNeedTheirNul)
{
    PropertyList list;
    ASSERT_EQ(list.OpenBytes("keep=1;", 7), 0);
    const ListSnapshot before(list);
    // Three bytes without a NUL. Accepting them would let a lookup read on past the array.
    char open[] = {'a', '=', '1'};
    EXPECT_EQ(list.OpenMemory(open, open + 3), -1);
    EXPECT_EQ(list.OpenMemory(open, open), -1);
    EXPECT_EQ(list.OpenMemory(nullptr, nullptr), -1);
    EXPECT_EQ(list.OpenMemory(list.Text(), list.TextEnd() + 1), -1);   // its own text
    EXPECT_EQ(ListSnapshot(list), before);

    // A NUL inside the range ends the text there.
    char inner[] = {'a', '=', '1', '\0', 'b', '=', '2'};
    // The range reaches 7 bytes but the text ends at the NUL at offset 3, so b behind it does not
    // exist for the lookups.
    EXPECT_EQ(list.OpenMemory(inner, inner + 7), 0);
    EXPECT_EQ(list.TextEnd(), inner + 3);
    EXPECT_EQ(list.FindKey("b", 0), nullptr);
}

TEST(PropertyListContainerTest, ScrambledMemoryIsRestoredInPlace)
{
    std::string text = "#h\r\nname=x;";
    std::vector<char> bytes;
    for (char c : text)
        bytes.push_back(char(uint8(c) ^ kDefaultRecordScrambleKey));
    bytes.push_back('\0');                               // the closing NUL stays as it is
    PropertyList list;
    ASSERT_EQ(list.OpenMemory(bytes.data(), bytes.data() + bytes.size()), 0);
    // Reads the caller's own bytes, which the open has restored: OpenMemory changes the memory it
    // is given and makes no copy.
    EXPECT_EQ(std::string(bytes.data()), text);
    EXPECT_EQ(CurrentText(list), "name=x;");
    EXPECT_FALSE(list.OwnsText());
    EXPECT_EQ(list.EndLimit(), bytes.data() + bytes.size());

    // Without a closing NUL, a byte that restores to one closes the text.
    std::vector<char> keyed = {char(uint8('a') ^ kDefaultRecordScrambleKey),
                               char(kDefaultRecordScrambleKey)};
    ASSERT_EQ(list.OpenMemory(keyed.data(), keyed.data() + 2), 0);
    EXPECT_STREQ(list.Text(), "a");
}

} // namespace
