// TList.h — an ordered list of pointers that needs no allocation for its first eight items.
//
// Most lists in the system (handlers, the chords of a voicing, the children of a context)
// never hold more than eight items, so those live in slots inside the object. The ninth item
// moves the list to a heap array of `growth` slots; each time that array fills it is replaced
// by one of capacity + growth slots and the step itself grows by half (kept even, at most
// 10,000,000): capacities run 8 (inline), 128, 256, 448, 736, 1168...
//
// A null pointer is a valid item. The list never owns what its items point to; TObjectList
// (TObjectList.h) is the owning kind. No locking: one thread at a time, or under the owner's lock.
#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

#include "framework/DebugCheck.h"
#include "framework/Types.h"

// The next growth step after an enlargement: one and a half times the step, rounded down to
// an even number, capped so that a long list cannot ask for absurd arrays.
constexpr int32 TListNextGrowth(int32 growth)
{
    int64 next = int64(growth) * 3 / 2;
    next &= ~int64(1);
    return next > 10000000 ? 10000000 : int32(next);
}

template <typename T>
class TList {
    static_assert(std::is_pointer_v<T>, "TList holds pointers: write TList<Item*>");

public:
    static constexpr int32 kInlineSlots = 8;
    static constexpr int32 kInitialGrowth = 128;

    TList() = default;
    ~TList() { FreeHeapArray(); }

    // Moving hands over the heap array (or copies the inline slots) and leaves the source
    // empty on its inline slots. A list is never copied implicitly: use CopyIf.
    TList(TList&& other) noexcept { TakeOver(other); }
    TList& operator=(TList&& other) noexcept;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    // Adding. Every form grows by the rule above and never fails.
    void AddItem(T item);
    void AddItemFirst(T item) { InsertItem(item, 0); }
    void InsertItem(T item, int32 index);      // index < 0 or >= count appends

    // Reading.
    T ItemAt(int32 index) const;               // null when the index is out of range
    int32 IndexOf(T item) const;               // first slot holding item, -1 when absent
    bool HasItem(T item) const { return IndexOf(item) >= 0; }
    int32 Count() const { return fCount; }
    bool IsEmpty() const { return fCount == 0; }
    int32 Capacity() const { return fCapacity; }    // 0 while the inline slots are in use
    int32 Growth() const { return fGrowth; }
    T const* Items() const { return fItems; }
    T const* begin() const { return fItems; }
    T const* end() const { return fItems + fCount; }

    // Removing. None of these deletes anything, on a TObjectList either.
    bool RemoveItem(T item);                   // first occurrence; true when found and not null
    T DetachItemAt(int32 index);               // removes the slot; null when out of range
    bool ReplaceItemAt(int32 index, T item);   // false when the index is out of range

    // Storage. SetCapacity only ever enlarges (never below the count); FreeStorage drops
    // every item and returns to the inline slots.
    void SetCapacity(int32 capacity);
    void FreeStorage();

    // A new list (growth 128) sharing the items for which predicate(item) is true, in order.
    template <typename Predicate>
    TList CopyIf(Predicate predicate) const;

    // Sorts so that less(a, b) puts a before b; equal items keep their order (merge sort,
    // allocates a scratch array of count slots when there are more than a few items).
    template <typename Less>
    void StableSort(Less less);

    // For lists of preset records with `group` and `name` strings: the first whose group
    // equals key.first and whose name equals key.second, byte for byte; null when none does.
    template <typename Key>
    T FindByName(const Key& key) const;

protected:
    void FreeHeapArray();
    void RemoveSlot(int32 index);              // closes the gap; index must be in range
    void ClearCount() { fCount = 0; }          // keeps the storage

private:
    void MakeRoomForOne();
    void MoveToHeapArray(int32 capacity);
    void TakeOver(TList& other);

    T fInline[kInlineSlots] = {};
    T* fItems = fInline;
    int32 fCapacity = 0;
    int32 fCount = 0;
    int32 fGrowth = kInitialGrowth;
};

// The index of the first item for which predicate(item) is true; -1 when none is.
template <typename T, typename Predicate>
int32 TListFindIndex(const TList<T>& list, Predicate predicate)
{
    for (int32 i = 0; i < list.Count(); i++) {
        if (predicate(list.Items()[i]))
            return i;
    }
    return -1;
}

// ---- implementation ----

template <typename T>
TList<T>& TList<T>::operator=(TList&& other) noexcept
{
    if (this != &other) {
        FreeHeapArray();
        TakeOver(other);
    }
    return *this;
}

template <typename T>
void TList<T>::TakeOver(TList& other)
{
    fGrowth = other.fGrowth;
    fCount = other.fCount;
    fCapacity = other.fCapacity;
    if (other.fItems == other.fInline) {
        std::memcpy(fInline, other.fInline, sizeof(fInline));
        fItems = fInline;
    } else {
        fItems = other.fItems;
    }
    other.fItems = other.fInline;
    other.fCount = 0;
    other.fCapacity = 0;
    other.fGrowth = kInitialGrowth;
}

template <typename T>
void TList<T>::FreeHeapArray()
{
    if (fItems != fInline)
        delete[] fItems;
    fItems = fInline;
    fCapacity = 0;
}

template <typename T>
void TList<T>::MoveToHeapArray(int32 capacity)
{
    T* items = new T[capacity];
    if (fCount > 0)
        std::memcpy(items, fItems, size_t(fCount) * sizeof(T));
    if (fItems != fInline)
        delete[] fItems;
    fItems = items;
    fCapacity = capacity;
}

template <typename T>
void TList<T>::MakeRoomForOne()
{
    if (fCapacity == 0) {
        if (fCount < kInlineSlots)
            return;
        MoveToHeapArray(fGrowth);              // the step is not advanced by this move
    } else if (fCount >= fCapacity) {
        DEBUG_CHECK(int64(fCapacity) + fGrowth <= 0x7fffffff, "list too long for int32");
        MoveToHeapArray(fCapacity + fGrowth);
        fGrowth = TListNextGrowth(fGrowth);
    }
}

template <typename T>
void TList<T>::AddItem(T item)
{
    MakeRoomForOne();
    fItems[fCount++] = item;
}

template <typename T>
void TList<T>::InsertItem(T item, int32 index)
{
    if (index < 0 || index >= fCount) {
        AddItem(item);
        return;
    }
    MakeRoomForOne();
    std::memmove(fItems + index + 1, fItems + index, size_t(fCount - index) * sizeof(T));
    fItems[index] = item;
    fCount++;
}

template <typename T>
T TList<T>::ItemAt(int32 index) const
{
    if (index < 0 || index >= fCount)
        return nullptr;
    return fItems[index];
}

template <typename T>
int32 TList<T>::IndexOf(T item) const
{
    for (int32 i = 0; i < fCount; i++) {
        if (fItems[i] == item)
            return i;
    }
    return -1;
}

template <typename T>
void TList<T>::RemoveSlot(int32 index)
{
    std::memmove(fItems + index, fItems + index + 1, size_t(fCount - index - 1) * sizeof(T));
    fCount--;
}

template <typename T>
bool TList<T>::RemoveItem(T item)
{
    const int32 index = IndexOf(item);
    if (index < 0)
        return false;
    RemoveSlot(index);
    return item != nullptr;
}

template <typename T>
T TList<T>::DetachItemAt(int32 index)
{
    if (index < 0 || index >= fCount)
        return nullptr;
    T item = fItems[index];
    RemoveSlot(index);
    return item;
}

template <typename T>
bool TList<T>::ReplaceItemAt(int32 index, T item)
{
    if (index < 0 || index >= fCount)
        return false;
    fItems[index] = item;
    return true;
}

template <typename T>
void TList<T>::SetCapacity(int32 capacity)
{
    // Below the count the items would not fit; such a request is ignored like any other
    // request that does not enlarge the list.
    if (capacity <= fCapacity || capacity < fCount)
        return;
    MoveToHeapArray(capacity);
}

template <typename T>
void TList<T>::FreeStorage()
{
    FreeHeapArray();
    fCount = 0;
}

template <typename T>
template <typename Predicate>
TList<T> TList<T>::CopyIf(Predicate predicate) const
{
    TList result;
    for (int32 i = 0; i < fCount; i++) {
        if (predicate(fItems[i]))
            result.AddItem(fItems[i]);
    }
    return result;
}

namespace tlist_detail {

// Stable merge sort of items[0..count) using scratch of at least count slots. Short runs
// are insertion-sorted, which is stable too.
template <typename T, typename Less>
void MergeSort(T* items, T* scratch, int32 count, Less& less)
{
    if (count <= 12) {
        for (int32 i = 1; i < count; i++) {
            T item = items[i];
            int32 j = i;
            for (; j > 0 && less(item, items[j - 1]); j--)
                items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    const int32 half = count / 2;
    MergeSort(items, scratch, half, less);
    MergeSort(items + half, scratch, count - half, less);
    if (!less(items[half], items[half - 1]))
        return;                                // already in order across the seam
    std::memcpy(scratch, items, size_t(half) * sizeof(T));
    int32 left = 0;
    int32 right = half;
    int32 out = 0;
    while (left < half && right < count) {
        // Take from the right only when strictly less, so equal items keep their order.
        if (less(items[right], scratch[left]))
            items[out++] = items[right++];
        else
            items[out++] = scratch[left++];
    }
    while (left < half)
        items[out++] = scratch[left++];
}

}  // namespace tlist_detail

template <typename T>
template <typename Less>
void TList<T>::StableSort(Less less)
{
    if (fCount < 2)
        return;
    if (fCount <= 12) {
        tlist_detail::MergeSort<T, Less>(fItems, nullptr, fCount, less);
        return;
    }
    T* scratch = new T[fCount / 2 + 1];
    tlist_detail::MergeSort<T, Less>(fItems, scratch, fCount, less);
    delete[] scratch;
}

template <typename T>
template <typename Key>
T TList<T>::FindByName(const Key& key) const
{
    for (int32 i = 0; i < fCount; i++) {
        T item = fItems[i];
        if (item != nullptr && item->group == key.first && item->name == key.second)
            return item;
    }
    return nullptr;
}
