// The MIDI output of the built plug-in, through the probe module: how each outgoing record
// becomes a VST3 event on the bus it names, events at or past a block's end leaving with a
// later block, and hosts that give no output list or route only the first bus.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/Status.h"
#include "platform/vst3/InterfaceSupport.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tests/plugin/probe/KestrovaProbe.h"
#include "tools/host/HostEventList.h"
#include "tools/host/PluginSession.h"

using namespace vst3;
using namespace plugin_test;

namespace {

class KestrovaPluginBusesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(kOK, fSession.Open(ProbeBundle())) << fSession.Error();
        fProbe = QueryInterface<IKestrovaProbe>(fSession.Component());
        ASSERT_TRUE(fProbe);
        ASSERT_EQ(kOK, fSession.Start(48000.0, 1024));
        fProbe->setEditorReady(1);
    }
    void TearDown() override
    {
        fProbe.Reset();
        fSession.Close();
    }

    // One block of `frames` with `records` as the playback step's output; the events the
    // host got.
    std::vector<Event> Run(int32 frames, const std::vector<MidiEventRecord>& records,
                           bool outputList = true)
    {
        fProbe->scriptOutput(records.data(), int32(records.size()), 0);
        HostEventList outputs(4096);
        TestBlock block(frames);
        if (outputList)
            block.SetOutputEvents(&outputs);
        EXPECT_EQ(kResultOk, fSession.Processor()->process(block.Data()));
        std::vector<Event> events;
        for (int32 i = 0; i < outputs.getEventCount(); i++)
            events.push_back(outputs.At(i));
        return events;
    }

    PluginSession fSession;
    InterfacePtr<IKestrovaProbe> fProbe;
};

} // namespace

TEST_F(KestrovaPluginBusesTest, ConvertsEachKindOfMessage)
{
    enum Kind { kOn, kOff, kCC };
    const struct Case {
        const char* name;
        MidiEventRecord record;
        bool sent;
        Kind kind;
        int32 bus;
        int32 channel;
        int32 a; // pitch or controller number
        float velocity;
        int32 value;
        int32 value2;
    } cases[] = {
        {"note-on on bus 15", MakeMidiEventRecord(3, 0x90, 60, 127, 15), true, kOn, 15, 0, 60, 1.0f,
         0, 0},
        {"note-on on bus 0", MakeMidiEventRecord(0, 0x95, 61, 100, 0), true, kOn, 0, 5, 61,
         100 / 127.0f, 0, 0},
        {"note-off velocity 64", MakeMidiEventRecord(1, 0x82, 62, 64, 3), true, kOff, 3, 2, 62,
         64 / 127.0f, 0, 0},
        {"note-on velocity 0 is a note-off", MakeMidiEventRecord(2, 0x91, 63, 0, 1), true, kOff, 1,
         1, 63, 0.0f, 0, 0},
        {"velocity above 127 is clamped", MakeMidiEventRecord(2, 0x90, 64, 254, 0), true, kOn, 0, 0,
         64, 1.0f, 0, 0},
        {"poly pressure", MakeMidiEventRecord(4, 0xA3, 65, 33, 2), true, kCC, 2, 3, 131, 0, 65, 33},
        {"control change", MakeMidiEventRecord(5, 0xB4, 7, 100, 4), true, kCC, 4, 4, 7, 0, 100, 0},
        {"program change", MakeMidiEventRecord(6, 0xC5, 12, 99, 5), true, kCC, 5, 5, 130, 0, 12, 0},
        {"channel pressure", MakeMidiEventRecord(7, 0xD6, 44, 55, 6), true, kCC, 6, 6, 128, 0, 44,
         55},
        {"pitch bend 00 40", MakeMidiEventRecord(8, 0xE0, 0x00, 0x40, 7), true, kCC, 7, 0, 129, 0,
         127, 63},
        {"pitch bend 7F 7F", MakeMidiEventRecord(9, 0xE1, 0x7F, 0x7F, 8), true, kCC, 8, 1, 129, 0,
         126, 127},
        {"pitch bend 00 00", MakeMidiEventRecord(10, 0xE2, 0x00, 0x00, 9), true, kCC, 9, 2, 129, 0,
         0, 0},
        {"clock sends nothing", MakeMidiEventRecord(11, 0xF8, 0, 0, 0), false, kOn, 0, 0, 0, 0, 0,
         0},
        {"system exclusive status sends nothing", MakeMidiEventRecord(11, 0xF0, 1, 2, 0), false,
         kOn, 0, 0, 0, 0, 0, 0},
        {"data byte as status sends nothing", MakeMidiEventRecord(12, 0x40, 1, 2, 0), false, kOn, 0,
         0, 0, 0, 0, 0},
        {"empty record is skipped", MakeMidiEventRecord(12, 0x00, 1, 2, 0), false, kOn, 0, 0, 0, 0,
         0, 0},
        {"bus 16 names no bus", MakeMidiEventRecord(13, 0x90, 60, 100, 16), false, kOn, 0, 0, 0, 0,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Event> events = Run(64, {c.record});
        if (!c.sent) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(1u, events.size());
        const Event& event = events[0];
        EXPECT_EQ(c.bus, event.busIndex);
        EXPECT_EQ(c.record.deltaFrames, event.sampleOffset);
        EXPECT_EQ(0.0, event.ppqPosition);
        EXPECT_EQ(0, event.flags);
        switch (c.kind) {
        case kOn:
            ASSERT_EQ(Event::kNoteOnEvent, event.type);
            EXPECT_EQ(c.channel, event.noteOn.channel);
            EXPECT_EQ(c.a, event.noteOn.pitch);
            EXPECT_FLOAT_EQ(c.velocity, event.noteOn.velocity);
            EXPECT_EQ(0.0f, event.noteOn.tuning);
            break;
        case kOff:
            ASSERT_EQ(Event::kNoteOffEvent, event.type);
            EXPECT_EQ(c.channel, event.noteOff.channel);
            EXPECT_EQ(c.a, event.noteOff.pitch);
            EXPECT_FLOAT_EQ(c.velocity, event.noteOff.velocity);
            break;
        case kCC:
            ASSERT_EQ(Event::kLegacyMIDICCOutEvent, event.type);
            EXPECT_EQ(c.channel, event.midiCCOut.channel);
            EXPECT_EQ(c.a, event.midiCCOut.controlNumber);
            EXPECT_EQ(c.value, event.midiCCOut.value);
            EXPECT_EQ(c.value2, event.midiCCOut.value2);
            break;
        }
    }
}

TEST_F(KestrovaPluginBusesTest, EventsAtOrPastTheEndLeaveWithALaterBlock)
{
    std::vector<Event> first =
        Run(32, {MakeMidiEventRecord(31, 0x90, 1, 1, 0), MakeMidiEventRecord(32, 0x90, 2, 1, 1),
                 MakeMidiEventRecord(40, 0x90, 3, 1, 2), MakeMidiEventRecord(36, 0x90, 4, 1, 3)});
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(1, first[0].noteOn.pitch);
    EXPECT_EQ(31, first[0].sampleOffset);

    // Four frames: the one at 32 falls on frame 0; those at 36 and 40 (now 4 and 8) wait.
    std::vector<Event> second = Run(4, {MakeMidiEventRecord(2, 0x90, 5, 1, 4)});
    ASSERT_EQ(2u, second.size());
    EXPECT_EQ(2, second[0].noteOn.pitch);
    EXPECT_EQ(0, second[0].sampleOffset);
    EXPECT_EQ(1, second[0].busIndex);
    EXPECT_EQ(5, second[1].noteOn.pitch);
    EXPECT_EQ(2, second[1].sampleOffset);

    // The next block takes them in time order, mixed with its own.
    std::vector<Event> third =
        Run(16, {MakeMidiEventRecord(1, 0x90, 6, 1, 5), MakeMidiEventRecord(6, 0x90, 7, 1, 6)});
    ASSERT_EQ(4u, third.size());
    const int32 pitches[4] = {4, 6, 3, 7};
    const int32 offsets[4] = {0, 1, 4, 6}; // 36 - 32 - 4 and 40 - 32 - 4 among the new ones
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pitches[i], third[i].noteOn.pitch);
        EXPECT_EQ(offsets[i], third[i].sampleOffset);
    }
    EXPECT_TRUE(Run(16, {}).empty());
}

TEST_F(KestrovaPluginBusesTest, WithoutAnOutputListDueEventsAreDroppedLaterOnesKept)
{
    EXPECT_TRUE(Run(32,
                    {MakeMidiEventRecord(5, 0x90, 1, 1, 0), MakeMidiEventRecord(40, 0x90, 2, 1, 0)},
                    false)
                    .empty());
    std::vector<Event> next = Run(32, {});
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(2, next[0].noteOn.pitch);
    EXPECT_EQ(8, next[0].sampleOffset);
}

TEST_F(KestrovaPluginBusesTest, ZeroSampleBlocksKeepEveryEventForLater)
{
    EXPECT_TRUE(Run(0, {}).empty());
    // A record of a zero-sample block cannot be played: blocks of no frames run no step.
    EXPECT_EQ(0, fProbe->playbackSteps());
    std::vector<Event> events = Run(16, {MakeMidiEventRecord(20, 0x90, 9, 1, 0)});
    EXPECT_TRUE(events.empty());
    events = Run(0, {});
    EXPECT_TRUE(events.empty());
    events = Run(8, {});
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(4, events[0].sampleOffset);
}

TEST_F(KestrovaPluginBusesTest, EveryBusIsFilledWhateverTheHostRoutes)
{
    // A host that activates only the first output bus still gets the others' events in the
    // list: the buses stay declared and the plug-in does not second-guess the host.
    for (int32 bus = 1; bus < 16; bus++)
        fSession.Component()->activateBus(kEvent, kOutput, bus, 0);
    std::vector<MidiEventRecord> records;
    for (int32 bus = 0; bus < 16; bus++)
        records.push_back(MakeMidiEventRecord(bus, 0x90, uint8(60 + bus), 90, uint8(bus)));
    const std::vector<Event> events = Run(64, records);
    ASSERT_EQ(16u, events.size());
    for (int32 bus = 0; bus < 16; bus++) {
        EXPECT_EQ(bus, events[size_t(bus)].busIndex);
        EXPECT_EQ(60 + bus, events[size_t(bus)].noteOn.pitch);
    }
}

TEST_F(KestrovaPluginBusesTest, DeactivationDropsDeferredEvents)
{
    EXPECT_TRUE(Run(16, {MakeMidiEventRecord(100, 0x90, 1, 1, 0)}).empty());
    fSession.Stop();
    ASSERT_EQ(kOK, fSession.Start(48000.0, 1024));
    EXPECT_TRUE(Run(512, {}).empty());
}
