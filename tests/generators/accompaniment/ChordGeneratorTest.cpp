/*
 * Checks the generator that puts a whole chord on a rhythm note. Chord sets the selection text and
 * a mask of added bass octaves, Generate fills the instance's note list, and Pitches resolves that
 * list against a chord context. The stored notes name chord positions, so one generated list can
 * be read against different chords.
 */
#include <gtest/gtest.h>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Chord(const char* selection = nullptr, float addBass = 0)
{
    auto controller = MakeGenerator(InitializeChordGenerator);
    // Without a text the generator keeps its own default selection, which is what the tests of the
    // defaults rely on.
    if (selection != nullptr)
        controller->params[0].format = selection;
    controller->params[1].value = addBass;
    return controller;
}

} // namespace

TEST(ChordGeneratorTest, EmptyRhythmGivesEmptyListOfTheInstanceLength)
{
    auto controller = Chord();
    auto instance = MakeInstance(2048, {});
    Generate(*controller, *instance, nullptr);
    EXPECT_TRUE(instance->definition.notes.events.IsEmpty());
    EXPECT_EQ(instance->definition.notes.length, 2048);
}

TEST(ChordGeneratorTest, DefaultSelectionSoundsTheChordNotesItHas)
{
    auto controller = Chord();
    auto instance = MakeInstance(1024, {{0, 256}});
    auto triad = MakeContext({0, 4, 7});
    Generate(*controller, *instance, triad.get());
    ASSERT_EQ(instance->definition.notes.events.Count(), 7);
    EXPECT_EQ(Pitches(*instance, *triad),
              (std::vector<int32>{60, 64, 67, kNoPitch, kNoPitch, kNoPitch, kNoPitch}));
    auto seventh = MakeContext({0, 4, 7, 10});
    // There is no second Generate here: the same seven notes are resolved against a new chord, and
    // the fourth, silent over the triad, now sounds as 70.
    EXPECT_EQ(Pitches(*instance, *seventh),
              (std::vector<int32>{60, 64, 67, 70, kNoPitch, kNoPitch, kNoPitch}));
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_NE(note.flags & 0x800, 0u);
}

TEST(ChordGeneratorTest, AddedBassNotesFollowTheSelectionLowestLast)
{
    auto controller = Chord("#1", 5); // bits 0 and 2: one and three octaves down
    auto instance = MakeInstance(1024, {{0, 256, 254}});
    // A nonzero offset on the rhythm note lets the zero expected below prove that it is not
    // copied, while velocity and length are.
    instance->definition.rhythmNotes.events[0].timingOffset = 12;
    Generate(*controller, *instance, nullptr);
    const TArray<PhraseNoteEvent>& notes = instance->definition.notes.events;
    ASSERT_EQ(notes.Count(), 3);
    EXPECT_EQ(notes[1].flags, 0x890u);
    EXPECT_EQ(notes[1].octave, -1);
    EXPECT_EQ(notes[2].flags, 0x890u);
    EXPECT_EQ(notes[2].octave, -3);
    for (const PhraseNoteEvent& note : notes) {
        EXPECT_EQ(note.velocity, 254);
        EXPECT_EQ(note.timingOffset, 0);
        EXPECT_EQ(note.length, 256);
    }
}

TEST(ChordGeneratorTest, SelectionTexts)
{
    // C4 is 60, and +1oct adds 12. A negative number counts from the top, so #-1 over a triad is
    // its last note, 67. An empty item between commas adds no note.
    const struct {
        const char* text;
        std::vector<int32> pitches;
    } cases[] = {
        {"C4,E4,G4", {60, 64, 67}}, {"#1+1oct", {72}}, {"#-1", {67}}, {"", {60}},
        {"#2,,#3", {64, 67}},
    };
    auto context = MakeContext({0, 4, 7});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto controller = Chord(c.text);
        auto instance = MakeInstance(1024, {{0, 256}});
        Generate(*controller, *instance, context.get());
        EXPECT_EQ(Pitches(*instance, *context), c.pitches);
    }
}
