// Feeds arbitrary bytes to the "RpuS" reader of the Rhythm Lab pattern. A refused chunk must
// leave the pattern as it was and the read position where it started, and the measure must
// agree; an accepted one must save to bytes that load and save again identically, and a
// render over a bounded length must finish.

#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzzSupport.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/rhythm/RhythmLab.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));
    RhythmLabPattern target;
    target.noteCount = 77;
    const int32 measured = RhythmLabPattern::MeasureChunk(data, int32(size));
    if (target.Load(input) != kOK) {
        if (target.noteCount != 77 || input.Position() != 0 || measured != -1)
            std::abort();
        return 0;
    }
    if (measured != input.Position())
        std::abort();
    PBuffer first;
    target.Save(first);
    PBuffer reader;
    reader.SetView(first.Data(), first.Position());
    RhythmLabPattern again;
    if (again.Load(reader) != kOK)
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(first, second))
        std::abort();
    if (again.seed.s0 == 0 && again.seed.s1 == 0)
        again.seed = {1, 2};
    again.SetLength(again.length < 0 || again.length > 65536 ? 4096 : again.length);
    PhraseNoteList out;
    again.Render(out);
    return 0;
}
