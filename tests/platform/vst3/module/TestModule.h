// TestModule.h — what the loader tests know of the test modules built beside them.
#pragma once

#include "platform/vst3/Base.h"

namespace vst3_test {

constexpr vst3::Uid kTestComponentCid =
    vst3::MakeUid(0x4B657374, 0x726F7661, 0x54657374, 0x436F6D70); // "KestrovaTestComp"
constexpr const char* kTestComponentName = "Kestrova Test Component";
constexpr const char* kTestVendor = "Quenwright Test";
constexpr const char* kTestVersion = "0.0.1";
constexpr const char* kTestSubCategories = "Fx|Test";
constexpr const char kTestStateBytes[4] = {'T', 'E', 'S', 'T'};

// Hooks the module exports for the tests, looked up by name.
constexpr const char* kLiveObjectsName = "KestrovaTestModuleLiveObjects"; // int32 ()
constexpr const char* kWatchExitsName = "KestrovaTestModuleWatchExits";   // void (int32*)
constexpr const char* kEntryCountName = "KestrovaTestModuleEntryCount";   // int32 ()
constexpr const char* kEntryHandleName = "KestrovaTestModuleEntryHandle"; // void* ()
using LiveObjectsFunction = int32 (*)();
using WatchExitsFunction = void (*)(int32* exits);
using EntryCountFunction = int32 (*)();
using EntryHandleFunction = void* (*)();

} // namespace vst3_test
