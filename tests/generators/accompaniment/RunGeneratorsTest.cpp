/*
 * Checks the notes that the dyads and piano run generators write over evenly spaced rhythms. Each
 * test sets a controller's params, builds an instance holding the rhythm, and calls Generate,
 * which leaves its result in the instance's definition.notes. The result is then read as pitches,
 * which needs the context, or as the note byte and octave pairs of Forms, which show chord degree
 * and octave climb separately.
 */
#include <gtest/gtest.h>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

// Params are found by index and hold floats, so the choices are cast. In the tests below direction
// 0 climbs and 1 descends, and interval 0 is a third.
std::unique_ptr<PhraseController> Dyads(int32 direction, int32 interval, int32 poly)
{
    auto controller = MakeGenerator(InitializeDyadsRunGenerator);
    controller->params[0].value = float(direction);
    controller->params[1].value = float(interval);
    controller->params[2].value = float(poly);
    return controller;
}

// In the tests below technique 0 is the straddle and 4 the waterfall; direction 0 goes up, 2 goes
// up and down once, 4 repeats both parts. The up and down values count rhythm notes.
std::unique_ptr<PhraseController> PianoRun(int32 technique, int32 direction, int32 up = 19,
                                           int32 down = 22)
{
    auto controller = MakeGenerator(InitializePianoRunGenerator);
    controller->params[0].value = float(technique);
    controller->params[1].value = float(direction);
    controller->params[2].value = float(up);
    controller->params[3].value = float(down);
    return controller;
}

// (note byte, octave) of every note, in list order.
std::vector<std::pair<int32, int32>> Forms(const PhraseNoteList& list)
{
    std::vector<std::pair<int32, int32>> out;
    for (const PhraseNoteEvent& note : list.events)
        out.emplace_back(note.noteIndex, note.octave);
    return out;
}

} // namespace

TEST(DyadsRunTest, DefaultsWalkDownInThirds)
{
    auto context = MakeContext();
    auto controller = Dyads(1, 0, 2);
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    Generate(*controller, *instance, context.get());
    // Sorted by position, then degree: the third (higher degree) after the note itself.
    EXPECT_EQ(Pitches(*instance, *context), (std::vector<int32>{60, 64, 59, 62, 57, 60, 55, 59}));
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_EQ(note.flags, 0x12u);
}

TEST(DyadsRunTest, MorePolyphonyAddsLowerOctaves)
{
    auto context = MakeContext();
    // Voices beyond the first pair repeat it in lower octaves, upper note first: the third voice
    // is 64 - 12 = 52, the fourth 60 - 12 = 48, and six voices reach 40 and 36.
    const struct {
        int32 poly;
        std::vector<int32> pitches;
    } cases[] = {
        {3, {52, 60, 64}},
        {4, {48, 52, 60, 64}},
        {6, {36, 40, 48, 52, 60, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.poly);
        auto controller = Dyads(0, 0, c.poly);
        auto instance = MakeInstance(256, {{0, 256}});
        Generate(*controller, *instance, context.get());
        std::vector<int32> pitches = Pitches(*instance, *context);
        std::sort(pitches.begin(), pitches.end());
        EXPECT_EQ(pitches, c.pitches);
    }
}

TEST(DyadsRunTest, LongRunsCarryIntoTheOctave)
{
    auto context = MakeContext();
    auto controller = Dyads(0, 0, 2);
    auto instance = MakeInstance(300 * 16, EvenBeats(300, 16));
    Generate(*controller, *instance, context.get());
    std::vector<int32> lowest(300, 100000);
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        int32& slot = lowest[size_t(note.position / 16)];
        // Seven degrees make an octave: byte 6 in octave 0 counts 6, byte 0 in octave 1 counts 7.
        // The large start value stays where a step got no note and breaks the chain below.
        slot = std::min(slot, note.noteIndex + 7 * note.octave);
    }
    ASSERT_EQ(lowest.size(), 300u);
    for (size_t i = 1; i < lowest.size(); i++)
        ASSERT_EQ(lowest[i], lowest[i - 1] + 1) << i; // one degree up every note, no wrap
}

TEST(PianoRunTest, WaterfallClimbsAnOctaveEachRepeat)
{
    auto context = MakeContext();
    auto controller = PianoRun(4, 0);
    auto instance = MakeInstance(2048, EvenBeats(7, 128));
    Generate(*controller, *instance, context.get());
    EXPECT_EQ(Forms(instance->definition.notes),
              (std::vector<std::pair<int32, int32>>{
                  {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}}));
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        EXPECT_EQ(note.flags, 0x841u);
        EXPECT_EQ(note.velocity, 255);
    }
}

TEST(PianoRunTest, StraddlePairsEveryOtherNote)
{
    auto context = MakeContext();
    auto controller = PianoRun(0, 0, 3);
    auto instance = MakeInstance(1024, EvenBeats(8, 128));
    Generate(*controller, *instance, context.get());
    // With up at 3, three rhythm notes are played: degrees 0 and 2 together, 1 alone, then 1 and 3
    // together. The other five beats stay empty.
    EXPECT_EQ(Forms(instance->definition.notes),
              (std::vector<std::pair<int32, int32>>{{0, 0}, {2, 0}, {1, 0}, {1, 0}, {3, 0}}));
}

TEST(PianoRunTest, UpDownStopsAfterItsDownPart)
{
    auto context = MakeContext();
    auto controller = PianoRun(4, 2, 3, 2);
    auto instance = MakeInstance(2048, EvenBeats(16, 128));
    Generate(*controller, *instance, context.get());
    // Three up and two down fill five of the sixteen beats. The down part starts on the top note
    // again, so degree 2 sounds twice.
    EXPECT_EQ(Forms(instance->definition.notes),
              (std::vector<std::pair<int32, int32>>{{0, 0}, {1, 0}, {2, 0}, {2, 0}, {1, 0}}));
}

TEST(PianoRunTest, ChordSizeChoosesTheWaterfall)
{
    const struct {
        std::initializer_list<int16> chord;
        int32 notes;
    } cases[] = {{{0, 4, 7}, 3}, {{0, 4, 7, 10}, 4}, {{0, 4, 7, 10, 14}, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        auto context = MakeContext(c.chord);
        auto controller = PianoRun(4, 0, 5);
        auto instance = MakeInstance(1024, EvenBeats(5, 128));
        Generate(*controller, *instance, context.get());
        // The event at index c.notes is the first after a full pass through the chord, so it sits
        // an octave up. The five-note chord also turns over after four notes.
        EXPECT_EQ(instance->definition.notes.events[c.notes].octave, 1);
    }
}

TEST(PianoRunTest, PinnedResult)
{
    auto context = MakeContext({0, 4, 7, 11});
    auto controller = PianoRun(5, 4, 6, 5);
    auto instance = MakeInstance(4096, EvenBeats(20, 128));
    Generate(*controller, *instance, context.get());
    // The cycle is 6 + 5 = 11 notes long: index 11 starts the second up part on 60 again, and the
    // twentieth beat cuts the second down part after three notes.
    EXPECT_EQ(Pitches(*instance, *context),
              (std::vector<int32>{60, 64, 67, 71, 64, 67, 71, 67, 64, 60,
                                  67, 60, 64, 67, 71, 64, 67, 71, 67, 64}));
}
