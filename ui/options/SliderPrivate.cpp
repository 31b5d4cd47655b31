// Helpers the option slider and the value slider share.
#include "ui/options/SliderPrivate.h"

#include <cmath>
#include <cstring>

#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"

namespace slider_private {

namespace {
// Small stateless helpers that turn settings, labels and format strings into what the sliders
// draw, measure and report. Colours and the corner radius are looked up in the colour manager by
// id, and text widths come from the font manager when there is one.
constexpr uint32 kSliderRoundingId = 0x870000; // number entry "Slider corner rounding"
constexpr float kDefaultRadius = 5;
constexpr float kTypedEntryWidth = 64;
} // namespace

uint32 ColorOf(uint32 value, uint32 fallback)
{
    // A value with a non-zero top byte is already a colour: 0xFF336699 comes back unchanged, while
    // 0x00870000 would be looked up as an id.
    if (value >= 0x01000000)
        return value;
    return UIColorManager::Resolve(value, fallback);
}

float CornerRadius()
{
    const uint32 radius = UIColorManager::Resolve(kSliderRoundingId, uint32(kDefaultRadius));
    // The entry is a plain number that could hold anything, so a radius above 64 gives 5 instead.
    return radius <= 64 ? float(radius) : kDefaultRadius;
}

PString UpperCase(const char* text)
{
    PString out;
    if (text == nullptr)
        return out;
    // Only a to z change, so the bytes of UTF-8 characters outside ASCII pass through intact.
    for (const char* at = text; *at != '\0'; at++)
        out += *at >= 'a' && *at <= 'z' ? char(*at - 'a' + 'A') : *at;
    return out;
}

int32 TextWidth(const char* text, PFont* font)
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr || text == nullptr || text[0] == '\0')
        return 0;
    int32 width = 0;
    int32 height = 0;
    fonts->GetStringWidth(text, &width, &height, font);
    return width;
}

// The ends may come in either order: 12 between 10 and 0 gives 10. NaN fails the first comparison
// and gives the lower end.
float ClampToEnds(float v, float minimum, float maximum)
{
    const float low = minimum < maximum ? minimum : maximum;
    const float high = minimum < maximum ? maximum : minimum;
    return v >= low ? (v < high ? v : high) : low;
}

float ReportedValue(float value, const PString& displayFormat)
{
    if (std::strstr(displayFormat.String(), "%.0f") != nullptr)
        return std::floor(value + 0.5f);
    return value;
}

float Clamp01(float p)
{
    // NaN would fail both comparisons below and be returned as it is.
    if (std::isnan(p))
        return 0;
    return p < 0 ? 0 : (p > 1 ? 1 : p);
}

PString LabelledFormat(const char* label, const char* format)
{
    PString out;
    if (label != nullptr && label[0] != '\0') {
        for (const char* at = label; *at != '\0'; at++) {
            // The result is used as a format, so a percent sign in the label is doubled: "Mix %"
            // with "%.1f" gives "Mix %%: %.1f".
            if (*at == '%')
                out += '%';
            out += *at;
        }
        const char last = label[std::strlen(label) - 1];
        if (last == ':')
            out += " ";
        else if (last != ' ')
            out += ": ";
    }
    if (format != nullptr)
        out += format;
    return out;
}

PRect TypedEntryBox(const PRect& frame)
{
    // The box is 4 lower than the frame but at least 1 high, and its fixed width may exceed a
    // narrow frame.
    const float height = std::fmax(frame.Height() - 4, 1.0f);
    const float centre = (frame.left + frame.right) * 0.5f;
    const float middle = (frame.top + frame.bottom) * 0.5f;
    return PRect{centre - kTypedEntryWidth * 0.5f, middle - height * 0.5f,
                 centre + kTypedEntryWidth * 0.5f, middle + height * 0.5f};
}

// Doubles the first real conversion, stepping over "%%". If conversionCharacters covers ".1f",
// "Gain: %.1f dB" becomes "Gain: %.1f-%.1f dB", which takes two values. A format without a
// conversion comes back unchanged.
PString RangeFormatOf(const PString& format, const char* conversionCharacters)
{
    const char* text = format.String();
    const char* at = text;
    while ((at = std::strchr(at, '%')) != nullptr && at[1] == '%')
        at += 2;
    if (at == nullptr)
        return format;
    const size_t length = 1 + std::strspn(at + 1, conversionCharacters);
    PString conversion;
    conversion.AppendN(at, int32(length));
    PString out;
    out.AppendN(text, int32(at - text));
    out += conversion;
    out += "-";
    out += conversion;
    out += at + length;
    return out;
}

} // namespace slider_private
