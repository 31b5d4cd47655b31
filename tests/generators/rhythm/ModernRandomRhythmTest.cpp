/*
 * Checks the modern random rhythm through three entries: the rendered controller, the cell builder
 * and the function that fills a NoteList. Cells are 64-tick sixteenths, so a pattern of 32 cells
 * spans 2048 ticks and then repeats. The tests fix positions only where density leaves no choice,
 * and otherwise check counts, the repeat and equal results from equal states.
 */
#include "generators/rhythm/ModernRandomRhythm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "phrase/NoteList.h"
#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;
using Cells = std::vector<uint8>;

std::unique_ptr<PhraseController> MakeRandom(float density, int32 complexity, int32 notes,
                                             int32 shuffle)
{
    auto controller = Make(InitializeModernRandomRhythm);
    Seed(*controller);
    Set(*controller, "density", density);
    Set(*controller, "complexity", float(complexity));
    Set(*controller, "notes", float(notes));
    Set(*controller, "shuffle", float(shuffle));
    return controller;
}

TEST(ModernRandomRhythmTest, SparseAndFullEighths)
{
    // The controller is a temporary that ends with this statement, so the rendered list is kept by
    // value.
    const PhraseNoteList sparse = Render(*MakeRandom(0.0f, 0, 0, 0), 2048);
    EXPECT_EQ(Positions(sparse), (Ticks{0, 256, 512, 768, 1024, 1280, 1536, 1792}));
    EXPECT_EQ(sparse.events[0].length, 96);
    // Full density fills all eight slots, so there is nothing for the shuffle setting to move.
    for (const int32 shuffle : {0, 3}) {
        const PhraseNoteList full = Render(*MakeRandom(1.0f, 0, 0, shuffle), 1024);
        EXPECT_EQ(Positions(full), (Ticks{0, 128, 256, 384, 512, 640, 768, 896})) << shuffle;
    }
}

TEST(ModernRandomRhythmTest, ComplexSixteenthsRepeatEveryTwoBars)
{
    rnd_context state{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    const Cells cells = BuildModernRandomCells(12, 32, 1, true, 2, state);
    EXPECT_EQ(cells.size(), 32u);
    EXPECT_EQ(std::count(cells.begin(), cells.end(), 1), 12);
    const PhraseNoteList rhythm = Render(*MakeRandom(0.5f, 1, 1, 2), 4096);
    ASSERT_EQ(rhythm.events.Count(), 24);
    // The 24 events are two passes of 12, and the second must match the first exactly, 32 * 64 =
    // 2048 ticks later.
    for (int32 i = 0; i < 12; i++)
        EXPECT_EQ(rhythm.events[i + 12].position, rhythm.events[i].position + 2048);
}

TEST(ModernRandomRhythmTest, NoteListEntry)
{
    auto controller = Make(InitializeModernRandomRhythm);
    Seed(*controller);
    NoteList empty;
    // The list's length is not set here, and the call must then return without touching the note
    // already in it.
    empty.notes.Add(BasicNote{});
    ModernRandomRhythmToNoteList(controller.get(), empty, 8, 0.0f, 0, 0, 0);
    EXPECT_EQ(empty.notes.Count(), 1);

    NoteList exact;
    exact.length = 2048;
    ModernRandomRhythmToNoteList(controller.get(), exact, 8, 0.0f, 0, 0, 0);
    ASSERT_EQ(exact.notes.Count(), 8);
    EXPECT_EQ(exact.length, 2048);
    for (int32 i = 0; i < 8; i++) {
        EXPECT_EQ(exact.notes[i].length, 96);
        EXPECT_FLOAT_EQ(exact.notes[i].velocity, 1.0f);
    }

    NoteList defaulted;
    defaulted.length = 2048;
    // A count of -1 leaves the number of notes to the density, and zero density gives one per 256
    // ticks: 2048 / 256 = 8.
    ModernRandomRhythmToNoteList(controller.get(), defaulted, -1, 0.0f, 0, 1, 0);
    EXPECT_EQ(defaulted.notes.Count(), 8);

    NoteList tiny;
    // Only three whole cells of 64 fit into 200 ticks, with 8 ticks left over from 192 on.
    tiny.length = 200;
    ModernRandomRhythmToNoteList(controller.get(), tiny, 3, 0.0f, 0, 1, 0);
    EXPECT_EQ(tiny.notes.Count(), 4); // three sixteenths, then the pattern again at 192
}

TEST(ModernRandomRhythmTest, SameStateSameRhythm)
{
    auto controller = MakeRandom(0.3f, 1, 1, 3);
    const Ticks first = Positions(Render(*controller, 4096));
    EXPECT_EQ(Positions(Render(*controller, 4096)), first);
}

} // namespace
