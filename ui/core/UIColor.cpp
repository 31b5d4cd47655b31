// Colour modifiers, the byte HSV model, the two widget blends and OKLCH. The results are
// compared with stored themes and screenshots, so the arithmetic is fixed to the last bit:
// integer divisions where the modifiers use them, single-precision floats with truncation in
// the HSV conversions, and truncation (not rounding) at the end of the OKLCH conversion.
#include "ui/core/UIColor.h"

#include <cmath>

namespace {

constexpr uint32 kOpaqueBlack = 0xFF000000;
constexpr uint32 kOpaqueWhite = 0xFFFFFFFF;

uint32 Alpha(uint32 argb)
{
    return argb >> 24;
}
uint32 Red(uint32 argb)
{
    return (argb >> 16) & 0xFF;
}
uint32 Green(uint32 argb)
{
    return (argb >> 8) & 0xFF;
}
uint32 Blue(uint32 argb)
{
    return argb & 0xFF;
}

uint32 Pack(uint32 alpha, uint32 red, uint32 green, uint32 blue)
{
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// Converts to HSV, lets `change` edit the three bytes, converts back; alpha kept.
template <typename Change> uint32 ChangeHSV(uint32 argb, Change change)
{
    uint8 hue, saturation, value;
    RGBToHSV(uint8(Red(argb)), uint8(Green(argb)), uint8(Blue(argb)), hue, saturation, value);
    change(hue, saturation, value);
    uint8 red, green, blue;
    HSVToRGB(hue, saturation, value, red, green, blue);
    return Pack(Alpha(argb), red, green, blue);
}

uint8 ClampByte(int32 value)
{
    return uint8(value < 0 ? 0 : value > 255 ? 255 : value);
}

// OKLab works on linear light; these are the sRGB transfer function and its inverse.
float Linearize(float encoded)
{
    return encoded < 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

float Encode(float linear)
{
    return linear < 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}

// 0 for values <= 0 (NaN included, so the byte conversion below stays defined), 1 for >= 1.
float ClampUnit(float value)
{
    if (!(value > 0))
        return 0;
    return value >= 1 ? 1 : value;
}

} // namespace

int32 ColorLuma(uint32 argb)
{
    return int32((76 * Red(argb) + 152 * Green(argb) + 28 * Blue(argb)) / 256);
}

bool IsLightColor(uint32 argb)
{
    return ColorLuma(argb) > 140;
}

uint32 ApplyColorModifier(uint32 base, uint32 modifierAndAmount)
{
    const uint32 amount = modifierAndAmount & 0xFF;
    const uint32 alpha = Alpha(base);
    switch ((modifierAndAmount >> 8) & 0x0F) {
    case kModifierLighten:
        return Pack(alpha, (255 * amount + Red(base) * (256 - amount)) / 256,
                    (255 * amount + Green(base) * (256 - amount)) / 256,
                    (255 * amount + Blue(base) * (256 - amount)) / 256);
    case kModifierDarken:
        return Pack(alpha, Red(base) * (256 - amount) / 256, Green(base) * (256 - amount) / 256,
                    Blue(base) * (256 - amount) / 256);
    case kModifierAlpha:
        return (base & 0x00FFFFFF) | amount << 24;
    case kModifierAddSaturation:
        return AddSaturation(base, int32(amount));
    case kModifierSubtractSaturation:
        return AddSaturation(base, -int32(amount));
    case kModifierSetSaturation:
        return SetSaturation(base, int32(amount));
    case kModifierLimitSaturation:
        return ChangeHSV(base, [amount](uint8&, uint8& saturation, uint8&) {
            if (saturation > amount)
                saturation = uint8(amount);
        });
    case kModifierContrastByLuma:
        return ColorLuma(base) > int32(amount) ? kOpaqueBlack : kOpaqueWhite;
    case kModifierContrastGrey: {
        const uint32 level = (IsLightColor(base) ? amount & 0x0F : amount >> 4) * 0x11;
        return Pack(255, level, level, level);
    }
    case kModifierShiftHue:
        return ShiftHue(base, int32(amount));
    case kModifierContrast:
        return IsLightColor(base) ? kOpaqueBlack : kOpaqueWhite;
    case kModifierContrastAlpha:
        return amount << 24 | (IsLightColor(base) ? 0x000000 : 0xFFFFFF);
    default: // 0, 10, 14 and 15 leave the base as it is
        return base;
    }
}

void RGBToHSV(uint8 red, uint8 green, uint8 blue, uint8& hue, uint8& saturation, uint8& value)
{
    const int32 maximum = red > green ? (red > blue ? red : blue) : (green > blue ? green : blue);
    const int32 minimum = red < green ? (red < blue ? red : blue) : (green < blue ? green : blue);
    value = uint8(maximum);
    hue = 0;
    saturation = 0;
    if (maximum == 0)
        return;
    saturation = uint8(float(maximum - minimum) * 255.0f / float(maximum));
    if (saturation == 0)
        return;
    const float delta = float(maximum - minimum);
    float sextant;
    if (red == maximum)
        sextant = float(green - blue) / delta;
    else if (green == maximum)
        sextant = float(blue - red) / delta + 2.0f;
    else
        sextant = float(red - green) / delta + 4.0f;
    float scaled = sextant * 42.5f;
    if (scaled < 0)
        scaled += 255.0f;
    if (scaled > 255.0f)
        scaled -= 255.0f;
    hue = uint8(scaled);
}

void HSVToRGB(uint8 hue, uint8 saturation, uint8 value, uint8& red, uint8& green, uint8& blue)
{
    if (saturation == 0) {
        red = green = blue = value;
        return;
    }
    const float position = float(hue) * 6.0f / 255.0f;
    const int32 sector = int32(position);
    const float fraction = position - float(sector);
    const float v = float(value) / 255.0f;
    const float s = float(saturation) / 255.0f;
    const uint8 p = uint8((1.0f - s) * v * 255.0f);
    const uint8 q = uint8((1.0f - fraction * s) * v * 255.0f);
    const uint8 t = uint8((1.0f - (1.0f - fraction) * s) * v * 255.0f);
    switch (sector) {
    case 1:
        red = q, green = value, blue = p;
        break;
    case 2:
        red = p, green = value, blue = t;
        break;
    case 3:
        red = p, green = q, blue = value;
        break;
    case 4:
        red = t, green = p, blue = value;
        break;
    case 5:
        red = value, green = p, blue = q;
        break;
    default:
        red = value, green = t, blue = p;
        break; // sectors 0 and 6 (hue 255)
    }
}

uint32 AddSaturation(uint32 argb, int32 amount)
{
    return ChangeHSV(argb, [amount](uint8&, uint8& saturation, uint8&) {
        saturation = ClampByte(int32(saturation) + amount);
    });
}

uint32 SetSaturation(uint32 argb, int32 amount)
{
    return ChangeHSV(
        argb, [amount](uint8&, uint8& saturation, uint8&) { saturation = uint8(amount & 0xFF); });
}

uint32 ShiftHue(uint32 argb, int32 amount)
{
    return ChangeHSV(
        argb, [amount](uint8& hue, uint8&, uint8&) { hue = uint8((int32(hue) + amount) & 0xFF); });
}

uint32 BlendOver(uint32 base, uint32 overlay)
{
    return BlendWithAlpha(base, overlay, -1);
}

uint32 BlendWithAlpha(uint32 base, uint32 overlay, int32 alpha)
{
    const uint32 a = Alpha(overlay);
    const uint32 red = (Red(overlay) * a + Red(base) * (256 - a)) / 256;
    const uint32 green = (Green(overlay) * a + Green(base) * (256 - a)) / 256;
    const uint32 blue = (Blue(overlay) * a + Blue(base) * (256 - a)) / 256;
    return Pack(alpha == -1 ? Alpha(base) : uint32(alpha) & 0xFF, red, green, blue);
}

uint32 ui_hcl_color::ToARGB() const
{
    const float radians = hue * 0.017453294f;
    const float a = chroma * std::cos(radians);
    const float b = chroma * std::sin(radians);

    const float lCube = lightness + 0.3963377774f * a + 0.2158037573f * b;
    const float mCube = lightness - 0.1055613458f * a - 0.0638541728f * b;
    const float sCube = lightness - 0.0894841775f * a - 1.2914855480f * b;
    const float l = lCube * lCube * lCube;
    const float m = mCube * mCube * mCube;
    const float s = sCube * sCube * sCube;

    const float linear[3] = {
        4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
        -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
        -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s,
    };
    uint32 channels[3];
    for (int32 i = 0; i < 3; i++) {
        const float clamped = ClampUnit(linear[i]);
        // Encode may land a hair outside 0-1; clamp again so the byte stays a byte.
        channels[i] = uint32(ClampUnit(Encode(clamped)) * 255.0f);
    }
    return Pack(uint32(ClampUnit(alpha) * 255.0f), channels[0], channels[1], channels[2]);
}

ui_hcl_color ARGBToHCL(uint32 argb)
{
    const float r = Linearize(ClampUnit(float(Red(argb)) * 0.003921569f));
    const float g = Linearize(ClampUnit(float(Green(argb)) * 0.003921569f));
    const float b = Linearize(ClampUnit(float(Blue(argb)) * 0.003921569f));

    const float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
    const float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
    const float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);

    const float labL = 0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s;
    const float labA = 1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s;
    const float labB = 0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s;

    ui_hcl_color color;
    color.hue = std::atan2(labB, labA) * 57.29577951f;
    if (color.hue < 0)
        color.hue += 360.0f;
    if (color.hue >= 360.0f) // a tiny negative angle plus 360 rounds up to 360
        color.hue -= 360.0f;
    color.chroma = std::sqrt(labA * labA + labB * labB);
    color.lightness = labL;
    color.alpha = float(Alpha(argb)) / 255.0f;
    return color;
}
