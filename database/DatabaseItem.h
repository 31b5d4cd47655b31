// DatabaseItem.h — one record of a Database2: its name, payload, parsed record text, group,
// source file, position in that file and flags; and the batches loaders make items in.
#pragma once

#include <cstddef>
#include <new>

#include "framework/PString.h"
#include "framework/Types.h"

class Database2;
class PropertyRecord;
struct DatabaseItemBlock;

// Item flags (DatabaseItem::flags).
constexpr uint8 kItemHidden = 0x04;   // left out of the list view
constexpr uint8 kItemNotSaved = 0x08; // built in: never written to a text file
constexpr uint8 kItemSelected = 0x10; // selected in the list view
constexpr uint8 kItemModified = 0x20; // its file must be rewritten

class DatabaseItem {
public:
    // Empty name; no payload, owner or record; folder node 0; group, source file and record
    // index -1; no flags.
    DatabaseItem() = default;
    DatabaseItem(const DatabaseItem&) = delete;
    DatabaseItem& operator=(const DatabaseItem&) = delete;
    ~DatabaseItem(); // releases the record (ReleaseRecord), never the payload

    // Deletes the record and the item itself. The database must have released the payload
    // first (Database2::FreePayload); *this is gone on return.
    void Delete();
    // `delete item` and Delete are the same, for an item from new or from a batch.
    static void operator delete(DatabaseItem* item, std::destroying_delete_t);

    // The record is the item's own. Whoever makes, drops or replaces an item's record goes
    // through these, so that how records are held stays this class's business.
    PropertyRecord* NewRecord();                 // an empty record in place of any other
    void ReleaseRecord();                        // no record from here
    void TakeRecord(PropertyRecord* fromNew);    // a record from new, owned from here

    bool IsModified() const { return (flags & kItemModified) != 0; }
    bool IsNotSaved() const { return (flags & kItemNotSaved) != 0; }

    PString name;
    void* payload = nullptr;          // the subclass's object; freed by FreePayload
    Database2* owner = nullptr;       // set by Database2::AddItem
    PropertyRecord* record = nullptr; // owned; every key the record was read with
    int16 folderNode = 0;             // list-view folder id; 0: none
    // Indices are 32 bits wide: a library file of more than 32,767 records, or a folder tree
    // of as many groups, must not wrap to -1 ("none", "a file of its own").
    int32 group = -1;       // into the database's group list; -1: none
    int32 sourceFile = -1;  // into the database's source-file list
    int32 recordIndex = -1; // -1: the file holds this record alone
    uint8 flags = 0;

private:
    friend class DatabaseItemBatch;

    PropertyRecord* RecordRoom();     // the room for a record beside a batch's item, or null

    DatabaseItemBlock* fBlock = nullptr;   // the batch block holding the item; null: from new
};

// Items for a loader that makes thousands of them: blocks of items, each with room for its
// record beside it, so that a load allocates and a teardown frees one block per many items
// instead of an item and a record each. The items are ordinary ones (deleted one by one, in
// any order, on any thread); a block is freed with the last of its items, and the batch only
// hands them out.
class DatabaseItemBatch {
public:
    // About `expected` items will be asked for (blocks are sized from it, to a bound).
    explicit DatabaseItemBatch(size_t expected);
    ~DatabaseItemBatch();
    DatabaseItemBatch(const DatabaseItemBatch&) = delete;
    DatabaseItemBatch& operator=(const DatabaseItemBatch&) = delete;

    DatabaseItem* NewItem();                   // as new DatabaseItem gives it

    static constexpr size_t kMaxBlockItems = 128;   // ~40 KB a block

private:
    void LeaveBlock();                         // gives back the units not handed out

    DatabaseItemBlock* fBlock = nullptr;       // the block being handed out
    size_t fNext = 0;                          // its next free unit
    size_t fExpected;                          // items still expected
};
