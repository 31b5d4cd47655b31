// AccentPatterns.h — the constant table of named accent patterns: where the notes of a pulse
// fall inside a span of ticks (256 per quarter note), how strongly each is weighted and with
// which velocity. The Rhythm Lab lays its rhythm rows from these patterns by name.
//
// The table is constant data, complete before any code runs; any thread may read it.
#pragma once

#include <array>

#include "framework/Types.h"

constexpr int32 kMaxAccentSteps = 16;
// The named rows, and the empty row behind them that ends the table.
constexpr int32 kAccentPatternCount = 33;

struct AccentStep {
    int32 tick = 0;             // inside the span
    float weightPercent = 0.0f; // 80 on the main pulses, 50 or 20 on weaker steps
    uint8 velocity = 0;         // 120 on every first step; 100, 90 or 80 on the others
};

struct AccentPattern {
    const char* name = ""; // unique in the table; "" ends it
    int32 length = 0;      // span in ticks; the pattern repeats every `length` ticks
    int32 stepCount = 0;   // valid entries of `steps`, 1 to 16
    std::array<AccentStep, kMaxAccentSteps> steps{}; // ascending ticks
};

// The rows in their fixed order, then the terminator (empty name, length 0, no steps).
// Readers walk rows while `length` is above 0.
extern const std::array<AccentPattern, kAccentPatternCount + 1> AccentPatternTable;

// The first row whose name equals `name` exactly (case-sensitive); the first row, "1/4",
// when none does or `name` is null.
const AccentPattern& FindAccentPattern(const char* name);
