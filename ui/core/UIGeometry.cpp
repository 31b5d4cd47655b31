// The rectangle operations the element, layout and scrolling code build on. What is delicate
// is the empty rule: every empty result is the one canonical (0, 0, -1, -1), joining with an
// empty rectangle is empty, and invalid rectangles all compare equal, so callers can test
// "nothing to repaint" with one Differs call.
#include "ui/core/UIGeometry.h"

namespace {

constexpr PRect kEmptyRect{0, 0, -1, -1};

} // namespace

PRect& PRect::Set(float newLeft, float newTop, float newRight, float newBottom)
{
    left = newLeft;
    top = newTop;
    right = newRight;
    bottom = newBottom;
    return *this;
}

bool PRect::Contains(PPoint point) const
{
    return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
}

PRect PRect::CenterIn(const PRect& container)
{
    const float width = Width();
    const float height = Height();
    left = container.left + FloorCoordinate((container.Width() - width) * 0.5f);
    top = container.top + FloorCoordinate((container.Height() - height) * 0.5f);
    right = left + width;
    bottom = top + height;
    return *this;
}

PRect PRect::Intersect(const PRect& other) const
{
    if (!IsValid() || !other.IsValid())
        return kEmptyRect;
    if (!(right > other.left && left < other.right && bottom > other.top && top < other.bottom))
        return kEmptyRect;
    return PRect{left > other.left ? left : other.left, top > other.top ? top : other.top,
                 right < other.right ? right : other.right,
                 bottom < other.bottom ? bottom : other.bottom};
}

bool PRect::Differs(const PRect& other) const
{
    const bool valid = IsValid();
    if (valid != other.IsValid())
        return true;
    if (!valid)
        return false;
    return left != other.left || top != other.top || right != other.right || bottom != other.bottom;
}

PRect PRect::Join(const PRect& other) const
{
    if (!IsValid() || !other.IsValid())
        return kEmptyRect;
    return PRect{left < other.left ? left : other.left, top < other.top ? top : other.top,
                 right > other.right ? right : other.right,
                 bottom > other.bottom ? bottom : other.bottom};
}

float FloorCoordinate(float value)
{
    // Written as a range test that NaN fails, so NaN is kept as well.
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return value;
    const int32 truncated = int32(value);
    if (float(truncated) != value && value < 0)
        return float(truncated - 1);
    return float(truncated);
}

float NearestCoordinate(float value)
{
    return FloorCoordinate(value + 0.5f);
}
