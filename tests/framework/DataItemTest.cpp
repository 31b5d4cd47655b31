// Data items: where the value lives by kind, what a copy owns or shares, the text of each
// kind, and how PublishDataItem reaches each form of subscriber.
#include "framework/DataItem.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/Context.h"
#include "framework/PMessage.h"

TEST(DataItemTest, PublishWithoutSubscribersDoesNothing)
{
    DataItem item;
    item.SetValue<int32>('LONG', 3);
    PublishDataItem(&item);
    PublishDataItem(nullptr);
    EXPECT_EQ(item.CountSubscribers(), 0);
    EXPECT_EQ(item.Value<int32>(), 3);
}

TEST(DataItemTest, SubscribersAreReachedInOrderByTheirForm)
{
    std::vector<std::string> journal;
    Context target(nullptr, "values");
    target.SetMessageCallback([&](Context*, PMessage* message) {
        journal.push_back(message->What() == 'chng' ? "message" : "other");
        DataItem* published = static_cast<DataItem*>(message->FindPointer("dataitem"));
        journal.push_back(published != nullptr ? std::to_string(published->Value<int32>())
                                               : "none");
        return true;
    });
    DataItem item;
    item.SetValue<int32>('LONG', 0);
    item.Subscribe(&target, 'chng');
    item.Subscribe(
        [](DataItem* changed, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(
                "callback " + std::to_string(changed->Value<int32>()));
        },
        &journal);
    item.Subscribe([&](DataItem* changed) { journal.push_back("function"); });

    EXPECT_TRUE(item.WriteValue<int32>(12));
    const std::vector<std::string> expected = {"message", "12", "callback 12", "function"};
    EXPECT_EQ(journal, expected);

    // An equal value neither writes nor publishes.
    journal.clear();
    EXPECT_FALSE(item.WriteValue<int32>(12));
    EXPECT_TRUE(journal.empty());
}

TEST(DataItemTest, SubscriberAddedDuringPublishIsReached)
{
    int32 lateCalls = 0;
    DataItem item;
    void* first = nullptr;
    first = item.Subscribe([&](DataItem* changed) {
        changed->Unsubscribe(first);
        changed->Subscribe([&](DataItem*) { lateCalls++; });
    });
    PublishDataItem(&item);
    EXPECT_EQ(lateCalls, 1);
    EXPECT_EQ(item.CountSubscribers(), 1);
    PublishDataItem(&item);
    EXPECT_EQ(lateCalls, 2);
}

TEST(DataItemTest, CopiesOwnStringsAndBlocksAndShareEverythingElse)
{
    DataItem text;
    text.SetOwnedString("Am7");
    DataItem textCopy(text);
    textCopy.OwnedString()->SetTo("Dm7");
    EXPECT_STREQ(text.ToString().String(), "Am7");
    EXPECT_STREQ(textCopy.ToString().String(), "Dm7");

    int32 variable = 5;
    DataItem pointer;
    pointer.SetPointer('LONG', &variable);
    EXPECT_EQ(pointer.Kind(), int32('LONG' | 0x80000000));
    DataItem pointerCopy(pointer);
    EXPECT_TRUE(pointerCopy.WriteValue<int32>(9));
    EXPECT_EQ(variable, 9);
    EXPECT_EQ(pointer.Value<int32>(), 9);

    uint8 block[4] = {1, 2, 3, 4};
    DataItem borrowed;
    borrowed.SetBlock(block, sizeof(block));
    DataItem blockCopy(borrowed);
    ASSERT_NE(blockCopy.Block(), nullptr);
    EXPECT_NE(blockCopy.Block(), block);
    EXPECT_EQ(blockCopy.Size(), 4);
    block[0] = 9;
    EXPECT_EQ(static_cast<const uint8*>(blockCopy.Block())[0], 1);

    // Assignment follows the same rules and frees what the target owned.
    DataItem assigned;
    assigned.SetOwnedString("old");
    assigned = blockCopy;
    EXPECT_EQ(assigned.Kind(), DataItem::kBlock);
    EXPECT_NE(assigned.Block(), blockCopy.Block());
    const DataItem& self = assigned; // a plain `x = x` is a compiler warning
    assigned = self;
    EXPECT_EQ(assigned.Size(), 4);
}

TEST(DataItemTest, CopyHasNoSubscribers)
{
    DataItem item;
    item.Subscribe([](DataItem*) {});
    DataItem copy(item);
    EXPECT_EQ(copy.CountSubscribers(), 0);
    EXPECT_EQ(item.CountSubscribers(), 1);
}

TEST(DataItemTest, ToStringByKind)
{
    PString borrowedString;
    borrowedString.SetTo("borrowed");
    int32 variable = 1;
    DataItem items[5];
    items[0].SetValue<int32>('LONG', 42);
    items[1].SetOwnedString("owned");
    items[2].SetBorrowedString(&borrowedString);
    items[3].SetBorrowedText("plain");
    items[4].SetPointer('LONG', &variable);
    const struct {
        const char* label;
        int32 kind;
        const char* text;
    } cases[] = {
        {"int32", 'LONG', ""},
        {"owned string", 'PSTR', "owned"},
        {"borrowed string", int32(0xD0535452), "borrowed"},
        {"borrowed text", int32(0xC3484152), "plain"},
        {"pointer to an int32", int32(0xCC4F4E47), ""},
    };
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(items[i].Kind(), cases[i].kind);
        EXPECT_STREQ(items[i].ToString().String(), cases[i].text);
    }
}
