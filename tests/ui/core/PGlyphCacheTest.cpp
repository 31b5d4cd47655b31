#include "ui/core/PGlyphCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ui/core/EmbeddedFonts.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PFontManagerPrivate.h"

namespace {

// Stand-ins for faces: the cache only compares the pointers.
const FontFace kFaceA{};
const FontFace kFaceB{};

std::vector<uint8> Image(int32 width, int32 rows, uint8 seed)
{
    std::vector<uint8> bytes(size_t(width) * rows);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8(seed + i * 7);
    return bytes;
}

uint8* NextBlock(const uint8* block, int32 blockSize)
{
    uint8* next;
    std::memcpy(&next, block + blockSize - PSmallBitmapCache::kLinkArea, sizeof(next));
    return next;
}

class TextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fManager.LoadEmbeddedFonts();
        fManager.RegisterFontFiles("system", "Roboto");
        fFont = fManager.GetFont("system", 0, 12, 0);
        ASSERT_NE(fFont, nullptr);
    }
    void TearDown() override { fFont->Release(); }

    int32 Width(const char* text, int32 length, PFont* font = nullptr)
    {
        int32 width = -1;
        fManager.MeasureString(text, length, font != nullptr ? font : fFont, &width, nullptr);
        return width;
    }
    int32 Width(const std::string& text, PFont* font = nullptr)
    {
        return Width(text.data(), int32(text.size()), font);
    }

    PFontManager fManager;
    PFont* fFont = nullptr;
};

bool SamePixels(const PBitmap& a, const PBitmap& b)
{
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels, b.pixels, size_t(a.width) * a.height * 4) == 0;
}

int32 InkedPixels(const PBitmap& bitmap)
{
    int32 count = 0;
    for (int32 row = 0; row < bitmap.height; row++) {
        for (int32 column = 0; column < bitmap.width; column++)
            count += bitmap.PixelAt(column, row) != 0;
    }
    return count;
}

} // namespace

TEST(GlyphCacheTest, StoresAndFindsGlyphsByKey)
{
    PSmallBitmapCache cache;
    const std::vector<uint8> image = Image(3, 4, 1);
    const int32 codes[] = {'A', 0x266F, 200, 0x266D, 129, 'z', -5};
    for (int32 code : codes)
        ASSERT_NE(cache.AddGlyph(&kFaceA, 0, 12, code, -1, 2, 7, 0, image.data(), 3, 4, 3),
                  nullptr);
    for (int32 code : codes) {
        SCOPED_TRACE(code);
        const glyph_cache_item* item = cache.FindGlyph(&kFaceA, 0, 12, code);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->code, code);
        EXPECT_EQ(item->advanceX, 7);
        EXPECT_EQ(item->left, -1);
        EXPECT_EQ(item->top, 2);
        EXPECT_EQ(item->width, 3);
        EXPECT_EQ(item->rows, 4);
        EXPECT_EQ(std::memcmp(item->image, image.data(), image.size()), 0);
    }
    // The key is face, glyph width and size, exactly.
    EXPECT_EQ(cache.FindGlyph(&kFaceB, 0, 12, 'A'), nullptr);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 9, 12, 'A'), nullptr);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 0, 12.5f, 'A'), nullptr);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 0, 12, 'B'), nullptr);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 0, 12, 0x2670), nullptr);
    EXPECT_EQ(cache.EntryCount(), 1);
    EXPECT_EQ(cache.GlyphCount(), 7);
}

TEST(GlyphCacheTest, PacksImagesIntoLinkedBlocks)
{
    PSmallBitmapCache cache;
    const int32 side = 100; // 10,000 bytes: three fit in a block's 32,752 usable bytes
    const std::vector<uint8> image = Image(side, side, 3);
    const uint8* stored[4];
    for (int32 i = 0; i < 4; i++)
        stored[i] =
            cache.AddGlyph(&kFaceA, 0, 40, 'a' + i, 0, 0, 50, 0, image.data(), side, side, side);
    EXPECT_EQ(stored[1], stored[0] + side * side);
    EXPECT_EQ(stored[2], stored[1] + side * side);
    EXPECT_EQ(cache.BlockCount(), 2);
    EXPECT_EQ(NextBlock(stored[0], PSmallBitmapCache::kBlockSize), stored[3]);
    EXPECT_EQ(NextBlock(stored[3], PSmallBitmapCache::kBlockSize), nullptr);

    // An image larger than a block's usable bytes gets a block of its own, linked last,
    // and the block being filled stays the current one.
    const std::vector<uint8> large = Image(300, 200, 5);
    const uint8* big =
        cache.AddGlyph(&kFaceA, 0, 40, 'x', 0, 0, 50, 0, large.data(), 300, 200, 300);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(cache.BlockCount(), 3);
    EXPECT_EQ(NextBlock(stored[3], PSmallBitmapCache::kBlockSize), big);
    EXPECT_EQ(std::memcmp(big, large.data(), large.size()), 0);
    const uint8* after =
        cache.AddGlyph(&kFaceA, 0, 40, 'y', 0, 0, 50, 0, image.data(), side, side, side);
    EXPECT_EQ(after, stored[3] + side * side);
    EXPECT_EQ(cache.BlockCount(), 3);
}

// The cache holds a bounded number of sets and bytes: the least recently used sets go, the
// ones in use stay, and a glyph that cannot fit even alone is not kept.
TEST(GlyphCacheTest, LeastRecentlyUsedSetsGo)
{
    PSmallBitmapCache cache;
    cache.SetLimits(3, int64(64) << 20);
    const std::vector<uint8> image = Image(4, 4, 9);
    for (int32 size = 10; size < 20; size++) {
        ASSERT_NE(cache.AddGlyph(&kFaceA, 0, float(size), 'a', 0, 0, 5, 0, image.data(), 4, 4, 4),
                  nullptr);
        // Size 10 is drawn with every other size, as one frame's text would be.
        EXPECT_NE(cache.FindGlyph(&kFaceA, 0, 10, 'a'), nullptr);
        EXPECT_LE(cache.EntryCount(), 3);
    }
    EXPECT_EQ(cache.EntryCount(), 3);
    EXPECT_EQ(cache.EvictedSets(), 7);
    EXPECT_EQ(cache.GlyphCount(), 3);
    EXPECT_EQ(cache.BlockCount(), 3);
    EXPECT_EQ(cache.BlockBytes(), 3 * PSmallBitmapCache::kBlockSize);
    EXPECT_NE(cache.FindGlyph(&kFaceA, 0, 10, 'a'), nullptr);
    EXPECT_NE(cache.FindGlyph(&kFaceA, 0, 19, 'a'), nullptr);
    EXPECT_NE(cache.FindGlyph(&kFaceA, 0, 18, 'a'), nullptr);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 0, 17, 'a'), nullptr);

    // Bytes: two blocks at most. The set being added to stays; a glyph too large for the
    // bound with every other set gone is refused and leaves the cache as it was.
    PSmallBitmapCache small;
    small.SetLimits(100, 2 * PSmallBitmapCache::kBlockSize);
    const std::vector<uint8> tile = Image(100, 100, 1);  // three to a block
    for (int32 i = 0; i < 12; i++) {
        ASSERT_NE(small.AddGlyph(&kFaceB, 0, float(30 + i % 4), 'a' + i, 0, 0, 5, 0, tile.data(),
                                 100, 100, 100),
                  nullptr);
        EXPECT_LE(small.BlockBytes(), 2 * PSmallBitmapCache::kBlockSize);
    }
    const std::vector<uint8> large = Image(300, 300, 2);
    EXPECT_EQ(small.AddGlyph(&kFaceB, 0, 40, 'L', 0, 0, 5, 0, large.data(), 300, 300, 300),
              nullptr);
    EXPECT_LE(small.BlockBytes(), 2 * PSmallBitmapCache::kBlockSize);
    EXPECT_EQ(small.FindGlyph(&kFaceB, 0, 40, 'L'), nullptr);
}

// A pinned set that goes keeps its images until its last pin is released.
TEST(GlyphCacheTest, APinnedSetOutlivesItsEviction)
{
    PSmallBitmapCache cache;
    cache.SetLimits(1, int64(64) << 20);
    const std::vector<uint8> image = Image(5, 3, 4);
    const uint8* stored = cache.AddGlyph(&kFaceA, 0, 12, 'q', 0, 0, 5, 0, image.data(), 5, 3, 5);
    ASSERT_NE(stored, nullptr);
    GlyphSet* pinned = cache.PinSet(&kFaceA, 0, 12);
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(cache.PinSet(&kFaceA, 0, 13), nullptr);
    ASSERT_NE(cache.AddGlyph(&kFaceA, 0, 13, 'q', 0, 0, 5, 0, image.data(), 5, 3, 5), nullptr);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 0, 12, 'q'), nullptr); // gone from the table
    EXPECT_EQ(cache.EntryCount(), 1);
    EXPECT_EQ(std::memcmp(stored, image.data(), image.size()), 0); // still readable
    PSmallBitmapCache::Unpin(pinned);
    cache.Clear();
    EXPECT_EQ(cache.EntryCount(), 0);
    EXPECT_EQ(cache.BlockBytes(), 0);
}

TEST(GlyphCacheTest, CopiesRowsAcrossPitches)
{
    PSmallBitmapCache cache;
    // Two rows of 3 bytes in rows of 5, stored top to bottom, and the same upward.
    const uint8 padded[] = {1, 2, 3, 99, 99, 4, 5, 6, 99, 99};
    const uint8* down = cache.AddGlyph(&kFaceA, 0, 12, 'd', 0, 0, 4, 0, padded, 3, 2, 5);
    const uint8* up = cache.AddGlyph(&kFaceA, 0, 12, 'u', 0, 0, 4, 0, padded + 5, 3, 2, -5);
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    const uint8 downExpected[] = {1, 2, 3, 4, 5, 6};
    const uint8 upExpected[] = {4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(down, downExpected, 6), 0);
    EXPECT_EQ(std::memcmp(up, upExpected, 6), 0);
}

TEST(GlyphCacheTest, RefusesWhatDoesNotFitItsFields)
{
    PSmallBitmapCache cache;
    const std::vector<uint8> image = Image(4, 4, 0);
    const int32 side = PSmallBitmapCache::kMaxImageSide + 1;
    const struct {
        const char* what;
        int32 left, top, advance, width, rows, pitch;
        const uint8* image;
    } cases[] = {
        {"too wide", 0, 0, 1, side, 1, side, image.data()},
        {"too tall", 0, 0, 1, 1, side, 1, image.data()},
        {"negative width", 0, 0, 1, -1, 4, 4, image.data()},
        {"pitch shorter than a row", 0, 0, 1, 4, 4, 3, image.data()},
        {"no image", 0, 0, 1, 4, 4, 4, nullptr},
        {"left bearing", 40000, 0, 1, 4, 4, 4, image.data()},
        {"top offset", 0, -40000, 1, 4, 4, 4, image.data()},
        {"advance", 0, 0, 70000, 4, 4, 4, image.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cache.AddGlyph(&kFaceA, 0, 12, 'q', c.left, c.top, c.advance, 0, c.image, c.width,
                                 c.rows, c.pitch),
                  nullptr);
    }
    EXPECT_EQ(cache.GlyphCount(), 0);
    EXPECT_EQ(cache.FindGlyph(&kFaceA, 0, 12, 'q'), nullptr);
}

TEST_F(TextTest, MeasuringDecodesUTF8AndStopsSafely)
{
    const std::string space = " ";
    const struct {
        const char* what;
        std::string text;
        std::string same;
    } cases[] = {
        {"a tab measures as a space", "a\tb", "a b"},
        {"a NUL ends the text", std::string("ab\0cd", 5), "ab"},
        {"a cut-short sequence ends the text", "ab\xE2\x99", "ab"},
        {"two-byte sequence", "\xC3\xA9", "\xC3\xA9"},
        {"a stray continuation byte stands for its low bits", "a\xA1", std::string("a\x21")},
        {"an invalid lead byte reads its bytes", "x\xFF\x80\x80\x80\x80\x80\x80",
         "x\xFF\x80\x80\x80\x80\x80\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Width(c.text), Width(c.same));
    }
    EXPECT_GT(Width("a b"), Width("ab"));
    EXPECT_EQ(Width("abc", 0), 0);
    EXPECT_EQ(Width(nullptr, 5), 0);
    int32 width = -1, height = -1;
    fManager.MeasureString("Tg", 2, fFont, &width, &height);
    EXPECT_GT(height, 12);
    EXPECT_EQ(fManager.GetStringWidth("Tg"), width);
    // Measuring never stores glyphs.
    EXPECT_EQ(fManager.GlyphCache()->GlyphCount(), 0);
}

TEST_F(TextTest, TextHeightIsTheLineSpacingPlusOne)
{
    int32 width, spacing;
    PFont* font = fManager.GetDefaultFont();
    fManager.MeasureString("x", 1, font, &width, &spacing);
    font->Release();
    EXPECT_EQ(fManager.GetTextHeight(), float(spacing + 1));
    EXPECT_EQ(fManager.GetTextHeight(), float(spacing + 1));
}

TEST_F(TextTest, DrawingRendersEachGlyphOnce)
{
    PBitmap first(PRect{0, 0, 200, 30});
    PBitmap second(PRect{0, 0, 200, 30});
    const char* text = "Hello, world!";
    fManager.DrawString(text, int32(std::strlen(text)), fFont, 200, 30, 0xFFFFFFFF, &first, 2, 3);
    const int64 rendered = fManager.RenderedGlyphCount();
    EXPECT_EQ(rendered, 10); // H e l o , space w r d !
    EXPECT_GT(InkedPixels(first), 50);
    fManager.DrawString(text, int32(std::strlen(text)), fFont, 200, 30, 0xFFFFFFFF, &second, 2, 3);
    EXPECT_EQ(fManager.RenderedGlyphCount(), rendered);
    EXPECT_TRUE(SamePixels(first, second));
    // The cached advances are the ones measuring found.
    int32 cachedWidth = Width(text, int32(std::strlen(text)));
    PFontManager fresh;
    fresh.LoadEmbeddedFonts();
    PFont* freshFont = fresh.GetFont("Roboto", 0, 12, 0);
    int32 freshWidth;
    fresh.MeasureString(text, int32(std::strlen(text)), freshFont, &freshWidth, nullptr);
    freshFont->Release();
    EXPECT_EQ(cachedWidth, freshWidth);
}

TEST_F(TextTest, TextOutsideTheClipRendersNothing)
{
    PBitmap target(PRect{0, 0, 100, 40});
    target.clip = PRect{10, 10, 60, 30};
    const struct {
        int32 x, y;
    } outside[] = {{-200, 12}, {61, 12}, {20, -30}, {20, 31}};
    for (const auto& c : outside) {
        SCOPED_TRACE(c.x * 1000 + c.y);
        fManager.DrawString("Clip", 4, fFont, 40, 16, 0xFFFFFFFF, &target, c.x, c.y);
    }
    EXPECT_EQ(fManager.RenderedGlyphCount(), 0);
    EXPECT_EQ(fManager.GlyphCache()->GlyphCount(), 0);
    EXPECT_EQ(InkedPixels(target), 0);
    // Partly inside: drawn, and only inside the clip.
    fManager.DrawString("Clip", 4, fFont, 40, 16, 0xFFFFFFFF, &target, 0, 12);
    EXPECT_GT(InkedPixels(target), 0);
    for (int32 row = 0; row < target.height; row++) {
        for (int32 column = 0; column < target.width; column++) {
            if (column < 10 || column >= 60 || row < 10 || row >= 30) {
                ASSERT_EQ(target.PixelAt(column, row), 0u) << column << "," << row;
            }
        }
    }
}

TEST_F(TextTest, FontsOfOneFaceAndSizeShareGlyphs)
{
    PFont* noAntialias = fManager.GetFont("systemnonaa", 0, 12, 0);
    ASSERT_NE(noAntialias, nullptr);
    EXPECT_NE(noAntialias, fFont);
    EXPECT_EQ(noAntialias->Face(), fFont->Face());
    PBitmap plain(PRect{0, 0, 80, 20});
    PBitmap other(PRect{0, 0, 80, 20});
    fManager.DrawString("Share", 5, fFont, 80, 20, 0xFF00FF00, &plain, 0, 0);
    const int64 rendered = fManager.RenderedGlyphCount();
    fManager.DrawString("Share", 5, noAntialias, 80, 20, 0xFF00FF00, &other, 0, 0);
    EXPECT_EQ(fManager.RenderedGlyphCount(), rendered);
    EXPECT_TRUE(SamePixels(plain, other));
    noAntialias->Release();
}

TEST_F(TextTest, CachedDrawingMatchesFreeTypeDirectly)
{
    PFont* condensed = fManager.GetFont("systemcond", 0, 15, 0);
    PFont* italic = fManager.GetFont("system", kFontItalic, 18, 0);
    PFont* fullHeight = fManager.GetFont("system", kFontBold, -20, 0);
    const char* texts[] = {"Quartz jumps", "C\xE2\x99\xAF m\xE2\x99\xAD",
                           "\xC3\xA9t\xC3\xA9 \xE2\x86\x92 \xE2\x85\xA3"};
    for (PFont* font : {fFont, condensed, italic, fullHeight}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(font->Name().String()) + " " + text);
            PBitmap cached(PRect{0, 0, 160, 40});
            PBitmap direct(PRect{0, 0, 160, 40});
            const int32 length = int32(std::strlen(text));
            fManager.DrawString(text, length, font, 160, 40, 0xFFFFEEDD, &cached, 3, 4);
            fManager.DrawStringUncached(text, length, font, 160, 40, 0xFFFFEEDD, &direct, 3, 4);
            EXPECT_GT(InkedPixels(cached), 20);
            EXPECT_TRUE(SamePixels(cached, direct));
            // And once more from the cache alone.
            PBitmap again(PRect{0, 0, 160, 40});
            fManager.DrawString(text, length, font, 160, 40, 0xFFFFEEDD, &again, 3, 4);
            EXPECT_TRUE(SamePixels(cached, again));
        }
    }
    condensed->Release();
    italic->Release();
    fullHeight->Release();
}

TEST_F(TextTest, MissingCharactersComeFromTheSymbolFace)
{
    // Roboto has no sharp or flat sign; they still take room and show ink.
    const std::string sharp = "\xE2\x99\xAF";
    const std::string flat = "\xE2\x99\xAD";
    EXPECT_GT(Width(sharp), 3);
    EXPECT_GT(Width(flat), 3);
    PBitmap target(PRect{0, 0, 40, 20});
    fManager.DrawString(sharp.data(), 3, fFont, 40, 20, 0xFFFFFFFF, &target, 0, 0);
    EXPECT_GT(InkedPixels(target), 10);
    // A character in neither face measures as the symbol face's missing-glyph shape.
    EXPECT_GT(Width("\xF4\x8F\xBF\xBD"), 0);
}

TEST_F(TextTest, TheFlatSignIsDrawnUncondensed)
{
    PFont* condensed = fManager.GetFont("systemcond", 0, 24, 0);
    PFont* normal = fManager.GetFont("system", 0, 24, 0);
    const std::string flat = "\xE2\x99\xAD";
    const std::string sharp = "\xE2\x99\xAF";
    const int32 condensedFlat = Width(flat, condensed);
    const int32 normalFlat = Width(flat, normal);
    const int32 condensedSharp = Width(sharp, condensed);
    EXPECT_LT(condensedFlat, normalFlat);
    PBitmap target(PRect{0, 0, 80, 40});
    fManager.DrawString((flat + sharp).data(), 6, condensed, 80, 40, 0xFFFFFFFF, &target, 0, 0);
    // From now on the flat sign measures by its cached, uncondensed image; the sharp sign
    // keeps its condensed width.
    EXPECT_EQ(Width(flat, condensed), normalFlat);
    EXPECT_EQ(Width(sharp, condensed), condensedSharp);
    condensed->Release();
    normal->Release();
}

TEST_F(TextTest, HugeSizesStayWithinTheirBuffers)
{
    const float sizes[] = {1000, 5000, 1e30f, -3000};
    for (float size : sizes) {
        SCOPED_TRACE(size);
        PFont* font = fManager.GetFont("system", kFontBold, size, 0);
        ASSERT_NE(font, nullptr);
        const char* text = "W\xE2\x99\xAD@g";
        const int32 length = int32(std::strlen(text));
        int32 width, height;
        fManager.MeasureString(text, length, font, &width, &height);
        EXPECT_GT(width, 500);
        EXPECT_LT(width, 8 * int32(kMaxFacePixelSize));
        EXPECT_LE(height, 2 * int32(kMaxFacePixelSize));
        PBitmap target(PRect{0, 0, 300, 200});
        fManager.DrawString(text, length, font, width, height, 0xFFFFFFFF, &target, -100, -50);
        EXPECT_GT(InkedPixels(target), 0);
        font->Release();
    }
    EXPECT_LE(fManager.GlyphCache()->BlockBytes(), int64(64) << 20);
}

// Rich text can ask for any number of sizes: the cache stays within its bounds, and the text
// drawn in one frame stays cached.
TEST_F(TextTest, ManySizesStayWithinTheCacheBounds)
{
    PBitmap target(PRect{0, 0, 200, 40});
    PFont* steady = fManager.GetFont("system", 0, 13, 0);
    for (int32 i = 0; i < 3 * PSmallBitmapCache::kMaxSets; i++) {
        PFont* font = fManager.GetFont("system", 0, 8.0f + float(i) * 0.25f, 0);
        ASSERT_NE(font, nullptr);
        fManager.DrawString("Ag", 2, font, 200, 40, 0xFFFFFFFF, &target, 0, 0);
        fManager.DrawString("Ag", 2, steady, 200, 40, 0xFFFFFFFF, &target, 0, 0);
        font->Release();
        EXPECT_LE(fManager.GlyphCache()->EntryCount(), PSmallBitmapCache::kMaxSets);
        EXPECT_LE(fManager.GlyphCache()->BlockBytes(), PSmallBitmapCache::kMaxBlockBytes);
    }
    EXPECT_GT(fManager.GlyphCache()->EvictedSets(), 0);
    const int64 rendered = fManager.RenderedGlyphCount();
    fManager.DrawString("Ag", 2, steady, 200, 40, 0xFFFFFFFF, &target, 0, 0);
    EXPECT_EQ(fManager.RenderedGlyphCount(), rendered); // the steady size was never let go
    steady->Release();
}

TEST_F(TextTest, WindowThreadsDrawTheSameTextAtOnce)
{
    const char* text = "Every window thread measures and draws \xE2\x99\xAF";
    const int32 length = int32(std::strlen(text));
    PBitmap reference(PRect{0, 0, 320, 24});
    {
        PFontManager alone;
        alone.LoadEmbeddedFonts();
        PFont* font = alone.GetFont("Roboto", 0, 14, 0);
        alone.DrawString(text, length, font, 320, 24, 0xFFFFFFFF, &reference, 0, 0);
        font->Release();
    }
    PFont* font = fManager.GetFont("system", 0, 14, 0);
    std::vector<PBitmap> targets;
    for (int32 t = 0; t < 4; t++)
        targets.emplace_back(PRect{0, 0, 320, 24});
    std::vector<std::thread> threads;
    for (int32 t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int32 i = 0; i < 20; i++) {
                PFont* other = fManager.GetFont("system", 0, float(10 + (i + t) % 6), 0);
                PBitmap scratch(PRect{0, 0, 320, 24});
                fManager.DrawString(text, length, other, 320, 24, 0xFFFFFFFF, &scratch, 0, 0);
                other->Release();
            }
            fManager.DrawString(text, length, font, 320, 24, 0xFFFFFFFF, &targets[t], 0, 0);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const PBitmap& target : targets)
        EXPECT_TRUE(SamePixels(target, reference));
    font->Release();
}


// Window threads drawing many sizes at once with a cache of two sets: sets go while other
// threads still blend from them, and every thread's text still comes out whole.
TEST_F(TextTest, WindowThreadsDrawWhileSetsGo)
{
    fManager.GlyphCache()->SetLimits(2, int64(1) << 20);
    const char* text = "Sets go while other threads blend \xE2\x99\xAF";
    const int32 length = int32(std::strlen(text));
    const auto draw = [&](PFontManager& manager, float size) {
        PBitmap target(PRect{0, 0, 320, 24});
        PFont* font = manager.GetFont("system", 0, size, 0);
        manager.DrawString(text, length, font, 320, 24, 0xFFFFFFFF, &target, 0, 0);
        font->Release();
        return target;
    };
    std::vector<PBitmap> references;
    {
        PFontManager alone;
        alone.LoadEmbeddedFonts();
        alone.RegisterFontFiles("system", "Roboto");
        for (int32 size = 10; size < 16; size++)
            references.push_back(draw(alone, float(size)));
    }
    std::vector<int32> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int32 t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int32 i = 0; i < 24; i++) {
                const int32 size = 10 + (i + t) % 6;
                mismatches[size_t(t)] += !SamePixels(draw(fManager, float(size)),
                                                     references[size_t(size - 10)]);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int32 t = 0; t < 4; t++)
        EXPECT_EQ(mismatches[size_t(t)], 0) << t;
    EXPECT_LE(fManager.GlyphCache()->EntryCount(), 2);
    EXPECT_GT(fManager.GlyphCache()->EvictedSets(), 0);
}

// ---- the advances measuring keeps ----

namespace {

const FontFace kFaceC{};

// What FreeType itself gives for a text, read as measuring reads it: each character's
// default load from the font's face at the font's size and width, or from the symbol face
// when the font's face lacks it (its missing-glyph shape when neither has it), the advance
// in whole pixels; and the face's line spacing at that size. Once a text is drawn, a flat
// sign in a condensed font has the advance it is drawn with: uncondensed. The faces are the
// reference's own, opened from the embedded data.
class FreeTypeReference {
public:
    FreeTypeReference()
    {
        FT_Init_FreeType(&fLibrary);
        for (int32 i = 0; i < kEmbeddedFontCount; i++)
            fFaces.push_back(Open(EmbeddedFontAt(i)));
        fSymbols = Open(EmbeddedSymbolFont());
    }
    ~FreeTypeReference()
    {
        for (FT_Face face : fFaces)
            FT_Done_Face(face);
        FT_Done_Face(fSymbols);
        FT_Done_FreeType(fLibrary);
    }

    // `faceIndex`: the font's face in the embedded table, -1 for the symbol face.
    int64 Width(const std::string& text, int32 faceIndex, float size, float glyphWidth, bool drawn)
    {
        FT_Face face = faceIndex < 0 ? fSymbols : fFaces[size_t(faceIndex)];
        int64 sum = 0;
        int32 position = 0;
        int32 code;
        while (fonts::NextCharacter(text.data(), int32(text.size()), position, code)) {
            FT_Face from = face;
            float width = glyphWidth;
            FT_UInt index = fonts::CharIndex(face, code);
            if (index == 0) {
                from = fSymbols;
                index = fonts::CharIndex(from, code);
                if (drawn && code == 0x266D)
                    width = 0;
            }
            EXPECT_TRUE(fonts::SetFaceSize(from, size, width));
            EXPECT_EQ(FT_Load_Glyph(from, index, FT_LOAD_DEFAULT), 0);
            sum += from->glyph->advance.x >> 6;
        }
        return sum;
    }
    int32 Spacing(int32 faceIndex, float size, float glyphWidth)
    {
        FT_Face face = faceIndex < 0 ? fSymbols : fFaces[size_t(faceIndex)];
        EXPECT_TRUE(fonts::SetFaceSize(face, size, glyphWidth));
        return int32(face->size->metrics.height >> 6);
    }

private:
    FT_Face Open(const EmbeddedFont& font)
    {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Memory_Face(fLibrary, font.data, FT_Long(font.size), 0, &face), 0);
        return face;
    }

    FT_Library fLibrary = nullptr;
    std::vector<FT_Face> fFaces;
    FT_Face fSymbols = nullptr;
};

// The font's face in the embedded table: the manager loads them in table order.
int32 EmbeddedIndex(PFontManager& manager, PFont* font)
{
    for (int32 i = 0; i < manager.FaceCount(); i++) {
        if (manager.FaceAt(i) == font->Face())
            return i;
    }
    return -2;
}

const char* const kMeasuredTexts[] = {
    "Quartz jumps 0123",
    "R\xC3\xA9glages \xC3\xA0 \xC3\xA9t\xC3\xA9 \xC3\xB1", // accented
    "C\xE2\x99\xAF m7 over B\xE2\x99\xAD",                 // sharp and flat: the symbol face only
    "\xF4\x8F\xBF\xBD",                                    // U+10FFFD: in no face
    "a\tb \xE2\x86\x92 \xE2\x85\xA3",
};

} // namespace

TEST(AdvanceStoreTest, KeepsAdvancesByKeyWithinItsBounds)
{
    PAdvanceStore store;
    store.SetLimits(2, 3);
    AdvanceSet* set = store.AddSet(&kFaceA, 0, 12, 14);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->lineSpacing, 14);
    const int32 codes[] = {'A', 0, 127, 0x266F, 200, -5};
    for (int32 code : codes)
        EXPECT_EQ(set->Find(code), AdvanceSet::kUnknown) << code;
    for (int32 code : codes)
        EXPECT_TRUE(store.Record(set, code, code == 'A' ? 0 : 7 + (code & 3))) << code;
    for (int32 code : codes)
        EXPECT_EQ(set->Find(code), code == 'A' ? 0 : 7 + (code & 3)) << code;
    EXPECT_EQ(store.CodeCount(), 6);
    // Past three codes outside the ASCII table nothing more is kept; ASCII always is, and a
    // value no advance can take never is.
    EXPECT_FALSE(store.Record(set, 0x2670, 9));
    EXPECT_EQ(set->Find(0x2670), AdvanceSet::kUnknown);
    EXPECT_TRUE(store.Record(set, 'z', 9));
    EXPECT_FALSE(store.Record(set, 'y', AdvanceSet::kUnknown));
    EXPECT_EQ(set->Find('y'), AdvanceSet::kUnknown);
    EXPECT_EQ(store.CodeCount(), 7);

    // The key is face, glyph width and size, exactly.
    EXPECT_EQ(store.FindSet(&kFaceA, 0, 12), set);
    EXPECT_EQ(store.FindSet(&kFaceB, 0, 12), nullptr);
    EXPECT_EQ(store.FindSet(&kFaceA, 9, 12), nullptr);
    EXPECT_EQ(store.FindSet(&kFaceA, 0, 12.5f), nullptr);

    // Two sets at most: the least recently used goes.
    AdvanceSet* second = store.AddSet(&kFaceB, 0, 12, 15);
    EXPECT_EQ(store.FindSet(&kFaceA, 0, 12), set); // used after the second was added
    AdvanceSet* third = store.AddSet(&kFaceC, 0, 12, 16);
    EXPECT_EQ(store.SetCount(), 2);
    EXPECT_EQ(store.EvictedSets(), 1);
    EXPECT_EQ(store.FindSet(&kFaceB, 0, 12), nullptr);
    EXPECT_EQ(store.FindSet(&kFaceC, 0, 12), third);
    (void)second;
    EXPECT_EQ(store.CodeCount(), 7);
    store.Clear();
    EXPECT_EQ(store.SetCount(), 0);
    EXPECT_EQ(store.CodeCount(), 0);
}

// A face the manager frees takes its advances with it: a face made later at the same
// address finds none.
TEST(AdvanceStoreTest, AForgottenFaceLeavesNothingAtItsAddress)
{
    PAdvanceStore store;
    FontFace face;
    for (float size : {10.0f, 12.0f}) {
        AdvanceSet* set = store.AddSet(&face, 0, size, 12);
        store.Record(set, 'a', 6);
        store.Record(set, 0x266F, 8);
    }
    AdvanceSet* other = store.AddSet(&kFaceB, 0, 12, 13);
    store.Record(other, 'a', 5);
    store.ForgetFace(&face);
    EXPECT_EQ(store.FindSet(&face, 0, 10), nullptr);
    EXPECT_EQ(store.FindSet(&face, 0, 12), nullptr);
    ASSERT_EQ(store.FindSet(&kFaceB, 0, 12), other);
    EXPECT_EQ(other->Find('a'), 5);
    EXPECT_EQ(store.SetCount(), 1);
    EXPECT_EQ(store.CodeCount(), 1);
}

// Every text measures what FreeType gives, before it is drawn, again, and after; measured
// once, a text loads no glyph again, drawn or not.
TEST_F(TextTest, MeasuringGivesWhatFreeTypeGivesAndLoadsEachGlyphOnce)
{
    FreeTypeReference reference;
    std::vector<PFont*> fonts = {fManager.GetFont("system", 0, 12, 0),
                                 fManager.GetFont("system", 0, 9, 0),
                                 fManager.GetFont("system", kFontBold, 18, 0),
                                 fManager.GetFont("system", 0, -20, 0),
                                 fManager.GetFont("systemcond", 0, 15, 0),
                                 fManager.GetFont("systemcond", 0, 24, 0),
                                 fManager.GetFont("systemmedium", kFontItalic, 13.5f, 0)};
    for (PFont* font : fonts) {
        ASSERT_NE(font, nullptr);
        const int32 faceIndex = EmbeddedIndex(fManager, font);
        ASSERT_GE(faceIndex, 0);
        const int32 spacing = reference.Spacing(faceIndex, font->Size(), font->CondensedWidth());
        for (const char* text : kMeasuredTexts) {
            SCOPED_TRACE(std::string(font->Name().String()) + " " + std::to_string(font->Size()) +
                         " " + text);
            const int64 expected =
                reference.Width(text, faceIndex, font->Size(), font->CondensedWidth(), false);
            const int64 expectedDrawn =
                reference.Width(text, faceIndex, font->Size(), font->CondensedWidth(), true);
            const int32 length = int32(std::strlen(text));
            int32 width = -1;
            int32 height = -1;
            fManager.MeasureString(text, length, font, &width, &height);
            EXPECT_EQ(width, expected);
            EXPECT_EQ(height, spacing);
            const int64 loads = fManager.MeasuredGlyphCount();
            fManager.MeasureString(text, length, font, &width, &height);
            EXPECT_EQ(width, expected);
            EXPECT_EQ(height, spacing);
            EXPECT_EQ(fManager.MeasuredGlyphCount(), loads);

            PBitmap target(PRect{0, 0, 300, 40});
            fManager.DrawString(text, length, font, 300, 40, 0xFFFFFFFF, &target, 0, 0);
            fManager.MeasureString(text, length, font, &width, &height);
            EXPECT_EQ(width, expectedDrawn);
            EXPECT_EQ(height, spacing);
            EXPECT_EQ(fManager.MeasuredGlyphCount(), loads);
        }
        // A text of characters measured before loads nothing either.
        const int64 loads = fManager.MeasuredGlyphCount();
        EXPECT_EQ(Width("jumps Quartz", font),
                  reference.Width("jumps Quartz", faceIndex, font->Size(), font->CondensedWidth(),
                                  false));
        EXPECT_EQ(fManager.MeasuredGlyphCount(), loads);
    }
    EXPECT_EQ(fManager.Advances()->SetCount(), int32(fonts.size()));
    for (PFont* font : fonts)
        font->Release();
}

// The store is bounded in sets and in codes outside the ASCII table; what it lets go, or
// never keeps, measures afresh and still right.
TEST_F(TextTest, MeasuringStaysRightBeyondTheStoreBounds)
{
    FreeTypeReference reference;
    fManager.Advances()->SetLimits(3, 4);
    const int32 faceIndex = EmbeddedIndex(fManager, fFont);
    ASSERT_GE(faceIndex, 0);
    for (int32 round = 0; round < 2; round++) {
        for (int32 size = 8; size < 18; size++) {
            SCOPED_TRACE(size);
            PFont* font = fManager.GetFont("system", 0, float(size), 0);
            EXPECT_EQ(Width("Ag\xE2\x99\xAF", font),
                      reference.Width("Ag\xE2\x99\xAF", faceIndex, float(size), 0, false));
            EXPECT_LE(fManager.Advances()->SetCount(), 3);
            font->Release();
        }
    }
    EXPECT_GT(fManager.Advances()->EvictedSets(), 0);

    // Twenty accented letters: four are kept, the other sixteen load on every measuring.
    std::string accented;
    for (int32 code = 0xC0; code < 0xD4; code++) {
        accented += char(0xC3);
        accented += char(0x80 + (code - 0xC0));
    }
    const int64 expected = reference.Width(accented, faceIndex, 12, 0, false);
    EXPECT_EQ(Width(accented), expected);
    const int64 loads = fManager.MeasuredGlyphCount();
    EXPECT_EQ(Width(accented), expected);
    EXPECT_EQ(fManager.MeasuredGlyphCount(), loads + 16);
    EXPECT_LE(fManager.Advances()->CodeCount(), 3 * (128 + 4));
}

// Faces go with the manager that made them, and their advances with them: the next
// manager's faces (made at whatever addresses) measure by their own glyphs.
TEST(TextFacesTest, AFaceMadeAfterAnotherWasFreedMeasuresItsOwnWidths)
{
    FreeTypeReference reference;
    const std::string text = "Quartz \xC3\xA9t\xC3\xA9 \xE2\x99\xAF";
    int32 first = 0;
    {
        PFontManager manager;
        manager.LoadEmbeddedFonts();
        PFont* font = manager.GetFont("Roboto", 0, 14, 0);
        manager.MeasureString(text.data(), int32(text.size()), font, &first, nullptr);
        EXPECT_GT(manager.Advances()->SetCount(), 0);
        font->Release();
        manager.Shutdown();
        EXPECT_EQ(manager.Advances()->SetCount(), 0);
    }
    EXPECT_EQ(first, reference.Width(text, 0, 14, 0, false));
    PFontManager manager;
    // The symbol face's file first: the first face made is another font now.
    const FontFace* symbols = manager.AddFontFile(EmbeddedSymbolFont().fileName);
    ASSERT_NE(symbols, nullptr);
    manager.LoadEmbeddedFonts();
    PFont* font = manager.GetFont(symbols->family.String(), 0, 14, 0);
    ASSERT_EQ(font->Face(), symbols);
    int32 width = 0;
    manager.MeasureString(text.data(), int32(text.size()), font, &width, nullptr);
    EXPECT_EQ(width, reference.Width(text, -1, 14, 0, false));
    EXPECT_NE(width, first);
    font->Release();
}

// Window threads measure and draw at once while sets of both stores go: every width stays
// what FreeType gives.
TEST_F(TextTest, WindowThreadsMeasureWhileSetsGo)
{
    fManager.Advances()->SetLimits(2, 2);
    fManager.GlyphCache()->SetLimits(2, int64(1) << 20);
    const int32 faceIndex = EmbeddedIndex(fManager, fFont);
    ASSERT_GE(faceIndex, 0);
    std::vector<std::vector<int64>> expected; // by size, then text
    {
        FreeTypeReference reference;
        for (int32 size = 10; size < 15; size++) {
            expected.emplace_back();
            for (const char* text : kMeasuredTexts)
                expected.back().push_back(reference.Width(text, faceIndex, float(size), 0, false));
        }
    }
    std::vector<int32> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int32 t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int32 i = 0; i < 30; i++) {
                const int32 size = 10 + (i + t) % 5;
                PFont* font = fManager.GetFont("system", 0, float(size), 0);
                for (size_t n = 0; n < std::size(kMeasuredTexts); n++) {
                    const char* text = kMeasuredTexts[n];
                    const int32 length = int32(std::strlen(text));
                    if ((i + int32(n)) % 3 == 0) {
                        PBitmap target(PRect{0, 0, 300, 30});
                        fManager.DrawString(text, length, font, 300, 30, 0xFFFFFFFF, &target, 0, 0);
                    }
                    int32 width = 0;
                    fManager.MeasureString(text, length, font, &width, nullptr);
                    mismatches[size_t(t)] += width != expected[size_t(size - 10)][n];
                }
                font->Release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int32 t = 0; t < 4; t++)
        EXPECT_EQ(mismatches[size_t(t)], 0) << t;
    EXPECT_LE(fManager.Advances()->SetCount(), 2);
    EXPECT_GT(fManager.Advances()->EvictedSets(), 0);
}
