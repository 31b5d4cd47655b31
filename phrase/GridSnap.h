// GridSnap.h — snapping ticks to a grid (256 ticks per quarter note).
//
// Triplet grids (42, 85, 170) do not divide a beat evenly, so they snap against fixed integer
// positions inside each span; dotted grids (96, 192, 384, 768) and every other grid snap
// arithmetically. Pure functions; any thread. A grid of 0 or below leaves the tick as it is.
#pragma once

#include "framework/Types.h"

int32 SnapToGrid(int32 tick, int32 grid);      // the nearest grid position
int32 SnapToGridFloor(int32 tick, int32 grid); // the grid position at or below
int32 SnapToGridCeil(int32 tick, int32 grid);  // the grid position at or above
