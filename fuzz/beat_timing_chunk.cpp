// Feeds arbitrary bytes to the "gnmT" reader of beat timings. A refused chunk must leave the
// record as it was and the read position where it started; an accepted one must save again
// to a chunk that loads back to the same record and saves to the same bytes. The mappings
// then run over what was read.

#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzzSupport.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/BeatTiming.h"

namespace {

// Equal signatures and equal positions as far as the signature uses them.
bool SameTiming(const BeatTiming& a, const BeatTiming& b)
{
    if (!(a.signature == b.signature))
        return false;
    for (int32 i = 0; i <= a.signature.numerator && i <= BeatTiming::kMaxBeats; i++) {
        if (a.positions[i] != b.positions[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));
    BeatTiming target;
    target.positions[1] = 300;
    const BeatTiming before = target;
    if (target.Load(input) != kOK) {
        if (!SameTiming(target, before) || input.Position() != 0)
            std::abort();
        return 0;
    }

    PBuffer image;
    target.Save(image);
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    BeatTiming again;
    if (again.Load(reader) != kOK || !SameTiming(again, target) ||
        reader.Position() != image.Position())
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(image, second))
        std::abort();

    for (int32 tick = 0; tick < 4096; tick += 61) {
        const int32 warped = target.WarpTick(tick);
        (void)target.UnwarpTick(warped);
    }
    target.Reset();
    return 0;
}
