// PGlyphCache.h — the glyph cache: 8-bit coverage images of rendered glyphs.
//
// Glyphs are keyed by face, glyph width (a font's condensed width) and pixel size; fonts
// that share those share glyphs, whatever their names or flags. The glyphs of one key form a
// set, whose images are packed into 32 KB blocks that never move while the set lives. An
// image too large for a block's usable bytes gets a block of its own.
//
// Bounds: text from presets and databases can ask for any number of sizes, so the cache holds
// at most kMaxSets sets and kMaxBlockBytes bytes of blocks. When a new block or set would
// pass either, the least recently used sets go; the set being added to stays, and a glyph
// that does not fit even then is not kept (the caller draws it straight away). A frame draws
// with far fewer sets than that (the editor's own text uses about a dozen sizes), so what one
// frame draws stays cached from frame to frame.
//
// Measuring keeps what it loads in a second, smaller store (PAdvanceStore): the pen advance
// of every code it measured and the line spacing, per face, glyph width and size, so that a
// string measured again, or before it is drawn, loads no glyph. It holds no images and is
// bounded like the cache: PAdvanceStore::kMaxSets sets, the least recently used going
// first, and at most kMaxCodes codes outside the ASCII table per set (further codes are
// loaded each time they are measured). Its sets go with their face: the manager drops them
// before it frees the face.
//
// Threads: the font manager's lock guards every call but Unpin. A drawing batch pins the set
// it blends from before it releases the lock: a set that goes while pinned leaves the table
// at once and is freed by its last Unpin, so no image a batch holds is freed under it.
#pragma once

#include <atomic>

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
    GlyphSet() = default;
    GlyphSet(const GlyphSet&) = delete;
    GlyphSet& operator=(const GlyphSet&) = delete;
    ~GlyphSet();                           // frees the blocks

    glyph_cache_item ascii[128];           // by code; code < 1 = empty
    TObjectList<glyph_cache_item*> others; // codes 128 and above (and negative), ascending
    TArray<uint8*> blocks;                 // owned; every image of the set lies in one
    int64 blockBytes = 0;
    int32 glyphCount = 0;
    std::atomic<int32> references{1};      // the cache's own, and one per pinning batch
};

struct GlyphSetEntry {
    const FontFace* face;
    float glyphWidth;
    float size;
    GlyphSet* set;        // one reference held
    uint8* firstBlock;    // start of the chain of blocks, linked through their last 16 bytes
    uint8* writePosition; // next free byte of the block being filled; null before the first
    int32 blockSize;      // 32,768
    int32 bytesLeft;      // in the block being filled, its link area included
    uint8* lastLink;      // link area of the chain's last block
    uint64 lastUse;       // the cache's use clock at the set's latest lookup or addition
};

class PSmallBitmapCache {
public:
    static constexpr int32 kBlockSize = 32768;
    static constexpr int32 kLinkArea = 16;       // next block's address, then zeros
    static constexpr int32 kMaxImageSide = 4096; // larger images are not kept
    // About 80 KB hold the glyphs of a screen of text at one size; 64 sizes of that take
    // 5 MB, and the byte bound leaves room for a few large sizes besides.
    static constexpr int32 kMaxSets = 64;
    static constexpr int64 kMaxBlockBytes = int64(16) << 20;

    PSmallBitmapCache();
    ~PSmallBitmapCache();
    PSmallBitmapCache(const PSmallBitmapCache&) = delete;
    PSmallBitmapCache& operator=(const PSmallBitmapCache&) = delete;

    // Copies one glyph image (rows of `width` bytes, the source advancing by `sourcePitch`
    // bytes per row, which may be negative) and records it, letting least recently used sets
    // go when the bounds ask for it. Returns the stored bytes, or null when the image is
    // wider or taller than kMaxImageSide, a pitch is shorter than a row, a bearing or advance
    // does not fit its 16-bit field, or its block would pass kMaxBlockBytes with every other
    // set gone: nothing is kept then.
    const uint8* AddGlyph(const FontFace* face, float glyphWidth, float size, int32 code,
                          int32 left, int32 top, int32 advanceX, int32 advanceY, const uint8* image,
                          int32 width, int32 rows, int32 sourcePitch);
    // Null when the glyph is not stored. The record stays valid until the next AddGlyph or
    // Clear, its image while its set is pinned (or stays in the cache).
    const glyph_cache_item* FindGlyph(const FontFace* face, float glyphWidth, float size,
                                      int32 code) const;
    // The same in two steps, for callers that look up many codes of one key: the key's set
    // (null when it has none; counts as a use), then a code in it (null: not stored). The
    // set stays valid until the next AddGlyph or Clear.
    const GlyphSet* FindSet(const FontFace* face, float glyphWidth, float size) const;
    static const glyph_cache_item* FindInSet(const GlyphSet* set, int32 code);
    // The set of the key with one more reference, so that its images outlive the lock; null
    // when the key has none. Unpin may be called on any thread, without the lock.
    GlyphSet* PinSet(const FontFace* face, float glyphWidth, float size);
    static void Unpin(GlyphSet* set);
    void Clear(); // lets every set go; the manager's shutdown

    // Tests make the bounds small; the manager keeps the defaults.
    void SetLimits(int32 maxSets, int64 maxBlockBytes);

    // Counts of what the cache holds, for tests and benchmarks.
    int32 EntryCount() const { return fEntries.Count(); }
    int32 GlyphCount() const { return fGlyphCount; }
    int32 BlockCount() const { return fBlockCount; }
    int64 BlockBytes() const { return fBlockBytes; }
    int64 EvictedSets() const { return fEvictedSets; }

private:
    int32 FindEntryIndex(const FontFace* face, float glyphWidth, float size) const;
    GlyphSetEntry* FindEntry(const FontFace* face, float glyphWidth, float size) const;
    bool MakeRoom(int32 keep, int64 blockBytes, bool newSet);
    void RemoveEntryAt(int32 index);
    uint8* NewBlock(GlyphSetEntry& entry, int32 bytes);

    TArray<GlyphSetEntry> fEntries;
    mutable uint64 fUseClock = 0;            // lookups are const but count as uses
    int32 fGlyphCount = 0;
    int32 fBlockCount = 0;
    int64 fBlockBytes = 0;
    int64 fEvictedSets = 0;
    int32 fMaxSets = kMaxSets;
    int64 fMaxBlockBytes = kMaxBlockBytes;
};

// The advances measuring found for one key, and its line spacing.
struct AdvanceSet {
    struct Code {
        int32 code;
        int32 advance;
    };
    static constexpr int32 kUnknown = -0x7FFFFFFF - 1; // no advance stored

    AdvanceSet();
    int32 Find(int32 code) const; // kUnknown when not stored

    int32 lineSpacing = 0;
    int32 ascii[128];    // by code
    TArray<Code> others; // codes 128 and above (and negative), ascending
};

class PAdvanceStore {
public:
    // The editor's own text uses about a dozen sizes; the fitting of a text to a box tries
    // many more, each once.
    static constexpr int32 kMaxSets = 64;
    static constexpr int32 kMaxCodes = 256; // per set, codes outside the ASCII table

    PAdvanceStore() = default;
    ~PAdvanceStore();
    PAdvanceStore(const PAdvanceStore&) = delete;
    PAdvanceStore& operator=(const PAdvanceStore&) = delete;

    // The key's set, or null; counts as a use. Valid until the next AddSet, ForgetFace or
    // Clear.
    AdvanceSet* FindSet(const FontFace* face, float glyphWidth, float size);
    // A new, empty set for a key FindSet did not find, letting the least recently used set
    // go when the store is full.
    AdvanceSet* AddSet(const FontFace* face, float glyphWidth, float size, int32 lineSpacing);
    // Keeps one advance. False when it is not kept: the value is kUnknown, or the set holds
    // kMaxCodes codes outside the ASCII table already.
    bool Record(AdvanceSet* set, int32 code, int32 advance);
    // Drops every set of the face; the manager calls it before it frees the face, so that
    // a face made later at the same address starts with nothing.
    void ForgetFace(const FontFace* face);
    void Clear();

    // Tests make the bounds small; the manager keeps the defaults.
    void SetLimits(int32 maxSets, int32 maxCodes);

    // Counts, for tests and benchmarks.
    int32 SetCount() const { return fEntries.Count(); }
    int32 CodeCount() const { return fCodeCount; } // advances stored, over every set
    int64 EvictedSets() const { return fEvictedSets; }

private:
    struct Entry {
        const FontFace* face;
        float glyphWidth;
        float size;
        AdvanceSet* set; // owned
        uint64 lastUse;
    };
    void RemoveEntryAt(int32 index);

    TArray<Entry> fEntries;
    uint64 fUseClock = 0;
    int32 fCodeCount = 0;
    int64 fEvictedSets = 0;
    int32 fMaxSets = kMaxSets;
    int32 fMaxCodes = kMaxCodes;
};
