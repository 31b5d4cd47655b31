// UICursor.h — the mouse pointers of the interface: the system's arrow, resize, move and wait
// pointers and six tool pointers of our own (pencil, closed hand, eraser, scissors, marker,
// play), and the one way the system changes the pointer of a window.
//
// The handles are process-wide and live as long as the module: the standard ones are
// constant records; the own ones are built the first time their shape is asked for (once
// per process, whichever thread asks first) from 32 x 32 images in the uncompressed TGA
// layout. A window's platform backend maps a handle to a pointer of its own system: the
// X11 cursor-font name for the standard shapes, the mask and colour bitmaps for ours.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/Types.h"

class UIWindowBase;

enum class UICursorShape : int32 {
    Arrow = 0,
    ResizeHorizontal = 1, // west-east, over vertical splitters and column edges
    ResizeVertical = 2,   // north-south
    Move = 3,             // all four directions
};

// The shapes SetTo takes; any value not listed behaves like CursorUnchanged.
enum CursorShape : int32 {
    CursorArrow = 0,
    CursorSizeWE = 1,
    CursorSizeNS = 2,
    CursorSizeAll = 3,
    CursorPencil = 4, // own: tip at the lower left, hot spot (0, 30)
    CursorWait = 5,
    CursorGrab = 6,      // own: a closed hand, (16, 16)
    CursorEraser = 7,    // own: (8, 24)
    CursorUnchanged = 8, // recorded; the system pointer stays as it is
    CursorScissors = 9,  // own: (16, 8)
    CursorMarker = 10,   // own: tip at the upper left, (4, 4)
    CursorPlay = 11,     // own: a triangle pointing right, (16, 16)
};
constexpr int32 kCursorShapeValues = 12;

// The two bitmaps of a pointer, as CreateCursorBitmaps builds them from an image: a mask
// pixel is 0x000000 where the pointer has a pixel (alpha not 0) and 0xFFFFFF where it is
// transparent; a colour pixel is the image pixel's red, green and blue as 0x00BBGGRR there,
// and 0 elsewhere. Rows from the top.
struct UICursorBitmaps {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint32> mask;
    std::vector<uint32> color;
};

// One pointer handle. Never changes once made; may be handed between threads freely.
struct UICursor {
    UICursorShape shape;
    const char* x11Name; // the X11 cursor-font glyph name, e.g. "left_ptr"; null for own ones
    int32 hotX = 0;      // own pointers only
    int32 hotY = 0;
    const UICursorBitmaps* bitmaps = nullptr; // own pointers only

    // Any thread. The window's saved shape takes the current one, the current shape becomes
    // `shape`, and the pointer, when the shape has one, is shown on the window through its
    // application thread. Without a window the shape is only recorded.
    static void SetTo(CursorShape shape, UIWindowBase* window);
    // Any thread: SetTo(the window's saved shape, window).
    static void Restore(UIWindowBase* window);
    static CursorShape CurrentShape();
    // The handle of a shape, own pointers built on first use; null for 8 and other values.
    static const UICursor* ForShape(CursorShape shape);
    // Reads an image in the TGA layout (18-byte header, width and height little-endian at 12
    // and 14, 32-bit pixels 0xAARRGGBB from 18, rows from the top). False, with `out`
    // untouched, for a null image or one whose pixels do not fit in `size` bytes.
    static bool CreateCursorBitmaps(const uint8* image, size_t size, UICursorBitmaps* out);
    // The TGA-layout image of an own pointer (32 x 32); null for the other shapes.
    static const std::vector<uint8>* OwnImage(CursorShape shape);
    static int32 BuiltOwnPointers(); // for tests: how many own handles exist
};

constexpr int32 kCursorShapeCount = 4;

// The handle of a standard shape; any other value gives the arrow. Never null.
const UICursor* GetCursor(UICursorShape shape);
const UICursor* ArrowCursor();
const UICursor* ResizeHorizontalCursor();
const UICursor* ResizeVerticalCursor();
const UICursor* MoveCursor();
