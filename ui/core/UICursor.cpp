// The four cursor handles: constant records, so that they exist from the moment the module
// is loaded and may be handed between threads without any set-up or lock.
#include "ui/core/UICursor.h"

namespace {

constexpr UICursor kCursors[kCursorShapeCount] = {
    {UICursorShape::Arrow, "left_ptr"},
    {UICursorShape::ResizeHorizontal, "sb_h_double_arrow"},
    {UICursorShape::ResizeVertical, "sb_v_double_arrow"},
    {UICursorShape::Move, "fleur"},
};

} // namespace

const UICursor* GetCursor(UICursorShape shape)
{
    const int32 index = int32(shape);
    return index >= 0 && index < kCursorShapeCount ? &kCursors[index] : &kCursors[0];
}

const UICursor* ArrowCursor()
{
    return GetCursor(UICursorShape::Arrow);
}

const UICursor* ResizeHorizontalCursor()
{
    return GetCursor(UICursorShape::ResizeHorizontal);
}

const UICursor* ResizeVerticalCursor()
{
    return GetCursor(UICursorShape::ResizeVertical);
}

const UICursor* MoveCursor()
{
    return GetCursor(UICursorShape::Move);
}
