// The plug-in register and the drum map. The register's locks are recursive because the
// routing code that asks FindLoadedPlugin may already hold the loaded list's lock. A drum
// map's index is a pair of 128-byte tables: a position's note and the entry's place in the
// list, 255 for a place a byte cannot hold.

#include "database/InstrumentManager.h"

#include <atomic>
#include <cstring>

#include "database/InstrumentDB.h"

namespace {

std::atomic<InstrumentManager*> sManager{nullptr};
std::mutex sManagerMutex;

} // namespace

InstrumentManager::InstrumentManager() {}

InstrumentManager* InstrumentManager::Get()
{
    InstrumentManager* manager = sManager.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    std::lock_guard<std::mutex> lock(sManagerMutex);
    manager = sManager.load(std::memory_order_relaxed);
    if (manager == nullptr) {
        manager = new InstrumentManager; // never destroyed
        sManager.store(manager, std::memory_order_release);
    }
    return manager;
}

bool InstrumentManager::Exists()
{
    return sManager.load(std::memory_order_acquire) != nullptr;
}

void* InstrumentManager::FindLoadedPlugin(const InstrumentDef& instrument)
{
    if (instrument.kind != kInstrumentVSTi)
        return nullptr;
    InstrumentManager* manager = Get();
    std::lock_guard<std::recursive_mutex> lock(manager->fLoadedLock);
    for (const LoadedPluginInfo* info : manager->fLoaded) {
        if (info->pluginID != instrument.pluginID)
            continue;
        const int32 type = info->pluginID & kPluginTypeMask;
        if (type == kPluginTypeInstrument || type == kPluginTypeInstrumentAlternate)
            return info->handle;
        return nullptr;
    }
    return nullptr;
}

void InstrumentManager::AddLoadedPlugin(LoadedPluginInfo* info)
{
    if (info == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(fLoadedLock);
    fLoaded.AddItem(info);
}

bool InstrumentManager::RemoveLoadedPlugin(int32 pluginID)
{
    std::lock_guard<std::recursive_mutex> lock(fLoadedLock);
    for (int32 i = 0; i < fLoaded.Count(); i++) {
        if (fLoaded.ItemAt(i)->pluginID == pluginID) {
            fLoaded.RemoveItemAt(i); // deletes it
            return true;
        }
    }
    return false;
}

int32 InstrumentManager::CountLoadedPlugins()
{
    std::lock_guard<std::recursive_mutex> lock(fLoadedLock);
    return fLoaded.Count();
}

int32 InstrumentManager::CountAvailablePlugins()
{
    std::lock_guard<std::recursive_mutex> lock(fAvailableLock);
    return fAvailable.Count();
}

// ---- drummap ----

drummap::drummap() {}

drummap::drummap(const drummap& other)
{
    *this = other;
}

drummap& drummap::operator=(const drummap& other)
{
    if (this == &other)
        return *this;
    entries.FreeStorage();
    // A map that had left its inline slots gets a heap array of its own, as large as the
    // other's; the entries themselves stay shared.
    if (other.entries.Capacity() > 0) {
        const int32 count = other.entries.Count();
        entries.SetCapacity(other.entries.Capacity() > count ? other.entries.Capacity() : count);
    }
    for (DrumEntry* entry : other.entries)
        entries.AddItem(entry);
    activeCount = other.activeCount;
    std::memcpy(notes, other.notes, sizeof(notes));
    std::memcpy(entryIndexes, other.entryIndexes, sizeof(entryIndexes));
    return *this;
}

void drummap::BuildIndex()
{
    activeCount = 0;
    for (int32 i = 0; i < entries.Count() && activeCount < kIndexSize; i++) {
        const DrumEntry* entry = entries.ItemAt(i);
        if (entry == nullptr || entry->active == 0)
            continue;
        notes[activeCount] = entry->note;
        entryIndexes[activeCount] = i < kNoEntry ? uint8(i) : kNoEntry;
        activeCount++;
    }
}

DrumEntry* drummap::FindEntryForNote(uint8 note)
{
    if (activeCount < 0)
        BuildIndex();
    for (int32 i = 0; i < activeCount && i < kIndexSize; i++) {
        if (notes[i] != note)
            continue;
        const int32 index = entryIndexes[i];
        if (index == kNoEntry)
            return nullptr; // a list place beyond what the table can hold
        return index < entries.Count() ? entries.ItemAt(index) : nullptr;
    }
    return nullptr;
}
