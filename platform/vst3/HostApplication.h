// HostApplication.h — the host's object a host of ours hands to the factory and to every
// component it initialises.
#pragma once

#include "platform/vst3/Host.h"
#include "platform/vst3/InterfaceSupport.h"

namespace vst3 {

// Born holding its creator's reference (see MemoryStream.h). It makes no host objects: a
// single-component plug-in needs no messages, so createInstance answers kNoInterface.
class HostApplication final : public IHostApplication {
public:
    explicit HostApplication(const char* name); // UTF-8; cut to 127 UTF-16 units

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    tresult getName(String128 name) override;
    tresult createInstance(TUID cid, TUID iid, void** obj) override;

private:
    RefCount fReferences;
    String128 fName;
};

} // namespace vst3
