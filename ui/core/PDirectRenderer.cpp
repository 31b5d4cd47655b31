// The anchored item renderer and the two primitives only it uses: the tab shape and the
// aliased one-pixel line.
//
// Delicate points. An anchor may name any of 126 items but the renderer has 32 slots, so a
// reference past the items held reads as an empty item at 0 (what an unused slot holds)
// rather than past the array. The aliased line clips its segment before stepping and checks
// every pixel against the buffer and the clip as well, so no coordinate, however far off or
// not a number, reaches memory outside the surface.
#include "ui/core/PDirectRenderer.h"

#include "ui/core/PBitmap.h"
#include "ui/core/PRichText.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr uint16 kModeMask = 0xC000;

int32 AnchorReference(uint16 code)
{
    return (code >> 7) & 0x7F;
}

int32 AnchorPercent(uint16 code)
{
    return code & 0x7F;
}

float Anchored(uint16 code, float offset, float lo, float hi)
{
    switch (code & kModeMask) {
    case kAnchorNear:
        return lo + offset;
    case kAnchorFar:
        return hi + offset;
    case kAnchorCenter:
        return std::floor((lo + hi) * 0.5f) + offset;
    default:
        return std::floor(lo + (hi - lo) * float(AnchorPercent(code)) * 0.01f) + offset;
    }
}

bool RefersToOwnFarEdge(uint16 code)
{
    return AnchorReference(code) == kAnchorSelf && (code & kModeMask) == kAnchorFar;
}

// The corner alphas of the tab shape's first four rows, outermost pixel first.
constexpr uint8 kTabCornerAlpha[4][4] = {
    {0x00, 0x28, 0xB2, 0xFF},
    {0x28, 0xF0, 0xFF, 0xFF},
    {0xB0, 0xFF, 0xFF, 0xFF},
    {0xF2, 0xFF, 0xFF, 0xFF},
};

// One stored pixel in drawing coordinates, through the surface's clip rule.
void StorePixel(PBitmap& surface, float x, float y, uint32 argb)
{
    surface.FillRect(PRect{x, y, x + 1, y + 1}, kDrawStore, argb);
}

// The pixels a one-pixel primitive may write: inside the buffer and overlapping the clip.
struct PixelBounds {
    int32 left, top, right, bottom; // buffer columns and rows, right and bottom excluded
};

int32 ClampToInt(float value, int32 low, int32 high)
{
    if (!(value == value))
        return low;
    if (value <= float(low))
        return low;
    if (value >= float(high))
        return high;
    return int32(value);
}

PixelBounds WritablePixels(const PBitmap& surface)
{
    PixelBounds bounds;
    bounds.left = ClampToInt(std::floor(surface.clip.left - surface.x), 0, surface.width);
    bounds.top = ClampToInt(std::floor(surface.clip.top - surface.y), 0, surface.height);
    bounds.right = ClampToInt(std::ceil(surface.clip.right - surface.x), 0, surface.width);
    bounds.bottom = ClampToInt(std::ceil(surface.clip.bottom - surface.y), 0, surface.height);
    return bounds;
}

// Clips the segment to the closed box; false when it misses. Straight segments are clipped
// by their coordinates alone; others by Liang-Barsky in double precision, and the results are
// clamped into the box, since with far-off end points even doubles lose the box's scale.
bool ClipSegment(const PRect& box, PPoint& a, PPoint& b)
{
    const auto clamp = [](float value, float low, float high) {
        return value < low ? low : value > high ? high : value;
    };
    if (a.x == b.x || a.y == b.y) {
        const bool vertical = a.x == b.x;
        const float fixed = vertical ? a.x : a.y;
        const float low = vertical ? box.left : box.top, high = vertical ? box.right : box.bottom;
        if (fixed < low || fixed > high)
            return false;
        float from = vertical ? a.y : a.x, to = vertical ? b.y : b.x;
        const float lowRun = vertical ? box.top : box.left;
        const float highRun = vertical ? box.bottom : box.right;
        if ((from < lowRun && to < lowRun) || (from > highRun && to > highRun))
            return false;
        from = clamp(from, lowRun, highRun);
        to = clamp(to, lowRun, highRun);
        a = vertical ? PPoint{fixed, from} : PPoint{from, fixed};
        b = vertical ? PPoint{fixed, to} : PPoint{to, fixed};
        return true;
    }
    double t0 = 0, t1 = 1;
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {double(a.x) - box.left, double(box.right) - a.x, double(a.y) - box.top,
                         double(box.bottom) - a.y};
    for (int32 k = 0; k < 4; ++k) {
        const double t = q[k] / p[k]; // p[k] is not 0: the segment is not straight
        if (p[k] < 0) {
            if (t > t1)
                return false;
            if (t > t0)
                t0 = t;
        } else {
            if (t < t0)
                return false;
            if (t < t1)
                t1 = t;
        }
    }
    const PPoint start{clamp(float(a.x + t0 * dx), box.left, box.right),
                       clamp(float(a.y + t0 * dy), box.top, box.bottom)};
    const PPoint end{clamp(float(a.x + t1 * dx), box.left, box.right),
                     clamp(float(a.y + t1 * dy), box.top, box.bottom)};
    a = start;
    b = end;
    return true;
}

void PlotAliased(PBitmap& surface, const PixelBounds& bounds, int32 column, int32 row, int32 mode,
                 uint32 color)
{
    if (column < bounds.left || column >= bounds.right || row < bounds.top || row >= bounds.bottom)
        return;
    uint8* pixel = surface.pixels + (size_t(row) * size_t(surface.width) + size_t(column)) * 4;
    if (mode == kDrawStore) {
        pixel[0] = uint8(color);
        pixel[1] = uint8(color >> 8);
        pixel[2] = uint8(color >> 16);
        pixel[3] = uint8(color >> 24);
        return;
    }
    const uint32 alpha = color >> 24;
    for (int32 channel = 0; channel < 3; ++channel) {
        const uint32 source = (color >> (8 * channel)) & 0xFF;
        pixel[channel] = uint8((source * alpha + pixel[channel] * (256 - alpha)) / 256);
    }
}

} // namespace

PDirectRenderer::~PDirectRenderer()
{
    for (int32 index = 0; index < fCount; ++index) {
        DirectItem& item = fItems[index];
        // The same object may sit in several items; delete it at its first and forget it
        // in the rest.
        for (int32 later = index + 1; later < fCount; ++later) {
            if (item.kind == kDirectText && fItems[later].text == item.text)
                fItems[later].text = nullptr;
            if (item.kind == kDirectImage && item.color1 != 0 && fItems[later].image == item.image)
                fItems[later].image = nullptr;
        }
        DeleteObjects(item);
    }
}

void PDirectRenderer::DeleteObjects(DirectItem& item)
{
    if (item.kind == kDirectText)
        delete item.text;
    if (item.kind == kDirectImage && item.color1 != 0)
        delete item.image; // its buffer goes with it when it owns its pixels
    item.text = nullptr;
    item.image = nullptr;
}

bool PDirectRenderer::AddItem(const DirectItem& item)
{
    if (fCount >= kMaxItems) {
        DirectItem ignored = item;
        DeleteObjects(ignored);
        return false;
    }
    fItems[fCount++] = item;
    return true;
}

DirectItem* PDirectRenderer::ItemAt(int32 index)
{
    return index >= 0 && index < fCount ? &fItems[index] : nullptr;
}

const DirectItem* PDirectRenderer::ItemAt(int32 index) const
{
    return index >= 0 && index < fCount ? &fItems[index] : nullptr;
}

void PDirectRenderer::SetFrame(const PRect& frame)
{
    const bool changed = frame.left != fFrame.left || frame.top != fFrame.top ||
                         frame.right != fFrame.right || frame.bottom != fFrame.bottom;
    fFrame = frame;
    if (changed)
        ResolveLayout();
}

float PDirectRenderer::ResolveX(uint16 code, float offset, const DirectItem& item) const
{
    const int32 reference = AnchorReference(code);
    float lo = 0, hi = 0;
    if (reference == kAnchorFrame) {
        lo = fFrame.left;
        hi = fFrame.right;
    } else if (reference == kAnchorSelf) {
        lo = item.left;
        hi = item.right;
    } else if (reference - 1 < fCount) {
        lo = fItems[reference - 1].left;
        hi = fItems[reference - 1].right;
    }
    return Anchored(code, offset, lo, hi);
}

float PDirectRenderer::ResolveY(uint16 code, float offset, const DirectItem& item) const
{
    const int32 reference = AnchorReference(code);
    float lo = 0, hi = 0;
    if (reference == kAnchorFrame) {
        lo = fFrame.top;
        hi = fFrame.bottom;
    } else if (reference == kAnchorSelf) {
        lo = item.top;
        hi = item.bottom;
    } else if (reference - 1 < fCount) {
        lo = fItems[reference - 1].top;
        hi = fItems[reference - 1].bottom;
    }
    return Anchored(code, offset, lo, hi);
}

void PDirectRenderer::ResolveLayout()
{
    for (int32 index = 0; index < fCount; ++index)
        ResolveItem(fItems[index]);
}

void PDirectRenderer::ResolveItem(DirectItem& item)
{
    // An edge anchored to the item's own far edge waits for that edge.
    if (RefersToOwnFarEdge(item.leftCode)) {
        item.right = ResolveX(item.rightCode, item.rightOffset, item);
        item.left = ResolveX(item.leftCode, item.leftOffset, item);
    } else {
        item.left = ResolveX(item.leftCode, item.leftOffset, item);
        item.right = ResolveX(item.rightCode, item.rightOffset, item);
    }
    if (RefersToOwnFarEdge(item.topCode)) {
        item.bottom = ResolveY(item.bottomCode, item.bottomOffset, item);
        item.top = ResolveY(item.topCode, item.topOffset, item);
    } else {
        item.top = ResolveY(item.topCode, item.topOffset, item);
        item.bottom = ResolveY(item.bottomCode, item.bottomOffset, item);
    }

    // Texts and images take their own size; a centre anchor centres them on that point.
    const auto sizeFromContent = [&item](float width, float height, float centreWidth,
                                         float centreHeight) {
        if ((item.leftCode & kModeMask) == kAnchorCenter)
            item.left -= std::floor(centreWidth * 0.5f);
        if ((item.topCode & kModeMask) == kAnchorCenter)
            item.top -= std::floor(centreHeight * 0.5f);
        item.right = item.left + width;
        item.bottom = item.top + height;
    };

    switch (item.kind) {
    case kDirectPoint:
        item.right = item.left;
        item.bottom = item.top;
        break;
    case kDirectText:
        if (item.text != nullptr) {
            int32 width = 0, height = 0;
            item.text->GetSize(&width, &height);
            sizeFromContent(float(width), float(height), float(width), float(height));
        }
        break;
    case kDirectImage:
        if (item.image != nullptr) {
            sizeFromContent(float(item.image->width), float(item.image->height),
                            item.image->clip.Width(), item.image->clip.Height());
        }
        break;
    case kDirectGradient:
        if (RefersToOwnFarEdge(item.p1XCode)) {
            item.p2.x = ResolveX(item.p2XCode, item.p2XOffset, item);
            item.p1.x = ResolveX(item.p1XCode, item.p1XOffset, item);
        } else {
            item.p1.x = ResolveX(item.p1XCode, item.p1XOffset, item);
            item.p2.x = ResolveX(item.p2XCode, item.p2XOffset, item);
        }
        if (RefersToOwnFarEdge(item.p1YCode)) {
            item.p2.y = ResolveY(item.p2YCode, item.p2YOffset, item);
            item.p1.y = ResolveY(item.p1YCode, item.p1YOffset, item);
        } else {
            item.p1.y = ResolveY(item.p1YCode, item.p1YOffset, item);
            item.p2.y = ResolveY(item.p2YCode, item.p2YOffset, item);
        }
        break;
    default:
        break;
    }
}

PRect PDirectRenderer::Render(PBitmap* surface)
{
    if (surface == nullptr)
        return PRect();
    for (int32 index = 0; index < fCount; ++index) {
        DirectItem& item = fItems[index];
        const float l = item.left, t = item.top, r = item.right, b = item.bottom;
        const int32 mode = item.mode;
        switch (item.kind) {
        case kDirectPoint:
            surface->FillRect(PRect{l, t, l + 1, t + 1}, mode, item.color1);
            break;
        case kDirectHorizontalLine:
            surface->FillRect(PRect{l, t, r, t + 1}, mode, item.color1);
            break;
        case kDirectVerticalLine:
            surface->FillRect(PRect{l, t, l + 1, b}, mode, item.color1);
            break;
        case kDirectLine:
            DrawLineAliased(*surface, surface->clip, PPoint{l, t}, PPoint{r, b}, mode, item.color1);
            break;
        case kDirectOutline:
            surface->FillRect(PRect{l, t, r, t + 1}, mode, item.color1);
            surface->FillRect(PRect{l, b - 1, r, b}, mode, item.color1);
            surface->FillRect(PRect{l, t, l + 1, b}, mode, item.color1);
            surface->FillRect(PRect{r - 1, t, r, b}, mode, item.color1);
            break;
        case kDirectFill:
            surface->FillRect(PRect{l, t, r, b}, mode, item.color1);
            break;
        case kDirectText:
            if (item.text != nullptr) {
                item.text->SetColor(item.color1);
                const PPoint origin{l, t};
                item.text->Draw(surface, &origin);
            }
            break;
        case kDirectGradient:
            surface->FillLinearGradient(PRect{l, t, r, b}, item.p1, item.color1, item.p2,
                                        item.color2);
            break;
        case kDirectImage:
            if (item.image != nullptr) {
                surface->CopyRect(
                    *item.image,
                    PRect{l, t, l + item.image->clip.Width(), t + item.image->clip.Height()}, mode);
            }
            break;
        case kDirectFrame:
            surface->FillRect(PRect{l + 1, t, r - 1, t + 1}, mode, item.color1);
            surface->FillRect(PRect{r - 1, t + 1, r, b - 1}, mode, item.color2);
            surface->FillRect(PRect{l + 1, b - 1, r - 1, b}, mode, item.color3);
            surface->FillRect(PRect{l, t + 1, l + 1, b - 1}, mode, item.color4);
            break;
        case kDirectCorners:
            surface->FillRect(PRect{l, t, l + 1, t + 1}, mode, item.color1);
            surface->FillRect(PRect{r - 1, t, r, t + 1}, mode, item.color2);
            surface->FillRect(PRect{r - 1, b - 1, r, b}, mode, item.color3);
            surface->FillRect(PRect{l, b - 1, l + 1, b}, mode, item.color4);
            break;
        case kDirectTabShape:
            FillTabShape(*surface, l, t, r, b, item.color1, item.color2, mode);
            break;
        default: // 7 and unknown kinds draw nothing
            break;
        }
    }
    return surface->clip;
}

void FillTabShape(PBitmap& surface, float left, float top, float right, float bottom,
                  uint32 topColor, uint32 bottomColor, int32 mode)
{
    const float height = bottom - top;
    if (!(height >= 1) || !(height < 2147483520.0f))
        return;
    const int32 rows = int32(height);
    // 16.16 fixed point per channel, red, green, blue.
    int64 running[3], step[3];
    for (int32 channel = 0; channel < 3; ++channel) {
        const int32 shift = 16 - 8 * channel;
        const int32 from = int32((topColor >> shift) & 0xFF);
        const int32 to = int32((bottomColor >> shift) & 0xFF);
        running[channel] = int64(from) * 65536;
        step[channel] = (int64(to - from) * 65536) / rows;
    }
    // Only the rows that can meet the clip are walked: a shape far taller than the surface
    // costs no more than one that fits.
    const double clipFirst = std::floor(double(surface.clip.top) - top) - 1;
    const double clipLast = std::ceil(double(surface.clip.bottom) - top) + 1;
    const int32 first = clipFirst > 0 ? (clipFirst < rows ? int32(clipFirst) : rows) : 0;
    const int32 last = clipLast < rows ? (clipLast > 0 ? int32(clipLast) : 0) : rows;
    for (int32 channel = 0; channel < 3; ++channel)
        running[channel] += step[channel] * first;

    const float leftColumn = std::floor(left);
    const float rightColumn = std::floor(right);
    for (int32 row = first; row < last; ++row) {
        const float y = float(double(top) + row);
        const uint32 rgb = uint32(running[0] / 65536) << 16 | uint32(running[1] / 65536) << 8 |
                           uint32(running[2] / 65536);
        const uint32 opaque = 0xFF000000 | rgb;
        if (row < 4) {
            const float pixelRow = std::floor(y);
            for (int32 k = 0; k < 4; ++k) {
                const uint32 argb = uint32(kTabCornerAlpha[row][k]) << 24 | rgb;
                StorePixel(surface, leftColumn + float(k), pixelRow, argb);
                StorePixel(surface, rightColumn - 1 - float(k), pixelRow, argb);
            }
            surface.FillRect(PRect{std::floor(left + 4), y, std::ceil(right - 4), y + 1}, mode,
                             opaque);
        } else {
            surface.FillRect(PRect{leftColumn, y, std::ceil(right), y + 1}, mode, opaque);
        }
        for (int32 channel = 0; channel < 3; ++channel)
            running[channel] += step[channel];
    }
}

void DrawLineAliased(PBitmap& surface, const PRect& clipRect, PPoint p1, PPoint p2, int32 mode,
                     uint32 color)
{
    if ((mode != kDrawStore && mode != kDrawBlend) || surface.pixels == nullptr ||
        surface.bytesPerPixel != 4)
        return;
    // The drawing rectangle: the given one and the clip, each widened by half a pixel, inside
    // the buffer; the segment may reach up to one pixel short of its right and bottom edges.
    const PRect given{clipRect.left - 0.5f, clipRect.top - 0.5f, clipRect.right + 0.5f,
                      clipRect.bottom + 0.5f};
    const PRect clip{surface.clip.left - 0.5f, surface.clip.top - 0.5f, surface.clip.right + 0.5f,
                     surface.clip.bottom + 0.5f};
    const PRect area = given.Intersect(surface.Frame()).Intersect(clip);
    if (!area.IsValid())
        return;
    const PRect box{area.left, area.top, area.right - 1, area.bottom - 1};
    if (!box.IsValid() || !(p1.x == p1.x) || !(p1.y == p1.y) || !(p2.x == p2.x) || !(p2.y == p2.y))
        return;
    constexpr float kStraight = 1.0f / 4096;
    if (std::fabs(p2.x - p1.x) <= kStraight)
        p2.x = p1.x;
    if (std::fabs(p2.y - p1.y) <= kStraight)
        p2.y = p1.y;
    if (!ClipSegment(box, p1, p2))
        return;

    // Buffer coordinates in 1/1024 of a pixel, ordered by increasing x.
    // The clipped points lie inside the buffer, so the values are small and not negative;
    // 64 bits only because a buffer may be wider than 2^21 pixels.
    int64 x1 = int64((p1.x - surface.x) * 1024), y1 = int64((p1.y - surface.y) * 1024);
    int64 x2 = int64((p2.x - surface.x) * 1024), y2 = int64((p2.y - surface.y) * 1024);
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const PixelBounds bounds = WritablePixels(surface);
    int32 column = int32(x1 >> 10), row = int32(y1 >> 10);
    const int32 lastColumn = int32(x2 >> 10), lastRow = int32(y2 >> 10);
    const int32 dx = lastColumn - column;
    const int32 dy = std::abs(lastRow - row);
    const int32 rowStep = lastRow >= row ? 1 : -1;

    if (dx == 0) { // vertical
        for (int32 k = 0; k <= dy; ++k, row += rowStep)
            PlotAliased(surface, bounds, column, row, mode, color);
    } else if (dy == 0) { // horizontal
        for (; column <= lastColumn; ++column)
            PlotAliased(surface, bounds, column, row, mode, color);
    } else if (dx == dy) { // 45 degrees
        for (int32 k = 0; k <= dx; ++k, ++column, row += rowStep)
            PlotAliased(surface, bounds, column, row, mode, color);
    } else if (dx > dy) { // mostly horizontal: the midpoint decides when to step a row
        int32 decision = 2 * dy - dx;
        for (int32 k = 0; k <= dx; ++k, ++column) {
            PlotAliased(surface, bounds, column, row, mode, color);
            if (decision > 0) {
                row += rowStep;
                decision -= 2 * dx;
            }
            decision += 2 * dy;
        }
    } else { // mostly vertical
        int32 decision = 2 * dx - dy;
        for (int32 k = 0; k <= dy; ++k, row += rowStep) {
            PlotAliased(surface, bounds, column, row, mode, color);
            if (decision > 0) {
                ++column;
                decision -= 2 * dy;
            }
            decision += 2 * dx;
        }
    }
}
