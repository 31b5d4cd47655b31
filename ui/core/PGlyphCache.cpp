// The glyph cache and plain text: measuring and drawing a UTF-8 string in one PFont.
//
// Measuring sums advances: a drawn glyph's from the cache, else one measured before from the
// advance store, else freshly loaded and kept there (measuring never stores images).
// Drawing renders each glyph once per (face, glyph width, size, code) into the cache and
// then blends cached coverage. Characters the font's face lacks come from the embedded
// symbol face, but are cached under the font's own face, so the lookup stays one key.
//
// Locking: drawing works in batches. Under the manager lock it finds or renders up to
// kBatchGlyphs glyphs and notes where each image goes, pins the one set they all lie in, then
// releases the lock and blends the batch into the caller's surface. That is safe because
// stored images never move or change and a pinned set is not freed, and it keeps one
// window's blending from holding up every other window's text. Each batch sets the face size
// afresh: between batches another thread may have used the same face at another size.
//
// Bounds: sizes set on a face are clamped (kMaxFacePixelSize), an outline whose box
// exceeds kMaxImageSide is never rendered, and an image the cache refuses is blended
// straight from FreeType's buffer under the lock, so no glyph can overrun a block.
#include "ui/core/PGlyphCache.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/DebugCheck.h"
#include "ui/core/EmbeddedFonts.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PFontManagerPrivate.h"

#include FT_OUTLINE_H

using fonts::CharIndex;
using fonts::NativeFace;
using fonts::NextCharacter;

namespace {

constexpr int32 kBatchGlyphs = 64;
constexpr int32 kFlatSign = 0x266D;

bool FitsInt16(int32 value)
{
    return value >= -32768 && value <= 32767;
}

int32 Saturate32(FT_Pos value)
{
    return value > 0x7FFFFFFF ? 0x7FFFFFFF : (value < -0x7FFFFFFF ? -0x7FFFFFFF : int32(value));
}

// One glyph image as FreeType left it, or converted to 8-bit coverage.
struct RenderedGlyph {
    const uint8* topRow = nullptr; // first byte of the image's top row
    int32 pitch = 0;               // bytes from one row to the next (negative: upward)
    int32 width = 0;
    int32 rows = 0;
    int32 left = 0;
    int32 bitmapTop = 0;
    int32 advanceX = 0;
    int32 advanceY = 0;
    bool hasImage = false;        // false: only the advance is known
    std::vector<uint8> converted; // for one-bit images
};

// Loads and renders one glyph. False when FreeType cannot load or render it (the caller
// skips the character). An outline whose box exceeds the largest image is not rendered:
// the glyph keeps its advance and shows nothing.
bool RenderGlyph(FT_Face face, FT_UInt index, RenderedGlyph& out)
{
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    out.advanceX = Saturate32(slot->advance.x >> 6);
    out.advanceY = Saturate32(slot->advance.y >> 6);
    out.hasImage = false;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        FT_BBox box;
        FT_Outline_Get_CBox(&slot->outline, &box);
        const FT_Pos limit = FT_Pos(PSmallBitmapCache::kMaxImageSide) * 64;
        if (box.xMax - box.xMin > limit || box.yMax - box.yMin > limit)
            return true;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.width > uint32(PSmallBitmapCache::kMaxImageSide) ||
        bitmap.rows > uint32(PSmallBitmapCache::kMaxImageSide))
        return true;
    out.width = int32(bitmap.width);
    out.rows = int32(bitmap.rows);
    out.left = slot->bitmap_left;
    out.bitmapTop = slot->bitmap_top;
    const int32 pitch = bitmap.pitch;
    const int32 rowBytes = pitch < 0 ? -pitch : pitch;
    if (out.width == 0 || out.rows == 0 || bitmap.buffer == nullptr) {
        out.width = out.rows = 0;
        out.topRow = nullptr;
        out.pitch = 0;
        out.hasImage = true; // an empty image (a space) is still an image to cache
        return true;
    }
    const uint8* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer + size_t(out.rows - 1) * rowBytes;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && rowBytes >= out.width) {
        out.topRow = top;
        out.pitch = pitch;
        out.hasImage = true;
    } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO && rowBytes * 8 >= out.width) {
        out.converted.assign(size_t(out.width) * size_t(out.rows), 0);
        for (int32 row = 0; row < out.rows; row++) {
            const uint8* bits = top + int64(row) * pitch;
            for (int32 column = 0; column < out.width; column++) {
                if (bits[column >> 3] & (0x80 >> (column & 7)))
                    out.converted[size_t(row) * out.width + column] = 255;
            }
        }
        out.topRow = out.converted.data();
        out.pitch = out.width;
        out.hasImage = true;
    }
    return true;
}

// Blends an image whose rows lie `pitch` bytes apart into the target at (x, y).
void BlendImage(PBitmap* target, const uint8* topRow, int32 pitch, int32 width, int32 rows, int64 x,
                int64 y, uint32 argb)
{
    if (topRow == nullptr || width <= 0 || rows <= 0)
        return;
    if (pitch == width) {
        PBitmap coverage(const_cast<uint8*>(topRow), width, rows, 1);
        target->BlendMask(coverage, PRect{float(x), float(y), float(x + width), float(y + rows)},
                          argb);
        return;
    }
    for (int32 row = 0; row < rows; row++) {
        PBitmap line(const_cast<uint8*>(topRow + int64(row) * pitch), width, 1, 1);
        const float top = float(y + row);
        target->BlendMask(line, PRect{float(x), top, float(x + width), top + 1}, argb);
    }
}

bool BoxMissesClip(const PBitmap* target, int32 x, int32 y, int32 boxWidth, int32 boxHeight)
{
    const PRect& clip = target->clip;
    const float right = float(int64(x) + boxWidth);
    const float bottom = float(int64(y) + boxHeight);
    return !(clip.left <= right && clip.right >= float(x) && clip.top <= bottom &&
             clip.bottom >= float(y));
}

} // namespace

// ---- the cache ----

GlyphSet::~GlyphSet()
{
    for (uint8* block : blocks)
        std::free(block);
}

PSmallBitmapCache::PSmallBitmapCache() = default;

PSmallBitmapCache::~PSmallBitmapCache()
{
    Clear();
}

void PSmallBitmapCache::Clear()
{
    while (fEntries.Count() > 0)
        RemoveEntryAt(fEntries.Count() - 1);
    fEntries.DeleteArray();
    fGlyphCount = 0;
    fBlockCount = 0;
    fBlockBytes = 0;
}

void PSmallBitmapCache::SetLimits(int32 maxSets, int64 maxBlockBytes)
{
    fMaxSets = maxSets > 0 ? maxSets : 1;
    fMaxBlockBytes = maxBlockBytes > 0 ? maxBlockBytes : 0;
}

void PSmallBitmapCache::Unpin(GlyphSet* set)
{
    if (set != nullptr && set->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete set;
}

// The entry leaves the table now; its set goes with the last of its references.
void PSmallBitmapCache::RemoveEntryAt(int32 index)
{
    GlyphSet* set = fEntries[index].set;
    if (set != nullptr) {
        fGlyphCount -= set->glyphCount;
        fBlockCount -= set->blocks.Count();
        fBlockBytes -= set->blockBytes;
    }
    fEntries.RemoveAt(index);
    Unpin(set);
}

int32 PSmallBitmapCache::FindEntryIndex(const FontFace* face, float glyphWidth, float size) const
{
    for (int32 i = 0; i < fEntries.Count(); i++) {
        const GlyphSetEntry& entry = fEntries[i];
        if (entry.face == face && entry.glyphWidth == glyphWidth && entry.size == size)
            return i;
    }
    return -1;
}

GlyphSetEntry* PSmallBitmapCache::FindEntry(const FontFace* face, float glyphWidth,
                                            float size) const
{
    const int32 index = FindEntryIndex(face, glyphWidth, size);
    if (index < 0)
        return nullptr;
    auto* entry = const_cast<GlyphSetEntry*>(&fEntries[index]);
    entry->lastUse = ++fUseClock;
    return entry;
}

GlyphSet* PSmallBitmapCache::PinSet(const FontFace* face, float glyphWidth, float size)
{
    GlyphSetEntry* entry = FindEntry(face, glyphWidth, size);
    if (entry == nullptr || entry->set == nullptr)
        return nullptr;
    entry->set->references.fetch_add(1, std::memory_order_relaxed);
    return entry->set;
}

// Lets the least recently used sets but `keep` (an index, or -1) go until `blockBytes` more
// bytes and, with `newSet`, one more set fit. False when the bytes do not fit even then.
bool PSmallBitmapCache::MakeRoom(int32 keep, int64 blockBytes, bool newSet)
{
    while (fBlockBytes + blockBytes > fMaxBlockBytes ||
           (newSet && fEntries.Count() + 1 > fMaxSets)) {
        int32 oldest = -1;
        for (int32 i = 0; i < fEntries.Count(); i++) {
            if (i != keep && (oldest < 0 || fEntries[i].lastUse < fEntries[oldest].lastUse))
                oldest = i;
        }
        if (oldest < 0)
            break;
        RemoveEntryAt(oldest);
        fEvictedSets++;
        if (keep > oldest)
            keep--;
    }
    return fBlockBytes + blockBytes <= fMaxBlockBytes;
}

const glyph_cache_item* PSmallBitmapCache::FindGlyph(const FontFace* face, float glyphWidth,
                                                     float size, int32 code) const
{
    return FindInSet(FindSet(face, glyphWidth, size), code);
}

const GlyphSet* PSmallBitmapCache::FindSet(const FontFace* face, float glyphWidth, float size) const
{
    const GlyphSetEntry* entry = FindEntry(face, glyphWidth, size);
    return entry != nullptr ? entry->set : nullptr;
}

const glyph_cache_item* PSmallBitmapCache::FindInSet(const GlyphSet* set, int32 code)
{
    if (set == nullptr)
        return nullptr;
    if (code >= 0 && code < 128) {
        const glyph_cache_item& item = set->ascii[code];
        return item.code >= 1 ? &item : nullptr;
    }
    // The list is ascending, so the first equal code is found by halving.
    const TObjectList<glyph_cache_item*>& others = set->others;
    int32 low = 0;
    int32 high = others.Count();
    while (low < high) {
        const int32 middle = low + (high - low) / 2;
        if (others.ItemAt(middle)->code < code)
            low = middle + 1;
        else
            high = middle;
    }
    glyph_cache_item* found = others.ItemAt(low);
    return found != nullptr && found->code == code ? found : nullptr;
}

// A block joins the end of the entry's chain: its address goes into the link area of the
// chain's last block. The link area of a fresh block is cleared (calloc).
uint8* PSmallBitmapCache::NewBlock(GlyphSetEntry& entry, int32 bytes)
{
    auto* block = static_cast<uint8*>(std::calloc(size_t(bytes), 1));
    if (block == nullptr)
        return nullptr;
    entry.set->blocks.Add(block);
    entry.set->blockBytes += bytes;
    fBlockCount++;
    fBlockBytes += bytes;
    if (entry.lastLink != nullptr)
        std::memcpy(entry.lastLink, &block, sizeof(block));
    else
        entry.firstBlock = block;
    entry.lastLink = block + bytes - kLinkArea;
    return block;
}

const uint8* PSmallBitmapCache::AddGlyph(const FontFace* face, float glyphWidth, float size,
                                         int32 code, int32 left, int32 top, int32 advanceX,
                                         int32 advanceY, const uint8* image, int32 width,
                                         int32 rows, int32 sourcePitch)
{
    if (width < 0 || rows < 0 || width > kMaxImageSide || rows > kMaxImageSide)
        return nullptr;
    if (!FitsInt16(left) || !FitsInt16(top) || !FitsInt16(advanceX) || !FitsInt16(advanceY))
        return nullptr;
    const int32 bytes = width * rows;
    const int32 pitchBytes = sourcePitch < 0 ? -sourcePitch : sourcePitch;
    if (bytes > 0 && (image == nullptr || pitchBytes < width))
        return nullptr;

    // The block this image needs, if any, and room for it (and for a new set).
    int32 index = FindEntryIndex(face, glyphWidth, size);
    const GlyphSetEntry* known = index >= 0 ? &fEntries[index] : nullptr;
    const bool ownBlock = bytes > kBlockSize - kLinkArea;
    int32 blockBytes = 0;
    if (ownBlock)
        blockBytes = bytes + kLinkArea;
    else if (known == nullptr || known->writePosition == nullptr ||
             known->bytesLeft - kLinkArea < bytes)
        blockBytes = kBlockSize;
    if (!MakeRoom(index, blockBytes, index < 0))
        return nullptr;
    index = FindEntryIndex(face, glyphWidth, size);
    if (index < 0) {
        fEntries.Add(GlyphSetEntry{face, glyphWidth, size, nullptr, nullptr, nullptr, kBlockSize, 0,
                                   nullptr, 0});
        index = fEntries.Count() - 1;
    }
    GlyphSetEntry* entry = &fEntries[index];
    entry->lastUse = ++fUseClock;
    if (entry->set == nullptr)
        entry->set = new GlyphSet;

    uint8* stored;
    if (ownBlock) {
        // Too large to share a block: a block of its own, the current one kept for others.
        stored = NewBlock(*entry, blockBytes);
        if (stored == nullptr)
            return nullptr;
    } else {
        if (blockBytes > 0) {
            uint8* block = NewBlock(*entry, kBlockSize);
            if (block == nullptr)
                return nullptr;
            entry->writePosition = block;
            entry->bytesLeft = kBlockSize;
        }
        stored = entry->writePosition;
        entry->writePosition += bytes;
        entry->bytesLeft -= bytes;
    }
    if (bytes > 0) {
        if (sourcePitch == width) {
            std::memcpy(stored, image, size_t(bytes));
        } else {
            for (int32 row = 0; row < rows; row++)
                std::memcpy(stored + size_t(row) * width, image + int64(row) * sourcePitch,
                            size_t(width));
        }
    }

    glyph_cache_item item;
    item.code = code;
    item.advanceX = int16(advanceX);
    item.advanceY = int16(advanceY);
    item.left = int16(left);
    item.top = int16(top);
    item.image = stored;
    item.width = int16(width);
    item.rows = int16(rows);
    if (code >= 0 && code < 128) {
        entry->set->ascii[code] = item;
    } else {
        TObjectList<glyph_cache_item*>& others = entry->set->others;
        int32 at = others.Count();
        while (at > 0 && others.ItemAt(at - 1)->code > code)
            at--;
        others.InsertItem(new glyph_cache_item(item), at);
    }
    entry->set->glyphCount++;
    fGlyphCount++;
    return stored;
}

// ---- the advances measuring found ----

AdvanceSet::AdvanceSet()
{
    for (int32& advance : ascii)
        advance = kUnknown;
}

int32 AdvanceSet::Find(int32 code) const
{
    if (code >= 0 && code < 128)
        return ascii[code];
    int32 low = 0;
    int32 high = others.Count();
    while (low < high) {
        const int32 middle = low + (high - low) / 2;
        if (others[middle].code < code)
            low = middle + 1;
        else
            high = middle;
    }
    return low < others.Count() && others[low].code == code ? others[low].advance : kUnknown;
}

PAdvanceStore::~PAdvanceStore()
{
    Clear();
}

void PAdvanceStore::SetLimits(int32 maxSets, int32 maxCodes)
{
    fMaxSets = maxSets > 0 ? maxSets : 1;
    fMaxCodes = maxCodes > 0 ? maxCodes : 0;
}

void PAdvanceStore::RemoveEntryAt(int32 index)
{
    AdvanceSet* set = fEntries[index].set;
    for (int32 advance : set->ascii)
        fCodeCount -= advance != AdvanceSet::kUnknown;
    fCodeCount -= set->others.Count();
    delete set;
    fEntries.RemoveAt(index);
}

void PAdvanceStore::Clear()
{
    while (fEntries.Count() > 0)
        RemoveEntryAt(fEntries.Count() - 1);
    fEntries.DeleteArray();
}

void PAdvanceStore::ForgetFace(const FontFace* face)
{
    for (int32 i = fEntries.Count() - 1; i >= 0; i--) {
        if (fEntries[i].face == face)
            RemoveEntryAt(i);
    }
}

AdvanceSet* PAdvanceStore::FindSet(const FontFace* face, float glyphWidth, float size)
{
    for (Entry& entry : fEntries) {
        if (entry.face == face && entry.glyphWidth == glyphWidth && entry.size == size) {
            entry.lastUse = ++fUseClock;
            return entry.set;
        }
    }
    return nullptr;
}

AdvanceSet* PAdvanceStore::AddSet(const FontFace* face, float glyphWidth, float size,
                                  int32 lineSpacing)
{
    while (fEntries.Count() >= fMaxSets) {
        int32 oldest = 0;
        for (int32 i = 1; i < fEntries.Count(); i++) {
            if (fEntries[i].lastUse < fEntries[oldest].lastUse)
                oldest = i;
        }
        RemoveEntryAt(oldest);
        fEvictedSets++;
    }
    auto* set = new AdvanceSet;
    set->lineSpacing = lineSpacing;
    fEntries.Add(Entry{face, glyphWidth, size, set, ++fUseClock});
    return set;
}

bool PAdvanceStore::Record(AdvanceSet* set, int32 code, int32 advance)
{
    if (set == nullptr || advance == AdvanceSet::kUnknown)
        return false;
    if (code >= 0 && code < 128) {
        fCodeCount += set->ascii[code] == AdvanceSet::kUnknown;
        set->ascii[code] = advance;
        return true;
    }
    TArray<AdvanceSet::Code>& others = set->others;
    int32 at = others.Count();
    while (at > 0 && others[at - 1].code > code)
        at--;
    if (at > 0 && others[at - 1].code == code) {
        others[at - 1].advance = advance;
        return true;
    }
    if (others.Count() >= fMaxCodes)
        return false;
    others.Add(AdvanceSet::Code{code, advance}, at);
    fCodeCount++;
    return true;
}

// ---- measuring ----

FontFaceNative* PFontManager::SymbolFace()
{
    if (fSymbolFace != nullptr || fSymbolFaceFailed || fLibrary == nullptr)
        return fSymbolFace;
    const EmbeddedFont& font = EmbeddedSymbolFont();
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(fonts::NativeLibrary(fLibrary), font.data, FT_Long(font.size), 0,
                           &face) == 0)
        fSymbolFace = fonts::ToNative(face);
    else
        fSymbolFaceFailed = true;
    return fSymbolFace;
}

// Known advances come first: the drawn glyphs' (a drawn flat sign keeps its uncondensed
// advance), then those measured before. A face's size is set only when one of its glyphs
// has to be loaded or the key is new, and what loads under a size FreeType refused is not
// kept, since the face then still has the size it had before.
void PFontManager::MeasureString(const char* text, int32 length, PFont* font, int32* width,
                                 int32* lineHeight)
{
    int64 sum = 0;
    int32 spacing = 0;
    FontFace* face = font != nullptr ? font->Face() : nullptr;
    if (text != nullptr && length > 0 && face != nullptr && fManagerLock.TryLock()) {
        if (face->native != nullptr) {
            FT_Face native = NativeFace(face->native);
            const float size = font->Size();
            const float glyphWidth = font->CondensedWidth();
            AdvanceSet* known = fAdvances->FindSet(face, glyphWidth, size);
            bool nativeSized = known == nullptr;
            bool nativeKept = true;
            if (known == nullptr) {
                nativeKept = fonts::SetFaceSize(native, size, glyphWidth);
                if (nativeKept)
                    known = fAdvances->AddSet(face, glyphWidth, size,
                                              Saturate32(native->size->metrics.height >> 6));
            }
            const GlyphSet* drawn = nullptr;
            bool drawnLooked = false;
            bool symbolsSized = false;
            bool symbolsKept = false;
            int32 position = 0;
            int32 code;
            while (NextCharacter(text, length, position, code)) {
                if (!drawnLooked) {
                    drawn = fGlyphCache->FindSet(face, glyphWidth, size);
                    drawnLooked = true;
                }
                if (const glyph_cache_item* item = PSmallBitmapCache::FindInSet(drawn, code)) {
                    sum += item->advanceX;
                    continue;
                }
                if (known != nullptr) {
                    if (const int32 advance = known->Find(code); advance != AdvanceSet::kUnknown) {
                        sum += advance;
                        continue;
                    }
                }
                if (!nativeSized) {
                    nativeKept = fonts::SetFaceSize(native, size, glyphWidth);
                    nativeSized = true;
                }
                FT_Face from = native;
                FT_UInt index = CharIndex(native, code);
                bool kept = nativeKept;
                if (index == 0) {
                    FontFaceNative* symbols = SymbolFace();
                    if (symbols == nullptr)
                        continue;
                    from = NativeFace(symbols);
                    if (!symbolsSized) {
                        symbolsKept = fonts::SetFaceSize(from, size, glyphWidth);
                        symbolsSized = true;
                    }
                    index = CharIndex(from, code);
                    kept = kept && symbolsKept;
                }
                if (FT_Load_Glyph(from, index, FT_LOAD_DEFAULT) != 0)
                    continue;
                fMeasuredGlyphs.fetch_add(1, std::memory_order_relaxed);
                const FT_Pos advance = from->glyph->advance.x >> 6;
                sum += advance;
                if (kept && advance == FT_Pos(Saturate32(advance)))
                    fAdvances->Record(known, code, int32(advance));
            }
            spacing = known != nullptr ? known->lineSpacing
                                       : Saturate32(native->size->metrics.height >> 6);
        }
        fManagerLock.Unlock();
    }
    if (width != nullptr)
        *width = sum > 0x7FFFFFFF ? 0x7FFFFFFF : (sum < -0x7FFFFFFF ? -0x7FFFFFFF : int32(sum));
    if (lineHeight != nullptr)
        *lineHeight = spacing;
}

int32 PFontManager::GetStringWidth(const char* text, int32* width, int32* lineHeight, PFont* font)
{
    PFont* borrowed = nullptr;
    if (font == nullptr)
        font = borrowed = GetDefaultFont();
    int32 measuredWidth = 0;
    int32 measuredHeight = 0;
    if (text != nullptr && font != nullptr) {
        const size_t length = std::strlen(text);
        MeasureString(text, length > 0x7FFFFFFF ? 0x7FFFFFFF : int32(length), font, &measuredWidth,
                      &measuredHeight);
    }
    if (borrowed != nullptr)
        borrowed->Release();
    if (width != nullptr)
        *width = measuredWidth;
    if (lineHeight != nullptr)
        *lineHeight = measuredHeight;
    return measuredWidth;
}

float PFontManager::GetTextHeight()
{
    if (!fManagerLock.TryLock())
        return 0;
    if (fTextHeight <= 0) {
        // The probe only drives the measuring: the result is the font's line spacing.
        if (PFont* font = GetDefaultFont()) {
            int32 width;
            int32 spacing;
            MeasureString("TgMj", 4, font, &width, &spacing);
            fTextHeight = float(spacing + 1);
            font->Release();
        }
    }
    const float height = fTextHeight;
    fManagerLock.Unlock();
    return height;
}

// ---- drawing ----

void PFontManager::DrawString(const char* text, int32 length, PFont* font, int32 boxWidth,
                              int32 boxHeight, uint32 argb, PBitmap* target, int32 x, int32 y)
{
    if (text == nullptr || length <= 0 || font == nullptr || target == nullptr ||
        font->Face() == nullptr || BoxMissesClip(target, x, y, boxWidth, boxHeight))
        return;
    struct Placed {
        const uint8* image;
        int32 width;
        int32 rows;
        int64 x;
        int64 y;
    };
    Placed batch[kBatchGlyphs];
    FontFace* face = font->Face();
    const float size = font->Size();
    const float glyphWidth = font->CondensedWidth();
    int64 penX = 0;
    int64 penY = 0;
    int32 position = 0;
    bool ended = false;
    while (!ended) {
        if (!fManagerLock.TryLock())
            return; // teardown: nothing more is drawn
        if (face->native == nullptr) {
            fManagerLock.Unlock();
            return;
        }
        FT_Face native = NativeFace(face->native);
        bool sizeSet = false;
        int32 ascender = 0;
        int32 count = 0;
        while (count < kBatchGlyphs) {
            int32 code;
            if (!NextCharacter(text, length, position, code)) {
                ended = true;
                break;
            }
            if (const glyph_cache_item* item =
                    fGlyphCache->FindGlyph(face, glyphWidth, size, code)) {
                if (item->width > 0 && item->rows > 0)
                    batch[count++] = {item->image, item->width, item->rows, x + penX + item->left,
                                      y + penY + item->top};
                penX += item->advanceX;
                penY += item->advanceY;
                continue;
            }
            if (!sizeSet) {
                fonts::SetFaceSize(native, size, glyphWidth);
                ascender = Saturate32(native->size->metrics.ascender >> 6);
                sizeSet = true;
            }
            FT_Face from = native;
            FT_UInt index = CharIndex(native, code);
            if (index == 0) {
                if (FontFaceNative* symbols = SymbolFace()) {
                    from = NativeFace(symbols);
                    // The flat sign is drawn uncondensed: condensed, it loses its bowl.
                    fonts::SetFaceSize(from, size, code == kFlatSign ? 0 : glyphWidth);
                    index = CharIndex(from, code);
                }
            }
            RenderedGlyph glyph;
            if (!RenderGlyph(from, index, glyph))
                continue; // skipped without moving the pen
            fRenderedGlyphs.fetch_add(1, std::memory_order_relaxed);
            const int64 glyphX = x + penX + glyph.left;
            const int64 glyphY = y + penY + ascender - glyph.bitmapTop;
            penX += glyph.advanceX;
            penY += glyph.advanceY;
            if (!glyph.hasImage)
                continue;
            const uint8* stored = fGlyphCache->AddGlyph(
                face, glyphWidth, size, code, glyph.left, ascender - glyph.bitmapTop,
                glyph.advanceX, glyph.advanceY, glyph.topRow, glyph.width, glyph.rows, glyph.pitch);
            if (stored == nullptr) {
                // Not kept (its bearings outgrow the record, or the cache's bounds refuse
                // it): drawn from FreeType's buffer, which only lives while the lock is held.
                BlendImage(target, glyph.topRow, glyph.pitch, glyph.width, glyph.rows, glyphX,
                           glyphY, argb);
                continue;
            }
            if (glyph.width > 0 && glyph.rows > 0)
                batch[count++] = {stored, glyph.width, glyph.rows, glyphX, glyphY};
        }
        // Every image of the batch lies in this key's set: pinned, it outlives the lock even
        // when another thread's text makes it go.
        GlyphSet* pinned = count > 0 ? fGlyphCache->PinSet(face, glyphWidth, size) : nullptr;
        fManagerLock.Unlock();
        for (int32 i = 0; i < count; i++)
            BlendImage(target, batch[i].image, batch[i].width, batch[i].width, batch[i].rows,
                       batch[i].x, batch[i].y, argb);
        PSmallBitmapCache::Unpin(pinned);
    }
}

void PFontManager::DrawStringUncached(const char* text, int32 length, PFont* font, int32 boxWidth,
                                      int32 boxHeight, uint32 argb, PBitmap* target, int32 x,
                                      int32 y)
{
    if (text == nullptr || length <= 0 || font == nullptr || target == nullptr ||
        font->Face() == nullptr || BoxMissesClip(target, x, y, boxWidth, boxHeight))
        return;
    if (!fManagerLock.TryLock())
        return;
    FontFace* face = font->Face();
    if (face->native != nullptr) {
        FT_Face native = NativeFace(face->native);
        const float size = font->Size();
        const float glyphWidth = font->CondensedWidth();
        fonts::SetFaceSize(native, size, glyphWidth);
        const int32 ascender = Saturate32(native->size->metrics.ascender >> 6);
        int64 penX = 0;
        int64 penY = 0;
        int32 position = 0;
        int32 code;
        while (NextCharacter(text, length, position, code)) {
            FT_Face from = native;
            FT_UInt index = CharIndex(native, code);
            if (index == 0) {
                if (FontFaceNative* symbols = SymbolFace()) {
                    from = NativeFace(symbols);
                    fonts::SetFaceSize(from, size, code == kFlatSign ? 0 : glyphWidth);
                    index = CharIndex(from, code);
                }
            }
            RenderedGlyph glyph;
            if (!RenderGlyph(from, index, glyph))
                continue;
            if (glyph.hasImage)
                BlendImage(target, glyph.topRow, glyph.pitch, glyph.width, glyph.rows,
                           x + penX + glyph.left, y + penY + ascender - glyph.bitmapTop, argb);
            penX += glyph.advanceX;
            penY += glyph.advanceY;
        }
    }
    fManagerLock.Unlock();
}
