// Tests of "MIDI Echo".
#include <gtest/gtest.h>

#include "tests/phrase/PhraseFakes.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

// A 512-tick note goes through the PhraseInstance overload of Apply with echoes 128 ticks apart.
// Notes are shortened to make room for the next echo, and the last one keeps the full 512. Swing
// 50 delays the odd echoes by half a step, 128 to 192 and 384 to 448, but the note before them
// still stops after 128 ticks, which leaves a gap of 64.
TEST(MIDIEchoVariationTest, PhraseRoadTable)
{
    struct Case {
        const char* name;
        float swing, repeats, decay;
        Spans expected;
    } const cases[] = {
        {"defaults", 0, 4, 90, {{0, 128}, {128, 128}, {256, 128}, {384, 128}, {512, 512}}},
        // A swung echo is cut where the next, unswung one begins.
        {"swing 50", 50, 4, 90, {{0, 128}, {192, 64}, {256, 128}, {448, 64}, {512, 512}}},
        {"no repetitions", 0, 0, 90, {{0, 512}}},
        {"one repetition keeps the length", 0, 1, 90, {{0, 128}, {128, 512}}},
    };
    auto controller = MakeVariation(InitMIDIEchoVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One controller serves the whole table, so a row must set all three parameters or it
        // would run with those of the row before.
        controller->SetParamValue("swing", c.swing);
        controller->SetParamValue("numreps", c.repeats);
        controller->SetParamValue("decay", c.decay);
        PhraseInstance instance;
        Fill(instance, {{0, 512}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), c.expected);
        EXPECT_EQ(instance.renderedNotes.length, 1024);
    }
    // The last row left a single repetition behind. Decay is still 90, so the factors are powers
    // of 0.9, such as 0.9 * 0.9 = 0.81.
    controller->SetParamValue("swing", 0);
    controller->SetParamValue("numreps", 4);
    PhraseInstance instance;
    Fill(instance, {{0, 512}});
    controller->Apply(&instance, nullptr);
    const std::vector<float> factors = FactorsOf(instance);
    const float expected[] = {1.0f, 0.9f, 0.81f, 0.729f, 0.6561f};
    // Stops the test before the loop could index past a shorter list.
    ASSERT_EQ(factors.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(factors[i], expected[i], 1e-5f) << i;
}

TEST(MIDIEchoVariationTest, OnAPhraseTheFactorsAreNotLimited)
{
    // decay 200 on a phrase: each echo twice as loud as the one before (set, not limited);
    // what is sent stays a MIDI velocity.
    auto controller = MakeVariation(InitMIDIEchoVariation);
    controller->SetParamValue("decay", 200);
    PhraseInstance instance;
    Fill(instance, {{0, 100}});
    controller->Apply(&instance, nullptr);
    // Powers of two are exact in float, so plain equality works here, unlike with the 0.9 series.
    EXPECT_EQ(FactorsOf(instance), (std::vector<float>{1.0f, 2.0f, 4.0f, 8.0f, 16.0f}));
    phrase_test::RecordingSink sent;
    instance.RenderEvents(0, 4096, sent);
    int32 noteOns = 0;
    for (const phrase_test::RecordedEvent& event : sent.events) {
        if (event.status == 0x90) {
            EXPECT_EQ(event.data2, 127);
            noteOns++;
        }
    }
    // Without this count the loop above would also pass if no note-on had been sent.
    EXPECT_EQ(noteOns, 5);
}

// The first note's echo would start at 128, just 28 ticks after the note of the same pitch at 100,
// so it is left out. The second note's echo at 228 has room and stays.
TEST(MIDIEchoVariationTest, EchoTooCloseToTheSamePitchIsDropped)
{
    auto controller = MakeVariation(InitMIDIEchoVariation);
    controller->SetParamValue("numreps", 1);
    PhraseInstance instance;
    Fill(instance, {{0, 64}, {100, 64}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 64}, {100, 64}, {228, 64}}));
}

TEST(MIDIEchoVariationTest, WindowRoadEchoesTheWindowAndGrowsTheList)
{
    auto controller = MakeVariation(InitMIDIEchoVariation);
    // The window ends at 512, so the note at 600 gets no echoes, while the echo landing exactly on
    // 512 is still added.
    Window w({0}, 1024, 0, 512);
    Fill(w[0], {{0, 64}, {600, 64}});
    w[0].renderedNotes.events[0].velocityFactor = 0.5f;
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]),
              (Spans{{0, 64}, {128, 64}, {256, 64}, {384, 64}, {512, 64}, {600, 64}}));
    // The echo scales the factor of its source note: 0.5 * 0.9 = 0.45.
    EXPECT_NEAR(w[0].renderedNotes.events[1].velocityFactor, 0.45f, 1e-6f);
    // The list grows by delay times repetitions, 128 * 4, although the last echo already ends at
    // 576.
    EXPECT_EQ(w[0].renderedNotes.length, 1024 + 128 * 4);

    // decay 200 over a track: every echo's factor is limited to 1.0.
    controller->SetParamValue("decay", 200);
    Window loud({0});
    Fill(loud[0], {{0, 64}});
    loud[0].renderedNotes.events[0].velocityFactor = 0.3f;
    controller->Apply(loud.window, nullptr);
    // 0.3 doubles to 0.6, the next doubling would give 1.2 and is held at 1.0, and the rest stay
    // there.
    EXPECT_EQ(FactorsOf(loud[0]), (std::vector<float>{0.3f, 0.6f, 1.0f, 1.0f, 1.0f}));
}

TEST(MIDIEchoVariationTest, WindowRoadKeepsToItsEchoRoom)
{
    auto controller = MakeVariation(InitMIDIEchoVariation);
    PhraseControllerParam* repeats = controller->FindParam("numreps");
    // With the constant flag set the stored value would be used instead of the envelope points
    // added below.
    repeats->flags &= ~kParamConstant;
    repeats->envelope.SetPoint(0, 1.0f);
    // The note at 512 reads 16 repetitions here, far more than the ends of the envelope suggest,
    // so the room of two echoes runs out before the request is met.
    repeats->envelope.SetPoint(512, 16.0f);
    repeats->envelope.SetPoint(1024, 1.0f);
    // At 16 ticks a step even 16 echoes of the second note would end inside the bar, so it is the
    // room and not the time that limits them.
    controller->SetParamValue("delay", 11); // 1/64
    Window w({0});
    Fill(w[0], {{0, 16, 60}, {512, 16, 62}});
    controller->Apply(w.window, nullptr);
    // Two notes, one repetition at either end: room for two echoes in all.
    EXPECT_EQ(w[0].renderedNotes.events.Count(), 4);
}
