// Feeds arbitrary bytes to the signature word reader, word after word. A refused word must
// leave the signature and the read position alone; an accepted one must write back the two
// bytes it was read from, behind them the zero byte (the reader ignores the one it got) and
// the marker.

#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "music/Signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));
    Signature signature(5, 4);
    while (input.BytesLeft() > 0) {
        const int32 start = input.Position();
        const Signature before = signature;
        if (signature.Read(input) != kOK) {
            if (!(signature == before) || input.Position() != start)
                std::abort();
            input.SetPosition(start + 1);
            continue;
        }
        PBuffer image;
        signature.Write(image);
        const uint8* bytes = image.Data();
        if (image.Position() != 4 || std::memcmp(bytes, data + start, 2) != 0 ||
            bytes[2] != 0 || bytes[3] != 1)
            std::abort();
        signature.ToText();
        signature.BarTicks();
    }
    return 0;
}
