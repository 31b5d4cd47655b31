// Grid snapping: triplet positions and their uneven thresholds, dotted grids, other grids,
// negative ticks and the extremes of the tick range.
#include "phrase/GridSnap.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Picks which of the three snapping functions Apply calls, so that one table can mix nearest,
// floor and ceiling cases.
enum class Snap { kNearest, kFloor, kCeil };

int32 Apply(Snap snap, int32 tick, int32 grid)
{
    switch (snap) {
    case Snap::kNearest:
        return SnapToGrid(tick, grid);
    case Snap::kFloor:
        return SnapToGridFloor(tick, grid);
    case Snap::kCeil:
        return SnapToGridCeil(tick, grid);
    }
    // Reached only by a value outside the three enumerators.
    return 0;
}

} // namespace

TEST(GridSnapTest, SnapsToTheGridPositions)
{
    // Grid 42 stands for the positions 0, 43, 85, 128, 171, 213 and 256, repeated every 256 ticks,
    // and not for multiples of 42. Tick 386 is 130 into its cycle, between the thresholds 105 and
    // 147, and so goes to 256 + 128. The thresholds are not exact midpoints: 189 goes up to 213
    // although 171 is nearer.
    const struct {
        Snap snap;
        int32 tick;
        int32 grid;
        int32 expected;
    } cases[] = {
        // Sixteenth triplets: thresholds 21, 63, 105, 147, 189, 235.
        {Snap::kNearest, 20, 42, 0},
        {Snap::kNearest, 21, 42, 43},
        {Snap::kNearest, 62, 42, 43},
        {Snap::kNearest, 63, 42, 85},
        {Snap::kNearest, 188, 42, 171},
        {Snap::kNearest, 189, 42, 213},
        {Snap::kNearest, 235, 42, 256},
        {Snap::kNearest, 256 + 130, 42, 256 + 128},
        // Eighth and quarter triplets.
        {Snap::kNearest, 41, 85, 0},
        {Snap::kNearest, 300, 85, 341},
        {Snap::kNearest, 214, 85, 256},
        {Snap::kNearest, 84, 170, 0},
        {Snap::kNearest, 300, 170, 340},
        {Snap::kNearest, 427, 170, 512},
        {Snap::kNearest, 1024 + 256, 170, 1024 + 340}, // 256 is past the second threshold
        // Dotted grids: halves go up.
        {Snap::kNearest, 48, 96, 96},
        {Snap::kNearest, 47, 96, 0},
        {Snap::kFloor, 200, 192, 192},
        {Snap::kCeil, 193, 192, 384},
        {Snap::kCeil, 384, 384, 384},
        {Snap::kFloor, 767, 768, 0},
        // Other grids.
        {Snap::kNearest, 100, 64, 128},
        {Snap::kNearest, 95, 64, 64},
        {Snap::kFloor, 255, 128, 128},
        {Snap::kCeil, 129, 128, 256},
        {Snap::kCeil, 128, 128, 128},
        // Triplet floors and ceilings.
        {Snap::kFloor, 42, 42, 0},
        {Snap::kFloor, 43, 42, 43},
        {Snap::kFloor, 255, 42, 213},
        {Snap::kFloor, 169, 85, 85},
        {Snap::kFloor, 511, 170, 340},
        {Snap::kCeil, 1, 42, 43},
        {Snap::kCeil, 214, 42, 256},
        {Snap::kCeil, 256, 85, 256},
        {Snap::kCeil, 171, 85, 256},
        {Snap::kCeil, 341, 170, 512},
        // Negative ticks: dotted grids round by floor division, as positive ticks do; the
        // triplet floor and ceiling and the other grids move toward zero.
        {Snap::kNearest, -10, 64, 0},
        {Snap::kNearest, -100, 85, -86},
        {Snap::kNearest, -1, 42, 0},
        {Snap::kNearest, -30720, 42, -30720},
        {Snap::kNearest, -50, 96, -96},
        {Snap::kFloor, -100, 85, 0},
        {Snap::kFloor, -100, 96, -192},
        {Snap::kCeil, -100, 96, -96},
        {Snap::kCeil, -100, 42, 43},
        {Snap::kFloor, -100, 64, -64},
        {Snap::kCeil, -100, 64, 0},
    };
    for (const auto& c : cases) {
        // A scoped enum has no stream output of its own, so the cast is needed.
        SCOPED_TRACE(::testing::Message() << int(c.snap) << " " << c.tick << " on " << c.grid);
        EXPECT_EQ(Apply(c.snap, c.tick, c.grid), c.expected);
    }
}

// Shifting a tick by 30720 must shift the snapped result by the same amount. That holds because
// 30720 is a multiple of the cycle of each grid listed: 256 for 42 and 85, 512 for 170, and the
// grid itself for the dotted ones.
TEST(GridSnapTest, NegativeTicksDownToThirtyWholeNotesSnapAsPositiveOnes)
{
    const int32 grids[] = {42, 85, 170, 96, 192, 384, 768};
    for (const int32 grid : grids) {
        // The step 37 shares no factor with those cycles, and the loop makes 831 steps, more than
        // the longest cycle of 768. So every offset within each cycle is tried.
        for (int32 tick = -30720; tick < 0; tick += 37) {
            SCOPED_TRACE(::testing::Message() << tick << " on " << grid);
            // The right side snaps a tick from 0 to 30710. For -100 on 85 that is 30620, which
            // snaps to 30634, and 30634 - 30720 = -86.
            EXPECT_EQ(SnapToGrid(tick, grid), SnapToGrid(tick + 30720, grid) - 30720);
        }
    }
}

TEST(GridSnapTest, NoGridAndExtremeTicksAreSafe)
{
    // A zero or negative grid means no snapping, and the tick comes back unchanged.
    const int32 grids[] = {0, -5};
    for (const int32 grid : grids) {
        EXPECT_EQ(SnapToGrid(123, grid), 123);
        EXPECT_EQ(SnapToGridFloor(123, grid), 123);
        EXPECT_EQ(SnapToGridCeil(123, grid), 123);
    }
    const int32 ticks[] = {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1};
    const int32 someGrids[] = {1, 42, 85, 170, 96, 768, 1000, INT_MAX};
    for (const int32 tick : ticks) {
        for (const int32 grid : someGrids) {
            SCOPED_TRACE(::testing::Message() << tick << " on " << grid);
            // The results are dropped on purpose: these calls only have to finish, without a crash
            // or a trap on signed overflow, when the next grid position lies beyond the int32
            // range.
            SnapToGrid(tick, grid);
            SnapToGridFloor(tick, grid);
            SnapToGridCeil(tick, grid);
        }
    }
    // The next multiple of 1000 is 2147484000 and the nearest multiple of 64 is 2147483648.
    // Neither fits an int32, so both results stop at INT_MAX, which is on neither grid.
    EXPECT_EQ(SnapToGridCeil(INT_MAX, 1000), INT_MAX);
    EXPECT_EQ(SnapToGrid(INT_MAX, 64), INT_MAX);
}
