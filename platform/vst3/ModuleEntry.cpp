// Entry counting for a module. Each module links its own copy of this (hidden symbols), so
// the count is per module, not per process. A mutex orders concurrent entries and exits,
// which the entry points allow but hosts rarely do; the first-entry hook runs under it, so
// a second entry waits until the first one's set-up is done.
#include "platform/vst3/ModuleEntry.h"

#include <mutex>

namespace vst3 {
namespace {

std::mutex sModuleMutex;
int32 sEntryCount = 0; // guarded by sModuleMutex
void* sLibraryHandle = nullptr;

} // namespace

bool EnterModule(void* sharedLibraryHandle, bool (*firstEntry)())
{
    std::lock_guard lock(sModuleMutex);
    if (sEntryCount == 0) {
        if (firstEntry != nullptr && !firstEntry())
            return false;
        sLibraryHandle = sharedLibraryHandle;
    }
    sEntryCount++;
    return true;
}

bool ExitModule(void (*lastExit)())
{
    std::lock_guard lock(sModuleMutex);
    if (sEntryCount == 0)
        return false;
    if (--sEntryCount == 0) {
        if (lastExit != nullptr)
            lastExit();
        sLibraryHandle = nullptr;
    }
    return true;
}

int32 ModuleEntryCount()
{
    std::lock_guard lock(sModuleMutex);
    return sEntryCount;
}

void* ModuleLibraryHandle()
{
    std::lock_guard lock(sModuleMutex);
    return sLibraryHandle;
}

} // namespace vst3
