// The Standard MIDI File writer: the bytes of a small file exactly, variable-length deltas
// at their boundaries, and every way a caller can ask for something a file cannot hold.
#include "platform/smf/SmfWriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "framework/Status.h"

namespace {

struct Sink {
    std::vector<uint8> bytes;
    int32 (*track)(SmfTrackWriter& track, int32 index) = nullptr;
    int32 failAfterWrites = -1; // the write that fails, counting from 0
    int32 writes = 0;
};

int32 WriteTrack(void* user, int32 index, SmfTrackWriter& track)
{
    auto* sink = static_cast<Sink*>(user);
    return sink->track != nullptr ? sink->track(track, index) : kOK;
}

int32 WriteBytes(void* user, const void* bytes, int32 count)
{
    auto* sink = static_cast<Sink*>(user);
    if (sink->writes++ == sink->failAfterWrites)
        return kFailed;
    const auto* first = static_cast<const uint8*>(bytes);
    sink->bytes.insert(sink->bytes.end(), first, first + count);
    return kOK;
}

SmfWriteCallbacks Callbacks(Sink& sink)
{
    SmfWriteCallbacks callbacks;
    callbacks.user = &sink;
    callbacks.writeTrack = WriteTrack;
    callbacks.writeBytes = WriteBytes;
    return callbacks;
}

} // namespace

TEST(SmfWriterTest, WritesASmallFileExactly)
{
    Sink sink;
    sink.track = [](SmfTrackWriter& track, int32 index) -> int32 {
        if (index == 0) {
            track.Tempo(0, 500000);
            track.TimeSignature(0, 3, 4);
            return kOK;
        }
        track.TrackName(0, "A");
        track.ChannelEvent(0, 0x91, 60, 100);
        track.ChannelEvent(96, 0x81, 60, 0x80 | 64); // data bytes lose their top bit
        track.ChannelEvent(96, 0xC2, 5, 99);         // one data byte only
        const uint8 sysEx[] = {0xF0, 0x7E, 0xF7};
        track.SysExEvent(200, sysEx, 3);
        return kOK;
    };
    ASSERT_EQ(kOK, WriteSmf(1, 2, 96, Callbacks(sink)));
    const std::vector<uint8> expected = {
        'M',  'T',  'h', 'd',  0, 0,    0,    6, 0,    1,    0,    2,    0,    96,   'M',
        'T',  'r',  'k', 0,    0, 0,    19,   0, 0xFF, 0x51, 3,    0x07, 0xA1, 0x20, 0,
        0xFF, 0x58, 4,   3,    2, 24,   8,    0, 0xFF, 0x2F, 0,    'M',  'T',  'r',  'k',
        0,    0,    0,   25,   0, 0xFF, 0x03, 1, 'A',  0,    0x91, 60,   100,  0x60, 0x81,
        60,   64,   0,   0xC2, 5, 0x68, 0xF0, 2, 0x7E, 0xF7, 0,    0xFF, 0x2F, 0,
    };
    EXPECT_EQ(expected, sink.bytes);
}

TEST(SmfWriterTest, VariableLengthDeltas)
{
    const struct {
        uint32 tick;
        std::vector<uint8> delta;
    } cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        static uint32 sTick;
        sTick = c.tick;
        Sink sink;
        sink.track = [](SmfTrackWriter& track, int32) {
            return track.ChannelEvent(sTick, 0x90, 1, 2);
        };
        ASSERT_EQ(kOK, WriteSmf(0, 1, 480, Callbacks(sink)));
        std::vector<uint8> events(sink.bytes.begin() + 22, sink.bytes.end());
        std::vector<uint8> expected = c.delta;
        expected.insert(expected.end(), {0x90, 1, 2, 0, 0xFF, 0x2F, 0});
        EXPECT_EQ(expected, events);
    }
}

TEST(SmfWriterTest, RefusesWhatAFileCannotHold)
{
    Sink sink;
    sink.track = [](SmfTrackWriter& track, int32) -> int32 {
        EXPECT_EQ(kOK, track.ChannelEvent(100, 0x90, 1, 1));
        EXPECT_EQ(kFailed, track.ChannelEvent(99, 0x80, 1, 1));  // back in time
        EXPECT_EQ(kFailed, track.ChannelEvent(100, 0x7F, 1, 1)); // not a status
        EXPECT_EQ(kFailed, track.ChannelEvent(100, 0xF8, 0, 0)); // not a channel message
        EXPECT_EQ(kFailed, track.ChannelEvent(100 + SmfTrackWriter::kMaxTick + 1, 0x90, 1, 1));
        const uint8 open[] = {0xF0, 1, 2};
        EXPECT_EQ(kFailed, track.SysExEvent(100, open, 3)); // no closing F7
        EXPECT_EQ(kFailed, track.SysExEvent(100, nullptr, 3));
        EXPECT_EQ(kFailed, track.MetaEvent(100, 0x2F, nullptr, 0)); // the writer's own
        EXPECT_EQ(kFailed, track.MetaEvent(100, 0x80, nullptr, 0));
        EXPECT_EQ(kFailed, track.MetaEvent(100, 0x01, nullptr, 3));
        EXPECT_EQ(kFailed, track.Tempo(100, 0));
        EXPECT_EQ(kFailed, track.Tempo(100, 0x1000000));
        EXPECT_EQ(kFailed, track.TimeSignature(100, 4, 3));
        EXPECT_EQ(kFailed, track.TimeSignature(100, 0, 4));
        EXPECT_EQ(1, track.EventCount());
        EXPECT_EQ(100u, track.LastTick());
        return kOK;
    };
    ASSERT_EQ(kOK, WriteSmf(0, 1, 96, Callbacks(sink)));

    Sink none;
    EXPECT_EQ(kFailed, WriteSmf(3, 1, 96, Callbacks(none)));
    EXPECT_EQ(kFailed, WriteSmf(0, 2, 96, Callbacks(none)));
    EXPECT_EQ(kFailed, WriteSmf(1, 0, 96, Callbacks(none)));
    EXPECT_EQ(kFailed, WriteSmf(1, 1, 0, Callbacks(none)));
    EXPECT_EQ(kFailed, WriteSmf(1, 1, 0x8000, Callbacks(none)));
    SmfWriteCallbacks missing;
    EXPECT_EQ(kFailed, WriteSmf(1, 1, 96, missing));
    EXPECT_TRUE(none.bytes.empty());
}

TEST(SmfWriterTest, CallbackFailuresEndTheFile)
{
    Sink refusing;
    refusing.track = [](SmfTrackWriter&, int32 index) { return index == 1 ? int32(-7) : kOK; };
    EXPECT_EQ(-7, WriteSmf(1, 3, 96, Callbacks(refusing)));
    EXPECT_EQ(2, refusing.writes); // the header and the first track

    Sink full;
    full.failAfterWrites = 1;
    EXPECT_EQ(kFailed, WriteSmf(1, 3, 96, Callbacks(full)));
    EXPECT_EQ(2, full.writes);
}

TEST(SmfWriterTest, EndTickPlacesTheEndOfTrack)
{
    const struct {
        uint32 lastEvent;
        uint32 endTick;
        std::vector<uint8> end; // delta and end-of-track event
    } cases[] = {
        {0, 0, {0x00, 0xFF, 0x2F, 0x00}},
        {0, 960, {0x87, 0x40, 0xFF, 0x2F, 0x00}},
        {100, 960, {0x86, 0x5C, 0xFF, 0x2F, 0x00}},
        {100, 50, {0x00, 0xFF, 0x2F, 0x00}}, // never before the last event
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endTick);
        static uint32 sLast;
        static uint32 sEnd;
        sLast = c.lastEvent;
        sEnd = c.endTick;
        Sink sink;
        sink.track = [](SmfTrackWriter& track, int32) {
            track.ChannelEvent(sLast, 0x90, 1, 2);
            track.SetEndTick(sEnd);
            return kOK;
        };
        ASSERT_EQ(kOK, WriteSmf(0, 1, 480, Callbacks(sink)));
        const size_t eventEnd = 22 + 1 + 3; // both last-event ticks take one delta byte
        const std::vector<uint8> tail(sink.bytes.begin() + eventEnd, sink.bytes.end());
        EXPECT_EQ(c.end, tail);
    }
}

TEST(SmfWriterTest, SysExPackets)
{
    Sink sink;
    sink.track = [](SmfTrackWriter& track, int32) -> int32 {
        const uint8 bytes[] = {0x43, 0x12};
        EXPECT_EQ(kOK, track.SysExPacket(0, 0xF0, bytes, 2)); // a message continued later
        EXPECT_EQ(kOK, track.SysExPacket(0, 0xF7, bytes, 0)); // an empty escape
        EXPECT_EQ(kFailed, track.SysExPacket(0, 0xF1, bytes, 2));
        EXPECT_EQ(kFailed, track.SysExPacket(0, 0xF7, nullptr, 2));
        EXPECT_EQ(kFailed, track.SysExPacket(0, 0xF7, bytes, -1));
        return kOK;
    };
    ASSERT_EQ(kOK, WriteSmf(0, 1, 96, Callbacks(sink)));
    const std::vector<uint8> events(sink.bytes.begin() + 22, sink.bytes.end());
    const std::vector<uint8> expected = {0, 0xF0, 2, 0x43, 0x12, 0, 0xF7, 0, 0, 0xFF, 0x2F, 0};
    EXPECT_EQ(expected, events);
}
