// The text block: its contents, the markup reader and the layout into runs and lines.
// Drawing and fitting are in PRichTextDraw.cpp.
//
// The markup reader treats its text as outside input (interface strings come from
// databases and translations as much as from code): it works on byte offsets that it
// checks against the length before every read, a tag is recognised only when all of it
// lies inside the text, and the number of runs is capped, so any text gives a bounded
// result. Numbers inside tags are read with our own locale-free reader: a host that sets a
// decimal comma must not change "[*1.5]".
//
// Layout is three passes over the runs: fonts (shared among runs of equal scale, style and
// font name), metrics and sizes, then line breaking with tab stops and wrapping.
#include "ui/core/PRichText.h"

#include <cmath>
#include <cstring>

#include "framework/DebugCheck.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"

namespace {

constexpr int32 kTabStops = 10;
// Icon width factors beyond this make no sense and would overflow the pen.
constexpr float kMaxIconWidthFactor = 64;
// Numbers in tags are clamped to this magnitude.
constexpr double kMaxTagNumber = 1e6;

int16 SaturateInt16(int64 value)
{
    return value > 32767 ? int16(32767) : (value < -32768 ? int16(-32768) : int16(value));
}

int32 SaturateInt32(int64 value)
{
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : (value < -0x7FFFFFFF ? -0x7FFFFFFF : int32(value));
}

bool HasMarkupBrackets(const char* text)
{
    return std::strchr(text, '[') != nullptr && std::strchr(text, ']') != nullptr;
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A decimal number as atof reads one: leading blanks, a sign, digits, a fraction and an
// exponent, as far as they go; nothing readable is 0. The span is [begin, end).
double ReadNumber(const char* text, int32 begin, int32 end)
{
    int32 i = begin;
    while (i < end && (text[i] == ' ' || text[i] == '\t'))
        i++;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    double value = 0;
    bool digits = false;
    while (i < end && IsDigit(text[i])) {
        if (value < kMaxTagNumber * 10)
            value = value * 10 + (text[i] - '0');
        digits = true;
        i++;
    }
    if (i < end && text[i] == '.') {
        i++;
        double unit = 0.1;
        while (i < end && IsDigit(text[i])) {
            value += (text[i] - '0') * unit;
            unit *= 0.1;
            digits = true;
            i++;
        }
    }
    if (digits && i < end && (text[i] == 'e' || text[i] == 'E')) {
        int32 j = i + 1;
        bool negativeExponent = false;
        if (j < end && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        if (j < end && IsDigit(text[j])) {
            int32 exponent = 0;
            while (j < end && IsDigit(text[j])) {
                if (exponent < 1000)
                    exponent = exponent * 10 + (text[j] - '0');
                j++;
            }
            value *= std::pow(10.0, negativeExponent ? -exponent : exponent);
        }
    }
    if (!(value <= kMaxTagNumber))
        value = kMaxTagNumber;
    return negative ? -value : value;
}

// Hexadecimal digits are not checked: other characters give some value, as they always did.
uint32 HexDigit(char c)
{
    if (c <= '9')
        return uint32(uint8(c - '0')) & 0xF;
    return uint32(uint8(Lower(c) - 'a' + 10)) & 0xF;
}

// The reader's state while it walks the text.
class MarkupReader {
public:
    MarkupReader(const char* text, int32 length, bool wrapping, TArray<TextRun>& runs)
        : fText(text), fLength(length), fWrapping(wrapping), fRuns(runs)
    {
    }

    void Read();

private:
    bool At(int32 index, char c) const { return index < fLength && fText[index] == c; }
    bool AtLower(int32 index, char c) const { return index < fLength && Lower(fText[index]) == c; }
    int32 FindClosing(int32 from) const; // index of the next ']', -1 when none
    // Recognises the tag starting at `at` ("["), applies it and returns its length; 0 for
    // a "[" that starts no tag.
    int32 ReadTag(int32 at);
    void Emit(int32 end, bool force, uint8 kind = kRunText);
    TextRun MakeRun(uint8 kind) const;
    void SetStyle(uint8 bit, int32& count, bool opening);

    const char* fText;
    int32 fLength;
    bool fWrapping;
    TArray<TextRun>& fRuns;

    int32 fGathered = 0; // start of the text since the last run boundary
    bool fPendingBreak = false;
    bool fEmittedSinceBreak = false;
    bool fSpaceAfter = false; // set for the run a space ends
    uint8 fStyle = 0;
    int32 fStyleCounts[8] = {};
    TArray<float> fScales;
    TArray<uint32> fColors;
    TArray<int32> fFontNames; // start of each pushed name; the text is re-read
    TArray<int32> fFontNameLengths;
    uint32 fIcon = 0;
    float fIconWidthFactor = 1;
    int32 fTabNumber = 0;
    int32 fTabStopValue = 0;
};

int32 MarkupReader::FindClosing(int32 from) const
{
    for (int32 i = from; i < fLength; i++) {
        if (fText[i] == ']')
            return i;
        if (fText[i] == '\0')
            return -1;
    }
    return -1;
}

TextRun MarkupReader::MakeRun(uint8 kind) const
{
    TextRun run;
    run.kind = kind;
    run.style = fStyle;
    run.scale = fScales.IsEmpty() ? 1.0f : fScales[fScales.Count() - 1];
    run.color = fColors.IsEmpty() ? 0 : fColors[fColors.Count() - 1];
    if (!fFontNames.IsEmpty()) {
        const int32 last = fFontNames.Count() - 1;
        std::memcpy(run.fontName, fText + fFontNames[last], size_t(fFontNameLengths[last]));
        run.fontName[fFontNameLengths[last]] = '\0';
    }
    run.lineBreak = fPendingBreak;
    return run;
}

void MarkupReader::Emit(int32 end, bool force, uint8 kind)
{
    if (end <= fGathered && !force)
        return;
    TextRun run = MakeRun(kind);
    run.start = fGathered;
    run.length = end > fGathered ? end - fGathered : 0;
    run.spaceAfter = fSpaceAfter;
    if (kind == kRunTabStop) {
        run.x = fTabStopValue;
        run.y = fTabNumber;
    } else if (kind == kRunTab) {
        run.y = fTabNumber;
    } else if (kind == kRunIcon) {
        run.icon = fIcon;
        run.iconWidthFactor = fIconWidthFactor;
    }
    fRuns.Add(run);
    fPendingBreak = false;
    fEmittedSinceBreak = true;
    fSpaceAfter = false;
}

void MarkupReader::SetStyle(uint8 bit, int32& count, bool opening)
{
    if (opening) {
        count++;
        fStyle |= bit;
        return;
    }
    // An unmatched closing tag drives the count below 0; the next opening then only
    // brings it back.
    if (count < 2)
        fStyle &= uint8(~bit);
    count--;
}

int32 MarkupReader::ReadTag(int32 at)
{
    static const char kStyleLetters[8] = {'b', 'i', 'u', 'm', 'l', 'n', 'k', 't'};
    const int32 i = at + 1;
    if (i >= fLength)
        return 0;
    // Style tags, opening and closing.
    const bool closing = At(i, '/');
    const int32 letter = closing ? i + 1 : i;
    for (int32 bit = 0; bit < 8; bit++) {
        if (AtLower(letter, kStyleLetters[bit]) && At(letter + 1, ']')) {
            Emit(at, false);
            SetStyle(uint8(1 << bit), fStyleCounts[bit], !closing);
            return letter + 2 - at;
        }
    }
    if (closing) {
        if ((At(i + 1, '*') || At(i + 1, '=')) && At(i + 2, ']')) {
            Emit(at, false);
            if (!fScales.IsEmpty())
                fScales.RemoveAt(fScales.Count() - 1);
            return 4;
        }
        if (AtLower(i + 1, 'c') && At(i + 2, ']')) {
            Emit(at, false);
            if (!fColors.IsEmpty())
                fColors.RemoveAt(fColors.Count() - 1);
            return 4;
        }
        if (At(i + 1, 'f') && At(i + 2, ']')) { // lower case only
            Emit(at, false);
            if (!fFontNames.IsEmpty()) {
                fFontNames.RemoveAt(fFontNames.Count() - 1);
                fFontNameLengths.RemoveAt(fFontNameLengths.Count() - 1);
            }
            return 4;
        }
        return 0;
    }
    // Scale and absolute size.
    if (At(i, '*') || At(i, '=')) {
        const int32 close = FindClosing(i + 1);
        if (close < 0)
            return 0;
        Emit(at, false);
        const float number = float(ReadNumber(fText, i + 1, close));
        fScales.Add(At(i, '*') ? number : -number);
        return close + 1 - at;
    }
    // Colour.
    if (AtLower(i, 'c') && At(i + 1, ':')) {
        const int32 digits = i + 2;
        int32 count = 0;
        if (digits + 6 < fLength && fText[digits + 6] == ']')
            count = 6;
        else if (digits + 8 < fLength && fText[digits + 8] == ']')
            count = 8;
        if (count == 0)
            return 0;
        for (int32 k = 0; k < count; k++) {
            if (fText[digits + k] == '\0')
                return 0;
        }
        Emit(at, false);
        uint32 value = 0;
        for (int32 k = 0; k < count; k++)
            value = value << 4 | HexDigit(fText[digits + k]);
        if (count == 6)
            value |= 0xFF000000;
        else if (value < 0x01000000)
            value = UIColorManager::Resolve(value, 0); // a theme colour; none: the block's
        fColors.Add(value);
        return digits + count + 1 - at;
    }
    // Font name; "[F:" opens it as well.
    if ((At(i, 'f') || At(i, 'F')) && At(i + 1, ':')) {
        const int32 close = FindClosing(i + 2);
        if (close < 0)
            return 0;
        Emit(at, false);
        const int32 length = close - (i + 2);
        fFontNames.Add(i + 2);
        fFontNameLengths.Add(length > kRunFontNameLength ? kRunFontNameLength : length);
        return close + 1 - at;
    }
    // Tab stops: "[dN]", "[dN:number]" and "[tN]".
    if (AtLower(i, 'd') && i + 1 < fLength && IsDigit(fText[i + 1])) {
        int32 end = 0;
        int32 value = 0;
        if (At(i + 2, ']')) {
            end = i + 2;
        } else if (At(i + 2, ':')) {
            end = FindClosing(i + 3);
            if (end < 0)
                return 0;
            value = SaturateInt32(int64(ReadNumber(fText, i + 3, end)));
        } else {
            return 0;
        }
        Emit(at, false);
        fTabNumber = fText[i + 1] - '0';
        fTabStopValue = value;
        Emit(at, true, kRunTabStop);
        return end + 1 - at;
    }
    if (AtLower(i, 't') && i + 1 < fLength && IsDigit(fText[i + 1]) && At(i + 2, ']')) {
        Emit(at, false);
        fTabNumber = fText[i + 1] - '0';
        Emit(at, true, kRunTab);
        return 4;
    }
    // Icon: "['abcd']" or "['abcd':factor]"; the four characters may be anything.
    if (At(i, '\'') && i + 5 < fLength) {
        for (int32 k = 1; k <= 4; k++) {
            if (fText[i + k] == '\0')
                return 0;
        }
        int32 end = 0;
        float factor = 1;
        if (At(i + 5, '\'') && At(i + 6, ']')) {
            end = i + 6;
        } else if (At(i + 5, '\'') && At(i + 6, ':')) {
            end = FindClosing(i + 7);
            if (end < 0)
                return 0;
            factor = float(ReadNumber(fText, i + 7, end));
        } else {
            return 0;
        }
        Emit(at, false);
        fIcon = uint32(uint8(fText[i + 1])) << 24 | uint32(uint8(fText[i + 2])) << 16 |
                uint32(uint8(fText[i + 3])) << 8 | uint32(uint8(fText[i + 4]));
        fIconWidthFactor = factor;
        Emit(at, true, kRunIcon);
        fIcon = 0;
        fIconWidthFactor = 1;
        return end + 1 - at;
    }
    return 0;
}

void MarkupReader::Read()
{
    int32 position = 0;
    while (position < fLength && fText[position] != '\0') {
        if (fRuns.Count() >= PRichText::kMaxRuns - 3) {
            // Enough runs: the rest of the text is one more run, read as it stands.
            while (position < fLength && fText[position] != '\0')
                position++;
            break;
        }
        const char c = fText[position];
        if (c == '[') {
            if (const int32 tagLength = ReadTag(position); tagLength > 0) {
                position += tagLength;
                fGathered = position;
                continue;
            }
        } else if (c == '\r' || c == '\n') {
            Emit(position, !fEmittedSinceBreak);
            fPendingBreak = true;
            fEmittedSinceBreak = false;
            position++;
            const char other = c == '\r' ? '\n' : '\r';
            if (position < fLength && fText[position] == other)
                position++;
            fGathered = position;
            continue;
        } else if (c == ' ' && fWrapping) {
            fSpaceAfter = true;
            Emit(position, true);
            position++;
            while (position < fLength && fText[position] == ' ')
                position++;
            fGathered = position;
            continue;
        }
        position++;
    }
    Emit(position, false);
}

} // namespace

// ---- contents ----

PRichText::PRichText(const char* text, PFont* font, uint32 argb) : fColor(argb)
{
    fText.SetTo(text != nullptr ? text : "");
    fMarkup = HasMarkupBrackets(fText.String());
    if (font != nullptr) {
        font->AddReference();
        fFont = font;
    } else {
        fFont = PFontManager::Get()->GetDefaultFont();
    }
    fRuns.SetGrowth(2);
}

PRichText::PRichText(const PString& text, uint32 argb) : PRichText(text.String(), nullptr, argb) {}

PRichText::~PRichText()
{
    ClearRuns();
    if (fFont != nullptr)
        fFont->Release();
}

void PRichText::ClearRuns()
{
    for (TextRun& run : fRuns) {
        if (run.font != nullptr)
            run.font->Release();
        run.font = nullptr;
    }
    fRuns.MakeEmpty();
}

void PRichText::ResetMeasurement()
{
    fMeasuredWidth = fMeasuredHeight = -1;
    fLaidOut = fMeasured = false;
}

void PRichText::SetText(const char* text)
{
    if (text == nullptr)
        text = "";
    if (fText == text)
        return;
    fText.SetTo(text);
    ResetMeasurement();
    fMarkup = HasMarkupBrackets(fText.String());
}

void PRichText::SetTextString(const PString& text)
{
    if (fText == text.String())
        return;
    fText.SetTo(text.String());
    ResetMeasurement();
    fMarkup = HasMarkupBrackets(fText.String());
}

void PRichText::SetFont(PFont* font)
{
    if (font != nullptr)
        font->AddReference();
    else
        font = PFontManager::Get()->GetDefaultFont();
    const bool same = font == fFont;
    if (fFont != nullptr)
        fFont->Release();
    fFont = font;
    // A font's face and size never change, so the same one keeps what was measured of a
    // plain text (the button groups set their buttons' fonts again at every layout pass);
    // markup is read again, for the theme colours it names.
    if (!same || fMarkup)
        ResetMeasurement();
}

void PRichText::SetWrapWidth(int32 width)
{
    const int32 stored = SaturateInt16(width);
    if (stored == fWrapWidth)
        return;
    fWrapWidth = stored;
    ResetMeasurement();
}

void PRichText::ReserveRuns(int32 count)
{
    const int32 capacity = fRuns.Capacity();
    if (count < 0 || count == capacity || (count < capacity && capacity <= 128))
        return;
    ClearRuns();
    fRuns.DeleteArray();
    if (count > 0)
        fRuns.Reserve(count);
    ResetMeasurement(); // the runs are gone
}

// ---- measuring ----

float PRichText::BaseSize() const
{
    return fFont != nullptr ? fFont->Size() : 0.0f;
}

void PRichText::CheckFontSize()
{
    const float size = BaseSize();
    if (size != fMeasuredFontSize) {
        ResetMeasurement();
        fMeasuredFontSize = size;
    }
}

void PRichText::GetSize(int32* width, int32* height)
{
    CheckFontSize();
    if (fMeasuredWidth <= 0) {
        Measure();
        fMeasuredWidth = SaturateInt16(fLayoutWidth);
        fMeasuredHeight = SaturateInt16(fLayoutHeight);
    }
    if (width != nullptr)
        *width = fMeasuredWidth;
    if (height != nullptr)
        *height = fMeasuredHeight;
}

int32 PRichText::GetHeight()
{
    int32 height;
    GetSize(nullptr, &height);
    return height;
}

void PRichText::Measure()
{
    if (fMarkup || fWrapWidth >= 1)
        Layout();
    else
        PlainMeasure();
}

void PRichText::EnsureMeasured()
{
    if (fMarkup || fWrapWidth >= 1)
        Layout();
    else if (!fMeasured)
        PlainMeasure();
}

void PRichText::PlainMeasure()
{
    if (fMeasured)
        return;
    ClearRuns();
    PFontManager* manager = PFontManager::Get();
    int32 ascent;
    int32 descent;
    int32 gap;
    manager->GetStoredMetrics(fFont, &ascent, &descent, &gap);
    const int64 pitch = int64(ascent) + descent + gap;
    const char* text = fText.String();
    const int32 length = fText.Length();
    int32 position = 0;
    int32 lines = 0;
    int64 widest = 0;
    // Runs of CR and LF make one break; a break at the end makes no empty last line.
    do {
        int32 end = position;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            end++;
        TextRun run;
        run.x = 0;
        run.y = SaturateInt32(lines * pitch);
        run.start = position;
        run.length = end - position;
        manager->MeasureString(text + position, run.length, fFont, &run.width, &run.height);
        if (run.width > widest)
            widest = run.width;
        if (fRuns.Count() < kMaxRuns)
            fRuns.Add(run);
        lines++;
        position = end;
        while (position < length && (text[position] == '\r' || text[position] == '\n'))
            position++;
    } while (position < length);
    fLayoutWidth = SaturateInt32(widest);
    fLayoutHeight = SaturateInt32(lines * pitch - gap);
    fMeasured = true;
}

int32 PRichText::ParseMarkup(const char* text, int32 length, bool wrapping, TArray<TextRun>& runs)
{
    if (text == nullptr || length <= 0)
        return runs.Count();
    MarkupReader reader(text, length, wrapping, runs);
    reader.Read();
    return runs.Count();
}

void PRichText::Layout()
{
    CheckFontSize();
    if (fLaidOut)
        return;
    ClearRuns();
    ParseMarkup(fText.String(), fText.Length(), fWrapWidth >= 1, fRuns);
    if (fRuns.IsEmpty()) {
        // An empty block is still one line of the base font's height.
        TextRun empty;
        fRuns.Add(empty);
    }
    AssignRunFonts();
    BreakLines();
    fLaidOut = true;
}

// The font style flags of the markup style bits.
static uint32 FontFlagsOfStyle(uint8 style)
{
    uint32 flags = 0;
    if (style & kRunBold)
        flags |= kFontBold;
    if (style & kRunItalic)
        flags |= kFontItalic;
    if (style & kRunUnderline)
        flags |= kFontUnderline;
    if (style & kRunMedium)
        flags |= kFontMedium;
    if (style & kRunLight)
        flags |= kFontLight;
    if (style & kRunNarrow)
        flags |= kFontCondensed;
    if (style & kRunBlack)
        flags |= kFontBlack;
    if (style & kRunThin)
        flags |= kFontThin;
    return flags;
}

void PRichText::AssignRunFonts()
{
    PFontManager* manager = PFontManager::Get();
    const int32 count = fRuns.Count();
    for (int32 i = 0; i < count; i++) {
        TextRun& run = fRuns[i];
        // Runs of equal scale, style and font name share one font: one request per kind.
        for (int32 j = 0; j < i; j++) {
            const TextRun& earlier = fRuns[j];
            if (earlier.scale == run.scale && earlier.style == run.style &&
                std::strcmp(earlier.fontName, run.fontName) == 0) {
                run.font = earlier.font;
                if (run.font != nullptr)
                    run.font->AddReference();
                break;
            }
        }
        if (run.font == nullptr && run.scale == 1 && run.style == 0 && run.fontName[0] == '\0') {
            run.font = fFont;
            if (run.font != nullptr)
                run.font->AddReference();
            else
                run.font = manager->GetDefaultFont();
        } else if (run.font == nullptr) {
            const char* name = run.fontName[0] != '\0'
                                   ? run.fontName
                                   : (fFont != nullptr ? fFont->Name().String() : nullptr);
            float size;
            if (run.scale < 0)
                size = -run.scale;
            else if (run.scale == 1)
                size = BaseSize();
            else if (fFont != nullptr)
                size = run.scale * fFont->Size();
            else
                size = float(kBaseFontSize + manager->SizeOffset()) * run.scale;
            run.font = manager->GetFont(name, FontFlagsOfStyle(run.style), size, 0);
        }
        manager->GetStoredMetrics(run.font, &run.ascent, &run.descent, &run.gap);
        if (run.kind == kRunTabStop || run.kind == kRunTab) {
            run.width = run.height = 0;
        } else if (run.kind == kRunIcon) {
            run.height = run.ascent + run.descent;
            float factor = run.iconWidthFactor;
            if (!(factor >= 0))
                factor = 0; // a negative factor would walk the pen backwards
            if (factor > kMaxIconWidthFactor)
                factor = kMaxIconWidthFactor;
            run.width = int32(float(run.height) * factor);
        } else {
            manager->MeasureString(fText.String() + run.start, run.length, run.font, &run.width,
                                   &run.height);
        }
    }
}

void PRichText::BreakLines()
{
    int64 stops[kTabStops] = {};
    const int32 count = fRuns.Count();
    int64 lineTop = 0;
    int64 widest = 0;
    int64 height = 0;
    int32 lastGap = 0;
    int32 first = 0;
    while (first < count) {
        int32 ascent = 0;
        int32 descent = 0;
        int32 gap = 0;
        int64 pen = 0;
        int32 end = first;
        for (; end < count; end++) {
            TextRun& run = fRuns[end];
            if (end > first && run.lineBreak)
                break;
            if (fWrapWidth >= 1 && pen != 0 && pen + run.width > fWrapWidth)
                break;
            ascent = run.ascent > ascent ? run.ascent : ascent;
            descent = run.descent > descent ? run.descent : descent;
            gap = run.gap > gap ? run.gap : gap;
            const int32 stop = run.y >= 0 && run.y < kTabStops ? run.y : 0;
            if (run.kind == kRunTabStop) {
                stops[stop] = pen;
            } else if (run.kind == kRunTab) {
                if (pen < stops[stop])
                    pen = stops[stop];
            } else {
                run.x = SaturateInt32(pen);
                run.y = SaturateInt32(lineTop);
                pen += run.width;
                if (run.spaceAfter)
                    pen += int64(std::floor(run.ascent * 0.35));
            }
            if (pen > widest)
                widest = pen;
        }
        for (int32 i = first; i < end; i++) {
            if (fRuns[i].kind != kRunTabStop && fRuns[i].kind != kRunTab)
                fRuns[i].lineAscent = ascent;
        }
        const int64 lineHeight = int64(ascent) + descent + gap;
        lineTop += lineHeight;
        height += lineHeight;
        lastGap = gap;
        first = end;
    }
    fLayoutWidth = SaturateInt32(widest);
    fLayoutHeight = SaturateInt32(height - lastGap);
}
