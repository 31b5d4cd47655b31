// The registry of generators and variations: its fallbacks while nothing is registered,
// and the load report.
#include "phrase/PhraseRegistry.h"

#include <gtest/gtest.h>

#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"

// Checks what the registry functions return with nothing registered, how a measuring callback's
// answer is bounded, how the load report collects names, and which bytes the chunk tags spell. The
// registry is shared state replaced through SetPhraseRegistry, so each test that depends on it
// installs its own first instead of relying on test order. The report and tag tests need no
// registry.
TEST(PhraseRegistryTest, FallbacksFindNothing)
{
    SetPhraseRegistry(PhraseRegistry());
    PhraseDef target;
    // A preset name reveals a failed lookup that still writes to its target.
    target.name = "kept";
    EXPECT_EQ(FindRegisteredGenerator("Melody Generator", target), -1);
    EXPECT_EQ(target.name, "kept");
    EXPECT_EQ(FindRegisteredRhythmGenerator("Retro Rhythm"), nullptr);
    PhraseController controller;
    EXPECT_EQ(MapRegisteredVariation("Expression", controller), -1);
    // The bytes start with the tag, low byte first, and the 8 equals the bytes left after the
    // first eight.
    const uint8 bytes[16] = {'o', 'l', 'e', 'M', 8, 0, 0, 0};
    EXPECT_EQ(MeasureGeneratorChunk(kMelodySettingsTag, bytes, 16), -1);
    EXPECT_EQ(FindRegisteredGenerator(nullptr, target), -1);
}

TEST(PhraseRegistryTest, ManualEditingFallback)
{
    SetPhraseRegistry(PhraseRegistry());
    PhraseController controller;
    controller.InitManualEditing();
    controller.InitManualEditing(); // again: still one parameter
    EXPECT_EQ(controller.name, "Manual Editing");
    ASSERT_EQ(controller.params.Count(), 1);
    EXPECT_EQ(controller.params[0].key, "snap");
    // ASSERT stops the test here on null, before the next line dereferences notes.
    ASSERT_NE(controller.notes, nullptr);
    EXPECT_TRUE(controller.notes->events.IsEmpty());
    EXPECT_EQ(controller.apply, nullptr);
}

TEST(PhraseRegistryTest, RegisteredMeasureIsCheckedAgainstTheBytes)
{
    PhraseRegistry registry;
    // Claims 9 bytes for a buffer of 8, so the result must be -1; the later answer of 6 fits and
    // comes back unchanged.
    registry.measureChunk = [](uint32, const uint8*, int32 size) -> int32 { return size + 1; };
    SetPhraseRegistry(registry);
    const uint8 bytes[8] = {};
    EXPECT_EQ(MeasureGeneratorChunk(kMarkovStateTag, bytes, 8), -1); // claims too much
    registry.measureChunk = [](uint32, const uint8*, int32) -> int32 { return 6; };
    SetPhraseRegistry(registry);
    EXPECT_EQ(MeasureGeneratorChunk(kMarkovStateTag, bytes, 8), 6);
    // Puts an empty registry back so the test callback does not stay installed for later tests.
    SetPhraseRegistry(PhraseRegistry());
}

TEST(PhraseRegistryTest, ReportNamesEachNameOnce)
{
    PhraseLoadReport report;
    EXPECT_TRUE(report.IsEmpty());
    report.AddUnresolvedName("A");
    report.AddUnresolvedName("B");
    report.AddUnresolvedName("A");
    // Null is recorded as an empty name, so A, B and "" make three; the second A adds nothing.
    report.AddUnresolvedName(nullptr);
    ASSERT_EQ(report.unresolvedNames.Count(), 3);
    EXPECT_EQ(report.unresolvedNames[2], "");
    EXPECT_FALSE(report.IsEmpty());
}

TEST(PhraseRegistryTest, TagsArePinned)
{
    const struct {
        uint32 tag;
        const char* bytes;
    } cases[] = {
        {kMelodySettingsTag, "oleM"},
        {kMarkovStateTag, "KRAM"},
        {kRhythmPatternTag, "RpuS"},
        {PhraseController::kChunkTag, "lrtc"},
        {PhraseController::kLegacyChunkTag, "prtc"},
        {PhraseController::kPercussionChunkTag, "GcrP"},
        {PhraseDef::kChunkTag, "feDP"},
        {PhraseInstance::kChunkTag, "srhp"},
        {PhraseInstance::kHistoryTag, "tsih"},
    };
    for (const auto& c : cases) {
        char stored[5] = {};
        // Shifting takes the lowest byte first whatever the host's byte order: 0x4D656C6F gives
        // "oleM". The fifth byte of stored stays zero and ends the string.
        for (int32 i = 0; i < 4; i++)
            stored[i] = char(c.tag >> (8 * i));
        EXPECT_STREQ(stored, c.bytes);
    }
}
