// The component side of the plug-in wrapper: the object's interfaces and life, its buses
// and their activation.
//
// Hosts differ in what they call twice and in which order: some initialize again after a
// terminate, some terminate twice, some never activate the event buses they do not route.
// So initialize and terminate only move between two states and do nothing when already
// there, and the buses, declared once by the plug-in at the first initialize, stay as they
// are for the life of the object: a host that lists them again sees the same list.
#include "platform/vst3/PluginWrapper.h"

#include <cstring>

#include "platform/vst3/Strings.h"

namespace vst3 {

PluginWrapper::PluginWrapper(const PluginConfiguration& configuration)
    : fConfiguration(configuration), fMidiOutput(configuration.midiOutputCapacity),
      fSysExOutput(configuration.sysExCapacity, configuration.sysExMaxBytes)
{
}

PluginWrapper::~PluginWrapper()
{
    if (fComponentHandler != nullptr)
        fComponentHandler->release();
    if (fHostContext != nullptr)
        fHostContext->release();
}

tresult PluginWrapper::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown, IComponent>(this, iid, obj) ||
        ProvideInterface<IPluginBase, IComponent>(this, iid, obj) ||
        ProvideInterface<IComponent>(this, iid, obj) ||
        ProvideInterface<IAudioProcessor>(this, iid, obj) ||
        ProvideInterface<IEditController>(this, iid, obj) ||
        ProvideInterface<IProcessContextRequirements>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult PluginWrapper::initialize(FUnknown* context)
{
    if (fInitialized)
        return kResultOk;
    if (context != nullptr)
        context->addRef();
    fHostContext = context;
    if (!fBusesDeclared) {
        SetupBuses();
        fBusesDeclared = true;
        fOutputChannels = 0;
        if (!fAudioOutputs.empty()) {
            const int32 channels = fAudioOutputs.front().info.channelCount;
            fOutputChannels = channels < kMaxProcessChannels ? channels : kMaxProcessChannels;
        }
    }
    fInitialized = true;
    return kResultOk;
}

tresult PluginWrapper::terminate()
{
    if (!fInitialized)
        return kResultOk;
    fActive = false;
    fProcessing = false;
    if (fComponentHandler != nullptr) {
        fComponentHandler->release();
        fComponentHandler = nullptr;
    }
    if (fHostContext != nullptr) {
        fHostContext->release();
        fHostContext = nullptr;
    }
    fInitialized = false;
    return kResultOk;
}

tresult PluginWrapper::getControllerClassId(TUID classId)
{
    return kNotImplemented;
}

tresult PluginWrapper::setIoMode(IoMode mode)
{
    return kResultOk;
}

std::vector<PluginWrapper::Bus>* PluginWrapper::BusList(MediaType type, BusDirection dir)
{
    if (type == kAudio && dir == kInput)
        return &fAudioInputs;
    if (type == kAudio && dir == kOutput)
        return &fAudioOutputs;
    if (type == kEvent && dir == kInput)
        return &fEventInputs;
    if (type == kEvent && dir == kOutput)
        return &fEventOutputs;
    return nullptr;
}

int32 PluginWrapper::getBusCount(MediaType type, BusDirection dir)
{
    const std::vector<Bus>* buses = BusList(type, dir);
    return buses != nullptr ? int32(buses->size()) : 0;
}

tresult PluginWrapper::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    const std::vector<Bus>* buses = BusList(type, dir);
    if (buses == nullptr || index < 0 || index >= int32(buses->size()))
        return kInvalidArgument;
    bus = (*buses)[size_t(index)].info;
    return kResultOk;
}

tresult PluginWrapper::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo)
{
    return kNotImplemented;
}

tresult PluginWrapper::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    std::vector<Bus>* buses = BusList(type, dir);
    if (buses == nullptr || index < 0 || index >= int32(buses->size()))
        return kInvalidArgument;
    (*buses)[size_t(index)].active = state != 0;
    return kResultOk;
}

tresult PluginWrapper::setActive(TBool state)
{
    const bool active = state != 0;
    if (active == fActive.load())
        return kResultOk;
    // Messages deferred before a deactivation belong to a timeline that is gone; the audio
    // thread, which owns the queues, drops them before its next block.
    fQueuesStale = true;
    fActive = active;
    if (active)
        OnReset();
    return kResultOk;
}

void PluginWrapper::AddAudioBus(BusDirection direction, const char* name,
                                SpeakerArrangement arrangement, BusType type, uint32 flags)
{
    std::vector<Bus>* buses = BusList(kAudio, direction);
    if (buses == nullptr)
        return;
    Bus bus{};
    bus.info.mediaType = kAudio;
    bus.info.direction = direction;
    bus.info.channelCount = __builtin_popcountll(arrangement);
    SetUTF16(bus.info.name, name);
    bus.info.busType = type;
    bus.info.flags = flags;
    bus.arrangement = arrangement;
    bus.active = (flags & BusInfo::kDefaultActive) != 0;
    buses->push_back(bus);
}

void PluginWrapper::AddEventBus(BusDirection direction, const char* name, int32 channels,
                                BusType type, uint32 flags)
{
    std::vector<Bus>* buses = BusList(kEvent, direction);
    if (buses == nullptr)
        return;
    Bus bus{};
    bus.info.mediaType = kEvent;
    bus.info.direction = direction;
    bus.info.channelCount = channels;
    SetUTF16(bus.info.name, name);
    bus.info.busType = type;
    bus.info.flags = flags;
    bus.arrangement = kEmptyArrangement;
    bus.active = (flags & BusInfo::kDefaultActive) != 0;
    buses->push_back(bus);
}

namespace {

// Reads "n" or "n.n.n" (channels per bus) at `text`; the number of buses, 0 for "0", -1 when
// malformed. Advances `text` past what it read.
int32 ParseSide(const char*& text, int32* channels)
{
    int32 buses = 0;
    for (;;) {
        if (*text < '0' || *text > '9')
            return -1;
        int32 value = 0;
        while (*text >= '0' && *text <= '9') {
            value = value * 10 + (*text - '0');
            if (value > 64)
                return -1;
            text++;
        }
        if (value > 0) {
            if (buses == ChannelIOConfig::kMaxBuses)
                return -1;
            channels[buses++] = value;
        }
        if (*text != '.')
            return buses;
        text++;
    }
}

} // namespace

int32 ParseChannelIO(const char* text, ChannelIOConfig* configs, int32 capacity)
{
    if (text == nullptr || configs == nullptr)
        return 0;
    int32 count = 0;
    while (count < capacity) {
        while (*text == ' ')
            text++;
        if (*text == 0)
            break;
        ChannelIOConfig config;
        const int32 inputs = ParseSide(text, config.inputChannels);
        if (inputs < 0 || *text != '-')
            break;
        text++;
        const int32 outputs = ParseSide(text, config.outputChannels);
        if (outputs < 0 || (*text != ' ' && *text != 0))
            break;
        config.inputBuses = inputs;
        config.outputBuses = outputs;
        configs[count++] = config;
    }
    return count;
}

SpeakerArrangement ArrangementForChannels(int32 channels)
{
    if (channels <= 0)
        return kEmptyArrangement;
    if (channels == 1)
        return kMonoArrangement;
    if (channels == 2)
        return kStereoArrangement;
    return channels >= 64 ? ~SpeakerArrangement(0) : (SpeakerArrangement(1) << channels) - 1;
}

} // namespace vst3
