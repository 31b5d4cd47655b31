// The built Kestrova.vst3 as a host meets it, loaded through kestrova-host's own session
// code: what the factory lists, what the module exports, the interfaces of its one object,
// the buses, and the ways hosts call process that the module must survive.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/Status.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginWrapper.h"
#include "platform/vst3/Strings.h"
#include "plugin/KestrovaFactory.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEventList.h"
#include "tools/host/HostRun.h"
#include "tools/host/PluginSession.h"

using namespace vst3;
using namespace plugin_test;

namespace {

// The names of the symbols a shared library defines in its dynamic symbol table, or those
// it takes from elsewhere (`defined` false).
std::set<std::string> DynamicSymbols(const std::string& path, bool defined)
{
    std::vector<uint8> bytes;
    std::set<std::string> names;
    // A file that can't be read, or is shorter than an ELF header, gives an empty set rather than
    // an error, so a caller that looks for an absent name has to check first that the set holds
    // something.
    if (ReadWholeFile(path, bytes) != kOK || bytes.size() < sizeof(Elf64_Ehdr))
        return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    // An offset of zero means the file has no section table. Otherwise the whole table must end
    // inside the bytes read before any header is indexed: 30 headers of 64 bytes need 1920 bytes
    // after e_shoff.
    if (header->e_shoff == 0 ||
        header->e_shoff + size_t(header->e_shnum) * sizeof(Elf64_Shdr) > bytes.size())
        return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; i++) {
        // For a dynamic symbol table sh_link is the index of the string section with its names, so
        // it is held below e_shnum before it picks a header from the table.
        if (sections[i].sh_type != SHT_DYNSYM || sections[i].sh_link >= header->e_shnum)
            continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        // Entries have a fixed size of 24 bytes, so a section of 240 bytes holds ten symbols.
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        const auto* symbols =
            reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        for (size_t s = 0; s < count; s++) {
            const int binding = ELF64_ST_BIND(symbols[s].st_info);
            // With `defined` true an undefined entry compares true == true and is skipped; with it
            // false a defined entry compares false == false and is skipped. The binding test drops
            // local symbols, among them the table's empty first entry, which is undefined and
            // would otherwise add an empty name to the imports.
            if ((symbols[s].st_shndx == SHN_UNDEF) == defined ||
                (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            // st_name is an offset into the string section, where each name ends in a zero byte.
            // The set stores copies, so the names outlive `bytes`.
            names.insert(reinterpret_cast<const char*>(bytes.data() + strings.sh_offset +
                                                       symbols[s].st_name));
        }
    }
    return names;
}

// Opens the bundle anew for each test, so no test sees the state another left. A failed assertion
// in SetUp keeps the test body from running, so the bodies use fSession without checking it again.
// Processing is not started here: tests that need it call Start with their own rate and block
// size, and Stop at the end.
class KestrovaModuleTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(kOK, fSession.Open(KestrovaBundle())) << fSession.Error(); }

    PluginSession fSession;
};

} // namespace

TEST_F(KestrovaModuleTest, FactoryListsOneClass)
{
    const ModuleLoader& loader = fSession.Loader();
    ASSERT_TRUE(loader.HasFactoryInfo());
    EXPECT_EQ("Quenwright", loader.FactoryInfo().vendor);
    EXPECT_EQ(PFactoryInfo::kUnicode, loader.FactoryInfo().flags);
    // Fatal when it fails, because the next line takes element 0.
    ASSERT_EQ(1u, loader.Classes().size());
    const ClassDescription& description = loader.Classes()[0];
    EXPECT_EQ(kKestrovaClassID, description.cid);
    EXPECT_EQ(3, description.infoLevel);
    EXPECT_EQ("Kestrova", description.name);
    EXPECT_EQ("Audio Module Class", description.category);
    EXPECT_EQ("Instrument|Synth", description.subCategories);
    EXPECT_EQ("1.5.0", description.version);
    EXPECT_EQ("Quenwright", description.vendor);
    EXPECT_EQ("VST 3.7.0", description.sdkVersion);
    EXPECT_EQ(kManyInstances, description.cardinality);
    EXPECT_EQ(0u, description.classFlags);
}

TEST_F(KestrovaModuleTest, ExportsOnlyTheEntryPoints)
{
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
    // Whole sets are compared, so one extra exported name fails as surely as a missing one, and so
    // does the empty set of a library that could not be read.
    EXPECT_EQ(expected, DynamicSymbols(fSession.Loader().LibraryPath(), true));
}

TEST_F(KestrovaModuleTest, ReadsNoThreadLocalThroughTheDynamicLinker)
{
    // A thread-local of the dynamic model is found through __tls_get_addr, which makes a
    // thread's block of a module loaded with dlopen on the thread's first use: a heap
    // allocation on a new audio thread's first block. The module's are all initial-exec.
    const std::set<std::string> taken = DynamicSymbols(fSession.Loader().LibraryPath(), false);
    // Without this an unreadable library would pass, since an empty set contains no __tls_get_addr
    // either.
    EXPECT_FALSE(taken.empty());
    EXPECT_EQ(0u, taken.count("__tls_get_addr"));
}

TEST(KestrovaBundleTest, CarriesTheStarterRecords)
{
    // Every shipped record file lies in the bundle's Resources with the same bytes.
    namespace fs = std::filesystem;
    const fs::path source = fs::path(KESTROVA_TEST_DATA) / ".." / ".." / "data" / "DB";
    const fs::path bundled = fs::path(KestrovaBundle()) / "Contents" / "Resources" / "DB";
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source)) {
        if (!entry.is_regular_file())
            continue;
        // The path below the source folder is looked up unchanged below the bundle's folder, so a
        // file one directory down must lie one directory down there too.
        const fs::path relative = fs::relative(entry.path(), source);
        SCOPED_TRACE(relative.string());
        std::vector<uint8> expected;
        std::vector<uint8> copied;
        ASSERT_EQ(kOK, ReadWholeFile(entry.path().string(), expected));
        ASSERT_EQ(kOK, ReadWholeFile((bundled / relative).string(), copied));
        EXPECT_EQ(expected, copied);
        files++;
    }
    // An empty source folder would run the loop zero times and compare nothing; the floor makes
    // that a failure.
    EXPECT_GE(files, 3);
}

TEST_F(KestrovaModuleTest, OneObjectAnswersEveryInterface)
{
    IComponent* component = fSession.Component();
    auto identity = QueryInterface<FUnknown>(component);
    auto base = QueryInterface<IPluginBase>(component);
    auto processor = QueryInterface<IAudioProcessor>(component);
    auto controller = QueryInterface<IEditController>(component);
    auto requirements = QueryInterface<IProcessContextRequirements>(component);
    // Each of these pointers is dereferenced or compared below, so a missing interface ends the
    // test here.
    ASSERT_TRUE(identity && base && processor && controller && requirements);
    // The COM identity rule: asking any interface of an object for FUnknown gives the same
    // pointer. Equal pointers therefore show that component, controller and processor are one
    // object and not three that cooperate.
    EXPECT_EQ(identity.Get(), QueryInterface<FUnknown>(controller.Get()).Get());
    EXPECT_EQ(identity.Get(), QueryInterface<FUnknown>(processor.Get()).Get());

    const uint32 needs = requirements->getProcessContextRequirements();
    for (uint32 flag :
         {IProcessContextRequirements::kNeedTransportState, IProcessContextRequirements::kNeedTempo,
          IProcessContextRequirements::kNeedTimeSignature,
          IProcessContextRequirements::kNeedProjectTimeMusic,
          IProcessContextRequirements::kNeedCycleMusic,
          IProcessContextRequirements::kNeedBarPositionMusic})
        EXPECT_NE(0u, needs & flag) << flag;

    TUID cid = {};
    // The component is its own controller, so it must not name a separate controller class. A host
    // that gets no class here asks the component itself for IEditController.
    EXPECT_NE(kResultOk, component->getControllerClassId(cid));
    IPlugView* view = controller->createView(kEditor);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(kResultOk, view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID));
    EXPECT_NE(kResultOk, view->isPlatformTypeSupported(kPlatformTypeHWND));
    // createView hands its caller a reference, and this view was never attached to a window, so
    // one release is all it needs.
    view->release();
    EXPECT_EQ(nullptr, controller->createView("settings"));
    EXPECT_EQ(0u, processor->getLatencySamples());
    EXPECT_EQ(kResultTrue, processor->canProcessSampleSize(kSample32));
    EXPECT_NE(kResultTrue, processor->canProcessSampleSize(kSample64));

    // A value other than null, never dereferenced, so that the check two lines down can tell a
    // failed query that clears the pointer from one that leaves it alone.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(kNoInterface, component->queryInterface(IPlugView::kIID.bytes, &none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(kInvalidArgument, component->queryInterface(nullptr, &none));
}

TEST_F(KestrovaModuleTest, BusesAreExactlyTheDeclaredList)
{
    struct Expected {
        MediaType type;
        BusDirection direction;
        std::string name;
        int32 channels;
    };
    // The order counts, as the loop below compares entry by entry: the audio output, the event
    // input, then the sixteen event outputs, 18 in all.
    std::vector<Expected> expected = {
        {kAudio, kOutput, "Output", 2},
        {kEvent, kInput, "MIDI Input", 16},
    };
    // Each output bus carries sixteen channels and is named after them: bus n holds the
    // channels 16 (n - 1) + 1 .. 16 n, so the sixteen ranges meet without a gap or an overlap.
    std::vector<std::string> outputs;
    for (int32 n = 1; n <= 16; n++)
        outputs.push_back("MIDI Out " + std::to_string(n) + " (" +
                          std::to_string(16 * (n - 1) + 1) + "-" + std::to_string(16 * n) + ")");
    // Two names written out by hand check the arithmetic above, so a slip in the formula can't
    // pass by agreeing with itself.
    EXPECT_EQ("MIDI Out 11 (161-176)", outputs[10]);
    EXPECT_EQ("MIDI Out 16 (241-256)", outputs[15]);
    for (const std::string& name : outputs)
        expected.push_back({kEvent, kOutput, name, 16});

    const std::vector<BusDescription>& buses = fSession.Buses();
    // The loop indexes both lists with one counter, so their sizes must agree before it starts.
    ASSERT_EQ(expected.size(), buses.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(expected[i].type, buses[i].type);
        EXPECT_EQ(expected[i].direction, buses[i].direction);
        EXPECT_EQ(expected[i].name, buses[i].name);
        EXPECT_EQ(expected[i].channels, buses[i].channels);
        EXPECT_EQ(kMain, buses[i].busType);
        EXPECT_EQ(BusInfo::kDefaultActive, buses[i].flags);
    }
    EXPECT_EQ(0, fSession.Component()->getBusCount(kAudio, kInput));

    IAudioProcessor* processor = fSession.Processor();
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(kResultOk, processor->getBusArrangement(kOutput, 0, arrangement));
    EXPECT_EQ(kStereoArrangement, arrangement);
    SpeakerArrangement stereo = kStereoArrangement;
    SpeakerArrangement mono = kMonoArrangement;
    EXPECT_EQ(kResultTrue, processor->setBusArrangements(nullptr, 0, &stereo, 1));
    // A layout the module doesn't offer is declined with kResultFalse, while a missing array with
    // a count of one, below, is an invalid argument. The test keeps the two answers apart.
    EXPECT_EQ(kResultFalse, processor->setBusArrangements(nullptr, 0, &mono, 1));
    EXPECT_EQ(kInvalidArgument, processor->setBusArrangements(nullptr, 0, nullptr, 1));

    BusInfo info{};
    // Valid event outputs are 0 to 15, so 16 and -1 are the nearest indices outside at either end;
    // 15, the last valid one, is accepted below.
    EXPECT_EQ(kInvalidArgument, fSession.Component()->getBusInfo(kEvent, kOutput, 16, info));
    EXPECT_EQ(kInvalidArgument, fSession.Component()->getBusInfo(kEvent, kOutput, -1, info));
    EXPECT_EQ(kInvalidArgument, fSession.Component()->activateBus(kEvent, kOutput, 16, 1));
    EXPECT_EQ(kResultOk, fSession.Component()->activateBus(kEvent, kOutput, 15, 0));
}

TEST_F(KestrovaModuleTest, InitializeAndTerminateTwice)
{
    ModuleLoader& loader = const_cast<ModuleLoader&>(fSession.Loader());
    // A second instance from the module the fixture has already loaded, driven directly so that
    // the test controls each initialize and terminate call. The loader is only reachable as const,
    // hence the cast above.
    auto component = loader.Create<IComponent>(kKestrovaClassID);
    ASSERT_TRUE(component);
    HostApplication* host = new HostApplication("test");
    EXPECT_EQ(kResultOk, component->initialize(host));
    EXPECT_EQ(kResultOk, component->initialize(host));
    // The repeated initialize must succeed without adding the buses again: 16 event outputs, 1
    // event input and 1 audio output make 18, where a second round of adding would give 36.
    EXPECT_EQ(18, component->getBusCount(kEvent, kOutput) + component->getBusCount(kEvent, kInput) +
                      component->getBusCount(kAudio, kOutput));
    EXPECT_EQ(kResultOk, component->terminate());
    EXPECT_EQ(kResultOk, component->terminate());
    // Starting again after terminate must work, here with no host object at all, and the sixteen
    // outputs must be there again.
    EXPECT_EQ(kResultOk, component->initialize(nullptr));
    EXPECT_EQ(16, component->getBusCount(kEvent, kOutput));
    EXPECT_EQ(kResultOk, component->terminate());
    // The component goes first, so the host object it was initialized with is still alive while it
    // is destroyed. The test's own reference to the host is dropped after that.
    component.Reset();
    host->release();
}

TEST_F(KestrovaModuleTest, ProcessSurvivesWhatHostsSend)
{
    ASSERT_EQ(kOK, fSession.Start(48000.0, 1024));
    IAudioProcessor* processor = fSession.Processor();
    HostEventList inputs(64);
    HostEventList outputs(64);
    ProcessContext playing = PlayingContext(4.0);

    {
        SCOPED_TRACE("no context, no event lists");
        TestBlock block(256);
        EXPECT_EQ(kResultOk, processor->process(block.Data()));
        EXPECT_TRUE(block.IsSilent());
        // One bit per channel: 1 for the left and 2 for the right make 3, so both are flagged
        // silent.
        EXPECT_EQ(3u, block.SilenceFlags());
    }
    {
        SCOPED_TRACE("zero samples, no buffers, no lists");
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        EXPECT_EQ(kResultOk, processor->process(data));
        data.numOutputs = 1; // a count without buffers
        EXPECT_EQ(kResultOk, processor->process(data));
        // A negative count must be treated as nothing to do; here it comes together with the
        // output count that has no buffers behind it.
        data.numSamples = -5;
        EXPECT_EQ(kResultOk, processor->process(data));
    }
    {
        SCOPED_TRACE("zero samples with lists and a context");
        TestBlock block(0);
        inputs.Clear();
        Event note = NoteOn(0, 0, 60, 0.5f);
        inputs.addEvent(note);
        block.SetInputEvents(&inputs);
        block.SetOutputEvents(&outputs);
        block.SetContext(&playing);
        EXPECT_EQ(kResultOk, processor->process(block.Data()));
    }
    {
        SCOPED_TRACE("a bus with null channel pointers and one channel too few");
        TestBlock block(128, 1);
        // Only the result is checked for this block, as there are no samples to read back. The
        // array is declared outside the call because the bus keeps pointing at it while process
        // runs.
        float* none[2] = {nullptr, nullptr};
        block.Data().outputs[0].channelBuffers32 = none;
        EXPECT_EQ(kResultOk, processor->process(block.Data()));
        TestBlock shortBus(128, 1);
        EXPECT_EQ(kResultOk, processor->process(shortBus.Data()));
        EXPECT_TRUE(shortBus.IsSilent());
    }
    {
        SCOPED_TRACE("block sizes that change from call to call");
        // Sizes run from 0 to the 1024 promised to Start, with odd ones between and large jumps
        // both ways, so nothing may depend on the size of the block before.
        for (int32 frames : {1, 1024, 7, 512, 0, 333, 64, 1023, 2}) {
            TestBlock block(frames);
            outputs.Clear();
            block.SetOutputEvents(&outputs);
            block.SetContext(&playing);
            EXPECT_EQ(kResultOk, processor->process(block.Data())) << frames;
            EXPECT_TRUE(block.IsSilent()) << frames;
            // The list is cleared before each block, so the count belongs to this block alone. It
            // stays at zero although an earlier block carried a note-on.
            EXPECT_EQ(0, outputs.getEventCount());
            playing.projectTimeSamples += frames;
        }
    }
    fSession.Stop();
}

TEST_F(KestrovaModuleTest, SampleRatesFrom22050To384000)
{
    for (double rate :
         {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(rate);
        // Start and Stop run once per rate on the same instance, so each pass also checks that it
        // can be set up again after it was used at another rate.
        ASSERT_EQ(kOK, fSession.Start(rate, 512));
        ProcessContext context = PlayingContext(0.0, 140.0, rate);
        for (int i = 0; i < 4; i++) {
            TestBlock block(512);
            block.SetContext(&context);
            EXPECT_EQ(kResultOk, fSession.Processor()->process(block.Data()));
            EXPECT_TRUE(block.IsSilent());
        }
        fSession.Stop();
    }
    // Every other field has a value of the kind accepted above, so the refusal can only come from
    // the rate of zero.
    ProcessSetup bad{kRealtime, kSample32, 512, 0.0};
    EXPECT_NE(kResultOk, fSession.Processor()->setupProcessing(bad));
}

TEST_F(KestrovaModuleTest, ProcessOnThreadsOtherThanTheSetUp)
{
    ASSERT_EQ(kOK, fSession.Start(44100.0, 256));
    for (int round = 0; round < 3; round++) {
        // Both start at the failing value, so a thread that processed nothing can't pass. After
        // the join they hold the outcome of the last of its twenty blocks.
        bool silent = false;
        tresult result = kInternalError;
        std::thread audio([&] {
            HostEventList outputs(16);
            ProcessContext context = PlayingContext(double(round));
            for (int i = 0; i < 20; i++) {
                TestBlock block(256);
                block.SetOutputEvents(&outputs);
                block.SetContext(&context);
                result = fSession.Processor()->process(block.Data());
                silent = block.IsSilent();
            }
        });
        // The join comes before the checks, so the thread has finished writing both variables when
        // they are read here. The next round then processes on a new thread without another Start.
        audio.join();
        EXPECT_EQ(kResultOk, result);
        EXPECT_TRUE(silent);
    }
    fSession.Stop();
}

TEST_F(KestrovaModuleTest, NoMidiBeforeTheEditorHasOpened)
{
    ASSERT_EQ(kOK, fSession.Start(48000.0, 512));
    std::vector<CollectedEvent> events;
    // The position moves on by 0.5 a block, from 0 to 31.5, so the host is seen playing through a
    // stretch of the song while no editor has been opened.
    for (int i = 0; i < 64; i++) {
        ProcessContext context = PlayingContext(i * 0.5);
        fSession.Process(512, &context, &events);
    }
    EXPECT_TRUE(events.empty());
    fSession.Stop();
}

TEST_F(KestrovaModuleTest, BypassParameter)
{
    IEditController* controller = fSession.Controller();
    ASSERT_NE(nullptr, controller);
    ASSERT_EQ(1, controller->getParameterCount());
    ParameterInfo info{};
    ASSERT_EQ(kResultOk, controller->getParameterInfo(0, info));
    EXPECT_EQ(kBypassParamID, info.id);
    EXPECT_EQ("Bypass", UTF16FieldToUTF8(info.title));
    // One step means two states, which is how a host knows to show a switch rather than a slider.
    EXPECT_EQ(1, info.stepCount);
    EXPECT_NE(0, info.flags & ParameterInfo::kIsBypass);
    EXPECT_NE(kResultOk, controller->getParameterInfo(1, info));

    String128 text = {};
    EXPECT_EQ(kResultOk, controller->getParamStringByValue(kBypassParamID, 1.0, text));
    EXPECT_EQ("On", UTF16FieldToUTF8(text));
    EXPECT_EQ(kResultOk, controller->getParamStringByValue(kBypassParamID, 0.0, text));
    EXPECT_EQ("Off", UTF16FieldToUTF8(text));
    // Starts outside the normalized range 0 to 1, so the 0.0 checked below must have been written
    // by the call. `text` still holds "Off" from the conversion above, which makes this a round
    // trip from value to text and back.
    ParamValue value = -1.0;
    EXPECT_EQ(kResultOk, controller->getParamValueByString(kBypassParamID, text, value));
    EXPECT_EQ(0.0, value);

    EXPECT_EQ(0.0, controller->getParamNormalized(kBypassParamID));
    // Bypass stays on from here to the end of the test, which is what makes the block processed
    // below a bypassed one.
    EXPECT_EQ(kResultOk, controller->setParamNormalized(kBypassParamID, 1.0));
    EXPECT_EQ(1.0, controller->getParamNormalized(kBypassParamID));
    EXPECT_NE(kResultOk, controller->setParamNormalized(kBypassParamID + 1, 1.0));

    // Bypassed blocks are silent too.
    ASSERT_EQ(kOK, fSession.Start(48000.0, 128));
    TestBlock block(128);
    EXPECT_EQ(kResultOk, fSession.Processor()->process(block.Data()));
    EXPECT_TRUE(block.IsSilent());
    fSession.Stop();
}
