// Feeds arbitrary bytes to the 'gnfg' reader. A rejected chunk must leave the record as it
// was; an accepted one holds 0 to 12 strings and saves back to bytes that load the same.
#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"
#include "music/GuitarFingering.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));

    guitar_fingering fingering;
    std::memset(&fingering, 0x5A, sizeof(fingering));
    const guitar_fingering before = fingering;
    if (fingering.Load(input) != 0) {
        if (std::memcmp(&fingering, &before, sizeof(fingering)) != 0 ||
            input.Position() > input.Size())
            std::abort();
        return 0;
    }
    if (fingering.stringCount < 0 || fingering.stringCount > guitar_fingering::kMaxStrings)
        std::abort();
    PBuffer saved;
    fingering.Save(saved);
    PBuffer again;
    again.SetView(saved.Data(), saved.Position());
    guitar_fingering reread = fingering;
    if (reread.Load(again) != 0 || again.BytesLeft() != 0 ||
        std::memcmp(&reread, &fingering, sizeof(fingering)) != 0)
        std::abort();
    return 0;
}
