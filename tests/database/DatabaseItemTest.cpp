// Tests of an item's record ownership: making, replacing and dropping it through the item.

#include "database/DatabaseItem.h"

#include <gtest/gtest.h>

#include "database/PropertyRecord.h"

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
