// What a host hands the processor, from arbitrary bytes: bus arrangements to propose, then
// blocks with their event lists and parameter changes (counts that lie, queues that are null,
// events of every type and offset, getEvent failing), audio buffers of any shape and a
// process context of any numbers. Whatever comes, every message the wrapper hands the plug-in
// is a whole short message inside its block, the bypass follows the last point of the bypass
// queue, and a block that reads no more of a list than its limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/Parameters.h"
#include "platform/vst3/PluginWrapper.h"
#include "platform/vst3/ProcessContext.h"

using namespace vst3;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The input, read front to back; past its end every value is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    bool AtEnd() const { return fAt >= fSize; }
    void Read(void* out, size_t bytes)
    {
        std::memset(out, 0, bytes);
        const size_t taken = fAt < fSize ? std::min(bytes, fSize - fAt) : 0;
        if (taken > 0)
            std::memcpy(out, fData + fAt, taken);
        fAt += taken;
    }
    template <typename T> T Get()
    {
        T value;
        Read(&value, sizeof value);
        return value;
    }
    uint8 Byte() { return Get<uint8>(); }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fAt = 0;
};

// A plug-in that checks what the wrapper hands it.
class CheckingPlugin final : public PluginWrapper {
public:
    explicit CheckingPlugin(const PluginConfiguration& configuration) : PluginWrapper(configuration)
    {
    }
    void SetupBuses() override
    {
        AddAudioBus(kOutput, "Out", kStereoArrangement, kMain, BusInfo::kDefaultActive);
        AddEventBus(kInput, "In", 16, kMain, BusInfo::kDefaultActive);
        AddEventBus(kOutput, "Events", 16, kMain, BusInfo::kDefaultActive);
    }
    void ProcessMidiMsg(const ShortMidiMessage& message) override
    {
        Check((message.status & 0x80) != 0 && message.data1 < 0x80 && message.data2 < 0x80);
        Check(message.offset >= 0 && message.offset <= (frames > 0 ? frames - 1 : 0));
        Check(!IsBypassed());
        messages++;
    }
    void ProcessBlock(float** inputs, float** outputs, int32 blockFrames) override
    {
        Check(blockFrames == frames);
        for (int32 c = 0; c < 2 && blockFrames > 0; c++) {
            if (outputs[c] != nullptr)
                outputs[c][blockFrames - 1] = 1.0f; // the whole block is the plug-in's
        }
    }
    void ProcessMidiOut(MidiOutputQueue& midiOut, SysExQueue& sysEx, IEventList* events,
                        int32 blockFrames) override
    {
        midiOut.Flush(blockFrames);
        sysEx.Flush(blockFrames);
    }
    bool SerializeState(PBuffer& chunk) override
    {
        chunk.AddInt32(0);
        return true;
    }
    int32 UnserializeState(PBuffer& chunk, int32 start) override { return -1; }
    int32 MeasureState(PBuffer& chunk, int32 start) override { return -1; }

    int32 frames = 0;   // of the block being processed
    int32 messages = 0; // handed over in it
};

CheckingPlugin* Plugin()
{
    static CheckingPlugin* sPlugin = [] {
        PluginConfiguration configuration;
        configuration.declareBypass = true;
        auto* plugin = new CheckingPlugin(configuration); // lives as long as the fuzzer
        plugin->initialize(nullptr);
        ProcessSetup setup{kRealtime, kSample32, 4096, 48000.0};
        plugin->setupProcessing(setup);
        plugin->setActive(1);
        plugin->setProcessing(1);
        return plugin;
    }();
    return sPlugin;
}

class ScriptedEvents final : public IEventList {
public:
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getEventCount() override
    {
        countCalls++;
        return claimed;
    }
    tresult getEvent(int32 index, Event& e) override
    {
        reads++;
        Check(reads <= kMaxBlockInputEvents);
        if (index < 0 || index >= int32(events.size()) || (failEvery > 0 && index % failEvery == 0))
            return kResultFalse;
        e = events[size_t(index)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override
    {
        Check(e.sampleOffset >= 0);
        return kResultOk;
    }

    int32 claimed = 0;
    int32 failEvery = 0;
    int32 reads = 0;
    int32 countCalls = 0;
    std::vector<Event> events;
};

class ScriptedQueue final : public IParamValueQueue {
public:
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    ParamID getParameterId() override { return id; }
    int32 getPointCount() override { return claimed; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= int32(points.size()))
            return kResultFalse;
        sampleOffset = int32(index);
        value = points[size_t(index)];
        return kResultOk;
    }
    tresult addPoint(int32, ParamValue, int32& index) override
    {
        index = -1;
        return kResultFalse;
    }

    ParamID id = 0;
    int32 claimed = 0;
    std::vector<double> points;
};

class ScriptedChanges final : public IParameterChanges {
public:
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    int32 getParameterCount() override { return claimed; }
    IParamValueQueue* getParameterData(int32 index) override
    {
        reads++;
        Check(reads <= kMaxBlockParameterQueues);
        if (index < 0 || index >= int32(queues.size()))
            return nullptr;
        return &queues[size_t(index)];
    }
    IParamValueQueue* addParameterData(const ParamID&, int32& index) override
    {
        index = -1;
        return nullptr;
    }

    int32 claimed = 0;
    int32 reads = 0;
    std::vector<ScriptedQueue> queues;
};

// A count as a host may give it: small, or anything at all.
int32 Count(Input& input, int32 real)
{
    const uint8 how = input.Byte();
    if (how < 128)
        return real;
    if (how < 192)
        return real + int32(how % 8) - 4;
    return input.Get<int32>();
}

void ProposeArrangements(Input& input, CheckingPlugin& plugin)
{
    const int32 ins = int32(input.Byte() % 4);
    const int32 outs = int32(input.Byte() % 4);
    std::vector<SpeakerArrangement> inputs(static_cast<size_t>(ins)),
        outputs(static_cast<size_t>(outs));
    for (SpeakerArrangement& a : inputs)
        a = (input.Byte() & 1) != 0 ? kStereoArrangement : input.Get<SpeakerArrangement>();
    for (SpeakerArrangement& a : outputs)
        a = (input.Byte() & 1) != 0 ? kStereoArrangement : input.Get<SpeakerArrangement>();
    const uint8 shape = input.Byte();
    int32 claimedIns = ins, claimedOuts = outs;
    if ((shape & 3) == 1)
        claimedIns = -int32(input.Byte()); // a negative count, arrays or not
    if ((shape & 12) == 4)
        claimedOuts = -int32(input.Byte());
    SpeakerArrangement* in = (shape & 16) != 0 ? nullptr : inputs.data();
    SpeakerArrangement* out = (shape & 32) != 0 ? nullptr : outputs.data();
    if (claimedIns > ins || claimedOuts > outs)
        return; // a host's own arrays are as long as it says
    const tresult result = plugin.setBusArrangements(in, claimedIns, out, claimedOuts);
    Check(result == kResultTrue || result == kResultFalse || result == kInvalidArgument);
    if (result == kResultTrue)
        Check(claimedIns == 0 && claimedOuts == 1 && out != nullptr &&
              outputs[0] == kStereoArrangement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    CheckingPlugin& plugin = *Plugin();
    Input input(data, size);
    ProposeArrangements(input, plugin);

    for (int32 block = 0; block < 8 && !input.AtEnd(); block++) {
        ScriptedEvents events;
        const int32 eventCount = int32(input.Byte() % 32);
        for (int32 i = 0; i < eventCount; i++)
            events.events.push_back(input.Get<Event>());
        events.claimed = Count(input, eventCount);
        events.failEvery = int32(input.Byte() % 5);

        ScriptedChanges changes;
        const int32 queueCount = int32(input.Byte() % 6);
        bool bypassSeen = false;
        double lastBypass = 0.0;
        for (int32 q = 0; q < queueCount; q++) {
            ScriptedQueue queue;
            queue.id = (input.Byte() & 1) != 0 ? kBypassParamID : input.Get<ParamID>();
            const int32 points = int32(input.Byte() % 6);
            for (int32 p = 0; p < points; p++)
                queue.points.push_back(input.Get<double>());
            queue.claimed = Count(input, points);
            changes.queues.push_back(queue);
        }
        changes.claimed = Count(input, queueCount);
        // The bypass the wrapper must follow: the last point of each bypass queue it reads.
        const int32 queuesRead = std::min(changes.claimed, kMaxBlockParameterQueues);
        for (int32 q = 0; q < queuesRead && q < queueCount; q++) {
            const ScriptedQueue& queue = changes.queues[size_t(q)];
            if (queue.id != kBypassParamID || queue.claimed <= 0 ||
                queue.claimed > int32(queue.points.size()))
                continue;
            bypassSeen = true;
            lastBypass = queue.points[size_t(queue.claimed - 1)];
        }
        const bool wasBypassed = plugin.IsBypassed();

        ProcessContext context = input.Get<ProcessContext>();
        const uint8 shape = input.Byte();
        int32 frames = int32(input.Get<uint16>() % 4097);
        if ((shape & 1) != 0)
            frames = -frames; // a negative count gives no audio
        const int32 buses = int32((shape >> 1) % 4);
        const bool sample64 = (shape & 8) != 0;
        const size_t storage = size_t(std::max(frames, 1)) * sizeof(double);
        std::vector<std::vector<uint8>> samples;
        std::vector<std::vector<void*>> channelLists(static_cast<size_t>(buses));
        std::vector<AudioBusBuffers> outputs(static_cast<size_t>(buses));
        for (int32 b = 0; b < buses; b++) {
            const int32 channels = int32(input.Byte() % 5);
            for (int32 c = 0; c < channels; c++) {
                if ((input.Byte() & 3) == 0) {
                    channelLists[size_t(b)].push_back(nullptr);
                    continue;
                }
                samples.emplace_back(storage, uint8(0x7F));
                channelLists[size_t(b)].push_back(samples.back().data());
            }
            outputs[size_t(b)].numChannels = channels;
            outputs[size_t(b)].silenceFlags = 0;
            outputs[size_t(b)].channelBuffers32 =
                channels > 0 && (input.Byte() & 7) != 0
                    ? reinterpret_cast<Sample32**>(channelLists[size_t(b)].data())
                    : nullptr;
        }
        ScriptedEvents outputEvents;

        ProcessData process{};
        process.processMode = kRealtime;
        process.symbolicSampleSize = sample64 ? kSample64 : kSample32;
        process.numSamples = frames;
        process.numOutputs = buses;
        process.outputs = buses > 0 ? outputs.data() : nullptr;
        process.inputParameterChanges = (shape & 16) != 0 ? nullptr : &changes;
        process.inputEvents = (shape & 32) != 0 ? nullptr : &events;
        process.outputEvents = (shape & 64) != 0 ? nullptr : &outputEvents;
        process.processContext = (shape & 128) != 0 ? nullptr : &context;
        plugin.frames = std::max(frames, 0);
        plugin.messages = 0;
        Check(plugin.process(process) == kResultOk);

        if (process.inputParameterChanges == nullptr || !bypassSeen)
            Check(plugin.IsBypassed() == wasBypassed);
        else
            Check(plugin.IsBypassed() == (lastBypass >= 0.5));
        if (plugin.IsBypassed() || process.inputEvents == nullptr)
            Check(plugin.messages == 0);
        // Every channel the host handed over holds the block: the plug-in's output or silence.
        const size_t sampleBytes = sample64 ? sizeof(double) : sizeof(float);
        for (int32 b = 0; b < buses; b++) {
            if (outputs[size_t(b)].channelBuffers32 == nullptr || frames <= 0)
                continue;
            for (void* channel : channelLists[size_t(b)]) {
                if (channel == nullptr)
                    continue;
                const uint8* bytes = static_cast<const uint8*>(channel);
                Check(bytes[size_t(frames) * sampleBytes - 1] != 0x7F);
            }
        }
    }
    return 0;
}
