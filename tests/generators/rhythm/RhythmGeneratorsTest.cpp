/*
 * Checks the set of rhythm generators as a whole: their order, names, flags and parameter keys,
 * the rhythms they give for a fixed seed, and the default content that the container and
 * percussion entries receive. The fixture fills the global generator registry and then builds a
 * phrase database, so the tests can look items up by name or create controllers by name. The
 * registry is shared by the whole process, so it is reset before and after each test, and the
 * database is destroyed before the last reset. Rendering, seeding and reading positions come from
 * the shared test support.
 */
#include "generators/rhythm/RhythmGenerators.h"

#include <gtest/gtest.h>

#include <string>

#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmMaker.h"
#include "phrase/PhraseDef.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;

// Leaves the controller untouched, so whatever the tests later find in the container and
// percussion entries was not put there by their setup function.
void NamedOnly(PhraseController& controller)
{
    (void)controller;
}

class RhythmGeneratorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start from an empty registry, because registrations left by another test in the same
        // process would change the list order and the count.
        ResetGeneratorRegistry();
        RegisterRhythmGenerators();
        // These two names get the do-nothing setup before the database is built, since the
        // database is created from what is registered at that moment.
        SetGeneratorSetup("Phrase Container", NamedOnly);
        SetGeneratorSetup("Percussion Generator", NamedOnly);
        database = std::make_unique<PhraseDB>(nullptr);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the database goes first, while the registry it was built from is
        // still filled.
        database.reset();
        ResetGeneratorRegistry();
    }
    std::unique_ptr<PhraseDB> database;
};

TEST_F(RhythmGeneratorsTest, AllSeventeenInTableOrder)
{
    const struct {
        const char* name;
        uint32 controllerFlags;
        const char* keys;
    } rows[] = {
        {"Rhythm Lab", 0x20000, "SRUI"},
        {"Clave Rhythm", 0x20000, "type remo add multi"},
        {"Schillinger's Interference", 0,
         "duration1 phase1 duration2 phase2 duration3 phase3 pulsewidth onep twop threep"},
        {"Subdivision", 0x20000, "mode numsub"},
        {"Polyrhythm", 0, "div1 div2 div3 beats"},
        {"Generic Rhythm", 0x20000, "density phints stresslevels"},
        {"Probabilistic Rhythm", 0x20000, "division density randomness stresslevels"},
        {"Euclidean Rhythm", 0, "steps density offset mirror division"},
        {"Smooth Rhythm", 0x20000, "smallestdur longestdur allow121"},
        {"Modern Rhythm", 0x20000, "divide leadin remove16th complexity"},
        {"Modern Random Rhythm", 0x20000, "density complexity notes shuffle"},
        {"Modern Irregular Rhythm", 0x20000, "division divused longnote longlen lengths"},
        {"Modern Rhythm Patterns", 0x20000, "complexity notes"},
        {"Retro Rhythm", 0x20000, "insert length"},
        {"Simple Divisions", 0, "division weakaccent strgaccent accentevery"},
        {"Toggle Divisions", 0, "toggle"},
        {"Follow Track", 0x8000, "trackid"},
    };
    const TList<PhraseDef*>& list = RhythmGeneratorList();
    // An assertion rather than an expectation, because the loop below indexes both the list and
    // the table up to 17.
    ASSERT_EQ(list.Count(), 17);
    for (int32 i = 0; i < 17; i++) {
        SCOPED_TRACE(rows[i].name);
        const PhraseDef* definition = list.ItemAt(i);
        EXPECT_TRUE(definition->name == rows[i].name);
        ASSERT_NE(definition->generator, nullptr);
        const PhraseController& controller = *definition->generator;
        EXPECT_TRUE(controller.name == rows[i].name);
        // The mask drops the low 15 bits, so only flags from 0x8000 upwards are compared. A change
        // in the lower bits does not fail here.
        EXPECT_EQ(controller.flags & 0xFFFF8000u, rows[i].controllerFlags);
        EXPECT_NE(controller.apply, nullptr);
        std::string keys;
        // Joining the keys with single spaces pins their order as well as their spelling. "mode
        // numsub" would fail if the two parameters were swapped, which matters to code that reads
        // parameters by index.
        for (const PhraseControllerParam& param : controller.params)
            keys += (keys.empty() ? "" : " ") + std::string(param.key.String());
        EXPECT_EQ(keys, rows[i].keys);
    }
    PhraseDef* generic = nullptr;
    // A missing item must stop the test here, because the result of the lookup is dereferenced
    // just below.
    ASSERT_NE(database->FindItem("Generic Generator", kGeneratorsGroup), nullptr);
    generic = database->GetPhraseDef(database->FindItem("Generic Generator", kGeneratorsGroup));
    EXPECT_EQ(generic->generator->params.Count(), 6);
    EXPECT_STREQ(generic->generator->params[4].format.String(), "#1,#2,#3,(#4),(#5),(#6),(#7)");
    EXPECT_EQ(generic->generator->params[3].value2, 20.0f);
    ASSERT_NE(generic->rhythmController, nullptr);
    EXPECT_TRUE(generic->rhythmController->name == "Rhythm Lab");
}

// One fixed seed, one pinned rhythm per generator: the positions over two bars.
TEST_F(RhythmGeneratorsTest, FixedSeedsPinTheRhythms)
{
    // Rhythm Lab and Follow Track have no row here. A rhythm need not start at 0: Clave begins at
    // 256 and Retro at 64. In Polyrhythm the third of a 1024-tick bar is cut to 341 and the later
    // hits are multiples of it, so 4 × 341 = 1364 and 5 × 341 = 1705 appear instead of 1365 and
    // 1706.
    const struct {
        const char* name;
        const char* positions;
    } rows[] = {
        {"Clave Rhythm", "256 512 1024 1408 1792"},
        {"Schillinger's Interference", "0 128 192 256 384 512 576 640 768 896 960 1024 1152 1280 "
                                       "1344 1408 1536 1664 1728 1792 1920"},
        {"Subdivision", "0 256 384 512 768 1024 1536"},
        {"Polyrhythm", "0 341 512 682 1024 1364 1536 1705"},
        {"Generic Rhythm", "0 256 1024 1152 1408 1536 1792 1920"},
        {"Probabilistic Rhythm", "0 128 256 512 640 1024 1152 1408 1536 1792"},
        {"Euclidean Rhythm", "0 256 384 640 768 1024 1280 1408 1664 1792"},
        {"Smooth Rhythm", "0 128 256 512 640 768 896 1024 1152 1280 1536 1664 1792"},
        {"Modern Rhythm", "0 64 192 256 384 448 576 640 768 832 960 1024 1152 1216 1344 1408 1536 "
                          "1600 1728 1792 1920"},
        {"Modern Random Rhythm", "0 192 320 576 768 896 1024 1216 1344 1600 1792 1920"},
        {"Modern Irregular Rhythm", "0 192 384 640 768 896 1088 1216 1408 1664 1920"},
        {"Modern Rhythm Patterns", "0 192 320 384 576 768 896 1024 1216 1344 1408 1600 1792 1920"},
        {"Retro Rhythm", "64 128 384 448 512 768 960 1088 1216 1344 1536 1664 1920 1984"},
        {"Simple Divisions", "0 256 512 768 1024 1280 1536 1792"},
        {"Toggle Divisions", "0 256 512 768 1024 1280 1536 1792"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The factory returns a raw pointer that the caller owns.
        std::unique_ptr<PhraseController> controller(CreateRhythmControllerByName(row.name));
        // Every parameter gets the same random state, so the result does not depend on which
        // parameter a generator draws from.
        Seed(*controller);
        std::string text;
        for (const int32 tick : Positions(Render(*controller, 2048)))
            text += (text.empty() ? "" : " ") + std::to_string(tick);
        EXPECT_EQ(text, row.positions);
        // By now the controller has already rendered once, so two further equal renders show that
        // applying it does not use up the stored seed.
        EXPECT_EQ(Positions(Render(*controller, 2048)), Positions(Render(*controller, 2048)));
    }
}

TEST_F(RhythmGeneratorsTest, DefaultContentOfContainerAndPercussion)
{
    PhraseDef* container =
        database->GetPhraseDef(database->FindItem("Phrase Container", kGeneratorsGroup));
    // The list is a pointer that may be null, as the test without a sample below allows, so it is
    // checked before it is counted.
    ASSERT_NE(container->generator->phraseDefs, nullptr);
    ASSERT_EQ(container->generator->phraseDefs->Count(), 2);
    for (int32 i = 0; i < 2; i++) {
        const PhraseDef* copy = container->generator->phraseDefs->ItemAt(i);
        EXPECT_TRUE(copy->name == "Generic Generator");
        EXPECT_EQ(copy->length, 1024);
    }
    PhraseDef* percussion =
        database->GetPhraseDef(database->FindItem("Percussion Generator", kGeneratorsGroup));
    ASSERT_NE(percussion->generator->percussionTracks, nullptr);
    const auto& tracks = *percussion->generator->percussionTracks;
    ASSERT_EQ(tracks.Count(), 3);
    const struct {
        int16 pitch;
        int32 offset;
        const char* rhythm;
    } expected[] = {{42, 0, "Rhythm Lab"}, {38, 128, "Subdivision"}, {36, 0, "Rhythm Lab"}};
    // The tracks are compared by index, so their order is fixed too. The start offset of a track
    // is read from its value field: only the second track is shifted, by 128 ticks.
    for (int32 i = 0; i < 3; i++) {
        const PhraseController::PercussionTrackInfo& track = *tracks.ItemAt(i);
        EXPECT_EQ(track.note, expected[i].pitch);
        EXPECT_EQ(track.value, expected[i].offset);
        EXPECT_EQ(track.switches[0], 0);
        ASSERT_NE(track.controller, nullptr);
        EXPECT_TRUE(track.controller->name == expected[i].rhythm);
        EXPECT_EQ(track.controller->defaultLength, 1024);
    }
    EXPECT_EQ(tracks.ItemAt(1)->controller->FindParam("mode")->value, 1.0f);
    EXPECT_EQ(tracks.ItemAt(1)->controller->FindParam("numsub")->value, 3.0f);
    // Three splits turn one note into four, since each split adds one piece. The trial count thus
    // confirms that the two parameters above take effect.
    EXPECT_EQ(CountRhythmTrial(*tracks.ItemAt(1)->controller, 1024), 4);
}

// Works without the fixture, because here the rhythm generators must not be registered.
TEST(RhythmDefaultContentTest, NoSampleMeansNoPercussionTracks)
{
    ResetGeneratorRegistry();
    SetGeneratorSetup("Phrase Container", NamedOnly);
    // The inner scope destroys the database before the registry is reset at the end.
    SetGeneratorSetup("Percussion Generator", NamedOnly);
    {
        PhraseDB database(nullptr); // no "Generic Generator" to copy
        PhraseDef* container =
            database.GetPhraseDef(database.FindItem("Phrase Container", kGeneratorsGroup));
        // A missing list and an empty one are both accepted for the container, while percussion
        // below must have no list at all.
        EXPECT_TRUE(container->generator->phraseDefs == nullptr ||
                    container->generator->phraseDefs->IsEmpty());
        PhraseDef* percussion =
            database.GetPhraseDef(database.FindItem("Percussion Generator", kGeneratorsGroup));
        EXPECT_EQ(percussion->generator->percussionTracks, nullptr);
    }
    ResetGeneratorRegistry();
}

} // namespace
