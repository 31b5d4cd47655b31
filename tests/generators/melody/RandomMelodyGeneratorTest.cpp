// "Random Melody Generator": the start octave, repetition, the steps of the walk, the moves to
// chord tones, the tonic ending, reproducibility and a scale without degrees.

#include "generators/melody/RandomMelodyGenerator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

// Semitones of the degrees of C major above C.
constexpr int32 kMajorDegrees[] = {0, 2, 4, 5, 7, 9, 11};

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

TEST_F(RandomMelodyGeneratorTest, DefaultsWalkTheScaleEndOnTheTonicAndRepeatForTheSameSeed)
{
    const PhraseNoteList notes = Generate(12, 128);
    ASSERT_EQ(notes.events.Count(), 12);
    for (const PhraseNoteEvent& event : notes.events) {
        SCOPED_TRACE(event.position);
        EXPECT_EQ(event.flags, 0x802u); // a scale degree with an octave
        ASSERT_GE(event.noteIndex, 0);
        ASSERT_LT(event.noteIndex, 7);
        EXPECT_EQ(event.pitch, 60 + 12 * event.octave + kMajorDegrees[event.noteIndex]);
    }
    EXPECT_EQ(notes.events.ItemAt(11).noteIndex, 0); // "Last Note Is 'I'"
    EXPECT_EQ(Pitches(Generate(12, 128)), Pitches(notes));
}

TEST_F(RandomMelodyGeneratorTest, EachNoteStepsOneOrTwoDegreesOrUpToThreeWhenWide)
{
    // A range wide enough that eight notes never leave it: no note is pulled back, so the
    // walk shows its steps alone.
    SetRange(12, 96);
    Set("harmonyprob", 0.0f);
    Set("repetition", 0.0f);
    const struct {
        int32 options;
        int32 widest;
    } cases[] = {{0, 2}, {1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        Set("options", float(c.options));
        const PhraseNoteList notes = Generate();
        ASSERT_EQ(notes.events.Count(), 8);
        for (int32 i = 1; i < notes.events.Count(); i++) {
            const PhraseNoteEvent& before = notes.events.ItemAt(i - 1);
            const PhraseNoteEvent& after = notes.events.ItemAt(i);
            const int32 step =
                (7 * after.octave + after.noteIndex) - (7 * before.octave + before.noteIndex);
            EXPECT_NE(step, 0) << i;
            EXPECT_LE(std::abs(step), c.widest) << i;
        }
    }
}

TEST_F(RandomMelodyGeneratorTest, ChordToneMovesLandOnTheChordInForce)
{
    // The chord in force is C major: a note moved to a chord tone is a C, an E or a G.
    const auto isChordTone = [](int32 pitch) {
        const int32 pitchClass = ((pitch % 12) + 12) % 12;
        return pitchClass == 0 || pitchClass == 4 || pitchClass == 7;
    };
    // Every note, with "Harmony Note Probability" at 100 %.
    Set("options", 0.0f);
    Set("harmonyprob", 1.0f);
    for (const PhraseNoteEvent& event : Generate(16, 128).events)
        EXPECT_TRUE(isChordTone(event.pitch)) << event.position << ": " << event.pitch;

    // Notes longer than 511 ticks only, with the option that forces them and no chance
    // otherwise: long and short notes take turns.
    Set("options", 4.0f);
    Set("harmonyprob", 0.0f);
    PhraseNoteList rhythm;
    rhythm.Clear(16 * 640);
    for (int32 i = 0; i < 16; i++) {
        PhraseNoteEvent event;
        event.position = i * 640;
        event.length = i % 2 == 0 ? 512 : 128;
        event.flags = kNoteGeneratedRhythm;
        rhythm.AddEvent(event);
    }
    MakeCMajorContext(fContext, 10);
    const PhraseNoteList notes = melodytest::Run(*fController, rhythm, &fContext);
    ASSERT_EQ(notes.events.Count(), 16);
    int32 shortOnes = 0;
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.length > 511)
            EXPECT_TRUE(isChordTone(event.pitch)) << event.position << ": " << event.pitch;
        else
            shortOnes += isChordTone(event.pitch) ? 0 : 1;
    }
    EXPECT_GT(shortOnes, 0); // the others walk on: some leave the chord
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
