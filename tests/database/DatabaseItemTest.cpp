// Tests of an item's record ownership: making, replacing and dropping it through the item,
// for items from new and items from a loader's batch.

#include "database/DatabaseItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/PropertyRecord.h"
#include "framework/PThread.h"
#include "framework/Status.h"

TEST(DatabaseItemRecordTest, NewRecordReplacesAnyAndStartsEmpty)
{
    DatabaseItem item;
    EXPECT_EQ(item.record, nullptr);
    PropertyRecord* first = item.NewRecord();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(item.record, first);
    EXPECT_EQ(first->CountFields(), 0);
    ASSERT_TRUE(first->Parse("a=1; b=2; "));

    PropertyRecord* second = item.NewRecord();     // the first one goes (ASan sees a leak)
    ASSERT_EQ(item.record, second);
    EXPECT_EQ(second->CountFields(), 0);
    EXPECT_TRUE(second->Text().IsEmpty());
}

TEST(DatabaseItemRecordTest, TakeAndReleaseOwnTheRecord)
{
    DatabaseItem item;
    item.NewRecord()->Parse("old=1; ");
    auto* taken = new PropertyRecord("name=x; ");
    item.TakeRecord(taken);
    ASSERT_EQ(item.record, taken);
    EXPECT_EQ(item.record->GetValue("name"), "x");

    item.TakeRecord(taken);                        // its own record again: kept, not freed
    ASSERT_EQ(item.record, taken);
    EXPECT_EQ(item.record->GetValue("name"), "x");

    item.ReleaseRecord();
    EXPECT_EQ(item.record, nullptr);
    item.ReleaseRecord();                          // nothing left: nothing happens
    EXPECT_EQ(item.record, nullptr);

    item.TakeRecord(new PropertyRecord("k=v; "));  // the destructor frees it
    EXPECT_EQ(item.record->GetValue("k"), "v");
}

namespace {

// A record text of `fields` fields, long enough past a few fields to leave the record's own
// room for the heap (both kinds of storage must be freed with the record).
std::string FieldsText(int32 index, int32 fields)
{
    std::string text;
    for (int32 f = 0; f < fields; f++)
        text += "key" + std::to_string(f) + "=value " + std::to_string(index) + "; ";
    return text;
}

} // namespace

// Items of a batch live in shared blocks: each must stay whole however the others are made,
// replaced and deleted (in any order, through delete or Delete, after the batch is gone), and
// every record must be freed the way it was made. ASan reports what a wrong path leaks or
// frees twice.
TEST(DatabaseItemBatchTest, ItemsOutliveEachOtherAndTheirBatch)
{
    constexpr int32 kItems = 40;
    std::vector<DatabaseItem*> items;
    {
        DatabaseItemBatch batch(3);                // fewer expected than made: more blocks
        for (int32 i = 0; i < kItems; i++) {
            DatabaseItem* item = batch.NewItem();
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->record, nullptr);
            EXPECT_EQ(item->group, -1);
            EXPECT_EQ(item->recordIndex, -1);
            item->name = ("item " + std::to_string(i)).c_str();
            switch (i % 5) {
            case 0:                                // in its room, short
                item->NewRecord()->Parse(FieldsText(i, 1).c_str());
                break;
            case 1:                                // in its room, text and fields on the heap
                item->NewRecord()->Parse(FieldsText(i, 12).c_str());
                break;
            case 2:                                // its room's record replaced from new
                item->NewRecord()->Parse(FieldsText(i, 12).c_str());
                item->TakeRecord(new PropertyRecord(FieldsText(i, 2).c_str()));
                break;
            case 3:                                // from new, then back into its room
                item->TakeRecord(new PropertyRecord(FieldsText(i, 12).c_str()));
                item->NewRecord()->Parse(FieldsText(i, 3).c_str());
                break;
            default:                               // made, dropped, made again
                item->NewRecord()->Parse(FieldsText(99, 12).c_str());
                item->ReleaseRecord();
                EXPECT_EQ(item->record, nullptr);
                item->NewRecord()->Parse(FieldsText(i, 4).c_str());
                break;
            }
            items.push_back(item);
        }
        // Some go while the batch still hands out units from their blocks.
        for (int32 i = 0; i < kItems; i += 7) {
            delete items[size_t(i)];
            items[size_t(i)] = nullptr;
        }
    }
    const int32 fieldsOf[5] = {1, 12, 2, 3, 4};
    for (int32 i = 0; i < kItems; i++) {
        const DatabaseItem* item = items[size_t(i)];
        if (item == nullptr)
            continue;
        EXPECT_EQ(item->name, ("item " + std::to_string(i)).c_str());
        ASSERT_NE(item->record, nullptr);
        EXPECT_EQ(item->record->CountFields(), fieldsOf[i % 5]) << i;
        EXPECT_EQ(item->record->GetValue("key0"), ("value " + std::to_string(i)).c_str()) << i;
    }
    // The rest from the back, every other one through Delete.
    for (int32 i = kItems - 1; i >= 0; i--) {
        if (items[size_t(i)] == nullptr)
            continue;
        if (i % 2 == 0)
            items[size_t(i)]->Delete();
        else
            delete items[size_t(i)];
    }
}

TEST(DatabaseItemBatchTest, ABatchExpectingNoneStillMakesItemsAndAnUnusedOneLeaksNothing)
{
    DatabaseItemBatch unused(1000);
    DatabaseItemBatch none(0);
    DatabaseItem* item = none.NewItem();           // nothing expected: still an item
    ASSERT_NE(item, nullptr);
    item->NewRecord()->Parse("a=1; ");
    EXPECT_EQ(item->record->GetValue("a"), "1");
    item->Delete();
}

namespace {

struct DeleteShare {
    std::vector<DatabaseItem*>* items;
    size_t first;                              // deletes items first, first + 4, ...
};

int32 DeleteEveryFourth(void* argument)
{
    auto* share = static_cast<DeleteShare*>(argument);
    for (size_t i = share->first; i < share->items->size(); i += 4)
        delete (*share->items)[i];
    return 0;
}

} // namespace

// Items of one block deleted on four threads at once: the block is freed once, by whichever
// thread deletes its last item (run under ThreadSanitizer too).
TEST(DatabaseItemBatchTest, ItemsOfOneBlockDeletedOnSeveralThreads)
{
    std::vector<DatabaseItem*> items;
    {
        DatabaseItemBatch batch(200);
        for (int32 i = 0; i < 200; i++) {
            DatabaseItem* item = batch.NewItem();
            item->NewRecord()->Parse("name=x; ");
            items.push_back(item);
        }
    }
    DeleteShare shares[4];
    std::vector<PThread*> threads;
    for (size_t t = 0; t < 4; t++) {
        shares[t] = DeleteShare{&items, t};
        threads.push_back(new PThread("delete items", DeleteEveryFourth, 10, &shares[t]));
    }
    for (PThread* thread : threads)
        ASSERT_EQ(thread->Resume(), kOK);
    for (PThread* thread : threads) {
        int32 exitCode = -1;
        EXPECT_EQ(thread->WaitForExit(&exitCode), kOK);
        EXPECT_EQ(exitCode, 0);
        delete thread;
    }
}
