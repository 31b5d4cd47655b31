// The module's entry points. Everything else lives in the plug-in and editor libraries; this
// file only names the factory's create function, wires the editor to the plug-in unit at the
// module's first entry, and defines the three exports, which must be in the module's own
// sources for the linker to keep them.
#include "editor/app/KestrovaEditor.h"
#include "platform/vst3/ModuleEntry.h"
#include "plugin/KestrovaFactory.h"
#include "plugin/KestrovaPlugin.h"

namespace {

vst3::IPluginFactory* MakeFactory()
{
    return ShareKestrovaFactory(KestrovaPlugin::Create);
}

// Before any plug-in object exists: the units of this module make the real editor.
bool FirstEntry()
{
    RegisterKestrovaEditor();
    return true;
}

void LastExit()
{
    RegisterUnitEditorFactory(nullptr); // its code goes with the module
    KestrovaModuleLastExit();
}

} // namespace

KESTROVA_VST3_MODULE_ENTRY_POINTS(MakeFactory, FirstEntry, LastExit)
