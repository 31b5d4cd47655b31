// A song longer than the song renderer keeps in one window, played by the host: what a loop
// wrap, a stopped transport's locate and a relocation need is asked for before the block that
// needs it; an offline block waits for it; a real-time block that misses its stretch makes up
// what still sounds in the first block whose window holds it, and leaves nothing hanging.
//
// Where the worker is not running, the test renders the window the blocks asked for between
// blocks (as a worker that keeps up does), or leaves it out (as a worker that fell behind).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "song/SongHost.h"
#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::PlacedNote;

constexpr int32 kLongBars = 1100; // past the renderer's one window
static_assert(kLongBars * 1024 > RTSongRenderer::kWholeSongTicks);

// Two tracks of a note every quarter, across the whole long song.
test_songs::TestSong LongSong()
{
    SetHostTempo(120.0f);
    return test_songs::MakeTestSong(2, kLongBars, 256, 200, true);
}

class RTSongRendererWindowTest : public testing::Test {
protected:
    void TearDown() override { SetHostTempo(0.0f); }

    // The host stands at `quarter` for a block before it rolls, as hosts call: the window of
    // the position is asked for there, and rendered.
    static void StandAt(HostSongSession& session, double quarter)
    {
        session.playing = false;
        session.Relocate(quarter);
        session.Block(512);
        session.KeepWindowUp();
        session.playing = true;
    }
};

} // namespace

// Host loops near the song's end and across a window's grid line: every wrap finds the loop
// start's notes, since the window takes the loop in once the playing position nears its end.
TEST_F(RTSongRendererWindowTest, HostLoopWrapsFindTheLoopStartInTheWindow)
{
    const struct {
        const char* name;
        double loopStart;
        double loopEnd;
    } loops[] = {
        {"four bars at bar 1000", 4000.0, 4016.0},
        {"sixteen bars across a grid line", 4 * 1020.0 - 2.0, 4 * 1036.0},
        {"one bar at bar 500", 2000.0, 2004.0},
    };
    for (const auto& loop : loops) {
        SCOPED_TRACE(loop.name);
        test_songs::TestSong test = LongSong();
        HostSongSession session(test.song.get());
        session.loopStart = loop.loopStart;
        session.loopEnd = loop.loopEnd;
        StandAt(session, loop.loopStart);
        std::vector<HostSongExpected> expected;
        const int64 frames = 512 + int64((loop.loopEnd - loop.loopStart) * 24000.0 * 2.5);
        while (session.outputTime < frames) {
            session.KeepWindowUp(); // the worker keeps up
            session.ExpectBlock(*test.song, test.notes, 3000, false, expected);
            session.Block(3000);
        }
        std::sort(expected.begin(), expected.end());
        ASSERT_GE(expected.size(), 20u);
        ExpectSameEvents(SortedHeard(session.NoteOns()), expected);
        EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
        ExpectNotesPair(session.heard);
    }
}

// Stopped far into the song, the host locates to 0 (or elsewhere) and rolls: the stopped
// blocks ask for the window of the located position, so the first rolling block plays its
// notes.
TEST_F(RTSongRendererWindowTest, ALocateWhileStoppedIsReadyForTheFirstBlockOfTheRoll)
{
    for (const double locate : {0.0, 3200.0, 17.0}) {
        SCOPED_TRACE(locate);
        test_songs::TestSong test = LongSong();
        HostSongSession session(test.song.get());
        StandAt(session, 2400.0);
        for (int32 i = 0; i < 40; i++) {
            session.KeepWindowUp();
            session.Block(512);
        }
        session.playing = false;
        session.Block(512);
        session.Relocate(locate);
        for (int32 i = 0; i < 3; i++) {
            session.KeepWindowUp(); // what the worker does while the host stands
            session.Block(512);
        }
        session.playing = true;
        const size_t before = session.heard.size();
        std::vector<HostSongExpected> expected;
        session.ExpectBlock(*test.song, test.notes, 512, false, expected);
        ASSERT_FALSE(expected.empty()); // a note at the located quarter
        session.Block(512);             // no window made between the locate and this block
        const std::vector<HostSongHeard> first(session.heard.begin() + long(before),
                                               session.heard.end());
        std::vector<HostSongHeard> ons;
        for (const HostSongHeard& h : first)
            if ((h.record.status & 0xF0) == 0x90 && h.record.data2 > 0)
                ons.push_back(h);
        std::sort(expected.begin(), expected.end());
        ExpectSameEvents(SortedHeard(ons), expected);
        EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
    }
}

// Offline, the block after a jump far into the song waits for its window where the worker has
// not made it yet (it may have, when the wake gave it the processor at once): the block plays
// its notes exactly, no block misses its stretch (what sounded ends at the jump).
TEST_F(RTSongRendererWindowTest, AnOfflineBlockPlaysTheStretchOfAFarRelocationExactly)
{
    test_songs::TestSong test = LongSong();
    HostSongSession session(test.song.get(), true, false);
    session.context.offline = true;
    std::vector<HostSongExpected> expected;
    for (int32 block = 0; block < 200; block++) {
        if (block % 50 == 25)
            session.Relocate(4.0 * (100 + block * 5)); // bars 225, 475, 725, 975
        session.ExpectBlock(*test.song, test.notes, 2048, false, expected);
        session.Block(2048);
    }
    std::sort(expected.begin(), expected.end());
    ExpectSameEvents(SortedHeard(session.NoteOns()), expected);
    EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
    ExpectNotesPair(session.heard);
}

// In real time the block after a far relocation finds no window for its stretch: it is
// counted, and the first block whose window holds the stretch strikes the notes of it that
// still sound (their note-offs come where they lie); a note that began and ended in it is not
// heard, nor its note-off, and nothing is left sounding.
TEST_F(RTSongRendererWindowTest, ARealTimeMissIsMadeUpInTheNextBlockThatHoldsItsStretch)
{
    constexpr int32 kAt = 900 * 1024;
    SetHostTempo(120.0f);
    std::unique_ptr<Song> song = test_songs::MakeSongOf(
        kLongBars, {{0, 200, 50}, {kAt + 10, 2000, 60}, {kAt + 20, 5, 62}, {kAt + 100, 100, 64}},
        true);
    HostSongSession session(song.get());
    session.renderer.PrepareWindow();
    session.Block(4096);
    session.Relocate(kAt / 256.0);
    const int64 relocatedAt = session.outputTime;
    session.Block(4096); // ticks [kAt, kAt + 43]: no window holds them
    EXPECT_EQ(session.renderer.MissedWindowCount(), 1);
    const int64 madeUpAt = session.outputTime;
    session.renderer.PrepareWindow();
    for (int32 i = 0; i < 80; i++)
        session.Block(4096);

    const auto at = [&](int32 tick) {
        return relocatedAt + song->TickToSample(tick) - song->TickToSample(kAt);
    };
    EXPECT_EQ(session.renderer.MadeUpNoteCount(), 1);
    const std::vector<HostSongKeyEvent> struck = EventsOfHostKey(session.heard, 60);
    ASSERT_EQ(struck.size(), 2u);
    EXPECT_EQ(struck[0], (HostSongKeyEvent{true, madeUpAt}));
    EXPECT_EQ(struck[1], (HostSongKeyEvent{false, at(kAt + 2010)}));
    EXPECT_TRUE(EventsOfHostKey(session.heard, 62).empty()); // began and ended in the stretch
    EXPECT_EQ(EventsOfHostKey(session.heard, 64),            // the blocks after play on
              (std::vector<HostSongKeyEvent>{{true, at(kAt + 100)}, {false, at(kAt + 200)}}));
    ExpectNotesPair(session.heard);
}
