// A plug-in instance in our host, driven in the order a workstation uses: factory context,
// createInstance, initialize, the controller (the component itself when it is one, as ours
// is, else the class it names), bus listing and activation, arrangements, set-up, active,
// processing; and backwards at the end. The plug-in's answers are outside data: bus names
// are read bounded, failures of optional steps are reported rather than trusted away.
#include "tools/host/PluginSession.h"

#include <cstring>

#include "framework/Status.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/Strings.h"
#include "tools/host/HostLibraryCheck.h"

using namespace vst3;

PluginSession::PluginSession()
    : fHost(new HostApplication("kestrova-host")), fInputEvents(1),
      fOutputEvents(kOutputEventCapacity)
{
}

PluginSession::~PluginSession()
{
    Close();
    fHost->release();
}

int32 PluginSession::Fail(std::string text)
{
    fError = std::move(text);
    return kFailed;
}

int32 PluginSession::Open(const std::string& bundlePath, const std::string& className)
{
    if (fLoader.IsLoaded() || fComponent)
        return Fail("a plug-in is already open");
    if (std::string damaged; CheckBundleLibrary(bundlePath, damaged) != kOK)
        return Fail(damaged);
    if (fLoader.Load(bundlePath) != kOK)
        return Fail(fLoader.ErrorText());
    return Open(fLoader, className);
}

int32 PluginSession::Open(ModuleLoader& module, const std::string& className)
{
    if (fComponent || (&module != &fLoader && fLoader.IsLoaded()))
        return Fail("a plug-in is already open");
    if (!module.IsLoaded())
        return Fail("the module is not loaded");
    fModule = &module;
    module.SetHostContext(fHost); // kNotImplemented from a factory before version 3 is fine

    for (const ClassDescription& description : module.Classes()) {
        if (className.empty() ? description.category == kVstAudioEffectClass
                              : description.name == className) {
            fClass = &description;
            break;
        }
    }
    if (fClass == nullptr) {
        Close();
        return Fail(className.empty() ? "the module has no audio module class"
                                      : "the module has no class \"" + className + "\"");
    }
    fComponent = module.Create<IComponent>(fClass->cid);
    if (!fComponent) {
        Close();
        return Fail("the factory made no component of \"" + fClass->name + "\"");
    }
    if (fComponent->initialize(fHost) != kResultOk) {
        Close();
        return Fail("the component refused initialize");
    }
    fProcessor = QueryInterface<IAudioProcessor>(fComponent.Get());
    if (!fProcessor) {
        Close();
        return Fail("the component is no audio processor");
    }
    fController = QueryInterface<IEditController>(fComponent.Get());
    if (!fController) {
        TUID cid = {};
        if (fComponent->getControllerClassId(cid) == kResultOk) {
            fController = module.Create<IEditController>(UidFromBytes(cid));
            if (fController && fController->initialize(fHost) == kResultOk)
                fSeparateController = true;
            else
                fController.Reset();
        }
    }
    ListBuses();
    return kOK;
}

void PluginSession::ListBuses()
{
    fBuses.clear();
    const MediaType types[2] = {kAudio, kEvent};
    const BusDirection directions[2] = {kInput, kOutput};
    for (MediaType type : types) {
        for (BusDirection direction : directions) {
            const int32 count = fComponent->getBusCount(type, direction);
            for (int32 index = 0; index < count && index < 1024; index++) {
                BusInfo info;
                std::memset(&info, 0, sizeof(info));
                if (fComponent->getBusInfo(type, direction, index, info) != kResultOk)
                    continue;
                fBuses.push_back({type, direction, index, UTF16FieldToUTF8(info.name),
                                  info.channelCount, info.busType, info.flags});
            }
        }
    }
}

std::vector<BusDescription> PluginSession::BusesOf(MediaType type, BusDirection dir) const
{
    std::vector<BusDescription> buses;
    for (const BusDescription& bus : fBuses) {
        if (bus.type == type && bus.direction == dir)
            buses.push_back(bus);
    }
    return buses;
}

int32 PluginSession::Start(double sampleRate, int32 maxBlockSize, int32 processMode)
{
    if (!fComponent)
        return Fail("no plug-in is open");
    if (fStarted)
        return kOK;
    for (const BusDescription& bus : fBuses)
        fComponent->activateBus(bus.type, bus.direction, bus.index, 1);

    const std::vector<BusDescription> inputs = BusesOf(kAudio, kInput);
    const std::vector<BusDescription> outputs = BusesOf(kAudio, kOutput);
    std::vector<SpeakerArrangement> inputArrangements(inputs.size(), kEmptyArrangement);
    std::vector<SpeakerArrangement> outputArrangements(outputs.size(), kStereoArrangement);
    for (size_t i = 0; i < inputs.size(); i++)
        fProcessor->getBusArrangement(kInput, int32(i), inputArrangements[i]);
    if (fProcessor->setBusArrangements(inputArrangements.data(), int32(inputs.size()),
                                       outputArrangements.data(),
                                       int32(outputs.size())) != kResultTrue) {
        // Take the plug-in's own arrangements, as hosts do when a proposal is refused.
        for (size_t i = 0; i < outputs.size(); i++)
            fProcessor->getBusArrangement(kOutput, int32(i), outputArrangements[i]);
    }

    if (fProcessor->canProcessSampleSize(kSample32) != kResultTrue)
        return Fail("the processor cannot process 32-bit samples");
    ProcessSetup setup{processMode, kSample32, maxBlockSize, sampleRate};
    if (fProcessor->setupProcessing(setup) != kResultOk)
        return Fail("the processor refused the processing set-up");
    if (fComponent->setActive(1) != kResultOk)
        return Fail("the component refused to become active");
    fProcessor->setProcessing(1); // optional for the plug-in: the result is advisory

    fMaxBlockSize = maxBlockSize;
    fSampleRate = sampleRate;
    fProcessMode = processMode;
    fChannelData.clear();
    fChannelPointers.clear();
    fOutputBuffers.clear();
    for (size_t bus = 0; bus < outputs.size(); bus++) {
        const int32 channels = __builtin_popcountll(outputArrangements[bus]);
        std::vector<float*> pointers;
        for (int32 c = 0; c < channels; c++) {
            fChannelData.emplace_back(size_t(maxBlockSize > 0 ? maxBlockSize : 1), 0.0f);
            pointers.push_back(fChannelData.back().data());
        }
        fChannelPointers.push_back(std::move(pointers));
    }
    for (std::vector<float*>& pointers : fChannelPointers) {
        AudioBusBuffers buffers{};
        buffers.numChannels = int32(pointers.size());
        buffers.channelBuffers32 = pointers.empty() ? nullptr : pointers.data();
        fOutputBuffers.push_back(buffers);
    }
    fStarted = true;
    return kOK;
}

tresult PluginSession::Process(int32 frames, const ProcessContext* context,
                               std::vector<CollectedEvent>* events)
{
    if (!fStarted)
        return kNotInitialized;
    if (frames < 0 || frames > fMaxBlockSize)
        return kInvalidArgument;
    fInputEvents.Clear();
    fOutputEvents.Clear();
    for (AudioBusBuffers& buffers : fOutputBuffers)
        buffers.silenceFlags = 0;

    ProcessContext copy{};
    if (context != nullptr)
        copy = *context;
    ProcessData data{};
    data.processMode = fProcessMode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 0;
    data.numOutputs = int32(fOutputBuffers.size());
    data.outputs = fOutputBuffers.empty() ? nullptr : fOutputBuffers.data();
    data.inputEvents = &fInputEvents;
    data.outputEvents = &fOutputEvents;
    data.processContext = context != nullptr ? &copy : nullptr;
    const tresult result = fProcessor->process(data);

    if (events != nullptr) {
        for (int32 i = 0; i < fOutputEvents.getEventCount(); i++) {
            const Event& event = fOutputEvents.At(i);
            CollectedEvent collected{fSamples + event.sampleOffset, event.busIndex, event, {}};
            if (event.type == Event::kDataEvent && event.data.bytes != nullptr &&
                event.data.size > 0 && event.data.size <= (1u << 20))
                collected.sysEx.assign(event.data.bytes, event.data.bytes + event.data.size);
            if (event.type == Event::kDataEvent) {
                collected.event.data.bytes = nullptr; // the plug-in's are gone after the block
                collected.event.data.size = uint32(collected.sysEx.size());
            }
            events->push_back(std::move(collected));
        }
    }
    fSamples += frames;
    return result;
}

void PluginSession::Stop()
{
    if (!fStarted)
        return;
    fProcessor->setProcessing(0);
    fComponent->setActive(0);
    fStarted = false;
}

void PluginSession::Close()
{
    Stop();
    if (fSeparateController && fController)
        fController->terminate();
    fController.Reset();
    fSeparateController = false;
    fProcessor.Reset();
    if (fComponent) {
        fComponent->terminate();
        fComponent.Reset();
    }
    fClass = nullptr;
    fBuses.clear();
    fLoader.Unload(); // a borrowed module stays with its owner
    fModule = &fLoader;
}

int32 PluginSession::SaveState(std::vector<uint8>& bytes)
{
    if (!fComponent)
        return Fail("no plug-in is open");
    MemoryStream stream;
    if (fComponent->getState(&stream) != kResultOk)
        return Fail("the component could not save its state");
    bytes = stream.Bytes();
    return kOK;
}

int32 PluginSession::LoadState(const std::vector<uint8>& bytes, ControllerStream controller)
{
    if (!fComponent)
        return Fail("no plug-in is open");
    MemoryStream stream(bytes.data(), int64(bytes.size()));
    if (fComponent->setState(&stream) != kResultOk)
        return Fail("the component refused the state");
    if (fController) {
        MemoryStream again(bytes.data(), int64(bytes.size()));
        IBStream* given = controller == ControllerStream::kUnrewound ? &stream : &again;
        if (fController->setComponentState(given) != kResultOk)
            return Fail("the controller refused the component's state");
    }
    return kOK;
}
