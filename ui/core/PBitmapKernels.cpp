// The pixel runs under every fill and blit, in a scalar and an SSE2 form that must agree to
// the bit. The SSE2 forms blend four pixels per step as sixteen 16-bit lanes using
// (d * (256 - a) + t * a) >> 8: with d, t <= 255 and a <= 255 the sum is at most 255 * 256,
// so the lanes never overflow and a logical shift is the floor that the per-channel step
// d + floor((t - d) * a / 256) asks for. Leading and trailing pixels go through the scalar forms.
#include "ui/core/PBitmap.h"
#include "ui/core/PBitmapPrivate.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pbitmap {
namespace {

void FillColorScalar(uint8* pixels, int32 count, uint32 color)
{
    for (int32 i = 0; i < count; i++)
        StorePixel(pixels + 4 * i, color);
}

void BlendColorScalar(uint8* pixels, int32 count, uint32 color)
{
    for (int32 i = 0; i < count; i++) {
        uint8* pixel = pixels + 4 * i;
        StorePixel(pixel, BlendColorOver(LoadPixel(pixel), color));
    }
}

void BlendSourceScalar(uint8* destination, const uint8* source, int32 count)
{
    for (int32 i = 0; i < count; i++) {
        uint8* pixel = destination + 4 * i;
        StorePixel(pixel, BlendSourceOver(LoadPixel(pixel), LoadPixel(source + 4 * i)));
    }
}

void BlendCoverageScalar(uint8* pixels, const uint8* coverage, int32 count, uint32 color)
{
    for (int32 i = 0; i < count; i++) {
        if (coverage[i] != 0)
            StorePixel(pixels + 4 * i,
                       BlendCoverage(LoadPixel(pixels + 4 * i), color, coverage[i]));
    }
}

#if defined(__SSE2__)

void FillColorSSE2(uint8* pixels, int32 count, uint32 color)
{
    // Single pixels up to a 16-byte boundary, then aligned blocks of sixteen and of four.
    int32 i = 0;
    while (i < count && (reinterpret_cast<uintptr_t>(pixels + 4 * i) & 15) != 0)
        StorePixel(pixels + 4 * i++, color);
    const __m128i value = _mm_set1_epi32(int32(color));
    for (; i + 16 <= count; i += 16) {
        __m128i* block = reinterpret_cast<__m128i*>(pixels + 4 * i);
        _mm_store_si128(block, value);
        _mm_store_si128(block + 1, value);
        _mm_store_si128(block + 2, value);
        _mm_store_si128(block + 3, value);
    }
    for (; i + 4 <= count; i += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 4 * i), value);
    for (; i < count; i++)
        StorePixel(pixels + 4 * i, color);
}

// Eight 16-bit lanes of two pixels: (d * inverse + premultiplied) >> 8.
inline __m128i MoveLanes(__m128i lanes, __m128i inverse, __m128i premultiplied)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lanes, inverse), premultiplied), 8);
}

void BlendColorSSE2(uint8* pixels, int32 count, uint32 color)
{
    const uint32 alpha = color >> 24;
    const int16 blue = int16((color & 0xFF) * alpha);
    const int16 green = int16(((color >> 8) & 0xFF) * alpha);
    const int16 red = int16(((color >> 16) & 0xFF) * alpha);
    const int16 opaque = int16(255 * alpha); // the alpha channel's target is 255
    const __m128i premultiplied =
        _mm_setr_epi16(blue, green, red, opaque, blue, green, red, opaque);
    const __m128i inverse = _mm_set1_epi16(int16(256 - alpha));
    const __m128i zero = _mm_setzero_si128();
    int32 i = 0;
    for (; i + 4 <= count; i += 4) {
        uint8* at = pixels + 4 * i;
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i low = MoveLanes(_mm_unpacklo_epi8(value, zero), inverse, premultiplied);
        const __m128i high = MoveLanes(_mm_unpackhi_epi8(value, zero), inverse, premultiplied);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(low, high));
    }
    BlendColorScalar(pixels + 4 * i, count - i, color);
}

// Two pixels of source over destination, each by its own source alpha.
inline __m128i BlendSourceLanes(__m128i destination, __m128i source)
{
    __m128i alpha = _mm_shufflelo_epi16(source, _MM_SHUFFLE(3, 3, 3, 3));
    alpha = _mm_shufflehi_epi16(alpha, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(256), alpha);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(destination, inverse), _mm_mullo_epi16(source, alpha)), 8);
}

void BlendSourceSSE2(uint8* destination, const uint8* source, int32 count)
{
    const __m128i zero = _mm_setzero_si128();
    int32 i = 0;
    for (; i + 4 <= count; i += 4) {
        uint8* at = destination + 4 * i;
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * i));
        const __m128i low =
            BlendSourceLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
        const __m128i high =
            BlendSourceLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(low, high));
    }
    BlendSourceScalar(destination + 4 * i, source + 4 * i, count - i);
}

// Four pixels at a time, each toward the colour (its alpha ORed with the pixel's strength) by
// its own strength e = floor(m * cA / 256). A strength of 0 gives the pixel back unchanged,
// so a block is written whole; blocks with no coverage at all (the gaps between strokes)
// are not touched.
void BlendCoverageSSE2(uint8* pixels, const uint8* coverage, int32 count, uint32 color)
{
    const uint32 colorAlpha = color >> 24;
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32(color & 0x00FFFFFF)), zero);
    const __m128i colourAlpha = _mm_set1_epi16(int16(colorAlpha));
    const __m128i alphaLane = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i full = _mm_set1_epi16(256);
    int32 i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32 masks;
        std::memcpy(&masks, coverage + i, 4);
        if (masks == 0)
            continue;
        // The strengths, one per pixel, spread over its four 16-bit lanes.
        const __m128i m = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32(masks)), zero);
        const __m128i strength = _mm_srli_epi16(_mm_mullo_epi16(m, colourAlpha), 8);
        const __m128i spread = _mm_unpacklo_epi16(strength, strength);
        const __m128i low = _mm_unpacklo_epi32(spread, spread);  // pixels 0, 1
        const __m128i high = _mm_unpackhi_epi32(spread, spread); // pixels 2, 3
        uint8* at = pixels + 4 * i;
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        auto move = [&](__m128i d, __m128i e) {
            // Target: the colour's channels, alpha cA | e in the alpha lane.
            const __m128i target =
                _mm_or_si128(_mm_unpacklo_epi64(colour, colour),
                             _mm_and_si128(alphaLane, _mm_or_si128(colourAlpha, e)));
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(full, e)),
                                                _mm_mullo_epi16(target, e)),
                                  8);
        };
        const __m128i a = move(_mm_unpacklo_epi8(value, zero), low);
        const __m128i b = move(_mm_unpackhi_epi8(value, zero), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(a, b));
    }
    BlendCoverageScalar(pixels + 4 * i, coverage + i, count - i, color);
}

#endif

} // namespace

const Kernels kScalarKernels = {FillColorScalar, BlendColorScalar, BlendSourceScalar,
                                BlendCoverageScalar};
#if defined(__SSE2__)
const Kernels kSIMDKernels = {FillColorSSE2, BlendColorSSE2, BlendSourceSSE2, BlendCoverageSSE2};
#else
const Kernels kSIMDKernels = kScalarKernels;
#endif

std::atomic<const Kernels*> gActiveKernels{&kSIMDKernels};

} // namespace pbitmap

void FillPixels(uint32* pixel, int32 count, uint32 argb)
{
    if (count > 0)
        pbitmap::ActiveKernels().fillColor(reinterpret_cast<uint8*>(pixel), count, argb);
}

void BlendPixels(uint32* pixel, int32 count, uint32 argb)
{
    if (count <= 0)
        return;
    if (count == 1)
        BlendPixel(pixel, argb);
    else
        pbitmap::ActiveKernels().blendColor(reinterpret_cast<uint8*>(pixel), count, argb);
}

void BlendPixel(uint32* pixel, uint32 argb)
{
    uint8* bytes = reinterpret_cast<uint8*>(pixel);
    pbitmap::StorePixel(bytes, pbitmap::BlendColorOver(pbitmap::LoadPixel(bytes), argb));
}
