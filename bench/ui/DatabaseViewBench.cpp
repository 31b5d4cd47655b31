// Regrouping the database list view: folders assigned, records sorted under the sort template,
// shown records chosen. Ours makes every record's sort key once and sorts the keys; the peer
// is the plain way, a sort that expands both templates in every comparison (CompareItems).
// Both start each pass from the same unsorted order of 2,000 records in 40 folders.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/ItemTemplates.h"
#include "ui/widgets/DatabaseUI.h"

namespace {

constexpr int32 kRecords = 2000;
constexpr int32 kFolders = 40;

struct Records {
    Records()
    {
        std::mt19937 random(7);
        for (int32 i = 0; i < kRecords; i++) {
            auto* item = new DatabaseItem;
            const std::string name = "Pattern " + std::to_string(random() % 100000) + " 9th";
            item->name = name.c_str();
            const std::string group = "Styles\\Style " + std::to_string(i % kFolders);
            item->group = database.GetGroupIndex(group.c_str());
            database.AddItem(item);
        }
        unsorted.assign(database.Items().begin(), database.Items().end());
        view.groupTemplate.SetTo("{group}");
        view.SetSortTemplate("{group}\\{name}");
    }
    void Reset()
    {
        for (int32 i = 0; i < int32(unsorted.size()); i++)
            database.Items().ReplaceItemAt(i, unsorted[size_t(i)]);
    }

    Database2 database{0};
    DatabaseUI view{&database};
    std::vector<DatabaseItem*> unsorted;
};

void BM_RegroupSortingKeysOnce(benchmark::State& state)
{
    Records records;
    for (auto _ : state) {
        records.Reset();
        records.view.SetGroupTemplate(nullptr);
        benchmark::DoNotOptimize(records.view.VisibleItems().Count());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RegroupSortingKeysOnce)->Unit(benchmark::kMillisecond);

void BM_RegroupComparingTemplates(benchmark::State& state)
{
    Records records;
    Database2& database = records.database;
    DatabaseUI& view = records.view;
    for (auto _ : state) {
        records.Reset();
        database.ClearFolderNodes();
        std::vector<DatabaseItem*> items(database.Items().begin(), database.Items().end());
        for (DatabaseItem* item : items)
            AssignItemFolder(&database, item, view.groupTemplate.String());
        std::sort(items.begin(), items.end(),
                  [&](DatabaseItem* a, DatabaseItem* b) { return view.CompareItems(a, b); });
        for (int32 i = 0; i < int32(items.size()); i++)
            database.Items().ReplaceItemAt(i, items[size_t(i)]);
        view.ApplyFilter(nullptr, nullptr);
        benchmark::DoNotOptimize(view.VisibleItems().Count());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_RegroupComparingTemplates)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
