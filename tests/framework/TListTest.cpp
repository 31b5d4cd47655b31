#include "framework/TList.h"

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A pool of distinct addresses to put in lists.
int gPool[3000];

int* P(int i)
{
    return &gPool[i];
}

std::vector<int*> Contents(const TList<int*>& list)
{
    return std::vector<int*>(list.begin(), list.end());
}

TEST(TListTest, GrowthByAppending)
{
    // Count after an append -> capacity and growth step.
    const struct { int32 count; int32 capacity; int32 growth; } steps[] = {
        {1, 0, 128}, {8, 0, 128}, {9, 128, 128}, {128, 128, 128}, {129, 256, 192},
        {256, 256, 192}, {257, 448, 288}, {449, 736, 432}, {737, 1168, 648},
    };
    TList<int*> list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Growth(), 128);
    int32 added = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.count);
        while (added < step.count) {
            list.AddItem(P(added));
            added++;
        }
        EXPECT_EQ(list.Capacity(), step.capacity);
        EXPECT_EQ(list.Growth(), step.growth);
    }
    for (int32 i = 0; i < added; i++)
        ASSERT_EQ(list.ItemAt(i), P(i)) << i;
}

TEST(TListTest, NextGrowthStaysEvenAndCapped)
{
    EXPECT_EQ(TListNextGrowth(128), 192);
    EXPECT_EQ(TListNextGrowth(10), 14);        // 15 rounded down to even
    EXPECT_EQ(TListNextGrowth(9000000), 10000000);
    EXPECT_EQ(TListNextGrowth(10000000), 10000000);
}

TEST(TListTest, InsertPositions)
{
    const struct { const char* name; int32 index; std::vector<int> expected; } cases[] = {
        {"minus one appends", -1, {0, 1, 2, 9}},
        {"count appends", 3, {0, 1, 2, 9}},
        {"beyond count appends", 7, {0, 1, 2, 9}},
        {"first", 0, {9, 0, 1, 2}},
        {"middle", 2, {0, 1, 9, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TList<int*> list;
        for (int i = 0; i < 3; i++)
            list.AddItem(P(i));
        list.InsertItem(P(9), c.index);
        std::vector<int*> expected;
        for (int i : c.expected)
            expected.push_back(P(i));
        EXPECT_EQ(Contents(list), expected);
    }

    TList<int*> list;
    for (int i = 0; i < 3; i++)
        list.AddItem(P(i));
    list.AddItemFirst(P(5));
    EXPECT_EQ(Contents(list), (std::vector<int*>{P(5), P(0), P(1), P(2)}));
}

TEST(TListTest, InsertAcrossStorageChanges)
{
    // Inserting at the front while the list moves inline -> 128 -> 256 keeps every item.
    TList<int*> list;
    for (int i = 0; i < 300; i++)
        list.AddItemFirst(P(i));
    EXPECT_EQ(list.Capacity(), 448);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(list.ItemAt(i), P(299 - i)) << i;
}

TEST(TListTest, ItemAtOutOfRange)
{
    TList<int*> list;
    EXPECT_EQ(list.ItemAt(0), nullptr);
    list.AddItem(P(1));
    list.AddItem(nullptr);                     // a null item is an item
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.ItemAt(0), P(1));
    EXPECT_EQ(list.ItemAt(1), nullptr);
    EXPECT_EQ(list.ItemAt(2), nullptr);
}

TEST(TListTest, RemoveItem)
{
    TList<int*> list;
    for (int* item : std::initializer_list<int*>{P(0), P(1), nullptr, P(1), P(2)})
        list.AddItem(item);

    EXPECT_TRUE(list.RemoveItem(P(1)));        // only the first of two
    EXPECT_EQ(Contents(list), (std::vector<int*>{P(0), nullptr, P(1), P(2)}));
    EXPECT_FALSE(list.RemoveItem(P(7)));
    EXPECT_EQ(list.Count(), 4);
    EXPECT_FALSE(list.RemoveItem(nullptr));    // found and removed, but reported false
    EXPECT_EQ(Contents(list), (std::vector<int*>{P(0), P(1), P(2)}));

    EXPECT_EQ(list.DetachItemAt(1), P(1));
    EXPECT_EQ(list.DetachItemAt(5), nullptr);
    EXPECT_TRUE(list.ReplaceItemAt(1, P(8)));
    EXPECT_FALSE(list.ReplaceItemAt(2, P(8)));
    EXPECT_EQ(Contents(list), (std::vector<int*>{P(0), P(8)}));
    EXPECT_EQ(list.IndexOf(P(8)), 1);
    EXPECT_EQ(list.IndexOf(P(9)), -1);
}

TEST(TListTest, SetCapacityOnlyEnlarges)
{
    TList<int*> list;
    for (int i = 0; i < 5; i++)
        list.AddItem(P(i));

    list.SetCapacity(3);                       // below the count: the items would not fit
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.Count(), 5);

    list.SetCapacity(40);
    EXPECT_EQ(list.Capacity(), 40);
    list.SetCapacity(20);
    EXPECT_EQ(list.Capacity(), 40);
    for (int i = 5; i < 41; i++)
        list.AddItem(P(i));
    EXPECT_EQ(list.Capacity(), 40 + 128);     // a full heap array grows by the step
    EXPECT_EQ(list.Growth(), 192);
    for (int i = 0; i < 41; i++)
        ASSERT_EQ(list.ItemAt(i), P(i));

    list.FreeStorage();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 0);
    list.AddItem(P(1));                        // back on the inline slots
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.ItemAt(0), P(1));
}

TEST(TListTest, MoveTakesStorage)
{
    for (int32 count : {0, 3, 8, 9, 200}) {
        SCOPED_TRACE(count);
        TList<int*> source;
        for (int i = 0; i < count; i++)
            source.AddItem(P(i));
        const int32 capacity = source.Capacity();
        const int32 growth = source.Growth();

        TList<int*> target;
        for (int i = 0; i < 20; i++)           // a heap array of its own to free
            target.AddItem(P(100 + i));
        target = std::move(source);
        EXPECT_EQ(target.Count(), count);
        EXPECT_EQ(target.Capacity(), capacity);
        EXPECT_EQ(target.Growth(), growth);
        for (int i = 0; i < count; i++)
            ASSERT_EQ(target.ItemAt(i), P(i));
        EXPECT_EQ(source.Count(), 0);
        EXPECT_EQ(source.Capacity(), 0);

        source.AddItem(P(5));                  // the source still works, inline
        EXPECT_EQ(source.ItemAt(0), P(5));

        TList<int*> constructed(std::move(target));
        EXPECT_EQ(constructed.Count(), count);
        EXPECT_EQ(target.Count(), 0);
    }

    TList<int*> self;
    self.AddItem(P(1));
    TList<int*>& alias = self;
    self = std::move(alias);
    EXPECT_EQ(self.ItemAt(0), P(1));
}

TEST(TListTest, CopyIfAndFindIndex)
{
    TList<int*> list;
    for (int i = 0; i < 20; i++)
        list.AddItem(P(i));
    auto isEven = [](int* item) { return (item - gPool) % 2 == 0; };

    TList<int*> evens = list.CopyIf(isEven);
    EXPECT_EQ(evens.Count(), 10);
    EXPECT_EQ(evens.Growth(), 128);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(evens.ItemAt(i), P(2 * i));
    EXPECT_EQ(list.Count(), 20);

    EXPECT_EQ(TListFindIndex(list, [](int* item) { return item == P(13); }), 13);
    EXPECT_EQ(TListFindIndex(list, [](int* item) { return item == nullptr; }), -1);
    EXPECT_EQ(TListFindIndex(evens, [](int* item) { return item > P(5); }), 3);
}

struct Keyed {
    int key;
    int order;
};

TEST(TListTest, StableSortKeepsEqualItemsInOrder)
{
    std::mt19937 random(12345);
    for (int32 count : {0, 1, 2, 5, 12, 13, 31, 100, 1000}) {
        SCOPED_TRACE(count);
        std::vector<Keyed> records(count);
        for (int i = 0; i < count; i++)
            records[i] = {int(random() % 7), i};
        TList<Keyed*> list;
        std::vector<Keyed*> expected;
        for (Keyed& record : records) {
            list.AddItem(&record);
            expected.push_back(&record);
        }
        auto less = [](const Keyed* a, const Keyed* b) { return a->key < b->key; };
        std::stable_sort(expected.begin(), expected.end(), less);
        list.StableSort(less);
        ASSERT_EQ(std::vector<Keyed*>(list.begin(), list.end()), expected);
    }
}

struct Preset {
    std::string group;
    std::string name;
};

TEST(TListTest, FindByNameMatchesGroupAndName)
{
    Preset presets[] = {{"", "Swing"}, {"Live", "Swing"}, {"Live", "swing"}, {"", "Swing"}};
    TList<Preset*> list;
    for (Preset& preset : presets)
        list.AddItem(&preset);
    using Key = std::pair<std::string, std::string>;
    EXPECT_EQ(list.FindByName(Key("", "Swing")), &presets[0]);
    EXPECT_EQ(list.FindByName(Key("Live", "swing")), &presets[2]);
    EXPECT_EQ(list.FindByName(Key("live", "swing")), nullptr);
    EXPECT_EQ(list.FindByName(Key("", "Swing ")), nullptr);
}

}  // namespace
