// Grid snapping. Triplet grids snap against fixed positions inside a span of 256 (42, 85)
// or 512 ticks (170); the rounding thresholds of SnapToGrid are not the midpoints (63, not
// 64, and 189, not 192), which is how notes placed by earlier versions snap. Dotted grids
// round by floor division, so negative ticks snap as positive ones do; the triplet floor and
// ceiling and every other grid use the signed remainder, so negative ticks there move toward
// zero. Arithmetic runs in 64 bits and the result is clamped, so no tick overflows.
#include "phrase/GridSnap.h"

namespace {

struct TripletGrid {
    int32 grid;
    int32 span;
    int32 count; // positions, the span's end included
    int32 positions[7];
    int32 thresholds[6]; // SnapToGrid: r below thresholds[i] gives positions[i]
};

constexpr TripletGrid kTripletGrids[] = {
    {42, 256, 7, {0, 43, 85, 128, 171, 213, 256}, {21, 63, 105, 147, 189, 235}},
    {85, 256, 4, {0, 85, 170, 256}, {42, 128, 214}},
    {170, 512, 4, {0, 170, 340, 512}, {85, 256, 427}},
};

const TripletGrid* FindTripletGrid(int32 grid)
{
    for (const TripletGrid& triplet : kTripletGrids) {
        if (triplet.grid == grid)
            return &triplet;
    }
    return nullptr;
}

bool IsDottedGrid(int32 grid)
{
    return grid == 96 || grid == 192 || grid == 384 || grid == 768;
}

int64 FloorDivide(int64 value, int64 divisor)
{
    const int64 quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

int32 Clamp(int64 value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32(value));
}

} // namespace

int32 SnapToGrid(int32 tick, int32 grid)
{
    if (grid <= 0)
        return tick;
    const int64 t = tick;
    if (const TripletGrid* triplet = FindTripletGrid(grid)) {
        const int64 spanStart = FloorDivide(t, triplet->span) * triplet->span;
        const int64 r = t - spanStart;
        int32 i = 0;
        while (i < triplet->count - 1 && r >= triplet->thresholds[i])
            i++;
        return Clamp(spanStart + triplet->positions[i]);
    }
    if (IsDottedGrid(grid))
        return Clamp(FloorDivide(t + grid / 2, grid) * grid);
    const int64 shifted = t + grid / 2;
    return Clamp(shifted - shifted % grid);
}

int32 SnapToGridFloor(int32 tick, int32 grid)
{
    if (grid <= 0)
        return tick;
    const int64 t = tick;
    if (const TripletGrid* triplet = FindTripletGrid(grid)) {
        const int64 r = t % triplet->span;
        int32 i = 0;
        while (i + 1 < triplet->count - 1 && r >= triplet->positions[i + 1])
            i++;
        return Clamp(t - r + triplet->positions[i]);
    }
    if (IsDottedGrid(grid))
        return Clamp(FloorDivide(t, grid) * grid);
    return Clamp(t - t % grid);
}

int32 SnapToGridCeil(int32 tick, int32 grid)
{
    if (grid <= 0)
        return tick;
    const int64 t = tick;
    if (const TripletGrid* triplet = FindTripletGrid(grid)) {
        const int64 r = t % triplet->span;
        if (r == 0)
            return tick;
        int32 i = 1;
        while (i < triplet->count - 1 && r > triplet->positions[i])
            i++;
        return Clamp(t - r + triplet->positions[i]);
    }
    if (IsDottedGrid(grid))
        return Clamp(-FloorDivide(-t, grid) * grid);
    const int64 shifted = t + grid - 1;
    return Clamp(shifted - shifted % grid);
}
