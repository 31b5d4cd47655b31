// A tiny VST3 module for the loader tests: one class that is an IComponent and an
// IAudioProcessor and does little else (one stereo audio output, one event input, a 4-byte
// state), plus hooks through which the tests watch its objects and its entry and exit.
// Compile definitions make the broken variants:
//   KESTROVA_TEST_MODULE_REFUSE_ENTRY   ModuleEntry returns false
//   KESTROVA_TEST_MODULE_NO_FACTORY     GetPluginFactory returns null
#include "tests/platform/vst3/module/TestModule.h"

#include <atomic>
#include <cstring>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/ModuleEntry.h"
#include "platform/vst3/PluginFactory.h"
#include "platform/vst3/Stream.h"
#include "platform/vst3/Strings.h"

using namespace vst3;

namespace {

std::atomic<int32> sLiveObjects{0};
int32* sExitCounter = nullptr; // the test's, while it watches

class TestComponent final : public IComponent, public IAudioProcessor {
public:
    TestComponent() { sLiveObjects++; }
    ~TestComponent() { sLiveObjects--; }

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!BeginQuery(iid, obj))
            return kInvalidArgument;
        if (ProvideInterface<FUnknown, IComponent>(this, iid, obj) ||
            ProvideInterface<IPluginBase, IComponent>(this, iid, obj) ||
            ProvideInterface<IComponent>(this, iid, obj) ||
            ProvideInterface<IAudioProcessor>(this, iid, obj))
            return kResultOk;
        return kNoInterface;
    }
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    tresult initialize(FUnknown* context) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }

    tresult getControllerClassId(TUID classId) override { return kNotImplemented; }
    tresult setIoMode(IoMode mode) override { return kResultOk; }
    int32 getBusCount(MediaType type, BusDirection dir) override
    {
        return (type == kAudio && dir == kOutput) || (type == kEvent && dir == kInput) ? 1 : 0;
    }
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (index != 0 || getBusCount(type, dir) == 0)
            return kInvalidArgument;
        std::memset(&bus, 0, sizeof(bus));
        bus.mediaType = type;
        bus.direction = dir;
        bus.channelCount = type == kAudio ? 2 : 16;
        SetUTF16(bus.name, type == kAudio ? "Output" : "MIDI Input");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override
    {
        return kNotImplemented;
    }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override
    {
        return kResultOk;
    }
    tresult setActive(TBool state) override { return kResultOk; }
    tresult setState(IBStream* state) override
    {
        char bytes[sizeof(vst3_test::kTestStateBytes)];
        int32 read = 0;
        if (state == nullptr || state->read(bytes, sizeof(bytes), &read) != kResultOk ||
            read != int32(sizeof(bytes)))
            return kResultFalse;
        return std::memcmp(bytes, vst3_test::kTestStateBytes, sizeof(bytes)) == 0 ? kResultOk
                                                                                  : kResultFalse;
    }
    tresult getState(IBStream* state) override
    {
        char bytes[sizeof(vst3_test::kTestStateBytes)];
        std::memcpy(bytes, vst3_test::kTestStateBytes, sizeof(bytes));
        int32 written = 0;
        if (state == nullptr || state->write(bytes, sizeof(bytes), &written) != kResultOk)
            return kResultFalse;
        return written == int32(sizeof(bytes)) ? kResultOk : kResultFalse;
    }

    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                               SpeakerArrangement* outputs, int32 numOuts) override
    {
        return numIns == 0 && numOuts == 1 && outputs != nullptr && outputs[0] == kStereoArrangement
                   ? kResultOk
                   : kResultFalse;
    }
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override
    {
        if (dir != kOutput || index != 0)
            return kInvalidArgument;
        arr = kStereoArrangement;
        return kResultOk;
    }
    tresult canProcessSampleSize(int32 symbolicSampleSize) override
    {
        return symbolicSampleSize == kSample32 ? kResultOk : kResultFalse;
    }
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override { return kResultOk; }
    tresult setProcessing(TBool state) override { return kResultOk; }
    tresult process(ProcessData& data) override
    {
        for (int32 bus = 0; bus < data.numOutputs; bus++) {
            AudioBusBuffers& buffers = data.outputs[bus];
            for (int32 channel = 0; channel < buffers.numChannels; channel++)
                std::memset(buffers.channelBuffers32[channel], 0,
                            sizeof(float) * size_t(data.numSamples));
            buffers.silenceFlags = (uint64(1) << buffers.numChannels) - 1;
        }
        return kResultOk;
    }
    uint32 getTailSamples() override { return kNoTail; }

private:
    RefCount fReferences;
};

FUnknown* CreateTestComponent()
{
    return static_cast<IComponent*>(new TestComponent);
}

// The module without a factory leaves it unused.
[[maybe_unused]] const ClassRegistration kClasses[] = {
    {vst3_test::kTestComponentCid, kVstAudioEffectClass, vst3_test::kTestComponentName, 0,
     vst3_test::kTestSubCategories, vst3_test::kTestVersion, CreateTestComponent},
};

IPluginFactory* MakeFactory()
{
#ifdef KESTROVA_TEST_MODULE_NO_FACTORY
    return nullptr;
#else
    static PluginFactory factory(
        {vst3_test::kTestVendor, "https://example.invalid/test", "test@example.invalid"}, kClasses,
        1);
    return factory.Share();
#endif
}

bool FirstEntry()
{
#ifdef KESTROVA_TEST_MODULE_REFUSE_ENTRY
    return false;
#else
    return true;
#endif
}

void LastExit()
{
    if (sExitCounter != nullptr)
        ++*sExitCounter;
}

} // namespace

KESTROVA_VST3_MODULE_ENTRY_POINTS(MakeFactory, FirstEntry, LastExit)

KESTROVA_VST3_EXPORT int32 KestrovaTestModuleLiveObjects()
{
    return sLiveObjects.load();
}

KESTROVA_VST3_EXPORT void KestrovaTestModuleWatchExits(int32* exits)
{
    sExitCounter = exits;
}

KESTROVA_VST3_EXPORT int32 KestrovaTestModuleEntryCount()
{
    return ModuleEntryCount();
}

KESTROVA_VST3_EXPORT void* KestrovaTestModuleEntryHandle()
{
    return ModuleLibraryHandle();
}
