// Loading real modules the way a Linux host does, against the test modules built into bundle
// folders beside this test: listing, creating, querying, releasing and unloading, and every
// way a bundle can be unusable failing cleanly with nothing left open.
#include "platform/vst3/ModuleLoader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/Status.h"
#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/Strings.h"
#include "tests/platform/vst3/module/TestModule.h"

using namespace vst3;
using namespace vst3_test;

namespace {

std::string Bundle(const char* name)
{
    return std::string(KESTROVA_VST3_TEST_BUNDLES) + "/" + name + ".vst3";
}

template <class Function> Function Hook(const ModuleLoader& loader, const char* name)
{
    return reinterpret_cast<Function>(loader.FindSymbol(name));
}

// A bundle folder made at run time, for layouts the build does not produce.
class ScratchBundle {
public:
    explicit ScratchBundle(const char* stem)
    {
        char pattern[] = "/tmp/kestrova-vst3-XXXXXX";
        fRoot = mkdtemp(pattern) != nullptr ? pattern : "";
        fBundle = fRoot + "/" + stem + ".vst3";
        fLibraryFolder = fBundle + "/Contents/" + kBundleArchitecture;
        mkdir(fBundle.c_str(), 0700);
        mkdir((fBundle + "/Contents").c_str(), 0700);
        mkdir(fLibraryFolder.c_str(), 0700);
        fLibrary = fLibraryFolder + "/" + stem + ".so";
    }
    ~ScratchBundle() { std::system(("rm -rf '" + fRoot + "'").c_str()); }

    void WriteLibrary(const char* bytes)
    {
        if (FILE* file = std::fopen(fLibrary.c_str(), "wb")) {
            std::fputs(bytes, file);
            std::fclose(file);
        }
    }
    const std::string& Path() const { return fBundle; }
    const std::string& LibraryFolder() const { return fLibraryFolder; }

private:
    std::string fRoot;
    std::string fBundle;
    std::string fLibraryFolder;
    std::string fLibrary;
};

} // namespace

TEST(ModuleLoaderTest, BundleLibraryPath)
{
    const std::string arch = kBundleArchitecture;
    const struct {
        const char* bundle;
        std::string expected;
    } cases[] = {
        {"/a/b/Kestrova.vst3", "/a/b/Kestrova.vst3/Contents/" + arch + "/Kestrova.so"},
        {"/a/b/Kestrova.vst3/", "/a/b/Kestrova.vst3/Contents/" + arch + "/Kestrova.so"},
        {"Kestrova.vst3", "Kestrova.vst3/Contents/" + arch + "/Kestrova.so"},
        {"/a/b/Kestrova", ""},
        {"/a/b/.vst3", ""},
        {"/a/Kestrova.vst3x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle);
        EXPECT_EQ(BundleLibraryPath(c.bundle), c.expected);
    }
}

TEST(ModuleLoaderTest, ListsTheFactoryAndItsClass)
{
    ModuleLoader loader;
    ASSERT_EQ(loader.Load(Bundle("KestrovaTestModule")), kOK) << loader.ErrorText();
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_EQ(loader.Error(), ModuleLoadError::kNone);
    EXPECT_EQ(loader.LibraryPath(), BundleLibraryPath(Bundle("KestrovaTestModule")));

    ASSERT_TRUE(loader.HasFactoryInfo());
    EXPECT_EQ(loader.FactoryInfo().vendor, kTestVendor);
    EXPECT_EQ(loader.FactoryInfo().url, "https://example.invalid/test");
    EXPECT_EQ(loader.FactoryInfo().email, "test@example.invalid");
    EXPECT_EQ(loader.FactoryInfo().flags, PFactoryInfo::kUnicode);

    ASSERT_EQ(loader.Classes().size(), 1u);
    const ClassDescription& description = loader.Classes()[0];
    EXPECT_TRUE(description.cid == kTestComponentCid);
    EXPECT_EQ(description.infoLevel, 3);
    EXPECT_EQ(description.cardinality, kManyInstances);
    EXPECT_EQ(description.category, kVstAudioEffectClass);
    EXPECT_EQ(description.name, kTestComponentName);
    EXPECT_EQ(description.subCategories, kTestSubCategories);
    EXPECT_EQ(description.vendor, kTestVendor);
    EXPECT_EQ(description.version, kTestVersion);
    EXPECT_EQ(description.sdkVersion, kVstVersionString);
    EXPECT_EQ(loader.FindClass(kTestComponentName), &description);
    EXPECT_EQ(loader.FindClass("Missing"), nullptr);

    // ModuleEntry got the handle dlopen gave.
    auto entryHandle = Hook<EntryHandleFunction>(loader, kEntryHandleName);
    ASSERT_NE(entryHandle, nullptr);
    EXPECT_EQ(entryHandle(), loader.LibraryHandle());
}

TEST(ModuleLoaderTest, CreatesQueriesAndReleasesAnInstance)
{
    ModuleLoader loader;
    ASSERT_EQ(loader.Load(Bundle("KestrovaTestModule")), kOK) << loader.ErrorText();
    auto liveObjects = Hook<LiveObjectsFunction>(loader, kLiveObjectsName);
    ASSERT_NE(liveObjects, nullptr);

    auto* host = new HostApplication("kestrova-host");
    EXPECT_EQ(loader.SetHostContext(host), kResultOk);
    {
        InterfacePtr<IComponent> component = loader.Create<IComponent>(kTestComponentCid);
        ASSERT_TRUE(component);
        EXPECT_EQ(liveObjects(), 1);
        EXPECT_EQ(component->initialize(host), kResultOk);

        InterfacePtr<IAudioProcessor> processor = QueryInterface<IAudioProcessor>(component.Get());
        ASSERT_TRUE(processor);
        InterfacePtr<FUnknown> unknown = QueryInterface<FUnknown>(component.Get());
        InterfacePtr<FUnknown> unknownAgain = QueryInterface<FUnknown>(processor.Get());
        EXPECT_EQ(unknown.Get(), unknownAgain.Get()); // one identity through every interface
        EXPECT_FALSE(QueryInterface<IEditController>(component.Get()));

        EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
        BusInfo bus;
        ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
        EXPECT_EQ(UTF16FieldToUTF8(bus.name), "MIDI Input");
        EXPECT_EQ(bus.channelCount, 16);
        EXPECT_EQ(component->getBusInfo(kEvent, kOutput, 0, bus), kInvalidArgument);

        SpeakerArrangement stereo = kStereoArrangement;
        EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultOk);
        EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);

        // State through a memory stream, out and back in.
        MemoryStream state;
        ASSERT_EQ(component->getState(&state), kResultOk);
        EXPECT_EQ(state.Size(), 4);
        state.seek(0, IBStream::kIBSeekSet, nullptr);
        EXPECT_EQ(component->setState(&state), kResultOk);
        MemoryStream empty;
        EXPECT_EQ(component->setState(&empty), kResultFalse);

        // A block of silence.
        float left[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float right[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float* channels[2] = {left, right};
        AudioBusBuffers output{};
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        ProcessData data{};
        data.numSamples = 8;
        data.numOutputs = 1;
        data.outputs = &output;
        EXPECT_EQ(processor->process(data), kResultOk);
        EXPECT_EQ(left[7], 0.0f);
        EXPECT_EQ(output.silenceFlags, 3u);

        EXPECT_EQ(component->terminate(), kResultOk);
    }
    EXPECT_EQ(liveObjects(), 0);

    void* object = &object;
    EXPECT_EQ(loader.CreateInstance(MakeUid(1, 2, 3, 4), IComponent::kIID, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(loader.Create<IEditController>(kTestComponentCid));
    EXPECT_EQ(liveObjects(), 0);

    loader.Unload(); // the factory lets go of the host context as the loader releases it
    EXPECT_EQ(host->release(), 0u);
}

TEST(ModuleLoaderTest, UnloadExitsTheModuleOnce)
{
    int32 exits = 0;
    {
        ModuleLoader first;
        ModuleLoader second;
        ASSERT_EQ(first.Load(Bundle("KestrovaTestModule")), kOK) << first.ErrorText();
        Hook<WatchExitsFunction>(first, kWatchExitsName)(&exits);
        ASSERT_EQ(second.Load(Bundle("KestrovaTestModule")), kOK) << second.ErrorText();
        EXPECT_EQ(first.LibraryHandle(), second.LibraryHandle()); // one library, entered twice
        EXPECT_EQ(Hook<EntryCountFunction>(first, kEntryCountName)(), 2);

        EXPECT_EQ(first.Load(Bundle("KestrovaTestModule")), kFailed);
        EXPECT_EQ(first.Error(), ModuleLoadError::kAlreadyLoaded);
        EXPECT_TRUE(first.IsLoaded());

        first.Unload();
        EXPECT_FALSE(first.IsLoaded());
        EXPECT_EQ(first.Factory(), nullptr);
        EXPECT_TRUE(first.Classes().empty());
        EXPECT_EQ(first.FindSymbol(kEntryCountName), nullptr);
        EXPECT_EQ(Hook<EntryCountFunction>(second, kEntryCountName)(), 1);
        EXPECT_EQ(exits, 0);
        first.Unload(); // twice is harmless
    }                   // the second goes with its loader
    EXPECT_EQ(exits, 1);

    ModuleLoader idle;
    void* object = &object;
    EXPECT_EQ(idle.CreateInstance(kTestComponentCid, IComponent::kIID, &object), kNotInitialized);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(idle.SetHostContext(nullptr), kNotInitialized);
}

TEST(ModuleLoaderTest, UnusableBundlesFailCleanly)
{
    ScratchBundle empty("Empty");
    ScratchBundle broken("Broken");
    broken.WriteLibrary("this is not a shared library");

    const struct {
        const char* name;
        std::string bundle;
        ModuleLoadError expected;
    } cases[] = {
        {"not a bundle name", Bundle("KestrovaTestModule") + "/Contents",
         ModuleLoadError::kNotABundle},
        {"no such bundle", Bundle("KestrovaMissingModule"), ModuleLoadError::kNoBundle},
        {"bundle without a library", empty.Path(), ModuleLoadError::kNoLibrary},
        {"library the loader refuses", broken.Path(), ModuleLoadError::kOpenFailed},
        {"no entry points", Bundle("KestrovaTestNoEntryModule"),
         ModuleLoadError::kMissingEntryPoint},
        {"ModuleEntry refuses", Bundle("KestrovaTestRefusingModule"),
         ModuleLoadError::kEntryRefused},
        {"no factory", Bundle("KestrovaTestFactorylessModule"), ModuleLoadError::kNoFactory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleLoader loader;
        EXPECT_EQ(loader.Load(c.bundle), kFailed);
        EXPECT_EQ(loader.Error(), c.expected);
        EXPECT_FALSE(loader.ErrorText().empty());
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_EQ(loader.Factory(), nullptr);
        EXPECT_TRUE(loader.Classes().empty());
    }
}

TEST(ModuleLoaderTest, FailedLoadsLeaveNoModuleEntered)
{
    // The test holds each library open itself, so it outlives the loader's dlclose and its
    // entry count can be read afterwards: a module entered and then refused for want of a
    // factory must have been exited again; one that refused its entry was never entered.
    for (const char* name : {"KestrovaTestFactorylessModule", "KestrovaTestRefusingModule"}) {
        SCOPED_TRACE(name);
        void* held = dlopen(BundleLibraryPath(Bundle(name)).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(held, nullptr) << dlerror();
        auto entryCount = reinterpret_cast<EntryCountFunction>(dlsym(held, kEntryCountName));
        ASSERT_NE(entryCount, nullptr);
        {
            ModuleLoader loader;
            EXPECT_EQ(loader.Load(Bundle(name)), kFailed);
        }
        EXPECT_EQ(entryCount(), 0);
        dlclose(held);
    }
}
