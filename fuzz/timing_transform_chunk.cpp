// Feeds arbitrary bytes to the "yhr!" reader of timing settings. A refused chunk must leave
// the record as it was and the read position where it started; an accepted one must save to
// a chunk of 251 bytes that loads back and saves to the same bytes. The settings read are
// then applied to a small phrase, where the sanitizers watch every conversion.

#include <cstdlib>
#include <cstring>

#include "fuzz/ChunkFuzzSupport.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/TimingTransform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 12)
        return 0;
    PBuffer input;
    input.SetView(data, int32(size));
    TimingTransform target;
    target.mode = 7;
    PBuffer beforeImage;
    target.Save(beforeImage);
    if (target.Load(input) != kOK) {
        PBuffer afterImage;
        target.Save(afterImage);
        if (!SameWrittenBytes(beforeImage, afterImage) || input.Position() != 0)
            std::abort();
        return 0;
    }

    PBuffer image;
    target.Save(image);
    if (image.Position() != TimingTransform::kChunkSize)
        std::abort();
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    TimingTransform again;
    if (again.Load(reader) != kOK || reader.Position() != image.Position())
        std::abort();
    PBuffer second;
    again.Save(second);
    if (!SameWrittenBytes(image, second))
        std::abort();

    // Keep the work per input small: the list is short and its length modest.
    PhraseNoteList list;
    list.Clear(2048);
    for (int32 i = 0; i < 12; i++) {
        PhraseNoteEvent event;
        event.position = i * 160 + (i % 3) * 5;
        event.length = 90 + i * 7;
        event.pitch = int16(48 + i);
        event.noteIndex = int8(event.pitch);
        event.flags = kNoteFixedPitch | (i == 4 ? kNoteLocked : 0);
        list.AddEvent(event);
    }
    target.Apply(list);
    return 0;
}
