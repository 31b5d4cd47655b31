// The processor side of the plug-in wrapper: the processing set-up and the block.
//
// process runs on the host's real-time thread and must work with whatever the host sends:
// no process context, no event lists, a block of zero samples without buffers, block sizes
// that change from call to call, fewer or more channels than declared, null channel
// pointers. Each of these only takes away something the block would otherwise use; none
// skips the MIDI output step, so messages deferred from an earlier block still leave when
// their time comes. A host's lists are read as far as a block's limits (a count of millions
// would hold the real-time thread for as many calls). Nothing here allocates, frees or waits.
#include "platform/vst3/PluginWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vst3/Events.h"
#include "platform/vst3/Parameters.h"

namespace vst3 {
namespace {

uint64 AllChannels(int32 channels)
{
    if (channels <= 0)
        return 0;
    return channels >= 64 ? ~uint64(0) : (uint64(1) << channels) - 1;
}

uint8 ToDataByte(float normalized)
{
    if (!(normalized > 0.0f)) // NaN as well
        return 0;
    const float scaled = normalized * 127.0f + 0.5f;
    return scaled >= 127.0f ? 127 : uint8(scaled);
}

} // namespace

HostTimeInfo TimeInfoFromContext(const ProcessContext* context)
{
    HostTimeInfo info;
    if (context == nullptr)
        return info;
    const uint32 state = context->state;
    info.samplePosition = double(context->projectTimeSamples);
    if (state & ProcessContext::kProjectTimeMusicValid)
        info.ppqPosition = context->projectTimeMusic;
    if (state & ProcessContext::kTempoValid)
        info.tempo = context->tempo;
    if (state & ProcessContext::kBarPositionValid)
        info.lastBarPosition = context->barPositionMusic;
    if (state & ProcessContext::kCycleValid) {
        info.cycleStart = context->cycleStartMusic;
        info.cycleEnd = context->cycleEndMusic;
    }
    if (state & ProcessContext::kTimeSigValid) {
        info.numerator = context->timeSigNumerator;
        info.denominator = context->timeSigDenominator;
    }
    info.transportRunning = (state & ProcessContext::kPlaying) != 0;
    info.loopEnabled = (state & ProcessContext::kCycleActive) != 0;
    return info;
}

tresult PluginWrapper::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts)
{
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) ||
        (numOuts > 0 && outputs == nullptr))
        return kInvalidArgument;
    // The buses are fixed: a proposal is accepted only when it is what they already are.
    if (numIns != int32(fAudioInputs.size()) || numOuts != int32(fAudioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; i++) {
        if (inputs[i] != fAudioInputs[size_t(i)].arrangement)
            return kResultFalse;
    }
    for (int32 i = 0; i < numOuts; i++) {
        if (outputs[i] != fAudioOutputs[size_t(i)].arrangement)
            return kResultFalse;
    }
    return kResultTrue;
}

tresult PluginWrapper::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    const std::vector<Bus>* buses = BusList(kAudio, dir);
    if (buses == nullptr || index < 0 || index >= int32(buses->size()))
        return kInvalidArgument;
    arr = (*buses)[size_t(index)].arrangement;
    return kResultOk;
}

tresult PluginWrapper::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PluginWrapper::getLatencySamples()
{
    return fConfiguration.latency;
}

tresult PluginWrapper::setupProcessing(ProcessSetup& setup)
{
    if (setup.symbolicSampleSize != kSample32)
        return kResultFalse;
    if (!(setup.sampleRate > 0.0) || !std::isfinite(setup.sampleRate) ||
        setup.maxSamplesPerBlock < 0)
        return kInvalidArgument;
    fSampleRate = setup.sampleRate;
    fMaxBlockSize = setup.maxSamplesPerBlock;
    // An unknown mode is taken for real time: nothing may wait then.
    fProcessMode = setup.processMode == kOffline || setup.processMode == kPrefetch
                       ? setup.processMode
                       : kRealtime;
    OnReset();
    return kResultOk;
}

tresult PluginWrapper::setProcessing(TBool state)
{
    fProcessing = state != 0;
    return kResultOk;
}

uint32 PluginWrapper::getTailSamples()
{
    return kNoTail;
}

uint32 PluginWrapper::getProcessContextRequirements()
{
    return IProcessContextRequirements::kNeedProjectTimeMusic |
           IProcessContextRequirements::kNeedBarPositionMusic |
           IProcessContextRequirements::kNeedCycleMusic | IProcessContextRequirements::kNeedTempo |
           IProcessContextRequirements::kNeedTimeSignature |
           IProcessContextRequirements::kNeedTransportState;
}

void PluginWrapper::ReadParameterChanges(IParameterChanges* changes)
{
    if (changes == nullptr || !fConfiguration.declareBypass)
        return;
    const int32 count = std::min(changes->getParameterCount(), kMaxBlockParameterQueues);
    for (int32 i = 0; i < count; i++) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr || queue->getParameterId() != kBypassParamID)
            continue;
        const int32 points = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk)
            SetBypass(value >= 0.5);
    }
}

void PluginWrapper::DeliverInputEvents(IEventList& events, int32 frames)
{
    const int32 count = std::min(events.getEventCount(), kMaxBlockInputEvents);
    const int32 lastFrame = frames > 0 ? frames - 1 : 0;
    for (int32 i = 0; i < count; i++) {
        Event event;
        std::memset(&event, 0, sizeof(event));
        if (events.getEvent(i, event) != kResultOk)
            continue;
        ShortMidiMessage message;
        message.offset = event.sampleOffset < 0           ? 0
                         : event.sampleOffset > lastFrame ? lastFrame
                                                          : event.sampleOffset;
        switch (event.type) {
        case Event::kNoteOnEvent:
            message.status = uint8(0x90 | (event.noteOn.channel & 0x0F));
            message.data1 = uint8(event.noteOn.pitch & 0x7F);
            message.data2 = ToDataByte(event.noteOn.velocity);
            break;
        case Event::kNoteOffEvent:
            message.status = uint8(0x80 | (event.noteOff.channel & 0x0F));
            message.data1 = uint8(event.noteOff.pitch & 0x7F);
            message.data2 = ToDataByte(event.noteOff.velocity);
            break;
        case Event::kPolyPressureEvent:
            message.status = uint8(0xA0 | (event.polyPressure.channel & 0x0F));
            message.data1 = uint8(event.polyPressure.pitch & 0x7F);
            message.data2 = ToDataByte(event.polyPressure.pressure);
            break;
        default:
            continue; // system exclusive and the rest have no short-message form
        }
        ProcessMidiMsg(message);
    }
}

tresult PluginWrapper::process(ProcessData& data)
{
    if (fQueuesStale.exchange(false)) {
        fMidiOutput.Clear();
        fSysExOutput.Clear();
    }
    const int32 frames = data.numSamples > 0 ? data.numSamples : 0;
    const int32 outputBuses = data.outputs != nullptr && data.numOutputs > 0 ? data.numOutputs : 0;
    const bool sample32 = data.symbolicSampleSize == kSample32;

    ReadParameterChanges(data.inputParameterChanges);
    const bool bypassed = IsBypassed();
    fTimeInfo = TimeInfoFromContext(data.processContext);
    if (!bypassed && data.inputEvents != nullptr)
        DeliverInputEvents(*data.inputEvents, frames);

    // The plug-in gets the first output bus's declared channels; whatever else the host
    // handed over is cleared here.
    float* channels[kMaxProcessChannels] = {};
    int32 handedChannels = 0;
    if (sample32 && outputBuses > 0 && data.outputs[0].channelBuffers32 != nullptr) {
        handedChannels = data.outputs[0].numChannels < fOutputChannels ? data.outputs[0].numChannels
                                                                       : fOutputChannels;
        if (handedChannels < 0)
            handedChannels = 0;
        for (int32 c = 0; c < handedChannels; c++)
            channels[c] = data.outputs[0].channelBuffers32[c];
    }
    if (!bypassed)
        ProcessBlock(nullptr, channels, frames);
    else
        handedChannels = 0;

    for (int32 bus = 0; bus < outputBuses; bus++) {
        AudioBusBuffers& buffers = data.outputs[bus];
        if (buffers.numChannels <= 0 || buffers.channelBuffers32 == nullptr)
            continue;
        for (int32 c = bus == 0 ? handedChannels : 0; c < buffers.numChannels && frames > 0; c++) {
            if (sample32 && buffers.channelBuffers32[c] != nullptr)
                std::memset(buffers.channelBuffers32[c], 0, sizeof(Sample32) * size_t(frames));
            else if (!sample32 && buffers.channelBuffers64[c] != nullptr)
                std::memset(buffers.channelBuffers64[c], 0, sizeof(Sample64) * size_t(frames));
        }
        buffers.silenceFlags = AllChannels(buffers.numChannels);
    }

    ProcessMidiOut(fMidiOutput, fSysExOutput, data.outputEvents, frames);
    return kResultOk;
}

bool PluginWrapper::SendMidiMsg(const ShortMidiMessage& message)
{
    return fMidiOutput.Add(message);
}

bool PluginWrapper::SendSysEx(int32 offset, const uint8* bytes, int32 length)
{
    return fSysExOutput.Add(offset, bytes, length);
}

} // namespace vst3
