// What the process-wide databases cost the first open of the first instance: every database
// made from a data folder and published, as the first window open makes them, and let go
// again outside the clock (the next iteration makes them afresh).
//
//   StartWithShippedRecords  a data folder stocked with the shipped records (chords, scales,
//                            progressions), as a user's is from the second open on
//   StartReadingProgressions the same with the progressions read at start-up (the start-up
//                            asked for their count), as every start-up read them before they
//                            waited for their first use
//   StartWithEmptyFolder     the peer: a data folder with no records, so only the built-in
//                            scales, generators, phrases and variations are made
//   ProgressionsOnly         the chord progression database alone over the shipped records
//                            (the chord vocabulary loaded and registered outside the clock)
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "database/ChordDB.h"
#include "database/ChordProgressionDB.h"
#include "framework/Status.h"
#include "plugin/DatabaseStartup.h"

namespace {

// A data folder of the run's own; `stocked` fills its DB folder with the shipped records.
struct DataFolder {
    explicit DataFolder(bool stocked)
    {
        char pattern[] = "/tmp/kestrova-db-start-XXXXXX";
        folder = mkdtemp(pattern) != nullptr ? pattern : "";
        if (stocked && !folder.empty()) {
            AcquireDatabases(folder.c_str(), KESTROVA_STARTER_RECORDS);
            ReleaseDatabases();
        }
    }
    ~DataFolder()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    std::string folder;
};

void TimeStartups(benchmark::State& state, bool stocked, bool countProgressions = false)
{
    DataFolder data(stocked);
    if (data.folder.empty()) {
        state.SkipWithError("no data folder");
        return;
    }
    for (auto _ : state) {
        DatabaseStartupInfo info;
        if (AcquireDatabases(data.folder.c_str(), nullptr, nullptr,
                             countProgressions ? &info : nullptr) != kOK) {
            state.SkipWithError("the databases did not start");
            break;
        }
        state.PauseTiming();
        ReleaseDatabases();
        state.ResumeTiming();
    }
}

void BM_StartWithShippedRecords(benchmark::State& state)
{
    TimeStartups(state, true);
}
BENCHMARK(BM_StartWithShippedRecords)->Unit(benchmark::kMillisecond);

void BM_StartReadingProgressions(benchmark::State& state)
{
    TimeStartups(state, true, true);
}
BENCHMARK(BM_StartReadingProgressions)->Unit(benchmark::kMillisecond);

void BM_StartWithEmptyFolder(benchmark::State& state)
{
    TimeStartups(state, false);
}
BENCHMARK(BM_StartWithEmptyFolder)->Unit(benchmark::kMillisecond);

void BM_ProgressionsOnly(benchmark::State& state)
{
    DataFolder data(true);
    const std::string db = DatabaseFolderOf(data.folder.c_str()).String();
    ChordDB chords;
    chords.LoadFromFolder(db.c_str());
    RegisterChordDB(&chords);
    int32 count = 0;
    for (auto _ : state) {
        ChordProgressionDB progressions;
        count = progressions.LoadFromFolder(db.c_str());
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        progressions.RemoveAll();
        state.ResumeTiming();
    }
    RegisterChordDB(nullptr);
    state.counters["records"] = count;
}
BENCHMARK(BM_ProgressionsOnly)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
