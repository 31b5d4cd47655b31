// Feeds arbitrary bytes to the 'MelO' and 'RhyO' readers of a motive idea's options (the
// first byte picks which). What a reader accepts must save to bytes that read and save again
// identically.

#include <cstdlib>

#include "framework/PBuffer.h"
#include "fuzz/ChunkFuzzSupport.h"
#include "generators/melody/MelodyEditorSettings.h"

namespace {

template <typename Options> void RoundTrip(const uint8_t* data, size_t size)
{
    PBuffer input;
    input.SetView(data, int32(size));
    Options target;
    if (target.Load(input) != 0)
        return;
    if (input.Position() > int32(size))
        std::abort();
    PBuffer first;
    target.Save(first);
    PBuffer reader;
    reader.SetView(first.Data(), first.Position());
    Options again;
    if (again.Load(reader) != 0 || reader.Position() != first.Position())
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(first, second))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    if ((data[0] & 1) == 0)
        RoundTrip<MelodyEditorSettings::MelodyOptions>(data + 1, size - 1);
    else
        RoundTrip<MelodyEditorSettings::RhythmOptions>(data + 1, size - 1);
    return 0;
}
