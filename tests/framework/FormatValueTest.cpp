#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/PString.h"

TEST(FormatValueTest, RendersTokensAndConversions)
{
    const struct {
        const char* format;
        float value;
        const char* expected;
    } cases[] = {
        {"%.0p", 0.5f, "50"},
        {"%.1p", 0.123f, "12.3"},
        {"%.2p", 0.5f, "50.00"},
        {"%.3p", 0.25f, "25.000"},
        {"Steps: %.0f %%", 40, "Steps: 40 %"},
        {"Quantize amount: %.0p %%", 0.75f, "Quantize amount: 75 %"},
        {"%.Af", 99.5f, "99.50"},
        {"%.Af", 100, "100.0"},
        {"%.Af", 999.96f, "1000.0"},
        {"%.Af", 1000, "1000"},
        {"%.Af", -150, "-150.0"},
        {"%.Af", -99.5f, "-99.50"},
        {"%.Af", -1000, "-1000"},
        {"Tempo %.ALf BPM", 120, "Tempo 120.0 BPM"},
        {"%.AMf / %.ANf", 5, "5.00 / 5.00"},
        {"%.Af", std::numeric_limits<float>::quiet_NaN(), "nan"},
        {"%.3Lf", 1.23456f, "1.235"},
        {"%.3Mf|%.3Nf", 2, "2.000|2.000"},
        {"Contour: %.1fx", 1.25f, "Contour: 1.2x"},
        {"%+d", -2.7f, "-2"},
        {"%+d", 3.9f, "+3"},
        {"%d", 0.99f, "0"},
        {"%lld", -3, "-3"},
        {"%llu", 7, "7"},
        {"%ld steps", 12.5f, "12 steps"},
        {"%.0p%d", 0.5f, "5050"},         // percent in an integer format: truncated product
        {"no conversion", 5, "no conversion"},
        {"", 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(PString::FormatValue(c.format, c.value).String(), c.expected);
    }
}

// Only the twelve conversions written exactly so make a format an integer format.
TEST(FormatValueTest, IntegerFormats)
{
    const char* integerFormats[] = {
        "%d", "%u", "%ld", "%lu", "%lld", "%llu", "%+d", "%+u", "%+ld", "%+lu", "%+lld", "%+llu",
    };
    for (const char* format : integerFormats) {
        SCOPED_TRACE(format);
        // A float conversion beside it shows the truncated value.
        PString withFloat;
        withFloat.SetTo(format);
        withFloat += " %.1f";
        PString rendered = PString::FormatValue(withFloat, 42.7f);
        EXPECT_TRUE(rendered.EndsWith("42 42.0")) << rendered.String();
    }
    EXPECT_STREQ(PString::FormatValue("%3d %.1f", 42.7f).String(), " 42 42.7");
}

// The 32-bit conversions and the "ll" ones print the same number, as they did when every
// integer was passed as one 64-bit argument and the 32-bit ones read its low half.
TEST(FormatValueTest, NegativeValuesInUnsignedConversions)
{
    EXPECT_STREQ(PString::FormatValue("%u", -2).String(), "4294967294");
    EXPECT_STREQ(PString::FormatValue("%lu", -2).String(), "4294967294");
    EXPECT_STREQ(PString::FormatValue("%llu", -2).String(), "18446744073709551614");
    EXPECT_STREQ(PString::FormatValue("%lld", -2).String(), "-2");
}

// printf must never see a conversion it would feed from memory that was not passed.
TEST(FormatValueTest, UnsafeConversionsStayText)
{
    const struct {
        const char* format;
        float value;
        const char* expected;
    } cases[] = {
        {"%s", 1, "%s"},
        {"%n value %d", 1, "%n value 1"},
        {"%p", 1, "%p"},
        {"%*d", 3, "%*d"},
        {"%.*f", 3, "%.*f"},
        {"%c", 65, "%c"},
        {"%d and %d", 7, "7 and 7"},
        {"%.1f then %.2f", 1.5f, "1.5 then 1.50"},
        {"trailing %", 1, "trailing %"},
        {"%", 1, "%"},
        {"%l", 1, "%l"},
        {"%q", 1, "%q"},
        {"100%%", 1, "100%"},
        {"%02d", 5.6f, "05"},
        {"%999d", 1, nullptr},
        {"%1000d|%.1000f", 1, "%1000d|%.1000f"},
        {"%x", 255, "ff"},
        {"%lld", std::numeric_limits<float>::infinity(), "2147483647"},
        {"%d", -1e20f, "-2147483648"},
        {"%d", std::numeric_limits<float>::quiet_NaN(), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const PString rendered = PString::FormatValue(c.format, c.value);
        if (c.expected != nullptr)
            EXPECT_STREQ(rendered.String(), c.expected);
        else
            EXPECT_EQ(rendered.Length(), 999);
    }
}

TEST(FormatValueTest, ParseFormattedValue)
{
    const struct {
        const char* format;
        const char* text;
        float expected;
    } cases[] = {
        {"%.2p", "25", 0.25f},
        {"%.0p %%", " 50 %", 0.5f},
        {"%.1f", "25", 25},
        {"%.1f", "abc", 0},
        {"%.1f", "", 0},
        {"%.1f", nullptr, 0},
        {"%.Af", "  -12.5xyz", -12.5f},
        {"%d", "1e2", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_FLOAT_EQ(PString(c.format).ParseFormattedValue(c.text), c.expected);
    }
}

TEST(FormatValueTest, PercentRoundTrip)
{
    PString format("%.1p %%");
    PString shown = PString::FormatValue(format, 0.375f);
    EXPECT_STREQ(shown.String(), "37.5 %");
    EXPECT_FLOAT_EQ(format.ParseFormattedValue(shown.String()), 0.375f);
}
