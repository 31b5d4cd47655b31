/*
 * Checks that each accompaniment generator in the table can be found by name, has the expected
 * parameters and flags, and renders notes. The fixture registers the generators before it builds
 * the database and then makes that database the current one, because FindGeneratorPhraseDef is not
 * given one. Each case then runs the found controller over the same even rhythm and one C major
 * chord.
 */
#include <gtest/gtest.h>

#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "phrase/PhraseDef.h"
#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

class AccompanimentRegistrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGeneratorRegistry();
        RegisterAccompanimentGenerators();
        database = std::make_unique<PhraseDB>(nullptr);
        SetPhraseDB(database.get());
    }
    void TearDown() override
    {
        // Cleared first, so that the current database never points to a destroyed one.
        SetPhraseDB(nullptr);
        database.reset();
        ResetGeneratorRegistry();
    }
    std::unique_ptr<PhraseDB> database;
};

// The mapper re-times a stored original; the others need nothing more.
void SetOriginalIfMapper(PhraseInstance& instance, const char* name)
{
    if (PString(name) != "Rhythm Mapper")
        return;
    instance.extraNotes.Clear(1024);
    // Four quarters fill the 1024 ticks, with the fixed pitches 60 to 63.
    for (int32 i = 0; i < 4; i++) {
        PhraseNoteEvent note;
        note.position = i * 256;
        note.length = 256;
        note.flags = kNoteFixedPitch;
        note.noteIndex = int8(60 + i);
        instance.extraNotes.AddEvent(note);
    }
}

} // namespace

TEST_F(AccompanimentRegistrationTest, EveryGeneratorIsFoundAndRenders)
{
    const struct {
        const char* name;
        int32 params;
        uint32 controllerFlags;
    } cases[] = {
        {"Chord Generator", 2, 0},
        {"Bass Generator", 4, 0x20000},
        {"Fingerpicking Generator", 5, 0x20000},
        {"Dyads Run Generator", 3, 0xC0},
        {"Piano Run Generator", 4, 0xC0},
        {"Strings Staccato Generator", 2, 0x20000},
        {"Arpeggiator", 6, 0x40},
        {"Piano Chord Pattern Generator", 18, 0x4020000},
        {"Strum Pattern Generator", 11, 0x8020000},
        {"Modern Chord Pattern Generator", 8, 0x20000},
        {"Rhythm Mapper", 3, 0x10020000},
    };
    auto context = MakeContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseDef definition;
        ASSERT_EQ(FindGeneratorPhraseDef(c.name, &definition), 0);
        ASSERT_NE(definition.generator, nullptr);
        // Refers into the definition, which therefore has to live until the notes are generated.
        PhraseController& controller = *definition.generator;
        EXPECT_TRUE(controller.name == c.name);
        EXPECT_EQ(controller.params.Count(), c.params);
        EXPECT_EQ(controller.flags, c.controllerFlags);
        ASSERT_NE(controller.apply, nullptr);
        // 16 beats of 128 ticks fill the 2048 ticks exactly.
        auto instance = MakeInstance(2048, EvenBeats(16, 128));
        SetOriginalIfMapper(*instance, c.name);
        Generate(controller, *instance, context.get());
        // Asks for at least one note only; what the notes are is not checked here.
        EXPECT_FALSE(instance->definition.notes.events.IsEmpty());
    }
}
