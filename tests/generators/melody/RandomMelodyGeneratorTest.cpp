// "Random Melody Generator": the start octave, repetition, the tonic ending, reproducibility
// and a scale without degrees.

#include "generators/melody/RandomMelodyGenerator.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

class RandomMelodyGeneratorTest : public testing::Test {
protected:
    void SetUp() override
    {
        MakeCMajorContext(fContext, 4);
        fController = std::make_unique<PhraseController>();
        InitializeRandomMelodyGenerator(*fController);
        fController->params.ItemAt(0).random = rnd_context{0xC0FFEE, 0xBEEF};
    }

    PhraseNoteList Generate(int32 count = 8, int32 step = 128)
    {
        return melodytest::Run(*fController, MakeRhythm(count, step, count * step), &fContext);
    }

    void Set(const char* key, float value) { fController->SetParamValue(key, value); }
    void SetRange(int32 low, int32 high)
    {
        fController->params.ItemAt(2).value = float(low);
        fController->params.ItemAt(2).value2 = float(high);
    }

    SongContext fContext;
    std::unique_ptr<PhraseController> fController;
};

} // namespace

TEST_F(RandomMelodyGeneratorTest, FullRepetitionStaysOnTheTonicOfTheStartOctave)
{
    struct Case {
        int32 low;
        int32 high;
        int32 octave; // 60, 72 and 48
    };
    Set("repetition", 1.0f);
    Set("harmonyprob", 0.0f);
    Set("options", 0.0f);
    for (const Case& c : {Case{43, 65, 0}, Case{72, 96, 1}, Case{40, 55, -1}}) {
        SetRange(c.low, c.high);
        const PhraseNoteList notes = Generate();
        ASSERT_EQ(notes.events.Count(), 8);
        for (const PhraseNoteEvent& event : notes.events) {
            EXPECT_EQ(event.flags, 0x802u);
            EXPECT_EQ(event.noteIndex, 0);
            EXPECT_EQ(event.octave, c.octave) << c.low;
            EXPECT_EQ(event.pitch, 60 + 12 * c.octave);
        }
    }
}

TEST_F(RandomMelodyGeneratorTest, DefaultsArePinnedAndEndOnTheTonic)
{
    const PhraseNoteList notes = Generate(12, 128);
    ASSERT_EQ(notes.events.Count(), 12);
    EXPECT_EQ(notes.events.ItemAt(11).noteIndex, 0);
    EXPECT_EQ(Pitches(notes), (std::vector<int32>{60, 57, 55, 52, 48, 48, 43, 41, 43, 48, 47, 60}));
    EXPECT_EQ(Pitches(Generate(12, 128)), Pitches(notes));
}

TEST_F(RandomMelodyGeneratorTest, EventsStartingTogetherEachTakeAStep)
{
    PhraseNoteList rhythm = MakeRhythm(4, 0, 1024);
    Set("repetition", 0.0f);
    Set("harmonyprob", 0.0f);
    Set("options", 0.0f);
    const PhraseNoteList notes = melodytest::Run(*fController, rhythm, &fContext);
    ASSERT_EQ(notes.events.Count(), 4);
    for (int32 i = 1; i < 4; i++)
        EXPECT_NE(notes.events.ItemAt(i).pitch, notes.events.ItemAt(i - 1).pitch);
}

TEST_F(RandomMelodyGeneratorTest, AScaleWithoutDegreesLeavesTheWalkInPlace)
{
    fContext.scales.ItemAt(0)->noteCount = 0;
    fContext.scales.ItemAt(0)->UpdateDegreeTable();
    const PhraseNoteList notes = Generate();
    ASSERT_EQ(notes.events.Count(), 8);
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_EQ(event.noteIndex, 0);
        EXPECT_EQ(event.pitch, 60);
    }
}

TEST_F(RandomMelodyGeneratorTest, EmptyRhythmWritesNothing)
{
    EXPECT_EQ(Generate(0).events.Count(), 0);
}
