#include "ui/core/PBitmap.h"

#include "framework/Status.h"
#include "ui/core/PBitmapPrivate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32 kBlack = 0xFF000000;
constexpr uint32 kWhite = 0xFFFFFFFF;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

PBitmap MakeFilled(int32 width, int32 height, uint32 color)
{
    PBitmap bitmap(PRect{0, 0, float(width), float(height)});
    bitmap.FillRect(bitmap.Frame(), kDrawStore, color);
    return bitmap;
}

std::vector<uint32> PixelsOf(const PBitmap& bitmap)
{
    const uint32* pixels = reinterpret_cast<const uint32*>(bitmap.pixels);
    return std::vector<uint32>(pixels, pixels + size_t(bitmap.width) * bitmap.height);
}

int32 CountChanged(const PBitmap& bitmap, uint32 background)
{
    int32 changed = 0;
    for (const uint32 pixel : PixelsOf(bitmap))
        changed += pixel != background;
    return changed;
}

// White blended over opaque black at `alpha`: each colour channel floor(255 * alpha / 256).
uint32 WhiteOverBlack(uint32 alpha)
{
    return pbitmap::BlendColorOver(kBlack, alpha << 24 | 0xFFFFFF);
}

uint32 Red(uint32 pixel)
{
    return (pixel >> 16) & 0xFF;
}
uint32 Alpha(uint32 pixel)
{
    return pixel >> 24;
}

} // namespace

TEST(PBitmapShapesTest, LineWithNaNOrNoLengthDrawsNothing)
{
    PBitmap bitmap = MakeFilled(32, 32, kBlack);
    bitmap.DrawLine(kNaN, 1, 20, 20, kWhite, 1);
    bitmap.DrawLine(1, 1, 20, kNaN, kWhite, 3);
    bitmap.DrawLine(5.5f, 5.5f, 5.5f, 5.5f, kWhite, 2);
    EXPECT_EQ(CountChanged(bitmap, kBlack), 0);
}

TEST(PBitmapShapesTest, HorizontalLineSplitsBetweenTwoRows)
{
    PBitmap bitmap = MakeFilled(32, 16, kBlack);
    bitmap.DrawLine(0.5f, 10.5f, 20.5f, 10.5f, 0x00FFFFFF, 1); // colour alpha is ignored
    for (int32 column = 1; column < 21; column++) {
        SCOPED_TRACE(column);
        EXPECT_EQ(bitmap.PixelAt(column, 10), WhiteOverBlack(127));
        EXPECT_EQ(bitmap.PixelAt(column, 11), WhiteOverBlack(127));
        EXPECT_EQ(bitmap.PixelAt(column, 9), kBlack);
        EXPECT_EQ(bitmap.PixelAt(column, 12), kBlack);
    }
    // The far end has no gap left (alpha 0); nothing left of the first end.
    EXPECT_EQ(bitmap.PixelAt(21, 10), kBlack);
    EXPECT_EQ(bitmap.PixelAt(0, 10), kBlack);
}

TEST(PBitmapShapesTest, SteepLineRunsAcrossColumns)
{
    PBitmap bitmap = MakeFilled(16, 32, kBlack);
    bitmap.DrawLine(10.5f, 0.5f, 10.5f, 20.5f, kWhite, 1);
    for (int32 row = 1; row < 21; row++) {
        SCOPED_TRACE(row);
        EXPECT_EQ(bitmap.PixelAt(10, row), WhiteOverBlack(127));
        EXPECT_EQ(bitmap.PixelAt(11, row), WhiteOverBlack(127));
        EXPECT_EQ(bitmap.PixelAt(9, row), kBlack);
    }
    // A diagonal-ish steep line touches at most three columns per row.
    PBitmap steep = MakeFilled(32, 32, kBlack);
    steep.DrawLine(4, 2, 12, 30, kWhite, 1);
    for (int32 row = 4; row < 28; row++) {
        int32 touched = 0;
        for (int32 column = 0; column < 32; column++)
            touched += steep.PixelAt(column, row) != kBlack;
        EXPECT_GE(touched, 1) << row;
        EXPECT_LE(touched, 2) << row;
    }
}

TEST(PBitmapShapesTest, ThicknessRunsHaveAnOpaqueCore)
{
    const struct {
        int32 thickness;
        int32 nearRow;
        int32 farRow;
    } cases[] = {{2, 9, 11}, {3, 9, 12}, {4, 8, 12}, {5, 8, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thickness);
        PBitmap bitmap = MakeFilled(32, 24, kBlack);
        bitmap.DrawLine(0.5f, 10.5f, 24.5f, 10.5f, kWhite, c.thickness);
        const int32 column = 12;
        EXPECT_EQ(bitmap.PixelAt(column, c.nearRow), WhiteOverBlack(127));
        for (int32 row = c.nearRow + 1; row < c.farRow; row++)
            EXPECT_EQ(bitmap.PixelAt(column, row), WhiteOverBlack(255)) << row;
        EXPECT_EQ(bitmap.PixelAt(column, c.farRow), WhiteOverBlack(127));
        EXPECT_EQ(bitmap.PixelAt(column, c.nearRow - 1), kBlack);
        EXPECT_EQ(bitmap.PixelAt(column, c.farRow + 1), kBlack);
    }
}

TEST(PBitmapShapesTest, ThicknessBelowOneAndAboveFiveClamp)
{
    auto draw = [](int32 thickness) {
        PBitmap bitmap = MakeFilled(40, 40, kBlack);
        bitmap.DrawLine(2.3f, 5.7f, 37.1f, 30.2f, 0xFF80C0FF, thickness);
        bitmap.DrawLine(30.2f, 2.9f, 20.6f, 38.0f, 0xFF80C0FF, thickness);
        return PixelsOf(bitmap);
    };
    EXPECT_EQ(draw(0), draw(1));
    EXPECT_EQ(draw(-4), draw(1));
    EXPECT_EQ(draw(7), draw(5));
    EXPECT_NE(draw(4), draw(5));
}

TEST(PBitmapShapesTest, OnePixelSegmentIsOneColumn)
{
    PBitmap bitmap = MakeFilled(10, 20, kBlack);
    bitmap.DrawLine(4, 10.25f, 5, 10.25f, kWhite, 3);
    // p = 10, a = trunc(0.75 * 255) = 191: row 8 at a, rows 9 and 10 opaque, row 11 at 64.
    EXPECT_EQ(bitmap.PixelAt(4, 8), WhiteOverBlack(191));
    EXPECT_EQ(bitmap.PixelAt(4, 9), WhiteOverBlack(255));
    EXPECT_EQ(bitmap.PixelAt(4, 10), WhiteOverBlack(255));
    EXPECT_EQ(bitmap.PixelAt(4, 11), WhiteOverBlack(64));
    EXPECT_EQ(CountChanged(bitmap, kBlack), 4);
}

TEST(PBitmapShapesTest, LinesOutsideOrHugeStayInBoundsAndFinish)
{
    PBitmap bitmap = MakeFilled(50, 40, kBlack);
    bitmap.clip = PRect{10, 10, 40, 30};
    const float lines[][4] = {
        {-1e30f, 20, 1e30f, 20.5f},      {-1e9f, -1e9f, 1e9f, 1e9f},
        {20, -kInfinity, 21, kInfinity}, {-kInfinity, 15, kInfinity, 15},
        {-100, -100, -50, -50},          {5, 5, 45, 35},
        {39.5f, 0, 39.5f, 40},           {0, 29.9f, 50, 10.1f},
        {2e9f, 3e9f, -2e9f, -3e9f},      {35, 25, 1e6f, 25.5f},
    };
    for (const auto& line : lines)
        for (int32 thickness = 1; thickness <= 6; thickness++)
            bitmap.DrawLine(line[0], line[1], line[2], line[3], kWhite, thickness);
    for (int32 row = 0; row < 40; row++) {
        for (int32 column = 0; column < 50; column++) {
            if (column < 10 || column >= 40 || row < 10 || row >= 30) {
                ASSERT_EQ(bitmap.PixelAt(column, row), kBlack) << column << "," << row;
            }
        }
    }
    EXPECT_GT(CountChanged(bitmap, kBlack), 0);
}

TEST(PBitmapShapesTest, LinePartlyOutsideLooksLikeTheSameLineInside)
{
    // The part on the surface does not depend on how far the line reaches beyond it.
    PBitmap large = MakeFilled(300, 60, kBlack);
    large.DrawLine(10.3f, 5.2f, 290.7f, 50.9f, kWhite, 2);
    PBitmap small = MakeFilled(100, 60, kBlack);
    small.x = 150; // the same drawing coordinates, buffer starting at x = 150
    small.clip = small.Frame();
    small.DrawLine(10.3f, 5.2f, 290.7f, 50.9f, kWhite, 2);
    for (int32 row = 0; row < 60; row++)
        for (int32 column = 0; column < 100; column++)
            ASSERT_EQ(small.PixelAt(column, row), large.PixelAt(column + 150, row))
                << column << "," << row;
}

TEST(PBitmapShapesTest, StoredDiscClearsTheRestOfItsSquare)
{
    PBitmap bitmap = MakeFilled(40, 40, 0xFF336699);
    bitmap.DrawCircle(20, 20, 8, -1, 0x10FF0000, kDrawStore);
    EXPECT_EQ(bitmap.PixelAt(20, 20), 0xFFFF0000u); // coverage, not the colour's alpha
    EXPECT_EQ(bitmap.PixelAt(11, 11), 0u);          // bounding-square corner, outside
    EXPECT_EQ(bitmap.PixelAt(5, 5), 0xFF336699u);   // beyond the square: untouched
    // Centre (27.5, 20.5): W = 7.517, coverage trunc((8.5 - W) * 255) = 250.
    EXPECT_EQ(bitmap.PixelAt(27, 20), 0xFAFF0000u);
    EXPECT_EQ(bitmap.PixelAt(28, 20), 0u); // W = 8.515: outside, cleared
    // Blend mode leaves the outside alone and scales the colour's alpha.
    PBitmap blended = MakeFilled(40, 40, kBlack);
    blended.DrawCircle(20, 20, 8, -1, 0x80FFFFFF, kDrawBlend);
    EXPECT_EQ(blended.PixelAt(20, 20), WhiteOverBlack(128));
    EXPECT_EQ(blended.PixelAt(11, 11), kBlack);
}

TEST(PBitmapShapesTest, AlphaMaskDiscKeepsColours)
{
    PBitmap bitmap = MakeFilled(30, 30, 0xFF4080C0);
    bitmap.DrawCircle(15, 15, 10, -1, 0, kDrawSetAlpha);
    int32 edges = 0;
    for (int32 row = 0; row < 30; row++)
        for (int32 column = 0; column < 30; column++) {
            const uint32 pixel = bitmap.PixelAt(column, row);
            ASSERT_EQ(pixel & 0xFFFFFF, 0x4080C0u);
            const float distance = std::hypot(column + 0.5f - 15, row + 0.5f - 15);
            const bool inSquare = column >= 4 && column < 26 && row >= 4 && row < 26;
            if (!inSquare)
                EXPECT_EQ(Alpha(pixel), 255u);
            else if (distance <= 9.5f)
                EXPECT_EQ(Alpha(pixel), 255u);
            else if (distance > 10.5f)
                EXPECT_EQ(Alpha(pixel), 0u);
            else
                edges += Alpha(pixel) > 0 && Alpha(pixel) < 255;
        }
    EXPECT_GT(edges, 20);
}

TEST(PBitmapShapesTest, RingLeavesItsHoleAndColoursAlongAGradient)
{
    PBitmap bitmap = MakeFilled(40, 40, kBlack);
    bitmap.DrawCircle(20, 20, 12, 3, 0xFFFFFFFF, kDrawBlend);
    EXPECT_EQ(bitmap.PixelAt(20, 20), kBlack); // the hole
    // W = 10.51, full coverage; kind 0 still scales: alpha floor(255 * 255 / 256) = 254.
    EXPECT_EQ(bitmap.PixelAt(30, 20), WhiteOverBlack(254));
    EXPECT_EQ(bitmap.PixelAt(2, 2), kBlack);

    // Kind 3 runs along x + y: the top-left of the ring in the start colour, bottom-right
    // in the end colour.
    PBitmap gradient(PRect{0, 0, 40, 40});
    gradient.DrawCircle(20, 20, 12, 4, 0, kDrawStore, kCircleGradientXPlusY, 30, 0xFFFF0000, 50,
                        0xFF0000FF);
    EXPECT_EQ(gradient.PixelAt(12, 12), 0xFEFF0000u); // x + y = 25, before the start
    EXPECT_EQ(gradient.PixelAt(27, 27), 0xFE0000FFu); // x + y = 55, past the end
    // Centre (27.5, 12.5): x + y = 40, halfway; each channel 127.5 truncated.
    EXPECT_EQ(gradient.PixelAt(27, 12) & 0xFFFFFF, 0x7F007Fu);
    // Start colour alpha 0x80 is scaled by the coverage.
    PBitmap faded(PRect{0, 0, 40, 40});
    faded.DrawCircle(20, 20, 12, 4, 0, kDrawStore, kCircleGradientXMinusY, -100, 0x80FF0000, 100,
                     0x800000FF);
    EXPECT_EQ(Alpha(faded.PixelAt(30, 20)), 0x80u * 255 >> 8);
    // A gradient of no length takes one end rather than dividing by zero.
    PBitmap flat(PRect{0, 0, 40, 40});
    flat.DrawCircle(20, 20, 12, 4, 0, kDrawStore, kCircleGradientXPlusY, 40, 0xFFFF0000, 40,
                    0xFF00FF00);
    EXPECT_EQ(flat.PixelAt(30, 20) & 0xFFFFFF, 0x00FF00u); // s = 51 > end
}

// A background whose every pixel differs, alpha included, so that each blend mode shows.
PBitmap MakePatterned(int32 width, int32 height, float originX, float originY)
{
    PBitmap bitmap(PRect{originX, originY, originX + float(width), originY + float(height)});
    uint32 value = 0x9E3779B9;
    for (int32 row = 0; row < height; row++)
        for (int32 column = 0; column < width; column++) {
            value = value * 1664525 + 1013904223;
            const uint32 pixel = value ^ (value >> 13);
            std::memcpy(bitmap.pixels + 4 * (size_t(row) * width + column), &pixel, 4);
        }
    return bitmap;
}

// DrawCircle decides coverage on squared distances and ends blended rows early; the bytes
// must be those of the square root per pixel, over every mode and colour source, at
// fractional centres and origins, with clips cutting through the circle as the rounded
// corners of buttons and rectangles do.
TEST(PBitmapShapesTest, CircleMatchesThePerPixelRoad)
{
    const float radii[] = {0.3f, 0.5f, 1, 2.5f, 4, 5.5f, 8, 13.7f, 24};
    const float ringWidths[] = {-1, 0, 0.5f, 1, 2, 3.3f, 100};
    const float fractions[] = {0, 0.25f, 0.5f, 0.7f};
    const uint32 colours[] = {0xFFE0C0A0, 0x80FF2040, 0x10FFFFFF, 0};
    const int32 modes[] = {kDrawStore, kDrawBlend, kDrawSetAlpha, kDrawScaleAlpha, 7};
    const int32 kinds[] = {kCircleColorScaled, kCircleGradientXPlusY, kCircleGradientXMinusY, 6};
    const struct {
        const char* name;
        PRect clip; // within the 64 x 64 surface; the circle's centre is near (32, 32)
        float originX, originY;
    } views[] = {
        {"whole", {0, 0, 64, 64}, 0, 0},
        {"top-left corner", {10, 12, 32, 32}, 0, 0},
        {"bottom-right corner", {32, 32, 50, 47}, 0, 0},
        {"through the middle", {30.5f, 0, 33, 64}, 0, 0},
        {"fractional origin", {0, 0, 64, 64}, 0.5f, 0.25f},
        {"far from the origin", {-1e6f, -1e6f, 1e6f, 1e6f}, 65536, 4096},
    };
    int32 drawn = 0;
    for (const auto& view : views) {
        const PBitmap background = MakePatterned(64, 64, view.originX, view.originY);
        PBitmap fast = MakePatterned(64, 64, view.originX, view.originY);
        PBitmap slow = MakePatterned(64, 64, view.originX, view.originY);
        const size_t bytes = size_t(64) * 64 * 4;
        for (const float radius : radii)
            for (const float ringWidth : ringWidths)
                for (const float fraction : fractions)
                    for (const int32 mode : modes) {
                        const uint32 colour = colours[drawn % 4];
                        const int32 kind = kinds[(drawn / 4) % 4];
                        drawn++;
                        const float cx = view.originX + 32 + fraction;
                        const float cy = view.originY + 31 + fraction * 0.5f;
                        std::memcpy(fast.pixels, background.pixels, bytes);
                        std::memcpy(slow.pixels, background.pixels, bytes);
                        const PRect clip{view.clip.left + view.originX,
                                         view.clip.top + view.originY,
                                         view.clip.right + view.originX,
                                         view.clip.bottom + view.originY};
                        fast.clip = clip;
                        slow.clip = clip;
                        const float start = cx + cy - radius;
                        const float end = cx + cy + radius;
                        fast.DrawCircle(cx, cy, radius, ringWidth, colour, mode, kind, start,
                                        colour ^ 0x7F00FF00, end, ~colour);
                        pbitmap::DrawCircleByPixels(slow, cx, cy, radius, ringWidth, colour,
                                                    mode, kind, start, colour ^ 0x7F00FF00, end,
                                                    ~colour);
                        ASSERT_EQ(PixelsOf(fast), PixelsOf(slow))
                            << view.name << " radius " << radius << " ring " << ringWidth
                            << " fraction " << fraction << " mode " << mode << " colour "
                            << std::hex << colour << std::dec << " kind " << kind;
                    }
    }
}

// Centres and radii the table does not reach: seeded, each draw compared at once.
TEST(PBitmapShapesTest, RandomCirclesMatchThePerPixelRoad)
{
    const uint32 seed = 20261217;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> position(-20, 60);
    std::uniform_real_distribution<float> size(0, 30);
    std::uniform_int_distribution<int32> mode(kDrawStore, kDrawScaleAlpha);
    std::uniform_int_distribution<uint32> colour;
    PBitmap fast = MakePatterned(48, 40, 0, 0);
    PBitmap slow = MakePatterned(48, 40, 0, 0);
    for (int32 step = 0; step < 600; step++) {
        const float cx = position(random), cy = position(random), radius = size(random);
        const float ringWidth = step % 3 == 0 ? -1 : size(random) / 4;
        const uint32 c = colour(random);
        const int32 m = mode(random);
        const PRect clip{position(random), position(random), position(random) + 30,
                         position(random) + 30};
        fast.clip = clip;
        slow.clip = clip;
        fast.DrawCircle(cx, cy, radius, ringWidth, c, m, step % 5, cx, c, cx + 20, ~c);
        pbitmap::DrawCircleByPixels(slow, cx, cy, radius, ringWidth, c, m, step % 5, cx, c,
                                    cx + 20, ~c);
        ASSERT_EQ(PixelsOf(fast), PixelsOf(slow)) << "seed " << seed << " step " << step;
    }
}

TEST(PBitmapShapesTest, FillCircleTakesEachRowsColour)
{
    // A vertical gradient fill; the corner disc continues it row by row.
    PBitmap bitmap(PRect{0, 0, 20, 20});
    for (int32 row = 0; row < 20; row++)
        bitmap.FillRect(PRect{10, float(row), 20, float(row + 1)}, kDrawStore,
                        0xFF000000u | uint32(row * 10) << 8);
    bitmap.clip = PRect{0, 0, 10, 20};
    bitmap.FillCircle(10, 10, 6, 1); // reads column 10
    EXPECT_EQ(bitmap.PixelAt(9, 7) & 0xFFFFFF,
              pbitmap::BlendColorOver(0, 0xFF000000u | 70 << 8) & 0xFFFFFF);
    EXPECT_EQ(bitmap.PixelAt(9, 12) & 0xFF00,
              pbitmap::BlendColorOver(0, 0xFF000000u | 120 << 8) & 0xFF00);
    EXPECT_EQ(bitmap.PixelAt(10, 10), 0xFF000000u | 100 << 8); // outside the clip

    // The sample column lies outside the surface: black.
    PBitmap edge = MakeFilled(10, 10, kWhite);
    edge.FillCircle(0, 5, 3, -1); // column -1
    EXPECT_EQ(edge.PixelAt(0, 5), pbitmap::BlendColorOver(kWhite, kBlack));
}

TEST(PBitmapShapesTest, VerticalGradientBands)
{
    PBitmap bitmap(PRect{0, 0, 4, 300});
    const PRect result =
        bitmap.FillLinearGradient({0, 0, 4, 300}, {0, 20}, 0xFF000000, {0, 276}, 0xFFFFFFFF);
    EXPECT_EQ(result.bottom, 300);
    EXPECT_EQ(bitmap.PixelAt(0, 0), 0xFF000000u); // above p1: c1
    EXPECT_EQ(bitmap.PixelAt(3, 19), 0xFF000000u);
    EXPECT_EQ(bitmap.PixelAt(0, 20), 0xFF000000u); // first band: c1 exactly
    // Step (255 << 16) / 256 = 65280 per row.
    EXPECT_EQ(Red(bitmap.PixelAt(0, 20 + 100)), uint32(100 * 65280 / 65536));
    EXPECT_EQ(Red(bitmap.PixelAt(0, 275)), uint32(255 * 65280 / 65536));
    EXPECT_EQ(bitmap.PixelAt(0, 276), 0xFFFFFFFFu); // from p2 on: c2
    EXPECT_EQ(bitmap.PixelAt(2, 299), 0xFFFFFFFFu);

    // Points given bottom first are put in order with their colours.
    PBitmap reversed(PRect{0, 0, 4, 300});
    reversed.FillLinearGradient({0, 0, 4, 300}, {0, 276}, 0xFFFFFFFF, {0, 20}, 0xFF000000);
    EXPECT_EQ(PixelsOf(reversed), PixelsOf(bitmap));

    // Clipped at the top: the running values start where the clip does.
    PBitmap clipped(PRect{0, 0, 4, 300});
    clipped.clip = PRect{0, 120, 4, 300};
    clipped.FillLinearGradient({0, 0, 4, 300}, {0, 20}, 0xFF000000, {0, 276}, 0xFFFFFFFF);
    EXPECT_EQ(clipped.PixelAt(1, 120), bitmap.PixelAt(1, 120));
    EXPECT_EQ(clipped.PixelAt(1, 200), bitmap.PixelAt(1, 200));
    EXPECT_EQ(clipped.PixelAt(1, 119), 0u);
}

TEST(PBitmapShapesTest, GradientOfNoLengthAndBelowAPixel)
{
    // p1 = p2: p2 moves one further, one band in c1, then c2.
    PBitmap same(PRect{0, 0, 2, 10});
    same.FillLinearGradient({0, 0, 2, 10}, {0, 4}, 0xFF102030, {0, 4}, 0xFFF0E0D0);
    EXPECT_EQ(same.PixelAt(0, 3), 0xFF102030u);
    EXPECT_EQ(same.PixelAt(0, 4), 0xFF102030u);
    EXPECT_EQ(same.PixelAt(0, 5), 0xFFF0E0D0u);
    // Horizontal, less than a pixel apart: 10 steps, but only the first band is drawn.
    PBitmap narrow(PRect{0, 0, 10, 2});
    narrow.FillLinearGradient({0, 0, 10, 2}, {3, 0}, 0xFF000000, {3.5f, 0}, 0xFFFFFFFF);
    EXPECT_EQ(narrow.PixelAt(2, 0), 0xFF000000u);
    EXPECT_EQ(narrow.PixelAt(4, 1), 0xFFFFFFFFu);
    // A translucent c1 blends every band; c2's own alpha goes with it.
    PBitmap blended = MakeFilled(2, 10, kBlack);
    blended.FillLinearGradient({0, 0, 2, 10}, {0, 2}, 0x80FFFFFF, {0, 6}, 0xFFFFFFFF);
    EXPECT_EQ(blended.PixelAt(0, 0), WhiteOverBlack(128));
    EXPECT_EQ(blended.PixelAt(0, 9), WhiteOverBlack(255));
    // NaN points draw nothing.
    PBitmap nan = MakeFilled(4, 4, kBlack);
    nan.FillLinearGradient({0, 0, 4, 4}, {kNaN, 0}, kWhite, {2, 2}, kWhite);
    EXPECT_EQ(CountChanged(nan, kBlack), 0);
}

TEST(PBitmapShapesTest, DiagonalGradient)
{
    PBitmap bitmap(PRect{0, 0, 64, 64});
    bitmap.FillLinearGradient({0, 0, 64, 64}, {0, 0}, 0xFF000000, {64, 64}, 0x00FFFFFF);
    EXPECT_EQ(bitmap.PixelAt(0, 0), 0xFF010101u); // A = 1/128: 255 * 512 >> 16

    EXPECT_EQ(bitmap.PixelAt(63, 63), 0xFFFDFDFDu); // A = 127/128, stored opaque
    // Along the anti-diagonal the value is constant.
    EXPECT_EQ(bitmap.PixelAt(10, 40), bitmap.PixelAt(40, 10));
    EXPECT_LT(Red(bitmap.PixelAt(10, 10)), Red(bitmap.PixelAt(40, 40)));

    // A translucent c1 blends by c1's alpha and keeps the pixel's alpha.
    PBitmap blended(PRect{0, 0, 8, 8});
    blended.FillRect({0, 0, 8, 8}, kDrawStore, 0x40000000);
    blended.FillLinearGradient({0, 0, 8, 8}, {-10, -10}, 0x80FFFFFF, {-5, -6}, 0x80FFFFFF);
    EXPECT_EQ(blended.PixelAt(3, 3), 0x407F7F7Fu); // (255 * 128 + 0) / 256
}

TEST(PBitmapShapesTest, ShadedBallIsLitTopLeft)
{
    PBitmap bitmap = MakeFilled(40, 40, kBlack);
    bitmap.DrawShadedCircle(20, 20, 8, 0xFF808080);
    const uint32 lit = bitmap.PixelAt(17, 17);
    const uint32 shaded = bitmap.PixelAt(25, 25);
    EXPECT_GT(Red(lit), Red(shaded));
    EXPECT_GT(Red(lit), 0x80u * 255 / 256);
    EXPECT_EQ(bitmap.PixelAt(20, 30), kBlack); // beyond r + 0.5
    EXPECT_EQ(bitmap.PixelAt(2, 2), kBlack);
    // Large radii darken to black instead of wrapping around.
    PBitmap large = MakeFilled(120, 120, kBlack);
    large.DrawShadedCircle(60, 60, 50, 0xFFFFFFFF);
    EXPECT_LE(Red(large.PixelAt(105, 60)), Red(large.PixelAt(70, 60)));
    EXPECT_EQ(Red(large.PixelAt(60, 109)), 0u);
}

TEST(PBitmapShapesTest, RoundRectHasSoftCornersAndAFullCross)
{
    PBitmap bitmap(PRect{0, 0, 40, 30});
    bitmap.FillRoundRect({5, 5, 35, 25}, 6, kDrawStore, 0xFF20A040);
    EXPECT_EQ(bitmap.PixelAt(20, 15), 0xFF20A040u);
    EXPECT_EQ(bitmap.PixelAt(20, 5), 0xFF20A040u); // the cross reaches the edges
    EXPECT_EQ(bitmap.PixelAt(5, 15), 0xFF20A040u);
    EXPECT_EQ(Alpha(bitmap.PixelAt(5, 5)), 0u); // the corner itself is cut away
    EXPECT_EQ(Alpha(bitmap.PixelAt(34, 24)), 0u);
    EXPECT_EQ(bitmap.PixelAt(4, 15), 0u); // outside the rectangle
    const uint32 soft = Alpha(bitmap.PixelAt(6, 7));
    EXPECT_GT(soft, 0u);
    EXPECT_LT(soft, 255u);
    // Mirror symmetry of the corners.
    for (int32 row = 5; row < 11; row++)
        for (int32 column = 5; column < 11; column++) {
            EXPECT_EQ(bitmap.PixelAt(column, row), bitmap.PixelAt(39 - column, row));
            EXPECT_EQ(bitmap.PixelAt(column, row), bitmap.PixelAt(column, 29 - row));
        }
    // The caller's clip comes back; no radius is a plain fill; no area draws nothing.
    EXPECT_FALSE(bitmap.clip.Differs(PRect{0, 0, 40, 30}));
    PBitmap plain(PRect{0, 0, 10, 10});
    plain.FillRoundRect({2, 2, 8, 8}, 0, kDrawStore, kWhite);
    EXPECT_EQ(plain.PixelAt(2, 2), kWhite);
    plain.FillRoundRect({8, 8, 2, 2}, 3, kDrawStore, 0xFF0000FF);
    plain.FillRoundRect({1, 1, 1, 9}, 3, kDrawStore, 0xFF0000FF);
    EXPECT_EQ(CountChanged(plain, 0), 36);
}

TEST(PBitmapShapesTest, NoShapeWritesOutsideTheClip)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> position(-80, 180);
    std::uniform_real_distribution<float> size(-5, 60);
    std::uniform_int_distribution<int32> mode(-1, 4);
    std::uniform_int_distribution<uint32> colour;
    const uint32 sentinel = 0xA5A5A5A5;
    PBitmap bitmap = MakeFilled(100, 80, sentinel);
    const PRect clip{13.5f, 7, 81, 66.25f};
    bitmap.clip = clip;
    for (int32 i = 0; i < 400; i++) {
        const float x1 = position(random), y1 = position(random);
        const float x2 = position(random), y2 = position(random);
        const float r = size(random);
        const uint32 c = colour(random);
        switch (i % 8) {
        case 0:
            bitmap.DrawLine(x1, y1, x2, y2, c, int32(i % 7));
            break;
        case 1:
            bitmap.DrawCircle(x1, y1, r, i % 3 ? -1 : r / 3, c, mode(random), i % 5, 0, c, 100, ~c);
            break;
        case 2:
            bitmap.FillCircle(x1, y1, r, i % 2 ? 1.0f : -1.0f);
            break;
        case 3:
            bitmap.DrawShadedCircle(x1, y1, r, c);
            break;
        case 4:
            bitmap.FillLinearGradient({x1, y1, x2, y2}, {x1, y2}, c, {x2, i % 3 ? y1 : y2}, ~c);
            break;
        case 5:
            bitmap.FillRoundRect({x1, y1, x2, y2}, r / 4, mode(random), c);
            break;
        case 6:
            bitmap.FillRectPattern({x1, y1, x2, y2}, i % 2, c, uint8(i % 3));
            break;
        default:
            bitmap.FrameRect({x1, y1, x2, y2}, mode(random), c);
            break;
        }
    }
    int32 inside = 0;
    for (int32 row = 0; row < 80; row++)
        for (int32 column = 0; column < 100; column++) {
            // The clip rounds outward: its partly covered pixels count as inside.
            const bool inClip = column + 1 > clip.left && column < clip.right &&
                                row + 1 > clip.top && row < clip.bottom;
            if (!inClip) {
                ASSERT_EQ(bitmap.PixelAt(column, row), sentinel) << column << "," << row;
            } else {
                inside += bitmap.PixelAt(column, row) != sentinel;
            }
        }
    EXPECT_GT(inside, 1000);
}

TEST(PBitmapShapesTest, ZeroAndNegativeSizesDrawNothing)
{
    PBitmap bitmap = MakeFilled(20, 20, kBlack);
    for (const float r : {0.0f, -3.0f, kNaN}) {
        bitmap.DrawCircle(10, 10, r, -1, kWhite, kDrawStore);
        bitmap.DrawCircle(10, 10, r, 2, kWhite, kDrawStore);
        bitmap.FillCircle(10, 10, r, 1);
        bitmap.DrawShadedCircle(10, 10, r, kWhite);
    }
    bitmap.DrawCircle(10, 10, 5, -1, kWhite, 7); // an unknown mode
    bitmap.FillLinearGradient({5, 5, 5, 15}, {5, 5}, kWhite, {5, 15}, kWhite);
    bitmap.FillLinearGradient({15, 5, 5, 15}, {5, 5}, kWhite, {15, 15}, kWhite);
    EXPECT_EQ(CountChanged(bitmap, kBlack), 0);
    // Coverage surfaces take no colour drawing.
    uint8 coverage[64] = {};
    PBitmap mask(coverage, 8, 8, 1);
    mask.FillRect({0, 0, 8, 8}, kDrawStore, kWhite);
    mask.DrawLine(0, 0, 8, 8, kWhite, 3);
    mask.DrawCircle(4, 4, 3, -1, kWhite, kDrawStore);
    mask.FillLinearGradient({0, 0, 8, 8}, {0, 0}, kWhite, {8, 8}, kBlack);
    for (const uint8 value : coverage)
        EXPECT_EQ(value, 0);
}

// With KESTROVA_TEST_IMAGES=<folder> set, writes a scene of every shape there to look at.
TEST(PBitmapShapesTest, SceneImageWhenAsked)
{
    const char* folder = std::getenv("KESTROVA_TEST_IMAGES");
    if (folder == nullptr)
        GTEST_SKIP() << "set KESTROVA_TEST_IMAGES to a folder to get the scene";
    PBitmap scene(PRect{0, 0, 400, 240});
    scene.FillLinearGradient(scene.Frame(), {0, 0}, 0xFF1C2430, {0, 240}, 0xFF3A4656);
    scene.FillRoundRect({16, 16, 184, 112}, 12, kDrawBlend, 0xE0F0F0F0);
    scene.FillLinearGradient({200, 16, 384, 112}, {200, 16}, 0xFFE04040, {384, 112}, 0xFF4060F0);
    for (int32 i = 0; i < 6; i++)
        scene.DrawLine(24, 130.0f + 16 * i, 180, 124.0f + 20.5f * i, 0xFFFFD040, i + 1);
    scene.DrawCircle(250, 170, 40, -1, 0xC040C0A0, kDrawBlend);
    scene.DrawCircle(250, 170, 28, 6, 0, kDrawBlend, kCircleGradientXPlusY, 380, 0xFFFFFFFF, 460,
                     0xFF202020);
    for (int32 i = 0; i < 4; i++)
        scene.DrawShadedCircle(320.0f + 18 * i, 150, 5.0f + i * 1.7f, 0xFF40A0FF);
    scene.FillRectPattern({310, 180, 390, 230}, kDrawBlend, 0x80FFFFFF, 1);
    const std::string path = std::string(folder) + "/pbitmap-shapes.png";
    EXPECT_EQ(SaveBitmapPNG(scene, path.c_str()), kOK);
}

// A radius so small that 3 / radius overflows met a distance of 0 at the highlight, and the
// shade became NaN before its conversion to a byte. Such a circle is one sample at its centre,
// half covered (the edge ramp starts half a pixel inside). The sample is the highlight itself,
// lit to 250/256 of white, except where 3 / radius is infinite: there it counts as unlit.
TEST(PBitmapShapesTest, ShadedCircleWithATinyRadiusStaysDefined)
{
    struct Case {
        float radius;
        uint32 shade; // the colour before coverage
    };
    const Case cases[] = {
        {1e-39f, 0xFF808080}, // unlit
        {1e-30f, 0xFFFCFCFC}, // (128 * 6 + 250 * 255) / 256
        {1e-7f, 0xFFFCFCFC},
    };
    for (const Case& test : cases) {
        for (const float c : {10.0f, 10.5f, 9.999999f}) {
            SCOPED_TRACE(testing::Message() << "radius " << test.radius << " at " << c);
            PBitmap bitmap = MakeFilled(20, 20, kBlack);
            bitmap.DrawShadedCircle(c, c, test.radius, 0xFF808080);
            const int32 pixel = int32(std::floor(c));
            EXPECT_EQ(bitmap.PixelAt(pixel, pixel),
                      pbitmap::BlendColorOver(kBlack, 0x80000000 | (test.shade & 0xFFFFFF)));
            EXPECT_EQ(CountChanged(bitmap, kBlack), 1);
            // White stays white on either path.
            PBitmap white = MakeFilled(20, 20, kBlack);
            white.DrawShadedCircle(c, c, test.radius, kWhite);
            EXPECT_EQ(white.PixelAt(pixel, pixel), WhiteOverBlack(128));
        }
    }
}
