// A database record. The item owns its parsed record text; its payload belongs to the
// database's subclass, which alone knows its type, so the item never touches it.
//
// Batch items live in blocks of units, an item and the room for its record in each. A block
// counts its live items, plus one for the batch and one for each unit not handed out yet
// while the batch hands units out (so a new block starts at units + 1, and handing one out
// costs no count), and frees itself when the count reaches zero; the count is atomic, as
// items may be deleted on any thread.
// An item's record is in its room exactly when `record` points there: NewRecord puts a new
// one there, and any record taken from new stays on the heap, so ReleaseRecord can tell how
// to drop it.

#include "database/DatabaseItem.h"

#include <atomic>

#include "database/PropertyRecord.h"

namespace {

struct ItemUnit {
    alignas(DatabaseItem) unsigned char item[sizeof(DatabaseItem)];
    alignas(PropertyRecord) unsigned char record[sizeof(PropertyRecord)];
};

} // namespace

struct DatabaseItemBlock {
    std::atomic<int32> references;
    size_t units;

    ItemUnit* Units() { return reinterpret_cast<ItemUnit*>(this + 1); }

    static DatabaseItemBlock* Make(size_t units)
    {
        static_assert(sizeof(DatabaseItemBlock) % alignof(ItemUnit) == 0);
        void* memory = ::operator new(sizeof(DatabaseItemBlock) + units * sizeof(ItemUnit));
        auto* block = new (memory) DatabaseItemBlock;
        block->references.store(int32(units) + 1, std::memory_order_relaxed);
        block->units = units;
        return block;
    }

    void Release(int32 count = 1)
    {
        if (references.fetch_sub(count, std::memory_order_acq_rel) == count) {
            this->~DatabaseItemBlock();
            ::operator delete(this);
        }
    }
};

DatabaseItem::~DatabaseItem()
{
    ReleaseRecord();
}

void DatabaseItem::operator delete(DatabaseItem* item, std::destroying_delete_t)
{
    DatabaseItemBlock* block = item->fBlock;
    item->~DatabaseItem();
    if (block == nullptr)
        ::operator delete(item);
    else
        block->Release();
}

PropertyRecord* DatabaseItem::RecordRoom()
{
    if (fBlock == nullptr)
        return nullptr;
    auto* unit = reinterpret_cast<ItemUnit*>(this);
    return reinterpret_cast<PropertyRecord*>(unit->record);
}

PropertyRecord* DatabaseItem::NewRecord()
{
    ReleaseRecord();
    PropertyRecord* room = RecordRoom();
    record = room != nullptr ? new (room) PropertyRecord : new PropertyRecord;
    return record;
}

void DatabaseItem::ReleaseRecord()
{
    if (record != nullptr && record == RecordRoom())
        record->~PropertyRecord();
    else
        delete record;
    record = nullptr;
}

void DatabaseItem::TakeRecord(PropertyRecord* fromNew)
{
    if (fromNew == record)
        return;
    ReleaseRecord();
    record = fromNew;
}

void DatabaseItem::Delete()
{
    delete this;
}

// ---- batches ----

DatabaseItemBatch::DatabaseItemBatch(size_t expected) : fExpected(expected) {}

DatabaseItemBatch::~DatabaseItemBatch()
{
    LeaveBlock();
}

void DatabaseItemBatch::LeaveBlock()
{
    if (fBlock != nullptr)
        fBlock->Release(int32(fBlock->units - fNext) + 1);
    fBlock = nullptr;
}

DatabaseItem* DatabaseItemBatch::NewItem()
{
    if (fBlock == nullptr || fNext == fBlock->units) {
        LeaveBlock();
        // More than expected after all: blocks of a few at a time from here.
        constexpr size_t kFewItems = 8;
        const size_t units = fExpected == 0              ? kFewItems
                             : fExpected < kMaxBlockItems ? fExpected
                                                          : kMaxBlockItems;
        fBlock = DatabaseItemBlock::Make(units);
        fNext = 0;
    }
    ItemUnit& unit = fBlock->Units()[fNext++];
    fExpected = fExpected > 0 ? fExpected - 1 : 0;
    auto* item = new (unit.item) DatabaseItem;
    item->fBlock = fBlock;
    return item;
}
