// The module's entry points. Everything else lives in the plug-in library; this file only
// names the factory's create function and defines the three exports, which must be in the
// module's own sources for the linker to keep them.
#include "platform/vst3/ModuleEntry.h"
#include "plugin/KestrovaFactory.h"
#include "plugin/KestrovaPlugin.h"

namespace {

vst3::IPluginFactory* MakeFactory()
{
    return ShareKestrovaFactory(KestrovaPlugin::Create);
}

} // namespace

KESTROVA_VST3_MODULE_ENTRY_POINTS(MakeFactory, nullptr, KestrovaModuleLastExit)
