/*
 * Checks the variation database and the name lookups built on it. The fixture tests start from a
 * database holding the registered built-ins and compare it with kBuiltInVariations, first in table
 * order, then by lookup and after sorting. The registry tests reach the same data through a
 * function pointer that reads a process-wide database pointer, so they set that pointer themselves
 * and clear it before their local database goes away. The last tests check that prototypes and
 * freshly initialised controllers carry the settings of their table row.
 */
#include "variations/VariationDB.h"

#include <gtest/gtest.h>

#include <cstring>

#include "database/DatabaseItem.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseRegistry.h"

namespace {

class VariationDBTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so sorting the database in one test cannot
    // disturb the table order another relies on.
    void SetUp() override { db.RegisterVariations(); }
    VariationDB db{"/tmp/unused"};
};

TEST_F(VariationDBTest, RegistersAllBuiltInsInTableOrder)
{
    // Fatal on a mismatch, because the loop below uses the table's count to index the database.
    ASSERT_EQ(db.CountItems(), kBuiltInVariationCount);
    for (int32 i = 0; i < kBuiltInVariationCount; i++) {
        DatabaseItem* item = db.ItemAt(i);
        const auto* controller = static_cast<const PhraseController*>(item->payload);
        ASSERT_NE(controller, nullptr);
        EXPECT_STREQ(item->name.String(), kBuiltInVariations[i].name);
        EXPECT_STREQ(controller->name.String(), kBuiltInVariations[i].name);
        EXPECT_EQ(controller->group, kBuiltInVariations[i].category);
        EXPECT_EQ(controller->flags, kBuiltInVariations[i].flags);
        // A registered built-in does not count as a change to be saved, and the -1 values show
        // that it is tied to no source file, group or record index, although it does have a
        // record.
        EXPECT_TRUE(item->IsNotSaved());
        EXPECT_FALSE(item->IsModified());
        EXPECT_EQ(item->sourceFile, -1);
        EXPECT_EQ(item->group, -1);
        EXPECT_EQ(item->recordIndex, -1);
        EXPECT_NE(item->record, nullptr);
    }
    // The loop compares the database with the table itself, so reordering the table would still
    // pass it. These literals pin both ends: index 45 is the last of 46 rows.
    EXPECT_STREQ(db.ItemAt(0)->name.String(), "Remove Note");
    EXPECT_STREQ(db.ItemAt(45)->name.String(), "Insert Connection To Next Phrase");
    EXPECT_STREQ(db.FileExtension(), "lua");
    EXPECT_STREQ(db.Folder(), "/tmp/unused");
}

TEST_F(VariationDBTest, NamesAreUniqueAndCategoriesInRange)
{
    // Starting j at i + 1 compares each pair once and no row with itself. Names must differ
    // because FindVariation tells the built-ins apart by name alone.
    for (int32 i = 0; i < kBuiltInVariationCount; i++) {
        EXPECT_GE(kBuiltInVariations[i].category, 0);
        EXPECT_LE(kBuiltInVariations[i].category, 5);
        for (int32 j = i + 1; j < kBuiltInVariationCount; j++)
            EXPECT_STRNE(kBuiltInVariations[i].name, kBuiltInVariations[j].name);
    }
}

TEST_F(VariationDBTest, FindVariationTable)
{
    struct Case {
        const char* asked;
        const char* found; // null: not found
    };
    // Two of the asked names come back as a built-in with a different name, so a caller must read
    // the name from the result and not assume it equals the one asked for.
    const Case cases[] = {
        {"Double Note", "Double Note"},
        {"double note", nullptr},  // exact, case-sensitive
        {"Double Note ", nullptr}, // no trimming
        {"", nullptr},             // no item has an empty name
        {"Drum Accents 8ths&16ths", "Accents 4ths/8ths/16ths"},
        {"Rhythm Mapper From Track", "Follow Track Rhythm"},
        {"Audio Gain", "Audio Gain"},
        {"No Such Variation", nullptr},
    };
    for (const Case& c : cases) {
        // The address of db serves as a recognisable non-null value and is not dereferenced.
        // Starting from null would hide a failed lookup that wrote null to the output.
        const PhraseController* marker = reinterpret_cast<const PhraseController*>(&db);
        const PhraseController* out = marker;
        int32 result = db.FindVariation(c.asked, &out);
        if (c.found == nullptr) {
            EXPECT_EQ(result, -1) << c.asked;
            EXPECT_EQ(out, marker) << c.asked; // untouched
        } else {
            // Fatal, since after a failed lookup out still holds the marker, which is no
            // controller to read a name from.
            ASSERT_EQ(result, 0) << c.asked;
            EXPECT_STREQ(out->name.String(), c.found);
        }
    }
    const PhraseController* out = nullptr;
    EXPECT_EQ(db.FindVariation(nullptr, &out), -1);
}

TEST_F(VariationDBTest, SortByNameIgnoresAsciiCase)
{
    db.SortByName();
    for (int32 i = 1; i < db.CountItems(); i++) {
        // The comparator takes pointers to list elements, which are themselves pointers, hence the
        // addresses of a and b. Checking neighbours is enough for the whole order, and equal names
        // are allowed.
        DatabaseItem* a = db.ItemAt(i - 1);
        DatabaseItem* b = db.ItemAt(i);
        EXPECT_LE(CompareVariationNames(&a, &b), 0) << a->name.String();
    }
    EXPECT_STREQ(db.ItemAt(0)->name.String(), "Accents 4ths/8ths/16ths");
}

TEST(CompareVariationNamesTest, Table)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // The rows pin folding to lower case. By raw bytes 'Z' (90) would sort before 'a' (97), and
    // folding to upper case would put 'A' (65) before '[' (91).
    const Case cases[] = {
        {"abc", "ABC", 0}, {"Abc", "abd", -1}, {"ab", "abc", -1},
        {"Z", "a", 1},     {"", "", 0},        {"[", "a", -1}, // '[' sorts below 'a'
    };
    for (const Case& c : cases) {
        DatabaseItem x, y;
        x.name.SetTo(c.a);
        y.name.SetTo(c.b);
        DatabaseItem* px = &x;
        DatabaseItem* py = &y;
        int r = CompareVariationNames(&px, &py);
        // Reduces the result to -1, 0 or 1, as the comparator promises a sign and not a particular
        // size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
}

TEST(VariationRegistryTest, PhraseRegistryMapsThroughTheGlobalDatabase)
{
    PhraseRegistry registry;
    FillVariationRegistry(registry);
    ASSERT_NE(registry.mapVariation, nullptr);

    PhraseController out;
    // Clears whatever an earlier test may have left, so the lookup runs without a database and
    // must report -1.
    SetVariationDB(nullptr);
    EXPECT_EQ(registry.mapVariation("Swing", out), -1);

    VariationDB db;
    db.RegisterVariations();
    SetVariationDB(&db);
    EXPECT_EQ(GetVariationDB(), &db);
    ASSERT_EQ(registry.mapVariation("Swing", out), 0);
    EXPECT_STREQ(out.name.String(), "Swing");
    EXPECT_EQ(out.flags, 0x1u);
    EXPECT_EQ(registry.mapVariation("Drum Accents 8ths&16ths", out), 0);
    EXPECT_STREQ(out.name.String(), "Accents 4ths/8ths/16ths");
    // db is a local, so the global pointer has to be cleared before it is destroyed or later
    // lookups would follow a dangling pointer.
    SetVariationDB(nullptr);
}

TEST(VariationRegistryTest, AddBuiltInNullAndPrototypeOwnership)
{
    VariationDB db;
    db.AddBuiltIn(nullptr);
    EXPECT_EQ(db.CountItems(), 0);
    auto* controller = new PhraseController();
    controller->name.SetTo("Mine");
    db.AddBuiltIn(controller);
    ASSERT_EQ(db.CountItems(), 1);
    // The payload is the very pointer passed in, not a copy, so the test must not delete the
    // controller itself.
    EXPECT_EQ(db.ItemAt(0)->payload, controller); // freed with the database (ASan checks)
}

} // namespace

TEST(VariationRegistryTest, EveryBuiltInIsSetUpWithItsRow)
{
    VariationDB db;
    db.RegisterVariations();
    for (const BuiltInVariation& row : kBuiltInVariations) {
        SCOPED_TRACE(row.name);
        const PhraseController* prototype = nullptr;
        ASSERT_EQ(db.FindVariation(row.name, &prototype), 0);
        EXPECT_NE(row.setup, nullptr);
        EXPECT_NE(prototype->apply, nullptr);
        EXPECT_STREQ(prototype->name.String(), row.name);
        EXPECT_EQ(prototype->flags, row.flags);
        EXPECT_FALSE(prototype->help.IsEmpty());
        // Settings are addressed by key, as SetParamValue does, so two parameters of one variation
        // with the same key could not be told apart.
        for (int32 i = 0; i < prototype->params.Count(); ++i) {
            for (int32 j = i + 1; j < prototype->params.Count(); ++j)
                EXPECT_NE(prototype->params[i].key, prototype->params[j].key) << i << " " << j;
        }
    }
}

TEST(VariationRegistryTest, InitVariationByNameFillsTheTrackDefaults)
{
    PhraseController expression;
    ASSERT_TRUE(InitVariationByName("Expression", expression));
    EXPECT_STREQ(expression.name.String(), "Expression");
    EXPECT_EQ(expression.flags, 0x400005u);
    EXPECT_EQ(expression.group, kVariationCategoryVelocity);
    EXPECT_EQ(expression.params.Count(), 5);
    PhraseController gain;
    ASSERT_TRUE(InitVariationByName("Audio Gain", gain));
    EXPECT_EQ(gain.params.Count(), 1);
    PhraseController untouched;
    // The lookup is case-sensitive here too. A failed call, including one with a null name, must
    // leave the caller's controller as it was, which the last two checks confirm.
    EXPECT_FALSE(InitVariationByName("expression", untouched));
    EXPECT_FALSE(InitVariationByName(nullptr, untouched));
    EXPECT_TRUE(untouched.name.IsEmpty());
    EXPECT_EQ(untouched.params.Count(), 0);
}
