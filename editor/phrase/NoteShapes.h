// NoteShapes.h — the four shapes a note of the phrase editor is painted in, chosen for every
// note by the "noteshp" preference (PhraseEditorPreferences.h).
//
// Each paints the note rectangle (left, top, right, bottom; right and bottom exclusive) with
// a fill colour and an outline colour in opaque whole-pixel rows, clipped to the target's
// clip. An outline of 0 means the fill colour; the bottom and left edges are then drawn
// darker (each channel less c x 80 / 256), otherwise in the outline colour itself.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class PBitmap;

// 0 "Rectangle": the fill inside a one-pixel edge; the two left corner pixels stay as they
// were, and the right edge lies on the column at `right`.
void PaintNoteRectangle(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline);
// 1 "Rectangle with narrowing end": the right end runs to a point at the vertical middle.
void PaintNoteNarrowingEnd(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline);
// 2 "Rectangle with notched end": both right corners cut at 45 degrees.
void PaintNoteNotchedEnd(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline);
// 3 "Rectangle with notched end at the top": the top right corner cut.
void PaintNoteNotchedTop(PBitmap* target, const PRect& rect, uint32 fill, uint32 outline);
// The shape of a "noteshp" value; false (nothing painted) for a value outside 0..3.
bool PaintNoteShape(int32 shape, PBitmap* target, const PRect& rect, uint32 fill,
                    uint32 outline);
