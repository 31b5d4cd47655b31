// The accent pattern table: lookups by exact name with the fallback to "1/4", the shape every
// row keeps, and the tick placement of the triplet and evenly spread rows.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "music/AccentPatterns.h"

namespace {

// Reads only the first stepCount entries, as the rest of the step array is not part of the
// pattern.
std::vector<int32> Ticks(const AccentPattern& row)
{
    std::vector<int32> ticks;
    for (int32 i = 0; i < row.stepCount; i++)
        ticks.push_back(row.steps[size_t(i)].tick);
    return ticks;
}

} // namespace

TEST(AccentPatternsTest, LookupByExactName)
{
    struct Case {
        const char* name;
        int32 row; // from 0
    };
    // The match is exact: a lower-case t or a trailing space already leads to row 0. The empty
    // name matters most, because the end row of the table has an empty name too and must not be
    // found.
    const Case cases[] = {
        {"1/4T accented in 2/4", 18},
        {"1/4t accented in 2/4", 0},
        {"", 0},
        {nullptr, 0},
        {"not a pattern", 0},
        {"1/4", 0},
        {"1/8", 10},
        {"11 in 4/4", 32},
        {"1/4 ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        // Comparing addresses shows that the lookup returns the table row itself and not a copy.
        EXPECT_EQ(&FindAccentPattern(c.name), &AccentPatternTable[size_t(c.row)]);
    }
}

TEST(AccentPatternsTest, EveryRowKeepsItsShape)
{
    std::set<std::string> names;
    int32 rows = 0;
    for (const AccentPattern& row : AccentPatternTable) {
        // A length of 0 marks the end row. The count checked after the loop shows that no such row
        // occurs earlier in the table.
        if (row.length <= 0)
            break;
        SCOPED_TRACE(row.name);
        rows++;
        // Inserting fails for a name that is already in the set. A duplicate would hide the later
        // row from a lookup by name.
        EXPECT_TRUE(names.insert(row.name).second);
        ASSERT_GE(row.stepCount, 1);
        // Checked before the steps are indexed, so a wrong count cannot read past the array.
        ASSERT_LE(row.stepCount, kMaxAccentSteps);
        EXPECT_EQ(row.steps[0].tick, 0);
        EXPECT_EQ(row.steps[0].weightPercent, 80.0f);
        EXPECT_EQ(row.steps[0].velocity, 120);
        for (int32 i = 1; i < row.stepCount; i++) {
            // Ticks must rise strictly, so two steps never share a position.
            EXPECT_LT(row.steps[size_t(i - 1)].tick, row.steps[size_t(i)].tick);
            const float weight = row.steps[size_t(i)].weightPercent;
            EXPECT_TRUE(weight == 80.0f || weight == 50.0f || weight == 20.0f);
            const uint8 velocity = row.steps[size_t(i)].velocity;
            EXPECT_TRUE(velocity == 120 || velocity == 100 || velocity == 90 || velocity == 80);
        }
        // The last step lies inside the row's length, so the pattern can be repeated without
        // running into its next start.
        EXPECT_LT(row.steps[size_t(row.stepCount - 1)].tick, row.length);
    }
    EXPECT_EQ(rows, kAccentPatternCount);
    // This index is valid because the table holds one more row than the count says.
    const AccentPattern& end = AccentPatternTable[kAccentPatternCount];
    EXPECT_STREQ(end.name, "");
    EXPECT_EQ(end.length, 0);
    EXPECT_EQ(end.stepCount, 0);
    EXPECT_EQ(AccentPatternTable[8].stepCount, 16);
    for (size_t row : {0u, 10u, 14u})
        EXPECT_EQ(AccentPatternTable[row].stepCount, 1);
}

TEST(AccentPatternsTest, TicksOfTheSpreadRows)
{
    struct Case {
        const char* name;
        int32 length;
        std::vector<int32> ticks;
    };
    // Two roundings are pinned here. Triplet rows cut the step first and then multiply: 512 / 3
    // gives 170, so the third note is at 340 and not 341. The spread rows multiply first: the
    // third note of "5 in 3/4" is at 2 × 768 / 5 = 307, where a cut step of 153 would give 306.
    const Case cases[] = {
        {"1/4T", 512, {0, 170, 340}},
        {"1/8T accented in 1/4", 256, {0, 85, 170}},
        {"1/16T", 128, {0, 42, 84}},
        {"5 in 3/4", 768, {0, 153, 307, 460, 614}},
        {"7 in 3/4", 768, {0, 109, 219, 329, 438, 548, 658}},
        {"3 in 4/4", 1024, {0, 341, 682}},
        {"7 in 4/4", 1024, {0, 146, 292, 438, 585, 731, 877}},
        {"11 in 4/4", 1024, {0, 93, 186, 279, 372, 465, 558, 651, 744, 837, 930}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AccentPattern& row = FindAccentPattern(c.name);
        // An unknown name would silently give the "1/4" row, so the name is checked before the
        // numbers.
        EXPECT_STREQ(row.name, c.name);
        EXPECT_EQ(row.length, c.length);
        EXPECT_EQ(Ticks(row), c.ticks);
    }
    // The "n in m" rows: every note at the main weight, k × length / n rounded down.
    for (size_t r = 23; r < size_t(kAccentPatternCount); r++) {
        const AccentPattern& row = AccentPatternTable[r];
        SCOPED_TRACE(row.name);
        for (int32 k = 0; k < row.stepCount; k++) {
            // The product comes before the integer division, so the error does not grow along the
            // row. For 7 notes in 1024 ticks, k = 4 gives 585, while 4 × 146 would give 584.
            EXPECT_EQ(row.steps[size_t(k)].tick, k * row.length / row.stepCount);
            EXPECT_EQ(row.steps[size_t(k)].velocity, 120);
        }
    }
}

TEST(AccentPatternsTest, SixteenthRowsWeighTheirPulses)
{
    const AccentPattern& row = FindAccentPattern("1/4 and 1/8 and 1/16 accented in 3/4");
    // Also catches a failed lookup, since the "1/4" fallback has a single step, and keeps the loop
    // within the two arrays.
    ASSERT_EQ(row.stepCount, 12);
    // Twelve sixteenths of 64 ticks fill the 768 ticks of the bar. Quarters weigh 80, the eighths
    // between them 50 and the remaining sixteenths 20. Velocity separates one level more: the
    // first quarter has 120 and the other two 100, although all three share the same weight.
    const float weights[] = {80, 20, 50, 20, 80, 20, 50, 20, 80, 20, 50, 20};
    const int velocities[] = {120, 80, 90, 80, 100, 80, 90, 80, 100, 80, 90, 80};
    for (int32 i = 0; i < 12; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(row.steps[size_t(i)].tick, 64 * i);
        EXPECT_EQ(row.steps[size_t(i)].weightPercent, weights[i]);
        EXPECT_EQ(row.steps[size_t(i)].velocity, velocities[i]);
    }
}
