// TArray.h — an array of values in 32-byte-aligned storage.
//
// Two storage kinds, chosen by the element type:
// - plain elements (trivially copyable and destructible: numbers, records of plain data) live
//   in one malloc block of capacity * size + 31 bytes, the data starting at its first 32-byte
//   boundary. Grow does not clear the new room; SetCapacity zero-fills it.
// - constructed elements (strings, arrays, records holding them) are constructed as they come
//   into use: growth builds only the elements in use (each default-constructed, then given
//   its old value by move assignment) and leaves the rest of the new room raw; adding, and
//   EnsureRoom for the slot at index count, default-construct the next slot first. SetCapacity
//   and SetCount still hand out default elements for the whole range they open. Once built,
//   a slot stays an element until the storage goes (removal resets it to a default), and the
//   built ones are destroyed, last to first, with the storage.
//
// Growth when full: capacity + max(capacity * 1.5, growth), so with the usual growth of 128
// the capacities run 128, 320, 800, 2000. Adding passes the value by value, so adding an
// element of the array itself is safe. No locking: one thread at a time.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "framework/DebugCheck.h"
#include "framework/Random.h"
#include "framework/Types.h"

template <typename T>
class TArray {
    static_assert(alignof(T) <= 32, "TArray storage is aligned to 32 bytes only");

public:
    static constexpr bool kPlainElements =
        std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    static constexpr int32 kInitialGrowth = 128;

    TArray() = default;
    TArray(std::initializer_list<T> values);   // exactly values.size() elements of storage
    TArray(const TArray& other);
    TArray(TArray&& other) noexcept { TakeOver(other); }
    TArray& operator=(const TArray& other);    // self-assignment does nothing
    TArray& operator=(TArray&& other) noexcept;
    ~TArray() { DeleteArray(); }

    // Adding. An index below 0 appends; otherwise it must lie in 0..count (larger ones are
    // a caller's mistake and append).
    TArray& Add(T value);
    TArray& Add(T value, int32 index);
    TArray& InsertAt(T value, int32 position) { return Add(std::move(value), position); }
    void EnsureRoom();                         // room for one more at index count

    // Removing (storage stays; constructed elements that leave are reset to defaults).
    void RemoveAt(int32 index);                // out-of-range indexes are ignored
    void MakeEmpty();

    // Storage. Grow keeps the contents and never shrinks. SetCapacity replaces the storage
    // by new, zeroed (plain) or default (constructed) elements without keeping the contents;
    // it does nothing for the current capacity or to shrink an array of at most 128, and
    // lowers the count to the new capacity when it would exceed it.
    void Grow(int32 capacity);
    void Reserve(int32 capacity) { Grow(capacity); }
    void SetCapacity(int32 capacity);
    void SetGrowth(int32 growth) { fGrowth = growth; }
    void DeleteArray();                        // frees the storage; count and capacity 0

    // The count of elements in use, for code that builds an element in place at index count
    // after EnsureRoom or fills storage after SetCapacity. Clamped to 0..capacity.
    void SetCount(int32 count);

    // Reading. ItemAt clamps the index into 0..count-1; the array must not be empty.
    T& ItemAt(int32 index);
    const T& ItemAt(int32 index) const;
    T& operator[](int32 index) { return fData[index]; }            // unchecked
    const T& operator[](int32 index) const { return fData[index]; }
    int32 Count() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }
    int32 Capacity() const { return fCapacity; }
    int32 Growth() const { return fGrowth; }
    T* Data() { return fData; }
    const T* Data() const { return fData; }
    T* begin() { return fData; }
    T* end() { return fData + fCount; }
    const T* begin() const { return fData; }
    const T* end() const { return fData + fCount; }

    // Sorting by less(a, b), introsort: equal elements may change order.
    template <typename Less>
    void Sort(Less less);

    // Random choices, one draw each (RandomDraw: 31 bits from `state`, 15 bits from the
    // process-wide context when it is null). The array must not be empty; RandomIndex gives
    // -1 on an empty one.
    int32 RandomIndex(rnd_context* state) const
    {
        return RandomIndexFromDraw(fCount, RandomDraw(state));
    }
    T RandomItem(rnd_context* state) const { return ItemAt(RandomIndex(state)); }

    // On a byte mask of 0 and 1: marks exactly n positions with 1 (all for n >= count, none
    // for n <= 0) and the others with 0, at random.
    void SelectRandomSubset(int32 n, rnd_context* state);

private:
    static T* AllocateRaw(int32 count);
    static void DestroyConstructed(T* elements, int32 count);
    void ConstructUpTo(int32 count);           // constructed kind: elements 0..count-1 exist
    void ReleaseStorage();
    void TakeOver(TArray& other);
    void CopyFrom(const TArray& other);

    T* fData = nullptr;                        // 32-byte aligned
    void* fRawBlock = nullptr;                 // what was allocated, for freeing
    int32 fCount = 0;
    int32 fCapacity = 0;
    int32 fGrowth = kInitialGrowth;
    int32 fConstructed = 0;                    // constructed kind: built slots at the front
};

// The capacity an array grows to when it is full (or empty): see the rule at the top.
int32 TArrayGrownCapacity(int32 capacity, int32 count, int32 growth);

// ---- implementation ----

template <typename T>
T* TArray<T>::AllocateRaw(int32 count)
{
    return static_cast<T*>(::operator new(size_t(count) * sizeof(T), std::align_val_t(32)));
}

template <typename T>
void TArray<T>::ConstructUpTo(int32 count)
{
    if constexpr (!kPlainElements) {
        if (count > fCapacity)
            count = fCapacity;
        for (; fConstructed < count; fConstructed++)
            new (fData + fConstructed) T();
    }
}

template <typename T>
void TArray<T>::DestroyConstructed(T* elements, int32 count)
{
    for (int32 i = count - 1; i >= 0; i--)
        elements[i].~T();
    ::operator delete(elements, std::align_val_t(32));
}

// A plain block with room for `bytes` from a 32-byte boundary: returns that boundary and sets
// `raw` to the block to free. Zero-filled when asked. Out of memory ends the process.
void* TArrayAllocatePlain(int64 bytes, void** raw, bool zeroed);

template <typename T>
void TArray<T>::ReleaseStorage()
{
    if (fRawBlock == nullptr)
        return;
    if constexpr (kPlainElements)
        std::free(fRawBlock);
    else
        DestroyConstructed(fData, fConstructed);
    fRawBlock = nullptr;
    fData = nullptr;
    fConstructed = 0;
}

template <typename T>
void TArray<T>::DeleteArray()
{
    ReleaseStorage();
    fCount = 0;
    fCapacity = 0;
}

template <typename T>
void TArray<T>::TakeOver(TArray& other)
{
    fData = other.fData;
    fRawBlock = other.fRawBlock;
    fCount = other.fCount;
    fCapacity = other.fCapacity;
    fGrowth = other.fGrowth;
    fConstructed = other.fConstructed;
    other.fData = nullptr;
    other.fRawBlock = nullptr;
    other.fCount = 0;
    other.fCapacity = 0;
    other.fConstructed = 0;
}

template <typename T>
TArray<T>& TArray<T>::operator=(TArray&& other) noexcept
{
    if (this != &other) {
        DeleteArray();
        TakeOver(other);
    }
    return *this;
}

template <typename T>
void TArray<T>::CopyFrom(const TArray& other)
{
    fGrowth = other.fGrowth;
    SetCapacity(other.fCount > 0 ? other.fCount : 1);
    ConstructUpTo(other.fCount);               // a kept storage may not have built them all
    fCount = other.fCount;
    if constexpr (kPlainElements) {
        if (fCount > 0)
            std::memcpy(fData, other.fData, size_t(fCount) * sizeof(T));
    } else {
        for (int32 i = 0; i < fCount; i++)
            fData[i] = other.fData[i];
    }
}

template <typename T>
TArray<T>::TArray(const TArray& other)
{
    CopyFrom(other);
}

template <typename T>
TArray<T>& TArray<T>::operator=(const TArray& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

template <typename T>
TArray<T>::TArray(std::initializer_list<T> values)
{
    const int32 count = int32(values.size());
    if (count == 0)
        return;
    Grow(count);
    ConstructUpTo(count);
    for (const T& value : values)
        fData[fCount++] = value;
}

template <typename T>
void TArray<T>::Grow(int32 capacity)
{
    if (capacity <= fCapacity)
        return;
    if constexpr (kPlainElements) {
        void* raw = nullptr;
        const int64 bytes = int64(capacity) * int64(sizeof(T));
        T* data = static_cast<T*>(TArrayAllocatePlain(bytes, &raw, false));
        if (fCount > 0)
            std::memcpy(data, fData, size_t(fCount) * sizeof(T));
        ReleaseStorage();
        fData = data;
        fRawBlock = raw;
    } else {
        // Only the elements in use move; the rest of the room is built as it is used.
        T* data = AllocateRaw(capacity);
        for (int32 i = 0; i < fCount; i++) {
            new (data + i) T();
            data[i] = std::move(fData[i]);
        }
        const int32 count = fCount;
        ReleaseStorage();
        fData = data;
        fRawBlock = data;
        fConstructed = count;
    }
    fCapacity = capacity;
}

template <typename T>
void TArray<T>::SetCapacity(int32 capacity)
{
    if (capacity < 0)
        capacity = 0;
    if (capacity == fCapacity || (capacity < fCapacity && fCapacity <= 128)) {
        ConstructUpTo(fCapacity);              // the storage kept is all elements, as new
        return;
    }
    const int32 elements = capacity > 0 ? capacity : 1;
    if constexpr (kPlainElements) {
        void* raw = nullptr;
        const int64 bytes = int64(elements) * int64(sizeof(T));
        T* data = static_cast<T*>(TArrayAllocatePlain(bytes, &raw, true));
        ReleaseStorage();
        fData = data;
        fRawBlock = raw;
        fCapacity = capacity;
    } else {
        T* data = AllocateRaw(elements);
        ReleaseStorage();
        fData = data;
        fRawBlock = data;
        fCapacity = elements;
        ConstructUpTo(elements);
    }
    // The old elements are gone; a count above the new capacity would point past the storage.
    if (fCount > fCapacity)
        fCount = fCapacity;
}

template <typename T>
void TArray<T>::SetCount(int32 count)
{
    DEBUG_CHECK(count >= 0 && count <= fCapacity, "count outside the storage");
    fCount = count < 0 ? 0 : (count > fCapacity ? fCapacity : count);
    ConstructUpTo(fCount);
}

template <typename T>
void TArray<T>::EnsureRoom()
{
    if (fCapacity == 0 || fCount >= fCapacity)
        Grow(TArrayGrownCapacity(fCapacity, fCount, fGrowth));
    ConstructUpTo(fCount + 1);
}

template <typename T>
TArray<T>& TArray<T>::Add(T value)
{
    EnsureRoom();
    fData[fCount++] = std::move(value);
    return *this;
}

template <typename T>
TArray<T>& TArray<T>::Add(T value, int32 index)
{
    DEBUG_CHECK(index <= fCount, "insertion index beyond the count");
    if (index < 0 || index >= fCount)
        return Add(std::move(value));
    EnsureRoom();
    if constexpr (kPlainElements) {
        std::memmove(fData + index + 1, fData + index, size_t(fCount - index) * sizeof(T));
    } else {
        for (int32 i = fCount; i > index; i--)
            fData[i] = std::move(fData[i - 1]);
    }
    fData[index] = std::move(value);
    fCount++;
    return *this;
}

template <typename T>
void TArray<T>::RemoveAt(int32 index)
{
    if (index < 0 || index >= fCount)
        return;
    if constexpr (kPlainElements) {
        std::memmove(fData + index, fData + index + 1, size_t(fCount - index - 1) * sizeof(T));
    } else {
        for (int32 i = index; i < fCount - 1; i++)
            fData[i] = std::move(fData[i + 1]);
        fData[fCount - 1] = T();
    }
    fCount--;
}

template <typename T>
void TArray<T>::MakeEmpty()
{
    if constexpr (!kPlainElements) {
        for (int32 i = 0; i < fCount; i++)
            fData[i] = T();
    }
    fCount = 0;
}

template <typename T>
T& TArray<T>::ItemAt(int32 index)
{
    DEBUG_CHECK(fCount > 0, "ItemAt on an empty array");
    if (fCount <= 0) {
        static T sNothing{};                   // a caller's mistake lands here, not in memory
        sNothing = T();
        return sNothing;
    }
    return fData[index < 0 ? 0 : (index >= fCount ? fCount - 1 : index)];
}

template <typename T>
const T& TArray<T>::ItemAt(int32 index) const
{
    return const_cast<TArray*>(this)->ItemAt(index);
}

namespace tarray_detail {

template <typename T, typename Less>
void SiftDown(T* items, int32 root, int32 count, Less& less)
{
    while (true) {
        int32 child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && less(items[child], items[child + 1]))
            child++;
        if (!less(items[root], items[child]))
            return;
        std::swap(items[root], items[child]);
        root = child;
    }
}

template <typename T, typename Less>
void HeapSort(T* items, int32 count, Less& less)
{
    for (int32 i = count / 2 - 1; i >= 0; i--)
        SiftDown(items, i, count, less);
    for (int32 end = count - 1; end > 0; end--) {
        std::swap(items[0], items[end]);
        SiftDown(items, 0, end, less);
    }
}

// Quicksort with a median-of-three pivot, heap sort once the depth budget is spent (so no
// input is quadratic), insertion sort for short ranges.
template <typename T, typename Less>
void IntroSort(T* items, int32 count, int32 depth, Less& less)
{
    while (count > 16) {
        if (depth-- == 0) {
            HeapSort(items, count, less);
            return;
        }
        T* a = items + 1;
        T* b = items + count / 2;
        T* c = items + count - 1;
        // Put the median of a, b, c at items[0] as the pivot.
        if (less(*a, *b)) {
            if (less(*b, *c))
                std::swap(items[0], *b);
            else if (less(*a, *c))
                std::swap(items[0], *c);
            else
                std::swap(items[0], *a);
        } else if (less(*a, *c)) {
            std::swap(items[0], *a);
        } else if (less(*b, *c)) {
            std::swap(items[0], *c);
        } else {
            std::swap(items[0], *b);
        }
        int32 left = 1;
        int32 right = count;
        while (true) {
            while (less(items[left], items[0]))
                left++;
            right--;
            while (less(items[0], items[right]))
                right--;
            if (left >= right)
                break;
            std::swap(items[left], items[right]);
            left++;
        }
        // items[1..left) <= pivot <= items[left..count); recurse into the smaller side.
        if (left < count - left) {
            IntroSort(items, left, depth, less);
            items += left;
            count -= left;
        } else {
            IntroSort(items + left, count - left, depth, less);
            count = left;
        }
    }
    for (int32 i = 1; i < count; i++) {
        if (!less(items[i], items[i - 1]))
            continue;
        T item = std::move(items[i]);
        int32 j = i;
        for (; j > 0 && less(item, items[j - 1]); j--)
            items[j] = std::move(items[j - 1]);
        items[j] = std::move(item);
    }
}

}  // namespace tarray_detail

template <typename T>
template <typename Less>
void TArray<T>::Sort(Less less)
{
    int32 depth = 0;
    for (int32 n = fCount; n > 1; n >>= 1)
        depth += 2;
    tarray_detail::IntroSort(fData, fCount, depth, less);
}

// Shared by every mask type: marks exactly n of count bytes.
void TArraySelectRandomSubset(uint8* mask, int32 count, int32 n, rnd_context* state);

template <typename T>
void TArray<T>::SelectRandomSubset(int32 n, rnd_context* state)
{
    static_assert(sizeof(T) == 1 && kPlainElements, "SelectRandomSubset works on byte masks");
    TArraySelectRandomSubset(reinterpret_cast<uint8*>(fData), fCount, n, state);
}
