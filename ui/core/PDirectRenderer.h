// PDirectRenderer.h — a small retained drawing: up to 31 items (points, lines, rectangles,
// frames, gradients, texts, images, a tab shape) placed by anchor codes relative to the
// renderer's frame or to earlier items, resolved once per frame change and then rendered.
//
// An anchor code is 16 bits:
//   bits 0-6    a percentage 0-127 (mode 11 only)
//   bits 7-13   the reference: 0 the renderer's frame, 127 the item itself (its edges on that
//               axis as resolved so far), n (1-126) item n - 1
//   bits 14-15  the mode: 00 the reference's near edge (left or top), 10 (0x8000) its far
//               edge, 01 (0x4000) its centre, 11 (0xC000) the percentage from near to far
// and the item's offset for that edge is added to the anchored position.
//
// Threads: a renderer belongs to one widget and is used on its window's thread.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class PBitmap;
class PRichText;

// Anchor modes, references and a helper that packs them.
constexpr uint16 kAnchorNear = 0x0000;
constexpr uint16 kAnchorCenter = 0x4000;
constexpr uint16 kAnchorFar = 0x8000;
constexpr uint16 kAnchorPercent = 0xC000;
constexpr int32 kAnchorFrame = 0;
constexpr int32 kAnchorSelf = 127;
constexpr int32 AnchorItem(int32 index) // the reference that names the item at `index`
{
    return index + 1;
}
constexpr uint16 AnchorCode(uint16 mode, int32 reference, int32 percent = 0)
{
    return uint16(mode | (reference & 0x7F) << 7 | (percent & 0x7F));
}

// Item kinds; what Render draws for each is at its definition in PDirectRenderer.cpp.
enum DirectItemKind : int32 {
    kDirectPoint = 0,
    kDirectHorizontalLine = 1,
    kDirectVerticalLine = 2,
    kDirectLine = 3, // aliased, from (left, top) to (right, bottom)
    kDirectOutline = 4,
    kDirectFill = 5,
    kDirectText = 6, // a PRichText, sized by its text
    kDirectNothing = 7,
    kDirectGradient = 8,  // linear from point 1 in colour 1 to point 2 in colour 2
    kDirectImage = 9,     // a PBitmap, sized by the image
    kDirectFrame = 10,    // four sides without the corner pixels, one colour each
    kDirectCorners = 11,  // the four corner pixels, one colour each
    kDirectTabShape = 12, // FillTabShape from colour 1 (top) to colour 2 (bottom)
};

struct DirectItem {
    int32 kind = kDirectNothing;
    uint16 leftCode = 0, topCode = 0, rightCode = 0, bottomCode = 0;
    float leftOffset = 0, topOffset = 0, rightOffset = 0, bottomOffset = 0;
    float left = 0, top = 0, right = 0, bottom = 0; // resolved by ResolveLayout
    // By kind; for an image colour 1 is instead a flag: non-zero when the item owns it.
    uint32 color1 = 0, color2 = 0, color3 = 0, color4 = 0;
    int32 mode = 0;                                            // the DrawMode of the fills
    uint16 p1XCode = 0, p1YCode = 0, p2XCode = 0, p2YCode = 0; // gradient points
    float p1XOffset = 0, p1YOffset = 0, p2XOffset = 0, p2YOffset = 0;
    PPoint p1, p2;             // resolved gradient points
    PRichText* text = nullptr; // kind 6; owned by the renderer
    PBitmap* image = nullptr;  // kind 9; owned when color1 is non-zero
};

class PDirectRenderer {
public:
    static constexpr int32 kSlots = 32;
    static constexpr int32 kMaxItems = 31; // one slot always stays free

    PDirectRenderer() = default; // no items, frame {0, 0, -1, -1}
    virtual ~PDirectRenderer();  // deletes the texts and the owned images, each once
    PDirectRenderer(const PDirectRenderer&) = delete;
    PDirectRenderer& operator=(const PDirectRenderer&) = delete;

    // Appends a copy of `item` while fewer than kMaxItems are held; false when it is
    // ignored. Either way the renderer takes over the item's text and owned image (an
    // ignored item's are deleted at once).
    bool AddItem(const DirectItem& item);
    int32 CountItems() const { return fCount; }
    DirectItem* ItemAt(int32 index); // null outside the items held
    const DirectItem* ItemAt(int32 index) const;

    // Stores the frame and resolves the items again when any of its edges changed.
    void SetFrame(const PRect& frame);
    const PRect& Frame() const { return fFrame; }

    // Resolves every item's edges (and gradient points) in slot order.
    void ResolveLayout();
    // Draws the items in slot order; returns the surface's clip rectangle.
    PRect Render(PBitmap* surface);

private:
    float ResolveX(uint16 code, float offset, const DirectItem& item) const;
    float ResolveY(uint16 code, float offset, const DirectItem& item) const;
    void ResolveItem(DirectItem& item);
    static void DeleteObjects(DirectItem& item);

    int32 fCount = 0;
    DirectItem fItems[kSlots];
    PRect fFrame;
};

// The body of a tab: rows from `topColor` to `bottomColor` (opaque, interpolated in 16.16
// steps per channel), with the top corners rounded by fixed alphas in the first four rows;
// the rest of each row is filled in `mode`. Nothing when it is less than one row tall.
void FillTabShape(PBitmap& surface, float left, float top, float right, float bottom,
                  uint32 topColor, uint32 bottomColor, int32 mode);

// A one-pixel line without anti-aliasing from p1 to p2 inside `clipRect` and the surface's
// clip. Mode 0 stores the colour, mode 1 blends R, G, B by its alpha and keeps the pixel's
// alpha; other modes draw nothing.
void DrawLineAliased(PBitmap& surface, const PRect& clipRect, PPoint p1, PPoint p2, int32 mode,
                     uint32 color);
