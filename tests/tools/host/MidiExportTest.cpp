// The run's events as a MIDI file: the VST3 events back to MIDI bytes, sample times to
// ticks, and the tracks of a written file.
#include "tools/host/MidiExport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"
#include "tools/host/HostRun.h"

using namespace vst3;

namespace {

Event Cc(uint8 controller, int8 channel, int8 value, int8 value2)
{
    Event event{};
    event.type = Event::kLegacyMIDICCOutEvent;
    event.midiCCOut = {controller, channel, value, value2};
    return event;
}

Event Note(uint16 type, int16 channel, int16 pitch, float velocity)
{
    Event event{};
    event.type = type;
    if (type == Event::kNoteOnEvent)
        event.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
    else
        event.noteOff = {channel, pitch, velocity, -1, 0.0f};
    return event;
}

} // namespace

TEST(MidiExportTest, EventsBackToMidiBytes)
{
    const struct {
        const char* name;
        Event event;
        bool converted;
        uint8 status, data1, data2;
    } cases[] = {
        {"note-on", Note(Event::kNoteOnEvent, 2, 60, 1.0f), true, 0x92, 60, 127},
        {"soft note-on stays one", Note(Event::kNoteOnEvent, 0, 60, 0.001f), true, 0x90, 60, 1},
        {"note-off", Note(Event::kNoteOffEvent, 15, 61, 64 / 127.0f), true, 0x8F, 61, 64},
        {"controller", Cc(7, 3, 100, 0), true, 0xB3, 7, 100},
        {"channel pressure", Cc(128, 1, 44, 0), true, 0xD1, 44, 0},
        {"pitch bend", Cc(129, 0, 127, 63), true, 0xE0, 127, 63},
        {"program change", Cc(130, 4, 12, 0), true, 0xC4, 12, 0},
        {"poly pressure", Cc(131, 5, 65, 33), true, 0xA5, 65, 33},
        {"quarter frame has no channel message", Cc(132, 0, 1, 0), false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8 status = 0, data1 = 0, data2 = 0;
        ASSERT_EQ(c.converted, EventToMidi(c.event, status, data1, data2));
        if (!c.converted)
            continue;
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.data1, data1);
        EXPECT_EQ(c.data2, data2);
    }
    Event data{};
    data.type = Event::kDataEvent;
    uint8 status = 0, data1 = 0, data2 = 0;
    EXPECT_FALSE(EventToMidi(data, status, data1, data2));
}

TEST(MidiExportTest, SamplesToTicks)
{
    MidiExportSettings settings;
    settings.tempo = 120.0;
    settings.sampleRate = 48000.0;
    settings.startSample = 1000;
    settings.division = 960;
    EXPECT_EQ(0u, SampleToTick(0, settings));
    EXPECT_EQ(0u, SampleToTick(1000, settings));
    EXPECT_EQ(960u, SampleToTick(1000 + 24000, settings));
    EXPECT_EQ(480u, SampleToTick(1000 + 12000, settings));
    EXPECT_EQ(1u, SampleToTick(1000 + 25, settings));
}

TEST(MidiExportTest, WritesOneTrackPerBus)
{
    char folder[] = "/tmp/kestrova-export-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/out.mid";
    MidiExportSettings settings;
    settings.busNames = {"One", "Two"};
    std::vector<CollectedEvent> events;
    events.push_back({24000, 1, Note(Event::kNoteOffEvent, 0, 60, 0.0f), {}});
    events.push_back({0, 1, Note(Event::kNoteOnEvent, 0, 60, 1.0f), {}});
    events.push_back({5, 7, Note(Event::kNoteOnEvent, 0, 1, 1.0f), {}}); // no such bus
    Event sysEx{};
    sysEx.type = Event::kDataEvent;
    events.push_back({0, 0, sysEx, {0xF0, 0x01, 0xF7}});
    std::string error;
    ASSERT_EQ(kOK, WriteMidiExport(path, events, settings, error)) << error;

    std::vector<uint8> bytes;
    ASSERT_EQ(kOK, ReadWholeFile(path, bytes));
    const std::vector<uint8> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 3, 0x03, 0xC0};
    ASSERT_GT(bytes.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // Bus "Two" holds the note-on at tick 0, then the note-off a quarter note later.
    const std::vector<uint8> two = {0,   0xFF, 0x03, 3,    'T', 'w', 'o', 0,    0x90, 60,
                                    127, 0x87, 0x40, 0x80, 60,  0,   0,   0xFF, 0x2F, 0};
    EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), two.begin(), two.end()));
    const std::vector<uint8> one = {0, 0xFF, 0x03, 3, 'O', 'n', 'e', 0, 0xF0, 2, 0x01, 0xF7};
    EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), one.begin(), one.end()));

    EXPECT_EQ(kFailed, WriteMidiExport(std::string(folder) + "/no/such/folder.mid", events,
                                       settings, error));
    EXPECT_NE(std::string::npos, error.find("folder.mid"));
    unlink(path.c_str());
    rmdir(folder);
}

TEST(MidiExportTest, EveryTrackEndsAtTheEndOfThePlayedTime)
{
    char folder[] = "/tmp/kestrova-export-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/end.mid";
    MidiExportSettings settings;
    settings.busNames = {"One", "Two", "Three"};
    settings.startSample = 1000;
    settings.endSample = 1000 + 8 * 4 * 24000; // eight bars of 4/4 at 120 BPM
    std::vector<CollectedEvent> events;
    events.push_back({1000, 0, Note(Event::kNoteOnEvent, 0, 60, 1.0f), {}});
    events.push_back({1000 + 24000, 0, Note(Event::kNoteOffEvent, 0, 60, 0.0f), {}});
    std::string error;
    ASSERT_EQ(kOK, WriteMidiExport(path, events, settings, error)) << error;

    std::vector<uint8> bytes;
    ASSERT_EQ(kOK, ReadWholeFile(path, bytes));
    SmfSequence sequence;
    ASSERT_EQ(kOK, ReadSmfSequence(bytes.data(), bytes.size(), sequence, &error)) << error;
    ASSERT_EQ(4u, sequence.tracks.size());
    for (const SmfSequenceTrack& track : sequence.tracks)
        EXPECT_EQ(8 * 4 * 960, track.endTime); // the conductor, the bus with notes, the empty ones
    EXPECT_EQ(960, sequence.tracks[1].events.back().time);
    unlink(path.c_str());
    rmdir(folder);
}
