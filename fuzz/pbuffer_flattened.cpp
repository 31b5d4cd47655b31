// Feeds arbitrary bytes to PBuffer's readers: the 'PBuf' image first, then the typed values
// and strings a chunk reader takes. Checks that a failed image leaves its target as it was
// and that an accepted one flattens back to the bytes it was read from.

#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/PString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(INT32_MAX))
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));

    PBuffer target;
    target.AddString("untouched");
    const uint8* block = target.Data();
    const int32 targetPosition = target.Position();
    if (target.Unflatten(input) != 0) {
        if (target.Data() != block || target.Position() != targetPosition ||
            std::memcmp(target.Data(), "untouched", 10) != 0)
            std::abort();
    } else {
        if (target.Size() != target.Position() || input.Position() > input.Size())
            std::abort();
        PBuffer image;
        target.Flatten(image);
        PBuffer again;
        PBuffer reader;
        reader.SetView(image.Data(), image.Position());
        if (again.Unflatten(reader) != 0 || again.Size() != target.Size() ||
            (target.Size() > 0 && std::memcmp(again.Data(), target.Data(), target.Size()) != 0))
            std::abort();
    }

    // A chunk reader's walk over the same bytes: every read stays inside and terminates.
    input.SetPosition(0);
    PString text;
    while (input.BytesLeft() > 0) {
        const int32 before = input.Position();
        switch (input.ReadUInt8() % 6) {
        case 0:
            input.ReadInt16();
            break;
        case 1:
            input.ReadInt32();
            break;
        case 2:
            input.ReadInt64();
            break;
        case 3:
            input.ReadDouble();
            break;
        case 4:
            input.ReadString(text);
            break;
        default: {
            uint8 bytes[7];
            input.ReadData(bytes, 7);
        }
        }
        if (input.Position() <= before || input.Position() > input.Size())
            std::abort();
    }
    return 0;
}
