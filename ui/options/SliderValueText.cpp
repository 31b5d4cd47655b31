// Slider value texts: the display tokens, the note-name tables and a format renderer of our
// own.
//
// The delicate part is the renderer. A display format can come from a stored parameter
// record, so it is outside data; printf would trust it to match its arguments, and a stray
// "%s" or a second conversion would read what was never passed. RenderFormat walks the format
// itself: each conversion takes the next argument only when the argument is of the kind the
// conversion asks for (text for 's', a number for the numeric letters), is rendered alone with
// that one argument, and everything else ("%n", "%p", "%c", '*' widths, widths or precisions
// of more than three digits, conversions without an argument left) is copied as plain text.
// No fixed buffer is involved, so a format of any length is safe.
#include "ui/options/SliderValueText.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "framework/FormatConversions.h"

namespace {

constexpr const char* kSharpNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
constexpr const char* kFlatNames[12] = {"C",  "Db", "D",  "Eb", "E",  "F",
                                        "Gb", "G",  "Ab", "A",  "Bb", "B"};

struct NoteTables {
    char sharp[128][12];
    char flat[128][12];
};

NoteTables MakeNoteTables()
{
    NoteTables tables{};
    for (int32 note = 0; note < 128; note++) {
        const int32 octave = note / 12 - 1;
        std::snprintf(tables.sharp[note], sizeof(tables.sharp[note]), "%s%d",
                      kSharpNames[note % 12], int(octave));
        std::snprintf(tables.flat[note], sizeof(tables.flat[note]), "%s%d",
                      kFlatNames[note % 12], int(octave));
    }
    return tables;
}

const NoteTables& Notes()
{
    static const NoteTables tables = MakeNoteTables();
    return tables;
}

// ---- the renderer ----

struct Argument {
    enum Kind { kNone, kText, kNumber } kind = kNone;
    const char* text = nullptr;
    double number = 0;
};

// Truncates toward zero to 32 bits; beyond the range saturates and NaN gives 0.
int32 TruncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32(value);
}

int16 TruncateToInt16(double value)
{
    return int16(uint16(uint32(TruncateToInt32(value)))); // keeps the low 16 bits
}

// Renders one conversion: `spec` is its text from '%' through flags, width and precision.
bool RenderConversion(PString& out, const PString& spec, char conversion, const Argument& arg)
{
    PString format = spec;
    switch (conversion) {
    case 'd':
    case 'i':
        if (arg.kind != Argument::kNumber)
            return false;
        format += "lld";
        out += PString::Format(format.String(), static_cast<long long>(TruncateToInt32(arg.number)));
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        if (arg.kind != Argument::kNumber)
            return false;
        format += "ll";
        format += conversion;
        out += PString::Format(format.String(),
                               static_cast<unsigned long long>(uint32(TruncateToInt32(arg.number))));
        return true;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        if (arg.kind != Argument::kNumber)
            return false;
        format += conversion;
        out += PString::Format(format.String(), arg.number);
        return true;
    case 's':
        if (arg.kind != Argument::kText)
            return false;
        format += 's';
        out += PString::Format(format.String(), arg.text != nullptr ? arg.text : "");
        return true;
    default:
        return false;
    }
}

// Each conversion takes the next argument when that is of the kind it asks for.
PString RenderFormat(const char* text, const Argument* arguments, int32 count)
{
    int32 next = 0;
    return RenderFormatConversions(
        text, [&](PString& out, const PString& prefix, char conversion, bool) {
            if (next >= count || !RenderConversion(out, prefix, conversion, arguments[next]))
                return false;
            next++;
            return true;
        });
}

Argument Number(double value)
{
    Argument argument;
    argument.kind = Argument::kNumber;
    argument.number = value;
    return argument;
}

Argument Text(const char* text)
{
    Argument argument;
    argument.kind = Argument::kText;
    argument.text = text;
    return argument;
}

bool Contains(const char* text, const char* token)
{
    return std::strstr(text, token) != nullptr;
}

// `format` with its first `times` occurrences of `token` replaced.
PString ReplaceFirst(const char* format, const char* token, const char* replacement, int32 times)
{
    PString out;
    const size_t tokenLength = std::strlen(token);
    const char* at = format;
    for (int32 n = 0; n < times; n++) {
        const char* found = std::strstr(at, token);
        if (found == nullptr)
            break;
        out.AppendN(at, int32(found - at));
        out += replacement;
        at = found + tokenLength;
    }
    out += at;
    return out;
}

// The C library's reading of a leading decimal number, finite and within float range.
double ReadNumber(const char* text)
{
    if (text == nullptr)
        return 0;
    errno = 0;
    const double value = std::strtod(text, nullptr);
    if (std::isnan(value))
        return 0;
    if (std::isinf(value) && errno != ERANGE)
        return 0; // a typed "inf"
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return value;
}

float ToFloat(double value)
{
    if (std::isnan(value))
        return 0;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return float(value);
}

} // namespace

const char* SliderNoteName(int32 note)
{
    return Notes().sharp[note & 127];
}

PString BeatsText(int32 eighths, bool withUnit)
{
    static constexpr const char* kFractions[8] = {"",     " 1/8", " 1/4", " 3/8",
                                                  " 1/2", " 5/8", " 3/4", " 7/8"};
    PString text;
    if (eighths == 0) {
        text = "0";
    } else {
        const int32 whole = eighths >> 3;
        if (whole != 0)
            text = PString::Format("%d", int(whole));
        text += kFractions[eighths & 7];
    }
    if (withUnit)
        text += eighths == 0 || eighths > 8 ? " beats" : " beat";
    return text;
}

PString FormatSliderValue(const char* format, float value)
{
    if (format == nullptr)
        return PString();
    const double v = value;
    if (Contains(format, "%s")) {
        const Argument argument = Text(SliderNoteName(TruncateToInt32(v)));
        return RenderFormat(format, &argument, 1);
    }
    PString work;
    Argument argument = Number(v);
    if (Contains(format, "%8s") || Contains(format, "%8S")) {
        const bool withUnit = Contains(format, "%8s");
        work = ReplaceFirst(format, withUnit ? "%8s" : "%8S", "%s", 1);
        const PString beats = BeatsText(TruncateToInt16(v), withUnit);
        argument = Text(beats.String());
        return RenderFormat(work.String(), &argument, 1);
    }
    const int32 integer = TruncateToInt32(v);
    if (Contains(format, "%16S")) {
        work = ReplaceFirst(format, "%16S", "%d/16", 1);
        argument = Number(integer >> 6);
    } else if (Contains(format, "%32S")) {
        work = ReplaceFirst(format, "%32S", "%d/32", 1);
        argument = Number(integer >> 5);
    } else if (Contains(format, "%+16S")) {
        work = ReplaceFirst(format, "%+16S", "%+d/16", 1);
        argument = Number(integer >> 6);
    } else if (Contains(format, "%+32S")) {
        work = ReplaceFirst(format, "%+32S", "%+d/32", 1);
        argument = Number(integer >> 5);
    } else if (Contains(format, "%4B")) {
        work = ReplaceFirst(format, "%4B", "%.2f", 1);
        argument = Number(TruncateToInt16(v) * 0.25);
    } else if (Contains(format, "%0F")) {
        work = ReplaceFirst(format, "%0F", "%.0f", 1);
        argument = Number(v * 100);
    } else if (Contains(format, "%1F")) {
        work = ReplaceFirst(format, "%1F", "%.1f", 1);
        argument = Number(v * 100);
    } else if (Contains(format, "%0R")) {
        work = ReplaceFirst(format, "%0R", "%.0f", 1);
        argument = Number((1 - v) * 100);
    } else if (Contains(format, "%.0f")) {
        work = format;
        argument = Number(std::floor(v + 0.5));
    } else if (Contains(format, "%0dB")) {
        // "-" and U+221E in UTF-8, four bytes like the token
        work = ReplaceFirst(format, "%0dB", v > -60 ? "%.1f" : "-\xE2\x88\x9E", 1);
    } else {
        work = format;
    }
    return RenderFormat(work.String(), &argument, 1);
}

PString FormatSliderRange(const char* format, float first, float second)
{
    if (format == nullptr)
        return PString();
    const double a = first;
    const double b = second;
    Argument arguments[2] = {Number(a), Number(b)};
    if (Contains(format, "%s")) {
        arguments[0] = Text(SliderNoteName(TruncateToInt32(a)));
        arguments[1] = Text(SliderNoteName(TruncateToInt32(b)));
        return RenderFormat(format, arguments, 2);
    }
    if (Contains(format, "%8s") || Contains(format, "%8S")) {
        const bool withUnit = Contains(format, "%8s");
        const PString work = ReplaceFirst(format, withUnit ? "%8s" : "%8S", "%s", 2);
        const PString secondText = BeatsText(TruncateToInt16(b), withUnit);
        const PString firstText = BeatsText(TruncateToInt16(a), withUnit);
        arguments[0] = Text(firstText.String());
        arguments[1] = Text(secondText.String());
        return RenderFormat(work.String(), arguments, 2);
    }
    PString work;
    if (Contains(format, "%4B")) {
        work = ReplaceFirst(format, "%4B", "%.2f", 2);
        arguments[0] = Number(TruncateToInt16(a) * 0.25);
        arguments[1] = Number(TruncateToInt16(b) * 0.25);
    } else if (Contains(format, "%0F")) {
        work = ReplaceFirst(format, "%0F", "%.0f", 2);
        arguments[0] = Number(a * 100);
        arguments[1] = Number(b * 100);
    } else {
        work = format;
    }
    return RenderFormat(work.String(), arguments, 2);
}

float ParseSliderValue(const char* text, const char* format)
{
    if (text == nullptr)
        return 0;
    if (format == nullptr)
        return ToFloat(ReadNumber(text));
    if (Contains(format, "%s")) {
        const NoteTables& notes = Notes();
        for (int32 note = 0; note < 128; note++) {
            if (CompareNoCase(text, notes.sharp[note]) == 0 ||
                CompareNoCase(text, notes.flat[note]) == 0)
                return float(note);
        }
        return 0;
    }
    if (Contains(format, "%8s") || Contains(format, "%8S")) {
        errno = 0;
        long whole = std::strtol(text, nullptr, 10);
        if (whole > INT32_MAX)
            whole = INT32_MAX;
        if (whole < INT32_MIN)
            whole = INT32_MIN;
        return ToFloat(double(whole) * 8);
    }
    if (Contains(format, "%4B"))
        return ToFloat(ReadNumber(text) * 4.0);
    constexpr double kPercent = double(0.01f); // the single-precision factor
    for (const char* token : {"%0F", "%.0p", "%.1p", "%.2p", "%.3p"}) {
        if (Contains(format, token))
            return ToFloat(ReadNumber(text) * kPercent);
    }
    if (Contains(format, "%0R"))
        return ToFloat(1 - ReadNumber(text) * kPercent);
    if (Contains(format, "%.0f"))
        return ToFloat(ReadNumber(text));
    if (Contains(format, "%0dB"))
        return Contains(text, "inf") ? -100.0f : ToFloat(ReadNumber(text));
    return ToFloat(ReadNumber(text));
}
