// Feeds arbitrary bytes to PBuffer::Decompress, as the settings file and packed record files
// reach it. A failure must leave the target as it was; an accepted image must survive being
// compressed and unpacked again.

#include <cstdlib>
#include <cstring>

#include "framework/PBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > size_t(INT32_MAX))
        return 0;
    // The first byte chooses whether the caller has read the tag already.
    const bool tagAlreadyRead = (data[0] & 1) != 0;
    PBuffer input;
    input.SetView(data + 1, int32(size - 1));

    PBuffer target;
    target.AddInt32(0x12345678);
    const uint8* block = target.Data();
    if (target.Decompress(input, tagAlreadyRead) != 0) {
        if (target.Data() != block || target.Position() != 4)
            std::abort();
        return 0;
    }
    if (target.Position() != 0 || input.Position() > input.Size())
        std::abort();

    target.SetPosition(target.Size());
    PBuffer image;
    if (target.CompressTo(image, 'QVCD') != 0)
        std::abort();
    PBuffer reader;
    reader.SetView(image.Data(), image.Position());
    PBuffer again;
    if (again.Decompress(reader, false) != 0 || again.Size() != target.Size() ||
        (target.Size() > 0 && std::memcmp(again.Data(), target.Data(), target.Size()) != 0))
        std::abort();
    return 0;
}
