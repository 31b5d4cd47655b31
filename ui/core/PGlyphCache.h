// PGlyphCache.h — the glyph cache: 8-bit coverage images of rendered glyphs.
//
// Glyphs are keyed by face, glyph width (a font's condensed width) and pixel size; fonts
// that share those share glyphs, whatever their names or flags. Images are packed into
// 32 KB blocks that are never freed or moved while the cache lives, so a pointer to an image
// stays good after the manager lock is released. An image too large for a block's usable
// bytes gets a block of its own. Nothing is evicted.
//
// Threads: the font manager's lock guards every call (measuring and drawing take it).
#pragma once

#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

struct FontFace;

// One cached glyph. The bearings are 16-bit here: at the largest face size a glyph's box
// can lie more than 127 pixels from its origin.
struct glyph_cache_item {
    int32 code = 0;     // Unicode code point; below 1 marks an empty record
    int16 advanceX = 0; // pen advance in whole pixels
    int16 advanceY = 0;
    int16 left = 0;               // image left edge from the pen
    int16 top = 0;                // rows from the line top to the image top
    const uint8* image = nullptr; // width x rows coverage bytes in a block; not owned
    int16 width = 0;
    int16 rows = 0;
};
static_assert(sizeof(glyph_cache_item) == 32, "a glyph record is 32 bytes");

struct GlyphSet {
    glyph_cache_item ascii[128];           // by code; code < 1 = empty
    TObjectList<glyph_cache_item*> others; // codes 128 and above (and negative), ascending
};

struct GlyphSetEntry {
    const FontFace* face;
    float glyphWidth;
    float size;
    GlyphSet* set;        // owned
    uint8* firstBlock;    // start of the chain of blocks, linked through their last 16 bytes
    uint8* writePosition; // next free byte of the block being filled; null before the first
    int32 blockSize;      // 32,768
    int32 bytesLeft;      // in the block being filled, its link area included
    uint8* lastLink;      // link area of the chain's last block
};

class PSmallBitmapCache {
public:
    static constexpr int32 kBlockSize = 32768;
    static constexpr int32 kLinkArea = 16;       // next block's address, then zeros
    static constexpr int32 kMaxImageSide = 4096; // larger images are not kept

    PSmallBitmapCache();
    ~PSmallBitmapCache();
    PSmallBitmapCache(const PSmallBitmapCache&) = delete;
    PSmallBitmapCache& operator=(const PSmallBitmapCache&) = delete;

    // Copies one glyph image (rows of `width` bytes, the source advancing by `sourcePitch`
    // bytes per row, which may be negative) and records it. Returns the stored bytes, or
    // null when the image is wider or taller than kMaxImageSide, a pitch is shorter than a
    // row, or a bearing or advance does not fit its 16-bit field: nothing is kept then.
    const uint8* AddGlyph(const FontFace* face, float glyphWidth, float size, int32 code,
                          int32 left, int32 top, int32 advanceX, int32 advanceY, const uint8* image,
                          int32 width, int32 rows, int32 sourcePitch);
    // Null when the glyph was never stored. The record stays valid until the next
    // AddGlyph or Clear.
    const glyph_cache_item* FindGlyph(const FontFace* face, float glyphWidth, float size,
                                      int32 code) const;
    void Clear(); // frees every set and block; the manager's shutdown

    // Counts, for tests and benchmarks.
    int32 EntryCount() const { return fEntries.Count(); }
    int32 GlyphCount() const { return fGlyphCount; }
    int32 BlockCount() const { return fBlocks.Count(); }
    int64 BlockBytes() const { return fBlockBytes; }

private:
    GlyphSetEntry* FindEntry(const FontFace* face, float glyphWidth, float size) const;
    uint8* NewBlock(GlyphSetEntry& entry, int32 bytes);

    TArray<GlyphSetEntry> fEntries;
    TArray<uint8*> fBlocks; // every block of every entry, to free them
    int32 fGlyphCount = 0;
    int64 fBlockBytes = 0;
};
