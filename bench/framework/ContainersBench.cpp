// Containers beside their standard peers: appending to a TList (inline slots, then a growing
// step) and a TArray (capacity * 2.5 per enlargement) against std::vector, and the two sorts
// against std::sort / std::stable_sort. TArray of strings beside std::vector of the same.
#include <algorithm>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/TList.h"

namespace {

int gPool[1];

void BM_TListAppend(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        TList<int*> list;
        for (int32 i = 0; i < count; i++)
            list.AddItem(gPool);
        benchmark::DoNotOptimize(list.Items());
    }
}
BENCHMARK(BM_TListAppend)->Arg(8)->Arg(100)->Arg(10000);

void BM_VectorOfPointersAppend(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        std::vector<int*> list;
        for (int32 i = 0; i < count; i++)
            list.push_back(gPool);
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_VectorOfPointersAppend)->Arg(8)->Arg(100)->Arg(10000);

void BM_TArrayAdd(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        TArray<int> array;
        for (int32 i = 0; i < count; i++)
            array.Add(i);
        benchmark::DoNotOptimize(array.Data());
    }
}
BENCHMARK(BM_TArrayAdd)->Arg(100)->Arg(10000);

void BM_VectorAdd(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        std::vector<int> array;
        for (int32 i = 0; i < count; i++)
            array.push_back(i);
        benchmark::DoNotOptimize(array.data());
    }
}
BENCHMARK(BM_VectorAdd)->Arg(100)->Arg(10000);

// Constructed elements: short strings, so each element added is built once and the growth
// moves only those in use.
void BM_TArrayAddStrings(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        TArray<PString> array;
        for (int32 i = 0; i < count; i++)
            array.Add(PString("Dm7"));
        benchmark::DoNotOptimize(array.Data());
    }
}
BENCHMARK(BM_TArrayAddStrings)->Arg(100)->Arg(10000);

void BM_VectorAddStrings(benchmark::State& state)
{
    const int32 count = int32(state.range(0));
    for (auto _ : state) {
        std::vector<PString> array;
        for (int32 i = 0; i < count; i++)
            array.push_back(PString("Dm7"));
        benchmark::DoNotOptimize(array.data());
    }
}
BENCHMARK(BM_VectorAddStrings)->Arg(100)->Arg(10000);

std::vector<int> RandomValues(int32 count)
{
    std::mt19937 random(7);
    std::vector<int> values(count);
    for (int& value : values)
        value = int(random());
    return values;
}

void BM_TArraySort(benchmark::State& state)
{
    const std::vector<int> values = RandomValues(int32(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TArray<int> array;
        array.Grow(int32(values.size()));
        for (int value : values)
            array.Add(value);
        state.ResumeTiming();
        array.Sort([](int a, int b) { return a < b; });
        benchmark::DoNotOptimize(array.Data());
    }
}
BENCHMARK(BM_TArraySort)->Arg(1000)->Arg(100000);

void BM_StdSort(benchmark::State& state)
{
    const std::vector<int> values = RandomValues(int32(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> array = values;
        state.ResumeTiming();
        std::sort(array.begin(), array.end());
        benchmark::DoNotOptimize(array.data());
    }
}
BENCHMARK(BM_StdSort)->Arg(1000)->Arg(100000);

void BM_TListStableSort(benchmark::State& state)
{
    std::vector<int> values = RandomValues(int32(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        TList<int*> list;
        for (int& value : values)
            list.AddItem(&value);
        state.ResumeTiming();
        list.StableSort([](int* a, int* b) { return *a < *b; });
        benchmark::DoNotOptimize(list.Items());
    }
}
BENCHMARK(BM_TListStableSort)->Arg(1000)->Arg(100000);

void BM_StdStableSort(benchmark::State& state)
{
    std::vector<int> values = RandomValues(int32(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int*> list;
        for (int& value : values)
            list.push_back(&value);
        state.ResumeTiming();
        std::stable_sort(list.begin(), list.end(), [](int* a, int* b) { return *a < *b; });
        benchmark::DoNotOptimize(list.data());
    }
}
BENCHMARK(BM_StdStableSort)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
