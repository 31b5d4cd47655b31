/*
 * Checks which generators reach the registry, how they are found by name, and how some phrase
 * helpers work out lengths and rhythm notes. The fixture resets the registry, hands in setups for
 * two names and only then builds the database, so its tests start from the same two rhythm
 * generators. The remaining tests need no registry: they fill a controller, an instance or a note
 * list by hand and compare the result with worked values in ticks, 256 to a quarter.
 */
#include "generators/GeneratorRegistry.h"

#include <gtest/gtest.h>

#include <memory>

#include "generators/PhraseDB.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

// Leaves a parameter whose key a test can look for, which shows that this setup ran on the
// controller.
void NamedSetup(PhraseController& controller)
{
    controller.AddParam()->key = "probe";
}

class GeneratorRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGeneratorRegistry();
        ASSERT_TRUE(SetGeneratorSetup("Euclidean Rhythm", NamedSetup));
        ASSERT_TRUE(SetGeneratorSetup("Follow Track", NamedSetup));
        database = std::make_unique<PhraseDB>(nullptr);
    }
    void TearDown() override
    {
        database.reset();
        ResetGeneratorRegistry();
    }
    std::unique_ptr<PhraseDB> database;
};

TEST_F(GeneratorRegistryTest, RegistersOnlyHandedInGeneratorsInTableOrder)
{
    ASSERT_EQ(RhythmGeneratorList().Count(), 2);
    EXPECT_TRUE(RhythmGeneratorList().ItemAt(0)->name == "Euclidean Rhythm");
    EXPECT_TRUE(RhythmGeneratorList().ItemAt(1)->name == "Follow Track");
    EXPECT_EQ(RhythmGeneratorList().ItemAt(1)->generator->flags & 0x8000u, 0x8000u);
    EXPECT_EQ(RhythmGeneratorList().ItemAt(0)->flags, 0x100080u);
    // A name the generator table does not hold is refused with false.
    EXPECT_FALSE(SetGeneratorSetup("No Such Generator", NamedSetup));
}

TEST_F(GeneratorRegistryTest, FindsRhythmGeneratorsIgnoringCase)
{
    ASSERT_NE(FindNamedEntry("euclidean rhythm"), nullptr);
    // No setup was handed in for this name, so the lookup gives null.
    EXPECT_EQ(FindNamedEntry("Clave Rhythm"), nullptr);
    std::unique_ptr<PhraseController> copy(CreateRhythmControllerByName("EUCLIDEAN RHYTHM"));
    EXPECT_TRUE(copy->name == "Euclidean Rhythm");
    EXPECT_NE(copy->FindParam("probe"), nullptr);
    // Creating by name never gives null here: an unknown or empty name falls back to manual
    // editing, which was not handed in by SetUp either.
    for (const char* name : {"MANUAL EDITING", "Nothing Like It", ""}) {
        std::unique_ptr<PhraseController> manual(CreateRhythmControllerByName(name));
        EXPECT_TRUE(manual->name == "Manual Editing") << name;
        EXPECT_NE(manual->FindParam("snap"), nullptr);
    }
}

TEST_F(GeneratorRegistryTest, PhraseGeneratorLookupMapsLineGen)
{
    SetPhraseDB(database.get());
    PhraseDef out;
    out.name = "untouched";
    // A failed lookup returns -1 and leaves the caller's definition as it was, which the name set
    // above proves.
    EXPECT_EQ(FindGeneratorPhraseDef("LineGen", &out), -1);
    EXPECT_TRUE(out.name == "untouched");
    SetPhraseDB(nullptr);
}

TEST(GenerateLengthTest, OwnLengthBarsAndSignatures)
{
    struct Case {
        int32 own;
        int32 signature; // -1: no song context
        int32 expected;
    };
    // A negative own length counts bars. The signature holds beats in its low byte and the beat's
    // note value in the high byte: 0x0807 is 7/8, so 3 bars are 3 * 7 * 128 = 2688. Without a
    // context a bar is 1024, and the signatures 0x0503 and 0x0411 give 256. A positive length is
    // taken as it is, and 0 takes the cached 2048.
    const Case cases[] = {
        {-3, -1, 3072},     {-3, 0x0807, 2688}, {-1, 0x0404, 1024}, {-2, 0x0806, 1536},
        {-1, 0x0503, 256},  {-1, 0x0411, 256},  {700, 0x0404, 700}, {0, 0x0404, 2048},
    };
    for (const Case& c : cases) {
        PhraseController controller;
        controller.defaultLength = c.own;
        PhraseInstance instance;
        instance.cachedLength = 2048;
        SongContext context;
        context.signature = c.signature;
        EXPECT_EQ(GetGenerateLength(controller, instance, c.signature < 0 ? nullptr : &context),
                  c.expected)
            << c.own << " " << c.signature;
    }
}

TEST(GenerateLengthTest, ZeroCachedLengthFallsBackToDefinitionThenRhythm)
{
    PhraseController controller;
    PhraseInstance instance;
    instance.cachedLength = 0;
    instance.definition.length = 0;
    instance.definition.rhythmNotes.length = 512;
    EXPECT_EQ(GetGenerateLength(controller, instance, nullptr), 512);
    // The definition's own length wins over the rhythm list's 512 as soon as it is not 0.
    instance.definition.length = 768;
    EXPECT_EQ(GetGenerateLength(controller, instance, nullptr), 768);
}

TEST(FormatPhraseLengthTest, Table)
{
    // Lengths read in quarters, eighths or sixteenths: 640 is 5 * 128, so 5/8, and 320 is 5 * 64,
    // so 5/16. A length between steps loses the rest (200 reads like 192), 40 is under one
    // sixteenth and reads 0, and a negative one gives dashes.
    const std::pair<int32, const char*> cases[] = {{-5, "---"}, {40, "0"},     {1024, "4/4"},
                                                   {640, "5/8"}, {320, "5/16"}, {384, "3/8"},
                                                   {192, "3/16"}, {200, "3/16"}, {0, "0"}};
    for (const auto& [ticks, text] : cases)
        EXPECT_STREQ(FormatPhraseLength(ticks).String(), text) << ticks;
}

TEST(ManualEditingTest, RhythmNotesRoundUpToQuarters)
{
    PhraseNoteList source;
    source.Clear(0);
    PhraseNoteEvent event;
    event.position = 600;
    event.length = 100;
    event.flags = 0x201;
    event.noteIndex = 3;
    event.velocityFactor = 0.3f;
    source.AddEvent(event);
    PhraseController controller;
    InitManualEditing(controller, &source);
    PhraseNoteList out;
    GetRhythmNotes(controller, out);
    // The source list has length 0, so the result follows the note's end: 600 + 100 = 700, rounded
    // up to 3 * 256 = 768.
    EXPECT_EQ(out.length, 768);
    ASSERT_EQ(out.events.Count(), 1);
    // Only the rhythm is taken over: flags, note index and velocity factor are replaced by fixed
    // values, whatever the source note held.
    EXPECT_EQ(out.events[0].flags, 0x4010u);
    EXPECT_EQ(out.events[0].noteIndex, 0);
    EXPECT_EQ(out.events[0].velocityFactor, 1.0f);
}

} // namespace
