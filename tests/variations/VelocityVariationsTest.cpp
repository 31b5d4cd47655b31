// Tests of the velocity variations, "Expression" and "Audio Gain".
#include <gtest/gtest.h>

#include <cmath>

#include "phrase/SongContext.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VelocityCurves.h"

using namespace variation_test;

namespace {

void FillAt(PhraseInstance& instance, std::initializer_list<int32> positions, uint8 velocity = 100)
{
    Fill(instance, {});
    for (int32 position : positions) {
        PhraseNoteEvent note;
        note.position = position;
        note.length = 16;
        note.velocity = velocity;
        instance.renderedNotes.AddEvent(note);
    }
}

} // namespace

TEST(VelocityCurvesTest, WavesAndLinearity)
{
    struct Case {
        int32 tick, function;
        float frequency, amplitude, phase, offset;
        float expected;
    } const cases[] = {
        {0, 0, 0.1f, 1, 0, 0, 0.0f}, {0, 3, 1, 1, 0, 0, 1.0f},   {128, 3, 1, 1, 0, 0, -1.0f},
        {64, 1, 1, 1, 0, 0, 1.0f},   {128, 1, 1, 1, 0, 0, 0.0f}, {0, 2, 1, 0.5f, 0, 0, 0.5f},
        {0, 4, 0, 1, 0, 0, -1.0f},   {512, 4, 0, 1, 0, 0, 0.0f}, {0, 0, 0.1f, 1, 0, 0.25f, 0.5f},
        {0, 9, 1, 1, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " at " << c.tick);
        EXPECT_NEAR(VelocityFunctionValue(c.tick, c.function, c.frequency, c.amplitude, c.phase,
                                          c.offset, 1024),
                    c.expected, 1e-5f);
    }
    EXPECT_FLOAT_EQ(ApplyLinearityCurve(0.5f, 0), 0.5f);
    EXPECT_FLOAT_EQ(ApplyLinearityCurve(0.5f, 1), 1.0f - std::pow(0.5f, 11.0f));
    EXPECT_FLOAT_EQ(ApplyLinearityCurve(-0.5f, -1), -std::pow(0.5f, 11.0f));
}

TEST(VelocityGeneratorVariationTest, WavesOnAPhrase)
{
    auto controller = MakeVariation(InitVelocityGeneratorVariation);
    PhraseInstance instance;
    FillAt(instance, {0});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{63});
    EXPECT_EQ(controller->params[1].envelope.CountPoints(), 33); // 0, 32, ..., 1024
    EXPECT_EQ(controller->params[0].flags & 0x10000000, 0);
    EXPECT_FLOAT_EQ(controller->params[1].limits[0], 4.0f);

    controller->SetParamValue("function", 3);
    controller->SetParamValue("p1", 1);
    FillAt(instance, {0, 100, 128, 200, 256});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{127, 127, 0, 0, 127}));

    controller->SetParamValue("function", 4);
    FillAt(instance, {0, 512, 1024, 1100});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{0, 63, 127, 127}));
    for (float factor : FactorsOf(instance))
        EXPECT_EQ(factor, 1.0f);
}

TEST(VelocityVariationTest, ByteOnAPhraseFactorOnATrack)
{
    auto controller = MakeVariation(InitVelocityVariation);
    controller->SetParamValue("velo", 127);
    PhraseInstance instance;
    FillAt(instance, {0}, 90);
    instance.renderedNotes.events[0].velocityFactor = 0.5f;
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{127});
    EXPECT_EQ(FactorsOf(instance), std::vector<float>{1.0f});
    Window w({0});
    FillAt(w[0], {0}, 90);
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(VelocitiesOf(w[0]), std::vector<int32>{90});
    EXPECT_FLOAT_EQ(w[0].renderedNotes.events[0].velocityFactor, 1.0f);
}

TEST(VelocityRangeVariationTest, BeatClassesInFourFour)
{
    auto controller = MakeVariation(InitVelocityRangeVariation);
    const char* const ranges[] = {"downrnd", "onrnd", "offrnd", "eighthrnd", "sixteenthrnd"};
    for (const char* key : ranges)
        controller->SetParamValue(key, 0);
    controller->SetParamValue("sixteenthvelo", 40);
    PhraseInstance instance;
    FillAt(instance, {0, 512, 256, 768, 128, 64, 192, 1000, 1024});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{100, 80, 60, 60, 50, 40, 40, 100, 100}));

    SongContext threeFour;
    threeFour.signature = 0x0403;
    FillAt(instance, {0, 256, 740, 768});
    controller->Apply(&instance, &threeFour);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{100, 60, 100, 100}));
}

TEST(VelocityRangeVariationTest, TheSameDrawsEveryTime)
{
    auto controller = MakeVariation(InitVelocityRangeVariation);
    PhraseInstance first, second;
    FillAt(first, {0, 100, 256, 400, 512, 700});
    FillAt(second, {0, 100, 256, 400, 512, 700});
    controller->Apply(&first, nullptr);
    controller->Apply(&second, nullptr);
    EXPECT_EQ(VelocitiesOf(first), VelocitiesOf(second));
    for (int32 velocity : VelocitiesOf(first))
        EXPECT_LE(velocity, 127);
}

TEST(Accents4ths8ths16thsVariationTest, ShiftsAgainstEachOther)
{
    auto controller = MakeVariation(InitAccents4ths8ths16thsVariation);
    controller->SetParamValue("accent1p4", 20);
    PhraseInstance instance;
    FillAt(instance, {0, 128, 64});
    instance.renderedNotes.AddEvent([] {
        PhraseNoteEvent strong;
        strong.position = 256;
        strong.velocity = 255;
        return strong;
    }());
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{120, 80, 100, 127}));
    Window w({0});
    FillAt(w[0], {128});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(VelocitiesOf(w[0]), std::vector<int32>{100});
    EXPECT_FLOAT_EQ(w[0].renderedNotes.events[0].velocityFactor, 80.0f / 127.0f);
}

TEST(ExpressionVariationTest, AccentFactorsTable)
{
    struct Case {
        const char* name;
        float expression, backbeat;
        int32 position, timingOffset;
        uint8 velocity;
        float factor;
    } const cases[] = {
        {"strong", 100, 0, 0, 0, 255, 1.0f},
        {"medium", 100, 0, 0, 0, 254, 0.8f},
        {"weak", 100, 0, 0, 0, 253, 0.6f},
        {"plain", 100, 0, 0, 0, 100, 100.0f / 127.0f},
        {"200 % is held at 1", 200, 0, 0, 0, 100, 1.0f},
        {"0 % is silent", 0, 0, 0, 0, 255, 0.0f},
        {"backbeat on beat 2", 100, 20, 256, 0, 255, 1.0f},
        {"backbeat on beat 1", 100, 20, 0, 0, 255, 0.8f},
        {"backbeat on beat 3", 100, 20, 512, 0, 253, 0.4f},
        {"humanised off beat 2", 100, 20, 260, 4, 253, 0.8f},
        {"a byte of 200", 100, 0, 0, 0, 200, 0.0f},
    };
    auto controller = MakeVariation(InitExpressionVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("expression", c.expression);
        controller->SetParamValue("offbeat", c.backbeat);
        PhraseInstance instance;
        Fill(instance, {{c.position, 16, 60, c.timingOffset, c.velocity}});
        controller->Apply(&instance, nullptr);
        EXPECT_NEAR(instance.renderedNotes.events[0].velocityFactor, c.factor, 1e-6f);
        EXPECT_EQ(instance.renderedNotes.events[0].velocity, c.velocity);
    }
}

TEST(AudioGainVariationTest, HoldsItsGainAndChangesNothing)
{
    auto controller = MakeVariation(InitAudioGainVariation);
    EXPECT_EQ(controller->colour, 0xFFFFFFFFu);
    EXPECT_EQ(controller->flags, 0x14u);
    ASSERT_EQ(controller->params.Count(), 1);
    EXPECT_EQ(controller->params[0].value, 1.0f);
    PhraseInstance instance;
    FillAt(instance, {0});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{100});
}

TEST(VelocityGeneratorVariationTest, TheGraphOfAHugePhraseIsBounded)
{
    auto controller = MakeVariation(InitVelocityGeneratorVariation);
    PhraseInstance instance;
    instance.cachedLength = INT32_MAX;
    FillAt(instance, {0});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(controller->params[1].envelope.CountPoints(), 32769);
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{63});
}
