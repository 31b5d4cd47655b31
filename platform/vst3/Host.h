// Host.h — the host's own object, handed to IPluginBase::initialize and to
// IPluginFactory3::setHostContext (IHostApplication).
#pragma once

#include "platform/vst3/Base.h"

namespace vst3 {

class IHostApplication : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

    virtual tresult getName(String128 name) = 0;
    // Creates a host object (IMessage, IAttributeList) for the plug-in; cid and iid point to
    // 16-byte IDs, and the caller owns the reference put in *obj.
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;

protected:
    ~IHostApplication() = default;
};

} // namespace vst3
