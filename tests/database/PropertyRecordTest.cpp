// Tests of PropertyRecord: splitting a line into fields, prefix key lookups, changes that
// append, the line written back, the template field writers and the 16-bit size limit.

#include "database/PropertyRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "framework/PString.h"

namespace {

struct Field {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const Field&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Field& field)
{
    out << field.key;
    if (field.value)
        out << "=[" << *field.value << "]";
    return out;
}

std::vector<Field> Fields(const PropertyRecord& record)
{
    std::vector<Field> fields;
    PString name;
    PString value;
    for (int32 i = 0; record.GetField(i, name, value); i++) {
        Field field{name.String(), std::nullopt};
        if (record.FieldAt(i).HasValue())
            field.value = value.String();
        fields.push_back(field);
    }
    return fields;
}

using V = std::optional<std::string>;
const V kNone = std::nullopt;

TEST(PropertyRecordTest, LinesSplitIntoFields)
{
    const struct {
        const char* line;
        std::vector<Field> fields;
    } cases[] = {
        {"a=1; b; c=2", {{"a", "1"}, {"b", kNone}, {"c", "2"}}},
        {"a=1 b=2;", {{"a", "1 b=2"}}},
        {"x=1; y z; w=2", {{"x", "1"}, {"y", kNone}}},
        {"a=1; key=", {{"a", "1"}}},
        {"a=1; key=  ", {{"a", "1"}}},
        {"a=1; key", {{"a", "1"}}},
        {"t=\"x,y\"; u=1", {{"t", "x,y"}, {"u", "1"}}},
        {"t=\"x\ty\"; u=1", {{"t", "x"}}},                     // a tab ends even a quoted value
        {"q=\"a;b\"; r=1", {{"q", "a;b"}, {"r", "1"}}},
        {"q=\"a\\\"b\"; r=1", {{"q", "a\\\"b"}, {"r", "1"}}},
        {"list=\"C\",\"Am\"; ", {{"list", "C\",\"Am"}}},
        {"e=\"\"; f=1", {{"e", ""}, {"f", "1"}}},
        {"e=\"; f=1", {{"e", "; f=1"}}},                       // an unclosed quote runs on
        {"e=\"", {{"e", ""}}},
        {"name=Caf\xC3\xA9; x=1", {{"name", "Caf\xC3\xA9"}, {"x", "1"}}},
        {"name =Foo;", {{"name", "Foo"}}},
        {"  @fav; _hidden=1; NAME=x; my-key=2",
         {{"@fav", kNone}, {"_hidden", "1"}, {"NAME", "x"}, {"my-key", "2"}}},
        {"a=1;;; ; b=2;;", {{"a", "1"}, {"b", "2"}}},
        {"=5; b=1", {{"", "5"}, {"b", "1"}}},
        {"\tkey=1", {}},                                       // a field cannot start on a tab
        {"key=1; \xC3\xA9=2", {{"key", "1"}}},
        {"key\xC3\xA9=2", {}},
        {"a=1\r\nb=2", {{"a", "1"}}},
        {"a=1; b\r\n", {{"a", "1"}}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const PropertyRecord record(c.line);
        EXPECT_EQ(Fields(record), c.fields);
        EXPECT_EQ(record.Text(), c.line);
    }
}

TEST(PropertyRecordTest, ParseReplacesWhatWasThere)
{
    PropertyRecord record("a=1; b=2");
    EXPECT_TRUE(record.Parse("c=3"));
    EXPECT_EQ(Fields(record), (std::vector<Field>{{"c", "3"}}));
    EXPECT_FALSE(record.Parse(nullptr));                       // changes nothing
    EXPECT_EQ(Fields(record), (std::vector<Field>{{"c", "3"}}));
    EXPECT_TRUE(record.Parse(record.Text().String()));        // its own text
    EXPECT_EQ(Fields(record), (std::vector<Field>{{"c", "3"}}));
    EXPECT_EQ(PropertyRecord().CountFields(), 0);
    EXPECT_EQ(PropertyRecord(nullptr).CountFields(), 0);
}

TEST(PropertyRecordTest, KeysMatchByPrefixIgnoringCase)
{
    const struct {
        const char* line;
        const char* name;
        int32 index;
    } cases[] = {
        {"NAME=x", "name", 0},
        {"@name=x", "name", 0},
        {"_name=x", "name", -1},
        {"_name=x", "_name", 0},
        {"@name=x", "@name", 0},
        {"name=x", "@name", -1},
        {"group2=a; group=b", "group", 0},
        {"group=b; group2=a", "group2", 1},
        {"gr=b", "group", -1},
        {"a=1; b; c=2", "b", 1},
        {"a=1", "", 0},
        {"", "a", -1},
        {"a=1", nullptr, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SCOPED_TRACE(c.name != nullptr ? c.name : "null");
        EXPECT_EQ(PropertyRecord(c.line).FindKey(c.name), c.index);
    }
    const PropertyRecord record("name=\"Major\"; empty; group=Triads");
    EXPECT_EQ(record.GetValue("name"), "Major");
    EXPECT_EQ(record.GetValue("Group"), "Triads");
    EXPECT_EQ(record.GetValue("empty"), "");
    EXPECT_EQ(record.GetValue("missing"), "");
    PString name("x");
    PString value("y");
    EXPECT_FALSE(record.GetField(3, name, value));
    EXPECT_FALSE(record.GetField(-1, name, value));
    EXPECT_EQ(name, "x");
}

TEST(PropertyRecordTest, AppendedNamesAreComparedOnlyWithinThemselves)
{
    // The appended name "gro" is followed in the text by its value "up".
    PropertyRecord record("a=1");
    ASSERT_TRUE(record.SetValue("gro", "up"));
    EXPECT_EQ(std::string(record.Text().String()), "a=1group");
    EXPECT_EQ(record.FindKey("group"), -1);
    EXPECT_EQ(record.FindKey("gro"), 1);
}

TEST(PropertyRecordTest, ChangesAppendToTheText)
{
    PropertyRecord record("name=\"Major\"; notes=0,4,7; ");
    const std::string original = record.Text().String();

    EXPECT_TRUE(record.SetValue("name", "Major"));            // equal: nothing changes
    EXPECT_EQ(record.Text(), original.c_str());
    EXPECT_TRUE(record.SetValue("name", "Dur"));
    EXPECT_EQ(std::string(record.Text().String()), original + "Dur");
    EXPECT_EQ(record.GetValue("name"), "Dur");

    EXPECT_TRUE(record.SetValue("_harmony", "0.612"));        // a new field
    EXPECT_TRUE(record.SetValue("@fav", nullptr));            // without a value
    EXPECT_TRUE(record.SetValue("@tag", ""));
    EXPECT_EQ(record.CopyFields(), "name=Dur; notes=0,4,7; _harmony=0.612; @fav; @tag; ");

    // Replace: renames and revalues, adds when missing, refuses an empty addition.
    EXPECT_TRUE(record.Replace("notes", "keys", "0,3,7"));
    const std::string before = record.Text().String();
    EXPECT_FALSE(record.Replace("missing", "other", ""));
    EXPECT_FALSE(record.Replace("missing", "other", nullptr));
    EXPECT_EQ(record.Text(), before.c_str());
    EXPECT_TRUE(record.Replace("missing", "other", "9"));
    EXPECT_TRUE(record.Replace("@fav", "@fav", ""));          // an empty, present value
    EXPECT_EQ(record.CopyFields(),
              "name=Dur; keys=0,3,7; _harmony=0.612; @fav=; @tag; other=9; ");
}

TEST(PropertyRecordTest, RemoveTakesOnlyTheFirstMatch)
{
    PropertyRecord record("a=1; kind=1; b=2; kind=2");
    const std::string text = record.Text().String();
    record.Remove("kind");
    EXPECT_EQ(record.CopyFields(), "a=1; b=2; kind=2; ");
    EXPECT_EQ(record.Text(), text.c_str());                   // the text keeps its bytes
    record.Remove("missing");
    record.Remove(nullptr);
    EXPECT_EQ(record.CountFields(), 3);
}

TEST(PropertyRecordTest, RemoveFieldsWhereTakesEveryFieldItAccepts)
{
    PropertyRecord record("notes=0,4; notesource=user; kind=1; @fav; notes=7; memo=\"a;b\"");
    const std::string text = record.Text().String();
    record.RemoveFieldsWhere([](const char* key) { return std::string(key) == "notes"; });
    EXPECT_EQ(record.CopyFields(), "notesource=user; kind=1; @fav; memo=\"a;b\"; ");
    EXPECT_EQ(record.Text(), text.c_str());                   // the text keeps its bytes
    record.RemoveFieldsWhere([](const char*) { return false; });
    EXPECT_EQ(record.CountFields(), 4);
    record.RemoveFieldsWhere([](const char*) { return true; });
    EXPECT_EQ(record.CountFields(), 0);
}

TEST(PropertyRecordTest, FieldsBecomeALineAgain)
{
    EXPECT_EQ(PropertyRecord().CopyFields(), "");
    EXPECT_EQ(PropertyRecord("a=1; b; c=2").CopyFields(), "a=1; b; c=2; ");
    // One quoted string comes out bare unless bare text would not read back the same: a ';',
    // a ',' (where the list reader would end it) or a leading blank keeps its quotes, so
    // every value survives a reparse.
    const PropertyRecord quoted("x=\"a,b\"; y=\"a;b\"; w=\" lead\"; v=\"trail \"; z=1");
    const std::string line = quoted.CopyFields().String();
    EXPECT_EQ(line, "x=\"a,b\"; y=\"a;b\"; w=\" lead\"; v=trail ; z=1; ");
    EXPECT_EQ(Fields(PropertyRecord(line.c_str())), Fields(quoted));
    EXPECT_EQ(quoted.TextLength(), int32(line.size()));

    // A loaded record rebuilt as the loaders do it keeps its fields.
    const PropertyRecord loaded("name=\"Cm7\"; notes=0,3,7,10; @jazz; group=\"Seventh chords\"; ");
    const PropertyRecord rebuilt(loaded.CopyFields().String());
    EXPECT_EQ(Fields(rebuilt), Fields(loaded));
}

// Values holding quotes go back in the form they were read in, so that a line read, written
// and read again holds the same fields for this parser and for the list reader's lookups;
// what no form gives back is written cleaned.
TEST(PropertyRecordTest, QuotedValuesReadBackAsTheyWereRead)
{
    const struct {
        const char* line;
        const char* value;   // of key g, as read
        const char* line2;   // CopyFields
        const char* after;   // of key g, read again
    } cases[] = {
        {"g=\"Sevenths\"W; n=1", "Sevenths\"W", "g=\"Sevenths\"W; n=1; ", "Sevenths\"W"},
        {"g=a\"b\"; n=1", "a\"b\"", "g=a\"b\"; n=1; ", "a\"b\""},
        {"g=\"x\",\"y\"; n=1", "x\",\"y", "g=\"x\",\"y\"; n=1; ", "x\",\"y"},
        {"g=\"a\\\"b\"; n=1", "a\\\"b", "g=\"a\\\"b\"; n=1; ", "a\\\"b"},
        {"g=\"a,b\"; n=1", "a,b", "g=\"a,b\"; n=1; ", "a,b"},
        // A quote left open runs to the end of the line; written anywhere it would swallow
        // what follows, so it comes back cleaned.
        {"n=1; g=Cd\"; h=2", "Cd\"; h=2", "n=1; g=\"Cd'; h=2\"; ", "Cd'; h=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const PropertyRecord record(c.line);
        EXPECT_EQ(record.GetValue("g"), c.value);
        const PString line = record.CopyFields();
        EXPECT_EQ(line, c.line2);
        EXPECT_EQ(record.TextLength(), line.Length());
        const PropertyRecord again(line.String());
        EXPECT_EQ(again.GetValue("g"), c.after);
        EXPECT_EQ(again.GetValue("n"), "1");
        EXPECT_EQ(again.CopyFields(), line);
    }

    // Values a caller sets: a last backslash beside a ';', a control byte (kept as a blank).
    PropertyRecord set("n=1");
    set.SetValue("g", "a;b\\");
    set.SetValue("t", "tab\there");
    EXPECT_EQ(set.GetValue("t"), "tab here");
    EXPECT_EQ(set.CopyFields(), "n=1; g=\"a;b/\"; t=tab here; ");
}

TEST(PropertyRecordTest, WriteTextNeedsTheRoom)
{
    const PropertyRecord record("a=1; b; c=2");
    const int32 length = record.TextLength();
    ASSERT_EQ(length, 13);
    std::vector<char> buffer(size_t(length) + 8, '#');
    char* out = buffer.data();
    EXPECT_FALSE(record.WriteText(&out, buffer.data() + length));   // no room for the NUL
    EXPECT_EQ(out, buffer.data());
    EXPECT_EQ(buffer[0], '#');
    EXPECT_TRUE(record.WriteText(&out, buffer.data() + length + 1));
    EXPECT_EQ(out, buffer.data() + length);
    EXPECT_STREQ(buffer.data(), "a=1; b; c=2; ");
    EXPECT_FALSE(record.WriteText(nullptr, buffer.data()));

    char empty[1] = {'#'};
    char* p = empty;
    EXPECT_TRUE(PropertyRecord().WriteText(&p, empty + 1));
    EXPECT_EQ(empty[0], '\0');
}

TEST(PropertyRecordTest, TemplateFieldsLeaveOutWhatUsersDoNotSee)
{
    const PropertyRecord record(
        "name=x; group=g; _harmony=1; Name=y; groups=2; @fav; @mood=calm; kind=3");
    char buffer[256];
    char* all = buffer;
    for (int32 i = 0; i < record.CountFields(); i++)
        ASSERT_TRUE(record.AppendVisibleField(record.FieldAt(i), &all, buffer + sizeof(buffer)));
    EXPECT_STREQ(buffer, "Name=y; groups=2; @fav; @mood=calm; kind=3; ");

    char* tags = buffer;
    buffer[0] = '\0';
    for (int32 i = 0; i < record.CountFields(); i++)
        ASSERT_TRUE(record.AppendTagField(record.FieldAt(i), &tags, buffer + sizeof(buffer)));
    EXPECT_STREQ(buffer, "@fav; @mood=calm; ");

    // Out of room: nothing written. A span that is not this record's: refused.
    char small[6] = "#####";
    char* p = small;
    EXPECT_FALSE(record.AppendTagField(record.FieldAt(6), &p, small + 6));
    EXPECT_EQ(p, small);
    EXPECT_STREQ(small, "#####");
    PropertyRecord::FieldSpan foreign;
    foreign.nameEnd = 500;
    EXPECT_FALSE(record.AppendVisibleField(foreign, &p, small + 6));
}

TEST(PropertyRecordTest, RecordsStayBelow64KiB)
{
    const std::string value(PropertyRecord::kMaxTextLength - 2, 'v');
    const std::string longest = "a=" + value;                // kMaxTextLength bytes
    PropertyRecord record(longest.c_str());
    ASSERT_EQ(record.CountFields(), 1);
    EXPECT_EQ(record.GetValue("a").Length(), int32(value.size()));
    EXPECT_EQ(int32(record.FieldAt(0).valueEnd), PropertyRecord::kMaxTextLength);

    // One byte more is refused, and what was there stays.
    PropertyRecord kept("k=1");
    const std::string tooLong = longest + "v";
    EXPECT_FALSE(kept.Parse(tooLong.c_str()));
    EXPECT_EQ(Fields(kept), (std::vector<Field>{{"k", "1"}}));
    EXPECT_EQ(PropertyRecord(tooLong.c_str()).CountFields(), 0);

    // Changes that would pass the limit are refused whole.
    PropertyRecord full(("a=" + std::string(PropertyRecord::kMaxTextLength - 12, 'v')).c_str());
    const std::string text = full.Text().String();
    EXPECT_FALSE(full.SetValue("b", "0123456789ab"));
    EXPECT_FALSE(full.Replace("a", "renamed", "0123456"));
    EXPECT_EQ(full.Text(), text.c_str());
    EXPECT_EQ(full.CountFields(), 1);
    EXPECT_TRUE(full.SetValue("b", "012345678"));            // exactly to the limit
    EXPECT_EQ(full.Text().Length(), PropertyRecord::kMaxTextLength);
    EXPECT_EQ(full.GetValue("b"), "012345678");
    EXPECT_TRUE(full.SetValue("b", "012345678"));            // equal: needs no room
    EXPECT_FALSE(full.SetValue("b", "x"));
}

TEST(PropertyRecordTest, EveryTruncationKeepsTheFieldsBeforeIt)
{
    const std::string line =
        "name=\"C maj7\"; notes=0,4,7,11; @jazz; group=\"Seventh chords\"; _harmony=0.5; ";
    const std::vector<Field> full = Fields(PropertyRecord(line.c_str()));
    ASSERT_EQ(full.size(), 5u);
    for (size_t length = 0; length <= line.size(); length++) {
        SCOPED_TRACE(length);
        const std::string prefix = line.substr(0, length);
        const std::vector<Field> fields = Fields(PropertyRecord(prefix.c_str()));
        ASSERT_LE(fields.size(), full.size());
        // Every field but the last is whole; the last may have lost the end of its value.
        for (size_t i = 0; i + 1 < fields.size(); i++)
            EXPECT_EQ(fields[i], full[i]);
        if (!fields.empty()) {
            EXPECT_EQ(fields.back().key, full[fields.size() - 1].key);
        }
    }
}

// `count` random lines, each of (seed % lengths) bytes drawn by `pick` from the top bits of a
// linear congruential generator: the same lines on every run.
template <typename Pick>
std::vector<std::string> RandomLines(uint32 seed, int32 count, uint32 lengths, Pick pick)
{
    std::vector<std::string> lines;
    for (int32 i = 0; i < count; i++) {
        std::string line;
        const int32 length = int32(seed % lengths);
        for (int32 j = 0; j < length; j++) {
            seed = seed * 1664525u + 1013904223u;
            line += pick(seed >> 16);
        }
        seed = seed * 1664525u + 1013904223u;
        lines.push_back(line);
    }
    return lines;
}

// RandomLines with every byte drawn from `alphabet` alike.
template <size_t N>
std::vector<std::string> RandomLinesOf(const char (&alphabet)[N], uint32 seed, int32 count,
                                       uint32 lengths)
{
    return RandomLines(seed, count, lengths,
                       [&](uint32 random) { return alphabet[random % (N - 1)]; });
}

} // namespace

namespace {

// Text, storage and every span of a record: what a rebuild must leave bit for bit.
std::string Image(const PropertyRecord& record)
{
    std::string image = std::string(record.Text().String()) + "|" +
                        std::to_string(record.Text().IsOnHeap()) + "/" +
                        std::to_string(record.Text().HeapSize());
    for (int32 i = 0; i < record.CountFields(); i++) {
        const PropertyRecord::FieldSpan& span = record.FieldAt(i);
        image += " " + std::to_string(span.nameStart) + "," + std::to_string(span.nameEnd) + "," +
                 std::to_string(span.valueStart) + "," + std::to_string(span.valueEnd);
    }
    return image;
}

void Rebuild(PropertyRecord& record)
{
    const PString fields = record.CopyFields();
    record.Parse(fields.String());
}

} // namespace

TEST(PropertyRecordTest, ARecordInWrittenFormIsWhatARebuildGives)
{
    // Lines in written form, lines one byte away from it, and lines a rebuild rewrites.
    std::vector<std::string> lines = {
        "", "a=1; ", "a=1; b=2; ", "a=1;", "a=1;  b=2; ", " a=1; ", "a =1; ", "a= 1; ",
        "a; ", "a;", "a; b; ", "a=; ", "a=\"\"; ", "a=\" x\"; ", "a= \" x\"; ", "a=\"x;y\"; ",
        "a=\"x\"; ", "a=x;y; ", "a=\"x\"y\"; ", "a=\"q\\\"\"; ", "@tag; name=\"Chord 1\"; ",
        "name=Chord 1; shortname=c3; notes=0,3,7,9; creationdate=2024-03-09; group2=G 3; ",
        "k=v ; ", "k=v; \t", "k=v; x", "=v; ", "k=v;\r\n", "k=\"a; b\"; m={x;y}; ",
        std::string(200, 'k') + "=" + std::string(300, 'v') + "; ",
    };
    // And a few hundred more from a small alphabet that hits every branch of the parser.
    for (const std::string& line : RandomLinesOf("ab=;; \"\\,@\t{}", 11, 400, 24)) {
        lines.push_back(line);
        PropertyRecord once(line.c_str());
        lines.push_back(once.CopyFields().String());   // the written form of each
    }
    int32 inWrittenForm = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        PropertyRecord rebuilt(line.c_str());
        PropertyRecord skipped(rebuilt);
        Rebuild(rebuilt);
        if (skipped.IsInWrittenForm())
            inWrittenForm++;
        else
            Rebuild(skipped);
        EXPECT_EQ(Image(skipped), Image(rebuilt));
    }
    EXPECT_GT(inWrittenForm, 100);

    // A change leaves the written form, whatever it did to the text.
    PropertyRecord record("a=1; b=2; ");
    EXPECT_TRUE(record.IsInWrittenForm());
    record.Remove("b");
    EXPECT_FALSE(record.IsInWrittenForm());
    record.Parse("a=1; b=2; ");
    record.SetValue("a", "1");
    EXPECT_FALSE(record.IsInWrittenForm());
    record.Parse("a=1; b=2; ");
    record.RemoveFieldsWhere([](const char*) { return false; });
    EXPECT_FALSE(record.IsInWrittenForm());
}

TEST(PropertyRecordTest, RebuildInOneStepGivesTheParseOfTheWrittenLine)
{
    std::vector<std::string> lines = {
        "", "a=1; ", "a=1;", " a=1; ", "a =1; ", "a= 1; ", "a; b; ", "a=; ", "a=\"\"; ",
        "a=\" x\"; ", "a=\"x;y\"; ", "a=x,y; ", "a=\"x,y\"; ", "a=\"x\"y\"; ", "a=\"q\\\"\"; ",
        "a=\"q\\\"; b=1; ", "a=q\\; ", "a=\"q\\\"", "=v; ", "a=1; #", "a=1; #; b=2; ",
        "k=\"a; b\"; m={x;y}; ", "name=\"Chord 1\"; notes=0,3,7,9; group2=Group 1; ",
        "a=\xC3\xA9t\xC3\xA9; ", "a=\"open; b=2", "@tag; -x=1; ",
        std::string(200, 'k') + "=" + std::string(300, 'v') + "; ",
        std::string(40000, 'k') + "=" + std::string(30000, 'v') + "; ",
    };
    std::string many;
    for (int32 i = 0; i < 40; i++)
        many += "k" + std::to_string(i) + "=" + std::to_string(i) + "; ";
    lines.push_back(many);
    for (const std::string& line : RandomLinesOf("ab=;; \"\\,@\t{}#", 23, 600, 28))
        lines.push_back(line);
    // Records changed after parsing: values a change brings in, keys no parse would give.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"a", "x\"y"}, {"a", "tab\there"}, {"a", "ends\\"}, {"a", " lead"}, {"a", "x;y"},
        {"a b", "1"}, {"", "v"}, {"", ""}, {"n", ""}, {"@t", "1"}, {"a", "\"\""},
    };
    for (const std::string& line : lines) {
        for (int32 change = -1; change < int32(changes.size()); change++) {
            SCOPED_TRACE(line + " / " + std::to_string(change));
            PropertyRecord expected(line.c_str());
            if (change >= 0) {
                const auto& [key, value] = changes[size_t(change)];
                expected.AppendField(key.c_str(), value.c_str());
                if (change % 2 == 0)
                    expected.SetValue("a", value.c_str());
            }
            PropertyRecord rebuilt(expected);
            Rebuild(expected);
            rebuilt.Rebuild();
            ASSERT_EQ(Image(rebuilt), Image(expected));
            EXPECT_EQ(rebuilt.IsInWrittenForm(), expected.IsInWrittenForm());
            EXPECT_EQ(Fields(rebuilt), Fields(expected));
        }
    }
}

TEST(PropertyRecordTest, RebuildOfPlainLinesThatGrowAtTheStackRoom)
{
    // Plain lines without the blank behind each ';' come out one byte longer a field: lengths
    // around the room a one-pass rebuild writes into, quoted and bare, either way agree.
    for (int32 target = 480; target <= 530; target++) {
        for (const bool quoted : {false, true}) {
            std::string line;
            for (int32 i = 0; int32(line.size()) < target - 40; i++) {   // some 21 fields
                line += "k" + std::to_string(i) +
                        (quoted ? "=\"v," + std::string(13, 'w') + "\";"
                                : "=" + std::string(16, 'v') + ";");
            }
            line += "last=" + std::string(size_t(target - int32(line.size()) - 6), 'x') + ";";
            SCOPED_TRACE(line);
            PropertyRecord expected(line.c_str());
            ASSERT_TRUE(expected.IsPlain());
            PropertyRecord rebuilt(expected);
            Rebuild(expected);
            rebuilt.Rebuild();
            ASSERT_EQ(Image(rebuilt), Image(expected));
            EXPECT_TRUE(rebuilt.IsInWrittenForm());
        }
    }
}

TEST(PropertyRecordTest, WholeKeyMatchesIgnoreOnlyTheCaseOfLetters)
{
    struct Case {
        const char* line;
        const char* name;
        int32 index;
    };
    const Case cases[] = {
        {"group1=a; group2=b; ", "group2", 1},
        {"GROUP2=a; ", "group2", 0},
        {"gRoUp2=a; ", "GrOuP2", 0},
        {"group2x=a; group2=b; ", "group2", 1},
        {"group=a; ", "group2", -1},
        {"a@=1; ", "a`", -1},                // '@' and '`' differ in the case bit only
        {"a@=1; ", "A@", 0},
        {"k-1=1; ", "K-1", 0},
        {"", "group2", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.name);
        PropertyRecord record(c.line);
        EXPECT_EQ(record.FindWholeKey(c.name), c.index);
    }
    EXPECT_EQ(PropertyRecord("a=1; ").FindWholeKey(nullptr), -1);
}

TEST(PropertyRecordTest, PlainRecordsAreThoseAListReaderWalksTheSameWay)
{
    struct Case {
        const char* line;
        bool plain;
    };
    std::string many;
    for (int32 i = 0; i < PropertyRecord::kPlainFields; i++)
        many += "k" + std::to_string(i) + "=\"v,\"; ";
    const std::string tooMany = many + "last=1; ";
    const Case cases[] = {
        {"", true},
        {"  ", true},
        {"name=\"Chord 1\"; notes=0,3,7; group2=Group 1; ", true},
        {" a=1;b=2;", true},
        {"a; b=; c=\"\"; d= 1; e=\" x\"; f=\"x;y\"; ", true},
        {many.c_str(), true},
        {tooMany.c_str(), false},                // more fields than the notes hold
        {"a=1", false},                          // no ';' behind the last field
        {"a=1; b", false},                       // a key the parse leaves out
        {"a=1; b=", false},
        {"a=1;; b=2; ", false},                  // the walk stops at the second ';'
        {"a=1; ; b=2; ", false},
        {"a =1; ", false},
        {"k-1=2; ", false},                      // keys of letters, digits and '_' only
        {"@tag; ", false},
        {"=1; ", false},
        {"a=\"x\"y; ", false},
        {"a=\"x\" ; ", false},
        {"a=\"q\\\"\"; ", false},
        {"a=x\"y; ", false},
        {"a={x;y}; ", false},
        {"a=x\ty; ", false},
        {"a=1; \x01", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        PropertyRecord record(c.line);
        EXPECT_EQ(record.IsPlain(), c.plain);
    }
    // Changes, and the rebuild (whose forms were the old text's), end it.
    PropertyRecord record("a=\"x\"; b=2; ");
    PropertyRecord changed(record);
    EXPECT_TRUE(changed.IsPlain());
    changed.Remove("missing");
    EXPECT_FALSE(changed.IsPlain());
    record.Rebuild();
    EXPECT_STREQ(record.Text().String(), "a=x; b=2; ");
    EXPECT_FALSE(record.IsPlain());
    EXPECT_TRUE(record.IsInWrittenForm());
}

TEST(PropertyRecordTest, FieldsPastTheInlineRoomGoOnTheHeap)
{
    std::string line;
    for (int32 i = 0; i < 300; i++)
        line += "k" + std::to_string(i) + "=" + std::to_string(i) + "; ";
    PropertyRecord record(line.c_str());
    ASSERT_EQ(record.CountFields(), 300);
    PropertyRecord copy(record);
    PropertyRecord assigned("x=1; ");
    assigned = record;
    for (int32 i = 0; i < 300; i += 37) {
        const std::string key = "k" + std::to_string(i);
        EXPECT_STREQ(copy.GetValue(key.c_str()).String(), std::to_string(i).c_str());
        EXPECT_STREQ(assigned.GetValue(key.c_str()).String(), std::to_string(i).c_str());
    }
    for (int32 i = 0; i < 295; i++)
        record.Remove("k");
    ASSERT_EQ(record.CountFields(), 5);
    EXPECT_STREQ(record.CopyFields().String(),
                 "k295=295; k296=296; k297=297; k298=298; k299=299; ");
    EXPECT_EQ(record.FieldAt(99).nameStart, record.FieldAt(4).nameStart);   // clamped
    PropertyRecord empty;
    EXPECT_EQ(empty.FieldAt(0).valueStart, PropertyRecord::kNoValue);
}

TEST(PropertyRecordTest, ParseTakesALineOutOfALongerText)
{
    const char text[] = "a=1; b=\"x\"; \r\nc=3; ";
    PropertyRecord whole;
    ASSERT_TRUE(whole.Parse("a=1; b=\"x\"; "));
    PropertyRecord cut;
    ASSERT_TRUE(cut.Parse(text, 12));
    EXPECT_EQ(Image(cut), Image(whole));
    EXPECT_TRUE(cut.Parse(text, 3));
    EXPECT_STREQ(cut.Text().String(), "a=1");
    EXPECT_TRUE(cut.Parse("ab", 10));          // a NUL first ends it
    EXPECT_STREQ(cut.Text().String(), "ab");
    EXPECT_FALSE(cut.Parse(text, -1));
    EXPECT_STREQ(cut.Text().String(), "ab");
    // A part of its own text.
    ASSERT_TRUE(cut.Parse(text));
    ASSERT_TRUE(cut.Parse(cut.Text().String() + 5, 7));
    EXPECT_STREQ(cut.Text().String(), "b=\"x\"; ");
}

TEST(PropertyRecordTest, TheQuickWayGivesWhatTheLongWayGives)
{
    // Lines the quick way takes whole, lines it leaves part way (the long way goes on behind the
    // last field it took), and lines around the 16-byte blocks its scans read.
    std::vector<std::string> lines = {
        "name=\"Chord 1\"; shortname=\"c3\"; notes=0,3,7,9; creationdate=2024-03-09; group2=G 3; ",
        "a=1;b=2;", "  a=1; ", "a=; b= ; c=\"\"; d= 1; e=\" x\"; f=\"x;y\"; g=\"x,y\"; h; ",
        "a=1; b=\"q\\\"\"; c=2; ", "a=1; @tag; c=2; ", "a=1; k-1=2; ", "a=1;; b=2; ", "a=1; ; b=2; ",
        "a=1; b={x;y}; ", "a=1; b=x\"y; ", "a=1; b=\"x\"y; ", "a=1; b=\"x\" ; ", "a=1; b ; ",
        "a=1; b =2; ", "a=1;\tb=2; ", "a=1; b=x\ty; ", "a=\"x\ty\"; ", "a=1; b=\"open; c=3",
        "a=1; b", "a=1; b=", "a=1; b=  ", "a=1; \xC3\xA9=2; ", "a=\xC3\xA9t\xC3\xA9; b=\"\xC3\xA9\"; ",
        "a=1; =2; ", "a=1; b=2", "a=1; b=\"2\"", "a=\"2\";", "a=\"\";", "=", ";", "a", "   ",
        "k=" + std::string(14, 'v') + "; ", "k=\"" + std::string(13, 'v') + "\"; ",
        std::string(15, 'k') + "=1; ", std::string(16, 'k') + "=1; ", std::string(17, 'k') + "; ",
        "k=" + std::string(40, 'v') + ",w; x=\"" + std::string(30, 'v') + ";\"; ",
        // Past the inline room: the rebuild drops quotes inside a heap text.
        "a=\"" + std::string(150, 'v') + "\"; b=\"x\"; c=\"y,z\"; d; e=\"\"; ",
    };
    std::string many;
    for (int32 i = 0; i < PropertyRecord::kPlainFields + 2; i++) {
        many += "k" + std::to_string(i) + "=\"v" + (i % 3 == 0 ? "," : "") + "\"; ";
        lines.push_back(many);
    }
    // And random lines of the bytes that matter to either way, cut at every length.
    // Mostly the makings of plain fields, so that the quick way gets far.
    const char alphabet[] = "ab_=;; \"\\,@-\t{}\x01\xC3";
    for (const std::string& line : RandomLines(41, 300, 40, [&](uint32 random) {
             const uint32 pick = random % 64;
             return pick < 24   ? "k=v; "[pick % 5]
                    : pick < 34 ? "k=\"v,\"; "[pick % 8]
                                : alphabet[pick % (sizeof(alphabet) - 1)];
         }))
        lines.push_back(line);
    for (const std::string& line : lines) {
        for (size_t cut = 0; cut <= line.size(); cut++) {
            SCOPED_TRACE(line + " / " + std::to_string(cut));
            PropertyRecord quick("x=1; ");
            PropertyRecord general("x=1; ");
            ASSERT_TRUE(quick.Parse(line.data(), int32(cut)));
            ASSERT_TRUE(general.ParseTheLongWay(line.data(), int32(cut)));
            ASSERT_EQ(Image(quick), Image(general));
            ASSERT_EQ(quick.IsPlain(), general.IsPlain());
            ASSERT_EQ(quick.IsInWrittenForm(), general.IsInWrittenForm());
            // The forms the parse settled give the same rebuilt line, and that is the parse of
            // the written line.
            PropertyRecord written(quick);
            Rebuild(written);
            quick.Rebuild();
            general.Rebuild();
            ASSERT_EQ(Image(quick), Image(general));
            ASSERT_EQ(Fields(quick), Fields(written));
            ASSERT_STREQ(quick.Text().String(), written.Text().String());
        }
    }
}
