// The anti-aliased shapes above the rectangle fills: Wu's line with an opaque core, the lit
// ball of the curve handles, discs and rings (also used as alpha masks), the disc that rounds
// a cross-shaped fill in the colours already on the surface, linear gradients and rounded
// rectangles. Every pixel goes through the fill rule of one-pixel rectangles, here in the
// form of a PixelWindow, so the clip and the buffer bound everything. What needs care is
// that shapes may be given any floats: huge or NaN coordinates must neither loop for ever
// nor convert out of range, so every loop runs over the visible window only, with integer
// counters.
#include "ui/core/PBitmap.h"

#include "ui/core/PBitmapPrivate.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using pbitmap::LoadPixel;
using pbitmap::StorePixel;

namespace {

// The part of the buffer that one-pixel writes may reach: a pixel whose top-left corner is
// (column, row), both whole numbers, is written exactly when FillRect of
// {column, row, column + 1, row + 1} would write it, and at the same address.
class PixelWindow {
public:
    explicit PixelWindow(const PBitmap& bitmap)
        : fPixels(bitmap.pixels), fWidth(bitmap.width), fHeight(bitmap.height), fX(bitmap.x),
          fY(bitmap.y)
    {
        fLeft = bitmap.clip.left > bitmap.x ? bitmap.clip.left : bitmap.x;
        fTop = bitmap.clip.top > bitmap.y ? bitmap.clip.top : bitmap.y;
        const float bufferRight = bitmap.x + float(bitmap.width);
        const float bufferBottom = bitmap.y + float(bitmap.height);
        fRight = bitmap.clip.right < bufferRight ? bitmap.clip.right : bufferRight;
        fBottom = bitmap.clip.bottom < bufferBottom ? bitmap.clip.bottom : bufferBottom;
        fWholeOrigin = std::floor(bitmap.x) == bitmap.x && std::floor(bitmap.y) == bitmap.y;
        fOpen = bitmap.pixels != nullptr && bitmap.bytesPerPixel == 4 && fLeft < fRight &&
                fTop < fBottom && bitmap.clip.left < bitmap.clip.right &&
                bitmap.clip.top < bitmap.clip.bottom;
    }

    bool IsOpen() const { return fOpen; }

    // The address of `count` pixels from (column, row) on when all of them are reachable
    // and lie side by side in the buffer (always so at a whole-pixel origin); else null,
    // and the caller asks At for each pixel.
    uint8* Run(float column, float row, int64 count) const
    {
        if (!fWholeOrigin || count <= 0)
            return nullptr;
        uint8* first = At(column, row);
        uint8* last = At(float(double(column) + double(count - 1)), row);
        if (first == nullptr || last == nullptr || last - first != 4 * (count - 1))
            return nullptr;
        return first;
    }
    float Left() const { return fLeft; }
    float Top() const { return fTop; }
    float Right() const { return fRight; }
    float Bottom() const { return fBottom; }

    uint8* At(float column, float row) const
    {
        if (!(column + 1 > fLeft && column < fRight && row + 1 > fTop && row < fBottom))
            return nullptr;
        // column - fX lies in (-1, width), so the truncation is a valid index.
        const int32 index = int32(column - fX);
        const int32 line = int32(row - fY);
        if (index < 0 || index >= fWidth || line < 0 || line >= fHeight)
            return nullptr; // float rounding far from the origin
        // At a fractional origin the buffer pixel found may still lie wholly outside the
        // clip; at a whole-pixel origin this test is the one above.
        const float pixelLeft = fX + float(index);
        const float pixelTop = fY + float(line);
        if (!(pixelLeft + 1 > fLeft && pixelLeft < fRight && pixelTop + 1 > fTop &&
              pixelTop < fBottom))
            return nullptr;
        return fPixels + (size_t(index) + size_t(fWidth) * size_t(line)) * 4;
    }

private:
    uint8* fPixels;
    int32 fWidth;
    int32 fHeight;
    float fX, fY;
    float fLeft = 0, fTop = 0, fRight = 0, fBottom = 0;
    bool fWholeOrigin = false;
    bool fOpen = false;
};

// One pixel in a DrawMode, as FillRect would do it.
void ApplyMode(uint8* pixel, int32 mode, uint32 color)
{
    switch (mode) {
    case kDrawStore:
        StorePixel(pixel, color);
        break;
    case kDrawBlend:
        StorePixel(pixel, pbitmap::BlendColorOver(LoadPixel(pixel), color));
        break;
    case kDrawSetAlpha:
        pixel[3] = uint8(color >> 24);
        break;
    case kDrawScaleAlpha:
        pixel[3] = uint8((color >> 24) * pixel[3] >> 8);
        break;
    default:
        break;
    }
}

uint32 WithAlpha(uint32 color, int32 alpha)
{
    alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    return (color & 0x00FFFFFF) | uint32(alpha) << 24;
}

// trunc(v * 255) for a v the shape keeps in 0-1 (clamped all the same).
int32 AlphaOf(float fraction)
{
    const float scaled = fraction * 255.0f;
    if (!(scaled > 0))
        return 0;
    return scaled >= 255.0f ? 255 : int32(scaled);
}

// min(255, trunc(v)) for v >= 0; a negative or NaN v gives 0.
int32 ClampedTrunc(float value)
{
    if (!(value > 0))
        return 0;
    return value >= 255.0f ? 255 : int32(value);
}

bool IsNaN(float value)
{
    return value != value;
}

float Distance(float dx, float dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

// Beyond this a shape's sample arithmetic has lost whole pixels to float precision.
constexpr float kMaxShapeRadius = 1 << 20;

// The columns (or rows) a loop over whole-pixel positions must visit to reach every pixel of
// the window between `from` and `to`: [first, first + count).
struct PixelRange {
    float first = 0;
    int64 count = 0;
};

PixelRange VisibleRange(float from, float to, float windowLow, float windowHigh)
{
    // A whole-pixel position p is visible when p + 1 > windowLow and p < windowHigh.
    const double low = std::floor(double(windowLow));
    const double high = std::ceil(double(windowHigh)) - 1;
    const double first = double(from) > low ? double(from) : low;
    const double last = double(to) < high ? double(to) : high;
    PixelRange range;
    if (!(first <= last))
        return range;
    range.first = float(first);
    range.count = int64(last - first) + 1;
    return range;
}

// The pixels of a row in one run of a line: near, opaque core, far, as offsets from p.
struct RunShape {
    int32 nearOffset;
    int32 opaqueFirst;
    int32 opaqueLast; // opaqueFirst > opaqueLast: no core
    int32 farOffset;
};

// By thickness 1..5; the end runs use at most the thickness-4 shape.
constexpr RunShape kRunShapes[6] = {
    {0, 1, 0, 1},   // unused
    {0, 1, 0, 1},   // 1: near p, far p + 1
    {-1, 0, 0, 1},  // 2
    {-1, 0, 1, 2},  // 3
    {-2, -1, 1, 2}, // 4
    {-2, -1, 2, 3}, // 5 and more
};

} // namespace

void PBitmap::DrawLine(float x1, float y1, float x2, float y2, uint32 color, int32 thickness)
{
    if (thickness < 1)
        thickness = 1;
    if (IsNaN(x1) || IsNaN(y1) || IsNaN(x2) || IsNaN(y2))
        return;
    const PixelWindow window(*this);
    if (!window.IsOpen())
        return;

    // A segment one pixel long: a single column of rows around the mean y.
    if (x2 - x1 == 1.0f && std::fabs(y2 - y1) <= 1.0f && thickness <= 5) {
        const float centre = (y1 + y2) / 2;
        const float p = std::floor(centre);
        const int32 alpha = AlphaOf(1 - (centre - p));
        FillRect(PRect{x1, p - float(thickness - 1), x2, p - float(thickness - 2)}, kDrawBlend,
                 WithAlpha(color, alpha));
        for (int32 k = thickness - 2; k >= 0; k--)
            FillRect(PRect{x1, p - float(k), x2, p - float(k) + 1}, kDrawBlend,
                     WithAlpha(color, 255));
        FillRect(PRect{x1, p + 1, x2, p + 2}, kDrawBlend, WithAlpha(color, 255 - alpha));
        return;
    }

    if ((x1 < clip.left && x2 < clip.left) || (x1 > clip.right && x2 > clip.right) ||
        (y1 < clip.top && y2 < clip.top) || (y1 > clip.bottom && y2 > clip.bottom))
        return;
    if (x1 == x2 && y1 == y2)
        return;

    // From here on x is the major axis; a steep line swaps the axes and plots swapped back.
    const bool steep = std::fabs(x2 - x1) < std::fabs(y2 - y1);
    if (steep) {
        std::swap(x1, y1);
        std::swap(x2, y2);
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float gradient = (y2 - y1) / (x2 - x1);

    auto plot = [&](float major, float minor, int32 alpha) {
        uint8* pixel = steep ? window.At(minor, major) : window.At(major, minor);
        if (pixel != nullptr)
            StorePixel(pixel, pbitmap::BlendColorOver(LoadPixel(pixel), WithAlpha(color, alpha)));
    };
    auto run = [&](const RunShape& shape, float column, float p, int32 nearAlpha, int32 farAlpha) {
        plot(column, p + float(shape.nearOffset), nearAlpha);
        for (int32 k = shape.opaqueFirst; k <= shape.opaqueLast; k++)
            plot(column, p + float(k), 255);
        plot(column, p + float(shape.farOffset), farAlpha);
    };
    const RunShape& endShape = kRunShapes[thickness < 4 ? thickness : 4];
    // The far pixel of a thick end fades with the end's gap like the near one; thickness 2
    // leaves its far pixel unfaded.
    auto drawEnd = [&](float column, float atMinor, float gap) {
        const float p = std::floor(atMinor);
        const float f = atMinor - p;
        const int32 nearAlpha = AlphaOf((1 - f) * gap);
        const int32 farAlpha = thickness == 2 ? AlphaOf(f) : AlphaOf(f * gap);
        run(endShape, column, p, nearAlpha, farAlpha);
    };

    const float firstEnd = std::floor(x1 + 0.5f);
    const float firstMinor = y1 + gradient * (firstEnd - x1);
    drawEnd(firstEnd, firstMinor, 1 - ((x1 + 0.5f) - firstEnd));
    const float lastEnd = std::floor(x2 + 0.5f);
    drawEnd(lastEnd, y2 + gradient * (lastEnd - x2), (x2 + 0.5f) - lastEnd);

    // The middle columns, limited to the visible ones. Columns left of the window are
    // stepped over one by one (the running minor coordinate is a float sum, and a line
    // must look the same however much of it is off the surface) unless there are very many.
    const float majorLow = steep ? window.Top() : window.Left();
    const float majorHigh = steep ? window.Bottom() : window.Right();
    const PixelRange columns = VisibleRange(firstEnd + 1, lastEnd - 1, majorLow, majorHigh);
    if (columns.count == 0)
        return;
    constexpr int64 kMaxSteppedColumns = 65536;
    const double skipped = double(columns.first) - double(firstEnd + 1);
    float minor = firstMinor + gradient;
    if (!(skipped <= double(kMaxSteppedColumns))) // also an end at minus infinity
        minor = float(double(firstMinor) + double(gradient) * (skipped + 1));
    else
        for (int64 i = 0; i < int64(skipped); i++)
            minor += gradient;
    const RunShape& middleShape = kRunShapes[thickness < 5 ? thickness : 5];
    for (int64 i = 0; i < columns.count; i++) {
        const float column = float(double(columns.first) + double(i));
        const float p = std::floor(minor);
        const float f = minor - p;
        run(middleShape, column, p, AlphaOf(1 - f), AlphaOf(f));
        minor += gradient;
    }
}

void PBitmap::DrawShadedCircle(float cx, float cy, float radius, uint32 color)
{
    if (!(radius > 0) || !(radius <= kMaxShapeRadius) || IsNaN(cx) || IsNaN(cy))
        return;
    const PixelWindow window(*this);
    if (!window.IsOpen())
        return;
    const float highlightX = cx - 0.3f * radius;
    const float highlightY = cy - 0.3f * radius;
    const float startX = cx - radius - 1;
    const float startY = cy - radius - 1;
    const uint32 red = (color >> 16) & 0xFF;
    const uint32 green = (color >> 8) & 0xFF;
    const uint32 blue = color & 0xFF;

    // Sample points keep the fraction of the start; the loops begin at the first sample
    // whose pixel may be visible and end at the window or the circle.
    const int64 samples = int64(std::ceil(2 * double(radius) + 2)) + 1;
    auto firstSample = [samples](float start, float windowLow) {
        const double steps = std::floor(double(windowLow) - double(start)) - 1;
        return steps <= 0 ? int64(0) : steps >= double(samples) ? samples : int64(steps);
    };
    for (int64 row = firstSample(startY, window.Top()); row < samples; row++) {
        const float sampleY = startY + float(row);
        if (!(sampleY < cy + radius + 1) || !(std::floor(sampleY) < window.Bottom()))
            break;
        for (int64 column = firstSample(startX, window.Left()); column < samples; column++) {
            const float sampleX = startX + float(column);
            if (!(sampleX < cx + radius + 1) || !(std::floor(sampleX) < window.Right()))
                break;
            const float distance = Distance(sampleX - cx, sampleY - cy);
            if (distance > radius + 0.5f)
                continue;
            const int32 alpha = distance <= radius - 0.5f
                                    ? 255
                                    : 255 - ClampedTrunc((distance - (radius - 0.5f)) * 255);
            const float lit = Distance(sampleX - highlightX, sampleY - highlightY);
            uint32 shaded;
            if (lit > radius) {
                // Away from the light: darker. Past a radius of about 28 the factor would
                // go negative; it stops at black.
                const float shade = (lit - radius) * 30;
                const int32 factor = shade >= 256 ? 0 : 256 - int32(shade);
                shaded = (red * uint32(factor) / 256) << 16 | (green * uint32(factor) / 256) << 8 |
                         blue * uint32(factor) / 256;
            } else {
                const float q = (3 / radius) * lit + 0.5f;
                float t = 1 / q - 0.3f;
                t = !(t > 0) ? 0 : t > 1 ? 1 : t;   // a highlight at infinity gives NaN: unlit
                const uint32 light = uint32(t * 250);
                auto lighten = [light](uint32 channel) {
                    return (channel * (256 - light) + light * 255) / 256;
                };
                shaded = lighten(red) << 16 | lighten(green) << 8 | lighten(blue);
            }
            if (uint8* pixel = window.At(std::floor(sampleX), std::floor(sampleY)))
                StorePixel(pixel,
                           pbitmap::BlendColorOver(LoadPixel(pixel), WithAlpha(shaded, alpha)));
        }
    }
}

namespace {

// The pixel centres DrawCircle and FillCircle visit: the bounding square of the circle
// within the buffer and the clip, as whole-pixel columns and rows.
struct CircleBox {
    float firstColumn = 0;
    int64 columns = 0;
    float firstRow = 0;
    int64 rows = 0;
};

CircleBox CircleBoxOf(const PBitmap& bitmap, float cx, float cy, float radius)
{
    auto axis = [radius](float centre, float low, float high, float origin, int32 size,
                         float& first, int64& count) {
        double from = double(centre) - radius - 1;
        from = from > double(origin) ? from : double(origin);
        from = from > double(low) ? from : double(low);
        double to = double(centre) + radius + 1;
        to = to < double(origin) + size ? to : double(origin) + size;
        to = to < double(high) ? to : double(high);
        first = float(std::floor(from));
        const double span = std::floor(to) - std::floor(from);
        count = span > 0 ? int64(span) : 0;
    };
    CircleBox box;
    axis(cx, bitmap.clip.left, bitmap.clip.right, bitmap.x, bitmap.width, box.firstColumn,
         box.columns);
    axis(cy, bitmap.clip.top, bitmap.clip.bottom, bitmap.y, bitmap.height, box.firstRow, box.rows);
    return box;
}

// The colour of a ring pixel at centre (px, py) with the given coverage.
uint32 RingColor(float px, float py, int32 coverage, uint32 color, int32 kind, float start,
                 uint32 startColor, float end, uint32 endColor)
{
    if (kind == kCircleGradientXPlusY || kind == kCircleGradientXMinusY) {
        const float s = kind == kCircleGradientXPlusY ? px + py : px - py;
        uint32 rgb;
        if (s < start || !(end > start)) {
            // A gradient of no length (end <= start) has no middle to interpolate in.
            rgb = s > end && !(s < start) ? endColor : startColor;
        } else if (s > end) {
            rgb = endColor;
        } else {
            rgb = 0;
            for (int32 shift = 0; shift < 24; shift += 8) {
                const float from = float((startColor >> shift) & 0xFF);
                const float to = float((endColor >> shift) & 0xFF);
                const float value = from + (s - start) * (to - from) / (end - start);
                rgb |= uint32(ClampedTrunc(value)) << shift;
            }
        }
        return WithAlpha(rgb, int32((startColor >> 24) * uint32(coverage) >> 8));
    }
    if (kind == kCircleColorScaled)
        return WithAlpha(color, int32((color >> 24) * uint32(coverage) >> 8));
    return WithAlpha(color, coverage);
}

// The largest float s whose square root is at most `limit` (below it when `strict`), or -1
// when not even 0 qualifies (a negative or NaN limit). The float square root is correctly
// rounded and so never falls as s grows: a squared distance compared with this gives the
// answer its square root compared with `limit` would give, bit for bit.
float SquareLimit(float limit, bool strict)
{
    auto within = [limit, strict](float s) {
        const float root = std::sqrt(s);
        return strict ? root < limit : root <= limit;
    };
    if (!within(0))
        return -1;
    // Neighbouring non-negative floats have neighbouring bit patterns.
    auto step = [](float s, int32 by) {
        uint32 bits;
        std::memcpy(&bits, &s, 4);
        bits = uint32(int32(bits) + by);
        std::memcpy(&s, &bits, 4);
        return s;
    };
    const float largest = std::numeric_limits<float>::max();
    float s = limit * limit; // the limit is below 2^21 here, so finite and close
    s = s < largest ? s : largest;
    while (s > 0 && !within(s))
        s = step(s, -1);
    while (s < largest && within(step(s, 1)))
        s = step(s, 1);
    return s;
}

} // namespace

// The road DrawCircle took before it tested squared distances: a square root per pixel. The
// tests draw every shape both ways and compare the bytes.
void pbitmap::DrawCircleByPixels(PBitmap& bitmap, float cx, float cy, float radius,
                                 float ringWidth, uint32 color, int32 mode, int32 gradientKind,
                                 float gradientStart, uint32 startColor, float gradientEnd,
                                 uint32 endColor)
{
    if (!(radius > 0) || !(radius <= kMaxShapeRadius) || IsNaN(cx) || IsNaN(cy) || mode < 0 ||
        mode > kDrawScaleAlpha)
        return;
    const PixelWindow window(bitmap);
    if (!window.IsOpen())
        return;
    const CircleBox box = CircleBoxOf(bitmap, cx, cy, radius);
    const bool disc = !(ringWidth >= 0);
    const float inner = radius - ringWidth;
    const pbitmap::Kernels& kernels = pbitmap::ActiveKernels();
    for (int64 j = 0; j < box.rows; j++) {
        const float row = float(double(box.firstRow) + double(j));
        const float py = row + 0.5f;
        const float dy = py - cy;
        uint8* const run = window.Run(box.firstColumn, row, box.columns);
        // A blended disc's fully covered pixels take the colour as it is, so they form one
        // run per row that the blend kernel does at once.
        int64 solidFirst = -1;
        int64 solidEnd = -1;
        for (int64 i = 0; i < box.columns; i++) {
            const float column = float(double(box.firstColumn) + double(i));
            uint8* pixel = run != nullptr ? run + 4 * i : window.At(column, row);
            if (pixel == nullptr)
                continue;
            const float px = column + 0.5f;
            const float dx = px - cx;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (distance > radius + 0.5f) {
                if (solidFirst >= 0 && solidEnd < 0)
                    solidEnd = i;
                if (mode == kDrawBlend)
                    continue;
                if (disc && mode != kDrawStore)
                    ApplyMode(pixel, mode, 0); // alpha to 0, colours kept
                else
                    StorePixel(pixel, 0);
                continue;
            }
            if (disc) {
                const bool solid = distance <= radius - 0.5f;
                const int32 coverage = solid ? 255 : ClampedTrunc((radius + 0.5f - distance) * 255);
                if (mode == kDrawStore) {
                    StorePixel(pixel, WithAlpha(color, coverage));
                } else if (mode == kDrawBlend && solid && run != nullptr && solidEnd < 0) {
                    if (solidFirst < 0)
                        solidFirst = i;
                } else if (mode == kDrawBlend) {
                    if (solidFirst >= 0 && solidEnd < 0)
                        solidEnd = i; // the run is over; what follows goes one by one
                    ApplyMode(pixel, mode,
                              WithAlpha(color, solid
                                                   ? int32(color >> 24)
                                                   : int32((color >> 24) * uint32(coverage) >> 8)));
                } else {
                    ApplyMode(pixel, mode, uint32(coverage) << 24);
                }
                continue;
            }
            if (distance < inner - 0.5f)
                continue; // the hole
            int32 coverage = 255;
            bool innerEdge = false;
            if (distance > radius - 0.5f) {
                coverage = 255 - ClampedTrunc((distance - (radius - 0.5f)) * 255);
            } else if (distance < inner + 0.5f) {
                coverage = 255 - ClampedTrunc((inner + 0.5f - distance) * 255);
                innerEdge = true;
            }
            if (innerEdge && mode == kDrawStore) {
                // Stored, the inner edge would punch the hole's rim; it is blended instead.
                ApplyMode(pixel, kDrawBlend, WithAlpha(color, coverage));
                continue;
            }
            ApplyMode(pixel, mode,
                      RingColor(px, py, coverage, color, gradientKind, gradientStart, startColor,
                                gradientEnd, endColor));
        }
        if (solidFirst >= 0) {
            const int64 end = solidEnd >= 0 ? solidEnd : box.columns;
            kernels.blendColor(run + 4 * solidFirst, int32(end - solidFirst), color);
        }
    }
}


namespace {

// The first index in [low, high) where `holds` is true, for a predicate that is false and
// then true along the range (high when it never holds). The walk starts from a guess, so it
// costs the guess's error, and the answer is exact whatever the guess.
template <typename Predicate>
int64 FirstHolding(int64 low, int64 high, double guess, Predicate holds)
{
    int64 at = guess <= double(low) ? low : guess >= double(high) ? high : int64(guess);
    if (at < high && holds(at)) {
        while (at > low && holds(at - 1))
            at--;
    } else {
        while (at < high && !holds(at))
            at++;
    }
    return at;
}

// Below this many columns a row is cheaper to walk pixel by pixel than to cut into spans.
constexpr int64 kSpanColumns = 16;

} // namespace

// DrawCircle classifies each pixel by its squared distance against the limits below and
// takes the square root only where a coverage between 0 and 255 needs it. A wide row of
// side-by-side pixels is cut into spans first: along a row the float squared distance falls
// to the column nearest the centre and then rises (each step of its arithmetic is
// monotonic), so the pixels within any limit form one span, found exactly by walking from
// an estimate. Only the edge pixels between the spans are then visited one by one. Every
// pixel gets the bytes of DrawCircleByPixels.
void PBitmap::DrawCircle(float cx, float cy, float radius, float ringWidth, uint32 color,
                         int32 mode, int32 gradientKind, float gradientStart, uint32 startColor,
                         float gradientEnd, uint32 endColor)
{
    if (!(radius > 0) || !(radius <= kMaxShapeRadius) || IsNaN(cx) || IsNaN(cy) || mode < 0 ||
        mode > kDrawScaleAlpha)
        return;
    const PixelWindow window(*this);
    if (!window.IsOpen())
        return;
    const CircleBox box = CircleBoxOf(*this, cx, cy, radius);
    const bool disc = !(ringWidth >= 0);
    const float inner = radius - ringWidth;
    const float outsideAbove = SquareLimit(radius + 0.5f, false);
    const float fullUpTo = SquareLimit(radius - 0.5f, false);
    const float holeUpTo = disc ? -1 : SquareLimit(inner - 0.5f, true);
    const float innerEdgeUpTo = disc ? -1 : SquareLimit(inner + 0.5f, true);
    const pbitmap::Kernels& kernels = pbitmap::ActiveKernels();

    // One pixel at centre (px, py) whose squared distance from the centre is `squared`.
    // The lambdas of the loops copy what they read: pixel stores could alias a reference.
    auto shade = [=](uint8* pixel, float px, float py, float squared) {
        if (squared > outsideAbove) {
            if (mode == kDrawBlend)
                return;
            if (disc && mode != kDrawStore)
                ApplyMode(pixel, mode, 0); // alpha to 0, colours kept
            else
                StorePixel(pixel, 0);
            return;
        }
        if (disc) {
            const bool solid = squared <= fullUpTo;
            const int32 coverage =
                solid ? 255 : ClampedTrunc((radius + 0.5f - std::sqrt(squared)) * 255);
            if (mode == kDrawStore)
                StorePixel(pixel, WithAlpha(color, coverage));
            else if (mode == kDrawBlend)
                ApplyMode(pixel, mode,
                          WithAlpha(color, solid ? int32(color >> 24)
                                                 : int32((color >> 24) * uint32(coverage) >> 8)));
            else
                ApplyMode(pixel, mode, uint32(coverage) << 24);
            return;
        }
        if (squared <= holeUpTo)
            return; // the hole
        int32 coverage = 255;
        bool innerEdge = false;
        if (squared > fullUpTo) {
            coverage = 255 - ClampedTrunc((std::sqrt(squared) - (radius - 0.5f)) * 255);
        } else if (squared <= innerEdgeUpTo) {
            coverage = 255 - ClampedTrunc((inner + 0.5f - std::sqrt(squared)) * 255);
            innerEdge = true;
        }
        if (innerEdge && mode == kDrawStore) {
            // Stored, the inner edge would punch the hole's rim; it is blended instead.
            ApplyMode(pixel, kDrawBlend, WithAlpha(color, coverage));
            return;
        }
        ApplyMode(pixel, mode,
                  RingColor(px, py, coverage, color, gradientKind, gradientStart, startColor,
                            gradientEnd, endColor));
    };

    for (int64 j = 0; j < box.rows; j++) {
        const float row = float(double(box.firstRow) + double(j));
        const float py = row + 0.5f;
        const float dy = py - cy;
        const float dySquared = dy * dy;
        auto centreOf = [first = double(box.firstColumn)](int64 i) {
            return float(first + double(i)) + 0.5f;
        };
        auto squaredAt = [=](int64 i) {
            const float dx = centreOf(i) - cx;
            return dx * dx + dySquared;
        };
        uint8* const run = window.Run(box.firstColumn, row, box.columns);
        if (run == nullptr || box.columns < kSpanColumns) {
            // A blended disc's fully covered pixels side by side take the colour as it is:
            // the first such run of the row goes to the blend kernel at once.
            const bool runSolid = run != nullptr && disc && mode == kDrawBlend;
            int64 solidFirst = -1;
            int64 solidEnd = -1;
            for (int64 i = 0; i < box.columns; i++) {
                const float column = float(double(box.firstColumn) + double(i));
                uint8* pixel = run != nullptr ? run + 4 * i : window.At(column, row);
                if (pixel == nullptr)
                    continue;
                const float squared = squaredAt(i);
                if (runSolid && solidEnd < 0 && squared <= fullUpTo) {
                    solidFirst = solidFirst < 0 ? i : solidFirst;
                    continue;
                }
                if (solidFirst >= 0 && solidEnd < 0)
                    solidEnd = i;
                if (mode == kDrawBlend && squared > outsideAbove && column + 0.5f > cx)
                    break; // the rest of the row lies further out
                shade(pixel, column + 0.5f, py, squared);
            }
            if (solidFirst >= 0) {
                const int64 end = solidEnd >= 0 ? solidEnd : box.columns;
                kernels.blendColor(run + 4 * solidFirst, int32(end - solidFirst), color);
            }
            continue;
        }
        auto shadeSpan = [&](int64 from, int64 to) {
            for (int64 i = from; i < to; i++)
                shade(run + 4 * i, centreOf(i), py, squaredAt(i));
        };
        // Left of `split` the centres lie at or before cx, from it on after cx. The pixels
        // within `limit` are [first, end); first <= split <= end.
        const double offset = double(cx) - 0.5 - double(box.firstColumn);
        const int64 split = FirstHolding(0, box.columns, std::ceil(offset),
                                         [&](int64 i) { return centreOf(i) > cx; });
        auto spanWithin = [&](float limit, int64& first, int64& end) {
            const double reach2 = double(limit) - double(dySquared);
            const double reach = reach2 > 0 ? std::sqrt(reach2) : 0;
            auto within = [&](int64 i) { return squaredAt(i) <= limit; };
            first = FirstHolding(0, split, std::ceil(offset - reach), within);
            end = FirstHolding(split, box.columns, std::floor(offset + reach) + 1,
                               [&](int64 i) { return !within(i); });
        };
        int64 outerFirst, outerEnd;
        spanWithin(outsideAbove, outerFirst, outerEnd);
        if (mode != kDrawBlend) {
            shadeSpan(0, outerFirst);
            shadeSpan(outerEnd, box.columns);
        }
        int64 middleFirst, middleEnd; // the solid part of a disc, the hole of a ring
        if (disc)
            spanWithin(fullUpTo, middleFirst, middleEnd);
        else
            spanWithin(holeUpTo, middleFirst, middleEnd);
        middleFirst = middleFirst > outerFirst ? middleFirst : outerFirst;
        middleEnd = middleEnd < outerEnd ? middleEnd : outerEnd;
        if (middleEnd < middleFirst)
            middleEnd = middleFirst;
        shadeSpan(outerFirst, middleFirst);
        shadeSpan(middleEnd, outerEnd);
        if (!disc)
            continue; // the hole stays as it is
        if (mode == kDrawBlend)
            kernels.blendColor(run + 4 * middleFirst, int32(middleEnd - middleFirst), color);
        else if (mode == kDrawStore)
            kernels.fillColor(run + 4 * middleFirst, int32(middleEnd - middleFirst),
                              WithAlpha(color, 255));
        else
            shadeSpan(middleFirst, middleEnd);
    }
}

void PBitmap::FillCircle(float cx, float cy, float radius, float side)
{
    if (!(radius > 0) || !(radius <= kMaxShapeRadius) || IsNaN(cx) || IsNaN(cy))
        return;
    const PixelWindow window(*this);
    if (!window.IsOpen())
        return;
    const CircleBox box = CircleBoxOf(*this, cx, cy, radius);
    const double sampleColumn = std::floor(double(side >= 0 ? cx : cx - 1) - double(x));
    for (int64 j = 0; j < box.rows; j++) {
        const float row = float(double(box.firstRow) + double(j));
        const float py = row + 0.5f;
        // The row's colour comes from the filled part next to the corner; black when that
        // pixel is not in the buffer.
        uint32 rowColor = 0xFF000000;
        const double sampleRow = std::floor(double(row) - double(y));
        if (sampleColumn >= 0 && sampleColumn < width && sampleRow >= 0 && sampleRow < height)
            rowColor = PixelAt(int32(sampleColumn), int32(sampleRow));
        for (int64 i = 0; i < box.columns; i++) {
            const float column = float(double(box.firstColumn) + double(i));
            uint8* pixel = window.At(column, row);
            if (pixel == nullptr)
                continue;
            const float distance = Distance(column + 0.5f - cx, py - cy);
            if (distance > radius + 0.5f)
                continue;
            const int32 alpha =
                distance <= radius - 0.5f ? 255 : ClampedTrunc((radius + 0.5f - distance) * 255);
            StorePixel(pixel,
                       pbitmap::BlendColorOver(LoadPixel(pixel), WithAlpha(rowColor, alpha)));
        }
    }
}

namespace {

uint32 ChannelOf(uint32 color, int32 shift)
{
    return (color >> shift) & 0xFF;
}

// float to int32 toward zero, clamped to the range; NaN gives 0.
int32 TruncateClamped(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return 2147483520;
    if (value <= -2147483648.0f)
        return int32(-2147483647 - 1);
    return int32(value);
}

} // namespace

PRect PBitmap::FillLinearGradient(const PRect& rect, PPoint p1, uint32 c1, PPoint p2, uint32 c2)
{
    PixelSpan span;
    if (bytesPerPixel != 4 || !CoverPixels(rect, span))
        return PRect{0, 0, -1, -1};
    const PRect& clipped = span.rect;
    if (IsNaN(p1.x) || IsNaN(p1.y) || IsNaN(p2.x) || IsNaN(p2.y))
        return clipped;
    // The mode follows the colour passed as c1, before the points are put in order.
    const int32 mode = (c1 >> 24) < 255 ? kDrawBlend : kDrawStore;

    if (p1.x == p2.x || p1.y == p2.y) {
        // Bands: rows for a vertical gradient, columns for a horizontal one. `from` and `to`
        // are positions along the gradient, `low` and `high` the clipped extent there.
        const bool vertical = p1.x == p2.x;
        float from = vertical ? p1.y : p1.x;
        float to = vertical ? p2.y : p2.x;
        uint32 fromColor = c1;
        uint32 toColor = c2;
        if (to == from)
            to = from + 1;
        if (to < from) {
            std::swap(from, to);
            std::swap(fromColor, toColor);
        }
        const float low = vertical ? clipped.top : clipped.left;
        const float high = vertical ? clipped.bottom : clipped.right;
        auto band = [&](float bandLow, float bandHigh, uint32 color) {
            if (vertical)
                FillRect(PRect{clipped.left, bandLow, clipped.right, bandHigh}, mode, color);
            else
                FillRect(PRect{bandLow, clipped.top, bandHigh, clipped.bottom}, mode, color);
        };

        int32 span = TruncateClamped(to - from);
        if (span == 0)
            span = 10;
        int64 step[4];
        int64 running[4];
        for (int32 k = 0; k < 4; k++) {
            const int64 a = ChannelOf(fromColor, 8 * k);
            const int64 b = ChannelOf(toColor, 8 * k);
            step[k] = (b - a) * 65536 / span;
            running[k] = a * 65536;
        }
        if (low < from)
            band(low, from < high ? from : high, fromColor);
        float position = low;
        if (low > from) {
            const int64 advance = TruncateClamped(low - from);
            if (low < to) // only then does a gradient band follow; keeps the product small
                for (int32 k = 0; k < 4; k++)
                    running[k] += step[k] * advance;
        } else {
            position = from;
        }
        // One band per row or column while inside the gradient and the clipped rectangle.
        const int64 limit = int64(high - low) + 2;
        for (int64 n = 0; n < limit; n++) {
            const float at = float(double(position) + double(n));
            if (!(at < to) || !(at < high))
                break;
            uint32 color = 0;
            for (int32 k = 0; k < 4; k++) {
                int64 channel = running[k] / 65536;
                channel = channel < 0 ? 0 : channel > 255 ? 255 : channel;
                color |= uint32(channel) << (8 * k);
                running[k] += step[k];
            }
            band(at, at + 1, color);
        }
        if (to < high)
            band(to > low ? to : low, high, toColor);
        return clipped;
    }

    // Any other direction: the projection of each pixel centre on p1 -> p2, stepped along
    // the row. c2's alpha is not used here.
    const float dx = p2.x - p1.x;
    const float dy = p2.y - p1.y;
    const float lengthSquared = dx * dx + dy * dy;
    const float stepX = dx / lengthSquared;
    const uint32 opacity = c1 >> 24;
    for (int32 j = 0; j < span.rows; j++) {
        uint8* pixel = span.first + size_t(j) * size_t(width) * 4;
        const float rowY = clipped.top + float(j);
        float along =
            ((clipped.left + 0.5f - p1.x) * dx + (rowY + 0.5f - p1.y) * dy) / lengthSquared;
        for (int32 i = 0; i < span.columns; i++, pixel += 4, along += stepX) {
            uint32 rgb;
            if (!(along > 0)) { // NaN (a degenerate direction) counts as the start
                rgb = c1 & 0x00FFFFFF;
            } else if (along >= 1) {
                rgb = c2 & 0x00FFFFFF;
            } else {
                const int32 t = int32(along * 65536);
                rgb = 0;
                for (int32 shift = 0; shift < 24; shift += 8) {
                    const int32 a = int32(ChannelOf(c1, shift));
                    const int32 b = int32(ChannelOf(c2, shift));
                    rgb |= uint32(a + ((b - a) * t >> 16)) << shift;
                }
            }
            if (opacity == 255) {
                StorePixel(pixel, rgb | 0xFF000000);
                continue;
            }
            const uint32 old = LoadPixel(pixel);
            uint32 mixed = old & 0xFF000000;
            for (int32 shift = 0; shift < 24; shift += 8)
                mixed |=
                    ((ChannelOf(rgb, shift) * opacity + ChannelOf(old, shift) * (256 - opacity)) /
                     256)
                    << shift;
            StorePixel(pixel, mixed);
        }
    }
    return clipped;
}

void PBitmap::FillRoundRect(const PRect& rect, float radius, int32 mode, uint32 color)
{
    if (!(rect.left < rect.right) || !(rect.top < rect.bottom))
        return;
    if (!(radius > 0)) { // NaN too
        FillRect(rect, mode, color);
        return;
    }
    float r = radius;
    const float halfWidth = rect.Width() / 2;
    const float halfHeight = rect.Height() / 2;
    r = r < halfWidth ? r : halfWidth;
    r = r < halfHeight ? r : halfHeight;
    r = std::floor(r);
    if (!(r >= 1)) {
        FillRect(rect, mode, color);
        return;
    }
    // The cross: the full-height middle, then the two sides between the corners.
    FillRect(PRect{rect.left + r, rect.top, rect.right - r, rect.bottom}, mode, color);
    FillRect(PRect{rect.left, rect.top + r, rect.left + r, rect.bottom - r}, mode, color);
    FillRect(PRect{rect.right - r, rect.top + r, rect.right, rect.bottom - r}, mode, color);
    // Each corner square gets the quarter of a disc centred on the cross's inner corner.
    const PRect savedClip = clip;
    const float innerLeft = rect.left + r;
    const float innerTop = rect.top + r;
    const float innerRight = rect.right - r;
    const float innerBottom = rect.bottom - r;
    const struct {
        PRect square;
        float cx, cy;
    } corners[4] = {
        {{rect.left, rect.top, innerLeft, innerTop}, innerLeft, innerTop},
        {{innerRight, rect.top, rect.right, innerTop}, innerRight, innerTop},
        {{rect.left, innerBottom, innerLeft, rect.bottom}, innerLeft, innerBottom},
        {{innerRight, innerBottom, rect.right, rect.bottom}, innerRight, innerBottom},
    };
    for (const auto& corner : corners) {
        clip = corner.square.Intersect(savedClip);
        if (clip.IsValid())
            DrawCircle(corner.cx, corner.cy, r, -1, color, mode);
    }
    clip = savedClip;
}
