// The probe module: the Kestrova module with the probe's plug-in class in the factory.
#include "platform/vst3/ModuleEntry.h"
#include "plugin/KestrovaFactory.h"
#include "tests/plugin/probe/ProbePlugin.h"

namespace {

vst3::IPluginFactory* MakeFactory()
{
    return ShareKestrovaFactory(ProbePlugin::Create);
}

} // namespace

KESTROVA_VST3_MODULE_ENTRY_POINTS(MakeFactory, nullptr, KestrovaModuleLastExit)
