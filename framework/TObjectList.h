// TObjectList.h — a TList whose removals delete the items it owns.
//
// Chords, scales, phrase definitions, strings, tracks and handlers live in these lists. A new
// list owns its items; SetOwning(false) makes it a plain list with the same interface. The
// removal operations are virtual so that a subclass can watch or veto them; everything else
// is the TList below it, and those operations (DetachItemAt, FreeStorage, TList::RemoveItem
// reached through a TList&) never delete.
#pragma once

#include "framework/TList.h"

template <typename T>
class TObjectList : public TList<T> {
public:
    TObjectList() = default;

    // Moving: the target first deletes what it owns, then takes over the source's items and
    // its owning flag; the source is left empty.
    TObjectList(TObjectList&& other) noexcept;
    TObjectList& operator=(TObjectList&& other) noexcept;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;

    // Virtual functions keep this order.
    virtual ~TObjectList();                    // MakeEmpty, then frees the heap array
    virtual void MakeEmpty();                  // deletes owned items; the heap array stays

    // Removes the first slot holding item through RemoveItemAt; null when item is absent
    // (then nothing is deleted).
    virtual T RemoveItem(T item);

    // Removes the slot at index, closing the gap; null when the index is out of range.
    // On an owning list the item is deleted first, so the pointer returned is dangling: it
    // only says that something was removed. Never dereference it; use DetachItemAt to take
    // an item out alive.
    virtual T RemoveItemAt(int32 index);

    bool IsOwning() const { return fOwning; }
    void SetOwning(bool owning) { fOwning = owning; }

private:
    bool fOwning = true;
};

// ---- implementation ----

template <typename T>
TObjectList<T>::TObjectList(TObjectList&& other) noexcept
    : TList<T>(std::move(other)), fOwning(other.fOwning)
{
}

template <typename T>
TObjectList<T>& TObjectList<T>::operator=(TObjectList&& other) noexcept
{
    if (this != &other) {
        MakeEmpty();
        TList<T>::operator=(std::move(other));
        fOwning = other.fOwning;
    }
    return *this;
}

template <typename T>
TObjectList<T>::~TObjectList()
{
    MakeEmpty();
    this->FreeHeapArray();
}

template <typename T>
void TObjectList<T>::MakeEmpty()
{
    if (fOwning) {
        const int32 count = this->Count();
        for (int32 i = 0; i < count; i++)
            delete this->Items()[i];
    }
    this->ClearCount();
}

template <typename T>
T TObjectList<T>::RemoveItem(T item)
{
    return RemoveItemAt(this->IndexOf(item));
}

template <typename T>
T TObjectList<T>::RemoveItemAt(int32 index)
{
    if (index < 0 || index >= this->Count())
        return nullptr;
    T item = this->Items()[index];
    if (fOwning)
        delete item;
    this->RemoveSlot(index);
    return item;
}
