// Data items: ownership by kind, copies, and publishing to subscribers.
//
// Ownership follows the kind: an owned 'PSTR' item frees its string, a block item frees its
// block only when it is a copy (the original's block belongs to whoever set it). Publishing
// walks the subscribers by index and reads the count anew after each, so one added by a
// subscriber is reached too; one removed during the walk is emptied and left in place until
// the outermost walk ends, so no record is freed under the walk.
#include "framework/DataItem.h"

#include <cstdlib>
#include <memory>

#include "framework/Context.h"
#include "framework/DebugCheck.h"
#include "framework/PLooper.h"
#include "framework/PMessage.h"

struct DataItem::Subscriber {
    Context* target = nullptr; // borrowed
    uint32 what = 0;
    Callback callback = nullptr;
    void* userValue = nullptr;
    Function function;
    bool unsubscribed = false;
};

DataItem::DataItem(const DataItem& other)
{
    CopyValueFrom(other);
}

DataItem& DataItem::operator=(const DataItem& other)
{
    if (this != &other) {
        DataItem copy(other); // first, in case `other` lives in our value
        FreeValue();
        fKind = copy.fKind;
        fSize = copy.fSize;
        fOwnsBlock = copy.fOwnsBlock;
        std::memcpy(fValue, copy.fValue, sizeof(fValue));
        copy.fKind = 0; // the copy's string or block is ours now
        copy.fOwnsBlock = false;
    }
    return *this;
}

DataItem::~DataItem()
{
    FreeValue();
    if (fSubscribers != nullptr) {
        for (Subscriber* subscriber : *fSubscribers)
            delete subscriber;
        delete fSubscribers;
    }
}

void DataItem::CopyValueFrom(const DataItem& other)
{
    fKind = other.fKind;
    fSize = 0;
    fOwnsBlock = false;
    std::memset(fValue, 0, sizeof(fValue));
    if (fKind == kOwnedString) {
        if (const PString* string = other.OwnedString())
            SetPointerWord(new PString(*string));
    } else if (fKind == kBlock) {
        fSize = other.fSize;
        const void* block = other.Pointer();
        if (block != nullptr && fSize > 0) {
            void* copy = std::malloc(size_t(fSize));
            if (copy != nullptr) {
                std::memcpy(copy, block, size_t(fSize));
                fOwnsBlock = true;
            } else {
                fSize = 0;
            }
            SetPointerWord(copy);
        }
    } else {
        std::memcpy(fValue, other.fValue, sizeof(fValue));
    }
}

void DataItem::FreeValue()
{
    if (fKind == kOwnedString)
        delete OwnedString();
    else if (fKind == kBlock && fOwnsBlock)
        std::free(Pointer());
    fOwnsBlock = false;
    fSize = 0;
    std::memset(fValue, 0, sizeof(fValue));
}

void* DataItem::Pointer() const
{
    void* pointer = nullptr;
    std::memcpy(&pointer, fValue, sizeof(pointer));
    return pointer;
}

void DataItem::SetPointerWord(const void* pointer)
{
    std::memset(fValue, 0, sizeof(fValue));
    std::memcpy(fValue, &pointer, sizeof(pointer));
}

// ---- what the item stands for ----

void DataItem::SetOwnedString(const char* text)
{
    auto string = std::make_unique<PString>();
    string->SetTo(text);
    FreeValue();
    fKind = kOwnedString;
    SetPointerWord(string.release()); // owned by the item
}

void DataItem::SetBorrowedString(PString* string)
{
    FreeValue();
    fKind = kBorrowedString;
    SetPointerWord(string);
}

void DataItem::SetBorrowedText(const char* text)
{
    FreeValue();
    fKind = kBorrowedText;
    SetPointerWord(text);
}

void DataItem::SetBlock(const void* block, int32 size)
{
    FreeValue();
    fKind = kBlock;
    fSize = size > 0 ? size : 0;
    SetPointerWord(block);
}

void DataItem::SetPointer(int32 kind, void* variable)
{
    FreeValue();
    fKind = kind | kPointerBit;
    SetPointerWord(variable);
}

PString DataItem::ToString() const
{
    PString text;
    if (fKind == kOwnedString || fKind == kBorrowedString) {
        if (const PString* string = static_cast<const PString*>(Pointer()))
            text = *string;
    } else if (fKind == kBorrowedText) {
        text.SetTo(static_cast<const char*>(Pointer()));
    }
    return text;
}

PString* DataItem::OwnedString() const
{
    return fKind == kOwnedString ? static_cast<PString*>(Pointer()) : nullptr;
}

const void* DataItem::Block() const
{
    return fKind == kBlock ? Pointer() : nullptr;
}

// ---- subscribers ----

void* DataItem::AddSubscriber(Subscriber* subscriber)
{
    if (fSubscribers == nullptr)
        fSubscribers = new TList<Subscriber*>;
    fSubscribers->AddItem(subscriber);
    return subscriber;
}

void* DataItem::Subscribe(Context* target, uint32 what)
{
    DEBUG_CHECK(target != nullptr, "a target subscription needs its context");
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->target = target;
    subscriber->what = what;
    return AddSubscriber(subscriber.release()); // the list's from here on
}

void* DataItem::Subscribe(Callback callback, void* userValue)
{
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->callback = callback;
    subscriber->userValue = userValue;
    return AddSubscriber(subscriber.release());
}

void* DataItem::Subscribe(Function function)
{
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->function = std::move(function);
    return AddSubscriber(subscriber.release());
}

bool DataItem::Unsubscribe(void* subscription)
{
    if (fSubscribers == nullptr || subscription == nullptr)
        return false;
    auto* subscriber = static_cast<Subscriber*>(subscription);
    const int32 index = fSubscribers->IndexOf(subscriber);
    if (index < 0 || subscriber->unsubscribed)
        return false;
    if (fPublishDepth > 0) {
        subscriber->unsubscribed = true;
        fUnsubscribed++;
        return true;
    }
    fSubscribers->DetachItemAt(index);
    delete subscriber;
    return true;
}

int32 DataItem::CountSubscribers() const
{
    return fSubscribers != nullptr ? fSubscribers->Count() - fUnsubscribed : 0;
}

void DataItem::DropUnsubscribed()
{
    for (int32 i = fSubscribers->Count() - 1; i >= 0; i--) {
        Subscriber* subscriber = fSubscribers->ItemAt(i);
        if (subscriber->unsubscribed) {
            fSubscribers->DetachItemAt(i);
            delete subscriber;
        }
    }
    fUnsubscribed = 0;
}

void PublishDataItem(DataItem* item)
{
    if (item == nullptr || item->fSubscribers == nullptr)
        return;
    item->fPublishDepth++;
    for (int32 i = 0; i < item->fSubscribers->Count(); i++) {
        DataItem::Subscriber* subscriber = item->fSubscribers->ItemAt(i);
        if (subscriber->unsubscribed)
            continue;
        if (Context* target = subscriber->target) {
            PMessage notice(subscriber->what);
            notice.AddPointer(DataItem::kItemFieldName, item);
            if (PLooper* looper = target->Looper()) {
                notice.SetTarget(target); // the looper hands its copy to the context
                looper->PostMessage(&notice);
            } else {
                target->HandleMessage(&notice);
            }
        } else if (subscriber->callback != nullptr) {
            subscriber->callback(item, subscriber->userValue);
        } else if (subscriber->function) {
            // A copy, so that a subscriber that unsubscribes itself keeps running.
            const DataItem::Function function = subscriber->function;
            function(item);
        }
    }
    if (--item->fPublishDepth == 0 && item->fUnsubscribed > 0)
        item->DropUnsubscribed();
}
