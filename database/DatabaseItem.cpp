// A database record. The item owns its parsed record text; its payload belongs to the
// database's subclass, which alone knows its type, so the item never touches it.

#include "database/DatabaseItem.h"

#include "database/PropertyRecord.h"

DatabaseItem::DatabaseItem() = default;

DatabaseItem::~DatabaseItem()
{
    ReleaseRecord();
}

PropertyRecord* DatabaseItem::NewRecord()
{
    ReleaseRecord();
    record = new PropertyRecord;
    return record;
}

void DatabaseItem::ReleaseRecord()
{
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
