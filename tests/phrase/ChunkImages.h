// Chunk images for the phrase tests: what an object's Save writes, read back through its Load
// from a view of exactly those bytes, and raw fields appended to hand-made images.
#pragma once

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Types.h"

namespace phrase_test {

template <typename T> std::vector<uint8> SaveImage(const T& object)
{
    PBuffer buffer;
    object.Save(buffer);
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// Load's status; `position` (may be null) receives where the reader stopped.
template <typename T>
int32 LoadImage(const std::vector<uint8>& image, T& object, int32* position = nullptr)
{
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    const int32 status = object.Load(buffer);
    if (position != nullptr)
        *position = buffer.Position();
    return status;
}

inline void AppendInt32(std::vector<uint8>& image, int32 value)
{
    const size_t at = image.size();
    image.resize(at + 4);
    std::memcpy(image.data() + at, &value, 4);
}

} // namespace phrase_test
