// DataItem.h — a value cell that controls are bound to, published after every change.
//
// The kind says where the value is. With its top bit clear the 8-byte value word holds the
// value itself; with it set the word holds a pointer to the value, which lives elsewhere:
//   'PSTR'        a PString the item owns
//   0xD0535452    'PSTR' | top bit: a PString someone else owns
//   0xC3484152    'CHAR' | top bit: a NUL-terminated text someone else owns
//   0xD3545255    'STRU' | top bit: a block of `size` bytes; a copied item owns its copy
//   other kinds   the value (int32, int16, int8, uint8, float), or with the top bit a
//                 pointer to the variable holding it
// A writer changes the value and then calls PublishDataItem, which tells every subscriber:
// a target context by a message with a 'PNTR' field "dataitem", a plain callback, or a
// function object, tried in that order. No lock: publishing happens on the thread that
// changed the value, and the item must outlive every notice still queued for a looper.
#pragma once

#include <cstring>
#include <functional>
#include <type_traits>

#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

class Context;
class DataItem;

void PublishDataItem(DataItem* item);

class DataItem {
public:
    using Callback = void (*)(DataItem* item, void* userValue);
    using Function = std::function<void(DataItem* item)>;

    static constexpr int32 kPointerBit = int32(0x80000000);
    static constexpr int32 kOwnedString = 'PSTR';
    static constexpr int32 kBorrowedString = int32(0xD0535452); // 'PSTR' | kPointerBit
    static constexpr int32 kBorrowedText = int32(0xC3484152);   // 'CHAR' | kPointerBit
    static constexpr int32 kBlock = int32(0xD3545255);          // 'STRU' | kPointerBit
    static constexpr const char* kItemFieldName = "dataitem";

    // Construction. Kind 0 holds the value 0.
    DataItem() = default;
    explicit DataItem(int32 kind) : fKind(kind) {}
    // Copies kind and value word: an owned 'PSTR' gets its own string, a block its own copy
    // of the size bytes; every other kind shares the word (a pointer kind points at the same
    // variable). Subscribers are not copied.
    DataItem(const DataItem& other);
    DataItem& operator=(const DataItem& other); // as the copy; keeps its own subscribers
    ~DataItem();                                // frees subscribers and what the item owns

    int32 Kind() const { return fKind; }
    bool HoldsPointer() const { return (fKind & kPointerBit) != 0; }
    int32 Size() const { return fSize; }

    // Setting what the item stands for. Each drops what the item owned before.
    void SetOwnedString(const char* text);                    // kind 'PSTR'
    void SetBorrowedString(PString* string);                  // kind 0xD0535452
    void SetBorrowedText(const char* text);                   // kind 0xC3484152
    void SetBlock(const void* block, int32 size);             // kind 0xD3545255, borrowed
    template <typename T> void SetValue(int32 kind, T value); // in the word itself
    void SetPointer(int32 kind, void* variable);              // kind | kPointerBit

    // Reading and writing the value through the word: the word itself when the kind's top bit
    // is clear, the variable it points to when set. T is the value's own type.
    template <typename T> T Value() const;
    // Writes and publishes when the value changes; an equal value neither writes nor
    // publishes. True when it wrote.
    template <typename T> bool WriteValue(T value);
    // The text of a 'PSTR', 0xD0535452 or 0xC3484152 item; empty for every other kind.
    PString ToString() const;
    PString* OwnedString() const; // the 'PSTR' item's string, else null
    const void* Block() const;    // the 0xD3545255 item's block, else null

    // Subscribing. Each returns a handle for Unsubscribe; the list is made by the first one.
    void* Subscribe(Context* target, uint32 what);
    void* Subscribe(Callback callback, void* userValue);
    void* Subscribe(Function function);
    bool Unsubscribe(void* subscription); // false when not subscribed
    int32 CountSubscribers() const;

private:
    struct Subscriber;
    friend void PublishDataItem(DataItem* item);

    void* Pointer() const;
    void SetPointerWord(const void* pointer);
    void FreeValue(); // what the item owns; the word becomes 0
    void CopyValueFrom(const DataItem& other);
    void* AddSubscriber(Subscriber* subscriber);
    void DropUnsubscribed();

    int32 fKind = 0;
    int32 fSize = 0;                            // the block's bytes
    bool fOwnsBlock = false;                    // a copied block belongs to its copy
    TList<Subscriber*>* fSubscribers = nullptr; // owned with its records; null until needed
    int32 fPublishDepth = 0;
    int32 fUnsubscribed = 0;
    uint8 fValue[8] = {}; // the value word
};

static_assert(sizeof(void*) <= 8, "the value word holds a pointer");

template <typename T> void DataItem::SetValue(int32 kind, T value)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8, "a value fits the word");
    FreeValue();
    fKind = kind & ~kPointerBit;
    std::memcpy(fValue, &value, sizeof(T));
}

template <typename T> T DataItem::Value() const
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8, "a value fits the word");
    T value{};
    if (HoldsPointer()) {
        if (const void* variable = Pointer())
            std::memcpy(&value, variable, sizeof(T));
    } else {
        std::memcpy(&value, fValue, sizeof(T));
    }
    return value;
}

template <typename T> bool DataItem::WriteValue(T value)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8, "a value fits the word");
    if (Value<T>() == value)
        return false;
    void* target = HoldsPointer() ? Pointer() : fValue;
    if (target == nullptr)
        return false;
    std::memcpy(target, &value, sizeof(T));
    PublishDataItem(this);
    return true;
}
