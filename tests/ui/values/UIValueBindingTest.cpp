/*
 * Checks how a value binding reads and writes its possible places: an additional item, a primary
 * item, a variable and an own copy, read in that order. Program settings go to the bound items, or
 * to the variable and the own copy when there are none, while a user change writes the variable
 * and the own copy along with the item. Counters subscribed to the items show when a setting
 * publishes. The last test covers the list of labelled entries.
 */
#include "ui/values/UIValueBinding.h"

#include <gtest/gtest.h>

namespace {

// Subscribe hands the user pointer back to a plain function, so Count reaches its counter by the
// cast; the pointer passed with it must be to a PublishCounter.
struct PublishCounter {
    int32 count = 0;
    static void Count(DataItem*, void* user) { static_cast<PublishCounter*>(user)->count++; }
};

TEST(UIValueBindingTest, ReadsTheFirstBoundPlace)
{
    UIValueBinding<uint8> binding;
    EXPECT_EQ(binding.Get(), 0);
    uint8 variable = 7;
    binding.SetVariable(&variable);
    EXPECT_EQ(binding.Internal(), 7);
    variable = 9;
    EXPECT_EQ(binding.Get(), 9);
    DataItem primary;
    primary.SetValue<int32>(int32('LONG'), 200);
    binding.SetPrimaryItem(&primary);
    EXPECT_EQ(binding.Get(), 200);
    DataItem additional;
    additional.SetValue<int32>(int32('LONG'), 3);
    binding.SetAdditionalItem(&additional);
    EXPECT_EQ(binding.Get(), 3);
    binding.SetVariable(nullptr); // keeps the own copy
    binding.SetPrimaryItem(nullptr);
    binding.SetAdditionalItem(nullptr);
    EXPECT_EQ(binding.Get(), 7); // the copy taken when it was bound
}

TEST(UIValueBindingTest, ProgramSettingPublishesOnlyChanges)
{
    UIValueBinding<int16> binding;
    int16 variable = 0;
    binding.SetVariable(&variable);
    DataItem primary;
    primary.SetValue<int32>(int32('LONG'), -5);
    PublishCounter primaryCounter;
    primary.Subscribe(&PublishCounter::Count, &primaryCounter);
    binding.SetPrimaryItem(&primary);

    // The item already holds the value: no publication and no refresh.
    EXPECT_FALSE(binding.SetFromProgram(-5));
    EXPECT_EQ(primaryCounter.count, 0);
    // A new value goes to the item only; its publication refreshes the control.
    EXPECT_FALSE(binding.SetFromProgram(12));
    EXPECT_EQ(primaryCounter.count, 1);
    EXPECT_EQ(primary.Value<int32>(), 12);
    EXPECT_EQ(variable, 0);

    DataItem additional;
    additional.SetValue<int32>(int32('LONG'), 0);
    PublishCounter additionalCounter;
    additional.Subscribe(&PublishCounter::Count, &additionalCounter);
    binding.SetAdditionalItem(&additional);
    // The two items hold 0 and 12, so -1 is new to both and each publishes once; the primary's
    // count goes from 1 to 2.
    binding.SetFromProgram(-1);
    EXPECT_EQ(additionalCounter.count, 1);
    EXPECT_EQ(primaryCounter.count, 2);
    EXPECT_EQ(additional.Value<int32>(), -1); // widened by its sign
    EXPECT_EQ(binding.Get(), -1);

    // Without items the variable and the own copy take it and the control refreshes.
    UIValueBinding<float> plain;
    float number = 0;
    plain.SetVariable(&number);
    // True tells the caller to refresh the control itself, as no publication will do it.
    EXPECT_TRUE(plain.SetFromProgram(0.5f));
    EXPECT_EQ(number, 0.5f);
    EXPECT_EQ(plain.Internal(), 0.5f);
}

TEST(UIValueBindingTest, UserChangeWritesEveryPlace)
{
    UIValueBinding<float> binding;
    float variable = 0;
    DataItem primary;
    primary.SetValue<float>(int32('FLOT'), 0.0f);
    binding.SetVariable(&variable);
    binding.SetPrimaryItem(&primary);
    // With an item bound, a program setting would leave the variable at 0; the user's path writes
    // it too.
    binding.SetFromUser(0.25f);
    EXPECT_EQ(primary.Value<float>(), 0.25f);
    EXPECT_EQ(variable, 0.25f);
    EXPECT_EQ(binding.Internal(), 0.25f);
}

TEST(UIValueBindingTest, StringItems)
{
    UIValueBinding<PString> binding;
    DataItem item;
    item.SetOwnedString("first");
    PublishCounter counter;
    item.Subscribe(&PublishCounter::Count, &counter);
    binding.SetPrimaryItem(&item);
    EXPECT_EQ(binding.Get(), "first");
    // Texts compare by content: this is another PString object with the same letters, and nothing
    // is published.
    binding.SetFromProgram(PString("first"));
    EXPECT_EQ(counter.count, 0);
    binding.SetFromProgram(PString("second"));
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(binding.Get(), "second");
}

TEST(UIValueListTest, EntriesKeepOrderAndLabels)
{
    UIValueList<int32> list;
    EXPECT_FALSE(list.EntriesAdded());
    list.Add("No", 0);
    list.Add(nullptr, 1);
    list.Add(PString("Again"), 1);
    EXPECT_TRUE(list.EntriesAdded());
    ASSERT_EQ(list.Count(), 3);
    EXPECT_FALSE(list.At(0)->on);
    EXPECT_EQ(list.At(0)->label, "No");
    EXPECT_TRUE(list.At(1)->label.IsEmpty());
    // Entries 1 and 2 both hold 1; the search gives the lower index.
    EXPECT_EQ(list.IndexOf(1), 1);
    EXPECT_EQ(list.IndexOf(5), -1);
    EXPECT_EQ(list.At(3), nullptr);
}

} // namespace
