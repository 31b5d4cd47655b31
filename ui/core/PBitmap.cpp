// The drawing surface: construction, the clip rule, the blits and the rectangle fills. The
// clip rule is the one safety net of all drawing: every operation, down to the one-pixel
// writes of the shapes, asks it (or the PixelWindow of PBitmapShapes.cpp, which gives the
// same answer) for the pixels it may touch. It rounds outward, so a rectangle with fractional
// edges covers every pixel it touches, and it rounds on the buffer's pixel grid, so that a
// surface at a fractional origin still never reaches a pixel outside its clip or buffer.
#include "ui/core/PBitmap.h"

#include "framework/DebugCheck.h"
#include "framework/Status.h"
#include "ui/core/PBitmapPrivate.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

using pbitmap::LoadPixel;
using pbitmap::StorePixel;

namespace {

constexpr PRect kEmptyRect{0, 0, -1, -1};

// The largest buffer a surface allocates; anything bigger counts as a failed allocation.
constexpr size_t kMaxSurfaceBytes = size_t(1) << 31;

// Float to int32 toward zero without the undefined conversions: NaN gives 0 and values
// outside the range are clamped to it.
int32 TruncateToInt32(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return 2147483520;
    if (value <= -2147483648.0f)
        return int32(-2147483647 - 1);
    return int32(value);
}

float Larger(float a, float b)
{
    return b > a ? b : a;
}
float Smaller(float a, float b)
{
    return b < a ? b : a;
}

} // namespace

PBitmap::PBitmap(const PRect& frame)
{
    const int32 frameWidth = TruncateToInt32(frame.right - frame.left);
    const int32 frameHeight = TruncateToInt32(frame.bottom - frame.top);
    x = frame.left;
    y = frame.top;
    clip = frame;
    if (frameWidth <= 0 || frameHeight <= 0)
        return; // no area: a surface without pixels, on which everything draws nothing
    const size_t bytes = size_t(frameWidth) * size_t(frameHeight) * 4;
    // calloc clears the buffer without touching pages the caller never draws.
    void* buffer = bytes <= kMaxSurfaceBytes ? std::calloc(bytes, 1) : nullptr;
    if (buffer == nullptr) {
        x = y = 0;
        clip = PRect{0, 0, 100, 100};
        buffer = std::calloc(100 * 100 * 4, 1);
        if (buffer == nullptr) {
            clip = kEmptyRect;
            return;
        }
        width = height = 100;
    } else {
        width = frameWidth;
        height = frameHeight;
    }
    pixels = static_cast<uint8*>(buffer);
    ownsPixels = true;
}

PBitmap::PBitmap(uint8* borrowedPixels, int32 bufferWidth, int32 bufferHeight,
                 int32 bufferBytesPerPixel, float originX, float originY)
    : x(originX), y(originY), bytesPerPixel(bufferBytesPerPixel)
{
    DEBUG_CHECK(bufferBytesPerPixel == 1 || bufferBytesPerPixel == 4,
                "a surface has 4 (colour) or 1 (coverage) bytes per pixel");
    if (borrowedPixels == nullptr || bufferWidth <= 0 || bufferHeight <= 0 ||
        (bufferBytesPerPixel != 1 && bufferBytesPerPixel != 4))
        return;
    width = bufferWidth;
    height = bufferHeight;
    pixels = borrowedPixels;
    clip = Frame();
}

PBitmap::~PBitmap()
{
    ReleasePixels();
}

PBitmap::PBitmap(PBitmap&& other) noexcept
    : x(other.x), y(other.y), width(other.width), height(other.height), clip(other.clip),
      bytesPerPixel(other.bytesPerPixel), pixels(other.pixels), ownsPixels(other.ownsPixels)
{
    other.pixels = nullptr;
    other.ownsPixels = false;
    other.width = other.height = 0;
}

PBitmap& PBitmap::operator=(PBitmap&& other) noexcept
{
    if (this != &other) {
        ReleasePixels();
        x = other.x;
        y = other.y;
        width = other.width;
        height = other.height;
        clip = other.clip;
        bytesPerPixel = other.bytesPerPixel;
        pixels = other.pixels;
        ownsPixels = other.ownsPixels;
        other.pixels = nullptr;
        other.ownsPixels = false;
        other.width = other.height = 0;
    }
    return *this;
}

void PBitmap::ReleasePixels()
{
    if (ownsPixels)
        std::free(pixels);
    pixels = nullptr;
    ownsPixels = false;
}

PRect PBitmap::Frame() const
{
    return PRect{x, y, x + float(width), y + float(height)};
}

uint32 PBitmap::PixelAt(int32 column, int32 row) const
{
    if (pixels == nullptr || column < 0 || row < 0 || column >= width || row >= height)
        return 0;
    const uint8* at = pixels + (size_t(row) * size_t(width) + size_t(column)) * bytesPerPixel;
    return bytesPerPixel == 4 ? LoadPixel(at) : *at;
}

bool PBitmap::CoverPixels(const PRect& rect, PixelSpan& span) const
{
    // Written so that NaN edges count as empty.
    if (pixels == nullptr || !(rect.left < rect.right) || !(rect.top < rect.bottom) ||
        !(clip.left < clip.right) || !(clip.top < clip.bottom))
        return false;
    float left = Larger(Larger(rect.left, clip.left), x);
    float top = Larger(Larger(rect.top, clip.top), y);
    float right = Smaller(Smaller(rect.right, clip.right), x + float(width));
    float bottom = Smaller(Smaller(rect.bottom, clip.bottom), y + float(height));
    if (!(left < right) || !(top < bottom))
        return false;
    // Rounded outward on the buffer's own pixel grid. For a surface at a whole-pixel origin
    // this is flooring and ceiling the drawing coordinates; at a fractional origin rounding
    // the drawing coordinates would reach a row or column that lies wholly outside the clip
    // (and past the buffer), so the grid decides.
    double firstColumn = std::floor(double(left) - double(x));
    double firstRow = std::floor(double(top) - double(y));
    double endColumn = std::ceil(double(right) - double(x));
    double endRow = std::ceil(double(bottom) - double(y));
    firstColumn = firstColumn < 0 ? 0 : firstColumn;
    firstRow = firstRow < 0 ? 0 : firstRow;
    endColumn = endColumn > width ? width : endColumn;
    endRow = endRow > height ? height : endRow;
    if (!(firstColumn < endColumn) || !(firstRow < endRow))
        return false;
    const int32 column = int32(firstColumn);
    const int32 row = int32(firstRow);
    const int32 columns = int32(endColumn) - column;
    const int32 rows = int32(endRow) - row;
    left = x + float(column);
    top = y + float(row);
    right = x + float(column + columns);
    bottom = y + float(row + rows);
    span.rect = PRect{left, top, right, bottom};
    span.first = pixels + (size_t(column) + size_t(width) * size_t(row)) * bytesPerPixel;
    span.columns = columns;
    span.rows = rows;
    span.rowSkip = width - columns;
    return true;
}

uint8* PBitmap::ClipRect(const PRect& rect, PRect* clipped, int32* rowSkip) const
{
    PixelSpan span;
    const bool covered = CoverPixels(rect, span);
    if (clipped != nullptr)
        *clipped = covered ? span.rect : kEmptyRect;
    if (rowSkip != nullptr)
        *rowSkip = covered ? span.rowSkip : 0;
    return covered ? span.first : nullptr;
}

PRect PBitmap::ClipRect2(const PRect& rect, uint8** firstPixel, int32* rowSkip) const
{
    PRect clipped;
    uint8* first = ClipRect(rect, &clipped, rowSkip);
    if (firstPixel != nullptr)
        *firstPixel = first;
    return clipped;
}

void PBitmap::BlitRows(bool blend, int32 alpha, const uint8* source, int32 sourceStride,
                       int32 sourceWidth, int32 sourceHeight, uint8* destination,
                       int32 destinationStride, int32 destinationWidth, int32 destinationHeight)
{
    if (alpha <= 0 || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0 || source == nullptr || destination == nullptr)
        return;
    const bool fullAlpha = (alpha & 0xFF) == 0xFF;
    // A global alpha above 256 would push the blend past its target; 256 already equals
    // blending by the source alpha alone.
    const uint32 globalAlpha = uint32(alpha > 256 ? 256 : alpha);
    int32 rows = sourceHeight < destinationHeight ? sourceHeight : destinationHeight;
    int32 columns = sourceWidth < destinationWidth ? sourceWidth : destinationWidth;
    DEBUG_CHECK(sourceStride >= columns * 4 && destinationStride >= columns * 4,
                "a stride is shorter than the row it steps over");
    if (sourceStride == destinationStride && sourceStride == sourceWidth * 4 &&
        destinationStride == destinationWidth * 4) {
        // Contiguous rows: one run.
        columns =
            int32(int64(rows) * sourceWidth > 0x7FFFFFFF ? 0x7FFFFFFF : int64(rows) * sourceWidth);
        rows = 1;
    }
    const pbitmap::Kernels& kernels = pbitmap::ActiveKernels();
    for (int32 row = 0; row < rows; row++) {
        const uint8* from = source + int64(row) * sourceStride;
        uint8* to = destination + int64(row) * destinationStride;
        if (fullAlpha && !blend) {
            std::memmove(to, from, size_t(columns) * 4);
        } else if (fullAlpha) {
            kernels.blendSource(to, from, columns);
        } else {
            for (int32 i = 0; i < columns; i++) {
                StorePixel(to + 4 * i,
                           pbitmap::BlendSourceWithAlpha(LoadPixel(to + 4 * i),
                                                         LoadPixel(from + 4 * i), globalAlpha));
            }
        }
    }
}

// Where a blit reads and writes: the destination pixels that have a source pixel at their
// translated position, walked together.
struct PBitmap::BlitSpan {
    uint8* destination = nullptr;
    const uint8* source = nullptr;
    int32 columns = 0;
    int32 rows = 0;
    PRect sourceRect;
};

// The blits translate the destination by the source's clip origin. Clipping the translated
// rectangle again in the source may trim it (a source clip smaller than the rectangle); the
// destination is then clipped once more at the trimmed area, so each pixel written still
// comes from its own translated position.
bool PBitmap::FindBlitSpan(const PBitmap& source, const PRect& rect, BlitSpan& span) const
{
    PixelSpan destination;
    if (!CoverPixels(rect, destination))
        return false;
    const float dx = source.clip.left - rect.left;
    const float dy = source.clip.top - rect.top;
    const PRect& clipped = destination.rect;
    PixelSpan from;
    if (!source.CoverPixels(
            PRect{clipped.left + dx, clipped.top + dy, clipped.right + dx, clipped.bottom + dy},
            from))
        return false;
    PixelSpan to;
    if (!CoverPixels(PRect{from.rect.left - dx, from.rect.top - dy, from.rect.right - dx,
                           from.rect.bottom - dy},
                     to))
        return false;
    span.destination = to.first;
    span.source = from.first;
    span.columns = from.columns < to.columns ? from.columns : to.columns;
    span.rows = from.rows < to.rows ? from.rows : to.rows;
    span.sourceRect = from.rect;
    return true;
}

PRect PBitmap::CopyRect(const PBitmap& source, const PRect& rect, int32 mode)
{
    BlitSpan span;
    if (bytesPerPixel != 4 || source.bytesPerPixel != 4 || !FindBlitSpan(source, rect, span))
        return kEmptyRect;
    BlitRows(mode == kDrawBlend, 255, span.source, source.width * 4, span.columns, span.rows,
             span.destination, width * 4, span.columns, span.rows);
    return span.sourceRect;
}

void PBitmap::CopyRectAlpha(const PBitmap& source, const PRect& rect, int32 alpha)
{
    BlitSpan span;
    if (bytesPerPixel != 4 || source.bytesPerPixel != 4 || !FindBlitSpan(source, rect, span))
        return;
    BlitRows(true, alpha, span.source, source.width * 4, span.columns, span.rows, span.destination,
             width * 4, span.columns, span.rows);
}

void PBitmap::BlendMask(const PBitmap& coverage, const PRect& rect, uint32 color)
{
    BlitSpan span;
    if (bytesPerPixel != 4 || coverage.bytesPerPixel != 1 || !FindBlitSpan(coverage, rect, span))
        return;
    const pbitmap::Kernels& kernels = pbitmap::ActiveKernels();
    for (int32 row = 0; row < span.rows; row++) {
        const uint8* mask = span.source + size_t(row) * size_t(coverage.width);
        uint8* to = span.destination + size_t(row) * size_t(width) * 4;
        kernels.blendCoverage(to, mask, span.columns, color);
    }
}

PRect PBitmap::FillRect(const PRect& rect, int32 mode, uint32 color)
{
    PixelSpan span;
    if (bytesPerPixel != 4 || !CoverPixels(rect, span))
        return kEmptyRect;
    int32 runs = span.rows;
    int32 run = span.columns;
    if (span.rowSkip == 0 && int64(span.rows) * span.columns <= 0x7FFFFFFF) {
        run = span.rows * span.columns; // whole rows: one run
        runs = 1;
    }
    const size_t stride = size_t(width) * 4;
    const uint32 colorAlpha = color >> 24;
    for (int32 i = 0; i < runs; i++) {
        uint8* row = span.first + size_t(i) * stride;
        switch (mode) {
        case kDrawStore:
            FillPixels(reinterpret_cast<uint32*>(row), run, color);
            break;
        case kDrawBlend:
            BlendPixels(reinterpret_cast<uint32*>(row), run, color);
            break;
        case kDrawSetAlpha:
            for (int32 j = 0; j < run; j++)
                row[4 * j + 3] = uint8(colorAlpha);
            break;
        case kDrawScaleAlpha:
            for (int32 j = 0; j < run; j++)
                row[4 * j + 3] = uint8(colorAlpha * row[4 * j + 3] >> 8);
            break;
        default:
            break;
        }
    }
    return span.rect;
}

void PBitmap::FrameRect(const PRect& rect, int32 mode, uint32 color)
{
    FillRect(PRect{rect.left, rect.top, rect.right, rect.top + 1}, mode, color);
    FillRect(PRect{rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1}, mode, color);
    FillRect(PRect{rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}, mode, color);
    FillRect(PRect{rect.left, rect.bottom - 1, rect.right, rect.bottom}, mode, color);
}

void PBitmap::FillRectPattern(const PRect& rect, int32 mode, uint32 color, uint8 density)
{
    PixelSpan span;
    if ((mode != kDrawStore && mode != kDrawBlend) || bytesPerPixel != 4 ||
        !CoverPixels(rect, span))
        return;
    // The stripes are anchored at the rectangle's own corner, not at the clipped one.
    const int32 anchor = TruncateToInt32(((span.rect.left - rect.left) + span.rect.top) - rect.top);
    const uint32 mask = 8u * density + 7u;
    const uint32 limit = 2u * density;
    for (int32 i = 0; i < span.rows; i++) {
        uint8* row = span.first + size_t(i) * size_t(width) * 4;
        for (int32 j = 0; j < span.columns; j++) {
            const uint32 s = uint32(i) + uint32(j) + uint32(anchor);
            if ((s & mask) > limit)
                continue;
            uint8* pixel = row + 4 * j;
            StorePixel(pixel, mode == kDrawBlend ? pbitmap::BlendColorOver(LoadPixel(pixel), color)
                                                 : color);
        }
    }
}

// The embedded images: uncompressed true-colour TGA.
//   uint8[12]  id length, colour-map type, image type (2), colour-map fields, x/y origin
//   uint16     width (little-endian, byte 12)
//   uint16     height (byte 14)
//   uint8      bits per pixel (32)
//   uint8      descriptor (8: eight alpha bits; the origin bit is not consulted)
//   uint32[]   width * height pixels 0xAARRGGBB in stored row order
namespace {

constexpr size_t kTGAHeaderSize = 18;
constexpr uint8 kTGATrueColor = 2;

struct ImageRecord {
    const uint8* image;
    std::unique_ptr<PBitmap> bitmap;
};

} // namespace

PBitmap* GetImageBitmap(const uint8* image, size_t size)
{
    if (image == nullptr || size < kTGAHeaderSize || image[2] != kTGATrueColor || image[16] != 32)
        return nullptr;
    const int32 imageWidth = image[12] | image[13] << 8;
    const int32 imageHeight = image[14] | image[15] << 8;
    const size_t pixelBytes = size_t(imageWidth) * size_t(imageHeight) * 4;
    if (imageWidth == 0 || imageHeight == 0 || pixelBytes > size - kTGAHeaderSize)
        return nullptr;

    // Shared by the drawing threads of every plug-in object in the process: the lock makes
    // sure each image gets exactly one surface. Kept for the life of the process.
    static std::mutex registryLock;
    static std::vector<ImageRecord>* registry = new std::vector<ImageRecord>;
    std::lock_guard<std::mutex> guard(registryLock);
    for (const ImageRecord& record : *registry) {
        if (record.image == image)
            return record.bitmap.get();
    }
    // A copy, not the embedded bytes themselves: those are read-only and only 2-byte
    // aligned, and a caller drawing into the surface must not write into the program.
    auto bitmap = std::make_unique<PBitmap>(PRect{0, 0, float(imageWidth), float(imageHeight)});
    if (bitmap->pixels == nullptr || bitmap->width != imageWidth)
        return nullptr;
    std::memcpy(bitmap->pixels, image + kTGAHeaderSize, pixelBytes);
    PBitmap* result = bitmap.get();
    registry->push_back(ImageRecord{image, std::move(bitmap)});
    return result;
}
