// A database record. The item owns its parsed record text; its payload belongs to the
// database's subclass, which alone knows its type, so the item never touches it.

#include "database/DatabaseItem.h"

#include "database/PropertyRecord.h"

DatabaseItem::DatabaseItem() = default;

DatabaseItem::~DatabaseItem()
{
    delete record;
}

void DatabaseItem::Delete()
{
    delete this;
}
