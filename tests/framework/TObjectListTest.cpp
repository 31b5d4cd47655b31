#include "framework/TObjectList.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// An item that records its own deletion.
struct Tracked {
    explicit Tracked(int id, std::vector<int>* deleted) : id(id), deleted(deleted) {}
    ~Tracked() { deleted->push_back(id); }
    int id;
    std::vector<int>* deleted;
};

class TObjectListTest : public ::testing::Test {
protected:
    Tracked* Make(int id) { return new Tracked(id, &fDeleted); }

    std::vector<int> fDeleted;
};

TEST_F(TObjectListTest, MakeEmptyDeletesAndKeepsHeapArray)
{
    TObjectList<Tracked*> list;
    EXPECT_TRUE(list.IsOwning());
    for (int i = 0; i < 10; i++)
        list.AddItem(Make(i));
    list.AddItem(nullptr);
    list.MakeEmpty();
    EXPECT_EQ(fDeleted.size(), 10u);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), 128);
}

TEST_F(TObjectListTest, RemoveItemAtDeletesOwnedItem)
{
    TObjectList<Tracked*> list;
    Tracked* items[3] = {Make(0), Make(1), Make(2)};
    for (Tracked* item : items)
        list.AddItem(item);

    EXPECT_EQ(list.RemoveItemAt(3), nullptr);
    EXPECT_EQ(list.RemoveItemAt(-1), nullptr);
    EXPECT_TRUE(fDeleted.empty());

    // The pointer returned is only compared, never read: the item is gone.
    EXPECT_EQ(list.RemoveItemAt(1), items[1]);
    EXPECT_EQ(fDeleted, std::vector<int>{1});
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ItemAt(1), items[2]);
}

TEST_F(TObjectListTest, RemoveItemOfAbsentPointerDeletesNothing)
{
    TObjectList<Tracked*> list;
    Tracked* kept = Make(0);
    list.AddItem(kept);
    Tracked outside(9, &fDeleted);
    EXPECT_EQ(list.RemoveItem(&outside), nullptr);
    EXPECT_TRUE(fDeleted.empty());
    EXPECT_EQ(list.Count(), 1);

    EXPECT_EQ(list.RemoveItem(kept), kept);
    EXPECT_EQ(fDeleted, std::vector<int>{0});
    EXPECT_TRUE(list.IsEmpty());
}

// RemoveItem reaches RemoveItemAt through the virtual table, so an override sees every removal.
struct CountingList : TObjectList<Tracked*> {
    Tracked* RemoveItemAt(int32 index) override
    {
        indexes.push_back(index);
        return TObjectList<Tracked*>::RemoveItemAt(index);
    }
    std::vector<int32> indexes;
};

TEST_F(TObjectListTest, RemoveItemGoesThroughRemoveItemAt)
{
    CountingList list;
    Tracked* a = Make(0);
    Tracked* b = Make(1);
    list.AddItem(a);
    list.AddItem(b);
    Tracked outside(5, &fDeleted);
    list.RemoveItem(b);
    list.RemoveItem(&outside);
    EXPECT_EQ(list.indexes, (std::vector<int32>{1, -1}));
}

TEST_F(TObjectListTest, NonOwningListDeletesNothing)
{
    Tracked a(0, &fDeleted);
    Tracked b(1, &fDeleted);
    {
        TObjectList<Tracked*> list;
        list.SetOwning(false);
        list.AddItem(&a);
        list.AddItem(&b);
        list.AddItem(&a);
        EXPECT_EQ(list.RemoveItemAt(0), &a);
        EXPECT_EQ(list.RemoveItem(&b), &b);
        EXPECT_EQ(list.Count(), 1);
    }
    EXPECT_TRUE(fDeleted.empty());
}

TEST_F(TObjectListTest, DestructorAndDetach)
{
    Tracked* detached = nullptr;
    Tracked* removedThroughBase = nullptr;
    {
        TObjectList<Tracked*> list;
        for (int i = 0; i < 12; i++)
            list.AddItem(Make(i));
        detached = list.DetachItemAt(4);
        // Through a TList& the plain, non-deleting RemoveItem runs.
        removedThroughBase = list.ItemAt(0);
        TList<Tracked*>& plain = list;
        EXPECT_TRUE(plain.RemoveItem(removedThroughBase));
    }
    EXPECT_EQ(fDeleted.size(), 10u);
    EXPECT_EQ(detached->id, 4);
    EXPECT_EQ(removedThroughBase->id, 0);
    delete detached;
    delete removedThroughBase;
}

TEST_F(TObjectListTest, MoveAssignmentDeletesTargetItems)
{
    TObjectList<Tracked*> source;
    for (int i = 0; i < 10; i++)
        source.AddItem(Make(i));
    TObjectList<Tracked*> target;
    target.AddItem(Make(100));
    target = std::move(source);
    EXPECT_EQ(fDeleted, std::vector<int>{100});
    EXPECT_EQ(target.Count(), 10);
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(target.ItemAt(9)->id, 9);

    TObjectList<Tracked*> constructed(std::move(target));
    EXPECT_EQ(constructed.Count(), 10);
    EXPECT_EQ(fDeleted.size(), 1u);
}

}  // namespace
