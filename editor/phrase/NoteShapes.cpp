// The note shapes, painted row by row with opaque fills. The shaped ends start their first
// row short of the right edge by half the height (less a quarter for the notches), widen by
// a pixel per row while the vertical middle lies below the row and, for the narrowing and
// the notched end, narrow again once it lies above; every row is cut at the right edge, so a
// wide start simply runs into it. The middle is (top + bottom) / 2 unrounded, which keeps
// odd heights symmetric about their middle row.
#include "editor/phrase/NoteShapes.h"

#include <algorithm>
#include <cmath>

#include "editor/phrase/PhraseEditorPrivate.h"
#include "ui/core/PBitmap.h"

using namespace phrase_editor;

namespace {

struct Edges {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

Edges EdgesOf(const PRect& rect)
{
    return Edges{FloorToInt32(rect.left), FloorToInt32(rect.top), FloorToInt32(rect.right),
                 FloorToInt32(rect.bottom)};
}

void Span(PBitmap* target, int32 left, int32 top, int32 right, int32 bottom, uint32 color)
{
    FillOpaque(target, float(left), float(top), float(right), float(bottom), color);
}

uint32 OutlineOf(uint32 fill, uint32 outline)
{
    return outline != 0 ? outline : fill;
}

// The bottom and left edges: the outline darkened when it is the fill itself.
uint32 ShadowOf(uint32 fill, uint32 outline)
{
    if (outline != fill)
        return outline;
    uint32 result = outline & 0xFF000000;
    for (int32 shift = 0; shift <= 16; shift += 8) {
        const int32 c = int32((outline >> shift) & 0xFF);
        result |= uint32(c - c * 80 / 256) << shift;
    }
    return result;
}

enum class End { kNarrowing, kNotched, kNotchedTop };

void PaintShapedEnd(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline, End end)
{
    if (target == nullptr)
        return;
    const Edges e = EdgesOf(rect);
    const uint32 o = OutlineOf(fill, outline);
    const uint32 d = ShadowOf(fill, o);
    const int32 height = e.bottom - e.top;
    const int32 half = height / 2;
    const int32 quarter = height / 4;
    int32 width = end == End::kNarrowing ? std::max(e.right - e.left - half, 1)
                                         : std::max(e.right - e.left - half + quarter, 1);
    const double middle = (double(e.top) + e.bottom) / 2;
    const auto rowEnd = [&] { return std::min(e.left + width, e.right); };
    const auto step = [&](int32 y) {
        if (middle > y)
            width++;
        else if (middle < y && end != End::kNotchedTop)
            width = std::max(width - 1, 1);
    };

    Span(target, e.left, e.top, rowEnd(), e.top + 1, o);
    for (int32 y = e.top + 1; y <= e.bottom - 2; y++) {
        step(y);
        const int32 inner = std::min(e.right - 1, e.left + width - 1);
        Span(target, e.left, y, e.left + 1, y + 1, o);
        Span(target, e.left + 1, y, inner, y + 1, fill);
        Span(target, inner, y, rowEnd(), y + 1, o);
    }
    if (e.bottom - 1 > e.top)
        step(e.bottom - 1);
    Span(target, e.left, e.bottom - 1, rowEnd(), e.bottom, d);
    Span(target, e.left, e.top, e.left + 1, e.bottom, d);
}

} // namespace

void PaintNoteRectangle(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline)
{
    if (target == nullptr)
        return;
    const Edges e = EdgesOf(rect);
    const uint32 o = OutlineOf(fill, outline);
    const uint32 d = ShadowOf(fill, o);
    Span(target, e.left, e.top + 1, e.right, e.bottom - 1, fill);
    Span(target, e.left + 1, e.top, e.right, e.top + 1, o);
    Span(target, e.right, e.top + 1, e.right + 1, e.bottom - 1, o);
    Span(target, e.left + 1, e.bottom - 1, e.right, e.bottom, d);
    Span(target, e.left, e.top + 1, e.left + 1, e.bottom - 1, d);
}

void PaintNoteNarrowingEnd(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline)
{
    PaintShapedEnd(target, rect, fill, outline, End::kNarrowing);
}

void PaintNoteNotchedEnd(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline)
{
    PaintShapedEnd(target, rect, fill, outline, End::kNotched);
}

void PaintNoteNotchedTop(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline)
{
    PaintShapedEnd(target, rect, fill, outline, End::kNotchedTop);
}

bool PaintNoteShape(int32 shape, PBitmap* target, const PRect& rect, uint32 fill,
                    uint32 outline)
{
    switch (shape) {
    case 0:
        PaintNoteRectangle(target, rect, fill, outline);
        return true;
    case 1:
        PaintNoteNarrowingEnd(target, rect, fill, outline);
        return true;
    case 2:
        PaintNoteNotchedEnd(target, rect, fill, outline);
        return true;
    case 3:
        PaintNoteNotchedTop(target, rect, fill, outline);
        return true;
    default:
        return false;
    }
}
