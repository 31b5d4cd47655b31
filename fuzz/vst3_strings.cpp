// Feeds the VST3 layer's text readers bytes as UTF-8 and as UTF-16, into targets of every
// small capacity: outputs must stay inside their buffers and end with a zero, and text that
// has been through the decoder once (so is well formed) must survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst3/Strings.h"

using namespace vst3;

namespace {

constexpr char16 kGuard16 = 0x7777;
constexpr char kGuard8 = '#';

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32 capacity = data[0] % 70;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    // As UTF-8 into UTF-16 of `capacity` units, with a guard unit after them.
    std::vector<char16> utf16(size_t(capacity) + 1, kGuard16);
    UTF8ToUTF16(text, length, utf16.data(), capacity);
    Check(utf16[size_t(capacity)] == kGuard16);
    if (capacity > 0)
        Check(UTF16Length(utf16.data(), capacity) < capacity);

    // As UTF-16 into UTF-8.
    std::vector<char16> units(length / 2);
    if (!units.empty())
        std::memcpy(units.data(), text, units.size() * sizeof(char16));
    std::vector<char> utf8(size_t(capacity) + 1, kGuard8);
    UTF16ToUTF8(units.data(), int32(units.size()), utf8.data(), capacity);
    Check(utf8[size_t(capacity)] == kGuard8);
    if (capacity > 0)
        Check(std::memchr(utf8.data(), 0, size_t(capacity)) != nullptr);

    // Decoded once, the text is well formed: UTF-8 to UTF-16 and back gives it again.
    const std::string decoded = UTF16ToUTF8(units.data(), int32(units.size()));
    std::vector<char16> again(decoded.size() + 1);
    Check(UTF8ToUTF16(decoded.data(), decoded.size(), again.data(), int32(again.size())));
    Check(UTF16ToUTF8(again.data(), int32(again.size())) == decoded);

    // Into a fixed 8-bit field.
    std::vector<char> field(size_t(capacity) + 1, kGuard8);
    std::string zeroTerminated(text, length);
    CopyUTF8(zeroTerminated.c_str(), field.data(), capacity);
    Check(field[size_t(capacity)] == kGuard8);
    if (capacity > 0) {
        const std::string copied = UTF8FromField(field.data(), capacity);
        Check(int32(copied.size()) < capacity);
        Check(zeroTerminated.compare(0, copied.size(), copied) == 0);
    }
    return 0;
}
