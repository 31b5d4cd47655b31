// ScaleDB.h — the scale database: records of scales, each a Scale with root 0.
//
// One process-wide scale database serves the scale menus, the scale selector and the music
// model, which reaches it through the lookups RegisterScaleLookup puts in the music lookup
// table. Lookups take no lock: the database is filled at start-up and later changed only
// by the thread that edits (AddScale), as the other databases are.
#pragma once

#include <memory>

#include "database/Database2.h"
#include "framework/Types.h"

class DatabaseItem;
class PropertyList;
class Scale;

class ScaleDB : public Database2 {
public:
    static constexpr const char* kHomeFileName = "UserScales.qvSCAL";
    static constexpr const char* kExtension = "qvSCAL";
    static constexpr const char* kWildcard = "*.qvSCAL";
    static constexpr uint16 kStartupLoadFlags = kLoadGroupFromRecord;

    explicit ScaleDB(uint16 flags = kStartupLoadFlags); // extension "qvSCAL", no home
    // Saves what is modified, then frees every scale.
    ~ScaleDB() override;

    // Records. ReadItem: 0, or -2 for a record without "name" or without notes (neither
    // "notes" nor "intervals" gives one). WriteItem always writes the record and returns 0.
    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override;
    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override;
    void WriteFileHeader(PropertyList* writer) override;
    void FreePayload(DatabaseItem* item) override;
    // "scalekind" (which of the six major and minor patterns the notes contain, 64 for none)
    // and "notecount", in decimal; false for other keys or an item without a scale.
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override;

    // The scale of an item (null: none), and of the item at `index` in database order.
    static Scale* ScaleOf(const DatabaseItem* item);
    const Scale* ScaleAt(int32 index) const;
    // The first scale whose name equals `name`, ASCII case ignored (FindItem); null: none.
    const Scale* FindScale(const char* name) const;

    // Stores the scale as a modified record of the home and saves. A record of that name
    // without a group in the home file takes the new scale in its place (its other keys
    // stay). Takes the scale over (its root becomes 0, as for every scale here); the item,
    // which the database owns, or null for a null scale.
    DatabaseItem* StoreScale(Scale* scale);
    // StoreScale on the process-wide database; without one the scale is deleted, null.
    static DatabaseItem* AddScale(Scale* scale);

private:
    DatabaseItem* FindHomeRecord(const char* name) const;
};

// The process-wide scale database (borrowed: whoever publishes it keeps it alive and takes
// it back with SetScaleDB(nullptr) before deleting it). Returns the one before.
ScaleDB* SetScaleDB(ScaleDB* database);
ScaleDB* GetScaleDB();

// Puts CountScales, ScaleAt and FindScale, which read the process-wide database, into the
// music lookup table and keeps its other entries. Once at start-up, and in tests.
void RegisterScaleLookup();

// Start-up: a database with its home "UserScales.qvSCAL" (a library file) in
// `databaseFolder`, every "*.qvSCAL" below that folder loaded, and "Major" and "Minor" added
// when no record bears those names. It is published and its lookups registered; the caller
// owns it and unpublishes it before it goes.
std::unique_ptr<ScaleDB> LoadScaleDB(const char* databaseFolder);
