// HostEventList.h — the event list a host hands the plug-in for one block: a fixed number
// of events, allocated once, so adding during process never allocates.
#pragma once

#include <vector>

#include "platform/vst3/Events.h"
#include "platform/vst3/InterfaceSupport.h"

// Born holding its creator's reference (see MemoryStream.h); lives in its owner and is
// never released by it.
class HostEventList final : public vst3::IEventList {
public:
    explicit HostEventList(int32 capacity);

    void Clear()
    {
        fCount = 0;
        fDropped = 0;
    }
    int32 Capacity() const { return int32(fEvents.size()); }
    int32 Dropped() const { return fDropped; } // adds refused since the last Clear
    const vst3::Event& At(int32 index) const { return fEvents[size_t(index)]; }

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    int32 getEventCount() override { return fCount; }
    vst3::tresult getEvent(int32 index, vst3::Event& e) override;
    vst3::tresult addEvent(vst3::Event& e) override; // kResultFalse when full

private:
    vst3::RefCount fReferences;
    std::vector<vst3::Event> fEvents;
    int32 fCount = 0;
    int32 fDropped = 0;
};
