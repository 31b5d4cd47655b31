// A rendered song played through the renderer holder and the host process step over real
// blocks: every note lands on the sample the tempo map gives, on its bus and channel, with
// changing block sizes, a host loop, and a host tempo change in the middle of the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeTestSong;
using test_songs::PlacedNote;
using test_songs::TestSong;

constexpr int32 kBlockSizes[] = {32, 64, 512, 100, 1000, 17, 4096, 333};

struct Expected {
    int64 time;
    uint8 status;
    uint8 pitch;
    uint8 bus;
    bool operator<(const Expected& o) const
    {
        return std::tie(time, bus, status, pitch) < std::tie(o.time, o.bus, o.status, o.pitch);
    }
    bool operator==(const Expected& o) const
    {
        return time == o.time && status == o.status && pitch == o.pitch && bus == o.bus;
    }
};

std::vector<Expected> Sorted(const std::vector<HostSongHeard>& heard)
{
    std::vector<Expected> out;
    for (const HostSongHeard& h : heard)
        out.push_back({h.time, h.record.status, h.record.data1, h.record.bus});
    std::sort(out.begin(), out.end());
    return out;
}

// Every note-on finds its key silent. A note-off may find it silent too: the note-off of a note
// that began before the loop start comes after the wrap, as the song has it.
void ExpectNotesPair(const std::vector<HostSongHeard>& heard)
{
    std::map<std::tuple<uint8, uint8, uint8>, int32> sounding;
    for (const HostSongHeard& h : heard) {
        const uint8 type = h.record.status & 0xF0;
        if (type != 0x80 && type != 0x90)
            continue;
        int32& count = sounding[{h.record.bus, uint8(h.record.status & 0x0F), h.record.data1}];
        if (type == 0x90) {
            EXPECT_EQ(count, 0) << "note " << int(h.record.data1) << " at " << h.time;
            count++;
        } else {
            count = 0;
        }
    }
}

} // namespace

TEST(RTSongRendererHostTest, NotesLandOnTheTempoMapThroughBlocksAndLoops)
{
    const struct {
        const char* name;
        double loopStart;
        double loopEnd;
        int64 frames;
    } cases[] = {
        {"changing block sizes", 0.0, 0.0, 16 * 24000},
        {"host loop 4-8", 4.0, 8.0, 40 * 24000},
        {"host loop 1.5-3.25", 1.5, 3.25, 20 * 24000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong test = MakeTestSong(16, 4, 96, 80);
        ASSERT_TRUE(test.complete);
        HostSongSession session(test.song.get());
        session.loopStart = c.loopStart;
        session.loopEnd = c.loopEnd;
        const int64 loopFrom = int64(c.loopStart * 24000.0);
        const int64 loopTo = int64(c.loopEnd * 24000.0);

        std::vector<Expected> expected;
        auto expect = [&](int64 from, int64 to, int64 at) {
            for (const PlacedNote& note : test.notes) {
                const int64 x = test.song->TickToSample(note.tick);
                if (x >= from && x < to)
                    expected.push_back(
                        {at + x - from, uint8(0x90 | note.channel), note.pitch, note.bus});
            }
        };
        for (int32 block = 0; session.outputTime < c.frames; block++) {
            const int32 frames = kBlockSizes[block % 8];
            const int64 p = session.position;
            if (loopTo > loopFrom && p + frames > loopTo) {
                expect(p, loopTo, session.outputTime);
                expect(loopFrom, loopFrom + (p + frames - loopTo),
                       session.outputTime + (loopTo - p));
            } else {
                expect(p, p + frames, session.outputTime);
            }
            session.Block(frames);
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_GT(expected.size(), 200u);
        const std::vector<Expected> heard = Sorted(session.NoteOns());
        EXPECT_EQ(heard.size(), expected.size());
        for (size_t i = 0; i < heard.size() && i < expected.size(); i++) {
            if (heard[i] == expected[i])
                continue;
            ADD_FAILURE() << "note-on " << i << ": heard " << heard[i].time << " bus "
                          << int(heard[i].bus) << " note " << int(heard[i].pitch)
                          << ", expected " << expected[i].time << " bus "
                          << int(expected[i].bus) << " note " << int(expected[i].pitch);
            break;
        }

        ExpectNotesPair(session.heard);
        EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
    }
}

TEST(RTSongRendererHostTest, TempoChangeMidSongRetimesTheRestOfTheSong)
{
    SetHostTempo(120.0f);
    TestSong test = MakeTestSong(4, 8, 128, 64, true);
    HostSongSession session(test.song.get());
    ASSERT_EQ(test.song->TickToSample(256), 24000);

    // 120 BPM up to block 300 (76,800 frames: tick 819.2), 90 from block 300 on.
    constexpr int32 kFrames = 256;
    constexpr int32 kChangeBlock = 300;
    std::vector<Expected> expected;
    int64 anchorTime = 0;
    double anchorPpq = 0.0;
    for (int32 block = 0; block < 1200; block++) {
        if (block == kChangeBlock)
            session.tempo = 90.0;
        if (block == kChangeBlock + 1) {
            anchorTime = session.outputTime;
            anchorPpq = session.ppq;
        }
        session.Block(kFrames);
    }
    EXPECT_EQ(test.song->TickToSample(256), 32000); // the map follows the host

    const int64 changeStart = int64(kChangeBlock) * kFrames;
    for (const PlacedNote& note : test.notes) {
        const int64 old = int64(note.tick) * 24000 / 256;
        const double late = double(note.tick) * 125.0 - anchorPpq * 32000.0;
        int64 time;
        if (old < changeStart) {
            time = old;
        } else if (late >= 0.0) {
            time = anchorTime + int64(note.tick) * 125 - std::llround(anchorPpq * 32000.0);
        } else {
            ADD_FAILURE() << "a note falls into the block that changed the tempo: " << note.tick;
            continue;
        }
        if (time < session.outputTime)
            expected.push_back({time, uint8(0x90 | note.channel), note.pitch, note.bus});
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 40u);
    const std::vector<Expected> heard = Sorted(session.NoteOns());
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(heard[i].pitch, expected[i].pitch);
        EXPECT_EQ(heard[i].bus, expected[i].bus);
        EXPECT_EQ(heard[i].status, expected[i].status);
        EXPECT_LE(std::abs(heard[i].time - expected[i].time), 1); // the anchor's rounding
    }
    ExpectNotesPair(session.heard);
    SetHostTempo(0.0f);
}

TEST(RTSongRendererHostTest, UseHostTempoHandsOnEachNewTempoOnce)
{
    TestSong test = MakeTestSong(1, 1, 256, 100);
    HostSongSession session(test.song.get());
    static std::vector<double> sTempos;
    sTempos.clear();
    session.context.useHostTempo = true;
    session.context.notify = [](void*, int32 what, int64 first, int64) {
        if (what == kHostTempoNotice)
            sTempos.push_back(std::bit_cast<double>(first));
    };
    const double tempos[] = {120.0, 120.0, 121.0, 121.0, 0.0, 121.0, 90.0};
    for (const double tempo : tempos) {
        session.tempo = tempo > 0.0 ? tempo : 120.0;
        HostTimeRecord record{};
        record.tempo = tempo;
        record.sampleRate = 48000.0;
        record.flags = kHostTimeTransportPlaying;
        int32 count = 0;
        HostProcessStep(session.context, record, 64, 0, session.events.data(), &count);
        session.holder.Helper().RunPass();
    }
    EXPECT_EQ(sTempos, (std::vector<double>{120.0, 121.0, 90.0}));
}
