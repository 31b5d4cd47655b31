#include "ui/core/UIColor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

uint32 Grey(uint32 level)
{
    return 0xFF000000 | level << 16 | level << 8 | level;
}

} // namespace

TEST(UIColorTest, ValueRanges)
{
    EXPECT_TRUE(IsLiteralColor(0x01000000));
    EXPECT_FALSE(IsLiteralColor(0x00FFFFFF));
    EXPECT_TRUE(IsColorID(0xEE0000));
    EXPECT_TRUE(IsColorID(0x100));
    EXPECT_FALSE(IsColorID(0xFF));
    EXPECT_EQ(ColorIDEntry(0x87FFFF), 0x87u);
    EXPECT_EQ(ColorIDModifier(0x87F1FF), 1u); // bits 12-15 are not part of the modifier
    EXPECT_EQ(ColorIDAmount(0x8713A4), 0xA4u);
    EXPECT_EQ(MakeColorID(0xEE, 3, 0x80), 0xEE0380u);
}

TEST(UIColorTest, LumaAndLightness)
{
    EXPECT_EQ(ColorLuma(Grey(140)), 140);
    EXPECT_FALSE(IsLightColor(Grey(140)));
    EXPECT_TRUE(IsLightColor(Grey(141)));
    EXPECT_EQ(ColorLuma(0xFFFF0000), 75); // 76 * 255 / 256
}

TEST(UIColorTest, Modifiers)
{
    const struct {
        const char* name;
        uint32 base;
        uint32 modifier;
        uint32 expected;
    } cases[] = {
        {"0 ignores the amount", 0xFF123456, 0x0FF, 0xFF123456},
        {"1 lightens", 0xFF1F1F1F, 0x134, 0xFF4C4C4C},
        {"1 by 0", 0x80102030, 0x100, 0x80102030},
        {"2 darkens", 0xFF808080, 0x280, 0xFF404040},
        {"2 by 255", 0xFFFFFFFF, 0x2FF, 0xFF000000},
        {"3 alpha 0 keeps the colour", 0xFF123456, 0x300, 0x00123456},
        {"3 alpha", 0xFF123456, 0x37F, 0x7F123456},
        {"8 luma above", Grey(200), 0x880, 0xFF000000},
        {"8 luma not above", Grey(128), 0x880, 0xFFFFFFFF},
        {"9 light base", Grey(200), 0x9A3, 0xFF333333},
        {"9 dark base", Grey(20), 0x9A3, 0xFFAAAAAA},
        {"10 unchanged", 0x12345678, 0xA55, 0x12345678},
        {"12 grey 140 is dark", Grey(140), 0xC00, 0xFFFFFFFF},
        {"12 grey 141 is light", Grey(141), 0xC00, 0xFF000000},
        {"13 light", 0xFFFFFFFF, 0xD40, 0x40000000},
        {"13 dark", 0xFF000000, 0xD40, 0x40FFFFFF},
        {"14 unchanged", 0x80FF00FF, 0xE12, 0x80FF00FF},
        {"15 numeric entries untouched", 0x05, 0xFFF, 0x05},
        {"6 saturation 0 makes grey", 0xFFFF0000, 0x600, 0xFFFFFFFF},
        {"4 keeps full saturation", 0xFFFF0000, 0x440, 0xFFFF0000},
        {"5 all the way", 0x80FF0000, 0x5FF, 0x80FFFFFF},
        {"7 limits", 0xFFFF0000, 0x700, 0xFFFFFFFF},
        {"7 already below", 0xFF808080, 0x710, 0xFF808080},
        {"11 red to hue 85 is green", 0xFFFF0000, 0xB55, 0xFF00FF00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplyColorModifier(c.base, c.modifier), c.expected)
            << std::hex << ApplyColorModifier(c.base, c.modifier);
    }
}

TEST(UIColorTest, RGBToHSV)
{
    const struct {
        uint8 r, g, b, h, s, v;
    } cases[] = {
        {255, 0, 0, 0, 255, 255},    {0, 0, 255, 170, 255, 255}, {0, 255, 0, 85, 255, 255},
        {0, 0, 0, 0, 0, 0},          {128, 128, 128, 0, 0, 128}, {255, 0, 1, 254, 255, 255},
        {255, 255, 0, 42, 255, 255}, {100, 50, 50, 0, 127, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        uint8 h, s, v;
        RGBToHSV(c.r, c.g, c.b, h, s, v);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(v, c.v);
    }
}

TEST(UIColorTest, HSVToRGBSectors)
{
    uint8 r, g, b;
    HSVToRGB(0, 0, 77, r, g, b);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(g, 77);
    EXPECT_EQ(b, 77);
    // Hue 255 is sector 6, which gives what sector 0 gives at hue 0.
    uint8 r0, g0, b0;
    HSVToRGB(255, 200, 180, r, g, b);
    HSVToRGB(0, 200, 180, r0, g0, b0);
    EXPECT_EQ(r, r0);
    EXPECT_EQ(g, g0);
    EXPECT_EQ(b, b0);
    HSVToRGB(170, 255, 255, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
}

TEST(UIColorTest, HSVRoundTripStaysClose)
{
    // Truncation on both ways: every colour comes back within a few steps per channel.
    int32 worst = 0;
    for (uint32 r = 0; r < 256; r += 5)
        for (uint32 g = 0; g < 256; g += 7)
            for (uint32 b = 0; b < 256; b += 3) {
                uint8 h, s, v, r2, g2, b2;
                RGBToHSV(uint8(r), uint8(g), uint8(b), h, s, v);
                HSVToRGB(h, s, v, r2, g2, b2);
                worst = std::max({worst, std::abs(int32(r) - r2), std::abs(int32(g) - g2),
                                  std::abs(int32(b) - b2)});
            }
    EXPECT_LE(worst, 8);
}

TEST(UIColorTest, SaturationAndHueFunctionsKeepAlpha)
{
    EXPECT_EQ(SetSaturation(0x40FF0000, 0x100), 0x40FFFFFF); // low 8 bits: 0
    EXPECT_EQ(AddSaturation(0x40808080, -10) >> 24, 0x40u);
    EXPECT_EQ(AddSaturation(0x40FF8080, 1000), 0x40FF0000u); // clamped at 255
    const uint32 colour = 0x7F3366CC;
    uint8 h, s, v, r, g, b;
    RGBToHSV(0x33, 0x66, 0xCC, h, s, v);
    HSVToRGB(h, s, v, r, g, b);
    const uint32 roundTrip = 0x7F000000u | uint32(r) << 16 | uint32(g) << 8 | b;
    EXPECT_EQ(ShiftHue(colour, 256), roundTrip);
    EXPECT_EQ(ShiftHue(colour, 0), roundTrip);
    EXPECT_EQ(ShiftHue(colour, -256), roundTrip);
}

TEST(UIColorTest, Blends)
{
    EXPECT_EQ(BlendOver(0x80000000, 0x00FFFFFF), 0x80000000u); // transparent overlay
    // Opaque overlay: (255 * 255 + 0) / 256 = 254.
    EXPECT_EQ(BlendOver(0x80000000, 0xFFFFFFFF), 0x80FEFEFEu);
    EXPECT_EQ(BlendOver(0xFF102030, 0x80F0E0D0), 0xFF808080u); // halfway
    EXPECT_EQ(BlendWithAlpha(0x80000000, 0xFFFFFFFF, -1), 0x80FEFEFEu);
    EXPECT_EQ(BlendWithAlpha(0x80000000, 0xFFFFFFFF, 0x1C0), 0xC0FEFEFEu);
}

TEST(UIColorTest, OKLCHOfWhiteBlackAndPrimaries)
{
    const ui_hcl_color white = ARGBToHCL(0xFFFFFFFF);
    EXPECT_NEAR(white.lightness, 1.0f, 1e-4f);
    EXPECT_NEAR(white.chroma, 0.0f, 1e-4f);
    EXPECT_EQ(white.alpha, 1.0f);
    const uint32 back = white.ToARGB();
    EXPECT_EQ(back >> 24, 255u);
    for (int32 shift = 0; shift < 24; shift += 8)
        EXPECT_GE((back >> shift) & 0xFF, 254u);

    const ui_hcl_color black = ARGBToHCL(0x00000000);
    EXPECT_NEAR(black.lightness, 0, 1e-6f);
    EXPECT_EQ(black.alpha, 0.0f);
    EXPECT_EQ(black.ToARGB(), 0x00000000u);

    // The published OKLab values of sRGB red: L 0.628, C 0.2577, h 29.23.
    const ui_hcl_color red = ARGBToHCL(0xFFFF0000);
    EXPECT_NEAR(red.lightness, 0.6280, 2e-3f);
    EXPECT_NEAR(red.chroma, 0.2577, 2e-3f);
    EXPECT_NEAR(red.hue, 29.23, 0.1);
    EXPECT_GE(red.hue, 0.0f);
    const ui_hcl_color blue = ARGBToHCL(0xFF0000FF);
    EXPECT_NEAR(blue.hue, 264.05, 0.1);
}

TEST(UIColorTest, OKLCHRoundTripAndGamutClipping)
{
    int32 worst = 0;
    for (uint32 r = 0; r < 256; r += 15)
        for (uint32 g = 0; g < 256; g += 15)
            for (uint32 b = 0; b < 256; b += 15) {
                const uint32 colour = 0xFF000000 | r << 16 | g << 8 | b;
                const uint32 back = ARGBToHCL(colour).ToARGB();
                for (int32 shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int32((colour >> shift) & 0xFF) -
                                                     int32((back >> shift) & 0xFF)));
            }
    EXPECT_LE(worst, 1); // truncation costs at most one step

    // Far outside the gamut every channel is clipped, not mapped, and stays a byte.
    const ui_hcl_color wild{123.0f, 5.0f, 0.7f, 2.0f};
    const uint32 clipped = wild.ToARGB();
    EXPECT_EQ(clipped >> 24, 255u);
    const ui_hcl_color nan{std::nanf(""), 0.1f, 0.5f, 0.5f};
    EXPECT_EQ(nan.ToARGB() >> 24, 127u);
}
