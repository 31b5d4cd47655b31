// The module's factory. Hosts read its tables through fixed-size structs, so every text is
// copied bounded and cut at a character; a host that asks for a class index past the end or
// passes null pointers gets kInvalidArgument, never a crash.
//
// Its life is the module's, not its count's: it is a static object that GetPluginFactory
// hands out once per call. When the count falls back to zero the host is done with it, so
// the factory lets go of the host context then; keeping it until the static destructor
// would release a host object at dlclose, when the host may already have freed it.
#include "platform/vst3/PluginFactory.h"

#include <cstring>

#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/Strings.h"

namespace vst3 {

PluginFactory::PluginFactory(const FactoryRegistration& factory, const ClassRegistration* classes,
                             int32 classCount)
    : fFactory(factory), fClasses(classes), fClassCount(classes != nullptr ? classCount : 0)
{
    if (fClassCount < 0)
        fClassCount = 0;
}

PluginFactory::~PluginFactory()
{
    DropHostContext();
}

IPluginFactory* PluginFactory::Share()
{
    addRef();
    return this;
}

tresult PluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown>(this, iid, obj) ||
        ProvideInterface<IPluginFactory>(this, iid, obj) ||
        ProvideInterface<IPluginFactory2>(this, iid, obj) ||
        ProvideInterface<IPluginFactory3>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

uint32 PluginFactory::addRef()
{
    return fReferences.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 PluginFactory::release()
{
    uint32 count = fReferences.load(std::memory_order_relaxed);
    do {
        if (count == 0)
            return 0; // a host releasing more than it holds: ignore, never wrap
    } while (!fReferences.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
    if (count == 1)
        DropHostContext();
    return count - 1;
}

tresult PluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr)
        return kInvalidArgument;
    std::memset(info, 0, sizeof(*info));
    SetUTF8(info->vendor, fFactory.vendor);
    SetUTF8(info->url, fFactory.url);
    SetUTF8(info->email, fFactory.email);
    info->flags = fFactory.flags;
    return kResultOk;
}

int32 PluginFactory::countClasses()
{
    return fClassCount;
}

const ClassRegistration* PluginFactory::ClassAt(int32 index) const
{
    return index >= 0 && index < fClassCount ? &fClasses[index] : nullptr;
}

tresult PluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassRegistration* entry = ClassAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, entry->cid.bytes, sizeof(info->cid));
    info->cardinality = entry->cardinality;
    SetUTF8(info->category, entry->category);
    SetUTF8(info->name, entry->name);
    return kResultOk;
}

tresult PluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassRegistration* entry = ClassAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, entry->cid.bytes, sizeof(info->cid));
    info->cardinality = entry->cardinality;
    SetUTF8(info->category, entry->category);
    SetUTF8(info->name, entry->name);
    info->classFlags = entry->classFlags;
    SetUTF8(info->subCategories, entry->subCategories);
    SetUTF8(info->vendor, entry->vendor != nullptr ? entry->vendor : fFactory.vendor);
    SetUTF8(info->version, entry->version);
    SetUTF8(info->sdkVersion, entry->sdkVersion != nullptr ? entry->sdkVersion : kVstVersionString);
    return kResultOk;
}

tresult PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassRegistration* entry = ClassAt(index);
    if (entry == nullptr || info == nullptr)
        return kInvalidArgument;
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, entry->cid.bytes, sizeof(info->cid));
    info->cardinality = entry->cardinality;
    SetUTF8(info->category, entry->category);
    SetUTF16(info->name, entry->name);
    info->classFlags = entry->classFlags;
    SetUTF8(info->subCategories, entry->subCategories);
    SetUTF16(info->vendor, entry->vendor != nullptr ? entry->vendor : fFactory.vendor);
    SetUTF16(info->version, entry->version);
    SetUTF16(info->sdkVersion,
             entry->sdkVersion != nullptr ? entry->sdkVersion : kVstVersionString);
    return kResultOk;
}

tresult PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (!BeginQuery(iid, obj) || cid == nullptr)
        return kInvalidArgument;
    for (int32 i = 0; i < fClassCount; i++) {
        const ClassRegistration& entry = fClasses[i];
        if (!IIDEqual(cid, entry.cid.bytes))
            continue;
        if (entry.create == nullptr)
            return kNotImplemented;
        FUnknown* object = entry.create();
        if (object == nullptr)
            return kOutOfMemory;
        const tresult result = object->queryInterface(iid, obj);
        object->release(); // the creation reference; the answer holds its own
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kNoInterface;
}

tresult PluginFactory::setHostContext(FUnknown* context)
{
    if (context != nullptr)
        context->addRef();
    DropHostContext();
    fHostContext = context;
    return kResultOk;
}

void PluginFactory::DropHostContext()
{
    if (FUnknown* context = fHostContext) {
        fHostContext = nullptr;
        context->release();
    }
}

} // namespace vst3
