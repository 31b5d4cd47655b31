// PBitmap.h — the software drawing surface: clip rule, blits, fills and anti-aliased shapes.
//
// A colour pixel is 0xAARRGGBB stored little-endian (bytes B, G, R, A), straight alpha: the
// colour channels keep their values whatever the alpha and blends move each channel on its
// own. A coverage surface has one byte per pixel and is only read, by BlendMask. Every draw
// operation goes through the clip rule, so nothing is ever written outside `clip` or the
// buffer; colour operations on a coverage surface draw nothing.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

#include <cstddef>

// The modes of the operations that take one; any other value draws nothing.
enum DrawMode : int32 {
    kDrawStore = 0,
    kDrawBlend = 1,      // BlendPixel arithmetic
    kDrawSetAlpha = 2,   // alpha byte := colour alpha; R, G, B kept
    kDrawScaleAlpha = 3, // alpha byte := colour alpha * alpha byte / 256
};

// Colour sources of DrawCircle's ring.
enum CircleGradient : int32 {
    kCircleColorScaled = 0,     // the colour, its alpha scaled by the coverage
    kCircleGradientXPlusY = 3,  // start to end colour along x + y of the pixel centre
    kCircleGradientXMinusY = 4, // along x - y
    // any other kind: the colour's R, G, B with the coverage as alpha
};

class PBitmap {
public:
    PBitmap() = default; // no buffer; draws nothing
    // A cleared (transparent black) colour surface covering the frame, owning its buffer. A
    // frame too large to allocate gives a 100 x 100 surface at (0, 0); a frame of no area
    // gives a surface without pixels.
    explicit PBitmap(const PRect& frame);
    // A surface over memory that stays the caller's (the window buffer, glyph coverage, a
    // cached image): `pixels` holds height rows of width * bytesPerPixel bytes, no padding.
    PBitmap(uint8* borrowedPixels, int32 width, int32 height, int32 bytesPerPixel, float x = 0,
            float y = 0);
    ~PBitmap();
    PBitmap(PBitmap&& other) noexcept;
    PBitmap& operator=(PBitmap&& other) noexcept;
    PBitmap(const PBitmap&) = delete;
    PBitmap& operator=(const PBitmap&) = delete;

    PRect Frame() const; // the buffer in drawing coordinates
    // The pixel at buffer column and row (the byte on coverage surfaces); 0 outside.
    uint32 PixelAt(int32 column, int32 row) const;

    // The clip rule: the part of `rect` inside clip and buffer, rounded outward to whole
    // pixels. Returns the address of its first pixel and the pixels from the end of one
    // covered row to the start of the next; null (and the empty rectangle) when nothing is
    // covered.
    uint8* ClipRect(const PRect& rect, PRect* clipped, int32* rowSkip) const;
    PRect ClipRect2(const PRect& rect, uint8** firstPixel, int32* rowSkip) const;

    // Blits place the source's clip top-left corner at rect's top-left corner. CopyRect
    // copies (mode other than 1) or blends (mode 1) and returns the copied area in source
    // coordinates; CopyRectAlpha always blends, with a global alpha 0-255.
    PRect CopyRect(const PBitmap& source, const PRect& rect, int32 mode);
    void CopyRectAlpha(const PBitmap& source, const PRect& rect, int32 alpha);
    // Paints `color` through a coverage surface (one byte per pixel).
    void BlendMask(const PBitmap& coverage, const PRect& rect, uint32 color);
    // The row kernel of the blits and of the window's final copy; strides in bytes. Copies
    // min(widths) x min(heights) pixels; nothing when alpha <= 0, a size is 0 or an address
    // is null. Alpha whose low byte is 0xFF means full alpha.
    static void BlitRows(bool blend, int32 alpha, const uint8* source, int32 sourceStride,
                         int32 sourceWidth, int32 sourceHeight, uint8* destination,
                         int32 destinationStride, int32 destinationWidth, int32 destinationHeight);

    // Rectangle fills in a DrawMode. FillRect returns the clipped rectangle.
    PRect FillRect(const PRect& rect, int32 mode, uint32 color);
    void FrameRect(const PRect& rect, int32 mode, uint32 color); // one-pixel outline
    // Diagonal stripes anchored at rect's top-left; density 0 draws every eighth x + y line,
    // 1 three of every sixteen. Modes 0 and 1 only.
    void FillRectPattern(const PRect& rect, int32 mode, uint32 color, uint8 density);

    // Anti-aliased shapes (PBitmapShapes.cpp); pixel (i, j) has its centre at (i + .5, j + .5).
    // Blended; the colour's alpha is not used. Thickness 1-5 (below 1 draws as 1).
    void DrawLine(float x1, float y1, float x2, float y2, uint32 color, int32 thickness);
    // A lit ball, blended; the colour's alpha is not used.
    void DrawShadedCircle(float cx, float cy, float radius, uint32 color);
    // A disc (negative ring width) or a ring in a DrawMode, over the bounding square. In
    // mode 0 the rest of the square becomes transparent black; mode 2 with colour 0 makes
    // an anti-aliased circular alpha mask. The gradient arguments colour rings only.
    void DrawCircle(float cx, float cy, float radius, float ringWidth, uint32 color, int32 mode,
                    int32 gradientKind = kCircleColorScaled, float gradientStart = 0,
                    uint32 startColor = 0, float gradientEnd = 0, uint32 endColor = 0);
    // A disc blended in the colours already on the surface: each row takes the colour of its
    // pixel at column cx (side >= 0) or cx - 1 (side < 0), black outside the buffer.
    void FillCircle(float cx, float cy, float radius, float side);
    // Vertical and horizontal gradients fill bands of rows or columns; any other direction
    // goes pixel by pixel. Blends when c1's alpha is below 255. Returns the clipped rect.
    PRect FillLinearGradient(const PRect& rect, PPoint p1, uint32 c1, PPoint p2, uint32 c2);
    // A rectangle with quarter-disc corners, in a DrawMode: a cross of three fills and one
    // clipped DrawCircle per corner. Edges and radius are meant to lie on whole pixels.
    void FillRoundRect(const PRect& rect, float radius, int32 mode, uint32 color);

    // Fields in this order; the draw walk and the window set `clip` and the origin.
    float x = 0; // drawing coordinates of the buffer's top-left corner
    float y = 0;
    int32 width = 0;
    int32 height = 0;
    PRect clip;              // no operation writes outside it
    int32 bytesPerPixel = 4; // 4 colour, 1 coverage
    uint8* pixels = nullptr; // height rows of width * bytesPerPixel bytes
    bool ownsPixels = false; // freed with the surface

private:
    struct PixelSpan;
    struct BlitSpan;
    bool CoverPixels(const PRect& rect, PixelSpan& span) const;
    bool FindBlitSpan(const PBitmap& source, const PRect& rect, BlitSpan& span) const;
    void ReleasePixels();
};

// Per-pixel kernels over colour pixels (any alignment). Count <= 0 does nothing.
void FillPixels(uint32* pixel, int32 count, uint32 argb);
void BlendPixels(uint32* pixel, int32 count, uint32 argb);
void BlendPixel(uint32* pixel, uint32 argb);

// The shared, never freed surface over an embedded uncompressed 32-bit TGA image of `size`
// bytes, made on first use; any thread. Null when the header is not such an image or the
// pixel data is shorter than the header says. The surface holds a copy of the pixels.
PBitmap* GetImageBitmap(const uint8* image, size_t size);

// Writes a colour surface (straight alpha) or a coverage surface (grey) as a PNG file.
// kFailed when the surface has no pixels or the file cannot be written.
int32 SaveBitmapPNG(const PBitmap& bitmap, const char* path);
