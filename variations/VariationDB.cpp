// VariationDB.cpp — building, finding and sorting the built-in variation prototypes.
#include "variations/VariationDB.h"

#include <cstring>

#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseRegistry.h"

namespace {
// A plain pointer that owns nothing: SetVariationDB swaps it without freeing the database it held
// before.
VariationDB* sVariationDB = nullptr;

// Looks the database up at call time, so it can be registered before the database is set and
// returns -1 until then. On failure `out` is left as it was.
int32 MapVariationIntoController(const char* name, PhraseController& out)
{
    VariationDB* db = sVariationDB;
    const PhraseController* prototype = nullptr;
    if (db == nullptr || db->FindVariation(name, &prototype) != 0)
        return -1;
    out.CopyFrom(*prototype);
    return 0;
}
} // namespace

// Returns either a string literal or the caller's own pointer, so the result lives no longer than
// the name passed in. The match is exact, capitals included.
const char* MapLegacyVariationName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (strcmp(name, "Drum Accents 8ths&16ths") == 0)
        name = "Accents 4ths/8ths/16ths";
    if (strcmp(name, "Rhythm Mapper From Track") == 0)
        name = "Follow Track Rhythm";
    return name;
}

int CompareVariationNames(DatabaseItem* const* a, DatabaseItem* const* b)
{
    // Read as unsigned so that bytes above 127, as in UTF-8 names, sort after ASCII instead of
    // turning negative.
    const unsigned char* x = reinterpret_cast<const unsigned char*>((*a)->name.String());
    const unsigned char* y = reinterpret_cast<const unsigned char*>((*b)->name.String());
    for (;; x++, y++) {
        int cx = (*x >= 'A' && *x <= 'Z') ? *x + ('a' - 'A') : *x;
        int cy = (*y >= 'A' && *y <= 'Z') ? *y + ('a' - 'A') : *y;
        // Stops at the first difference or when both names end together. A name that is the start
        // of another sorts first: "Echo" against "echo 2" gives 0 - 32 = -32.
        if (cx != cy || cx == 0)
            return cx - cy;
    }
}

VariationDB::VariationDB(const char* folder) : Database2(0)
{
    fFolder.SetTo(folder);
}

// The items have to go here rather than in the base destructor, where a virtual call would no
// longer reach this class's FreePayload.
VariationDB::~VariationDB()
{
    // Nothing is ever modified, so there is nothing to save first.
    RemoveAll();
}

// Meant to run once: a second call would append every built-in again, and FindVariation would go
// on returning the first set.
void VariationDB::RegisterVariations()
{
    for (const BuiltInVariation& entry : kBuiltInVariations) {
        PhraseController* controller = new PhraseController();
        InitVariationByName(entry.name, *controller);
        AddBuiltIn(controller);
    }
}

// The controller must come from new, since FreePayload deletes it, and must already have its name,
// which becomes the item's name and the key for lookups.
void VariationDB::AddBuiltIn(PhraseController* controller)
{
    if (controller == nullptr)
        return;
    DatabaseItem* item = new DatabaseItem();
    item->name.SetTo(controller->name.String());
    item->payload = controller;
    item->record = new PropertyRecord();
    item->sourceFile = -1;
    item->group = -1;
    item->recordIndex = -1;
    item->flags = static_cast<uint8>((item->flags | kItemNotSaved) & ~kItemModified);
    AddItem(item);
}

int32 VariationDB::FindVariation(const char* name, const PhraseController** out) const
{
    if (name == nullptr || out == nullptr)
        return -1;
    const char* mapped = MapLegacyVariationName(name);
    // A linear search that takes the first match, so it does not depend on the order and works
    // before and after SortByName. The database keeps ownership of the result.
    for (int32 i = 0; i < CountItems(); i++) {
        DatabaseItem* item = ItemAt(i);
        if (item->payload != nullptr && strcmp(item->name.String(), mapped) == 0) {
            *out = static_cast<const PhraseController*>(item->payload);
            return 0;
        }
    }
    return -1;
}

void VariationDB::SortByName()
{
    // The sort is stable, so names that differ only in case keep their registration order.
    Items().StableSort(
        [](DatabaseItem* a, DatabaseItem* b) { return CompareVariationNames(&a, &b) < 0; });
}

int8 VariationDB::ReadItem(DatabaseItem* item, PropertyList* reader)
{
    return 0; // no variation is read from a file
}

void VariationDB::FreePayload(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    delete static_cast<PhraseController*>(item->payload);
    // Cleared so that a second call deletes null, which does nothing, and FindVariation skips the
    // item.
    item->payload = nullptr;
}

bool VariationDB::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    return false;
}

void SetVariationDB(VariationDB* db)
{
    sVariationDB = db;
}

VariationDB* GetVariationDB()
{
    return sVariationDB;
}

bool InitVariationByName(const char* name, PhraseController& controller)
{
    if (name == nullptr)
        return false;
    for (const BuiltInVariation& entry : kBuiltInVariations) {
        if (strcmp(entry.name, name) != 0)
            continue;
        controller.name.SetTo(entry.name);
        controller.group = entry.category;
        controller.flags = entry.flags;
        // The setup runs last, so whatever it writes to the name, category or flags replaces the
        // table's values. Without one, only those three fields are set and the result is still
        // true.
        if (entry.setup != nullptr)
            entry.setup(controller);
        return true;
    }
    return false;
}

void FillVariationRegistry(PhraseRegistry& registry)
{
    registry.mapVariation = MapVariationIntoController;
}
