// "Melody Generator": the setup, the climax, the first and last note rules, chord tones by
// mode, the stored pitch forms and reproducibility.

#include <gtest/gtest.h>

#include <vector>

#include "generators/GeneratorRegistry.h"
#include "generators/melody/MarkovState.h"
#include "generators/melody/MelodyGenerator.h"
#include "generators/melody/MelodyGenerators.h"
#include "music/Scale.h"
#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

constexpr rnd_context kSeed{0x1122334455667788ull, 0x99AABBCCDDEEFF00ull};

// Searches outward from the note and tries the upper side first, so a tie goes up: 61 gives 62,
// not 60, and 68 gives 69. Six steps are ample, as no note is more than a semitone away from C
// major.
int32 NearestInCMajor(int32 note)
{
    Scale major;
    major.InitFromName("Major");
    for (int32 k = 0; k <= 6; k++) {
        if (major.ContainsNote(int16(note + k)))
            return note + k;
        if (major.ContainsNote(int16(note - k)))
            return note - k;
    }
    return note;
}

// Gives each test its own C major context and a controller freshly seeded with kSeed, so no test
// sees parameters or random state changed by another.
class MelodyGeneratorTest : public testing::Test {
protected:
    void SetUp() override
    {
        MakeCMajorContext(fContext, 4);
        fController = MakeGenerator(InitializeMelodyGenerator, kSeed);
    }

    PhraseNoteList Generate(const PhraseNoteList& rhythm)
    {
        // Qualified because testing::Test has a Run member of its own, which the bare name would
        // find first.
        return melodytest::Run(*fController, rhythm, &fContext);
    }

    void Set(const char* key, float value) { fController->SetParamValue(key, value); }

    // Declared first, so it is built before the context and the controller and destroyed after
    // them.
    ScaleDatabaseScope fDatabase;
    SongContext fContext;
    std::unique_ptr<PhraseController> fController;
};

} // namespace

TEST_F(MelodyGeneratorTest, SetupHasTheTwelveParametersInOrder)
{
    const char* keys[] = {"mode",           "meloptions", "allowedmotion", "firstnote",
                          "lastnote",       "mel2ndlastnote", "climax",     "afterleap",
                          "stepleapprop",   "repetition", "noterange",     "expectedmovemnt"};
    ASSERT_EQ(fController->params.Count(), 12);
    for (int32 i = 0; i < 12; i++)
        EXPECT_EQ(fController->params.ItemAt(i).key, keys[i]);
    EXPECT_EQ(fController->name, "Melody Generator");
    EXPECT_EQ(fController->flags, 0x400a00c0u);
    // "lastnote" has three more choices ahead of its notes. For the note choices, the MIDI note is
    // the choice plus 9 in "firstnote" and plus 6 in "lastnote": 4 gives 13, 90 gives 96.
    EXPECT_EQ(fController->params.ItemAt(3).GetChoiceNames().Count(), 88);
    EXPECT_EQ(fController->params.ItemAt(4).GetChoiceNames().Count(), 91);
    EXPECT_EQ(fController->params.ItemAt(3).GetChoiceNames().ItemAt(4), "C#0");
    EXPECT_EQ(fController->params.ItemAt(4).GetChoiceNames().ItemAt(90), "C7");
}

TEST_F(MelodyGeneratorTest, DefaultsPlaceTheClimaxNearTheMiddle)
{
    const PhraseNoteList notes = Generate(MakeRhythm(8, 128, 1024));
    ASSERT_EQ(notes.events.Count(), 8);
    const int32 first = notes.events.ItemAt(0).pitch;
    EXPECT_TRUE(first % 12 == 0 || first % 12 == 4 || first % 12 == 7) << first;
    EXPECT_GE(first, 43);
    EXPECT_LE(first, 65);
    // No note at or after 512 is on a downbeat: the climax is the note at 512.
    const int32 climax = NearestInCMajor(first + 4);
    EXPECT_EQ(notes.events.ItemAt(4).pitch, climax);
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_EQ(event.flags, 0x12u);
        EXPECT_LE(event.pitch, climax);
    }
    // Pinned for kSeed, so a change in the order or number of random draws can show up here. The
    // first note 64 plus 4 is 68, which is not in C major, so the climax at index 4 is 69, above
    // the 65 that limits the first note.
    EXPECT_EQ(Pitches(notes), (std::vector<int32>{64, 62, 64, 65, 69, 67, 62, 60}));
}

TEST_F(MelodyGeneratorTest, ADownbeatAtTheMiddleTakesTheClimax)
{
    // Two bars of quarters: the note at 1024 starts the second bar.
    const PhraseNoteList notes = Generate(MakeRhythm(8, 256, 2048));
    ASSERT_EQ(notes.events.Count(), 8);
    const int32 first = notes.events.ItemAt(0).pitch;
    EXPECT_EQ(notes.events.ItemAt(4).pitch, NearestInCMajor(first + 4));
}

TEST_F(MelodyGeneratorTest, NoteChoicesNameMidiNotes)
{
    // Choice 4 of "firstnote" and choice 7 of "lastnote" are both note 13 ("C#0").
    Set("climax", 0.0f);
    Set("firstnote", 4.0f);
    Set("lastnote", 7.0f);
    // Note 13 lies far below 43, the lowest first note the defaults allow, so the range is opened
    // to 12..96. It has two ends and Set passes a single value, hence the direct access.
    PhraseControllerParam* range = fController->FindParam("noterange");
    range->value = 12.0f;
    range->value2 = 96.0f;
    const PhraseNoteList notes = Generate(MakeRhythm(4, 256, 1024));
    EXPECT_EQ(notes.events.ItemAt(0).pitch, 13);
    EXPECT_EQ(notes.events.ItemAt(3).pitch, 13);
}

TEST_F(MelodyGeneratorTest, AnAllowedMotionSetAboveAMillionKeepsItsHighBits)
{
    // Major seconds up and down and an octave down: without the octave's bit 21 the set reads
    // as another one. Without a climax and with repetition off, every move of the line before
    // its last note is one of them.
    constexpr uint32 kMotion = 1u << 2 | 1u << 14 | 1u << 21;
    // The set is 4 + 16384 + 2097152 = 2113540. A float holds every whole number up to 2^24
    // exactly, so none of the bits is lost in the parameter.
    Set("allowedmotion", float(kMotion));
    Set("climax", 0.0f);
    Set("repetition", 0.0f);
    Set("afterleap", 4.0f);
    const std::vector<int32> pitches = Pitches(Generate(MakeRhythm(16, 64, 1024)));
    ASSERT_EQ(pitches.size(), 16u);
    for (size_t i = 1; i + 1 < pitches.size(); i++) {
        const int32 interval = pitches[i] - pitches[i - 1];
        EXPECT_TRUE(interval == 2 || interval == -2 || interval == -12)
            << pitches[i - 1] << " to " << pitches[i];
    }
}

TEST_F(MelodyGeneratorTest, ModeChordNotesOnlyKeepsEveryNoteOnTheChord)
{
    Set("mode", 3.0f);
    Set("climax", 0.0f);
    const PhraseNoteList notes = Generate(MakeRhythm(8, 128, 1024));
    for (const PhraseNoteEvent& event : notes.events) {
        // A flags value of 0 marks a cleared note, whose pitch would say nothing.
        ASSERT_NE(event.flags, 0u);
        EXPECT_TRUE(event.pitch % 12 == 0 || event.pitch % 12 == 4 || event.pitch % 12 == 7)
            << event.pitch;
    }
}

TEST_F(MelodyGeneratorTest, OptionBitZeroIsTakenAndClearedInTheStoredValue)
{
    Set("meloptions", float(1 | 256));
    const PhraseNoteList notes = Generate(MakeRhythm(8, 128, 1024));
    // The run writes back into the parameter: 257 goes in, bit 0 is used up and 256 stays.
    EXPECT_EQ(fController->params.ItemAt(1).value, 256.0f);
    // Option bit 8: chord note plus scale steps.
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.flags != 0) {
            EXPECT_EQ(event.flags & kNoteChordMode, kNoteChordMode);
        }
    }
}

TEST_F(MelodyGeneratorTest, SameStateGivesTheSameMelody)
{
    const PhraseNoteList rhythm = MakeRhythm(16, 128, 2048);
    // Both runs use the same controller, so a run must leave the stored random state as it found
    // it.
    EXPECT_EQ(Pitches(Generate(rhythm)), Pitches(Generate(rhythm)));
}

TEST_F(MelodyGeneratorTest, AControllerWithFewParametersStillRuns)
{
    // Drops parameters from the end until "mode", "meloptions" and "allowedmotion" are left, so
    // the generator has to do without the other nine.
    while (fController->params.Count() > 3)
        fController->params.RemoveAt(fController->params.Count() - 1);
    const PhraseNoteList notes = Generate(MakeRhythm(4, 256, 1024));
    EXPECT_EQ(notes.events.Count(), 4);
}

TEST(MelodyGeneratorsRegistrationTest, StartUpHandsInTheMelodySetups)
{
    // The registry outlives a single test: the first reset makes sure that the rows found come
    // from this call, the last keeps them from later tests.
    ResetGeneratorRegistry();
    RegisterMelodyGenerators();
    for (const char* name : {"Melody Generator", "Melody Generator v2", "Random Melody Generator",
                             "Rest", "Ostinato Generator", "Random Note Generator",
                             "MIDI Transformer", "Markov Melody Generator"}) {
        const GeneratorSetupFunction setup = GetGeneratorSetup(FindGeneratorRow(name));
        ASSERT_NE(setup, nullptr) << name;
        PhraseController controller;
        setup(controller);
        EXPECT_EQ(controller.name, name);
        EXPECT_NE(controller.apply, nullptr) << name;
    }
    EXPECT_EQ(GetChunkMeasure(0x4D41524B), MarkovState::MeasureChunk);
    ResetGeneratorRegistry();
}
