// UICursor.h — the mouse cursors widgets switch between: the arrow and three resize shapes.
//
// The handles are process-wide and live as long as the module. A widget asks its window to
// show one, on the window's application thread; the window backend maps each shape to a
// cursor of its own system, the X11 cursor-font name given here for the X11 backend.
#pragma once

#include "framework/Types.h"

enum class UICursorShape : int32 {
    Arrow = 0,
    ResizeHorizontal = 1, // west-east, over vertical splitters and column edges
    ResizeVertical = 2,   // north-south
    Move = 3,             // all four directions
};

struct UICursor {
    UICursorShape shape;
    const char* x11Name; // the X11 cursor-font glyph name, e.g. "left_ptr"
};

constexpr int32 kCursorShapeCount = 4;

// The handle of a shape; any other value gives the arrow. Never null.
const UICursor* GetCursor(UICursorShape shape);
const UICursor* ArrowCursor();
const UICursor* ResizeHorizontalCursor();
const UICursor* ResizeVerticalCursor();
const UICursor* MoveCursor();
