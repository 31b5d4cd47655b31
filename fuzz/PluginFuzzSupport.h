// PluginFuzzSupport.h — the plug-in object the state targets share, made once and kept for
// the fuzzer's life, and its saved state.
#pragma once

#include <vector>

#include "platform/vst3/MemoryStream.h"
#include "plugin/KestrovaPlugin.h"

namespace plugin_fuzz {

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

inline KestrovaPlugin* Plugin()
{
    static KestrovaPlugin* sPlugin = [] {
        auto* plugin = new KestrovaPlugin; // lives as long as the fuzzer
        plugin->initialize(nullptr);
        return plugin;
    }();
    return sPlugin;
}

inline std::vector<uint8> Save(vst3::IComponent* component)
{
    vst3::MemoryStream stream;
    Check(component->getState(&stream) == vst3::kResultOk);
    return stream.Bytes();
}

} // namespace plugin_fuzz
