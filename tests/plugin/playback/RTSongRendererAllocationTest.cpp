// Counts the allocations of the audio thread while a 16-track host song plays through the host
// process step (this program's operator new is the counting one of
// tests/plugin/AllocationCounter.cpp): with a host loop, tempo changes that the helper thread
// follows, the event-window worker polling beside it, and two looping previews.
#include <gtest/gtest.h>

#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

TEST(RTSongRendererAllocationTest, PlayingSixteenTrackSongAllocatesNothing)
{
    SetHostTempo(120.0f);
    test_songs::TestSong host = test_songs::MakeTestSong(16, 4, 64, 48, true);
    test_songs::TestSong preview = test_songs::MakeTestSong(2, 2, 128, 100);
    HostSongSession session(host.song.get(), true, true);
    session.loopStart = 0.0;
    session.loopEnd = 8.0;
    RTSongRenderer* previews[2];
    for (int32 i = 0; i < 2; i++) {
        previews[i] = new RTSongRenderer(preview.song.get(), true, false, true);
        RTSongRendererHandler::RendererLock lock(session.holder);
        session.holder.AddRenderer(previews[i], previews[i]);
        previews[i]->Start(i * 256, 0, -1, true);
    }

    int64 allocations = 0;
    int64 records = 0;
    for (int32 block = 0; block < 10016; block++) {
        if (block % 2000 == 1000)
            session.tempo = session.tempo == 120.0 ? 126.0 : 120.0;
        const bool counted = block >= 16; // first uses (thread-local ids and the like) before
        if (counted)
            allocation_counter::Begin();
        const int32 count = session.Step(64);
        if (counted)
            allocations += allocation_counter::End();
        records += count;
        session.Advance(64);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(records, 3000); // 16 tracks, a note every 64 ticks, over 13 seconds
    EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
    EXPECT_EQ(session.holder.MissedPassCount(), 0);
    {
        RTSongRendererHandler::RendererLock lock(session.holder);
        for (RTSongRenderer* renderer : previews)
            renderer->Stop(true);
    }
    session.Step(64); // retires them: the holder's helper deletes them with itself
    SetHostTempo(0.0f);
}
