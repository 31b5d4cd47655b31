// Tests of the degree arithmetic on a Scale: nearest degree, degree pitch classes, counting
// steps and transposing by degrees, mostly in C major.

#include "music/Scale.h"

#include <gtest/gtest.h>

namespace {

Scale CMajor()
{
    Scale scale;
    scale.InitFromName("Major");
    return scale;
}

}  // namespace

TEST(ScaleDegreesTest, FindNearestDegreeInCMajor)
{
    const Scale scale = CMajor();
    const struct {
        int16 pitch;
        int32 degree;
        int32 offset;
        int32 octave;
    } cases[] = {
        {64, 2, 0, 0},  {76, 2, 0, 1},   {61, 0, 1, 0},  // C#: C wins the tie over D
        {66, 3, 1, 0},  {70, 5, 1, 0},   {59, 6, 0, -1}, {49, 0, 1, -1}, {48, 0, 0, -1},
        {0, 0, 0, -5},  {127, 4, 0, 5},  {-1, 6, 0, -6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        int8 offset = 99;
        int8 octave = 99;
        EXPECT_EQ(scale.FindNearestDegree(c.pitch, offset, octave), c.degree);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(octave, c.octave);
        EXPECT_EQ(60 + scale.root + scale.notes[c.degree] + offset + 12 * octave, c.pitch);
    }
}

TEST(ScaleDegreesTest, FindNearestDegreeWithoutNotes)
{
    const Scale scale;
    int8 offset = 5;
    int8 octave = 5;
    EXPECT_EQ(scale.FindNearestDegree(60, offset, octave), -1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(octave, 0);
}

TEST(ScaleDegreesTest, FindNearestDegreeTiesGoBelowOnAnyRoot)
{
    // D major: between C# (degree 6) and D# nothing; D# sits between D and E.
    Scale scale = CMajor();
    scale.root = 2;
    scale.UpdateDegreeTable();
    int8 offset = 0;
    int8 octave = 0;
    EXPECT_EQ(scale.FindNearestDegree(63, offset, octave), 0);   // D + 1
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(scale.FindNearestDegree(61, offset, octave), 6);   // C# below the root
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(octave, -1);
}

TEST(ScaleDegreesTest, GetDegreePitchClass)
{
    const Scale cMajor = CMajor();
    Scale fMajor = CMajor();
    fMajor.root = 5;
    fMajor.UpdateDegreeTable();
    Scale pentatonic;
    pentatonic.name = "Pentatonic";
    pentatonic.noteCount = 5;
    const int16 notes[] = {0, 2, 4, 7, 9};
    const int16 naming[] = {0, 2, 4, 5, 7, 9, 11};
    for (int32 i = 0; i < 5; i++)
        pentatonic.notes[i] = notes[i];
    pentatonic.namingNoteCount = 7;
    for (int32 i = 0; i < 7; i++)
        pentatonic.namingNotes[i] = naming[i];
    pentatonic.UpdateDegreeTable();

    const struct {
        const Scale* scale;
        int32 degree;
        int32 alteration;
        int32 pitchClass;
    } cases[] = {
        {&cMajor, 0, 0, 0},      {&cMajor, 1, 0, 2},       {&cMajor, 0, 1, 1},
        {&cMajor, 6, 0, 11},     {&cMajor, 9, 0, 11},      {&cMajor, -3, 0, 0},
        {&cMajor, 0, -1, -1},    // the remainder keeps the sign of the sum
        {&cMajor, 6, 1, 0},      {&fMajor, 3, 0, 10},      {&fMajor, 1, -1, 6},
        {&fMajor, 4, 0, 0},      {&pentatonic, 3, 0, 5},   {&pentatonic, 6, 0, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale->root << ": " << c.degree << " " << c.alteration);
        EXPECT_EQ(c.scale->GetDegreePitchClass(c.degree, c.alteration), c.pitchClass);
    }
}

TEST(ScaleDegreesTest, CountStepsBetween)
{
    const Scale scale = CMajor();
    const struct {
        int16 from;
        int16 to;
        int32 steps;
    } cases[] = {
        {60, 72, 7},  {60, 64, 2},  {64, 60, -2}, {61, 62, 1},  {60, 60, 0},   {72, 60, -7},
        {60, 84, 14}, {60, 86, 15}, {61, 60, -1}, {62, 61, 0},
        {126, 130, 4},   // 127 and everything from 128 count
        {2, -2, -3},     // everything at or below 0 counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        int8 steps = 99;
        EXPECT_TRUE(scale.CountStepsBetween(c.from, c.to, steps, false));
        EXPECT_EQ(steps, c.steps);
    }

    int8 steps = 99;
    EXPECT_FALSE(scale.CountStepsBetween(60, 61, steps, true));
    EXPECT_EQ(steps, 99);
    EXPECT_TRUE(scale.CountStepsBetween(61, 64, steps, true));
    EXPECT_EQ(steps, 2);
}

TEST(ScaleDegreesTest, TransposeByDegrees)
{
    const Scale scale = CMajor();
    const struct {
        int16 pitch;
        int32 steps;
        int16 expected;
    } cases[] = {
        {60, 1, 62},  {60, -1, 59}, {64, -2, 60}, {71, 1, 72},  {60, 3, 65}, {60, 8, 62},
        {60, -8, 59}, {60, 0, 60},
        {60, 7, 60},   // a whole scale of steps leaves the pitch where it is
        {60, -14, 60},
        {61, 1, 61},   // C# is not in the scale
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pitch << " by " << c.steps);
        EXPECT_EQ(scale.TransposeByDegrees(c.pitch, c.steps), c.expected);
    }
    EXPECT_EQ(Scale().TransposeByDegrees(64, 2), 64);
}
