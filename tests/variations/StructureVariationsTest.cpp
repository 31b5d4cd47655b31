// Tests of the phrase-structure variations and "Slice Phrase".
#include <gtest/gtest.h>

#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

namespace {

// Sixteen notes of varied lengths over a bar, as the slicing and re-rhythmizing cases use.
void FillBar(PhraseInstance& instance, int32 bars = 1)
{
    Fill(instance, {}, 1024 * bars);
    instance.cachedLength = 1024 * bars;
    for (int32 i = 0; i < 16 * bars; ++i) {
        PhraseNoteEvent note;
        // Every third note from the second on starts 32 ticks late, so the starts run 0, 96, 128,
        // 192, 288, 320 and do not sit on an even grid.
        note.position = i * 64 + ((i % 3 == 1) ? 32 : 0);
        // Every fourth note is 96 ticks long and can run past the start of the next one: the note
        // at 288 ends at 384, while its neighbour starts at 320. The last note of a bar still ends
        // inside it, at 960 + 32 = 992.
        note.length = (i % 4 == 0) ? 96 : 32;
        note.pitch = int16(48 + i % 24);
        note.noteIndex = int8(i % 7);
        note.flags = kNoteChordMode;
        instance.renderedNotes.AddEvent(note);
    }
}

} // namespace

// Both variations squeeze the phrase and repeat it within its old length. Doubling halves 0, 512
// and 256 to 0, 256 and 128, then lays the copy 512 ticks later.
TEST(StructureVariationsTest, DoubleAndTriplePhrase)
{
    auto doubled = MakeVariation(InitDoublePhraseVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 256}, {512, 256}});
    doubled->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 128}, {256, 128}, {512, 128}, {768, 128}}));
    EXPECT_EQ(instance.renderedNotes.length, 1024);

    auto tripled = MakeVariation(InitTriplePhraseVariation);
    Fill(instance, {{0, 1024}});
    tripled->Apply(&instance, nullptr);
    // A third of 1024 is cut to 341, so the copies start at 341 and 682 and the last one ends at
    // 1023, one tick before the end of the phrase.
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 341}, {341, 341}, {682, 341}}));
    Fill(instance, {});
    tripled->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 0);
}

// A mirrored note starts where its old end lies from the phrase end: 1024 - (0 + 128) = 896 and
// 1024 - (256 + 512) = 256. The result is in order of position, so pitch 62 comes first.
TEST(StructureVariationsTest, MirrorHorizontally)
{
    auto controller = MakeVariation(InitMirrorHorizontallyVariation);
    PhraseInstance instance;
    Fill(instance, {{0, 128, 60}, {256, 512, 62}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{256, 512}, {896, 128}}));
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{62, 60}));

    // With "preserve" on, the starts 0 and 256 stay and the notes are dealt onto them in reverse,
    // each taking its own length and pitch along.
    controller->SetParamValue("preserve", 1);
    Fill(instance, {{0, 128, 60}, {256, 512, 62}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 512}, {256, 128}}));
    EXPECT_EQ(PitchesOf(instance), (std::vector<int32>{62, 60}));

    controller->SetParamValue("preserve", 0);
    Fill(instance, {{0, 100}, {300, 100}, {600, 100}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{324, 100}, {624, 100}, {924, 100}}));
}

// The amount is a percentage of the phrase length, rounded to the snap grid, and starts wrap round
// the ends. Half of 1024 takes 768 to 1280, which wraps to 256; -25 % takes 100 to -156, which
// wraps to 868. One percent is about 10 ticks and rounds to 0 on a grid of 256. Truncation cuts a
// note at 1024, leaving 112 ticks from 912.
TEST(StructureVariationsTest, RotateNotesTable)
{
    struct Case {
        const char* name;
        float amount;
        int32 snap;
        bool truncate;
        std::initializer_list<Note> notes;
        Spans expected;
    } const cases[] = {
        {"half with 1/16", 50, 2, true, {{768, 100}}, {{256, 100}}},
        {"1 % with 1/4 rounds to nothing", 1, 0, true, {{768, 100}}, {{768, 100}}},
        {"backwards without snap", -25, 5, false, {{100, 100}}, {{868, 100}}},
        {"truncated at the end", 50, 2, true, {{400, 800}}, {{912, 112}}},
        {"kept whole without truncation", 50, 2, false, {{400, 800}}, {{912, 800}}},
    };
    auto controller = MakeVariation(InitRotateNotesVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller is shared by all cases, so each one sets all three parameters and
        // inherits nothing from the case before.
        controller->SetParamValue("amount", c.amount);
        controller->SetParamValue("snap", float(c.snap));
        controller->SetParamValue("truncate", c.truncate ? 1 : 0);
        PhraseInstance instance;
        Fill(instance, c.notes);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), c.expected);
    }
}

// Equal input through one controller must give equal output, so applying the variation may not use
// up its random state.
TEST(ReRhythmizePhraseVariationTest, SameResultEachTime)
{
    auto controller = MakeVariation(InitReRhythmizePhraseVariation);
    controller->SetParamValue("count", 6);
    PhraseInstance first, second, original;
    FillBar(first, 2);
    FillBar(second, 2);
    FillBar(original, 2);
    controller->Apply(&first, nullptr);
    controller->Apply(&second, nullptr);
    EXPECT_EQ(SpansOf(first), SpansOf(second));
    EXPECT_EQ(PitchesOf(first), PitchesOf(second));
    EXPECT_EQ(first.renderedNotes.length, 2048);
    // Guards against a variation that passes the checks above by doing nothing.
    EXPECT_NE(SpansOf(first), SpansOf(original));
}

// Sixty-four notes of 16 ticks fill all 1024 ticks, so no gap is left for a different rhythm and
// the starts must come back as they were.
TEST(ReRhythmizePhraseVariationTest, NoRoomOnAFineGridGivesTheNotesBack)
{
    auto controller = MakeVariation(InitReRhythmizePhraseVariation);
    controller->SetParamValue("count", 20);
    PhraseInstance instance;
    Fill(instance, {});
    for (int32 i = 0; i < 64; ++i) {
        PhraseNoteEvent note;
        note.position = i * 16;
        note.length = i == 10 ? 40 : 16; // the long one is cut at the next section
        instance.renderedNotes.AddEvent(note);
    }
    controller->Apply(&instance, nullptr);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 64);
    for (int32 i = 0; i < 64; ++i) {
        EXPECT_EQ(instance.renderedNotes.events[i].position, i * 16);
        EXPECT_EQ(instance.renderedNotes.events[i].length, 16);
    }
}

TEST(SlicePhraseVariationTest, SecondApplicationReusesTheFormula)
{
    auto controller = MakeVariation(InitSlicePhraseVariation);
    controller->SetParamValue("boundary", 2); // 1/8
    PhraseInstance first, second;
    FillBar(first);
    FillBar(second);
    controller->Apply(&first, nullptr);
    const PhraseControllerParam& formula = controller->params[4];
    // The signature packs the settings the formula was made for: "boundary" in the second byte and
    // "perm", here at its default of 4, in the top one. The 8 in the low byte agrees with the
    // eight slices of 128 ticks in a bar and with the eight envelope points checked below.
    const int32 signature = 8 | 2 << 8 | 0 << 16 | 4 << 24;
    EXPECT_EQ(formula.intValue, signature);
    EXPECT_EQ(formula.envelope.CountPoints(), 8);
    controller->params[0].random = {1, 2}; // a new seed draws nothing new: the formula holds
    controller->Apply(&second, nullptr);
    EXPECT_EQ(SpansOf(first), SpansOf(second));
    EXPECT_EQ(PitchesOf(first), PitchesOf(second));
    // A changed setting makes a new formula for its own signature.
    controller->SetParamValue("perm", 9);
    PhraseInstance third;
    FillBar(third);
    controller->Apply(&third, nullptr);
    EXPECT_EQ(controller->params[4].intValue, 8 | 2 << 8 | 9 << 24);
}

TEST(SlicePhraseVariationTest, SliceLimitsAndSilence)
{
    auto controller = MakeVariation(InitSlicePhraseVariation);
    controller->SetParamValue("boundary", 7); // 4/4: one slice in a bar
    PhraseInstance instance;
    FillBar(instance);
    controller->Apply(&instance, nullptr);
    // Applying to a single instance writes back into the controller: a bar of 1024 ticks holds one
    // 4/4 slice, so both the limit and the value of the first parameter drop to 1.
    EXPECT_EQ(controller->params[0].maximum, 1.0f);
    EXPECT_EQ(controller->params[0].value, 1.0f);

    // A fresh controller is needed because the run above lowered the first parameter and its
    // maximum.
    controller = MakeVariation(InitSlicePhraseVariation);
    controller->SetParamValue("rest", 100);
    FillBar(instance);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 0);
    // Silencing all slices removes the notes but must not shorten the phrase.
    EXPECT_EQ(instance.renderedNotes.length, 1024);
}

TEST(StructureVariationsTest, WindowRoadsReadAtTickZero)
{
    auto rotate = MakeVariation(InitRotateNotesVariation);
    PhraseControllerParam* amount = rotate->FindParam("amount");
    // Once the constant flag is cleared, the amount comes from the envelope, which starts at 50.
    // Half of 1024 takes the first instance's note from 768 to 1280, which wraps to 256.
    amount->flags &= ~kParamConstant;
    amount->envelope.SetPoint(0, 50.0f);
    amount->envelope.SetPoint(2048, -50.0f);
    Window w({0, 2048});
    Fill(w[0], {{768, 100}});
    Fill(w[1], {{768, 100}});
    rotate->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{256, 100}}));
    EXPECT_EQ(SpansOf(w[1]), (Spans{{256, 100}}));

    auto slice = MakeVariation(InitSlicePhraseVariation);
    // The same boundary lowers the maximum to 1 when applied to a single instance, as
    // SliceLimitsAndSilence shows.
    slice->SetParamValue("boundary", 7);
    Window bars({0, 1024});
    FillBar(bars[0]);
    FillBar(bars[1]);
    slice->Apply(bars.window, nullptr);
    EXPECT_EQ(slice->params[0].maximum, 100.0f); // the window road does not limit the count
    EXPECT_EQ(bars[0].renderedNotes.events.Count(), 16);
}
