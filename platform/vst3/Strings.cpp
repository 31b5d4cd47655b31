// UTF-8 and UTF-16 for the VST3 interface, through the framework's codec (framework/UTF16.h).
// The texts come from plug-ins and hosts we do not control, so nothing here trusts a length,
// a terminator or an encoding: each reads within its count, stops at the first zero, and the
// codec turns every malformed byte into U+FFFD. What this layer adds is the fixed field: a
// text is converted only as far as whole code points and the closing zero still fit.
#include "platform/vst3/Strings.h"

#include <climits>
#include <cstring>

#include "framework/UTF16.h"

namespace vst3 {
namespace {

size_t BoundedLength(const char* text, size_t length)
{
    if (text == nullptr)
        return 0;
    const void* zero = std::memchr(text, 0, length);
    return zero != nullptr ? size_t(static_cast<const char*>(zero) - text) : length;
}

} // namespace

bool UTF8ToUTF16(const char* text, size_t length, char16* target, int32 capacity)
{
    const size_t end = BoundedLength(text, length < size_t(INT_MAX) ? length : size_t(INT_MAX));
    if (target == nullptr || capacity <= 0)
        return end == 0;
    int32 read = 0;
    const int32 written = ::UTF8ToUTF16(text, int32(end), target, capacity - 1, &read);
    target[written] = 0;
    return size_t(read) == end;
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
    int32 read = 0;
    const int32 written = ::UTF16ToUTF8(text, end, target, capacity - 1, &read);
    target[written] = 0;
    return read == end;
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
