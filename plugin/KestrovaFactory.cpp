// The module's factory table. The factory itself is a static of the module (each module
// that links this library has its own), built at the first GetPluginFactory.
#include "plugin/KestrovaFactory.h"

#include "platform/vst3/PluginFactory.h"
#include "plugin/playback/PlaybackServices.h"

namespace {

vst3::FUnknown* (*sCreate)() = nullptr;

vst3::FUnknown* CreateInstance()
{
    return sCreate != nullptr ? sCreate() : nullptr;
}

} // namespace

vst3::IPluginFactory* ShareKestrovaFactory(vst3::FUnknown* (*create)())
{
    static const vst3::FactoryRegistration kFactory = {kKestrovaVendor, "", "",
                                                       vst3::PFactoryInfo::kUnicode};
    static const vst3::ClassRegistration kClasses[] = {{
        kKestrovaClassID,
        vst3::kVstAudioEffectClass,
        kKestrovaName,
        0, // processor and controller are one object: never run apart
        kKestrovaSubCategories,
        kKestrovaVersion,
        CreateInstance,
    }};
    static vst3::PluginFactory sFactory = [create] {
        sCreate = create;
        return vst3::PluginFactory(kFactory, kClasses, 1);
    }();
    return sFactory.Share();
}

void KestrovaModuleLastExit()
{
    ShutdownPlaybackServices();
}
