// The state chunk's reader and writer. The reader is the plug-in's entry for bytes from the
// host project, so it trusts nothing: every field is read only when its four bytes lie
// inside what is left, n is checked against the bytes that follow it (a negative n is as
// corrupt as one too large) before anything refers to the unit state, and the result is a
// description of the chunk; it changes nothing itself.
#include "plugin/StateChunk.h"

#include <cmath>
#include <cstring>

#include "framework/PBuffer.h"

namespace {

// The little-endian int32 at `position` when its four bytes lie inside `size`.
bool ReadInt32(const uint8* bytes, int32 size, int32 position, int32& value)
{
    if (position < 0 || size - position < 4)
        return false;
    const uint32 word = uint32(bytes[position]) | uint32(bytes[position + 1]) << 8 |
                        uint32(bytes[position + 2]) << 16 | uint32(bytes[position + 3]) << 24;
    value = int32(word);
    return true;
}

} // namespace

int32 ReadStateChunk(const uint8* bytes, int32 size, int32 start, StateChunk& chunk)
{
    chunk = StateChunk();
    if (bytes == nullptr || size < 0 || start < 0 || size - start < 4)
        return 0;
    int32 tag = 0;
    ReadInt32(bytes, size, start, tag);
    int32 position = start + 4;
    if (uint32(tag) == kStateChunkTag) {
        chunk.hasFrame = true;
        int32* fields[4] = {&chunk.width, &chunk.height, &chunk.x, &chunk.y};
        for (int32* field : fields) {
            if (!ReadInt32(bytes, size, position, *field))
                return -1; // this field and those after it keep their defaults
            position += 4;
        }
    } else if (uint32(tag) != kOldStateChunkTag) {
        return 0;
    }
    int32 length = 0;
    if (!ReadInt32(bytes, size, position, length))
        return -1;
    position += 4;
    if (length < 0 || length > size - position)
        return -1;
    chunk.unitState = length > 0 ? bytes + position : nullptr;
    chunk.unitStateSize = length;
    return position + length;
}

void WriteStateChunk(PBuffer& out, const StateChunk& chunk)
{
    out.AddUInt32(kStateChunkTag);
    out.AddInt32(chunk.width);
    out.AddInt32(chunk.height);
    out.AddInt32(chunk.x);
    out.AddInt32(chunk.y);
    const int32 length =
        chunk.unitState != nullptr && chunk.unitStateSize > 0 ? chunk.unitStateSize : 0;
    out.AddInt32(length);
    if (length > 0)
        out.AddData(chunk.unitState, length);
}

int32 ChunkFrameValue(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483520.0f) // the largest float below 2^31
        return 2147483647;
    if (value <= -2147483648.0f)
        return int32(-2147483647 - 1);
    return int32(value);
}
