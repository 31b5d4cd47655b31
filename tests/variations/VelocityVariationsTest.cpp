// Tests of the velocity variations, "Expression" and "Audio Gain".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "phrase/SongContext.h"
#include "tests/phrase/PhraseFakes.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VelocityCurves.h"

using namespace variation_test;

namespace {

// Builds events directly and not from Note, so flags and pitch are PhraseNoteEvent's defaults and
// not chord mode and 60. The phrase length is 1024, but positions are not checked against it,
// which lets a test place notes beyond the end.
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
    // At frequency 1 a cycle takes 256 ticks: function 3 is 1 at tick 0 and -1 at 128, while
    // function 1 peaks at 64 and is back at 0 at 128. Function 4 ignores that cycle and climbs
    // over the whole length, so tick 512 of 1024 gives 2 * 512 / 1024 - 1 = 0. An offset of 0.25
    // raises the value by 0.5, and an unknown function such as 9 gives 0.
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
    // Linearity 0 leaves the value alone. At 1 the value 0.5 is pushed up to 1 - 0.5^11, about
    // 0.9995, and at -1 the value -0.5 is pulled to about -0.0005, keeping its sign.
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
    // A wave value v from -1 to 1 becomes the velocity (v + 1) / 2 * 127, cut to a whole number.
    // Here v is 0, so 63.5 gives 63.
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{63});
    EXPECT_EQ(controller->params[1].envelope.CountPoints(), 33); // 0, 32, ..., 1024
    EXPECT_EQ(controller->params[0].flags & 0x10000000, 0);
    // The limit follows the wave length in beats of 256 ticks: 1024 / 256 = 4.
    EXPECT_FLOAT_EQ(controller->params[1].limits[0], 4.0f);

    controller->SetParamValue("function", 3);
    controller->SetParamValue("p1", 1);
    FillAt(instance, {0, 100, 128, 200, 256});
    controller->Apply(&instance, nullptr);
    // With one cycle per 256 ticks, the square wave is high at 0 and 100, low at 128 and 200, and
    // high again at 256.
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{127, 127, 0, 0, 127}));

    controller->SetParamValue("function", 4);
    FillAt(instance, {0, 512, 1024, 1100});
    controller->Apply(&instance, nullptr);
    // The ramp reaches its top at 1024, and the note at 1100 is held there instead of running past
    // 127.
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{0, 63, 127, 127}));
    // On a single phrase the velocity byte carries the wave, so the factor must stay 1.
    for (float factor : FactorsOf(instance))
        EXPECT_EQ(factor, 1.0f);
}

TEST(VelocityGeneratorVariationTest, OverATrackTheWaveSpansTheSong)
{
    // A linear ramp (phase 0, amplitude 1) gives (2u / L - 1 + 1) / 2 = u / L at song tick u
    // over a wave length L: over a track window L is the length of the song of the track of
    // the window's first instance, and 4096 when that track has no song or there is none.
    const struct {
        const char* name;
        bool withTrack;
        int32 songLength; // 0: the track is in no song
        int32 waveLength;
    } cases[] = {
        {"a song of two bars", true, 2048, 2048},
        {"a song of eight bars", true, 8192, 8192},
        {"a track in no song", true, 0, 4096},
        {"instances without a track", false, 0, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = MakeVariation(InitVelocityGeneratorVariation);
        controller->SetParamValue("function", 4);
        phrase_test::FakeTrack track;
        track.inSong = c.songLength > 0;
        track.songLength = c.songLength;
        // The second instance starts at 1024, so its note at 512 sits at song tick 1536: a factor
        // of 0.75 in the song of 2048 ticks and 0.375 with the length of 4096. The window's own
        // extent plays no part in the wave length.
        Window w({0, 1024});
        for (size_t i = 0; i < 2; i++) {
            FillAt(w[i], {0, 512}, 90);
            if (c.withTrack)
                w[i].track = &track;
        }
        controller->Apply(w.window, nullptr);
        for (size_t i = 0; i < 2; i++) {
            for (const PhraseNoteEvent& note : w[i].renderedNotes.events) {
                const float u = float(w[i].position + note.position);
                SCOPED_TRACE(u);
                EXPECT_NEAR(note.velocityFactor, std::min(u / float(c.waveLength), 1.0f), 1e-5f);
                EXPECT_EQ(note.velocity, 90); // over a track only the factor changes
            }
        }
        // Over a track the limit follows the song instead of the phrase, so 2048 ticks give 8 and
        // 8192 give 32.
        EXPECT_FLOAT_EQ(controller->params[1].limits[0], float(c.waveLength) / 256.0f);
    }
}

TEST(VelocityVariationTest, ByteOnAPhraseFactorOnATrack)
{
    auto controller = MakeVariation(InitVelocityVariation);
    controller->SetParamValue("velo", 127);
    PhraseInstance instance;
    FillAt(instance, {0}, 90);
    // A factor other than 1 shows that the phrase run resets it; otherwise the note would play at
    // half of the velocity just set.
    instance.renderedNotes.events[0].velocityFactor = 0.5f;
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{127});
    EXPECT_EQ(FactorsOf(instance), std::vector<float>{1.0f});
    Window w({0});
    FillAt(w[0], {0}, 90);
    controller->Apply(w.window, nullptr);
    // Over a track the byte keeps its 90 and the setting goes into the factor, as 127 / 127 = 1.
    EXPECT_EQ(VelocitiesOf(w[0]), std::vector<int32>{90});
    EXPECT_FLOAT_EQ(w[0].renderedNotes.events[0].velocityFactor, 1.0f);
}

TEST(VelocityRangeVariationTest, BeatClassesInFourFour)
{
    auto controller = MakeVariation(InitVelocityRangeVariation);
    const char* const ranges[] = {"downrnd", "onrnd", "offrnd", "eighthrnd", "sixteenthrnd"};
    // With the random ranges at 0, each note gets exactly the minimum of its class, so the results
    // can be compared as numbers.
    for (const char* key : ranges)
        controller->SetParamValue(key, 0);
    // Eighths and sixteenths share the default minimum of 50, so one has to change for the test to
    // tell them apart.
    controller->SetParamValue("sixteenthvelo", 40);
    PhraseInstance instance;
    FillAt(instance, {0, 512, 256, 768, 128, 64, 192, 1000, 1024});
    controller->Apply(&instance, nullptr);
    // In a bar of 1024 ticks, 512 is on the beat, 256 and 768 are off-beats, 128 is an eighth, and
    // 64 and 192 are sixteenths. The note at 1000 comes 24 ticks before the next bar and already
    // counts as its downbeat.
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{100, 80, 60, 60, 50, 40, 40, 100, 100}));

    SongContext threeFour;
    // The low byte holds the 3 and the high byte the 4, which makes a bar of 3 * 256 = 768 ticks.
    // The note at 740, 28 ticks early, therefore counts as a downbeat.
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
    // The same controller runs twice without a reset, so equal results show that the draws do not
    // depend on how often it has been applied.
    controller->Apply(&first, nullptr);
    controller->Apply(&second, nullptr);
    EXPECT_EQ(VelocitiesOf(first), VelocitiesOf(second));
    // Each note lies within its class's minimum plus its random range (the defaults):
    // downbeat 100 + 27, eighth 50 + 30, off-beat 60 + 30, on-beat 80 + 30, sixteenth 50 + 30.
    const struct {
        int32 lowest;
        int32 highest;
    } classes[] = {{100, 127}, {50, 80}, {60, 90}, {50, 80}, {80, 110}, {50, 80}};
    const std::vector<int32> velocities = VelocitiesOf(first);
    ASSERT_EQ(velocities.size(), std::size(classes));
    for (size_t i = 0; i < velocities.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_GE(velocities[i], classes[i].lowest);
        EXPECT_LE(velocities[i], classes[i].highest);
    }
}

TEST(Accents4ths8ths16thsVariationTest, ShiftsAgainstEachOther)
{
    auto controller = MakeVariation(InitAccents4ths8ths16thsVariation);
    controller->SetParamValue("accent1p4", 20);
    PhraseInstance instance;
    FillAt(instance, {0, 128, 64});
    // Added separately because FillAt gives one velocity to all its notes, and this one needs the
    // accent byte 255.
    instance.renderedNotes.AddEvent([] {
        PhraseNoteEvent strong;
        strong.position = 256;
        strong.velocity = 255;
        return strong;
    }());
    controller->Apply(&instance, nullptr);
    // The accent of 20 raises quarters and lowers eighths by the same amount: 100 becomes 120 at
    // tick 0 and 80 at 128. The sixteenth at 64 keeps its 100, and the strong note ends at the
    // MIDI maximum of 127.
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{120, 80, 100, 127}));
    Window w({0});
    FillAt(w[0], {128});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(VelocitiesOf(w[0]), std::vector<int32>{100});
    EXPECT_FLOAT_EQ(w[0].renderedNotes.events[0].velocityFactor, 80.0f / 127.0f);
}

TEST(ExpressionVariationTest, AccentFactorsTable)
{
    // The bytes 255, 254 and 253 are accent marks worth 1.0, 0.8 and 0.6; an ordinary velocity
    // counts as velocity / 127. The backbeat setting of 20 adds 0.2 on beat 2 and takes 0.2 away
    // on beats 1 and 3, and the result is held at 1. The beat is found from the position without
    // its timing offset: 260 - 4 = 256 is beat 2, so a weak note there gets 0.6 + 0.2 = 0.8.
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
        // Both settings are written for each row because the controller is shared, and a value
        // left from the row before would change the result.
        controller->SetParamValue("expression", c.expression);
        controller->SetParamValue("offbeat", c.backbeat);
        PhraseInstance instance;
        Fill(instance, {{c.position, 16, 60, c.timingOffset, c.velocity}});
        controller->Apply(&instance, nullptr);
        EXPECT_NEAR(instance.renderedNotes.events[0].velocityFactor, c.factor, 1e-6f);
        // Even on a single phrase the outcome goes into the factor, so the byte keeps its accent
        // mark.
        EXPECT_EQ(instance.renderedNotes.events[0].velocity, c.velocity);
    }
}

TEST(AudioGainVariationTest, HoldsItsGainAndChangesNothing)
{
    auto controller = MakeVariation(InitAudioGainVariation);
    EXPECT_EQ(controller->colour, 0xFFFFFFFFu);
    EXPECT_EQ(controller->flags, 0x14u);
    ASSERT_EQ(controller->params.Count(), 1);
    // The gain is only held as a parameter value; applying the variation leaves the notes as they
    // were.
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
    // One point per 32 ticks would mean about 67 million points for this length. The graph stops
    // at 32768 steps plus the closing point, while the note's velocity still comes out as for a
    // phrase of ordinary length.
    EXPECT_EQ(controller->params[1].envelope.CountPoints(), 32769);
    EXPECT_EQ(VelocitiesOf(instance), std::vector<int32>{63});
}
