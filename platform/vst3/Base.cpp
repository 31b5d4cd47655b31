// The text form of interface and class IDs: 32 hex digits, the bytes in stored order, which
// on this platform is also the order of the four published words.
#include "platform/vst3/Base.h"

namespace vst3 {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void FormatUid(const Uid& uid, char (&text)[33])
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; i++) {
        const uint8 byte = uint8(uid.bytes[i]);
        text[i * 2] = kDigits[byte >> 4];
        text[i * 2 + 1] = kDigits[byte & 0x0F];
    }
    text[32] = 0;
}

bool ParseUid(const char* text, Uid& uid)
{
    if (text == nullptr)
        return false;
    Uid parsed{};
    int digits = 0;
    for (const char* c = text; *c != 0; c++) {
        if (*c == '-' && digits > 0 && digits < 32 && digits % 8 == 0)
            continue;
        const int value = HexValue(*c);
        if (value < 0 || digits == 32)
            return false;
        parsed.bytes[digits / 2] =
            char(uint8(parsed.bytes[digits / 2]) | (value << (digits % 2 == 0 ? 4 : 0)));
        digits++;
    }
    if (digits != 32)
        return false;
    uid = parsed;
    return true;
}

} // namespace vst3
