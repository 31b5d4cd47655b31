// A rendered song played through the renderer holder and the host process step over real
// blocks: every note lands on the sample the tempo map gives, on its bus and channel, with
// changing block sizes, a host loop, and a host tempo change in the middle of the song.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeTestSong;
using test_songs::PlacedNote;
using test_songs::TestSong;

constexpr int32 kBlockSizes[] = {32, 64, 512, 100, 1000, 17, 4096, 333};

using Expected = HostSongExpected;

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
        std::vector<Expected> expected;
        for (int32 block = 0; session.outputTime < c.frames; block++) {
            const int32 frames = kBlockSizes[block % 8];
            session.ExpectBlock(*test.song, test.notes, frames, false, expected);
            session.Block(frames);
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_GT(expected.size(), 200u);
        ExpectSameEvents(SortedHeard(session.NoteOns()), expected);

        ExpectNotesPair(session.heard);
        EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
    }
}

TEST(RTSongRendererHostTest, TempoChangeMidSongRetimesTheRestOfTheSongFromItsBlock)
{
    SetHostTempo(120.0f);
    TestSong test = MakeTestSong(4, 8, 128, 64, true);
    HostSongSession session(test.song.get());
    ASSERT_EQ(test.song->TickToSample(256), 24000);

    // 120 BPM up to block 300 (76,800 frames: tick 819.2), 90 from block 300 on: the block that
    // reports the new tempo plays at it, whatever the helper thread does meanwhile (it does
    // nothing here).
    constexpr int32 kFrames = 256;
    constexpr int32 kChangeBlock = 300;
    std::vector<Expected> expected;
    int64 anchorTime = 0;
    double anchorPpq = 0.0;
    for (int32 block = 0; block < 1200; block++) {
        if (block == kChangeBlock) {
            session.tempo = 90.0;
            anchorTime = session.outputTime;
            anchorPpq = session.ppq;
        }
        session.Block(kFrames);
    }
    EXPECT_EQ(session.renderer.TickToSample(256), 32000); // the clock follows the host

    const int64 changeStart = int64(kChangeBlock) * kFrames;
    for (const PlacedNote& note : test.notes) {
        const int64 old = int64(note.tick) * 24000 / 256;
        const int64 time = old < changeStart ? old
                                             : anchorTime + int64(note.tick) * 125 -
                                                   std::llround(anchorPpq * 32000.0);
        if (time < session.outputTime)
            expected.push_back({time, uint8(0x90 | note.channel), note.pitch, note.bus});
    }
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 40u);
    const std::vector<Expected> heard = SortedHeard(session.NoteOns());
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

TEST(RTSongRendererHostTest, NotesSoundingAtTheSongsEndEndThereWhileTheHostRollsOn)
{
    // One bar (96,000 samples at 120 BPM): key 60 ends at the song's end, key 64 would end
    // half a bar after it. The host plays on for two more bars, or loops over six quarters.
    using test_songs::MakeSongOf;
    const struct {
        const char* name;
        bool relativeSync;
        double loopEnd; // quarter notes; 0 no loop
        std::vector<HostSongKeyEvent> key60;
        std::vector<HostSongKeyEvent> key64;
    } cases[] = {
        {"rolling on",
         false,
         0.0,
         {{true, 48000}, {false, 96000}},
         {{true, 72000}, {false, 96000}}},
        {"rolling on from the document's position",
         true,
         0.0,
         {{true, 48000}, {false, 96000}},
         {{true, 72000}, {false, 96000}}},
        {"looping past the end",
         false,
         6.0,
         {{true, 48000}, {false, 96000}, {true, 192000}, {false, 240000}},
         {{true, 72000}, {false, 96000}, {true, 216000}, {false, 240000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHostTempo(120.0f);
        std::unique_ptr<Song> song = MakeSongOf(1, {{512, 512, 60}, {768, 512, 64}});
        HostSongSession session(song.get());
        session.context.relativeSync = c.relativeSync;
        session.renderer.SetRelativeSync(c.relativeSync);
        session.loopEnd = c.loopEnd;
        while (session.outputTime < 270000)
            session.Block(333);
        EXPECT_EQ(EventsOfHostKey(session.heard, 60), c.key60);
        EXPECT_EQ(EventsOfHostKey(session.heard, 64), c.key64);
    }

    // A song that follows the host, made at 120 BPM while the host plays at 90: its end moves
    // with its tempo map (125 samples a tick, the end at 128,000).
    for (const bool relativeSync : {false, true}) {
        SCOPED_TRACE(relativeSync ? "at the host's tempo, from the document's position"
                                  : "at the host's tempo");
        SetHostTempo(120.0f);
        std::unique_ptr<Song> song = MakeSongOf(1, {{512, 512, 60}, {768, 512, 64}}, true);
        HostSongSession session(song.get());
        session.context.relativeSync = relativeSync;
        session.renderer.SetRelativeSync(relativeSync);
        session.tempo = 90.0;
        while (session.outputTime < 300000)
            session.Block(333);
        EXPECT_EQ(EventsOfHostKey(session.heard, 60),
                  (std::vector<HostSongKeyEvent>{{true, 64000}, {false, 128000}}));
        EXPECT_EQ(EventsOfHostKey(session.heard, 64),
                  (std::vector<HostSongKeyEvent>{{true, 96000}, {false, 128000}}));
    }
    SetHostTempo(0.0f);
}

TEST(RTSongRendererHostTest, ALoopStartingInsideANoteSendsNoNoteOffForIt)
{
    // Key 60 sounds from tick 0 to 512; the host loops from tick 256 to 768, so after each
    // wrap the song holds key 60 without having struck it: its note-off is not sent.
    using test_songs::MakeSongOf;
    std::unique_ptr<Song> song = MakeSongOf(1, {{0, 512, 60}, {512, 256, 62}});
    HostSongSession session(song.get());
    session.loopStart = 1.0;
    session.loopEnd = 3.0;
    while (session.outputTime < 200000)
        session.Block(500);
    EXPECT_EQ(EventsOfHostKey(session.heard, 60),
              (std::vector<HostSongKeyEvent>{{true, 0}, {false, 48000}}));
    ExpectNotesPair(session.heard);
}
