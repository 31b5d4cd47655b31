// The accent pattern table. Rows are built at compile time from their steps, so the table is
// constant-initialized and no start-up order matters. The "n in m" rows spread n notes evenly
// over the span, each at k × length / n rounded down; the triplet rows instead take whole
// multiples of the rounded-down third (340, not 341, in "1/4T"), as stored phrases were laid.

#include "music/AccentPatterns.h"

#include <cstring>
#include <initializer_list>

namespace {

struct StepEntry {
    int32 tick;
    float weight;
    uint8 velocity;
};

constexpr AccentPattern Row(const char* name, int32 length, std::initializer_list<StepEntry> steps)
{
    AccentPattern row;
    row.name = name;
    row.length = length;
    for (const StepEntry& step : steps) {
        row.steps[size_t(row.stepCount)] = AccentStep{step.tick, step.weight, step.velocity};
        row.stepCount++;
    }
    return row;
}

// Sixteenth notes over `length` ticks: the bar's first note strongest, the other quarters
// next, the eighths weaker, the sixteenths weakest.
constexpr AccentPattern SixteenthsRow(const char* name, int32 length)
{
    AccentPattern row;
    row.name = name;
    row.length = length;
    for (int32 tick = 0; tick < length; tick += 64) {
        AccentStep step{tick, 20.0f, 80};
        if (tick == 0)
            step = AccentStep{tick, 80.0f, 120};
        else if (tick % 256 == 0)
            step = AccentStep{tick, 80.0f, 100};
        else if (tick % 128 == 0)
            step = AccentStep{tick, 50.0f, 90};
        row.steps[size_t(row.stepCount)] = step;
        row.stepCount++;
    }
    return row;
}

// `count` even notes over `length` ticks, all at the main weight and velocity.
constexpr AccentPattern EvenRow(const char* name, int32 length, int32 count)
{
    AccentPattern row;
    row.name = name;
    row.length = length;
    row.stepCount = count;
    for (int32 k = 0; k < count; k++)
        row.steps[size_t(k)] = AccentStep{k * length / count, 80.0f, 120};
    return row;
}

} // namespace

// clang-format off
constinit const std::array<AccentPattern, kAccentPatternCount + 1> AccentPatternTable = {
    Row("1/4", 256, {{0, 80, 120}}),
    Row("1/4 accented in 4/4", 1024,
        {{0, 80, 120}, {256, 80, 100}, {512, 80, 100}, {768, 80, 100}}),
    Row("1/4 accented in 3/4", 768, {{0, 80, 120}, {256, 80, 100}, {512, 80, 100}}),
    Row("1/4 and 1/8", 256, {{0, 80, 120}, {128, 50, 100}}),
    Row("1/4 and 1/8 accented in 4/4", 1024,
        {{0, 80, 120}, {128, 50, 90}, {256, 80, 100}, {384, 50, 90}, {512, 80, 100},
         {640, 50, 90}, {768, 80, 100}, {896, 50, 90}}),
    Row("1/4 and 1/8 accented in 3/4", 768,
        {{0, 80, 120}, {128, 50, 90}, {256, 80, 100}, {384, 50, 90}, {512, 80, 100},
         {640, 50, 90}}),
    Row("1/4 and 1/8 accented in 2/4", 512,
        {{0, 80, 120}, {128, 50, 100}, {256, 80, 100}, {384, 50, 100}}),
    Row("1/4 and 1/8 and 1/16", 256, {{0, 80, 120}, {64, 20, 90}, {128, 50, 100}, {192, 20, 90}}),
    SixteenthsRow("1/4 and 1/8 and 1/16 accented in 4/4", 1024),
    SixteenthsRow("1/4 and 1/8 and 1/16 accented in 3/4", 768),
    Row("1/8", 128, {{0, 80, 120}}),
    Row("1/8 and 1/16", 128, {{0, 80, 120}, {64, 50, 100}}),
    Row("1/8 accented in 4/8", 512, {{0, 80, 120}, {128, 50, 100}, {256, 50, 100}, {384, 50, 100}}),
    Row("1/8 accented in 3/8", 384, {{0, 80, 120}, {128, 50, 100}, {256, 50, 100}}),
    Row("1/16", 64, {{0, 80, 120}}),
    Row("1/16 accented in 4/16", 256,
        {{0, 80, 120}, {64, 50, 100}, {128, 50, 100}, {192, 50, 100}}),
    Row("1/16 accented in 3/16", 192, {{0, 80, 120}, {64, 50, 100}, {128, 50, 100}}),
    Row("1/4T", 512, {{0, 80, 120}, {170, 80, 120}, {340, 80, 120}}),
    Row("1/4T accented in 2/4", 512, {{0, 80, 120}, {170, 80, 100}, {340, 80, 100}}),
    Row("1/8T", 256, {{0, 80, 120}, {85, 80, 120}, {170, 80, 120}}),
    Row("1/8T accented in 1/4", 256, {{0, 80, 120}, {85, 80, 100}, {170, 80, 100}}),
    Row("1/16T", 128, {{0, 80, 120}, {42, 80, 120}, {84, 80, 120}}),
    Row("1/16T accented in 1/8", 128, {{0, 80, 120}, {42, 80, 100}, {84, 80, 100}}),
    EvenRow("4 in 3/4", 768, 4),
    EvenRow("5 in 3/4", 768, 5),
    EvenRow("7 in 3/4", 768, 7),
    EvenRow("8 in 3/4", 768, 8),
    EvenRow("3 in 4/4", 1024, 3),
    EvenRow("5 in 4/4", 1024, 5),
    EvenRow("7 in 4/4", 1024, 7),
    EvenRow("9 in 4/4", 1024, 9),
    EvenRow("10 in 4/4", 1024, 10),
    EvenRow("11 in 4/4", 1024, 11),
    AccentPattern{},
};
// clang-format on

const AccentPattern& FindAccentPattern(const char* name)
{
    if (name != nullptr) {
        for (const AccentPattern& row : AccentPatternTable) {
            if (row.length <= 0)
                break;
            if (std::strcmp(row.name, name) == 0)
                return row;
        }
    }
    return AccentPatternTable[0];
}
