// A pass the holder misses (the editing thread holds its lock) at the host's loop wrap, with
// the song's timing changing in the pass after it: the block after the gap resyncs as after
// any gap. What sounded at the wrap ends there and the next pass's notes end at the song's
// end, as the first pass's did. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/LockOnOtherThread.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeSongOf;
using test_songs::SetOwnTempo;
using KeyEvent = HostSongKeyEvent;

// A bar at 90 BPM of its own: key 60 ends at the song's end (128,000), key 64 would end half
// a bar after it.
std::unique_ptr<Song> BarAtNinety()
{
    std::unique_ptr<Song> song = MakeSongOf(1, {{512, 512, 60}, {768, 512, 64}});
    SetOwnTempo(*song, 90.0f);
    return song;
}

} // namespace

TEST(RTSongRendererMissedPassTest, ATimingChangeAfterAPassMissedAtTheWrapStillResyncs)
{
    constexpr int32 kFrames = 250; // the loop's ends fall on block edges
    const struct {
        const char* name;
        double loopEnd;              // quarters, from 0
        bool handOver;               // an equal song handed over the block before the wrap
        double tempoAfter;           // the host's, from the block after the wrap
        int64 heardFor;              // samples from the wrap on that the expectations cover
        std::vector<KeyEvent> key60; // from the wrap on, its time taken as 0
        std::vector<KeyEvent> key64;
    } cases[] = {
        {"an equal song handed over the block before",
         6.0,
         true,
         90.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"the host's tempo changing after the wrap",
         6.0,
         false,
         80.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"the host's tempo changing after a wrap inside both notes",
         3.5,
         false,
         80.0,
         100000,
         {{false, kFrames}, {true, 64000}}, // ended in the block after the gap
         {{false, kFrames}, {true, 96000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> first = BarAtNinety();
        std::unique_ptr<Song> equal = BarAtNinety();
        HostSongSession session(first.get());
        session.tempo = 90.0;
        session.loopEnd = c.loopEnd;
        const int64 wrapTime = std::llround(c.loopEnd * 32000.0);
        const int32 wrapBlock = int32(wrapTime / kFrames);
        for (int32 block = 0; session.outputTime < wrapTime + c.heardFor; block++) {
            if (c.handOver && block == wrapBlock - 1)
                session.renderer.SetSong(equal.get());
            if (block == wrapBlock + 1)
                session.tempo = c.tempoAfter;
            if (block == wrapBlock) {
                LockOnOtherThread busy(session.holder);
                session.Block(kFrames);
            } else {
                session.Block(kFrames);
            }
        }
        EXPECT_EQ(session.holder.MissedPassCount(), 1);
        ExpectNotesPair(session.heard);
        for (const uint8 key : {uint8(60), uint8(64)}) {
            SCOPED_TRACE(int(key));
            std::vector<KeyEvent> fromWrap;
            for (const KeyEvent& event : EventsOfHostKey(session.heard, key)) {
                if (event.time >= wrapTime)
                    fromWrap.push_back({event.on, event.time - wrapTime});
            }
            EXPECT_EQ(fromWrap, key == 60 ? c.key60 : c.key64);
        }
    }
}
