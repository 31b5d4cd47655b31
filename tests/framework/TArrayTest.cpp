#include "framework/TArray.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool IsAligned(const void* data)
{
    return reinterpret_cast<uintptr_t>(data) % 32 == 0;
}

template <typename T>
std::vector<T> Contents(const TArray<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

// A constructed element that records constructions, destructions and moves.
struct Counted {
    static inline int sLive = 0;
    static inline int sMoves = 0;
    static inline std::vector<int> sDestroyed;

    Counted() { sLive++; }
    Counted(int value) : value(value) { sLive++; }
    Counted(const Counted& other) : value(other.value) { sLive++; }
    Counted& operator=(const Counted& other) = default;
    Counted& operator=(Counted&& other)
    {
        value = other.value;
        other.value = -1;
        sMoves++;
        return *this;
    }
    ~Counted()
    {
        sLive--;
        sDestroyed.push_back(value);
    }
    int value = 0;
};

struct PlainRecord {
    int32 a;
    double b;
};

static_assert(TArray<int>::kPlainElements);
static_assert(TArray<PlainRecord>::kPlainElements);
static_assert(!TArray<std::string>::kPlainElements);
static_assert(!TArray<TArray<int>>::kPlainElements);

TEST(TArrayTest, GrowthByAdding)
{
    // Count after an Add -> capacity.
    const struct { int32 count; int32 capacity; } steps[] = {
        {1, 128}, {128, 128}, {129, 320}, {320, 320}, {321, 800}, {801, 2000},
    };
    TArray<int> array;
    EXPECT_EQ(array.Data(), nullptr);
    EXPECT_EQ(array.Capacity(), 0);
    int32 added = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.count);
        while (added < step.count)
            array.Add(added++);
        EXPECT_EQ(array.Capacity(), step.capacity);
        EXPECT_TRUE(IsAligned(array.Data()));
    }
    for (int32 i = 0; i < added; i++)
        ASSERT_EQ(array[i], i);

    // A message's field array: growth 16, storage first made for 8.
    TArray<PlainRecord> fields;
    fields.SetGrowth(16);
    fields.Grow(8);
    std::vector<int32> capacities;
    for (int32 i = 0; i < 150; i++) {
        fields.Add(PlainRecord{i, 0.5});
        if (capacities.empty() || capacities.back() != fields.Capacity())
            capacities.push_back(fields.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32>{8, 24, 60, 150}));
    EXPECT_EQ(TArrayGrownCapacity(0, 0, 0), 1);
}

TEST(TArrayTest, AddAtIndex)
{
    TArray<int> array{1, 2, 3};
    EXPECT_EQ(array.Capacity(), 3);
    array.Add(9, 0).Add(8, 2).Add(7, -1).Add(6, array.Count());
    EXPECT_EQ(Contents(array), (std::vector<int>{9, 1, 8, 2, 3, 7, 6}));

    TArray<char> bytes{'a', 'c'};
    bytes.InsertAt('b', 1);
    EXPECT_EQ(Contents(bytes), (std::vector<char>{'a', 'b', 'c'}));

    // Adding an element of the array itself while it grows copies it first.
    TArray<std::string> texts{"first"};
    texts.Add(texts[0]);
    texts.Add(texts[1], 0);
    EXPECT_EQ(Contents(texts), (std::vector<std::string>{"first", "first", "first"}));

    TArray<int> empty{};
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Capacity(), 0);
}

TEST(TArrayTest, SetCapacity)
{
    const struct {
        const char* name;
        int32 capacity;
        int32 count;
        int32 request;
        int32 expectedCapacity;
        int32 expectedCount;
        bool replaced;
    } cases[] = {
        {"shrinking a small array does nothing", 100, 60, 50, 100, 60, false},
        {"same capacity does nothing", 200, 10, 200, 200, 10, false},
        {"shrinking a large one replaces", 200, 60, 100, 100, 60, true},
        {"enlarging replaces", 100, 60, 300, 300, 60, true},
        {"count above the new capacity is lowered", 200, 150, 100, 100, 100, true},
        {"zero on a large array", 200, 150, 0, 0, 0, true},
        {"negative is zero", 200, 150, -4, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<int> array;
        array.Grow(c.capacity);
        for (int32 i = 0; i < c.count; i++)
            array.Add(i + 1);
        const int* before = array.Data();
        array.SetCapacity(c.request);
        EXPECT_EQ(array.Capacity(), c.expectedCapacity);
        EXPECT_EQ(array.Count(), c.expectedCount);
        EXPECT_LE(array.Count(), array.Capacity());
        EXPECT_TRUE(IsAligned(array.Data()));
        if (c.replaced) {
            for (int32 i = 0; i < c.expectedCapacity; i++)
                ASSERT_EQ(array.Data()[i], 0) << i;
        } else {
            EXPECT_EQ(array.Data(), before);
            EXPECT_EQ(array[0], 1);
        }
        array.Add(77);                         // still usable, even after capacity 0
        EXPECT_EQ(array[array.Count() - 1], 77);
    }

    TArray<std::string> texts;
    texts.Grow(200);
    texts.Add("gone");
    texts.SetCapacity(0);
    EXPECT_EQ(texts.Capacity(), 1);            // constructed storage holds at least one
    EXPECT_EQ(texts.Count(), 1);
    EXPECT_EQ(texts[0], "");
    texts.SetCapacity(5);
    EXPECT_EQ(texts.Capacity(), 5);
    EXPECT_TRUE(IsAligned(texts.Data()));
}

TEST(TArrayTest, CopyAndMove)
{
    TArray<int> source{4, 5, 6};
    source.SetGrowth(16);
    TArray<int> copy(source);
    EXPECT_EQ(Contents(copy), Contents(source));
    EXPECT_EQ(copy.Growth(), 16);
    EXPECT_EQ(copy.Capacity(), 3);

    TArray<int> large;
    for (int i = 0; i < 500; i++)
        large.Add(i);
    large = source;                            // replaces the larger storage
    EXPECT_EQ(Contents(large), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(large.Capacity(), 3);

    TArray<int>& alias = large;
    large = alias;
    EXPECT_EQ(Contents(large), (std::vector<int>{4, 5, 6}));

    TArray<int> empty;
    TArray<int> fromEmpty(empty);
    EXPECT_EQ(fromEmpty.Count(), 0);
    EXPECT_EQ(fromEmpty.Capacity(), 1);

    TArray<int> moved(std::move(large));
    EXPECT_EQ(Contents(moved), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(large.Count(), 0);
    EXPECT_EQ(large.Capacity(), 0);
    EXPECT_EQ(large.Data(), nullptr);
    moved = std::move(copy);
    EXPECT_EQ(Contents(moved), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(copy.Data(), nullptr);

    // Arrays of arrays copy their inner arrays.
    TArray<TArray<int>> nested;
    nested.Add(TArray<int>{1, 2});
    nested.Add(TArray<int>{3});
    TArray<TArray<int>> nestedCopy = nested;
    nested[0].Add(9);
    EXPECT_EQ(Contents(nestedCopy[0]), (std::vector<int>{1, 2}));
    EXPECT_EQ(Contents(nestedCopy[1]), (std::vector<int>{3}));
}

TEST(TArrayTest, ConstructedElementsLiveWithTheStorage)
{
    Counted::sLive = 0;
    Counted::sMoves = 0;
    {
        TArray<Counted> array;
        array.Grow(4);
        EXPECT_EQ(Counted::sLive, 0);          // room, not elements: built as they are added
        for (int i = 1; i <= 5; i++)
            array.Add(Counted(i));
        EXPECT_EQ(array.Capacity(), 4 + 128);
        EXPECT_EQ(Counted::sLive, 5);
        EXPECT_GE(Counted::sMoves, 4);         // growing moves the elements over
        EXPECT_TRUE(IsAligned(array.Data()));
        for (int i = 0; i < 5; i++)
            ASSERT_EQ(array[i].value, i + 1);

        Counted::sDestroyed.clear();
        TArray<Counted> small;
        small.Grow(3);
        small.Add(Counted(10));
        small.Add(Counted(20));
        small.Add(Counted(30));
        Counted::sDestroyed.clear();
        small.DeleteArray();                   // last to first
        EXPECT_EQ(Counted::sDestroyed, (std::vector<int>{30, 20, 10}));
        EXPECT_EQ(small.Count(), 0);
        EXPECT_EQ(small.Capacity(), 0);
    }
    EXPECT_EQ(Counted::sLive, 0);
}

TEST(TArrayTest, ConstructedElementsAreBuiltAsTheyComeIntoUse)
{
    Counted::sLive = 0;
    {
        TArray<Counted> array;
        for (int i = 0; i < 1000; i++) {
            array.Add(Counted(i));
            ASSERT_EQ(Counted::sLive, array.Count());
        }
        array.Add(Counted(-5), 0);             // the shift builds the one new slot
        EXPECT_EQ(Counted::sLive, 1001);
        EXPECT_EQ(array[0].value, -5);
        EXPECT_EQ(array[1000].value, 999);
        array.RemoveAt(0);                     // the slot left behind stays an element
        EXPECT_EQ(Counted::sLive, 1001);
        array.SetCount(10);                    // lowering keeps what was built
        EXPECT_EQ(Counted::sLive, 1001);

        // EnsureRoom opens a built slot at index count for filling in place.
        TArray<Counted> inPlace;
        inPlace.EnsureRoom();
        EXPECT_EQ(Counted::sLive, 1002);
        inPlace.Data()[0].value = 7;
        inPlace.SetCount(1);
        EXPECT_EQ(inPlace[0].value, 7);

        // SetCapacity and raising the count hand out default elements for their range.
        TArray<Counted> filled;
        filled.SetCapacity(50);
        EXPECT_EQ(Counted::sLive, 1002 + 50);
        filled.Grow(400);                      // only the 0 in use move over
        EXPECT_EQ(Counted::sLive, 1002);
        filled.SetCount(300);
        EXPECT_EQ(Counted::sLive, 1002 + 300);
        EXPECT_EQ(filled[299].value, 0);
        filled.SetCapacity(400);               // the same capacity: kept, and all built
        EXPECT_EQ(Counted::sLive, 1002 + 400);

        // Copies build what they hold, even into a kept storage of the same size.
        TArray<Counted> copy;
        copy.Grow(128);
        copy = array;
        EXPECT_EQ(copy.Count(), 10);
        EXPECT_EQ(copy[9].value, 9);
        TArray<Counted> moved(std::move(copy));
        EXPECT_EQ(moved[9].value, 9);
    }
    EXPECT_EQ(Counted::sLive, 0);

    // Strings added one by one stay whole across every growth.
    TArray<std::string> texts;
    for (int i = 0; i < 3000; i++)
        texts.Add(std::to_string(i) + " and a tail long enough to live on the heap");
    for (int i = 0; i < 3000; i += 7)
        ASSERT_EQ(texts[i], std::to_string(i) + " and a tail long enough to live on the heap");
}

TEST(TArrayTest, RemoveAndItemAt)
{
    TArray<int> array{10, 20, 30, 40};
    const struct { int32 index; int expected; } cases[] = {
        {-5, 10}, {0, 10}, {2, 30}, {3, 40}, {4, 40}, {100, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(array.ItemAt(c.index), c.expected);
    }
    array.RemoveAt(1);
    array.RemoveAt(7);
    EXPECT_EQ(Contents(array), (std::vector<int>{10, 30, 40}));

    TArray<std::string> texts{"a", "b", "c"};
    texts.RemoveAt(0);
    EXPECT_EQ(Contents(texts), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(texts.Data()[2], "");            // the slot that left is reset
    texts.MakeEmpty();
    EXPECT_EQ(texts.Count(), 0);
    EXPECT_EQ(texts.Capacity(), 3);
}

TEST(TArrayTest, SortMatchesReference)
{
    std::mt19937 random(99);
    const char* shapes[] = {"random", "sorted", "reversed", "equal", "few keys", "organ pipe"};
    for (int32 count : {0, 1, 2, 16, 17, 100, 1000, 5000}) {
        for (const char* shape : shapes) {
            SCOPED_TRACE(testing::Message() << count << " " << shape);
            TArray<int> array;
            for (int32 i = 0; i < count; i++) {
                int value = int(random());
                if (std::string(shape) == "sorted")
                    value = i;
                else if (std::string(shape) == "reversed")
                    value = count - i;
                else if (std::string(shape) == "equal")
                    value = 7;
                else if (std::string(shape) == "few keys")
                    value = value % 3;
                else if (std::string(shape) == "organ pipe")
                    value = i < count / 2 ? i : count - i;
                array.Add(value);
            }
            std::vector<int> expected = Contents(array);
            std::sort(expected.begin(), expected.end());
            array.Sort([](int a, int b) { return a < b; });
            ASSERT_EQ(Contents(array), expected);
        }
    }

    TArray<std::string> texts{"pear", "apple", "fig", "banana"};
    texts.Sort([](const std::string& a, const std::string& b) { return a > b; });
    EXPECT_EQ(Contents(texts), (std::vector<std::string>{"pear", "fig", "banana", "apple"}));
}

class TArrayRandomTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProcessRandomContext(); }
    void TearDown() override { ResetProcessRandomContext(); }
};

TEST_F(TArrayRandomTest, RandomIndexUsesOneDraw)
{
    TArray<int> array{10, 11, 12, 13, 14, 15, 16};
    rnd_context state{0x12345678ABCDEF01ull, 0xBABEFACE12345678ull};
    for (int i = 0; i < 50; i++) {
        rnd_context copy = state;
        const int32 expected = RandomIndexFromDraw(7, RandomFloat(&copy));
        ASSERT_EQ(array.RandomIndex(&state), expected);
        ASSERT_EQ(state, copy);
    }

    // Without a state: the 15-bit draw of the process-wide context.
    rnd_context process = *ProcessRandomContext();
    const uint64 result = RandomStep(process);
    const double draw = double((result >> 32) & 0x7fff) / 32768.0;
    EXPECT_EQ(array.RandomItem(nullptr), 10 + RandomIndexFromDraw(7, draw));
    EXPECT_EQ(*ProcessRandomContext(), process);

    // A draw of 0.5 on seven elements gives index 3; a top half of 0x7ff0 (0.99951...) the last.
    rnd_context half{uint64(0x40000000) << 32, 0};
    EXPECT_EQ(array.RandomIndex(&half), 3);
    ProcessRandomContext()->s0 = uint64(0x7ff0) << 32;
    ProcessRandomContext()->s1 = 0;
    EXPECT_EQ(array.RandomItem(nullptr), 16);
}

TEST_F(TArrayRandomTest, SelectRandomSubsetMarksExactlyN)
{
    rnd_context state{1234, 5678};
    const struct { int32 count; int32 n; int32 ones; } cases[] = {
        {10, 3, 3}, {10, 0, 0}, {10, 10, 10}, {10, 5, 5}, {10, 4, 4}, {10, 9, 9},
        {10, 12, 10}, {10, -2, 0}, {1, 1, 1}, {2, 1, 1}, {300, 7, 7}, {300, 290, 290},
    };
    for (rnd_context* source : {&state, static_cast<rnd_context*>(nullptr)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.count << " " << c.n << (source ? "" : " shared"));
            TArray<char> mask;
            for (int32 i = 0; i < c.count; i++)
                mask.Add(char(i % 3 == 0 ? 1 : 5));   // junk that must be overwritten
            mask.SelectRandomSubset(c.n, source);
            int32 ones = 0;
            for (char value : mask) {
                ASSERT_TRUE(value == 0 || value == 1);
                ones += value;
            }
            EXPECT_EQ(ones, c.ones);
        }
    }

    // The same state picks the same subset.
    rnd_context a{42, 43};
    rnd_context b{42, 43};
    TArray<char> first;
    TArray<char> second;
    for (int i = 0; i < 16; i++) {
        first.Add(0);
        second.Add(0);
    }
    first.SelectRandomSubset(5, &a);
    second.SelectRandomSubset(5, &b);
    EXPECT_EQ(Contents(first), Contents(second));
}

TEST_F(TArrayRandomTest, SelectRandomSubsetEndsOnLongMasks)
{
    // 15-bit draws reach at most 32768 positions; more marks than that must still finish.
    TArray<char> mask;
    mask.SetCapacity(100000);
    mask.SetCount(100000);
    mask.SelectRandomSubset(40000, nullptr);
    int32 ones = 0;
    for (char value : mask)
        ones += value;
    EXPECT_EQ(ones, 40000);

    mask.SelectRandomSubset(55000, nullptr);   // clears 45000 of 100000
    ones = 0;
    for (char value : mask)
        ones += value;
    EXPECT_EQ(ones, 55000);
}

}  // namespace
