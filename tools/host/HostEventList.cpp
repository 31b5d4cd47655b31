// The host's per-block event list: a preallocated array and a count.
#include "tools/host/HostEventList.h"

using namespace vst3;

HostEventList::HostEventList(int32 capacity) : fEvents(size_t(capacity > 0 ? capacity : 1)) {}

tresult HostEventList::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown>(this, iid, obj) || ProvideInterface<IEventList>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult HostEventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= fCount)
        return kInvalidArgument;
    e = fEvents[size_t(index)];
    return kResultOk;
}

tresult HostEventList::addEvent(Event& e)
{
    if (fCount >= Capacity()) {
        fDropped++;
        return kResultFalse;
    }
    fEvents[size_t(fCount++)] = e;
    return kResultOk;
}
