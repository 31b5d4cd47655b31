// ShortMoves.h — memmove for the short runs text code moves in its inner loops.
//
// A call to memmove costs more than moving a few bytes; these move up to 16 bytes with two
// loads and two stores, both loads before either store, so the runs may overlap either way.
#pragma once

#include <cstdint>
#include <cstring>

namespace short_moves_detail {

// The first and the last Word of `bytes` bytes (sizeof(Word) to 2 × sizeof(Word) of them).
template <typename Word>
inline void MoveTwoWords(char* out, const char* in, size_t bytes)
{
    Word first;
    Word last;
    std::memcpy(&first, in, sizeof(Word));
    std::memcpy(&last, in + bytes - sizeof(Word), sizeof(Word));
    std::memcpy(out, &first, sizeof(Word));
    std::memcpy(out + bytes - sizeof(Word), &last, sizeof(Word));
}

} // namespace short_moves_detail

// Moves `bytes` bytes from `in` to `out` as memmove does.
inline void MoveBytes(char* out, const char* in, size_t bytes)
{
    using namespace short_moves_detail;
    if (bytes > 16)
        std::memmove(out, in, bytes);
    else if (bytes >= 8)
        MoveTwoWords<uint64_t>(out, in, bytes);
    else if (bytes >= 4)
        MoveTwoWords<uint32_t>(out, in, bytes);
    else if (bytes >= 2)
        MoveTwoWords<uint16_t>(out, in, bytes);
    else if (bytes == 1)
        out[0] = in[0];
}
