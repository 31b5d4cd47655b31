// StateChunk.h — the plug-in's state chunk in the host project: the editor window's frame
// and the unit's state.
//
// 'Kvr2', the chunk written. Little-endian; the tag is written as an int32, so the stream
// holds the bytes "2rvK":
//   int32   tag 'Kvr2'
//   int32   editor width, truncated toward zero
//   int32   editor height
//   int32   window x
//   int32   window y
//   int32   n: length of the unit state in bytes, 0 allowed
//   n bytes unit state
// 'Kvra', the older chunk (read, never written; bytes "arvK"):
//   int32   tag 'Kvra'
//   int32   n
//   n bytes unit state
// Window fields a chunk does not hold default to width 600, height 400, x 0, y 0.
#pragma once

#include "framework/Types.h"

class PBuffer;

constexpr uint32 kStateChunkTag = 'Kvr2';
constexpr uint32 kOldStateChunkTag = 'Kvra';
constexpr uint8 kStateChunkTagBytes[4] = {0x32, 0x72, 0x76, 0x4B};    // "2rvK"
constexpr uint8 kOldStateChunkTagBytes[4] = {0x61, 0x72, 0x76, 0x4B}; // "arvK"

constexpr int32 kDefaultChunkWidth = 600;
constexpr int32 kDefaultChunkHeight = 400;

// What a chunk holds, as read; the unit state points into the bytes that were parsed.
struct StateChunk {
    bool hasFrame = false; // a 'Kvr2' chunk
    int32 width = kDefaultChunkWidth;
    int32 height = kDefaultChunkHeight;
    int32 x = 0;
    int32 y = 0;
    const uint8* unitState = nullptr;
    int32 unitStateSize = 0;
};

// Parses the chunk at `start` of `size` bytes into `chunk`. Returns the position after the
// chunk; 0 when nothing was read (`start` negative, fewer than 4 bytes left, an unknown
// tag); -1 when the chunk is cut short (within the window fields, at n, or inside the unit
// state) or n is negative. Window fields read before the cut are in `chunk` even on -1,
// the rest keep their defaults; what the caller does with a failed chunk is its own affair.
int32 ReadStateChunk(const uint8* bytes, int32 size, int32 start, StateChunk& chunk);

// Appends a 'Kvr2' chunk at `out`'s position.
void WriteStateChunk(PBuffer& out, const StateChunk& chunk);

// A window frame value as the chunk stores it: truncated toward zero and kept inside the
// int32 range (NaN gives 0).
int32 ChunkFrameValue(float value);
