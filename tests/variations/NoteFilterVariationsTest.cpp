// Tests of "Rests", "Adjust Note Lengths", "Adjust Note Lengths v2", "Simplify Phrase" and
// "Extract Notes".
#include <gtest/gtest.h>

#include "phrase/SongContext.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

// Start and length count in steps of 32 ticks, so 8 means 256. A note that begins inside the rest
// is removed, and one that runs into it is cut at its start. Restart brings back what sounds after
// the rest as a new note: with the rest at 256 to 512, a note of 1024 becomes {0, 256} and {512,
// 512}. A rest of length 0 changes nothing.
TEST(RestsVariationTest, PhraseRoadTable)
{
    struct Case {
        const char* name;
        float start, length;
        bool restart;
        Spans expected;
    } const cases[] = {
        {"defaults remove the note", 0, 8, false, {}},
        {"defaults with restart", 0, 8, true, {{256, 768}}},
        {"a rest in the middle", 8, 8, false, {{0, 256}}},
        {"a rest in the middle with restart", 8, 8, true, {{0, 256}, {512, 512}}},
        {"no length", 8, 0, false, {{0, 1024}}},
    };
    auto controller = MakeVariation(InitRestsVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller is shared by the rows, so all three values are written each time, the
        // defaults included.
        controller->SetParamValue("start", c.start);
        controller->SetParamValue("length", c.length);
        controller->SetParamValue("restart", c.restart ? 1 : 0);
        PhraseInstance instance;
        Fill(instance, {{0, 1024}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), c.expected);
    }
}

// The rest covers 256 to 512 of a bar, since the length is still the default 8. The note at 1024
// is removed because it lies 256 into the second 3/4 bar; with bars of 1024 it would sit on a
// downbeat and stay.
TEST(RestsVariationTest, WindowRoadCutsEveryBar)
{
    SongContext context;
    // The high byte holds the 4 and the low byte the 3 of the signature.
    context.signature = 0x0403; // 3/4: bars of 768
    auto controller = MakeVariation(InitRestsVariation);
    controller->SetParamValue("start", 8);
    Window w({0}, 1536);
    Fill(w[0], {{256, 100}, {600, 100}, {1024, 100}}, 1536);
    controller->Apply(w.window, &context);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{600, 100}}));
    // 24 steps of 32 ticks are 768, the full length of a 3/4 bar, so the rest would begin where
    // the bar ends.
    controller->SetParamValue("start", 24); // a whole bar: nothing to cut
    Fill(w[0], {{256, 100}}, 1536);
    controller->Apply(w.window, &context);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{256, 100}}));
}

// Sustain holds a note until the next one of its own pitch: the first 60 passes over the chord
// note at 256 and ends at 512, and notes without a successor run to 1024. Choice 4 caps the same
// result at 256. Shortest division gives the notes the smallest distance between two different
// starts, 96 for starts 0, 96 and 256. With a single start there is no distance, so the lengths
// stay. Choice 9 sets a fixed 128, and 13 has no effect.
TEST(AdjustNoteLengthsVariationTest, ChoicesTable)
{
    struct Case {
        const char* name;
        int32 choice;
        std::initializer_list<Note> notes;
        std::vector<int32> lengths;
    } const cases[] = {
        {"sustain",
         0,
         {{0, 64, 60}, {256, 64, 64, 0, 100, kNoteChordMode, 1}, {512, 64, 60}},
         {512, 768, 512}},
        {"sustain at most 1/4",
         4,
         {{0, 64, 60}, {256, 64, 64, 0, 100, kNoteChordMode, 1}, {512, 64, 60}},
         {256, 256, 256}},
        {"shortest division", 5, {{0, 10}, {0, 20}, {96, 30}, {256, 40}}, {96, 96, 96, 96}},
        {"shortest division of one note keeps it", 5, {{0, 64}}, {64}},
        {"shortest division of one start keeps them", 5, {{0, 64}, {0, 32}}, {64, 32}},
        {"1/8", 9, {{0, 10}, {300, 1000}}, {128, 128}},
        {"nothing at 13", 13, {{0, 10}}, {10}},
    };
    auto controller = MakeVariation(InitAdjustNoteLengthsVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("notelengths", float(c.choice));
        PhraseInstance instance;
        Fill(instance, c.notes);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(LengthsOf(instance), c.lengths);
    }
}

// The second instance starts at 1024 and its note at 512 in there, so the first note sustains for
// 1024 + 512 = 1536. The chord note finds no successor and stops at the end of its own instance,
// 1024 - 256 = 768.
TEST(AdjustNoteLengthsVariationTest, WindowRoadSustainsIntoTheNextInstance)
{
    auto controller = MakeVariation(InitAdjustNoteLengthsVariation);
    Window w({0, 1024});
    Fill(w[0], {{0, 64}, {256, 64, 64, 0, 100, kNoteChordMode, 1}});
    Fill(w[1], {{512, 64}});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(LengthsOf(w[0]), (std::vector<int32>{1536, 768}));
    EXPECT_EQ(LengthsOf(w[1]), (std::vector<int32>{512}));
    // Starts are now compared across both instances: 0, 1024 and 1072 in song time. The smallest
    // distance, 48, lies in the second instance but sets the length in the first one too.
    controller->SetParamValue("notelengths", 5);
    Fill(w[0], {{0, 10}});
    Fill(w[1], {{0, 10}, {48, 10}});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(LengthsOf(w[0]), (std::vector<int32>{48}));
}

TEST(AdjustNoteLengthsV2VariationTest, ModesTable)
{
    struct Case {
        int32 mode;
        float value;
        int32 length, expected;
    } const cases[] = {
        {0, 0.5f, 100, 512}, {0, 1.0f, 100, 2048}, {0, 0.25f, 100, 256}, {0, 0.0f, 100, 16},
        {1, 0.5f, 300, 300}, {1, 1.0f, 100, 800},  {1, 0.25f, 300, 150}, {2, 0.0f, 1200, 176},
        {2, 0.0f, 512, 16},  {2, 1.0f, 100, 1124},
    };
    auto controller = MakeVariation(InitAdjustNoteLengthsV2Variation);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.value << " " << c.length);
        controller->SetParamValue("notelengths", float(c.mode));
        controller->SetParamValue("parameter", c.value);
        PhraseInstance instance;
        Fill(instance, {{0, c.length}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(LengthsOf(instance), std::vector<int32>{c.expected});
    }
}

// With the default settings a single onset goes, the one at 128, the first off-beat eighth. The
// variation edits the list in place, so later calls work on what the earlier ones left.
TEST(SimplifyPhraseVariationTest, RemovesTheLightestOnset)
{
    auto controller = MakeVariation(InitSimplifyPhraseVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 128},
                    {128, 128},
                    {256, 128},
                    {384, 128},
                    {512, 128},
                    {640, 128},
                    {768, 128},
                    {896, 128}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(
        SpansOf(instance),
        (Spans{{0, 128}, {256, 128}, {384, 128}, {512, 128}, {640, 128}, {768, 128}, {896, 128}}));
    // Twenty steps against the seven onsets that are left: six go and the last one is kept.
    controller->SetParamValue("steps", 20);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 1); // stops at the last onset
    // Both notes share the start 0 and so form one onset, which survives whole although steps is
    // still 20.
    Fill(instance, {{0, 10}, {0, 20}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 2);
}

// Chord notes with index 0 and 2 get through. The index 1 chord note and the bass, fixed pitch and
// scale degree notes are dropped, although the bass note has index 0 as well, so the mode flags
// count along with the index.
TEST(ExtractNotesVariationTest, DefaultsPassTheFirstAndThirdChordTones)
{
    auto controller = MakeVariation(InitExtractNotesVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 10, 60, 0, 100, kNoteChordMode, 0},
                    {0, 10, 64, 0, 100, kNoteChordMode, 1},
                    {0, 10, 67, 0, 100, kNoteChordMode, 2},
                    {0, 10, 48, 0, 100, kNoteBassMode, 0},
                    {0, 10, 72, 0, 100, kNoteFixedPitch, 72},
                    {0, 10, 62, 0, 100, kNoteScaleDegreeMode, 1}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{60, 67}));
    controller->SetParamValue("pass3", 128);
    controller->SetParamValue("pass4", 72);
    controller->SetParamValue("pass1", 131);
    // The last two notes have the same pitch and index and differ just in their mode flags. One 62
    // in the result shows that the flags decide between them.
    Fill(instance, {{0, 10, 48, 0, 100, kNoteBassMode, 0},
                    {0, 10, 72, 0, 100, kNoteFixedPitch, 72},
                    {0, 10, 62, 0, 100, kNoteScaleDegreeMode, 1},
                    {0, 10, 62, 0, 100, 0, 1}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{48, 72, 62}));
}

// Stepping through the whole length would mean about two million bars of 1024 ticks. The check is
// on the result alone, so a loop over empty bars would show up as a slow run and not as a failed
// expectation. The note at 256 falls into the rest at 256 to 512.
TEST(RestsVariationTest, AHugeStoredLengthCostsOnlyTheBarsWithNotes)
{
    auto controller = MakeVariation(InitRestsVariation);
    controller->SetParamValue("start", 8);
    Window w({0}, INT32_MAX);
    Fill(w[0], {{256, 100}, {600, 100}});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{600, 100}}));
}
