// Tests of "Transpose", "Limit Note Range", "Swap Chord Notes", "Permute Chord Notes" and
// "Mirror Vertically".
#include <gtest/gtest.h>

#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationDB.h"

using namespace variation_test;

namespace {

// The index is widened from a small integer to int32, so a failed comparison prints numbers and
// not characters.
std::vector<int32> IndexesOf(const PhraseInstance& instance)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.push_back(note.noteIndex);
    return out;
}

// Replaces the notes with a row 128 ticks apart, one per index, all with the same flags. The pitch
// is left at its default, because the tests using this look at the index, octave and semitone
// fields.
void FillChordNotes(PhraseInstance& instance, std::initializer_list<int8> indexes,
                    uint32 flags = kNoteChordMode)
{
    Fill(instance, {});
    int32 position = 0;
    for (int8 index : indexes) {
        PhraseNoteEvent note;
        note.position = position;
        note.length = 128;
        note.flags = flags;
        note.noteIndex = index;
        instance.renderedNotes.AddEvent(note);
        position += 128;
    }
}

} // namespace

TEST(TransposeVariationTest, AddsToThePitchForm)
{
    auto controller = MakeVariation(InitTransposeVariation);
    controller->SetParamValue("transpose", 7);
    controller->SetParamValue("octavexpose", 1);
    controller->SetParamValue("stepsxpose", -2);
    PhraseInstance instance;
    FillChordNotes(instance, {0, 1});
    // 127 + 1 becomes -128; the octave is not held at the top of its range.
    instance.renderedNotes.events[1].octave = 127; // wraps as a byte
    controller->Apply(&instance, nullptr);
    for (const PhraseNoteEvent& note : instance.renderedNotes.events) {
        EXPECT_EQ(note.semitones, 7);
        EXPECT_EQ(note.scaleSteps, -2);
    }
    EXPECT_EQ(instance.renderedNotes.events[0].octave, 1);
    EXPECT_EQ(instance.renderedNotes.events[1].octave, -128);
    // A value of -0.5 from an envelope rounds down to -1.
    PhraseControllerParam& semitones = controller->params[0];
    // The envelope is read once the constant flag is cleared, so the 7 set earlier no longer
    // applies.
    semitones.flags &= ~kParamConstant;
    semitones.envelope.SetPoint(0, -0.5f);
    controller->SetParamValue("octavexpose", 0);
    controller->SetParamValue("stepsxpose", 0);
    FillChordNotes(instance, {0});
    controller->Apply(&instance, nullptr);
    // Dropping the fraction would give 0 here; rounding down gives -1.
    EXPECT_EQ(instance.renderedNotes.events[0].semitones, -1);
}

// The shift is estimated in semitones, with 12 for an octave and 2 for a scale step: 2 + 12 + 2 =
// 16. Both ends of the range move by it, 72 to 88 and 60 to 76.
TEST(TransposeVariationTest, WindowRoadShiftsTheRanges)
{
    auto controller = MakeVariation(InitTransposeVariation);
    controller->SetParamValue("transpose", 2);
    controller->SetParamValue("octavexpose", 1);
    controller->SetParamValue("stepsxpose", 1);
    Window w({0});
    FillChordNotes(w[0], {0});
    w[0].renderedRange = {72, 60};
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(w[0].renderedRange.highest, 88);
    EXPECT_EQ(w[0].renderedRange.lowest, 76);
    EXPECT_NE(controller->flags & 0x8u, 0u);
    // The same shift of 16 is kept in the low 16 bits of note; read as int16, a downward shift
    // would come out negative.
    EXPECT_EQ(int16(controller->note & 0xFFFF), 16);
}

// Mode 1 moves a note by octaves until it is in the range, whose limits belong to it: 25 goes over
// 37 to 49. If the octave step overshoots, the note is marked for removal: 45 becomes 57, above
// 50, and keeps the octave change of 1. Mode 0 marks notes outside the range without moving them.
// A marked note loses its pitch, whereas a note that had none to begin with is not marked.
TEST(LimitNoteRangeVariationTest, WindowRoadTable)
{
    struct Case {
        const char* name;
        float low, high, mode;
        int16 pitch;
        int16 expectedPitch;
        int32 octaveChange;
        bool removed;
    } const cases[] = {
        {"raised", 48, 60, 1, 36, 48, 1, false},
        {"raised two octaves", 48, 60, 1, 25, 49, 2, false},
        {"lowered", 48, 60, 1, 72, 60, -1, false},
        {"inside", 48, 60, 1, 50, 50, 0, false},
        {"raised out of a narrow range", 48, 50, 1, 45, kNoPitch, 1, true},
        {"removed below", 48, 60, 0, 36, kNoPitch, 0, true},
        {"removed above", 48, 60, 0, 61, kNoPitch, 0, true},
        {"no pitch stays", 48, 60, 0, kNoPitch, kNoPitch, 0, false},
    };
    auto controller = MakeVariation(InitLimitNoteRangeVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("rangelow", c.low);
        controller->SetParamValue("rangehi", c.high);
        controller->SetParamValue("rangemode", c.mode);
        Window w({0});
        Fill(w[0], {{0, 128, c.pitch}});
        controller->Apply(w.window, nullptr);
        ASSERT_EQ(w[0].renderedNotes.events.Count(), 1); // removal only marks
        const PhraseNoteEvent& note = w[0].renderedNotes.events[0];
        EXPECT_EQ(note.pitch, c.expectedPitch);
        EXPECT_EQ(note.octave, c.octaveChange);
        EXPECT_EQ((note.flags & kNoteToRemove) != 0, c.removed);
    }
    // The settings of the last row still apply and would remove a 20 on the window road, but the
    // instance road leaves the pitch as it is.
    PhraseInstance instance;
    Fill(instance, {{0, 128, 20}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events[0].pitch, 20);
}

// Choices 0, 1 and 3 exchange two chord notes by index. Choice 2 exchanges the first with the top
// note, written as -1 together with the flag for counting from the top. On three notes, index 2 is
// recognised as that top note and becomes 0. An unknown choice such as 42 acts like choice 0.
TEST(SwapChordNotesVariationTest, PairsTable)
{
    struct Case {
        int32 choice;
        std::vector<int32> expected;
        std::vector<bool> fromTop;
    } const cases[] = {
        {0, {1, 0, 2}, {false, false, false}},  {1, {2, 1, 0}, {false, false, false}},
        {2, {-1, 1, 0}, {true, false, false}},  {3, {0, 2, 1}, {false, false, false}},
        {5, {0, 1, -1}, {false, false, true}}, // third-last: the third note is the last of a triad
        {42, {1, 0, 2}, {false, false, false}},
    };
    auto controller = MakeVariation(InitSwapChordNotesVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        controller->SetParamValue("selection", float(c.choice));
        PhraseInstance instance;
        FillChordNotes(instance, {0, 1, 2});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(IndexesOf(instance), c.expected);
        for (int32 i = 0; i < 3; ++i)
            EXPECT_EQ((instance.renderedNotes.events[i].flags & kNoteCountFromTop) != 0,
                      c.fromTop[i])
                << i;
    }
    // The top note counted from the top becomes the first.
    controller->SetParamValue("selection", 2);
    PhraseInstance instance;
    FillChordNotes(instance, {-1}, kNoteChordMode | kNoteCountFromTop);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(IndexesOf(instance), (std::vector<int32>{0}));
    // Index 0 with the flag still set would be counted from the wrong end, so the flag must go
    // along with the change of index.
    EXPECT_EQ(instance.renderedNotes.events[0].flags & kNoteCountFromTop, 0u);
}

// Forty seeds show that the result differs from the input for each of them, so a draw that puts
// the notes back in place is not accepted. Equal input gives equal output, which means Apply does
// not move the stored random state on.
TEST(PermuteChordNotesVariationTest, AlwaysChangesAndRepeats)
{
    auto controller = MakeVariation(InitPermuteChordNotesVariation);
    for (uint64 seed = 1; seed <= 40; ++seed) {
        // The product may exceed 64 bits; unsigned arithmetic wraps, so the seed stays well
        // defined.
        controller->params[0].random = {seed * 0x9E3779B97F4A7C15ull, seed};
        PhraseInstance first, second;
        FillChordNotes(first, {0, 1, 2, 0});
        FillChordNotes(second, {0, 1, 2, 0});
        controller->Apply(&first, nullptr);
        controller->Apply(&second, nullptr);
        EXPECT_EQ(IndexesOf(first), IndexesOf(second));
        EXPECT_NE(IndexesOf(first), (std::vector<int32>{0, 1, 2, 0})) << seed;
    }
    // Scale degrees and notes counted from the top are left alone.
    PhraseInstance other;
    FillChordNotes(other, {0, 1}, kNoteScaleDegreeMode);
    controller->Apply(&other, nullptr);
    EXPECT_EQ(IndexesOf(other), (std::vector<int32>{0, 1}));
}

// An index is mirrored between the lowest and highest of its own kind: new = lowest + highest -
// old. For the fixed pitches that is 127 - old, so 64 becomes 63. The semitone offset changes its
// sign.
TEST(MirrorVerticallyVariationTest, InvertsEachKindInItsRange)
{
    auto controller = MakeVariation(InitMirrorVerticallyVariation);
    PhraseInstance instance;
    FillChordNotes(instance, {60, 64, 67}, kNoteFixedPitch);
    instance.renderedNotes.events[0].semitones = 2;
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(IndexesOf(instance), (std::vector<int32>{67, 63, 60}));
    EXPECT_EQ(instance.renderedNotes.events[0].semitones, -2);

    FillChordNotes(instance, {0, 1, 2, -1});
    // Octaves are mirrored in their own range, here 0 to 1, so the first note rises to 1 and this
    // one drops to 0. The note counted from the top comes out with index 0.
    instance.renderedNotes.events[1].octave = 1;
    instance.renderedNotes.events[3].flags |= kNoteCountFromTop;
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(IndexesOf(instance), (std::vector<int32>{2, 1, 0, 0}));
    EXPECT_EQ(instance.renderedNotes.events[0].octave, 1);
    EXPECT_EQ(instance.renderedNotes.events[1].octave, 0);

    // Scale degrees follow the same rule: 1 + 5 - 1 = 5, and the other way round.
    FillChordNotes(instance, {1, 5}, kNoteScaleDegreeMode);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(IndexesOf(instance), (std::vector<int32>{5, 1}));
}

// Looks up the registered prototypes by name and checks that the setup has reached them: the
// number of parameters, the group and an apply function. Mirror Vertically has no parameters and
// belongs to a different group from the other four.
TEST(PitchVariationsTest, RegistryRowsCarryTheSetups)
{
    VariationDB db;
    db.RegisterVariations();
    const struct {
        const char* name;
        int32 params;
        int32 category;
    } rows[] = {
        {"Transpose", 3, 1},           {"Limit Note Range", 3, 1},  {"Swap Chord Notes", 1, 1},
        {"Permute Chord Notes", 1, 1}, {"Mirror Vertically", 0, 4},
    };
    for (const auto& row : rows) {
        const PhraseController* prototype = nullptr;
        // A name that is not found ends the test here, before the prototype pointer is used.
        ASSERT_EQ(db.FindVariation(row.name, &prototype), 0) << row.name;
        EXPECT_EQ(prototype->params.Count(), row.params) << row.name;
        EXPECT_EQ(prototype->group, row.category) << row.name;
        EXPECT_NE(prototype->apply, nullptr) << row.name;
    }
}
