// Voicing texts and the packed codes the note resolution walks, plus the chord operations
// that set and read a voicing.
//
// The codes are fixed 64-byte arrays inside every chord, so every writer here checks the
// room left before each entry: an entry that would not fit, with the closing byte after it,
// ends the code there. The per-voice code and the extension code of one variant have their
// entries in the same order, which the alternatives table relies on when it walks both.
#include "music/VoicingCodes.h"

#include <cstring>

#include "music/BasicChord.h"

const char* const kVoicing1stInversion =
    "1ST INV@1;0;0$1;0;0;0$1;0;0;0;0$1;0;0;0;0;0$1;0;0;0;0;0;0";
const char* const kVoicing2ndInversion =
    "2ND INV@1;1;0$1;1;0;0$1;1;0;0;0$1;1;0;0;0;0$1;1;0;0;0;0;0";
const char* const kVoicing3rdInversion =
    "3RD INV@1;1;1$1;1;1;0$1;1;1;0;0$1;1;1;0;0;0$1;1;1;0;0;0;0";
const char* const kVoicing4thInversion =
    "4TH INV@1;1;1;1$1;1;1;1;0$1;1;1;1;0;0$1;1;1;1;0;0;0";
const char* const kVoicing3rdUp = "3RD UP@0;1;0$0;1;0;0$0;1;0;0;0$0;1;0;0;0;0$0;1;0;0;0;0;0";
const char* const kVoicingDrop3rd =
    "DROP 3RD@0;-1;0$0;-1;0;0$0;-1;0;0;0$0;-1;0;0;0;0$0;-1;0;0;0;0;0";

namespace {

constexpr int32 kMaxGroupValues = 31;

// The variants of a voicing text: the part after the first "@" (or all of it) split at "$".
// Runs of "$" count as one, so no variant is empty. Walks the text in place, allocating
// nothing: the note resolution's voice leading sets voicings in a loop.
class VariantWalker {
public:
    explicit VariantWalker(const char* text)
    {
        const char* at = std::strchr(text, '@');
        fNext = at != nullptr ? at + 1 : text;
    }

    // The next variant as start and length; false at the end.
    bool Next(const char*& start, int32& length)
    {
        while (*fNext == '$')
            fNext++;
        if (*fNext == '\0')
            return false;
        start = fNext;
        while (*fNext != '\0' && *fNext != '$')
            fNext++;
        length = int32(fNext - start);
        return true;
    }

private:
    const char* fNext;
};

int32 CountVoices(const char* text, int32 length)
{
    int32 semicolons = 0;
    int32 pluses = 0;
    for (int32 i = 0; i < length; i++) {
        if (text[i] == ';')
            semicolons++;
        else if (text[i] == '+')
            pluses++;
    }
    return semicolons - pluses + 1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer as atoi reads it (leading blanks, a sign), kept to its low 8 bits.
// Unsigned arithmetic wraps, which keeps exactly those bits for any length of digits.
int8 ReadValue(const char*& p)
{
    while (IsBlank(*p))
        p++;
    bool negative = false;
    if (*p == '-' || *p == '+') {
        negative = *p == '-';
        p++;
    }
    uint32 value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + uint32(*p - '0');
        p++;
    }
    if (negative)
        value = 0u - value;
    return int8(uint8(value & 0xFF));
}

bool EndsField(char c)
{
    return c == ',' || c == ';' || c == ']' || c == '\0';
}

// The value a per-voice code keeps of a field: 0, else 1, else -1, else the smallest in size
// (the first of equals).
int8 ChooseVoiceValue(const int8* values, int32 count)
{
    for (const int8 preferred : {int8(0), int8(1), int8(-1)}) {
        for (int32 i = 0; i < count; i++) {
            if (values[i] == preferred)
                return preferred;
        }
    }
    int8 best = values[0];
    for (int32 i = 1; i < count; i++) {
        const int32 size = values[i] < 0 ? -values[i] : values[i];
        const int32 bestSize = best < 0 ? -best : best;
        if (size < bestSize)
            best = values[i];
    }
    return best;
}

// Both codes come from this one walk over a variant; `perVoice` keeps one value per field.
void ParseVariant(const char* text, uint8* code, bool perVoice)
{
    if (code == nullptr)
        return;
    std::memset(code, 0, kVoicingCodeSize);
    if (text == nullptr)
        return;
    // The last byte always stays for the closing 0.
    int32 out = 0;
    const int32 room = kVoicingCodeSize - 1;
    const char* p = text;
    if (*p == '[')
        p++;
    while (*p != '\0' && *p != ']') {
        if (*p == ';') {
            if (out + 1 > room)
                break;
            code[out++] = kVoicingEmptyField;
            p++;
            continue;
        }
        uint8 kind = kVoicingKindPlain;
        if (std::strncmp(p, "+7:", 3) == 0) {
            kind = kVoicingKindSeventh;
            p += 3;
        } else if (std::strncmp(p, "+9:", 3) == 0) {
            kind = kVoicingKindNinth;
            p += 3;
        } else if (std::strncmp(p, "+11:", 4) == 0) {
            kind = kVoicingKindEleventh;
            p += 4;
        } else if (std::strncmp(p, "+13:", 4) == 0) {
            kind = kVoicingKindThirteenth;
            p += 4;
        }
        int8 values[kMaxGroupValues];
        int32 count = 0;
        values[count++] = ReadValue(p);
        while (true) {
            while (!EndsField(*p))
                p++;
            if (*p != ',')
                break;
            p++;
            while (*p != '\0' && uint8(*p) <= 32)
                p++;
            const int8 value = ReadValue(p);
            if (count < kMaxGroupValues)
                values[count++] = value;
        }
        if (*p == ';')
            p++;
        if (perVoice) {
            values[0] = ChooseVoiceValue(values, count);
            count = 1;
        }
        if (out + 1 + count > room)
            break;
        code[out++] = uint8(kind | count);
        for (int32 i = 0; i < count; i++)
            code[out++] = uint8(values[i]);
    }
    code[out] = kVoicingCodeEnd;
}

// The variant `BasicChord::SetVoicing` and `SetVoicingName` use: the one for the note count,
// else for the largest smaller count; empty when none exists.
PString SelectVariantForCount(const PString& text, int32 noteCount)
{
    for (int32 n = noteCount; n > 0; n--) {
        PString variant = SelectVoicingVariant(text, n);
        if (!variant.IsEmpty())
            return variant;
    }
    return PString();
}

// Entry by entry: the values of the extension code's field that the per-voice code did not
// keep. Records: entry number, value count, values; closed by 127.
void BuildAlternatives(const uint8* extension, const uint8* perVoice, uint8* table)
{
    const int32 room = kVoicingCodeSize - 1;   // the last byte stays for the 127
    int32 out = 0;
    int32 a = 0;
    int32 b = 0;
    for (int32 entry = 0; a < kVoicingCodeSize && b < kVoicingCodeSize; entry++) {
        const uint8 headerA = extension[a];
        const uint8 headerB = perVoice[b];
        if (headerA == kVoicingCodeEnd || headerB == kVoicingCodeEnd)
            break;
        if (out + 2 > room)
            break;
        table[out++] = uint8(entry);
        const int32 countAt = out++;
        int32 added = 0;
        if (headerA == kVoicingEmptyField || headerB == kVoicingEmptyField) {
            a += headerA == kVoicingEmptyField ? 1 : 1 + (headerA & 31);
            b += headerB == kVoicingEmptyField ? 1 : 1 + (headerB & 31);
        } else {
            const int32 countA = headerA & 31;
            const int32 countB = headerB & 31;
            for (int32 i = 0; i < countA && a + 1 + i < kVoicingCodeSize; i++) {
                const uint8 value = extension[a + 1 + i];
                bool kept = false;
                for (int32 j = 0; j < countB && b + 1 + j < kVoicingCodeSize; j++)
                    kept = kept || perVoice[b + 1 + j] == value;
                if (!kept && out < room) {
                    table[out++] = value;
                    added++;
                }
            }
            a += 1 + countA;
            b += 1 + countB;
        }
        table[countAt] = uint8(added);
    }
    table[out] = kVoicingAlternativesEnd;
}

}  // namespace

PString SelectVoicingVariant(const PString& voicingText, int32 voiceCount)
{
    VariantWalker walker(voicingText.String());
    const char* start;
    int32 length;
    while (walker.Next(start, length)) {
        if (CountVoices(start, length) == voiceCount) {
            PString variant;
            variant.SetTo(start, length);
            return variant;
        }
    }
    return PString();
}

int32 CountVoicingVoices(const PString& variant)
{
    return CountVoices(variant.String(), variant.Length());
}

void ParseExtensionCode(const char* text, uint8* code)
{
    ParseVariant(text, code, false);
}

void ParseVoicingCode(const char* text, uint8* code)
{
    ParseVariant(text, code, true);
}

PString FormatVoicingCode(const uint8* code)
{
    static const char* const kPrefixes[8] = {"", "+7:", "+9:", "+11:", "+13:", "", "", ""};
    PString text;
    int32 i = 0;
    while (i < kVoicingCodeSize && code[i] != kVoicingCodeEnd) {
        const uint8 header = code[i++];
        if (header != kVoicingEmptyField) {
            text += kPrefixes[header >> 5];
            const int32 count = header & 31;
            for (int32 k = 0; k < count && i < kVoicingCodeSize; k++, i++) {
                if (k > 0)
                    text += ',';
                text += PString::Format("%d", int32(int8(code[i])));
            }
        }
        if (i < kVoicingCodeSize && code[i] != kVoicingCodeEnd)
            text += ';';
    }
    return text;
}

int32 VoicingCodeLength(const uint8* code)
{
    int32 walked = 0;
    while (walked < kVoicingCodeSize && code[walked] != kVoicingCodeEnd) {
        const uint8 header = code[walked];
        walked += header == kVoicingEmptyField ? 1 : 1 + (header & 31);
    }
    // A damaged code without its 0 inside the 64 bytes is stored as all 64 of them.
    return walked + 1 > kVoicingCodeSize ? kVoicingCodeSize : walked + 1;
}

void StoreVoicingVariant(PString& voicingText, const PString& variant)
{
    const char* text = voicingText.String();
    const char* at = std::strchr(text, '@');
    PString result;
    if (at != nullptr)
        result.SetTo(text, int32(at - text) + 1);
    const int32 voices = CountVoicingVoices(variant);
    bool replaced = false;
    auto append = [&result](const char* start, int32 length) {
        if (!result.IsEmpty() && !result.EndsWith("@"))
            result += '$';
        result.AppendN(start, length);
    };
    VariantWalker walker(text);
    const char* start;
    int32 length;
    while (walker.Next(start, length)) {
        if (!replaced && CountVoices(start, length) == voices) {
            append(variant.String(), variant.Length());
            replaced = true;
        } else {
            append(start, length);
        }
    }
    if (!replaced)
        append(variant.String(), variant.Length());
    voicingText = result;
}

// ---- the chord's voicing ----

void BasicChord::SetVoicing(PString text)
{
    fVoicingText = text;
    const PString variant = SelectVariantForCount(fVoicingText, fNoteCount);
    if (variant.IsEmpty()) {
        fVoicingCode[0] = kVoicingCodeEnd;
        fVoicingAlternatives[0] = kVoicingAlternativesEnd;
        return;
    }
    ParseVoicingCode(variant.String(), fVoicingCode);
    uint8 extension[kVoicingCodeSize];
    ParseExtensionCode(variant.String(), extension);
    BuildAlternatives(extension, fVoicingCode, fVoicingAlternatives);
}

void BasicChord::SetVoicingName(PString text)
{
    fVoicingText = text;
    fVoicingAlternatives[0] = kVoicingAlternativesEnd;
    const PString variant = SelectVariantForCount(fVoicingText, fNoteCount);
    if (variant.IsEmpty()) {
        fVoicingCode[0] = kVoicingCodeEnd;
        return;
    }
    ParseExtensionCode(variant.String(), fVoicingCode);
}

PString& BasicChord::GetVoicingText()
{
    if (fVoicingText.IsEmpty() && fVoicingCode[0] != kVoicingCodeEnd)
        fVoicingText = PString("Custom@") + FormatVoicingCode(fVoicingCode);
    return fVoicingText;
}
