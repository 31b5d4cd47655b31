// The host song replaced while the host plays: what sounds at the swap is either handed over
// to the new song (which then ends it where it ends it) or ended at once, never left hanging
// and never cut while the new song still plays it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeSongOf;
using test_songs::SongNote;
using KeyEvent = HostSongKeyEvent;

constexpr int32 kFrames = 250; // 96 blocks reach tick 256 (sample 24,000) exactly
constexpr int64 kSwapTime = 24000;

} // namespace

TEST(RTSongRendererSwapTest, ASwapEndsOrHandsOverTheNoteSoundingThen)
{
    // The first song sounds key 60 from tick 0 to 1024; the swap comes at tick 256. Sample
    // times: 93.75 samples a tick.
    const struct {
        const char* name;
        std::vector<SongNote> notes; // the new song; `null` swaps to no song at all
        bool null;
        std::vector<KeyEvent> expected; // key 60 over the whole run
    } cases[] = {
        {"unchanged", {{0, 1024, 60}}, false, {{true, 0}, {false, 96000}}},
        {"lengthened", {{0, 1536, 60}}, false, {{true, 0}, {false, 144000}}},
        {"shortened, still sounding", {{0, 512, 60}}, false, {{true, 0}, {false, 48000}}},
        {"shortened to end inside the block", {{0, 260, 60}}, false, {{true, 0}, {false, 24375}}},
        {"shortened, its end passed", {{0, 128, 60}}, false, {{true, 0}, {false, kSwapTime}}},
        {"removed", {}, false, {{true, 0}, {false, kSwapTime}}},
        {"moved to another key", {{0, 1024, 62}}, false, {{true, 0}, {false, kSwapTime}}},
        {"struck again later",
         {{512, 256, 60}},
         false,
         {{true, 0}, {false, kSwapTime}, {true, 48000}, {false, 72000}}},
        {"swapped for no song", {}, true, {{true, 0}, {false, kSwapTime}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> first = MakeSongOf(4, {{0, 1024, 60}});
        std::unique_ptr<Song> second = c.null ? nullptr : MakeSongOf(4, c.notes);
        HostSongSession session(first.get());
        while (session.outputTime < kSwapTime)
            session.Block(kFrames);
        session.renderer.SetSong(second.get());
        first.reset(); // nothing reads it any more
        while (session.outputTime < 192000)
            session.Block(kFrames);
        EXPECT_EQ(EventsOfHostKey(session.heard, 60), c.expected);
        EXPECT_EQ(session.holder.MissedPassCount(), 0);
    }
}

TEST(RTSongRendererSwapTest, ANoteStruckEarlierInTheTickOfTheSwapIsHandedOver)
{
    // The note begins at tick 256 (sample 24,000); the swap comes 40 samples later, still in
    // tick 256. The note-on the new song has at that tick went out before the swap: the new
    // song holds the note on, and the note ends where it ends.
    std::unique_ptr<Song> first = MakeSongOf(4, {{256, 512, 60}});
    std::unique_ptr<Song> second = MakeSongOf(4, {{256, 512, 60}});
    HostSongSession session(first.get());
    while (session.outputTime < kSwapTime)
        session.Block(kFrames);
    session.Block(40);
    session.renderer.SetSong(second.get());
    first.reset();
    while (session.outputTime < 96000)
        session.Block(kFrames);
    EXPECT_EQ(EventsOfHostKey(session.heard, 60),
              (std::vector<KeyEvent>{{true, kSwapTime}, {false, 72000}}));
}
