// Display formats of numeric values: PString::FormatValue and PString::ParseFormattedValue.
//
// A display format is printf text with a few tokens of our own: "%.0p".."%.3p" show a value
// as percent (× 100), "%.Af" and its variants pick 2, 1 or 0 decimals by magnitude, "%.3Lf"
// and its variants are plain "%.3f". The tokens are rewritten into printf conversions first.
//
// The delicate part is handing the value to printf. A display format comes from option
// tables and preset data, and printf trusts its format to match the argument; a "%s" or a
// second conversion would read memory that was never passed. So the rewritten text is not
// handed to printf whole: each conversion is rendered on its own with an argument of exactly
// the type it asks for, and anything printf could misuse ("%s", "%n", "%p", "%c", '*'
// widths, unknown letters, widths or precisions beyond 999) is copied as plain text.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/FormatConversions.h"
#include "framework/PString.h"

namespace {

// The conversions that make a format an integer format, written exactly so. A width or
// padding ("%3d", "%02d") does not count.
constexpr const char* kIntegerConversions[] = {
    "%d", "%u", "%ld", "%lu", "%lld", "%llu", "%+d", "%+u", "%+ld", "%+lu", "%+lld", "%+llu",
};

constexpr const char* kPercentTokens[] = {"%.3p", "%.2p", "%.1p", "%.0p"};
constexpr const char* kPercentConversions[] = {"%.3f", "%.2f", "%.1f", "%.0f"};
constexpr const char* kAutomaticTokens[] = {"%.Af", "%.ALf", "%.AMf", "%.ANf"};
constexpr const char* kThreeDecimalTokens[] = {"%.3Lf", "%.3Mf", "%.3Nf"};

// A width or precision of more digits is no display format anyone wrote; taken as text it
// cannot make a damaged preset ask for a rendering of gigabytes.
constexpr size_t kMaximumFieldDigits = 3;

bool Contains(const PString& text, const char* pattern)
{
    return std::strstr(text.String(), pattern) != nullptr;
}

bool IsIntegerFormat(const PString& format)
{
    for (const char* conversion : kIntegerConversions) {
        if (Contains(format, conversion))
            return true;
    }
    return false;
}

bool HasPercentToken(const PString& format)
{
    for (const char* token : kPercentTokens) {
        if (Contains(format, token))
            return true;
    }
    return false;
}

const char* AutomaticPrecision(float value)
{
    if (std::isnan(value) || value >= 1000 || value <= -1000)
        return "%.0f";
    if (value >= 100 || value <= -100)
        return "%.1f";
    return "%.2f";
}

// Truncates towards zero; values beyond the 32-bit range saturate and a NaN gives 0, where a
// plain conversion would be undefined.
int32 TruncateToInt32(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32(value);
}

// The values a conversion may receive. Integer conversions get the integer: the 32-bit ones
// ("%d", "%ld", "%u", ...) as a 32-bit value, the "ll", 'j', 'z' and 't' ones as that value
// widened to 64 bits, so both print the same number. Floating conversions get the double.
struct FormatArguments {
    int32 integer;
    double real;
};

// Renders one conversion, `prefix` being its text from '%' up to its length letters, with
// `wide` telling whether those asked for 64 bits. False when the conversion is not one that
// can be given a value.
bool RenderConversion(PString& out, const PString& prefix, char conversion, bool wide,
                      const FormatArguments& arguments)
{
    PString spec = prefix;
    switch (conversion) {
    case 'd':
    case 'i':
        spec += wide ? "ll" : "";
        spec += conversion;
        if (wide)
            out += PString::Format(spec.String(), static_cast<long long>(arguments.integer));
        else
            out += PString::Format(spec.String(), static_cast<int>(arguments.integer));
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        spec += wide ? "ll" : "";
        spec += conversion;
        if (wide) {
            out += PString::Format(spec.String(),
                                   static_cast<unsigned long long>(int64(arguments.integer)));
        } else {
            out += PString::Format(spec.String(), static_cast<unsigned>(arguments.integer));
        }
        return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        spec += conversion;
        out += PString::Format(spec.String(), arguments.real);
        return true;
    default:
        return false;
    }
}


// Renders `format` as printf would with the single argument each conversion asks for.
PString RenderDisplayFormat(const PString& format, const FormatArguments& arguments)
{
    return RenderFormatConversions(
        format.String(), [&arguments](PString& out, const PString& prefix, char conversion,
                                      bool wide) {
            return RenderConversion(out, prefix, conversion, wide, arguments);
        });
}


}  // namespace

PString PString::FormatValue(const PString& format, float value)
{
    PString work = format;
    for (const char* token : kAutomaticTokens) {
        if (Contains(work, token))
            work = work.Replace(token, AutomaticPrecision(value));
    }
    for (const char* token : kThreeDecimalTokens)
        work.ReplaceAll(token, "%.3f");
    float factor = 1;
    for (size_t k = 0; k < sizeof(kPercentTokens) / sizeof(kPercentTokens[0]); k++) {
        if (Contains(work, kPercentTokens[k])) {
            work.ReplaceAll(kPercentTokens[k], kPercentConversions[k]);
            factor = 100;
        }
    }
    const float product = value * factor;

    FormatArguments arguments;
    arguments.integer = TruncateToInt32(product);
    // In an integer format every conversion shows the truncated value; elsewhere floating
    // conversions show the product and any integer conversion ("%02d") its truncation.
    arguments.real = IsIntegerFormat(work) ? double(arguments.integer) : double(product);
    return RenderDisplayFormat(work, arguments);
}

float PString::ParseFormattedValue(const char* text) const
{
    float value = text != nullptr ? float(std::atof(text)) : 0.0f;
    if (HasPercentToken(*this))
        value *= 0.01f;
    return value;
}

PString RenderFormatConversions(const char* text, const FormatConversionRenderer& render)
{
    PString out;
    if (text == nullptr)
        return out;
    size_t i = 0;
    while (text[i] != '\0') {
        if (text[i] != '%') {
            const size_t start = i;
            while (text[i] != '\0' && text[i] != '%')
                i++;
            out.AppendN(text + start, int32(i - start));
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // '%' flags width [.precision] [length] conversion
        const size_t start = i;
        size_t j = i + 1;
        while (text[j] != '\0' && std::strchr("-+ #0", text[j]) != nullptr)
            j++;
        size_t digits = 0;
        while (text[j] >= '0' && text[j] <= '9') {
            j++;
            digits++;
        }
        bool oversized = digits > kMaximumFieldDigits;
        if (text[j] == '.') {
            j++;
            digits = 0;
            while (text[j] >= '0' && text[j] <= '9') {
                j++;
                digits++;
            }
            oversized = oversized || digits > kMaximumFieldDigits;
        }
        const size_t lengthStart = j;
        while (text[j] != '\0' && std::strchr("hlLqjzt", text[j]) != nullptr)
            j++;
        const size_t lengthEnd = j;
        const char conversion = text[j];
        if (conversion == '\0') {
            out.AppendN(text + start, int32(j - start));    // a '%' cut off by the end
            i = j;
            continue;
        }
        const size_t specEnd = j + 1;
        bool wide = false;
        for (size_t k = lengthStart; k < lengthEnd; k++) {
            // A single 'l' is 32 bits in the formats as they were written ("%ld" and "%d"
            // print the same); "ll", 'j', 'q', 'z' and 't' are 64 bits.
            if (text[k] == 'j' || text[k] == 'q' || text[k] == 'z' || text[k] == 't' ||
                (text[k] == 'l' && k + 1 < lengthEnd && text[k + 1] == 'l'))
                wide = true;
        }
        PString prefix;
        prefix.AppendN(text + start, int32(lengthStart - start));
        if (oversized || !render(out, prefix, conversion, wide))
            out.AppendN(text + start, int32(specEnd - start));
        i = specEnd;
    }
    return out;
}
