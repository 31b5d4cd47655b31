// Component.h — the processing component as the host sees it: its buses, its activation and
// its state (IComponent).
#pragma once

#include <cstddef>

#include "platform/vst3/Base.h"

namespace vst3 {

class IBStream;

using MediaType = int32;
constexpr MediaType kAudio = 0;
constexpr MediaType kEvent = 1;

using BusDirection = int32;
constexpr BusDirection kInput = 0;
constexpr BusDirection kOutput = 1;

using BusType = int32;
constexpr BusType kMain = 0;
constexpr BusType kAux = 1;

using IoMode = int32;
constexpr IoMode kSimple = 0;
constexpr IoMode kAdvanced = 1;
constexpr IoMode kOfflineProcessing = 2;

struct BusInfo {
    // flags
    static constexpr uint32 kDefaultActive = 1 << 0;
    static constexpr uint32 kIsControlVoltage = 1 << 1;

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount; // audio: speakers; event: MIDI channels
    String128 name;
    BusType busType;
    uint32 flags;
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel; // -1: all channels
};
static_assert(sizeof(RoutingInfo) == 12);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

class IComponent : public IPluginBase {
public:
    static constexpr Uid kIID = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    virtual tresult getControllerClassId(TUID classId) = 0; // writes 16 bytes
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    virtual tresult setState(IBStream* state) = 0; // host data: read defensively
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

} // namespace vst3
