// UIColor.h — colour values, their modifiers, 8-bit HSV, the widget blends and OKLCH.
//
// A colour value is one uint32:
//   0x01000000 and above   literal ARGB 0xAARRGGBB, straight alpha (so alpha is at least 1)
//   0x00000100..0x00FFFFFF colour id: bits 16-23 theme entry, bits 8-11 modifier,
//                          bits 0-7 amount; bits 12-15 unused
//   below 0x100            a plain value used as it is (numeric theme entries; 0 is
//                          transparent black)
// The colour manager resolves ids to ARGB; everything here works on resolved ARGB values.
#pragma once

#include "framework/Types.h"

constexpr uint32 kColorIDFirst = 0x00000100;
constexpr uint32 kLiteralColorFirst = 0x01000000;

constexpr bool IsLiteralColor(uint32 value)
{
    return value >= kLiteralColorFirst;
}
constexpr bool IsColorID(uint32 value)
{
    return value >= kColorIDFirst && value < kLiteralColorFirst;
}
constexpr uint32 ColorIDEntry(uint32 id)
{
    return (id >> 16) & 0xFF;
}
constexpr uint32 ColorIDModifier(uint32 id)
{
    return (id >> 8) & 0x0F;
}
constexpr uint32 ColorIDAmount(uint32 id)
{
    return id & 0xFF;
}
constexpr uint32 MakeColorID(uint32 entry, uint32 modifier, uint32 amount)
{
    return (entry & 0xFF) << 16 | (modifier & 0x0F) << 8 | (amount & 0xFF);
}

// The modifiers of a colour id, bits 8-11.
enum ColorModifier : uint32 {
    kModifierNone = 0,
    kModifierLighten = 1, // mixed with white by the amount
    kModifierDarken = 2,
    kModifierAlpha = 3, // alpha replaced by the amount
    kModifierAddSaturation = 4,
    kModifierSubtractSaturation = 5,
    kModifierSetSaturation = 6,
    kModifierLimitSaturation = 7,
    kModifierContrastByLuma = 8, // black when the luma exceeds the amount, else white
    kModifierContrastGrey = 9,   // a grey from one nibble of the amount
    kModifierShiftHue = 11,
    kModifierContrast = 12,      // black on light bases, white on dark ones
    kModifierContrastAlpha = 13, // as 12, with the amount as alpha
    kModifierKeepValue = 15,     // numeric entries (low 16 bits all ones) stay untouched
};

// (76 R + 152 G + 28 B) / 256; a colour is light when its luma exceeds 140.
int32 ColorLuma(uint32 argb);
bool IsLightColor(uint32 argb);

// The modifier arithmetic of a colour id: `modifierAndAmount` is the id's low 12 bits. This
// is what the colour manager's ApplyModifier runs; the base's alpha is kept unless the
// modifier sets it.
uint32 ApplyColorModifier(uint32 base, uint32 modifierAndAmount);

// Hue 0-255 for the whole circle (42.5 per sixth), saturation and value 0-255.
void RGBToHSV(uint8 red, uint8 green, uint8 blue, uint8& hue, uint8& saturation, uint8& value);
void HSVToRGB(uint8 hue, uint8 saturation, uint8 value, uint8& red, uint8& green, uint8& blue);

// HSV round trips; all keep the alpha.
uint32 AddSaturation(uint32 argb, int32 amount); // clamped to 0-255
uint32 SetSaturation(uint32 argb, int32 amount); // the low 8 bits of amount
uint32 ShiftHue(uint32 argb, int32 amount);      // modulo 256

// Overlay mixed over base by the overlay's alpha: (o a + b (256 - a)) / 256 per channel.
// BlendOver keeps the base's alpha; BlendWithAlpha too when alpha is -1, else takes the
// low 8 bits of alpha.
uint32 BlendOver(uint32 base, uint32 overlay);
uint32 BlendWithAlpha(uint32 base, uint32 overlay, int32 alpha);

// A colour in OKLCH: hue in degrees [0, 360), chroma, lightness (OKLab L) and alpha 0-1.
struct ui_hcl_color {
    float hue = 0;
    float chroma = 0;
    float lightness = 0;
    float alpha = 1;

    // Out-of-gamut colours are clipped per channel; every channel is truncated, so a round
    // trip may come back one below.
    uint32 ToARGB() const;
};

ui_hcl_color ARGBToHCL(uint32 argb);
