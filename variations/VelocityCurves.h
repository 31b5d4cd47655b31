// VelocityCurves.h — the waves of "Velocity Generator" and the curve that bends them; pure
// single-precision arithmetic, any thread.
#pragma once

#include "framework/Types.h"

// The wave `function` (0 sine, 1 triangle, 2 sawtooth, 3 square, 4 a linear ramp over `length`
// ticks) at `tick`, in beats of 256 ticks; 0 for any other function.
float VelocityFunctionValue(int32 tick, int32 function, float frequency, float amplitude,
                            float phase, float offset, int32 length);
// Bends `value` by `linearity` (-1..1): above 0 it rises early, below 0 late; 0 leaves it.
float ApplyLinearityCurve(float value, float linearity);
