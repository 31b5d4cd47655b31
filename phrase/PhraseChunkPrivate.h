// PhraseChunkPrivate.h — what the readers of the nested phrase chunks share ('PDef', "lrtc",
// "GcrP", 'phrs'): the depth of the nesting being read, the report of what was kept without
// being understood, and the bounds every count read from a chunk is checked against.
//
// A definition holds controllers, a controller holds definitions and instances, an instance
// holds a definition and controllers: a damaged or hostile chunk could nest without end, so
// every reader of the four enters a level and refuses to go deeper than kMaxChunkNesting.
#pragma once

#include <memory>

#include "framework/PBuffer.h"
#include "framework/Types.h"

struct PhraseLoadReport;

// 24 levels are eight full definition / controller / instance cycles, more than any stored
// phrase holds (a composite generator's list nests one cycle, a morpher two).
constexpr int32 kMaxChunkNesting = 24;

struct ChunkReadContext {
    int32 depth = 0;
    PhraseLoadReport* report = nullptr;
};

// Enters one level of nesting for its lifetime; Entered() is false when that is too deep.
class ChunkNesting {
public:
    explicit ChunkNesting(ChunkReadContext& context) : fContext(context) { fContext.depth++; }
    ~ChunkNesting() { fContext.depth--; }
    ChunkNesting(const ChunkNesting&) = delete;
    ChunkNesting& operator=(const ChunkNesting&) = delete;
    bool Entered() const { return fContext.depth <= kMaxChunkNesting; }

private:
    ChunkReadContext& fContext;
};

// True when `count` items of at least `minimumSize` bytes each can lie in the bytes left.
inline bool CountFits(const PBuffer& buffer, int32 count, int32 minimumSize)
{
    return count >= 0 && int64(count) * minimumSize <= buffer.BytesLeft();
}

// The uint32 at the read position without moving it; 0 when fewer than 4 bytes are left.
inline uint32 PeekUInt32(const PBuffer& buffer)
{
    if (buffer.BytesLeft() < 4)
        return 0;
    const uint8* at = buffer.Data() + buffer.Position();
    return uint32(at[0]) | uint32(at[1]) << 8 | uint32(at[2]) << 16 | uint32(at[3]) << 24;
}

// Reads a zero-terminated text only when its terminator lies inside the buffer; at most
// `maxLength` bytes of it are kept (-1: all).
bool ReadChunkText(PBuffer& buffer, PString& out, int32 maxLength = -1);

// Smallest stored sizes, for CountFits.
constexpr int32 kMinDefinitionChunk = 4 + 1 + 1 + 1 + 4 + 4;
constexpr int32 kMinControllerChunk = 4 + 1 + 1 + 4 + 4;
constexpr int32 kMinInstanceChunk = 4 + 1;
constexpr int32 kMinParamEntry = 1 + 4 + 4 + 4 + 16 + 16 + 4 + 12;

class PhraseController;
class PString;

// Reads a rhythm controller's "lrtc" chunk into `target`. "Manual Editing" (any case) sets
// up the existing controller (a new one when null); a registered rhythm generator of `name`
// is copied into a new controller first; a name nobody registered keeps the chunk as
// stored and is reported. 0, or -1 (target untouched) when the chunk cannot be read.
int32 LoadRhythmControllerChunk(PBuffer& buffer, ChunkReadContext& context, const PString& name,
                                std::unique_ptr<PhraseController>& target);
