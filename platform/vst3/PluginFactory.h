// PluginFactory.h — the factory a module hands out: a fixed table of classes, answered
// through IPluginFactory, 2 and 3, each class made by a function of the module's.
#pragma once

#include <atomic>

#include "platform/vst3/Factory.h"

namespace vst3 {

// The factory's vendor entry. Texts are UTF-8 and must outlive the factory (literals).
struct FactoryRegistration {
    const char* vendor;
    const char* url;
    const char* email;
    int32 flags = PFactoryInfo::kUnicode;
};

// One class of the factory. Texts as above.
struct ClassRegistration {
    Uid cid;
    const char* category; // kVstAudioEffectClass
    const char* name;
    uint32 classFlags;
    const char* subCategories; // "Instrument|Synth"
    const char* version;       // "1.5.0"
    // A new object holding one reference (which the factory passes on or releases), or null.
    FUnknown* (*create)();
    int32 cardinality = kManyInstances;
    const char* vendor = nullptr;     // null: the factory's vendor
    const char* sdkVersion = nullptr; // null: kVstVersionString
};

// Lives as long as the module (a static there): release never deletes it. The tables are
// borrowed and must live as long. Texts too long for a field are cut at a character.
class PluginFactory final : public IPluginFactory3 {
public:
    PluginFactory(const FactoryRegistration& factory, const ClassRegistration* classes,
                  int32 classCount);
    ~PluginFactory();

    // Hands the factory out with a reference for the caller (GetPluginFactory's answer).
    IPluginFactory* Share();

    // The context the host set, borrowed; null before setHostContext or after the last
    // release.
    FUnknown* HostContext() const { return fHostContext; }

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    uint32 release() override;

    // IPluginFactory, 2 and 3
    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult setHostContext(FUnknown* context) override; // keeps a reference

private:
    const ClassRegistration* ClassAt(int32 index) const;
    void DropHostContext();

    FactoryRegistration fFactory;
    const ClassRegistration* fClasses; // borrowed
    int32 fClassCount;
    std::atomic<uint32> fReferences{0};
    FUnknown* fHostContext = nullptr; // holds a reference while the host holds the factory
};

} // namespace vst3
