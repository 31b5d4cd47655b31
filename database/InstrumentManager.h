// InstrumentManager.h — the process-wide register of plug-in instruments, and the drum map
// value that tracks, the MIDI import and the phrase editor embed.
//
// No plug-in is ever hosted, so the register's lists stay empty in the running system and
// FindLoadedPlugin answers "no": callers then route to the SoundFont or MIDI preview. Nothing
// adds drum entries either, so every drum map stays empty; both still behave as values.
#pragma once

#include <mutex>

#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class InstrumentDef;

// The plug-in type bits of a plug-in id, and the two types FindLoadedPlugin answers for.
constexpr int32 kPluginTypeMask = 0x70000000;
constexpr int32 kPluginTypeInstrument = 0x20000000;
constexpr int32 kPluginTypeInstrumentAlternate = 0x30000000;

class InstrumentManager {
public:
    struct AvailablePluginInfo {
        PString texts[5];
    };
    struct LoadedPluginInfo {
        int32 pluginID = 0; // bits 28-30: the type
        PString name;
        void* handle = nullptr; // the loaded plug-in; not owned
    };

    // The instance, made by the first call; it lives until the process ends. Any thread.
    static InstrumentManager* Get();
    static bool Exists();

    // The handle of the loaded plug-in a VSTi instrument plays on, or null. Other kinds give
    // null without making the manager. Takes the loaded-list lock.
    static void* FindLoadedPlugin(const InstrumentDef& instrument);

    // Registering loaded plug-ins (nothing in this system does). Add takes the entry over;
    // Remove deletes the first entry of that id and returns whether there was one.
    void AddLoadedPlugin(LoadedPluginInfo* info);
    bool RemoveLoadedPlugin(int32 pluginID);
    int32 CountLoadedPlugins();
    int32 CountAvailablePlugins();

private:
    InstrumentManager();

    TObjectList<AvailablePluginInfo*> fAvailable; // owns; guarded by fAvailableLock
    TObjectList<LoadedPluginInfo*> fLoaded;       // owns; guarded by fLoadedLock
    std::recursive_mutex fAvailableLock;
    std::recursive_mutex fLoadedLock;
};

// One named drum sound of a drum map: the note it plays, and whether it is in use.
struct DrumEntry {
    char name[64] = {};
    uint8 note = 0;
    int16 active = 0;
};

struct drummap {
    static constexpr int32 kIndexSize = 128;
    static constexpr uint8 kNoEntry = 255;

    drummap(); // no entries, index not built
    drummap(const drummap& other);
    // Shares the other map's entries (never copied) and copies its index. Onto itself: nothing.
    drummap& operator=(const drummap& other);

    // Records the active entries' notes and list positions in list order, at most 128.
    void BuildIndex();
    // The entry that plays `note`, building the index first when it is not built; null when
    // no active entry does.
    DrumEntry* FindEntryForNote(uint8 note);

    TList<DrumEntry*> entries; // borrowed: copies share them
    int32 activeCount = -1;    // -1 while the index is not built
    uint8 notes[kIndexSize] = {};
    uint8 entryIndexes[kIndexSize] = {};
};
