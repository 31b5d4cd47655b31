// ChordProgressionDB.h — the database of chord progressions: records of a name and a list of
// chord symbols with optional lengths, whose payloads are ChordProgressions.
//
// Chord symbols are parsed against the chord vocabulary (the registered ChordDB), so the chord
// database must be loaded and registered first.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "database/Database2.h"
#include "framework/PString.h"
#include "framework/Types.h"

class ChordProgression;
class DatabaseItem;
class PropertyList;

class ChordProgressionDB : public Database2 {
public:
    static constexpr const char* kExtension = "qvCHPR";
    static constexpr const char* kWildcard = "*.qvCHPR";
    static constexpr uint16 kLoadFlags = 0;
    static constexpr const char* kLoadedMessage = "%d chord progressions loaded";

    ChordProgressionDB();           // load flags 0, extension "qvCHPR"
    ~ChordProgressionDB() override; // saves modified records, frees the payloads

    // Records. ReadItem: 0, or -2 for a record without "name".
    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override;
    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override; // always 0
    void WriteFileHeader(PropertyList* writer) override;
    void FreePayload(DatabaseItem* item) override;
    // "progkind", "chordcount", "length", "namewithlength", "complexity", "chordlist". "length"
    // and "namewithlength" also lay the chords end to end (their starts).
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override;

    // Home `folder` itself (each stored progression a file of its own), then every "*.qvCHPR"
    // below it. Returns the number of records, for the start-up line kLoadedMessage.
    int32 LoadFromFolder(const char* folder);
    // The same read, made when the records are first asked for: by EnsureLoaded, which
    // GetChordProgressionDB calls, so the process-wide database reads its folder on its first
    // use instead of at start-up. `loaded` (may be empty) is told the record count then, on
    // the thread that asked. A database with a read pending holds no records.
    void LoadFromFolderLater(const char* folder, std::function<void(int32 count)> loaded);
    // Makes the pending read, if any (once, whichever thread asks first; the others wait for
    // it). Returns the number of records.
    int32 EnsureLoaded();

    // The item's progression when it belongs to the process-wide database, else an empty
    // progression shared by all such callers (never null; do not change it).
    static ChordProgression* GetProgression(DatabaseItem* item);

private:
    std::mutex fPendingMutex;
    std::atomic<bool> fPending{false};               // fPendingMutex to clear
    PString fPendingFolder;                          // fPendingMutex
    std::function<void(int32 count)> fPendingLoaded; // fPendingMutex
};

// The process-wide progression database, null until registered (start-up; tests). The caller
// keeps ownership; null unregisters. GetChordProgressionDB makes a pending read first.
void RegisterChordProgressionDB(ChordProgressionDB* database);
ChordProgressionDB* GetChordProgressionDB();
