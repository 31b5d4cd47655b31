// UTF-8 <-> UTF-16 conversion. Strict on the UTF-8 side: overlong forms, encoded surrogates,
// values above U+10FFFF and truncated sequences are not decoded but replaced, one U+FFFD
// per offending byte, so a bad byte never swallows the good text behind it. Every read of a
// continuation byte is checked against the bytes left first.
#include "framework/UTF16.h"

#include <cstdint>

namespace {

bool IsContinuation(uint8 byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes one well-formed sequence at `text` (with `left` > 0 bytes). Returns its byte count
// and the code point, or 0 when the bytes there do not start a well-formed sequence.
int32 DecodeUTF8(const uint8* text, int32 left, uint32& codePoint)
{
    const uint8 lead = text[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int32 count;
    uint32 value;
    uint8 low = 0x80;      // the range of the second byte that rules out overlong forms,
    uint8 high = 0xBF;     // surrogates and values beyond U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (left < count)
        return 0;
    if (text[1] < low || text[1] > high)
        return 0;
    value = (value << 6) | (text[1] & 0x3F);
    for (int32 i = 2; i < count; i++) {
        if (!IsContinuation(text[i]))
            return 0;
        value = (value << 6) | (text[i] & 0x3F);
    }
    codePoint = value;
    return count;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

int32 UTF16LengthOfUTF8(const char* text, int32 length)
{
    const uint8* bytes = reinterpret_cast<const uint8*>(text);
    int32 units = 0;
    for (int32 i = 0; i < length;) {
        uint32 codePoint;
        const int32 count = DecodeUTF8(bytes + i, length - i, codePoint);
        if (count == 0) {
            units++;
            i++;
            continue;
        }
        units += codePoint >= 0x10000 ? 2 : 1;
        i += count;
    }
    return units;
}

int32 UTF8ToUTF16(const char* text, int32 length, char16_t* out)
{
    return UTF8ToUTF16(text, length, out, INT32_MAX, nullptr);
}

int32 UTF8ToUTF16(const char* text, int32 length, char16_t* out, int32 capacity,
                  int32* bytesRead)
{
    const uint8* bytes = reinterpret_cast<const uint8*>(text);
    int32 units = 0;
    int32 i = 0;
    while (i < length) {
        uint32 codePoint = kReplacementCharacter;
        int32 count = DecodeUTF8(bytes + i, length - i, codePoint);
        if (count == 0) {
            codePoint = kReplacementCharacter;
            count = 1;
        }
        const int32 needed = codePoint >= 0x10000 ? 2 : 1;
        if (needed > capacity - units)
            break;                             // a pair is never cut in half
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            out[units++] = char16_t(0xD800 + (codePoint >> 10));
            out[units++] = char16_t(0xDC00 + (codePoint & 0x3FF));
        } else {
            out[units++] = char16_t(codePoint);
        }
        i += count;
    }
    if (bytesRead != nullptr)
        *bytesRead = i;
    return units;
}

int32 UTF8LengthOfUTF16(const char16_t* text, int32 units)
{
    int32 bytes = 0;
    for (int32 i = 0; i < units; i++) {
        const char16_t unit = text[i];
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (IsHighSurrogate(unit) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
            bytes += 4;
            i++;
        } else {
            bytes += 3;    // a BMP character, or U+FFFD for an unpaired surrogate
        }
    }
    return bytes;
}

int32 UTF16ToUTF8(const char16_t* text, int32 units, char* out)
{
    return UTF16ToUTF8(text, units, out, INT32_MAX, nullptr);
}

int32 UTF16ToUTF8(const char16_t* text, int32 units, char* out, int32 capacity,
                  int32* unitsRead)
{
    int32 bytes = 0;
    int32 i = 0;
    while (i < units) {
        uint32 codePoint = text[i];
        int32 taken = 1;
        if (IsHighSurrogate(text[i]) && i + 1 < units && IsLowSurrogate(text[i + 1])) {
            codePoint = 0x10000 + ((uint32(text[i]) - 0xD800) << 10) +
                        (uint32(text[i + 1]) - 0xDC00);
            taken = 2;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            codePoint = kReplacementCharacter;
        }
        const int32 size = codePoint < 0x80      ? 1
                           : codePoint < 0x800   ? 2
                           : codePoint < 0x10000 ? 3
                                                 : 4;
        if (size > capacity - bytes)
            break;                             // a sequence is never cut short
        if (size == 1) {
            out[bytes++] = char(codePoint);
        } else if (size == 2) {
            out[bytes++] = char(0xC0 | (codePoint >> 6));
            out[bytes++] = char(0x80 | (codePoint & 0x3F));
        } else if (size == 3) {
            out[bytes++] = char(0xE0 | (codePoint >> 12));
            out[bytes++] = char(0x80 | ((codePoint >> 6) & 0x3F));
            out[bytes++] = char(0x80 | (codePoint & 0x3F));
        } else {
            out[bytes++] = char(0xF0 | (codePoint >> 18));
            out[bytes++] = char(0x80 | ((codePoint >> 12) & 0x3F));
            out[bytes++] = char(0x80 | ((codePoint >> 6) & 0x3F));
            out[bytes++] = char(0x80 | (codePoint & 0x3F));
        }
        i += taken;
    }
    if (unitsRead != nullptr)
        *unitsRead = i;
    return bytes;
}

int32 UTF16Length(const char16_t* text)
{
    int32 units = 0;
    while (text[units] != 0)
        units++;
    return units;
}
