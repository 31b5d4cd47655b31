// Item templates: token expansion, re-expansion of values, the comparison expressions of
// filters and row texts, sort keys and folders, and that no record value can write past the
// caller's buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/ItemTemplates.h"
#include "database/PropertyRecord.h"

namespace {

// A database whose only computed property is "computed" (and "huge", longer than any
// buffer, which it cuts to the size it is given).
class TemplateDB : public Database2 {
public:
    TemplateDB() : Database2(0) { SetExtension("qvTEST"); }
    ~TemplateDB() override { RemoveAll(); }

    // The return value tells whether the key is known here, so false is what lets a template key
    // be sought among the record's own fields. The output is cut to outSize, terminator included.
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override
    {
        if (std::strcmp(key, "computed") == 0) {
            std::snprintf(out, size_t(outSize), "c-%s", item->name.String());
            return true;
        }
        if (std::strcmp(key, "huge") == 0) {
            const std::string text(5000, 'h');
            std::snprintf(out, size_t(outSize), "%s", text.c_str());
            return true;
        }
        return false;
    }

    // Null fields leave the item without a record, which is a different case from a record lacking
    // a key. A null group becomes index -1, and so does an omitted record index.
    DatabaseItem* Add(const char* name, const char* fields, const char* group = nullptr,
                      int32 recordIndex = -1)
    {
        auto* item = new DatabaseItem;
        item->name = name;
        if (fields != nullptr)
            item->record = new PropertyRecord(fields);
        item->group = group != nullptr ? GetGroupIndex(group) : -1;
        item->sourceFile = AddSourceFile("/data/DB/Chords/My.Chords.qvCHRD");
        item->recordIndex = recordIndex;
        AddItem(item);
        return item;
    }
};

std::string Format(Database2* db, DatabaseItem* item, const char* itemTemplate,
                   bool expressionMode = false)
{
    char out[kItemTemplateBufferSize];
    // Filling the buffer first means an empty result proves that a terminator was written, even
    // for a null item.
    std::memset(out, 'x', sizeof(out));
    FormatItemTemplate(db, item, itemTemplate, out, expressionMode, 0);
    return out;
}

std::string Evaluate(const char* text, bool expressionMode)
{
    char out[kItemTemplateBufferSize];
    EvaluateTemplateExpressions(text, out, expressionMode);
    return out;
}

} // namespace

TEST(ItemTemplatesTest, TokensExpandForOneRecord)
{
    TemplateDB db;
    // The group=Jazz field is a decoy: {group} reads the item's group index, which is -1 here, so
    // "{group}/{name}" gives "/Cmaj".
    DatabaseItem* plain =
        db.Add("Cmaj", "name=Cmaj; group=Jazz; mood=calm; _id=4; @fav; x=; y=1", nullptr, 7);
    // Hexadecimal 14 is printed in decimal, as "20".
    plain->flags = 0x14;
    // The alias value is itself a token and needs a second round to become "Dm7", while loop
    // expands to itself and would go on forever without a limit on rounds.
    DatabaseItem* grouped =
        db.Add("Dm7", "@color=red; kind=2; alias={name}; loop={loop}", "Jazz\\Modern", 10);
    DatabaseItem* bare = db.Add("Bare", nullptr);
    struct Case {
        DatabaseItem* item;
        const char* itemTemplate;
        bool expressionMode;
        const char* expected;
    };
    // {alltags} leaves out name, group and _id but keeps the empty x=, and {tags} keeps only the
    // fields marked '@'. Such a field is looked up without its '@', and one without a value yields
    // its own name, so {fav} gives "fav". A key missing from a record expands to nothing, or to a
    // pair of quotes in expression mode so that a comparison still has an operand. An item with no
    // record keeps the token instead, as "{mood} end" shows.
    const Case cases[] = {
        {plain, "{group}/{name}", false, "/Cmaj"},
        {grouped, "{group}/{name}", false, "Jazz\\Modern/Dm7"},
        {plain, "{position}", false, "0007"},
        {bare, "{position}", false, "0000"},
        {plain, "{flags}", false, "20"},
        {plain, "{alltags}", false, "mood=calm; @fav; x=; y=1; "},
        {plain, "{tags}", false, "@fav; "},
        {grouped, "{tags}", false, "@color=red; "},
        {bare, "[{alltags}{tags}]", false, "[]"},
        {plain, "{fullpath}", false, "/data/DB/Chords/My.Chords.qvCHRD"},
        {plain, "{filename}|{filenamenoext}", false, "My.Chords.qvCHRD|My.Chords"},
        {plain, "{mood} {fav} [{missing}]", false, "calm fav []"},
        {plain, "[{missing}]", true, "[\"\"]"},
        {plain, "{computed}", false, "c-Cmaj"},
        {bare, "{computed}", false, "c-Bare"},
        {grouped, "{color}", false, "red"},
        // A value holding a token is expanded again; a value that names itself stops after
        // the last round with its first '{' turned into '!'.
        {grouped, "{alias}", false, "Dm7"},
        {grouped, "{loop}", false, "!loop}"},
        // What is not a key stays: copied (and so re-expanded), or a blank in expression mode.
        {plain, "{1x} {a b", false, "!1x} {a b"},
        {plain, "{1x}", true, " 1x}"},
        {bare, "{mood} end", false, "!mood} end"},
        // One '\' is dropped behind another.
        {plain, "a\\\\b\\", false, "a\\b\\"},
        {grouped, "{group}\\\\{name}", false, "Jazz\\Modern\\Dm7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemTemplate);
        EXPECT_EQ(Format(&db, c.item, c.itemTemplate, c.expressionMode), c.expected);
    }
    // Without a database the item's owner answers; without an item nothing is written.
    EXPECT_EQ(Format(nullptr, grouped, "{group}|{computed}"), "Jazz\\Modern|c-Dm7");
    EXPECT_EQ(Format(&db, nullptr, "{name}"), "");
    EXPECT_EQ(Format(&db, plain, ""), "");
}

TEST(ItemTemplatesTest, ExpressionsEvaluateInnermostFirst)
{
    struct Case {
        const char* text;
        const char* plain;      // outside expression mode
        const char* expression; // in expression mode
    };
    // Outside expression mode only parenthesised parts are evaluated, once each: "((5 == 5) == 1)"
    // stops at "(1 == 1)". In expression mode the whole text is then compared too, giving "1". A
    // part that cannot be evaluated keeps its parentheses in the first mode and loses them in the
    // second. Operators depend on the operands: '$' needs text, '<' and '&' need numbers. '&' is
    // bitwise with the result reduced to 0 or 1: 3 & 6 is 2 and gives "1", while 1 & 2 is 0.
    // Numbers beyond int32 are clamped, so 99999999999 equals 2147483647.
    const Case cases[] = {
        {"(5 == 5)", "1", "1"},
        {"(abc $ B)", "1", "1"},
        {"(5 $ 3)", "(5 $ 3)", "5 $ 3"},
        {"(abc < abd)", "(abc < abd)", "abc < abd"},
        {"(a == b) && (c == c)", "0 && 1", "0"},
        {"((5 == 5) == 1)", "(1 == 1)", "1"},
        {"x (", "x (<error: no closing parenthesis>", "(x <error: no closing parenthesis>"},
        {"Row (2 > 1) of (1 >= 2)", "Row 1 of 0", "Row 1 of 0"},
        // Numbers are decimal whatever zeros lead them: a position of "0010" is ten.
        {"(0010 == 10)", "1", "1"},
        {"(010 > 9)", "1", "1"},
        {"(-3 < 2)", "1", "1"},
        {"(+7 <= 7)", "1", "1"},
        {"(99999999999 == 2147483647)", "1", "1"},
        {"(3 & 6)", "1", "1"},
        {"(1 & 2)", "0", "0"},
        {"(0 | 0)", "0", "0"},
        {"(0 || 7)", "1", "1"},
        {"(1 <> 2)", "1", "1"},
        {"(1 != 1)", "0", "0"},
        {"(\"a b\" == \"A B\")", "1", "1"},
        {"(Abc = aBC)", "1", "1"},
        {"(abc !$ z)", "1", "1"},
        {"(abc !$ B)", "0", "0"},
        {"(abc & abd)", "(abc & abd)", "abc & abd"},
        {"(5 ! 3)", "(5 ! 3)", "5 ! 3"},
        {"(1 == 1 == 1)", "1", "1"},
        {"(1 == 1 && 0)", "0", "0"},
        {"plain text", "plain text", "plain text"},
        {"7", "7", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Evaluate(c.text, false), c.plain);
        EXPECT_EQ(Evaluate(c.text, true), c.expression);
    }
}

TEST(ItemTemplatesTest, ComparisonReportsWhetherItEvaluated)
{
    char out[kItemTemplateBufferSize];
    // Leading blanks are skipped, and 012 is read as decimal twelve, not as octal ten.
    EXPECT_TRUE(EvaluateComparison("  12 >= 012", out));
    EXPECT_STREQ(out, "1");
    // On failure the whole input is copied unchanged, quotes included. "1 == 1 ?" shows that a
    // valid start is not enough: no partial result is left in the output.
    for (const char* text : {"5", "\"quoted\"", "a ? b", "", "1 == 1 ?"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(EvaluateComparison(text, out));
        EXPECT_STREQ(out, text);
    }
}

TEST(ItemTemplatesTest, FindNoCase)
{
    const char* text = "Major Seventh";
    // The result points into the searched text, here just past the six characters of "Major ". An
    // empty search text matches at the start, and a null argument on either side gives null.
    EXPECT_EQ(FindNoCase(text, "SEV"), text + 6);
    EXPECT_EQ(FindNoCase(text, "major"), text);
    EXPECT_EQ(FindNoCase(text, ""), text);
    EXPECT_EQ(FindNoCase(text, "ninth"), nullptr);
    EXPECT_EQ(FindNoCase(text, "Seventh and more"), nullptr);
    EXPECT_EQ(FindNoCase(nullptr, "a"), nullptr);
    EXPECT_EQ(FindNoCase(text, nullptr), nullptr);
}

TEST(ItemTemplatesTest, FiltersChooseTheRecordsShown)
{
    TemplateDB db;
    DatabaseItem* one = db.Add("Lead One", "kind=1", nullptr, 10);
    DatabaseItem* zero = db.Add("Pad", "kind=0");
    DatabaseItem* none = db.Add("Bass One", "other=1");
    DatabaseItem* hidden = db.Add("Hidden One", "kind=1");
    // This record matches both the kind filter and the search for "one", so its absence from each
    // list below is due to the flag alone.
    hidden->flags = kItemHidden;
    // The records start out selected so that the checks below can tell which of them the filter
    // deselects.
    for (DatabaseItem* item : {one, zero, none})
        item->flags = kItemSelected;
    // ItemPassesFilter is more than a query: it also clears the selection of a record it rejects.
    // Each call therefore changes the items the next one sees.
    auto shown = [&db](const char* search, const char* filter) {
        std::vector<std::string> names;
        for (DatabaseItem* item : db.Items()) {
            if (ItemPassesFilter(&db, item, search, filter))
                names.push_back(item->name.String());
        }
        return names;
    };
    // Bass One has no kind field, so its {kind} is empty and differs from 1; it is rejected like
    // the Pad, whose kind is 0.
    EXPECT_EQ(shown(nullptr, "{kind}==1"), (std::vector<std::string>{"Lead One"}));
    // Read before the next call, because the later filters reject other records, Lead One among
    // them.
    EXPECT_EQ(zero->flags & kItemSelected, 0);
    EXPECT_EQ(none->flags & kItemSelected, 0);
    EXPECT_NE(one->flags & kItemSelected, 0);
    EXPECT_EQ(shown("one", ""), (std::vector<std::string>{"Lead One", "Bass One"}));
    EXPECT_EQ(shown("", nullptr), (std::vector<std::string>{"Lead One", "Pad", "Bass One"}));
    // Search and filter must both hold. The position expands to "0010", which equals 10 only
    // because numbers are compared as decimal values.
    EXPECT_EQ(shown("one", "{position} == 10"), (std::vector<std::string>{"Lead One"}));
    // Lead One contains an 'a' but fails on its kind. Bass One passes both parts, since a missing
    // kind is not equal to 1.
    EXPECT_EQ(shown(nullptr, "({name} $ a) && ({kind} != 1)"),
              (std::vector<std::string>{"Pad", "Bass One"}));
}

TEST(ItemTemplatesTest, SortKeys)
{
    struct Case {
        const char* key;
        const char* adjusted;
    };
    // The key is rewritten in place and keeps its length. The two generator folders have their
    // first four characters replaced by 0000 or 0001, which puts them ahead of names starting with
    // a letter; a longer name such as "Generatorsx" is left alone. Of the ordinals, 5th, 6th, 7th
    // and 9th give up their 't' for a leading zero: "9th" becomes "09h" and sorts before "11th".
    // Backslashes turn into blanks, but forward slashes stay.
    const Case cases[] = {
        {"Generators\\Rhythm", "0000rators Rhythm"},
        {"Generators/Rhythm", "0000rators/Rhythm"},
        {"Generator Presets\\Drums", "0001rator Presets Drums"},
        {"Generatorsx", "Generatorsx"},
        {"Chords\\9th", "Chords 09h"},
        {"5th", "05h"},
        {"Add 6th 7th", "Add 06h 07h"},
        {"8th 4th 11th", "8th 4th 11th"},
        {"th", "th"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // AdjustSortKey writes into its argument, so it needs a writable copy and not the string
        // literal.
        char key[64];
        std::strcpy(key, c.key);
        AdjustSortKey(key);
        EXPECT_STREQ(key, c.adjusted);
    }

    TemplateDB db;
    DatabaseItem* arp = db.Add("Arp", nullptr, "Arp");
    DatabaseItem* rhythm = db.Add("Rhythm", nullptr, "Generators");
    DatabaseItem* drums = db.Add("Drums", nullptr, "Generator Presets");
    DatabaseItem* eleventh = db.Add("C 11th", nullptr, "Arp");
    DatabaseItem* ninth = db.Add("C 9th", nullptr, "Arp");
    std::vector<std::pair<std::string, std::string>> keys;
    for (DatabaseItem* item : {arp, rhythm, drums, eleventh, ninth}) {
        char key[kItemTemplateBufferSize];
        // For the ninth this gives "Arp C 09h" and for the eleventh "Arp C 11th". Unadjusted, "C
        // 9th" would come last, as '9' is above '1'.
        FormatItemSortKey(&db, item, "{group}\\{name}", key);
        keys.emplace_back(key, item->name.String());
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return CompareNoCase(a.first.c_str(), b.first.c_str()) < 0;
    });
    std::vector<std::string> order;
    for (const auto& key : keys)
        order.push_back(key.second);
    EXPECT_EQ(order, (std::vector<std::string>{"Rhythm", "Drums", "Arp", "C 9th", "C 11th"}));
}

TEST(ItemTemplatesTest, FoldersFromTheGroupTemplate)
{
    TemplateDB db;
    DatabaseItem* modern = db.Add("Dm7", nullptr, "Jazz\\Modern");
    DatabaseItem* jazz = db.Add("C7", nullptr, "Jazz");
    DatabaseItem* top = db.Add("Top", nullptr);
    // The backslashes around the group are dropped, so they make no empty folder names. The parent
    // is created along with the folder and comes first in the node list.
    const int16 modernNode = AssignItemFolder(&db, modern, "\\{group}\\");
    EXPECT_EQ(modern->folderNode, modernNode);
    ASSERT_EQ(db.FolderNodes().Count(), 2);
    EXPECT_STREQ(db.FolderNodes().ItemAt(0)->path.String(), "Jazz");
    EXPECT_STREQ(db.FolderNodes().ItemAt(1)->path.String(), "Jazz\\Modern");
    EXPECT_EQ(AssignItemFolder(&db, jazz, "{group}"), db.FolderNodes().ItemAt(0)->id);
    // Both items count on the Jazz node: Dm7 through its subfolder and C7 directly. The second
    // assignment reuses the node, so the list stays at two.
    EXPECT_EQ(db.FolderNodes().ItemAt(0)->useCount, 2);
    // An empty path: the top level.
    top->folderNode = 5;
    // An item without a group has no path. The stale 5 must be replaced by 0, and no node is added
    // for it.
    EXPECT_EQ(AssignItemFolder(&db, top, "{group}"), 0);
    EXPECT_EQ(top->folderNode, 0);
    EXPECT_EQ(db.FolderNodes().Count(), 2);
}

TEST(ItemTemplatesTest, ResultsNeverPassTheBuffer)
{
    TemplateDB db;
    const std::string longValue(5000, 'v');
    std::string accented;
    for (int32 i = 0; i < 3000; i++)
        accented += "\xC3\xA9"; // é, two bytes
    // Each field strains a different step: long and e exceed the buffer in one value, twice
    // doubles with each round of expansion, paren opens 3000 parentheses without closing one, and
    // tokens is a run of '{' without a key.
    const std::string fields = "long=" + longValue + "; e=" + accented +
                               "; twice={twice}{twice}; paren=" + std::string(3000, '(') +
                               "; tokens=" + std::string(2000, '{');
    DatabaseItem* item = db.Add("Big", fields.c_str());
    struct Case {
        const char* itemTemplate;
        bool expressionMode;
    };
    const Case cases[] = {
        {"{long}{long}", false},      {"{e}", false},         {"x{e}", true},
        {"{twice}", false},           {"{paren}", true},      {"{paren}", false},
        {"{tokens}", false},          {"{huge}{huge}", true}, {"{alltags}{alltags}", false},
        {"({long} == {long})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemTemplate);
        // Size 1 has room for the terminator alone. Size 2 leaves a single byte, too little for an
        // é, and size 64 leaves 63, an odd number that cannot end on a whole é.
        for (int32 size : {1, 2, 7, 64, kItemTemplateBufferSize}) {
            SCOPED_TRACE(size);
            // The 16 extra bytes act as a guard: any write past the stated size would change a
            // '#'.
            std::vector<char> out(size_t(size) + 16, '#');
            FormatItemTemplate(&db, item, c.itemTemplate, out.data(), c.expressionMode, 0, size);
            const size_t length = std::strlen(out.data());
            EXPECT_LT(length, size_t(size));
            for (size_t i = size_t(size); i < out.size(); i++)
                ASSERT_EQ(out[i], '#');
            // Cut at a character boundary: no lead byte without its continuation.
            if (length > 0) {
                // 0xC3 is the first byte of é, so finding it last would mean a character cut in
                // half. The length test above keeps the index from wrapping for an empty result.
                EXPECT_NE(uint8(out[length - 1]), 0xC3);
            }
        }
    }
    char out[kItemTemplateBufferSize];
    FormatItemTemplate(&db, item, "{long}", out, false, 0);
    // One-byte characters fill the buffer up to the terminator.
    EXPECT_EQ(std::strlen(out), size_t(kItemTemplateBufferSize - 1));
    FormatItemTemplate(&db, item, "{e}", out, false, 0);
    // One byte less than for {long}: the space before the terminator is an odd number of bytes,
    // and the last one is left unused rather than given half an é.
    EXPECT_EQ(std::strlen(out), size_t(kItemTemplateBufferSize - 2));

    const std::string longText = "(" + std::string(4000, '1') + " == 1)";
    EvaluateTemplateExpressions(longText.c_str(), out, false);
    // The 4000 digits are clamped to the largest int32, which is not 1. The comparison still
    // reaches the operator and the closing parenthesis behind them.
    EXPECT_STREQ(out, "0");
    // Text without an operator is copied through, and the copy obeys the size passed, not the real
    // size of the array: 15 characters and the terminator.
    EvaluateComparison(std::string(3000, 'a').c_str(), out, 16);
    EXPECT_EQ(std::strlen(out), 15u);
}
