// The host's loop wraps in the same pass as a change of the song's timing (the step anchored
// again there), or in a pass the holder missed (the editing thread held its lock) with the
// timing changing in the pass after it. The wrap is still a jump: what sounded at it ends
// there, in the block after a gap, and the next pass's notes end at the song's end as the
// first pass's did. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <cmath>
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

// The same bar in 3/4: its notes on the same samples, its timing another (the host step
// anchors again on it).
std::unique_ptr<Song> BarAtNinetyInThreeFour()
{
    std::unique_ptr<Song> song = BarAtNinety();
    song->Root()->signature = 0x0403; // numerator in the low byte
    SetOwnTempo(*song, 90.0f);
    return song;
}

enum class HandOver {
    kNone,
    kEqualBefore,   // an equal song, before the block before the wrap's
    kRetimedAtWrap, // the song in 3/4, before the wrap's block
};

} // namespace

TEST(RTSongRendererWrapTest, AWrapInThePassOfATimingChangeStillEndsWhatSounds)
{
    constexpr int32 kFrames = 250; // the loop's ends fall on block edges
    const struct {
        const char* name;
        double loopEnd; // quarters, from 0
        // The host reports the wrap's block a hair before the loop's end, its position not
        // yet wrapped (as hosts that add up their block lengths in quarter notes do): the step
        // wraps on the song's timeline. Otherwise the host wraps itself.
        bool wrapsEarly;
        bool missesWrap; // the holder's lock is busy in the wrap's block
        HandOver handOver;
        double tempoAfter;           // the host's, from the block after the wrap's on
        int64 heardFor;              // samples from the wrap on that the expectations cover
        std::vector<KeyEvent> key60; // from the wrap on, its time taken as 0
        std::vector<KeyEvent> key64;
    } cases[] = {
        {"reported a hair early, a song of another timing handed over there",
         6.0,
         true,
         false,
         HandOver::kRetimedAtWrap,
         90.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"missed, an equal song handed over the block before",
         6.0,
         false,
         true,
         HandOver::kEqualBefore,
         90.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"missed, the host's tempo changing after it",
         6.0,
         false,
         true,
         HandOver::kNone,
         80.0,
         160000,
         {{true, 64000}, {false, 128000}},
         {{true, 96000}, {false, 128000}}},
        {"missed inside both notes, the host's tempo changing after it",
         3.5,
         false,
         true,
         HandOver::kNone,
         80.0,
         100000,
         {{false, kFrames}, {true, 64000}}, // ended in the block after the gap
         {{false, kFrames}, {true, 96000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> first = BarAtNinety();
        std::unique_ptr<Song> next =
            c.handOver == HandOver::kRetimedAtWrap ? BarAtNinetyInThreeFour() : BarAtNinety();
        HostSongSession session(first.get());
        session.tempo = 90.0;
        session.loopEnd = c.loopEnd;
        const int64 wrapTime = std::llround(c.loopEnd * 32000.0);
        const int32 wrapBlock = int32(wrapTime / kFrames);
        for (int32 block = 0; session.outputTime < wrapTime + c.heardFor; block++) {
            if ((c.handOver == HandOver::kEqualBefore && block == wrapBlock - 1) ||
                (c.handOver == HandOver::kRetimedAtWrap && block == wrapBlock))
                session.renderer.SetSong(next.get());
            if (block == wrapBlock + 1)
                session.tempo = c.tempoAfter;
            if (block == wrapBlock && c.wrapsEarly) {
                session.position = wrapTime;
                session.ppq = c.loopEnd - 1.0e-9;
            }
            if (block == wrapBlock && c.missesWrap) {
                LockOnOtherThread busy(session.holder);
                session.Block(kFrames);
            } else {
                session.Block(kFrames);
            }
        }
        EXPECT_EQ(session.holder.MissedPassCount(), c.missesWrap ? 1 : 0);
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
