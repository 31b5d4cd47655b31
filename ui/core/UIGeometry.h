// UIGeometry.h — points, rectangles and the two roundings of the user interface.
//
// Coordinates are float pixels of the window's drawing surface, x to the right and y down.
// Element frames are kept in these window coordinates, never relative to a parent.
#pragma once

#include "framework/Types.h"

struct PPoint {
    float x = 0;
    float y = 0;
};

// A rectangle is valid when left <= right and top <= bottom (zero extent allowed). Every
// operation whose result is empty gives exactly the canonical empty rectangle (0, 0, -1, -1),
// which is also what a default-built rectangle holds.
struct PRect {
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;

    PRect& Set(float newLeft, float newTop, float newRight, float newBottom);

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    bool IsValid() const { return left <= right && top <= bottom; }
    // Left and top edges are inside, right and bottom edges outside.
    bool Contains(PPoint point) const;

    // Moves this rectangle to the middle of the container (floored) and returns a copy.
    PRect CenterIn(const PRect& container);
    // Overlap with positive extent on both axes, else empty: touching edges do not intersect.
    PRect Intersect(const PRect& other) const;
    // All invalid rectangles are equal to one another; valid ones compare exactly.
    bool Differs(const PRect& other) const;
    // Bounding rectangle; empty when either side is invalid (it does not return the other).
    PRect Join(const PRect& other) const;
};

// Floor toward minus infinity in single precision; values outside the int32 range and NaN
// come back unchanged. Layout positions use it.
float FloorCoordinate(float value);
// FloorCoordinate(value + 0.5): what moves, resizes and scroll offsets are rounded with.
float NearestCoordinate(float value);
