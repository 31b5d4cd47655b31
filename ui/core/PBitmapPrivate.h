// PBitmapPrivate.h — the pixel arithmetic shared by the surface's sources (and its tests).
//
// Every blend is fixed per 8-bit channel: d' = d + floor((t - d) * a / 256). The scalar
// functions below write it that way; the SIMD kernels use the equal form
// (d * (256 - a) + t * a) >> 8, which never leaves 16 unsigned bits. Both kernel tables must
// give the same bytes for every input; the tests compare them.
#pragma once

#include "framework/Types.h"
#include "ui/core/PBitmap.h"

#include <atomic>
#include <cstring>

namespace pbitmap {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are stored B, G, R, A");

// Pixels may sit at any address (image data follows an 18-byte header), so they are
// loaded and stored bytewise; compilers make these plain moves.
inline uint32 LoadPixel(const uint8* pixel)
{
    uint32 value;
    std::memcpy(&value, pixel, 4);
    return value;
}

inline void StorePixel(uint8* pixel, uint32 value)
{
    std::memcpy(pixel, &value, 4);
}

// One channel moved toward `target` by a/256. The product is signed and the shift is
// arithmetic, so the step is floored; the result never leaves 0-255.
inline uint32 MoveChannel(uint32 channel, uint32 target, uint32 alpha)
{
    return uint32(int32(channel) + ((int32(target) - int32(channel)) * int32(alpha) >> 8));
}

inline uint32 MoveChannelAt(uint32 pixel, uint32 target, uint32 alpha, int32 shift)
{
    return MoveChannel((pixel >> shift) & 0xFF, (target >> shift) & 0xFF, alpha) << shift;
}

// BlendPixel: R, G, B move toward the colour, alpha toward 255, all by the colour's alpha.
inline uint32 BlendColorOver(uint32 pixel, uint32 color)
{
    const uint32 alpha = color >> 24;
    return MoveChannelAt(pixel, color, alpha, 0) | MoveChannelAt(pixel, color, alpha, 8) |
           MoveChannelAt(pixel, color, alpha, 16) | MoveChannel(pixel >> 24, 255, alpha) << 24;
}

// Every channel, alpha included, moves toward the source by `alpha`.
inline uint32 MovePixel(uint32 pixel, uint32 source, uint32 alpha)
{
    return MoveChannelAt(pixel, source, alpha, 0) | MoveChannelAt(pixel, source, alpha, 8) |
           MoveChannelAt(pixel, source, alpha, 16) | MoveChannelAt(pixel, source, alpha, 24);
}

// BlitRows at full alpha in blend mode: by the source pixel's own alpha.
inline uint32 BlendSourceOver(uint32 pixel, uint32 source)
{
    return MovePixel(pixel, source, source >> 24);
}

// BlitRows with a global alpha below 255: k = floor(sA * g / 2), then d + floor((s - d) *
// 2k / 65536) on every channel.
inline uint32 BlendSourceWithAlpha(uint32 pixel, uint32 source, uint32 globalAlpha)
{
    const int32 twiceK = int32(((source >> 24) * globalAlpha / 2) * 2);
    uint32 result = 0;
    for (int32 shift = 0; shift < 32; shift += 8) {
        const int32 channel = int32((pixel >> shift) & 0xFF);
        const int32 target = int32((source >> shift) & 0xFF);
        int32 moved = channel + int32(int64(target - channel) * twiceK >> 16);
        moved = moved < 0 ? 0 : moved > 255 ? 255 : moved;
        result |= uint32(moved) << shift;
    }
    return result;
}

// BlendMask: e = floor(m * cA / 256); target (cR, cG, cB, cA | e); every channel by e.
inline uint32 BlendCoverage(uint32 pixel, uint32 color, uint32 coverage)
{
    const uint32 colorAlpha = color >> 24;
    const uint32 strength = coverage * colorAlpha >> 8;
    const uint32 target = (color & 0x00FFFFFF) | (colorAlpha | strength) << 24;
    return MovePixel(pixel, target, strength);
}

// The runs that carry the bulk of the work. Counts are in pixels; addresses any alignment.
struct Kernels {
    void (*fillColor)(uint8* pixels, int32 count, uint32 color);
    void (*blendColor)(uint8* pixels, int32 count, uint32 color);
    void (*blendSource)(uint8* destination, const uint8* source, int32 count);
    // BlendCoverage of each pixel by its byte of `coverage`; a 0 leaves the pixel as it is.
    void (*blendCoverage)(uint8* pixels, const uint8* coverage, int32 count, uint32 color);
};

extern const Kernels kScalarKernels;
extern const Kernels kSIMDKernels; // the scalar ones where the target has no SSE2

extern std::atomic<const Kernels*> gActiveKernels;

inline const Kernels& ActiveKernels()
{
    return *gActiveKernels.load(std::memory_order_relaxed);
}

// Tests switch between the two tables to compare them; drawing uses SIMD by default.
inline void UseSIMDKernels(bool simd)
{
    gActiveKernels.store(simd ? &kSIMDKernels : &kScalarKernels, std::memory_order_relaxed);
}

// The square-root-per-pixel road of PBitmap::DrawCircle, same arguments and rules; the
// tests draw each shape both ways and compare the bytes.
void DrawCircleByPixels(PBitmap& bitmap, float cx, float cy, float radius, float ringWidth,
                        uint32 color, int32 mode, int32 gradientKind = kCircleColorScaled,
                        float gradientStart = 0, uint32 startColor = 0, float gradientEnd = 0,
                        uint32 endColor = 0);

} // namespace pbitmap

// What the clip rule found: the covered rectangle in drawing coordinates, the first pixel,
// the covered columns and rows and the row skip in pixels. The counts, not the rectangle's
// float size, bound every loop: far from the origin the float edges round.
struct PBitmap::PixelSpan {
    PRect rect;
    uint8* first = nullptr;
    int32 columns = 0;
    int32 rows = 0;
    int32 rowSkip = 0;
};
