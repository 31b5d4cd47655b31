// Walking the instruments of one group, n = 0, 1, 2 ... until none is left, over a database of
// 4,000 instruments in 20 file groups: with the shared cursor each walk is one pass over the
// items; the peer asks for each n on a cursor another caller has just moved (two walks
// interleaved), which rescans from the start every time and grows with the square of the
// group size. A third run reads a library file of the same records through the reader.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "database/DatabaseItem.h"
#include "database/InstrumentDB.h"
#include "framework/PString.h"

namespace {

constexpr int32 kInstruments = 4000;
constexpr int32 kGroups = 20;

void Fill(InstrumentDB& db)
{
    for (int32 i = 0; i < kInstruments; i++) {
        auto* instrument = new InstrumentDef;
        instrument->name = PString::Format("Preset %d", i);
        instrument->program = i % 128;
        auto* item = new DatabaseItem;
        item->name = instrument->name;
        item->sourceFile =
            db.AddSourceFile(PString::Format("/bench/Group%d.qvINST", i % kGroups).String());
        item->recordIndex = i / kGroups;
        instrument->owner = item;
        item->payload = instrument; // the item's payload from here
        db.AddItem(item);
    }
}

void BM_GroupWalkWithCursor(benchmark::State& state)
{
    InstrumentDB db(nullptr);
    Fill(db);
    int32 found = 0;
    for (auto _ : state) {
        for (int32 n = 0; db.GetInstrumentInGroup("Group7", n) != nullptr; n++)
            found++;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * (kInstruments / kGroups));
}
BENCHMARK(BM_GroupWalkWithCursor);

void BM_GroupWalkInterleaved(benchmark::State& state)
{
    InstrumentDB db(nullptr);
    Fill(db);
    int32 found = 0;
    for (auto _ : state) {
        for (int32 n = 0; db.GetInstrumentInGroup("Group7", n) != nullptr; n++) {
            found++;
            db.GetInstrumentInGroup("Group8", n); // another caller moves the cursor
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * (kInstruments / kGroups));
}
BENCHMARK(BM_GroupWalkInterleaved);

void BM_ReadLibraryFile(benchmark::State& state)
{
    char folder[] = "/tmp/kestrova-instbench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/GeneralMIDI.qvINST";
    FILE* file = std::fopen(path.c_str(), "wb");
    for (int32 i = 0; i < kInstruments; i++)
        std::fprintf(file, "name=Preset %d; kind=MIDI; _program=%d; category=Keys; function=0\r\n",
                     i, i % 128);
    std::fclose(file);
    for (auto _ : state) {
        InstrumentDB db(folder);
        db.LoadMultiRecordFile(folder, path.c_str(), 0);
        benchmark::DoNotOptimize(db.CountItems());
    }
    state.SetItemsProcessed(state.iterations() * kInstruments);
    std::remove(path.c_str());
    rmdir(folder);
}
BENCHMARK(BM_ReadLibraryFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
