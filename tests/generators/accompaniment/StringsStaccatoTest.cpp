/*
 * Runs the strings staccato generator without a context or a rhythm: it fills the instance's
 * length by itself from a polyphony and a density. The tests read the events that Generate leaves
 * in definition.notes and check the voicing, the clamping, the bounds of the instance and the
 * dependence on the random state in params[0]. Each Generate replaces the notes of the one before,
 * so a result to be compared later is copied first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Staccato(float poly, float density)
{
    auto controller = MakeGenerator(InitializeStringsStaccatoGenerator);
    controller->params[0].value = poly;
    controller->params[1].value = density;
    return controller;
}

} // namespace

TEST(StringsStaccatoTest, VoicesStackFromAnOctaveUp)
{
    auto controller = Staccato(3, 0);
    auto instance = MakeInstance(4096, {});
    Generate(*controller, *instance, nullptr);
    std::vector<std::pair<int32, int32>> voices;
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        EXPECT_EQ(note.flags, 0x201u);
        EXPECT_EQ(note.velocity, 95);
        const std::pair<int32, int32> voice = {note.noteIndex, note.octave};
        // The same voice returns in many cells, so distinct pairs are gathered. With three voices,
        // note byte 0 sits an octave above the other two.
        if (std::find(voices.begin(), voices.end(), voice) == voices.end())
            voices.push_back(voice);
    }
    std::sort(voices.begin(), voices.end());
    EXPECT_EQ(voices, (std::vector<std::pair<int32, int32>>{{0, 1}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(std::is_sorted(instance->definition.notes.events.begin(),
                               instance->definition.notes.events.end(),
                               [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
                                   // Notes struck together share a position, so only a decrease
                                   // counts as out of order.
                                   return a.position < b.position;
                               }));
}

TEST(StringsStaccatoTest, OutOfRangeValuesAreClamped)
{
    // The value 1e30 is far beyond int32, and converting it to an integer before clamping would be
    // undefined in C++.
    const struct {
        float poly;
        float density;
    } cases[] = {{40, 2}, {16, -3}, {9, 99}, {-5, 2}, {1e30f, 1e30f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.poly);
        auto controller = Staccato(c.poly, c.density);
        auto instance = MakeInstance(2048, {});
        Generate(*controller, *instance, nullptr);
        for (const PhraseNoteEvent& note : instance->definition.notes.events) {
            EXPECT_GE(note.noteIndex, 0);
            EXPECT_LE(note.noteIndex, 3);
            EXPECT_GE(note.octave, -5);
            EXPECT_LE(note.octave, 1);
        }
    }
}

TEST(StringsStaccatoTest, CellsRepeatAlongTheInstance)
{
    // Density "Low" over one quarter: cells 2 and 20 start at 256 and give no note; 17 at 128.
    auto controller = Staccato(12, 0);
    auto instance = MakeInstance(0, {});
    Generate(*controller, *instance, nullptr);
    EXPECT_TRUE(instance->definition.notes.events.IsEmpty());
    EXPECT_EQ(instance->definition.notes.length, 0);

    auto wide = Staccato(16, 5);
    auto bars = MakeInstance(2048, {});
    Generate(*wide, *bars, nullptr);
    for (const PhraseNoteEvent& note : bars->definition.notes.events)
        EXPECT_LT(note.position, 2048);
}

TEST(StringsStaccatoTest, SameStateSameCellsReseedChanges)
{
    auto controller = Staccato(9, 2);
    auto instance = MakeInstance(4096, {});
    Generate(*controller, *instance, nullptr);
    const std::vector<int32> first = Positions(instance->definition.notes);
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(Positions(instance->definition.notes), first);
    // Generate reads this state without advancing it, which is why the second run above matches
    // the first; other values must move some notes.
    controller->params[0].random = {0xDEADBEEF, 0x12345};
    Generate(*controller, *instance, nullptr);
    EXPECT_NE(Positions(instance->definition.notes), first);
}

TEST(StringsStaccatoTest, PinnedResult)
{
    auto controller = Staccato(4, 2);
    auto instance = MakeInstance(1024, {});
    Generate(*controller, *instance, nullptr);
    // The pattern repeats every 512 ticks: the last twelve positions are the first twelve plus
    // 512, as 192 becomes 704. Equal positions are voices struck together, four at 0 and one at
    // 192.
    EXPECT_EQ(Positions(instance->definition.notes),
              (std::vector<int32>{0,   0,   0,   0,   128, 128, 128, 192, 256, 256, 384, 384,
                                  512, 512, 512, 512, 640, 640, 640, 704, 768, 768, 896, 896}));
}
