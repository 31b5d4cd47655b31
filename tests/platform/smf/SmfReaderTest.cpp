// The Standard MIDI File reader: files built byte by byte from the format's layout, read
// item by item; the writer's files read back and written again to the same bytes; and the
// damaged files the reader must refuse, every cut of a good file among them.
#include "platform/smf/SmfReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"
#include "platform/smf/SmfWriter.h"

namespace {

using Bytes = std::vector<uint8>;

// Every call as one line of text.
class LoggingHandler : public SmfReadHandler {
public:
    std::vector<std::string> lines;
    std::string error;

    void Header(int32 format, int32 trackCount, int32 division) override
    {
        Log("header %d %d %d", format, trackCount, division);
    }
    void TrackStart(int32 index) override { Log("track %d", index); }
    void TrackEnd(int32 index, int64 time) override { Log("end %d @%d", index, int32(time)); }
    void NoteOff(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        Log("@%d off %d %d %d", int32(time), channel, note, velocity);
    }
    void NoteOn(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        Log("@%d on %d %d %d", int32(time), channel, note, velocity);
    }
    void PolyPressure(int64 time, int32 channel, int32 note, int32 pressure) override
    {
        Log("@%d poly %d %d %d", int32(time), channel, note, pressure);
    }
    void Controller(int64 time, int32 channel, int32 number, int32 value) override
    {
        Log("@%d cc %d %d %d", int32(time), channel, number, value);
    }
    void ProgramChange(int64 time, int32 channel, int32 program) override
    {
        Log("@%d program %d %d", int32(time), channel, program);
    }
    void ChannelPressure(int64 time, int32 channel, int32 pressure) override
    {
        Log("@%d pressure %d %d", int32(time), channel, pressure);
    }
    void PitchBend(int64 time, int32 channel, int32 low, int32 high) override
    {
        Log("@%d bend %d %d %d", int32(time), channel, low, high);
    }
    void SystemExclusive(int64 time, uint8 kind, const uint8* bytes, int32 length) override
    {
        std::string text = Format("@%d sysex %02X", int32(time), kind);
        for (int32 i = 0; i < length; i++)
            text += Format(" %02X", bytes[i]);
        lines.push_back(text);
    }
    void Text(int64 time, int32 type, const char* text, int32 length) override
    {
        lines.push_back(Format("@%d text %d ", int32(time), type) + std::string(text, length));
    }
    void Tempo(int64 time, uint32 micros) override { Log("@%d tempo %d", int32(time), micros); }
    void TimeSignature(int64 time, int32 numerator, int32 power, int32 clocks,
                       int32 thirtySeconds) override
    {
        Log("@%d meter %d %d %d %d", int32(time), numerator, power, clocks, thirtySeconds);
    }
    void KeySignature(int64 time, int32 sharps, bool minor) override
    {
        Log("@%d key %d %d", int32(time), sharps, int32(minor));
    }
    void OtherMeta(int64 time, uint8 type, const uint8* bytes, int32 length) override
    {
        Log("@%d meta %02X %d", int32(time), type, length);
    }
    void Error(const char* text) override { error = text; }

private:
    template <typename... Args> static std::string Format(const char* format, Args... args)
    {
        char text[128];
        std::snprintf(text, sizeof(text), format, args...);
        return text;
    }
    template <typename... Args> void Log(const char* format, Args... args)
    {
        lines.push_back(Format(format, args...));
    }
};

Bytes Header(uint16 format, uint16 tracks, uint16 division)
{
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            uint8(format),
            uint8(tracks >> 8),
            uint8(tracks),
            uint8(division >> 8),
            uint8(division)};
}

Bytes Chunk(const char* name, const Bytes& body)
{
    Bytes chunk(name, name + 4);
    const uint32 length = uint32(body.size());
    chunk.insert(chunk.end(),
                 {uint8(length >> 24), uint8(length >> 16), uint8(length >> 8), uint8(length)});
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

} // namespace

TEST(SmfReaderTest, ReadsAFormatOneFileItemByItem)
{
    // A header chunk two bytes longer than 6, a conductor track, a chunk of another name,
    // and a track that uses running status, an escape packet and every channel message.
    Bytes header = Header(1, 2, 480);
    header[7] = 8;
    header.insert(header.end(), {0xAA, 0xBB});
    const Bytes conductor = Chunk("MTrk", Join({{0x00, 0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'},
                                                {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08},
                                                {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                                                {0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01},
                                                {0x83, 0x60, 0xFF, 0x06, 0x02, 'A', 'm'},
                                                {0x00, 0xFF, 0x51, 0x02, 0x01, 0x02},
                                                {0x00, 0xFF, 0x2F, 0x00}}));
    const Bytes other = Chunk("XFIH", {1, 2, 3, 4, 5});
    const Bytes track =
        Chunk("MTrk", Join({{0x00, 0x91, 60, 100},    // note on, channel 1
                            {0x60, 62, 90},           // running status: another note on
                            {0x00, 0x81, 60, 64},     // note off
                            {0x10, 62, 0},            // running status again
                            {0x00, 0xA2, 61, 33},     // poly pressure
                            {0x00, 0xB3, 7, 101},     // controller
                            {0x00, 0xC4, 12},         // program: one data byte
                            {0x00, 0xD5, 44},         // channel pressure: one data byte
                            {0x00, 55},               // running status for one data byte
                            {0x00, 0xE6, 0x00, 0x40}, // pitch bend
                            {0x81, 0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7},
                            {0x00, 0xF7, 0x02, 0xF8, 0xFA},
                            {0x00, 0xFF, 0x7F, 0x01, 0x00}, // sequencer specific
                            {0x05, 0xFF, 0x2F, 0x00},
                            {0x12, 0x34}})); // after the end of track: not part of it
    const Bytes file = Join({header, conductor, other, track});

    LoggingHandler handler;
    ASSERT_EQ(kOK, ReadSmf(file.data(), file.size(), handler)) << handler.error;
    const std::vector<std::string> expected = {
        "header 1 2 480",
        "track 0",
        "@0 text 3 Song",
        "@0 meter 3 2 24 8",
        "@0 tempo 500000",
        "@0 key -2 1",
        "@480 text 6 Am",
        "@480 meta 51 2",
        "end 0 @480",
        "track 1",
        "@0 on 1 60 100",
        "@96 on 1 62 90",
        "@96 off 1 60 64",
        "@112 off 1 62 0",
        "@112 poly 2 61 33",
        "@112 cc 3 7 101",
        "@112 program 4 12",
        "@112 pressure 5 44",
        "@112 pressure 5 55",
        "@112 bend 6 0 64",
        "@240 sysex F0 7E 01 F7",
        "@240 sysex F7 F8 FA",
        "@240 meta 7F 1",
        "end 1 @245",
    };
    EXPECT_EQ(expected, handler.lines);
}

TEST(SmfReaderTest, FormatZeroAndATrackWithoutItsEnd)
{
    const Bytes file =
        Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 64, 1, 0x7F, 0x80, 64, 0})});
    LoggingHandler handler;
    ASSERT_EQ(kOK, ReadSmf(file.data(), file.size(), handler)) << handler.error;
    const std::vector<std::string> expected = {"header 0 1 96", "track 0", "@0 on 0 64 1",
                                               "@127 off 0 64 0", "end 0 @127"};
    EXPECT_EQ(expected, handler.lines);
}

TEST(SmfReaderTest, RunningStatusGoesOnAfterMetaAndSystemExclusiveEvents)
{
    // The format has both cancel running status; files go on with data bytes after them all
    // the same, and those can only be the channel message in force before.
    const Bytes file =
        Join({Header(0, 1, 96),
              Chunk("MTrk", Join({{0x00, 0x90, 60, 100},                        // note on
                                  {0x00, 0xFF, 0x01, 0x04, 'v', 'e', 'r', 's'}, // text
                                  {0x60, 60, 0},                        // running: note on, 0
                                  {0x00, 0xFF, 0x05, 0x02, 'l', 'a'},   // lyric
                                  {0x00, 64, 90},                       // running: note on
                                  {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7}, // system exclusive
                                  {0x30, 64, 0},                        // running: note on, 0
                                  {0x00, 0xC2, 5},                      // program
                                  {0x00, 0xFF, 0x06, 0x01, 'B'},        // marker
                                  {0x00, 6},                            // running: program
                                  kEnd}))});
    LoggingHandler handler;
    ASSERT_EQ(kOK, ReadSmf(file.data(), file.size(), handler)) << handler.error;
    const std::vector<std::string> expected = {
        "header 0 1 96",  "track 0",          "@0 on 0 60 100", "@0 text 1 vers",
        "@96 on 0 60 0",  "@96 text 5 la",    "@96 on 0 64 90", "@96 sysex F0 7E 01 F7",
        "@144 on 0 64 0", "@144 program 2 5", "@144 text 6 B",  "@144 program 2 6",
        "end 0 @144"};
    EXPECT_EQ(expected, handler.lines);
}

TEST(SmfReaderTest, VariableLengthDeltas)
{
    const struct {
        Bytes delta;
        int32 time;
    } cases[] = {
        {{0x00}, 0},
        {{0x7F}, 0x7F},
        {{0x81, 0x00}, 0x80},
        {{0xFF, 0x7F}, 0x3FFF},
        {{0x81, 0x80, 0x00}, 0x4000},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const Bytes file =
            Join({Header(0, 1, 96), Chunk("MTrk", Join({c.delta, {0x90, 1, 2}, kEnd}))});
        LoggingHandler handler;
        ASSERT_EQ(kOK, ReadSmf(file.data(), file.size(), handler)) << handler.error;
        ASSERT_EQ(4u, handler.lines.size());
        EXPECT_EQ("@" + std::to_string(c.time) + " on 0 1 2", handler.lines[2]);
    }
}

TEST(SmfReaderTest, RefusesDamagedFiles)
{
    const Bytes good = Join({Header(1, 1, 96), Chunk("MTrk", Join({{0x00, 0x90, 1, 2}, kEnd}))});
    auto withByte = [&](size_t at, uint8 value) {
        Bytes bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* name;
        Bytes file;
        const char* error; // a part of the report
    } cases[] = {
        {"empty", {}, "not a MIDI file"},
        {"another chunk first", Join({Chunk("MTrk", kEnd), Header(0, 1, 96)}), "not a MIDI file"},
        {"header too short", withByte(7, 5), "header chunk"},
        {"header longer than the file", withByte(7, 200), "header chunk"},
        {"format 3", withByte(9, 3), "format 3"},
        {"SMPTE division", Join({Header(1, 1, 0xE728), Chunk("MTrk", kEnd)}), "SMPTE"},
        {"division 0", Join({Header(1, 1, 0), Chunk("MTrk", kEnd)}), "division is 0"},
        {"a track missing", Join({Header(1, 2, 96), Chunk("MTrk", kEnd)}), "before track 2"},
        {"chunk longer than the file", withByte(21, 40), "reaches past the end"},
        {"data byte without status",
         Join({Header(0, 1, 96), Chunk("MTrk", Join({{0x00, 0x40, 0x40}, kEnd}))}),
         "unexpected byte: 0x40"},
        {"data bytes after a meta event, no channel message before",
         Join({Header(0, 1, 96),
               Chunk("MTrk", Join({{0x00, 0xFF, 0x01, 0x01, 'a', 0x00, 3, 4}, kEnd}))}),
         "unexpected byte: 0x03"},
        {"data bytes after a system-exclusive event, none before",
         Join(
             {Header(0, 1, 96), Chunk("MTrk", Join({{0x00, 0xF0, 0x01, 0xF7, 0x00, 5, 6}, kEnd}))}),
         "unexpected byte: 0x05"},
        {"running status does not reach into the next chunk",
         Join({Header(1, 2, 96), Chunk("MTrk", Join({{0x00, 0x90, 1, 2}, kEnd})),
               Chunk("MTrk", Join({{0x00, 3, 4}, kEnd}))}),
         "unexpected byte: 0x03"},
        {"status byte as data", Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x80, 1})}),
         "unexpected byte: 0x80"},
        {"real-time byte in a track", Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xF8})}),
         "unexpected byte: 0xf8"},
        {"five-byte delta",
         Join({Header(0, 1, 96), Chunk("MTrk", Join({{0x81, 0x81, 0x81, 0x81, 0x00}, kEnd}))}),
         "delta time"},
        {"event cut by its chunk", Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 1})}),
         "inside an event"},
        {"meta longer than its chunk",
         Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xFF, 0x01, 0x05, 'a'})}), "meta event"},
        {"meta without a length", Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xFF, 0x01})}),
         "meta event"},
        {"sysex longer than its chunk",
         Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xF0, 0x8F, 0x7F, 0x01})}),
         "system-exclusive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoggingHandler handler;
        EXPECT_EQ(kFailed, ReadSmf(c.file.data(), c.file.size(), handler));
        EXPECT_NE(std::string::npos, handler.error.find(c.error)) << handler.error;
    }
    LoggingHandler none;
    EXPECT_EQ(kFailed, ReadSmf(nullptr, 10, none));
}

TEST(SmfReaderTest, EveryCutOfAGoodFileFailsAndLeavesTheSequence)
{
    const Bytes file = Join(
        {Header(1, 2, 96), Chunk("MTrk", Join({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, kEnd})),
         Chunk("MTrk", Join({{0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}, kEnd}))});
    SmfSequence sequence;
    ASSERT_EQ(kOK, ReadSmfSequence(file.data(), file.size(), sequence));
    const SmfSequence before = sequence;
    for (size_t size = 0; size < file.size(); size++) {
        SCOPED_TRACE(size);
        std::string error;
        EXPECT_EQ(kFailed, ReadSmfSequence(file.data(), size, sequence, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(sequence == before);
    }
}

TEST(SmfReaderTest, WrittenFilesReadBackAndWriteAgainTheSame)
{
    struct Job {
        static int32 Track(void*, int32 index, SmfTrackWriter& track)
        {
            if (index == 0) {
                track.TrackName(0, "Conductor");
                track.Tempo(0, 500000);
                track.TimeSignature(0, 6, 8);
                const char marker[] = "G11";
                track.MetaEvent(768, 0x06, marker, 3);
                track.Tempo(1536, 600000);
                return kOK;
            }
            track.TrackName(0, index == 1 ? "Piano" : "");
            for (uint32 i = 0; i < 50; i++) {
                track.ChannelEvent(i * 100, uint8(0x90 | index), uint8(40 + i), 100);
                track.ChannelEvent(i * 100 + 90, uint8(0x80 | index), uint8(40 + i), 0);
            }
            track.ChannelEvent(5000, uint8(0xC0 | index), 24, 0);
            track.ChannelEvent(5000, uint8(0xE0 | index), 0, 64);
            const uint8 sysEx[] = {0xF0, 0x43, 0x10, 0x4C, 0xF7};
            track.SysExEvent(0x20000, sysEx, 5);
            const uint8 packet[] = {0x01, 0x02};
            track.SysExPacket(0x20000, 0xF7, packet, 2);
            track.SetEndTick(0x30000);
            return kOK;
        }
        static int32 Append(void* user, const void* bytes, int32 count)
        {
            auto* out = static_cast<Bytes*>(user);
            out->insert(out->end(), static_cast<const uint8*>(bytes),
                        static_cast<const uint8*>(bytes) + count);
            return kOK;
        }
    };
    Bytes first;
    SmfWriteCallbacks callbacks;
    callbacks.user = &first;
    callbacks.writeTrack = Job::Track;
    callbacks.writeBytes = Job::Append;
    ASSERT_EQ(kOK, WriteSmf(1, 3, 480, callbacks));

    SmfSequence sequence;
    std::string error;
    ASSERT_EQ(kOK, ReadSmfSequence(first.data(), first.size(), sequence, &error)) << error;
    EXPECT_EQ(1, sequence.format);
    EXPECT_EQ(480, sequence.division);
    ASSERT_EQ(3u, sequence.tracks.size());
    EXPECT_EQ(1536, sequence.tracks[0].endTime);
    EXPECT_EQ(0x30000, sequence.tracks[1].endTime);
    EXPECT_EQ(105u, sequence.tracks[2].events.size());

    Bytes second;
    ASSERT_EQ(kOK, WriteSmfSequence(sequence, second));
    EXPECT_EQ(first, second);

    SmfSequence again;
    ASSERT_EQ(kOK, ReadSmfSequence(second.data(), second.size(), again));
    EXPECT_TRUE(again == sequence);
}

TEST(SmfReaderTest, SequencesTheFileCannotHoldAreNotWritten)
{
    SmfSequence sequence;
    sequence.tracks.resize(1);
    sequence.tracks[0].events.push_back({});
    sequence.tracks[0].events[0].status = 0x90;
    Bytes out = {1};
    ASSERT_EQ(kOK, WriteSmfSequence(sequence, out));

    const struct {
        const char* name;
        void (*change)(SmfSequence&);
    } cases[] = {
        {"no track", [](SmfSequence& s) { s.tracks.clear(); }},
        {"division 0", [](SmfSequence& s) { s.division = 0; }},
        {"format 0 with two tracks",
         [](SmfSequence& s) {
             s.format = 0;
             s.tracks.resize(2);
         }},
        {"time beyond 32 bits", [](SmfSequence& s) { s.tracks[0].events[0].time = 1LL << 32; }},
        {"bytes outside the store",
         [](SmfSequence& s) {
             s.tracks[0].events[0].kind = SmfSequenceEvent::kMeta;
             s.tracks[0].events[0].status = 1;
             s.tracks[0].events[0].length = 4;
         }},
        {"not a status", [](SmfSequence& s) { s.tracks[0].events[0].status = 0x10; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmfSequence changed = sequence;
        c.change(changed);
        Bytes bytes = {1};
        EXPECT_EQ(kFailed, WriteSmfSequence(changed, bytes));
        EXPECT_TRUE(bytes.empty());
    }
}
