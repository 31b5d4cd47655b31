// AudioProcessor.h — block processing: the set-up before it (ProcessSetup), what one block
// carries (ProcessData, AudioBusBuffers) and the processor interface (IAudioProcessor).
//
// process runs on the host's real-time thread; everything reached through ProcessData is
// borrowed for that call only.
#pragma once

#include <cstddef>

#include "platform/vst3/Base.h"
#include "platform/vst3/Component.h"

namespace vst3 {

class IEventList;
class IParameterChanges;
struct ProcessContext;

// One bit per speaker; a bus's arrangement is the set of its speakers.
using SpeakerArrangement = uint64;
constexpr SpeakerArrangement kSpeakerL = 1 << 0;
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kSpeakerM = 1 << 19;
constexpr SpeakerArrangement kEmptyArrangement = 0;
constexpr SpeakerArrangement kMonoArrangement = kSpeakerM;
constexpr SpeakerArrangement kStereoArrangement = kSpeakerL | kSpeakerR;

using Sample32 = float;
using Sample64 = double;

// ProcessSetup::processMode, ProcessData::processMode
constexpr int32 kRealtime = 0;
constexpr int32 kPrefetch = 1;
constexpr int32 kOffline = 2;

// symbolicSampleSize
constexpr int32 kSample32 = 0;
constexpr int32 kSample64 = 1;

// getTailSamples
constexpr uint32 kNoTail = 0;
constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    double sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags; // bit n: channel n is silent
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples; // 0: a parameter flush without audio
    int32 numInputs;  // audio input buses
    int32 numOutputs; // audio output buses
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext; // may be null
};
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

class IAudioProcessor : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0; // while inactive
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0; // the real-time thread
    virtual uint32 getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

} // namespace vst3
