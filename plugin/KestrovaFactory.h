// KestrovaFactory.h — the module's one class as the factory lists it, and the factory.
#pragma once

#include "platform/vst3/Factory.h"

namespace vst3 {
class FUnknown;
}

// The class ID of the plug-in. Hosts store it in every project and preset that uses the
// plug-in and find the class by it, so it never changes. Its first two words are the
// unique ID 'Kvro' and the manufacturer ID 'Qnwr'.
constexpr vst3::Uid kKestrovaClassID =
    vst3::MakeUid(0x4B76726F, 0x516E7772, 0x8E3A61C4, 0x2F95D017);

constexpr const char* kKestrovaName = "Kestrova";
constexpr const char* kKestrovaVendor = "Quenwright";
constexpr const char* kKestrovaVersion = "1.5.0";
constexpr const char* kKestrovaSubCategories = "Instrument|Synth";

// The module's factory, with one reference for the caller, listing the one class made by
// `create` (which returns a new object holding one reference, or null). The factory lives
// as long as the module; the first call fixes `create`. Host UI thread.
vst3::IPluginFactory* ShareKestrovaFactory(vst3::FUnknown* (*create)());

// What the module's last exit undoes before the host unloads it: the process-wide playback
// services that would otherwise outlive their code (the MIDI-input worker among them). Host
// UI thread, once no plug-in object is left.
void KestrovaModuleLastExit();
