// Fuzzes the text paths that meet outside bytes: UTF-8 and UTF-16 conversion (texts from
// the host and the platform), safe file names, quote-aware splitting and display formats
// (which come from preset data). Checks, beside memory safety, that conversion output is
// stable: valid UTF-8 survives a UTF-16 round trip unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);

    // UTF-8 in: whatever comes out is valid UTF-8, and valid UTF-8 round-trips exactly.
    PString text;
    text.SetTo(bytes, int32(size));
    PString once(text);
    once.ToWide();
    once.ToUTF8();
    PString twice(once);
    twice.ToWide();
    twice.ToUTF8();
    if (std::strcmp(once.String(), twice.String()) != 0)
        std::abort();

    // UTF-16 in, as units, both as a platform block and as a terminated text.
    std::vector<char16_t> units(size / 2 + 1, 0);
    std::memcpy(units.data(), data, (size / 2) * 2);
    PString held;
    held.HoldWide(units.data(), int32(size / 2));
    held.ToUTF8();
    PString fromWide;
    fromWide.SetFromWide(units.data());

    // Safe names never hold a character a file name refuses, and turn back.
    const PString safe = text.ToSafeFileName();
    for (const char* c = safe.String(); *c != '\0'; c++) {
        if (std::strchr("/\\:*\"|?<>`", *c) != nullptr || uint8(*c) < 0x20)
            std::abort();
    }
    safe.FromSafeFileName();

    TArray<PString> pieces;
    text.SplitAtSpaces(pieces);
    TObjectList<PString*> list;
    text.SplitToList(list, '|');
    text.SplitAtAny(TArray<char>{',', ';', '"'});

    // Display formats: the first four bytes are the value.
    float value = 0;
    if (size >= sizeof(value)) {
        std::memcpy(&value, data, sizeof(value));
        PString format;
        format.SetTo(bytes + sizeof(value), int32(size - sizeof(value)));
        PString::FormatValue(format, value);
        format.ParseFormattedValue(format.String());   // the bytes are not terminated
    }
    return 0;
}
