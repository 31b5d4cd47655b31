// Layout runs over trees of about a thousand elements, the size of the editor's option
// screen with every tab built: a column of rows of leaves, and the same cells as a grid.
// Each run resets the root (as a window's layout request does), measures and places
// everything; the width alternates so that no placement is skipped as unchanged. "elements"
// is a rate: elements laid out per second.
#include "ui/core/UIElement.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A leaf with a preferred size of its own, like a label or a button.
class Leaf : public UIElement {
public:
    Leaf(float width, float height, float weight)
        : UIElement(0u, weight), fWidth(width), fHeight(height)
    {
    }
    void ComputePreferredSize() override
    {
        SetPreferredSize(fWidth, fHeight);
        ClampSizes();
    }

private:
    float fWidth;
    float fHeight;
};

// rows x columns leaves in rows under one column (or grid); returns the element count.
int32 BuildTree(UIElement& root, int32 rows, int32 columns)
{
    int32 count = 1;
    for (int32 r = 0; r < rows; r++) {
        auto* row = new UIElement(kLayoutRow, "row");
        row->SetInsets(2, 2, 2, 2);
        root.AddChild(row);
        count++;
        for (int32 c = 0; c < columns; c++) {
            // A mix of the three kinds of placement: proportional, weighted and fixed.
            const float weight = c % 3 == 0 ? 0 : (c % 3 == 1 ? 1 : kWeightFixed);
            row->AddChild(new Leaf(float(20 + (c * 7) % 30), float(12 + r % 5), weight));
            count++;
        }
    }
    return count;
}

void RunLayouts(benchmark::State& state, int32 layoutMode)
{
    UIElement root(layoutMode, "root");
    root.SetInsets(4, 4, 4, 4);
    const int32 elements = BuildTree(root, int32(state.range(0)), int32(state.range(1)));
    bool wide = false;
    for (auto _ : state) {
        root.Relayout(0, PPoint{0, 0});
        root.LayoutNow(wide ? 1400 : 1200, 800);
        wide = !wide;
        benchmark::DoNotOptimize(root.Frame());
    }
    state.counters["elements"] = benchmark::Counter(double(elements) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_ColumnOfRows(benchmark::State& state)
{
    RunLayouts(state, kLayoutColumn);
}

void BM_Grid(benchmark::State& state)
{
    RunLayouts(state, kLayoutGrid);
}

// One long row: the placement's scans restart whenever a child reaches a limit, so this is
// the quadratic worst case of one container.
void BM_OneWideRow(benchmark::State& state)
{
    UIElement row(kLayoutRow, "row");
    row.SetSpacing(0);
    const int32 count = int32(state.range(0));
    for (int32 i = 0; i < count; i++) {
        auto* leaf = new Leaf(10, 10, 0);
        leaf->SetSizeLimits(12, 14, -1, -1); // every share meets a limit
        row.AddChild(leaf);
    }
    for (auto _ : state) {
        row.Relayout(0, PPoint{0, 0});
        row.LayoutNow(float(count) * 20, 20);
        benchmark::DoNotOptimize(row.Frame());
    }
    state.counters["elements"] =
        benchmark::Counter(double(count) * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_ColumnOfRows)->Args({50, 20})->Args({10, 100});
BENCHMARK(BM_Grid)->Args({50, 20});
BENCHMARK(BM_OneWideRow)->Arg(100)->Arg(1000);

BENCHMARK_MAIN();
