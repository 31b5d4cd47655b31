/*
 * Checks the text a slider shows for its value and the value read back from typed text. Each test
 * runs a table of inputs through one function: beats counted in eighths, one or two values filled
 * into a format, and text parsed under the same kind of format. Results are compared exactly,
 * floats included, so rounding, clamping and the order in which format tokens are tried are all
 * fixed here.
 */
#include "ui/options/SliderValueText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The eighths are split by rounding down, which keeps the fraction positive: -3 is -8 + 5 and
// reads "-1 5/8". With no whole part the space before the fraction stays, as in " 7/8".
TEST(BeatsTextTest, WholeBeatsFractionsAndUnit)
{
    struct Case {
        int32 eighths;
        bool unit;
        const char* expected;
    };
    const Case cases[] = {
        {0, true, "0 beats"},    {8, true, "1 beat"},       {9, true, "1 1/8 beats"},
        {1, true, " 1/8 beat"},  {16, false, "2"},          {-3, false, "-1 5/8"},
        {12, true, "1 1/2 beats"}, {-8, true, "-1 beat"},   {7, false, " 7/8"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BeatsText(c.eighths, c.unit), c.expected) << c.eighths;
}

TEST(FormatSliderValueTest, TokensInTheirOrder)
{
    struct Case {
        const char* format;
        float value;
        const char* expected;
    };
    // Tokens are tried in a fixed order, not by their place in the string: in "%0F %s" the note
    // name wins and "%0F" stays as text. "%16S" and "%32S" take 1024 as the whole and round down:
    // 256 / 32 = 8, 31 gives 0 and -1 gives -1. "%.0f" rounds halves upwards, so 2.5 gives 3 where
    // printf's half-to-even gives 2, and -1.5 gives -1.
    const Case cases[] = {
        {"%s", 60, "C4"},
        {"%s", 61, "C#4"},
        {"%s", 0, "C-1"},
        {"%s", 127, "G9"},
        {"%s", 188, "C4"}, // low seven bits
        {"%0F %s", 60, "%0F C4"},
        {"%8s", 12, "1 1/2 beats"},
        {"+%8s", 16, "+2 beats"},
        {"%8s", 4.9f, " 1/2 beat"},
        {"%8S", 12, "1 1/2"},
        {"%16S", 256, "4/16"},
        {"%32S", 256, "8/32"},
        {"%32S", 40, "1/32"},
        {"%32S", 31, "0/32"},
        {"%+16S", 256, "+4/16"},
        {"%+32S", -512, "-16/32"},
        {"%+32S", 0, "+0/32"},
        {"%+32S", -1, "-1/32"},
        {"%4B", 6, "1.50"},
        {"%0F %%", 0.5f, "50 %"},
        {"Amount: %0F %%", 1.0f, "Amount: 100 %"},
        {"%1F", 0.125f, "12.5"},
        {"%0R %%", 0.75f, "25 %"},
        {"%0R %%", 1.0f, "0 %"},
        {"%.0f", 2.5f, "3"},
        {"%.0f", -0.5f, "0"},
        {"%.0f", -1.5f, "-1"},
        {"%.0f", 0.49f, "0"},
        {"%.0f", 0.5f, "1"},
        {"%.0f/1024", 31.6f, "32/1024"},
        {"%0dB", -12, "-12.0"},
        {"%0dB", -60, "-\xE2\x88\x9E"},
        {"%0dB", NAN, "-\xE2\x88\x9E"},
        {"Contour: %.1fx", 1.5f, "Contour: 1.5x"},
        {"", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSliderValue(c.format, c.value), c.expected) << c.format;
    EXPECT_TRUE(FormatSliderValue(nullptr, 1).IsEmpty());
}

// Formats are outside data: nothing they hold may reach printf as a conversion without its
// argument, and their length is not limited by any buffer.
TEST(FormatSliderValueTest, HostileFormatsAreShownAsText)
{
    struct Case {
        const char* format;
        float value;
        const char* expected;
    };
    // One conversion takes the value and the rest stays as typed. In the first row "%s" is tried
    // before "%f", so the value 1 becomes the note C#-1 and both "%f" remain.
    const Case cases[] = {
        {"%f %f %s %n", 1, "%f %f C#-1 %n"},
        {"%f %f %n %d", 1, "1.000000 %f %n %d"},
        {"%d%%", 2.9f, "2%"},
        {"%p %c %*d", 1, "%p %c %*d"},
        {"%99999f", 1, "%99999f"},
        {"%.9999f", 1, "%.9999f"},
        {"%ls %hhn", 1, "%ls %hhn"},
        {"50%", 1, "50%"},
        {"%x", 255, "ff"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSliderValue(c.format, c.value), c.expected) << c.format;

    PString longFormat;
    for (int32 i = 0; i < 300; i++)
        longFormat += "ab";
    longFormat += "%0F";
    // 600 letters and the two digits of "50" make the 602 expected below.
    const PString text = FormatSliderValue(longFormat.String(), 0.5f);
    EXPECT_EQ(text.Length(), 602);
    EXPECT_TRUE(text.EndsWith("50"));
    EXPECT_EQ(FormatSliderValue("%s", 3e9f), "G9"); // saturated, then the low seven bits
}

TEST(FormatSliderRangeTest, TwoValues)
{
    EXPECT_EQ(FormatSliderRange("%s-%s", 60, 64), "C4-E4");
    EXPECT_EQ(FormatSliderRange("%s-%s", 48, 72), "C3-C5");
    EXPECT_EQ(FormatSliderRange("%8s-%8s", 8, 12), "1 beat-1 1/2 beats");
    EXPECT_EQ(FormatSliderRange("%8S-%8S", 8, 12), "1-1 1/2");
    EXPECT_EQ(FormatSliderRange("%4B-%4B", 4, 6), "1.00-1.50");
    EXPECT_EQ(FormatSliderRange("%0F-%0F %%", 0.25f, 0.5f), "25-50 %");
    EXPECT_EQ(FormatSliderRange("%0F %%", 0.25f, 0.5f), "25 %"); // one conversion only
    EXPECT_EQ(FormatSliderRange("%.1f to %.1f", 1, 2), "1.0 to 2.0");
    EXPECT_EQ(FormatSliderRange("%.1f %.1f %.1f", 1, 2), "1.0 2.0 %.1f");
}

TEST(ParseSliderValueTest, RulesInTheirOrder)
{
    struct Case {
        const char* text;
        const char* format;
        float expected;
    };
    // The expected 0.32999998f is 33 * 0.01f; 33 / 100 would round to the neighbouring float and
    // fail the exact comparison. "%0R" gives 1 - text / 100, so empty text, read as 0, gives 1. In
    // the last row the whole beats saturate at 2147483647 before the multiplication by 8.
    const Case cases[] = {
        {"12.5", nullptr, 12.5f},
        {"db4", "%s", 61},
        {"DB4", "%s", 61},
        {"C#4", "%s", 61},
        {"H4", "%s", 0},
        {"G9", "%s", 127},
        {"3 1/2", "%8s", 24},
        {"2", "%8S", 16},
        {"1.5", "%4B", 6},
        {"33", "%0F %%", 0.32999998f},
        {"50", "%.1p", 0.5f},
        {"25", "%0R %%", 0.75f},
        {"", "%0R", 1.0f},
        {"7.4", "%.0f", 7.4f},
        {"-inf", "%0dB", -100.0f},
        {"-6.5", "%0dB", -6.5f},
        {"256", "%32S", 256},
        {"8/32", "%32S", 8},
        {"abc", "%d", 0},
        {"inf", "%d", 0},
        {"nan", "%.2f", 0},
        {"1e999", "%d", 3.40282347e38f},
        {"99999999999999999999", "%8s", 17179869176.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSliderValue(c.text, c.format), c.expected)
            << c.text << " / " << (c.format ? c.format : "null");
    EXPECT_EQ(ParseSliderValue(nullptr, "%d"), 0);
}

} // namespace
