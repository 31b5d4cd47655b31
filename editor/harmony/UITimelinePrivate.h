// UITimelinePrivate.h — the arithmetic the timeline's files share: the rounding of its pixel
// positions and the tick conversions, kept in double precision and inside int32 so that a tiny
// zoom or a point far outside never overflows.
#pragma once

#include <algorithm>
#include <cmath>

#include "framework/Types.h"

namespace timeline {

// round(v) = floor(v + 0.5): halves go up, for negative values too.
inline double RoundHalfUp(double value)
{
    return std::floor(value + 0.5);
}

// Truncation towards zero into the int32 range; NaN gives 0.
inline int32 TruncateToInt32(double value)
{
    return value == value ? int32(std::clamp(value, -2147483648.0, 2147483647.0)) : 0;
}

// round(ticks x zoom / 256) in pixels.
inline double TicksToPixels(int64 ticks, double zoom)
{
    return RoundHalfUp(double(ticks) * zoom / 256.0);
}

// Division and remainder that round towards minus infinity (beats before tick 0 belong to
// bar 0, -1, ...).
inline int64 FloorDivide(int64 value, int64 divisor)
{
    const int64 quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

inline int64 FloorModulo(int64 value, int64 divisor)
{
    return value - FloorDivide(value, divisor) * divisor;
}

} // namespace timeline
