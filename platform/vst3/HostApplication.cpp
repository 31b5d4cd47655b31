// The host's side of initialize and setHostContext: a name, and refusals for the host
// objects we do not make.
#include "platform/vst3/HostApplication.h"

#include <cstring>

#include "platform/vst3/Strings.h"

namespace vst3 {

HostApplication::HostApplication(const char* name)
{
    SetUTF16(fName, name);
}

tresult HostApplication::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown>(this, iid, obj) ||
        ProvideInterface<IHostApplication>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult HostApplication::getName(String128 name)
{
    if (name == nullptr)
        return kInvalidArgument;
    std::memcpy(name, fName, sizeof(fName));
    return kResultOk;
}

tresult HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    *obj = nullptr;
    return kNoInterface;
}

} // namespace vst3
