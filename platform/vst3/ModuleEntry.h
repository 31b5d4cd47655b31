// ModuleEntry.h — the three functions a VST3 module exports on Linux, and the macro with
// which a module defines them.
//
// A Linux host dlopens X.vst3/Contents/x86_64-linux/X.so, calls ModuleEntry(handle) once
// before anything else, GetPluginFactory for the factory, and ModuleExit before dlclose.
// The project builds with hidden visibility, so these three are the only symbols a module
// exports, and they must be defined in the module's own sources: an object in a static
// library that nothing references would never be linked in. Hence the macro.
//
//   static vst3::IPluginFactory* MakeFactory();   // returns one reference for the caller
//   KESTROVA_VST3_MODULE_ENTRY_POINTS(MakeFactory, nullptr, nullptr)
#pragma once

#include "platform/vst3/Factory.h"

#define KESTROVA_VST3_EXPORT extern "C" __attribute__((visibility("default")))

namespace vst3 {

// What a host looks up with dlsym.
constexpr const char* kGetPluginFactoryName = "GetPluginFactory";
constexpr const char* kModuleEntryName = "ModuleEntry";
constexpr const char* kModuleExitName = "ModuleExit";
using GetPluginFactoryFunction = IPluginFactory* (*)();
using ModuleEntryFunction = bool (*)(void* sharedLibraryHandle);
using ModuleExitFunction = bool (*)();

// The bookkeeping behind ModuleEntry and ModuleExit. Entries may nest (two hosts' scanners
// in one process, a host that enters twice); each is matched by one exit. `firstEntry` runs
// at the outermost entry (a false return refuses the entry, which then needs no exit) and
// `lastExit` at the matching exit; either may be null. Host UI thread.
bool EnterModule(void* sharedLibraryHandle, bool (*firstEntry)());
bool ExitModule(void (*lastExit)()); // false without a matching entry

int32 ModuleEntryCount();
void* ModuleLibraryHandle(); // the handle of the outermost entry; null outside one

} // namespace vst3

// Defines GetPluginFactory, ModuleEntry and ModuleExit at file scope of the module.
#define KESTROVA_VST3_MODULE_ENTRY_POINTS(makeFactory, firstEntry, lastExit)                       \
    KESTROVA_VST3_EXPORT ::vst3::IPluginFactory* GetPluginFactory()                                \
    {                                                                                              \
        return makeFactory();                                                                      \
    }                                                                                              \
    KESTROVA_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle)                               \
    {                                                                                              \
        return ::vst3::EnterModule(sharedLibraryHandle, firstEntry);                               \
    }                                                                                              \
    KESTROVA_VST3_EXPORT bool ModuleExit()                                                         \
    {                                                                                              \
        return ::vst3::ExitModule(lastExit);                                                       \
    }
