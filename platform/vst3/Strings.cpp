// UTF-8 and UTF-16 for the VST3 interface. The texts come from plug-ins and hosts we do not
// control, so the decoders never trust a length, a terminator or an encoding: each reads
// within its count, stops at the first zero, and turns every malformed sequence into one
// U+FFFD (a truncated or broken UTF-8 sequence counts once, however many of its bytes were
// there, as the Unicode standard recommends). The encoders write a code point only when the
// whole of it and the closing zero still fit.
#include "platform/vst3/Strings.h"

#include <cstring>

namespace vst3 {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

size_t BoundedLength(const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    const void* zero = std::memchr(text, 0, length);
    return zero != nullptr ? size_t(static_cast<const char*>(zero) - text) : length;
}

// Decodes the code point at text[index], index < end, and moves index past it.
char32_t DecodeUTF8(const uint8* text, size_t end, size_t& index)
{
    const uint8 lead = text[index++];
    if (lead < 0x80)
        return lead;

    int continuations;
    char32_t codePoint;
    uint8 low = 0x80; // the range the first continuation byte must be in
    uint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // shorter forms are overlong
        else if (lead == 0xED)
            high = 0x9F; // D800..DFFF are surrogates, not characters
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return kReplacement; // a stray continuation byte, C0, C1 or F5..FF
    }

    for (int i = 0; i < continuations; i++) {
        if (index >= end || text[index] < low || text[index] > high)
            return kReplacement; // the byte that broke the sequence is read again
        codePoint = (codePoint << 6) | (text[index] & 0x3F);
        index++;
        low = 0x80;
        high = 0xBF;
    }
    return codePoint;
}

// Decodes the code point at text[index], index < end, and moves index past it.
char32_t DecodeUTF16(const char16* text, int32 end, int32& index)
{
    const char16 unit = text[index++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    if (unit <= 0xDBFF && index < end && text[index] >= 0xDC00 && text[index] <= 0xDFFF) {
        const char16 low = text[index++];
        return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
}

} // namespace

bool UTF8ToUTF16(const char* text, size_t length, char16* target, int32 capacity)
{
    const size_t end = BoundedLength(text, length);
    if (target == nullptr || capacity <= 0)
        return end == 0;

    const auto* bytes = reinterpret_cast<const uint8*>(text);
    int32 written = 0;
    size_t index = 0;
    bool complete = true;
    while (index < end) {
        const char32_t codePoint = DecodeUTF8(bytes, end, index);
        const int32 units = codePoint >= 0x10000 ? 2 : 1;
        if (units > capacity - 1 - written) {
            complete = false;
            break;
        }
        if (units == 2) {
            target[written++] = char16(0xD800 + ((codePoint - 0x10000) >> 10));
            target[written++] = char16(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            target[written++] = char16(codePoint);
        }
    }
    target[written] = 0;
    return complete;
}

bool UTF8ToUTF16(const char* text, char16* target, int32 capacity)
{
    return UTF8ToUTF16(text, text != nullptr ? std::strlen(text) : 0, target, capacity);
}

int32 UTF16Length(const char16* text, int32 count)
{
    if (text == nullptr)
        return 0;
    int32 length = 0;
    while (length < count && text[length] != 0)
        length++;
    return length;
}

bool UTF16ToUTF8(const char16* text, int32 count, char* target, int32 capacity)
{
    const int32 end = UTF16Length(text, count);
    if (target == nullptr || capacity <= 0)
        return end == 0;

    int32 written = 0;
    int32 index = 0;
    bool complete = true;
    while (index < end) {
        const char32_t codePoint = DecodeUTF16(text, end, index);
        uint8 encoded[4];
        int32 size;
        if (codePoint < 0x80) {
            encoded[0] = uint8(codePoint);
            size = 1;
        } else if (codePoint < 0x800) {
            encoded[0] = uint8(0xC0 | (codePoint >> 6));
            encoded[1] = uint8(0x80 | (codePoint & 0x3F));
            size = 2;
        } else if (codePoint < 0x10000) {
            encoded[0] = uint8(0xE0 | (codePoint >> 12));
            encoded[1] = uint8(0x80 | ((codePoint >> 6) & 0x3F));
            encoded[2] = uint8(0x80 | (codePoint & 0x3F));
            size = 3;
        } else {
            encoded[0] = uint8(0xF0 | (codePoint >> 18));
            encoded[1] = uint8(0x80 | ((codePoint >> 12) & 0x3F));
            encoded[2] = uint8(0x80 | ((codePoint >> 6) & 0x3F));
            encoded[3] = uint8(0x80 | (codePoint & 0x3F));
            size = 4;
        }
        if (size > capacity - 1 - written) {
            complete = false;
            break;
        }
        std::memcpy(target + written, encoded, size_t(size));
        written += size;
    }
    target[written] = 0;
    return complete;
}

std::string UTF16ToUTF8(const char16* text, int32 count)
{
    const int32 length = UTF16Length(text, count);
    // Each unit yields at most 3 bytes (a pair of units yields 4).
    std::string result(size_t(length) * 3 + 1, '\0');
    UTF16ToUTF8(text, length, result.data(), int32(result.size()));
    result.resize(std::strlen(result.c_str()));
    return result;
}

bool CopyUTF8(const char* text, char* target, int32 capacity)
{
    const size_t capacityBytes = capacity > 0 ? size_t(capacity) : 0;
    const size_t length = BoundedLength(text, capacityBytes);
    if (target == nullptr || capacity <= 0)
        return length == 0;
    if (length < capacityBytes) {
        if (length > 0)
            std::memcpy(target, text, length);
        target[length] = 0;
        return true;
    }

    // Too long: cut before the sequence that would be split. A run of more than three
    // continuation bytes is malformed anyway and is cut where it stands.
    size_t cut = capacityBytes - 1;
    for (int step = 0; step < 3 && cut > 0 && (uint8(text[cut]) & 0xC0) == 0x80; step++)
        cut--;
    if ((uint8(text[cut]) & 0xC0) == 0x80)
        cut = capacityBytes - 1;
    std::memcpy(target, text, cut);
    target[cut] = 0;
    return false;
}

std::string UTF8FromField(const char* field, int32 capacity)
{
    if (field == nullptr)
        return {};
    return std::string(field, BoundedLength(field, capacity > 0 ? size_t(capacity) : 0));
}

} // namespace vst3
