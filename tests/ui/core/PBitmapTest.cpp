/*
 * Checks PBitmap surfaces through their public calls and their raw pixel memory: construction,
 * clipping, fills, patterns, blits, coverage masks, image loading and PNG output. Most tests fill
 * a small surface, draw once and compare single pixels or a count of changed pixels with values
 * worked out by hand. The blend tests share one rule, d + floor((t - d) * a / 256), which Step
 * states separately from the drawing code. The kernel tests run the scalar and SIMD versions on
 * copies of the same bytes and require identical buffers. The kernel choice is state that outlives
 * a test, so whoever switches it has to hold a KernelGuard.
 */
#include "ui/core/PBitmap.h"

#include "framework/Status.h"
#include "ui/core/PBitmapPrivate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The rectangle that clipping and drawing return when nothing is covered. Right and bottom lie
// below left and top, so it cannot be mistaken for a real area.
constexpr PRect kEmpty{0, 0, -1, -1};

void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    // The comparison is exact, with no tolerance, so callers pass edges that floats reproduce
    // without error: whole numbers or the same literals they constructed the surface with.
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

// Counts the pixels that differ from `background`.
int32 CountChanged(const PBitmap& bitmap, uint32 background)
{
    // Scans the whole buffer whatever the clip is, so pixels painted before a clip was narrowed
    // still count. Each comparison adds 0 or 1.
    int32 changed = 0;
    for (int32 row = 0; row < bitmap.height; row++)
        for (int32 column = 0; column < bitmap.width; column++)
            changed += bitmap.PixelAt(column, row) != background;
    return changed;
}

// The per-channel blend step d + floor((t - d) * a / 256), written out independently of the
// kernels.
uint32 Step(uint32 d, uint32 t, uint32 a)
{
    // Going through double keeps t - d from wrapping as unsigned, and floor rounds downward moves
    // away from zero. From 255 toward 128 by 128 the step is floor(-63.5) = -64, giving 191;
    // truncation would give 192.
    const int32 moved = int32(d) + int32(std::floor((double(t) - double(d)) * a / 256.0));
    return uint32(moved);
}

// Restores the SIMD kernels whatever a test switched to.
struct KernelGuard {
    // Running in a destructor, this also takes effect when a fatal assertion leaves the test
    // early, so later tests don't inherit the scalar kernels.
    ~KernelGuard() { pbitmap::UseSIMDKernels(true); }
};

} // namespace

TEST(PBitmapTest, ConstructionTruncatesTheFrameAndClears)
{
    // The size is the truncated difference of the edges: 12.9 - 2.7 = 10.2 gives 10 columns and
    // 8.5 - 3.2 = 5.3 gives 5 rows. The origin and the clip keep their fractions.
    const PBitmap bitmap(PRect{2.7f, 3.2f, 12.9f, 8.5f});
    EXPECT_EQ(bitmap.x, 2.7f);
    EXPECT_EQ(bitmap.y, 3.2f);
    EXPECT_EQ(bitmap.width, 10);
    EXPECT_EQ(bitmap.height, 5);
    EXPECT_EQ(bitmap.bytesPerPixel, 4);
    EXPECT_TRUE(bitmap.ownsPixels);
    ExpectRect(bitmap.clip, 2.7f, 3.2f, 12.9f, 8.5f);
    EXPECT_EQ(CountChanged(bitmap, 0), 0);
}

TEST(PBitmapTest, FramesWithoutAreaOrTooLargeFallBack)
{
    // Zero width, inverted edges, the empty rectangle and a NaN edge have to end the same way: a
    // surface without pixels. NaN fails every ordered comparison, so a check written only as
    // "width <= 0" would let it through.
    const PRect noArea[] = {{0, 0, 0, 10},
                            {5, 5, 2, 2},
                            {0, 0, -1, -1},
                            {std::numeric_limits<float>::quiet_NaN(), 0, 10, 10}};
    for (const PRect& frame : noArea) {
        SCOPED_TRACE(frame.right);
        PBitmap bitmap(frame);
        EXPECT_EQ(bitmap.pixels, nullptr);
        // Drawing on a surface without pixels has to be harmless. The fill reports the empty
        // rectangle; the line and the circle only have to return without touching the null buffer.
        ExpectRect(bitmap.FillRect({-100, -100, 100, 100}, kDrawStore, 0xFFFFFFFF), 0, 0, -1, -1);
        bitmap.DrawLine(0, 0, 10, 10, 0xFFFFFFFF, 3);
        bitmap.DrawCircle(5, 5, 5, -1, 0xFFFFFFFF, kDrawStore);
    }
    // Too large to allocate: the 100 x 100 surface at the origin.
    const PBitmap huge(PRect{10, 10, 3e6f, 3e6f});
    // About 3e6 by 3e6 pixels of four bytes would need some 36 TB. The fallback drops the
    // requested origin too, so x is 0 and not 10.
    EXPECT_EQ(huge.width, 100);
    EXPECT_EQ(huge.height, 100);
    EXPECT_EQ(huge.x, 0);
    ExpectRect(huge.clip, 0, 0, 100, 100);
    EXPECT_NE(huge.pixels, nullptr);
}

TEST(PBitmapTest, BorrowedBuffersStayTheCallers)
{
    std::vector<uint32> memory(6 * 4, 0x11223344);
    {
        // The arguments after the address are width, height, bytes per pixel and origin. The clip
        // follows from them: 10 + 6 = 16 and 20 + 4 = 24.
        PBitmap bitmap(reinterpret_cast<uint8*>(memory.data()), 6, 4, 4, 10, 20);
        EXPECT_FALSE(bitmap.ownsPixels);
        ExpectRect(bitmap.clip, 10, 20, 16, 24);
        // Drawing coordinates include the origin while PixelAt counts from the buffer's corner, so
        // a fill at (10, 20) shows up as pixel (0, 0).
        bitmap.FillRect({10, 20, 11, 21}, kDrawStore, 0xFF00FF00);
        // Moving leaves the source with null pixels, so just one surface refers to the buffer. The
        // inner scope then destroys both before the memory is read again.
        PBitmap moved(std::move(bitmap));
        EXPECT_EQ(bitmap.pixels, nullptr);
        EXPECT_EQ(moved.PixelAt(0, 0), 0xFF00FF00u);
    }
    EXPECT_EQ(memory[0], 0xFF00FF00u); // still there: the surface did not free it
    EXPECT_EQ(memory[1], 0x11223344u);
}

TEST(PBitmapTest, ClipRectRoundsOutwardAndReportsTheFirstPixel)
{
    PBitmap bitmap(PRect{0, 0, 20, 10});
    const struct {
        const char* name;
        PRect rect;
        PRect expected;
        int32 firstIndex; // pixel index of the first address, -1 for none
        // Pixels from the end of one clipped row to the start of the next: the surface width less
        // the clipped width, so 20 - 2 = 18 for the fractional case.
        int32 rowSkip;
    } cases[] = {
        {"fractional", {10.5f, 2.5f, 11.5f, 3.5f}, {10, 2, 12, 4}, 2 * 20 + 10, 18},
        {"whole", {0, 0, 20, 10}, {0, 0, 20, 10}, 0, 0},
        {"over every edge", {-5, -5, 50, 50}, {0, 0, 20, 10}, 0, 0},
        {"outside right", {20, 0, 30, 10}, kEmpty, -1, 0},
        {"outside above", {0, -10, 20, 0}, kEmpty, -1, 0},
        {"empty rect", {5, 5, 5, 8}, kEmpty, -1, 0},
        {"inverted", {8, 5, 5, 8}, kEmpty, -1, 0},
        {"NaN edge", {std::numeric_limits<float>::quiet_NaN(), 0, 5, 5}, kEmpty, -1, 0},
        {"last pixel", {19.9f, 9.9f, 25, 25}, {19, 9, 20, 10}, 9 * 20 + 19, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PRect clipped;
        // A value that no case expects, so a ClipRect that left the skip unwritten would fail the
        // comparison below.
        int32 rowSkip = -7;
        uint8* first = bitmap.ClipRect(c.rect, &clipped, &rowSkip);
        ExpectRect(clipped, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
        // With nothing covered only the null address counts; the row skip has no meaning then and
        // is not compared.
        if (c.firstIndex < 0) {
            EXPECT_EQ(first, nullptr);
        } else {
            EXPECT_EQ(first, bitmap.pixels + 4 * c.firstIndex);
            EXPECT_EQ(rowSkip, c.rowSkip);
        }
        // ClipRect2 returns the rectangle and hands the address back through a pointer. Both forms
        // have to agree, also on the empty rectangle and the null address.
        uint8* first2 = nullptr;
        const PRect clipped2 = bitmap.ClipRect2(c.rect, &first2, &rowSkip);
        EXPECT_FALSE(clipped2.Differs(clipped));
        EXPECT_EQ(first2, first);
    }

    // A clip smaller than the surface limits the result further. These calls also show that the
    // row skip pointer may be null.
    bitmap.clip = PRect{4, 4, 8, 8};
    PRect clipped;
    EXPECT_NE(bitmap.ClipRect({0, 0, 20, 10}, &clipped, nullptr), nullptr);
    ExpectRect(clipped, 4, 4, 8, 8);
    bitmap.clip = kEmpty; // an empty clip covers nothing
    EXPECT_EQ(bitmap.ClipRect({0, 0, 20, 10}, &clipped, nullptr), nullptr);
}

TEST(PBitmapTest, FractionalOriginNeverReachesPastTheBuffer)
{
    // Rounding outward at a fractional origin would cover one column and row too many.
    PBitmap bitmap(PRect{0.5f, 0.5f, 10.5f, 6.5f});
    PRect clipped;
    int32 rowSkip = 0;
    // Rounding 0.5 to 10.5 outward gives 0 to 11, which is 11 columns for a buffer of 10. The
    // limit has to be the buffer itself: 10 by 6 pixels, with no skip between full rows.
    uint8* first = bitmap.ClipRect({-100, -100, 100, 100}, &clipped, &rowSkip);
    ASSERT_EQ(first, bitmap.pixels);
    EXPECT_EQ(clipped.Width(), 10);
    EXPECT_EQ(clipped.Height(), 6);
    EXPECT_EQ(rowSkip, 0);
    bitmap.FillRect({-100, -100, 100, 100}, kDrawStore, 0xFF123456); // ASan guards the rest
    EXPECT_EQ(CountChanged(bitmap, 0xFF123456), 0);

    // Rounding on the drawing grid would reach row 8 (covering 0.03 to 1.03), which lies
    // wholly above a clip starting at 1.5; the buffer's grid keeps to rows 9 and 10.
    std::vector<uint32> memory(4 * 12, 0);
    // Row r covers -7.96875 + r to one more than that, so row 9 spans 1.03125 to 2.03125 and row
    // 10 spans 2.03125 to 3.03125. Together they hold the clip from 1.5 to 3. All of these values
    // are exact in a float.
    PBitmap offset(reinterpret_cast<uint8*>(memory.data()), 4, 12, 4, 0.5f, -7.96875f);
    offset.clip = PRect{0, 1.5f, 4.5f, 3};
    // Edges of 1e30 don't fit an int32, and converting them unclipped would be undefined
    // behaviour. This fill alone covers both rows; the line, circle and round rectangle after it
    // must not reach any other.
    offset.FillRect({-1e30f, -1e30f, 1e30f, 1e30f}, kDrawStore, 0xFFFFFFFF);
    offset.DrawLine(-10, 1.2f, 20, 1.2f, 0xFFFFFFFF, 5);
    offset.DrawCircle(2, 2, 3, -1, 0xFFFFFFFF, kDrawStore);
    offset.FillRoundRect({-5, -5, 10, 10}, 2, kDrawBlend, 0xFFFFFFFF);
    // Tests both directions at once: each pixel of rows 9 and 10 has to be painted, and each pixel
    // of the other ten rows has to be still zero.
    for (int32 row = 0; row < 12; row++)
        for (int32 column = 0; column < 4; column++)
            EXPECT_EQ(memory[size_t(row) * 4 + column] != 0, row == 9 || row == 10)
                << column << "," << row;
}

TEST(PBitmapTest, FillRectModes)
{
    // Blending never quite arrives at the target: floor(255 * 255 / 256) = 254, hence FE for
    // opaque white over black. In the "half" rows the alpha byte stays FF under a colour alpha of
    // 0x80, so a fill does not pull alpha down toward the colour's own alpha. Scaling alpha
    // follows the same division: 0x80 * 0x80 / 256 = 0x40.
    const struct {
        const char* name;
        uint32 pixel;
        int32 mode;
        uint32 color;
        uint32 expected;
    } cases[] = {
        {"store", 0xFF000000, kDrawStore, 0x80FF0000, 0x80FF0000},
        {"opaque white over black", 0xFF000000, kDrawBlend, 0xFFFFFFFF, 0xFFFEFEFE},
        {"opaque onto transparent", 0x00000000, kDrawBlend, 0xFFFFFFFF, 0xFEFEFEFE},
        {"alpha 0 changes nothing", 0x12345678, kDrawBlend, 0x00FFFFFF, 0x12345678},
        {"half", 0xFF000000, kDrawBlend, 0x80FF8000, 0xFF7F4000},
        {"half downwards", 0xFFFFFFFF, kDrawBlend, 0x80000000, 0xFF7F7F7F},
        {"set alpha", 0xFF123456, kDrawSetAlpha, 0x40FFFFFF, 0x40123456},
        {"scale alpha 255 by 255", 0xFF123456, kDrawScaleAlpha, 0xFF000000, 0xFE123456},
        {"scale alpha by half", 0x80123456, kDrawScaleAlpha, 0x80000000, 0x40123456},
        {"unknown mode", 0x12345678, 4, 0xFFFFFFFF, 0x12345678},
        {"negative mode", 0x12345678, -1, 0xFFFFFFFF, 0x12345678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const float right : {1.0f, 7.0f}) { // one pixel wide and a run
            PBitmap bitmap(PRect{0, 0, 7, 3});
            bitmap.FillRect({0, 0, 7, 3}, kDrawStore, c.pixel);
            const PRect result = bitmap.FillRect({0, 1, right, 2}, c.mode, c.color);
            // The returned rectangle is the covered area whatever the mode does, so even the
            // unknown modes, which leave the pixels alone, report it.
            ExpectRect(result, 0, 1, right, 2);
            // The first and the last pixel of the run are checked, as they may be handled by
            // different parts of a kernel. The row above has to keep its value.
            EXPECT_EQ(bitmap.PixelAt(0, 1), c.expected) << std::hex << bitmap.PixelAt(0, 1);
            EXPECT_EQ(bitmap.PixelAt(int32(right) - 1, 1), c.expected);
            EXPECT_EQ(bitmap.PixelAt(0, 0), c.pixel);
        }
    }
}

TEST(PBitmapTest, FillRectCoversTouchedPixelsOnly)
{
    PBitmap bitmap(PRect{0, 0, 20, 20});
    // A one-by-one square at 10.5 touches columns 10 and 11 and rows 10 and 11, so four pixels are
    // painted fully, without weighting by how much of each is covered.
    const PRect result = bitmap.FillRect({10.5f, 10.5f, 11.5f, 11.5f}, kDrawStore, 0xFFFFFFFF);
    ExpectRect(result, 10, 10, 12, 12);
    EXPECT_EQ(CountChanged(bitmap, 0), 4);
    for (const auto& at : {std::pair{10, 10}, {11, 10}, {10, 11}, {11, 11}})
        EXPECT_EQ(bitmap.PixelAt(at.first, at.second), 0xFFFFFFFFu);

    // Entirely outside the clip: nothing, and the empty result.
    bitmap.clip = PRect{0, 0, 5, 5};
    ExpectRect(bitmap.FillRect({6, 6, 9, 9}, kDrawStore, 0xFF0000FF), 0, 0, -1, -1);
    // Still the four pixels from before: the clipped fill added none.
    EXPECT_EQ(CountChanged(bitmap, 0), 4);
}

TEST(PBitmapTest, FrameRectDrawsEachPixelOnce)
{
    PBitmap bitmap(PRect{0, 0, 8, 6});
    bitmap.FrameRect({1, 1, 7, 5}, kDrawBlend, 0x80FFFFFF); // blending shows double hits
    // A channel hit once goes from 0 to floor(255 * 128 / 256) = 127. A second hit would take it
    // to 127 + floor(128 * 128 / 256) = 191, so corners drawn by two edges would stand out.
    const uint32 once = pbitmap::BlendColorOver(0, 0x80FFFFFF);
    int32 outline = 0;
    for (int32 row = 0; row < 6; row++)
        for (int32 column = 0; column < 8; column++) {
            const bool onEdge = (row == 1 || row == 4 || column == 1 || column == 6) && row >= 1 &&
                                row <= 4 && column >= 1 && column <= 6;
            EXPECT_EQ(bitmap.PixelAt(column, row), onEdge ? once : 0u) << column << "," << row;
            outline += onEdge;
        }
    // The outline spans columns 1 to 6 and rows 1 to 4: two rows of 6 and two sides of 2 remaining
    // pixels make 16.
    EXPECT_EQ(outline, 16);
}

TEST(PBitmapTest, PatternIsAnchoredAtTheRectCorner)
{
    PBitmap bitmap(PRect{0, 0, 32, 32});
    // At density 0 one anti-diagonal in eight is painted, counted from the rectangle's corner.
    // Pixel (10, 6) is painted, as (10 - 3) + (6 - 5) = 8.
    bitmap.FillRectPattern({3, 5, 30, 30}, kDrawStore, 0xFFFFFFFF, 0);
    EXPECT_EQ(bitmap.PixelAt(3, 5), 0xFFFFFFFFu);
    for (int32 row = 0; row < 32; row++)
        for (int32 column = 0; column < 32; column++) {
            const bool inside = column >= 3 && column < 30 && row >= 5 && row < 30;
            // Testing inside first matters: left of or above the corner the sum can be 0 or -8,
            // which the remainder alone would take for a stripe.
            const bool stripe = inside && ((column - 3) + (row - 5)) % 8 == 0;
            EXPECT_EQ(bitmap.PixelAt(column, row) != 0, stripe) << column << "," << row;
        }

    // Density 1: three of every sixteen anti-diagonals, still anchored when clipped.
    PBitmap dense(PRect{0, 0, 40, 4});
    // The clip starts five columns into the rectangle. Column 7 has s = 5 and stays empty, and the
    // first painted columns are 18 to 20, where s is 16 to 18. A pattern anchored at the clip
    // would paint column 7.
    dense.clip = PRect{7, 0, 40, 4};
    dense.FillRectPattern({2, 0, 40, 1}, kDrawStore, 0xFFFFFFFF, 1);
    for (int32 column = 0; column < 40; column++) {
        const int32 s = column - 2;
        EXPECT_EQ(dense.PixelAt(column, 0) != 0, column >= 7 && (s & 15) <= 2) << column;
    }
    // Modes other than store and blend draw nothing.
    PBitmap none(PRect{0, 0, 8, 8});
    none.FillRectPattern({0, 0, 8, 8}, kDrawSetAlpha, 0xFFFFFFFF, 0);
    EXPECT_EQ(CountChanged(none, 0), 0);
}

TEST(PBitmapTest, BlitRowsArithmetic)
{
    // One pixel each for opaque, half, transparent and faint alpha. The transparent one has white
    // colour channels, so any leak of its colour would show on the black background.
    const uint32 source[4] = {0xFFFFFFFF, 0x80FF0000, 0x00FFFFFF, 0x40102030};
    const uint32 background = 0xFF000000;
    auto blit = [&](bool blend, int32 alpha) {
        std::vector<uint32> destination(4, background);
        // Each side takes its address, the bytes from one row to the next, then width and height
        // in pixels: 4 pixels of 4 bytes are 16.
        PBitmap::BlitRows(blend, alpha, reinterpret_cast<const uint8*>(source), 16, 4, 1,
                          reinterpret_cast<uint8*>(destination.data()), 16, 4, 1);
        return destination;
    };
    // Copy at full alpha reproduces the source, alpha included; 0x1FF counts as full.
    for (const int32 alpha : {255, 0x1FF}) {
        const std::vector<uint32> copied = blit(false, alpha);
        for (int32 i = 0; i < 4; i++)
            EXPECT_EQ(copied[i], source[i]);
    }
    // Blend at full alpha: every channel by the source alpha; opaque is not an exact copy.
    const std::vector<uint32> blended = blit(true, 255);
    EXPECT_EQ(blended[0], 0xFFFEFEFEu);
    EXPECT_EQ(blended[1], 0xBF7F0000u); // alpha too: 255 + floor(-127 * 128 / 256) = 191
    EXPECT_EQ(blended[2], background);
    // A global alpha, in either mode: k = floor(sA * g / 2), step (s - d) * 2k / 65536.
    for (const bool blend : {false, true}) {
        // White: k = 16320, each colour channel 0 + floor(255 * 32640 / 65536) = 127.
        const std::vector<uint32> faded = blit(blend, 128);
        EXPECT_EQ(faded[0], 0xFF7F7F7Fu) << std::hex << faded[0];
        // 0x40102030: k = floor(64 * 128 / 2) = 4096; alpha 255 + floor(-191 / 8) = 231.
        EXPECT_EQ(faded[3], 0xE7020406u) << std::hex << faded[3];
        // Below full global alpha even the copy mode weights by the source alpha. The transparent
        // pixel has k = 0 and leaves the background, whereas the full-alpha copy above wrote it
        // through as 0x00FFFFFF.
        EXPECT_EQ(faded[2], background);
    }
    // Nothing at all for alpha <= 0, a zero size or a null address.
    std::vector<uint32> destination(4, background);
    uint8* to = reinterpret_cast<uint8*>(destination.data());
    const uint8* from = reinterpret_cast<const uint8*>(source);
    // All the calls share one destination that is checked once at the end, so a write by any of
    // them fails the test. The zero sizes are tried on both sides: the source width and the
    // destination height.
    PBitmap::BlitRows(false, 0, from, 16, 4, 1, to, 16, 4, 1);
    PBitmap::BlitRows(false, -5, from, 16, 4, 1, to, 16, 4, 1);
    PBitmap::BlitRows(false, 255, from, 16, 0, 1, to, 16, 4, 1);
    PBitmap::BlitRows(false, 255, from, 16, 4, 1, to, 16, 4, 0);
    PBitmap::BlitRows(false, 255, nullptr, 16, 4, 1, to, 16, 4, 1);
    PBitmap::BlitRows(false, 255, from, 16, 4, 1, nullptr, 16, 4, 1);
    for (const uint32 pixel : destination)
        EXPECT_EQ(pixel, background);
}

TEST(PBitmapTest, BlitRowsCopiesTheSmallerSizeRowByRow)
{
    // A 3 x 3 source into a 2 x 4 destination with a wider stride: 2 x 3 pixels move.
    const uint32 source[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    uint32 destination[4 * 4] = {};
    // The moved area is min(3, 2) by min(3, 4). Rows advance by each side's own stride, 12 and 16
    // bytes, so the destination columns 2 and 3 stay 0 and the source's third column is dropped.
    PBitmap::BlitRows(false, 255, reinterpret_cast<const uint8*>(source), 12, 3, 3,
                      reinterpret_cast<uint8*>(destination), 16, 2, 4);
    const uint32 expected[16] = {1, 2, 0, 0, 4, 5, 0, 0, 7, 8, 0, 0, 0, 0, 0, 0};
    for (int32 i = 0; i < 16; i++)
        EXPECT_EQ(destination[i], expected[i]) << i;
}

TEST(PBitmapTest, CopyRectPlacesTheSourceClipAtTheRect)
{
    PBitmap source(PRect{0, 0, 8, 8});
    // Gives each pixel its own value, row in the second byte and column in the lowest, so a copied
    // pixel tells where it came from.
    for (int32 row = 0; row < 8; row++)
        for (int32 column = 0; column < 8; column++)
            source.FillRect(PRect{float(column), float(row), float(column + 1), float(row + 1)},
                            kDrawStore, 0xFF000000u | uint32(row << 8 | column));
    // The corner of the source clip, not of the source surface, lands on the corner of the target
    // rectangle.
    source.clip = PRect{2, 3, 8, 8};

    PBitmap destination(PRect{0, 0, 10, 10});
    const PRect copied = destination.CopyRect(source, {5, 5, 8, 7}, kDrawStore);
    ExpectRect(copied, 2, 3, 5, 5); // the copied area in source coordinates
    // The 3 by 2 target rectangle and nothing beyond it.
    EXPECT_EQ(CountChanged(destination, 0), 6);
    // Destination (5 + u, 5 + v) receives source (2 + u, 3 + v).
    for (int32 v = 0; v < 2; v++)
        for (int32 u = 0; u < 3; u++)
            EXPECT_EQ(destination.PixelAt(5 + u, 5 + v),
                      0xFF000000u | uint32((3 + v) << 8 | (2 + u)));

    // Partly off the destination: only the covered part, still from its own position.
    PBitmap edge(PRect{0, 0, 10, 10});
    // The rectangle starts one pixel outside, so destination (0, 0) receives the pixel one step
    // into the clip, source (3, 4). Of the 4 by 4 area 3 by 3 remain.
    edge.CopyRect(source, {-1, -1, 3, 3}, kDrawStore);
    EXPECT_EQ(edge.PixelAt(0, 0), 0xFF000000u | uint32(4 << 8 | 3));
    EXPECT_EQ(CountChanged(edge, 0), 9);

    // Larger than what the source clip holds: the source's right part is missing, and what
    // is written still lines up with its source pixels.
    PBitmap wide(PRect{0, 0, 20, 20});
    source.clip = PRect{4, 4, 8, 8};
    wide.CopyRect(source, {0, 0, 20, 20}, kDrawStore);
    // The clip holds only 4 by 4 pixels, so 16 are written although the rectangle asks for 400.
    // Nothing is stretched or repeated.
    EXPECT_EQ(CountChanged(wide, 0), 16);
    EXPECT_EQ(wide.PixelAt(0, 0), 0xFF000404u);
    EXPECT_EQ(wide.PixelAt(3, 3), 0xFF000707u);
    // Nothing of the source clip lies under the rectangle: nothing happens.
    source.clip = kEmpty;
    ExpectRect(wide.CopyRect(source, {0, 0, 20, 20}, kDrawStore), 0, 0, -1, -1);
}

TEST(PBitmapTest, CopyRectBlendsAndCopyRectAlphaFades)
{
    PBitmap source(PRect{0, 0, 4, 4});
    source.FillRect({0, 0, 4, 4}, kDrawStore, 0x80FFFFFF);
    PBitmap destination(PRect{0, 0, 4, 4});
    destination.FillRect({0, 0, 4, 4}, kDrawStore, 0xFF000000);
    // Only the upper two rows are blended, which leaves the lower half as an untouched background
    // for the fades. Alpha moves toward the source's 0x80 here, unlike in a FillRect blend.
    destination.CopyRect(source, {0, 0, 4, 2}, kDrawBlend);
    EXPECT_EQ(destination.PixelAt(0, 0), 0xBF7F7F7Fu); // 255 + floor(-127 * 128 / 256)
    EXPECT_EQ(destination.PixelAt(0, 2), 0xFF000000u);
    // A fade of 0 draws nothing, and one of 255 gives the same value as the plain blend above.
    destination.CopyRectAlpha(source, {0, 2, 4, 4}, 0);
    EXPECT_EQ(destination.PixelAt(0, 2), 0xFF000000u);
    destination.CopyRectAlpha(source, {0, 2, 4, 4}, 255);
    EXPECT_EQ(destination.PixelAt(3, 3), 0xBF7F7F7Fu);
    // Coverage surfaces are not colour sources.
    uint8 coverage[16] = {};
    // One byte per pixel makes this a coverage surface. CopyRect has to refuse it with the empty
    // result, since reading it as four-byte pixels would run past the 16 bytes.
    PBitmap mask(coverage, 4, 4, 1);
    ExpectRect(destination.CopyRect(mask, {0, 0, 4, 4}, kDrawStore), 0, 0, -1, -1);
}

TEST(PBitmapTest, BlendMaskPaintsThroughCoverage)
{
    uint8 coverage[3] = {0, 128, 255};
    const PBitmap mask(coverage, 3, 1, 1);
    PBitmap destination(PRect{0, 0, 5, 1});
    destination.FillRect({0, 0, 5, 1}, kDrawStore, 0xFF000000);
    // The mask's left edge goes to column 1. The rectangle is four columns wide and the mask
    // three, so column 4 gets no coverage and has to stay as it was.
    destination.BlendMask(mask, {1, 0, 5, 1}, 0xFFFFFFFF);
    EXPECT_EQ(destination.PixelAt(0, 0), 0xFF000000u); // outside the rectangle
    EXPECT_EQ(destination.PixelAt(1, 0), 0xFF000000u); // coverage 0
    // e = floor(128 * 255 / 256) = 127; each channel 0 + floor(255 * 127 / 256) = 126.
    EXPECT_EQ(destination.PixelAt(2, 0), 0xFF7E7E7Eu);
    EXPECT_EQ(destination.PixelAt(3, 0), 0xFFFDFDFDu); // e = 254
    EXPECT_EQ(destination.PixelAt(4, 0), 0xFF000000u); // past the mask

    // The target alpha is the colour's alpha OR e.
    PBitmap clear(PRect{0, 0, 3, 1});
    clear.BlendMask(mask, {0, 0, 3, 1}, 0x40FF0000);
    const uint32 e = 255 * 0x40 >> 8; // 63
    // With e = 63 the target alpha is 0x40 | 0x3F = 127, so alpha becomes floor(127 * 63 / 256) =
    // 31 and red floor(255 * 63 / 256) = 62. Green and blue go from 0 toward 0.
    EXPECT_EQ(clear.PixelAt(2, 0), Step(0, 0x40 | e, e) << 24 | Step(0, 255, e) << 16);
}

TEST(PBitmapTest, PixelKernelsMatchTheBlendStep)
{
    uint32 pixel = 0xFF000000;
    BlendPixel(&pixel, 0xFFFFFFFF);
    EXPECT_EQ(pixel, 0xFFFEFEFEu);
    std::vector<uint32> run(7, 0x00000000);
    // Zero and negative counts have to do nothing. Treated as unsigned, -3 would become a huge
    // run.
    BlendPixels(run.data(), 0, 0xFFFFFFFF);
    BlendPixels(run.data(), -3, 0xFFFFFFFF);
    EXPECT_EQ(run[0], 0u);
    BlendPixels(run.data(), 7, 0xFFFFFFFF);
    for (const uint32 value : run)
        EXPECT_EQ(value, 0xFEFEFEFEu);
    // Fills elements 1 to 5 only; the neighbours on both sides show that the run is neither early
    // nor too long.
    FillPixels(run.data() + 1, 5, 0x12345678);
    EXPECT_EQ(run[0], 0xFEFEFEFEu);
    EXPECT_EQ(run[1], 0x12345678u);
    EXPECT_EQ(run[5], 0x12345678u);
    EXPECT_EQ(run[6], 0xFEFEFEFEu);
}

TEST(PBitmapTest, SIMDBlendOfAColourMatchesScalarForEveryInput)
{
    // Every destination byte 0-255 in every channel, for every colour channel and alpha;
    // odd offsets and counts exercise the scalar head and tail of the SIMD loop too.
    std::vector<uint8> base(4 * 259);
    for (int32 i = 0; i < 259; i++)
        for (int32 k = 0; k < 4; k++)
            base[4 * i + k] = uint8(i + 67 * k);
    // The kernels write in place, so each round starts again from two fresh copies of base.
    std::vector<uint8> scalar(base.size()), simd(base.size());
    int32 mismatches = 0;
    int32 wrongArithmetic = 0;
    for (uint32 alpha = 0; alpha < 256; alpha++) {
        for (uint32 channel = 0; channel < 256; channel++) {
            // Green and blue are the loop value XORed with a constant and subtracted from 255.
            // Both map 0-255 onto itself, so each channel takes every value during the inner loop.
            const uint32 color =
                alpha << 24 | channel << 16 | (channel ^ 0x5A) << 8 | (255 - channel);
            scalar = base;
            simd = base;
            // Starts 0, 1 or 2 pixels into the buffer, which varies the alignment. The run of 256
            // then ends at pixel 258 at the latest, so there is a spare pixel that must not
            // change.
            const int32 offset = int32((alpha + channel) % 3);
            pbitmap::kScalarKernels.blendColor(scalar.data() + 4 * offset, 256, color);
            pbitmap::kSIMDKernels.blendColor(simd.data() + 4 * offset, 256, color);
            // Comparing the whole buffers also catches writes before or after the run. The
            // differences are counted and asserted once, as 65536 separate failures would be
            // unreadable.
            mismatches += scalar != simd;
            // Spot-check the red channel against the floor arithmetic of Step.
            const uint32 d = base[4 * (offset + 17) + 2];
            // Pixel 17 of the run is far from both ends. Byte 2 of a pixel is red, because colours
            // are stored with the lowest byte first.
            wrongArithmetic += scalar[4 * (offset + 17) + 2] != Step(d, channel, alpha);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(wrongArithmetic, 0);
}

TEST(PBitmapTest, SIMDBlendOfASourceMatchesScalarForEveryInput)
{
    std::vector<uint8> source(4 * 256), destination(4 * 257), scalar, simd;
    int32 mismatches = 0;
    for (uint32 sourceAlpha = 0; sourceAlpha < 256; sourceAlpha++) {
        for (int32 i = 0; i < 256; i++) {
            source[4 * i] = uint8(i);
            source[4 * i + 1] = uint8(255 - i);
            source[4 * i + 2] = uint8(i * 7);
            source[4 * i + 3] = uint8(sourceAlpha);
        }
        for (uint32 d = 0; d < 256; d += 1) {
            for (int32 i = 0; i < 257; i++)
                for (int32 k = 0; k < 4; k++)
                    destination[4 * i + k] = uint8(d + 13 * k + i);
            scalar = destination;
            simd = destination;
            // Counts from 253 to 256 leave every remainder modulo four, so the tail after the
            // blocks is exercised. The destination starts one pixel in, and 1 + 256 just fits its
            // 257 pixels.
            const int32 count = 253 + int32(d % 4);
            pbitmap::kScalarKernels.blendSource(scalar.data() + 4, source.data(), count);
            pbitmap::kSIMDKernels.blendSource(simd.data() + 4, source.data(), count);
            mismatches += scalar != simd;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PBitmapTest, SIMDBlendOfCoverageMatchesScalarForEveryInput)
{
    // Every coverage byte (runs of zeros among them, whole blocks of four too) under every
    // colour alpha, over destinations that take every byte value; odd counts reach the tail.
    std::vector<uint8> coverage(259), destination(4 * 260), scalar, simd;
    // Entries 0-3, 20-23, 40-43 and so on are zero: whole blocks that a SIMD loop could skip. The
    // others vary, so blocks mixing different coverage occur too.
    for (int32 i = 0; i < 259; i++)
        coverage[size_t(i)] = (i / 4) % 5 == 0 ? 0 : uint8(i * 37 + 11);
    int32 mismatches = 0;
    int32 wrongArithmetic = 0;
    for (uint32 alpha = 0; alpha < 256; alpha++) {
        for (uint32 d = 0; d < 256; d += 3) {
            for (int32 i = 0; i < 260; i++)
                for (int32 k = 0; k < 4; k++)
                    destination[size_t(4 * i + k)] = uint8(d + 29 * k + i);
            const uint32 color = alpha << 24 | (d ^ 0x3C) << 16 | (255 - d) << 8 | (d * 5 & 0xFF);
            scalar = destination;
            simd = destination;
            // Counts of 255 to 258 stay within the 259 coverage bytes, and with the one-pixel
            // shift they end at or before the last but one destination pixel.
            const int32 count = 255 + int32(d % 4);
            pbitmap::kScalarKernels.blendCoverage(scalar.data() + 4, coverage.data(), count, color);
            pbitmap::kSIMDKernels.blendCoverage(simd.data() + 4, coverage.data(), count, color);
            mismatches += scalar != simd;
            // Spot-check one alpha byte against the rule: toward cA | e by e.
            const uint32 m = coverage[9];
            // Coverage entry 9 lands on destination pixel 10, since the run starts one pixel in.
            // Its value is 9 * 37 + 11 = 344, stored as 88. For alpha 128 that gives e = 44 and
            // the target 128 | 44 = 172.
            const uint32 e = m * alpha >> 8;
            wrongArithmetic += scalar[4 * 10 + 3] != Step(destination[4 * 10 + 3], alpha | e, e);
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(wrongArithmetic, 0);
}

TEST(PBitmapTest, SIMDAndScalarDrawTheSameScene)
{
    // Needed because the two draw calls are arguments of one comparison and may run in either
    // order, so the scalar one can be the last.
    KernelGuard guard;
    auto draw = [](bool simd) {
        pbitmap::UseSIMDKernels(simd);
        // Neither 61 nor 37 is a multiple of four, so full-width runs have a remainder to handle.
        PBitmap bitmap(PRect{0, 0, 61, 37});
        bitmap.FillRect({0, 0, 61, 37}, kDrawStore, 0xFF203040);
        bitmap.FillRect({1.5f, 2, 50.2f, 30}, kDrawBlend, 0x9FE0C0A0);
        bitmap.FillRect({3, 3, 60, 9}, kDrawBlend, 0x10FFFFFF);
        PBitmap overlay(PRect{0, 0, 23, 19});
        overlay.FillLinearGradient({0, 0, 23, 19}, {0, 0}, 0x20FF0000, {0, 19}, 0xF00000FF);
        bitmap.CopyRect(overlay, {7, 5, 30, 24}, kDrawBlend);
        bitmap.FillRoundRect({30, 10, 58, 35}, 6, kDrawBlend, 0xC0FFFF00);
        // Copies the pixels out, because the surface and its buffer are gone when the lambda
        // returns.
        return std::vector<uint32>(reinterpret_cast<uint32*>(bitmap.pixels),
                                   reinterpret_cast<uint32*>(bitmap.pixels) + 61 * 37);
    };
    EXPECT_EQ(draw(false), draw(true));
}

namespace {

// Builds an uncompressed 32-bit TGA image: an 18-byte header, then the pixels as blue, green, red,
// alpha. Sizes are 16-bit with the low byte first. All pixels are equal, so the order of the rows
// doesn't matter to the tests.
std::vector<uint8> MakeTGA(int32 width, int32 height, uint32 fill)
{
    std::vector<uint8> image(18 + size_t(width) * height * 4, 0);
    image[2] = 2;
    image[12] = uint8(width);
    image[13] = uint8(width >> 8);
    image[14] = uint8(height);
    image[15] = uint8(height >> 8);
    image[16] = 32;
    image[17] = 8;
    for (size_t i = 18; i < image.size(); i += 4) {
        image[i] = uint8(fill);
        image[i + 1] = uint8(fill >> 8);
        image[i + 2] = uint8(fill >> 16);
        image[i + 3] = uint8(fill >> 24);
    }
    return image;
}

} // namespace

TEST(PBitmapTest, ImageBitmapsAreSharedPerImage)
{
    const std::vector<uint8> image = MakeTGA(16, 16, 0x80112233);
    PBitmap* first = GetImageBitmap(image.data(), image.size());
    ASSERT_NE(first, nullptr);
    // The same image has to give the same surface, not an equal copy. Callers therefore share it,
    // and a change to its pixels or clip would be seen by all of them.
    EXPECT_EQ(GetImageBitmap(image.data(), image.size()), first);
    EXPECT_EQ(first->width, 16);
    EXPECT_EQ(first->height, 16);
    ExpectRect(first->clip, 0, 0, 16, 16);
    // The last pixel shows that the data was read to its end and that alpha and colour arrive
    // unchanged.
    EXPECT_EQ(first->PixelAt(15, 15), 0x80112233u);

    const std::vector<uint8> other = MakeTGA(3, 2, 0xFF000000);
    PBitmap* second = GetImageBitmap(other.data(), other.size());
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->width, 3);
}

TEST(PBitmapTest, ImageBitmapRejectsOtherImages)
{
    const std::vector<uint8> good = MakeTGA(4, 4, 0xFFFFFFFF);
    struct Case {
        const char* name;
        std::vector<uint8> image;
    };
    // Each case is a copy of the good image with a single header byte changed, so the rejection
    // can only come from that byte.
    std::vector<Case> cases;
    cases.push_back({"compressed", good});
    cases.back().image[2] = 10;
    cases.push_back({"24 bits", good});
    cases.back().image[16] = 24;
    cases.push_back({"no width", good});
    cases.back().image[12] = 0;
    cases.push_back({"too high", good});
    // The header now claims 4 by 5 pixels, which need 18 + 80 = 98 bytes, while the image has 82.
    cases.back().image[14] = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetImageBitmap(c.image.data(), c.image.size()), nullptr);
    }
    // Every truncation of a good image fails.
    for (size_t size = 0; size < good.size(); size++) {
        const std::vector<uint8> cut(good.begin(), good.begin() + long(size));
        EXPECT_EQ(GetImageBitmap(cut.data(), size), nullptr) << size;
    }
    // The size is plausible, so the null address has to be noticed before the header is read.
    EXPECT_EQ(GetImageBitmap(nullptr, 100), nullptr);
}

TEST(PBitmapTest, ImageBitmapFirstUseFromTwoThreadsGivesOneSurface)
{
    const std::vector<uint8> image = MakeTGA(8, 8, 0xFF00FF00);
    // Each thread writes only its own slot, through a reference to the array element, so the
    // results need no lock.
    PBitmap* results[4] = {};
    std::vector<std::thread> threads;
    for (PBitmap*& result : results)
        threads.emplace_back(
            [&image, &result] { result = GetImageBitmap(image.data(), image.size()); });
    // Joining makes the results visible to this thread. It also has to come before the first fatal
    // assertion, since destroying a thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(results[0], nullptr);
    for (PBitmap* result : results)
        EXPECT_EQ(result, results[0]);
}

TEST(PBitmapTest, SavePNGWritesHeaderWithTheSize)
{
    PBitmap bitmap(PRect{0, 0, 13, 7});
    bitmap.FillRect({0, 0, 13, 7}, kDrawStore, 0x80FF8000);
    // A writable array, because mkstemp replaces the X characters in place with the name it
    // picked.
    char path[] = "/tmp/pbitmap-test-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    // mkstemp already created the file. Only its name is needed from here on, as SaveBitmapPNG
    // takes a path.
    close(descriptor);
    ASSERT_EQ(SaveBitmapPNG(bitmap, path), kOK);
    FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    // Covers the 8-byte signature, the first chunk's length and type at 8 and 12, and the width
    // and height at 16 and 20.
    uint8 header[24] = {};
    EXPECT_EQ(std::fread(header, 1, sizeof(header), file), sizeof(header));
    std::fclose(file);
    // Removed before the contents are checked, so a wrong header does not leave the file behind.
    std::remove(path);
    const uint8 signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(std::memcmp(header, signature, 8), 0);
    EXPECT_EQ(header[12], 'I');
    // Both sizes are below 256, so the last of the four big-endian bytes holds the whole value.
    EXPECT_EQ(header[19], 13); // width, big-endian at 16
    EXPECT_EQ(header[23], 7);  // height at 20

    // The three failures differ in cause: a surface without pixels, a folder that doesn't exist
    // and a null path. Each has to be reported as kFailed without a crash.
    EXPECT_EQ(SaveBitmapPNG(PBitmap(), "/tmp/never-written.png"), kFailed);
    EXPECT_EQ(SaveBitmapPNG(bitmap, "/nonexistent-folder/x.png"), kFailed);
    EXPECT_EQ(SaveBitmapPNG(bitmap, nullptr), kFailed);
}
