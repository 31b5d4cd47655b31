/*
 * Pins the contents of the static option descriptors: kinds, labels, label widths, numeric limits,
 * formats, help texts and choice lists. The tests read the shared global records directly, and
 * ExpectItems compares a whole choice list by position. The last test also writes to shared state:
 * it changes offsetLabelWidth, applies it to the two offset rows and puts the old width back, so
 * that other tests and repeated runs start from the same records.
 */
#include "ui/options/StaticOptionSpecs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The count is asserted first because a shorter list would be indexed past its end. That assertion
// leaves this helper only; the calling test goes on. Order matters, since each choice is compared
// with the item at the same index.
void ExpectItems(const UIspec& spec, std::initializer_list<UIspecChoice> expected)
{
    ASSERT_EQ(spec.items.Count(), int32(expected.size())) << spec.label.String();
    int32 i = 0;
    for (const UIspecChoice& choice : expected) {
        EXPECT_EQ(spec.items[i].text, choice.text) << i;
        // The type is checked because the value is read through its integer member; the items of
        // specStructure carry text instead.
        EXPECT_EQ(spec.items[i].type, kUIspecItemInteger) << i;
        EXPECT_EQ(spec.items[i].value.integer, choice.value) << choice.text;
        i++;
    }
}

TEST(StaticOptionSpecsTest, KindsLabelsAndLabelWidths)
{
    struct Case {
        const UIspec* spec;
        uint8 kind;
        const char* label;
        float labelWidth;
    };
    const Case cases[] = {
        {&specCapo, UIspecValueSelector, "Capo:", -2},
        {&specUpdateFingerings, UIspecTwoStateLabelled, "Update fingerings in all chords", -3},
        {&specNoteStartModeUnlabelled, UIspecCompactChoice, "", -3},
        {&specNoteStartMode, UIspecCompactChoice, "Mode:", -2},
        {&specOffsetNotes, UIspecSlider, "Offset notes:", -3},
        {&specOffsetSeed, UIspecIconButton, "", -3},
        {&specOffsetDirection, UIspecCompactChoice, "", -3},
        {&specPossibleRests, UIspecBitMaskButtons, "", -2},
        {&specSwing, UIspecSlider, "Swing:", -3},
        {&specExpectednessPercent, UIspecValueSelector, "Expectedness:", -1},
        {&specNoteRange, UIspecNoteRange, "Note range:", -2},
        {&specRepetitions, UIspecMenuFieldPlain, "Repetitions allowed:", -2},
        {&specVelocityEqualization, UIspecTwoState, "Velocity equalization:", -2},
        {&specStructure, UIspecMenuField, "Structure:", -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.spec->kind, c.kind) << c.label;
        EXPECT_EQ(c.spec->label, c.label);
        EXPECT_EQ(c.spec->labelWidth, c.labelWidth) << c.label;
        EXPECT_FALSE(c.spec->help.IsEmpty()) << c.label;
        EXPECT_EQ(c.spec->flags, 0u);
        EXPECT_EQ(c.spec->minWidth, -1.0f);
    }
    EXPECT_EQ(specSwing.minText, "['2dot']");
    EXPECT_EQ(specOffsetDirection.items[0].text, "\xE2\x97\x80 Left");
    EXPECT_EQ(specOffsetDirection.help, "Select the direction of moving notes");
    // Matched letter for letter, so an edit to the help text needs the same edit here.
    EXPECT_TRUE(specRepetitions.help.StartsWith("[m]Allowed repetitions[/m]\n\nCertain "
                                                "repetition can be enabled an disabled."));
}

TEST(StaticOptionSpecsTest, NumbersInTheFormTheirReadersTake)
{
    EXPECT_EQ(specCapo.format, "%d");
    // Each number is read through the member its descriptor fills, integer here and real for
    // specOffsetAmount below, so a number stored as the other kind fails.
    EXPECT_EQ(specToFret.number[0].integer, 4);
    EXPECT_EQ(specToFret.number[1].integer, 24);
    EXPECT_EQ(specToFret.number[3].integer, 1);
    EXPECT_EQ(specBiggestLeap.minText, "semitones");

    EXPECT_EQ(specOffsetAmount.format, "%32S");
    // In the units "%32S" formats, 32 make one thirty-second, so 256 shows as 8/32.
    EXPECT_EQ(specOffsetAmount.number[1].real, 256.0);
    EXPECT_EQ(specOffsetAmount.number[2].real, 8.0);
    EXPECT_EQ(specOffsetAmount.number[3].real, 32.0);
    EXPECT_EQ(specLengthAmount.number[0].real, -512.0);
    EXPECT_EQ(specAccentOther.number[2].real, 9.5);
    EXPECT_EQ(specExpectedness.number[2].real, 0.0);

    // Single-precision steps narrow back to exactly the float.
    EXPECT_EQ(float(specExpectednessPercent.number[2].real), 0.1f);
    EXPECT_EQ(float(specMatchScalePercent.number[3].real), 0.01f);
    EXPECT_EQ(specExpectednessPercent.format, "%.0p");
    EXPECT_EQ(specExpectednessPercent.help, specExpectedness.help);

    EXPECT_EQ(specNoteRange.number[1].integer, 127);
    EXPECT_EQ(specNoteRange.number[2].integer, 12);

    for (const UIspec* dice : {&specOffsetSeed, &specOffsetDurationsSeed, &specAdjustLengthsSeed,
                               &specAdjustRestsSeed, &specSetRestsSeed, &specBreakSeed,
                               &specJoinSeed, &specHumanizeSeed}) {
        EXPECT_EQ(dice->number[0].integer, 0x64696365); // "dice"
        EXPECT_EQ(dice->number[1].integer, 1);
        // Must be the float 0.85f widened to double; a plain 0.85 in the table would differ and
        // fail.
        EXPECT_EQ(dice->number[2].real, double(0.85f));
        EXPECT_EQ(dice->help, "Use another random seed");
    }
    // Four characters are packed with the first in the highest byte: '1' is 0x31, 'd' 0x64, 'o'
    // 0x6F, 't' 0x74. A shorter name repeats its last character, so "ab" ends in three 0x62 bytes.
    EXPECT_EQ(OptionIconCode("1dot"), 0x31646F74u);
    EXPECT_EQ(OptionIconCode("ab"), 0x61626262u);
}

TEST(StaticOptionSpecsTest, ChoiceLists)
{
    for (const UIspec* snap : {&specOffsetSnap, &specLengthSnap, &specRestSnap}) {
        // Lengths are in units of 1024 to the whole note, and triplets are cut to whole units:
        // 1/8T is 256 / 3 = 85.33, stored as 85.
        ExpectItems(*snap, {{"1/4", 256}, {"1/8", 128}, {"1/16", 64}, {"1/32", 32}, {"1/64", 16},
                            {"1/128", 8}, {"3/8", 384}, {"3/16", 192}, {"3/32", 96},
                            {"1/4T", 170}, {"1/8T", 85}, {"1/16T", 42}, {"Off", 0}});
        EXPECT_EQ(snap->label, "Snap:");
    }
    EXPECT_EQ(specRestSnap.help, "Snap applied to note rests");
    EXPECT_EQ(specBreakDivision.items.Count(), 12); // no "Off"
    ExpectItems(specSwingDivision, {{"1/2", 512}, {"1/4", 256}, {"1/8", 128}, {"1/16", 64},
                                    {"1/4T", 170}, {"1/8T", 85}, {"1/16T", 42}, {"3/16", 192}});
    // Values belong to their own list: "Change" is 2 here but 1 in specRestModeUnlabelled, which
    // has no "Legato".
    ExpectItems(specLengthMode, {{"Set", 0}, {"Legato", 1}, {"Change", 2}, {"Randomize", 3}});
    ExpectItems(specRestModeUnlabelled, {{"Set", 0}, {"Change", 1}, {"Randomize", 2}});
    // Powers of two, so that several allowances can be combined in one number.
    ExpectItems(specRepetitions, {{"Allow A > A", 1}, {"Allow AA > A", 2},
                                  {"Allow ABA > B", 4}, {"Allow ABCAB > C", 8}});
    const UIspec* rows[] = {&specOffsetLeft, &specOffsetRight, &specPossibleRests};
    for (const UIspec* row : rows) {
        ASSERT_EQ(row->items.Count(), 16);
        EXPECT_EQ(row->items[2].text, "3");
        // Item i carries bit i: the third is 1 << 2 = 4 and the sixteenth 1 << 15 = 32768.
        EXPECT_EQ(row->items[2].value.integer, 4);
        EXPECT_EQ(row->items[15].text, "16/32");
        EXPECT_EQ(row->items[15].value.integer, 32768);
    }

    ASSERT_EQ(specStructure.items.Count(), 8);
    EXPECT_EQ(specStructure.items[0].type, kUIspecItemText);
    EXPECT_STREQ(specStructure.items[0].value.text, "");
    EXPECT_EQ(specStructure.items[6].text, "-");
    EXPECT_EQ(specStructure.items[7].text, "!Custom formula|Custom formula (%s)|Enter formula:");
    EXPECT_STREQ(specStructure.items[7].value.text, "A:2 B:4 A:2 C:4");
    EXPECT_TRUE(specStructure.help.EndsWith("heading to higher or lower direction."));
}

TEST(StaticOptionSpecsTest, OffsetRowsFollowTheMeasuredWidth)
{
    EXPECT_EQ(specOffsetLeft.labelWidth, -2.0f);
    EXPECT_EQ(specOffsetRight.labelWidth, -2.0f);
    // A process-wide variable. The checks up to the restore are non-fatal on purpose of reaching
    // it: a fatal one would leave 47 in both rows, and a repeated run would fail its first check.
    offsetLabelWidth = 47.0f;
    EXPECT_EQ(specOffsetLeft.labelWidth, -2.0f); // until a rhythm-seed record is made
    ApplyOffsetLabelWidth();
    EXPECT_EQ(specOffsetLeft.labelWidth, 47.0f);
    EXPECT_EQ(specOffsetRight.labelWidth, 47.0f);
    offsetLabelWidth = -2.0f;
    ApplyOffsetLabelWidth();

    // A parameter record copies a descriptor by assignment and owns its copy.
    UIspec copy;
    // Assigned after construction, so that the assignment operator is what runs and not the copy
    // constructor.
    copy = specStructure;
    EXPECT_EQ(copy.items.Count(), 8);
    // Compares the two pointers, not the characters: the copied item still refers to the same
    // text, which therefore has to outlive the copies.
    EXPECT_EQ(copy.items[7].value.text, specStructure.items[7].value.text);
}

} // namespace
