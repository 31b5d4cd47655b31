// The plug-in class's block, driven through the probe module (the shipped sources with the
// probe standing where editor and playback step would be): the editor gate, the incoming
// events and their capacity, the time record the playback step gets, and the audio
// thread's allocation rule (also through the shipped module, from each new thread's first
// block).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "platform/vst3/InterfaceSupport.h"
#include "plugin/KestrovaPlugin.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/RealTimeLimits.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tests/plugin/probe/KestrovaProbe.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostEventList.h"
#include "tools/host/PluginSession.h"

using namespace vst3;
using namespace plugin_test;

namespace {

class KestrovaPluginTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kOK, fSession.Open(ProbeBundle())) << fSession.Error();
        fProbe = QueryInterface<IKestrovaProbe>(fSession.Component());
        ASSERT_TRUE(fProbe);
        ASSERT_EQ(kOK, fSession.Start(48000.0, 4096));
    }
    void TearDown() override
    {
        fProbe.Reset();
        fSession.Close();
    }

    tresult Process(TestBlock& block) { return fSession.Processor()->process(block.Data()); }

    PluginSession fSession;
    InterfacePtr<IKestrovaProbe> fProbe;
};

} // namespace

TEST_F(KestrovaPluginTest, BeforeTheEditorIsReadyInputIsDroppedAndBlocksAreSilent)
{
    HostEventList inputs(3000);
    for (int32 i = 0; i < 3000; i++) {
        Event note = NoteOn(i % 512, 0, int16(i % 128), 0.5f);
        inputs.addEvent(note);
    }
    TestBlock block(512);
    block.SetInputEvents(&inputs);
    EXPECT_EQ(kResultOk, Process(block));
    EXPECT_TRUE(block.IsSilent());
    EXPECT_EQ(0, fProbe->queuedInputCount());
    EXPECT_EQ(0, fProbe->playbackSteps());

    // The first ready block gets none of them: they would arrive stale.
    fProbe->setEditorReady(1);
    TestBlock ready(512);
    EXPECT_EQ(kResultOk, Process(ready));
    EXPECT_TRUE(ready.IsSilent());
    EXPECT_EQ(1, fProbe->playbackSteps());
    EXPECT_EQ(0, fProbe->lastIncoming(nullptr, 0));

    // Once ready, a block's input reaches the step, as many as the buffer holds.
    TestBlock full(512);
    full.SetInputEvents(&inputs);
    EXPECT_EQ(kResultOk, Process(full));
    EXPECT_EQ(kMaxQueuedInputEvents, fProbe->lastIncoming(nullptr, 0));
    EXPECT_EQ(0, fProbe->queuedInputCount());
}

TEST_F(KestrovaPluginTest, IncomingEventsBecomeRecords)
{
    fProbe->setEditorReady(1);
    HostEventList inputs(8);
    Event events[] = {NoteOn(10, 3, 60, 1.0f), NoteOff(20, 3, 60, 0.5f), NoteOn(-4, 0, 61, 0.0f),
                      NoteOn(900, 15, 62, 2.0f)};
    for (Event& event : events)
        inputs.addEvent(event);
    Event pressure{};
    pressure.type = Event::kPolyPressureEvent;
    pressure.sampleOffset = 30;
    pressure.polyPressure = {1, 64, 0.25f, -1};
    inputs.addEvent(pressure);
    Event sysEx{};
    sysEx.type = Event::kDataEvent;
    inputs.addEvent(sysEx); // no short message: not queued

    TestBlock block(128);
    block.SetInputEvents(&inputs);
    ASSERT_EQ(kResultOk, Process(block));
    MidiEventRecord records[8];
    ASSERT_EQ(5, fProbe->lastIncoming(records, 8));
    const struct {
        int32 delta;
        uint8 status, data1, data2;
    } expected[] = {{10, 0x93, 60, 127},
                    {20, 0x83, 60, 64},
                    {0, 0x90, 61, 0},
                    {127, 0x9F, 62, 127},
                    {30, 0xA1, 64, 32}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kMidiEventType, records[i].type);
        EXPECT_EQ(32, records[i].byteSize);
        EXPECT_EQ(expected[i].delta, records[i].deltaFrames);
        EXPECT_EQ(expected[i].status, records[i].status);
        EXPECT_EQ(expected[i].data1, records[i].data1);
        EXPECT_EQ(expected[i].data2, records[i].data2);
        EXPECT_EQ(0, records[i].bus);
    }
}

TEST_F(KestrovaPluginTest, TimeRecordFollowsTheHost)
{
    fProbe->setEditorReady(1);
    ProcessContext context = PlayingContext(8.5, 121.0);
    context.state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
    context.barPositionMusic = 8.0;
    context.cycleStartMusic = 4.0;
    context.cycleEndMusic = 12.0;
    context.timeSigNumerator = 3;
    context.timeSigDenominator = 4;
    context.projectTimeSamples = 12345;

    TestBlock block(256);
    block.SetContext(&context);
    ASSERT_EQ(kResultOk, Process(block));
    HostTimeRecord record{};
    int32 frames = 0;
    fProbe->lastStep(&record, &frames);
    EXPECT_EQ(256, frames);
    EXPECT_EQ(12345.0, record.samplePosition);
    EXPECT_EQ(48000.0, record.sampleRate);
    EXPECT_EQ(8.5, record.ppqPosition);
    EXPECT_EQ(121.0, record.tempo);
    EXPECT_EQ(8.0, record.barStartPosition);
    EXPECT_EQ(4.0, record.cycleStartPosition);
    EXPECT_EQ(12.0, record.cycleEndPosition);
    EXPECT_EQ(3, record.timeSignatureNumerator);
    EXPECT_EQ(4, record.timeSignatureDenominator);
    // The first ready block of a playing host is a start edge.
    EXPECT_EQ(0x1 | 0x2 | 0x4 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000, record.flags);

    ASSERT_EQ(kResultOk, Process(block));
    fProbe->lastStep(&record, &frames);
    EXPECT_EQ(0x2 | 0x4 | 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000, record.flags);

    context.state &= ~ProcessContext::kPlaying;
    ASSERT_EQ(kResultOk, Process(block));
    fProbe->lastStep(&record, &frames);
    EXPECT_EQ(kHostTimeTransportChanged, record.flags & (kHostTimeTransportChanged | 0x2));

    // Without a context: stopped, the fallback tempo and meter, positions not valid.
    block.SetContext(nullptr);
    ASSERT_EQ(kResultOk, Process(block));
    fProbe->lastStep(&record, &frames);
    EXPECT_EQ(kHostTimeTempoValid | kHostTimeSignatureValid, record.flags);
    EXPECT_EQ(120.0, record.tempo);
    EXPECT_EQ(-1.0, record.ppqPosition);
}

TEST_F(KestrovaPluginTest, EmptyBlocksRunNoStep)
{
    fProbe->setEditorReady(1);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    ASSERT_EQ(kResultOk, fSession.Processor()->process(data));
    EXPECT_EQ(0, fProbe->playbackSteps());

    // A block with frames but no audio buffers still plays: a MIDI effect's MIDI does not
    // depend on its silent audio output.
    data.numSamples = 64;
    ASSERT_EQ(kResultOk, fSession.Processor()->process(data));
    EXPECT_EQ(1, fProbe->playbackSteps());
}

TEST_F(KestrovaPluginTest, AudioThreadNeverAllocates)
{
    fProbe->setEditorReady(1);
    std::vector<MidiEventRecord> script;
    for (int32 i = 0; i < 64; i++)
        script.push_back(
            MakeMidiEventRecord(i * 7, uint8(0x90 | (i % 16)), uint8(i), 100, uint8(i % 16)));
    script.push_back(MakeMidiEventRecord(600, 0x80, 1, 0, 3)); // deferred to a later block
    fProbe->scriptOutput(script.data(), int32(script.size()), 1);

    HostEventList inputs(16);
    for (int16 pitch = 40; pitch < 48; pitch++) {
        Event note = NoteOn(pitch, 0, pitch, 0.8f);
        inputs.addEvent(note);
    }
    HostEventList outputs(4096);
    TestBlock block(512);
    block.SetInputEvents(&inputs);
    block.SetOutputEvents(&outputs);
    ProcessContext context = PlayingContext(0.0);
    block.SetContext(&context);
    IAudioProcessor* processor = fSession.Processor();

    int64_t allocations = -1;
    int32 lastCount = 0;
    std::thread audio([&] {
        allocation_counter::Begin();
        for (int i = 0; i < 200; i++) {
            outputs.Clear();
            if (i == 100)
                context.state &= ~ProcessContext::kPlaying; // a transport edge on the way
            processor->process(block.Data());
            context.projectTimeSamples += 512;
            context.projectTimeMusic += 0.5;
        }
        allocations = allocation_counter::End();
        lastCount = outputs.getEventCount();
    });
    audio.join();
    EXPECT_EQ(0, allocations);
    EXPECT_EQ(65, lastCount);

    // The count does see allocations inside the module: creating an instance allocates
    // there and nowhere else.
    ModuleLoader& loader = const_cast<ModuleLoader&>(fSession.Loader());
    allocation_counter::Begin();
    auto instance = loader.Create<IComponent>(fSession.Class()->cid);
    EXPECT_GT(allocation_counter::End(), 0);
    EXPECT_TRUE(instance);
}

// A host with a pool of engine threads calls process from each of them in turn, and from
// new ones as the pool grows: the shipped module's first block on a new thread allocates
// nothing either. A module loaded with dlopen would have its thread-locals made on a
// thread's first use of them (a heap block from the dynamic linker, counted here); the ones
// the block reads are initial-exec, made with the thread.
TEST(KestrovaPluginAudioThreadTest, TheFirstBlockOnEachNewAudioThreadAllocatesNothing)
{
    OwnDataHome data;
    PluginSession session;
    HostEditor editor;
    const std::string opened = OpenStoppedWithEditor(session, editor);
    ASSERT_EQ("", opened);
    ASSERT_EQ(kOK, session.LoadState(StateStream(
                       1200, 600, 0, 0,
                       contexttest::DocumentBlob(contexttest::Notes(
                           1024, {contexttest::Note(0, 128, 60), contexttest::Note(512, 128, 64)})),
                       0)))
        << session.Error();
    editor.Settle();

    HostEventList outputs(4096);
    TestBlock block(512);
    block.SetOutputEvents(&outputs);
    ProcessContext context = PlayingContext(0.0);
    block.SetContext(&context);
    IAudioProcessor* processor = session.Processor();
    int32 heard = 0;
    for (int32 thread = 0; thread < 4; thread++) {
        SCOPED_TRACE(thread);
        int64_t allocations = -1;
        std::thread audio([&] {
            allocation_counter::Begin(); // before the thread's first block
            for (int32 i = 0; i < 8; i++) {
                outputs.Clear();
                processor->process(block.Data());
                heard += outputs.getEventCount();
                context.projectTimeSamples += 512;
                context.projectTimeMusic += 512.0 / 24000.0;
            }
            allocations = allocation_counter::End();
        });
        audio.join();
        EXPECT_EQ(0, allocations);
    }
    EXPECT_GT(heard, 0); // the blocks played the phrase
    editor.Close();
    session.Close();
}

TEST(KestrovaPluginConstructionTest, EditorSizeFollowsTheFontSizeStep)
{
    const struct {
        int32 delta;
        EditorFrame stored;
        float width, height;
    } cases[] = {
        {7, {1300, 650, 0, 0}, 1800, 900},   {2, {1300, 650, 0, 0}, 1300, 650},
        {0, {1000, 600, 30, 30}, 1200, 600}, {3, {1000, 800, 0, 0}, 1440, 800},
        {6, {2000, 100, 0, 0}, 2000, 720},   {-4, {100, 100, 0, 0}, 1200, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        EditorFrame frame = c.stored;
        RaiseEditorSize(frame, c.delta);
        EXPECT_EQ(c.width, frame.width);
        EXPECT_EQ(c.height, frame.height);
        EXPECT_EQ(c.stored.x, frame.x);
    }
}

TEST(KestrovaPluginConstructionTest, MessageCallbackHandlesAlertAndHide)
{
    KestrovaPlugin* plugin = new KestrovaPlugin;
    KestrovaPluginUnit* unit = plugin->Unit();
    PMessage alert('Alrt');
    alert.AddString("title", "Warning");
    PMessage hide('QWIT');
    PMessage other('TMPO');
    EXPECT_TRUE(KestrovaPluginMessageCallback(unit, &alert));
    EXPECT_TRUE(KestrovaPluginMessageCallback(unit, &hide));
    EXPECT_FALSE(KestrovaPluginMessageCallback(unit, &other));
    EXPECT_FALSE(KestrovaPluginMessageCallback(nullptr, &alert));
    // The application looper runs with the callback registered; posting reaches it.
    EXPECT_EQ(kOK, plugin->Application()->PostMessage('Alrt'));
    EXPECT_NE(0u, plugin->Application()->ThreadID());
    EXPECT_EQ(1000.0f, EditorFrame().width); // the unit's own default, raised above
    EXPECT_EQ(1200.0f, unit->Frame().width);
    plugin->release();
}
