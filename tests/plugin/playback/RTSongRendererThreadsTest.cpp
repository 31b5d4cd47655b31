// The host process step on an audio thread of its own while the editing thread adds, starts,
// stops and removes previews and hands the host a new song; the event-window workers and the
// holder's helper thread run beside them. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/plugin/playback/HostSongSession.h"
#include "tests/plugin/playback/TestSongs.h"

TEST(RTSongRendererThreadsTest, ProcessWhileTheEditingThreadChangesPreviews)
{
    SetHostTempo(120.0f);
    test_songs::TestSong preview = test_songs::MakeTestSong(3, 1, 64, 60);
    test_songs::TestSong first = test_songs::MakeTestSong(8, 2, 128, 100, true);
    test_songs::TestSong second = test_songs::MakeTestSong(8, 2, 96, 50, true);
    HostSongSession session(nullptr, true, true);
    ASSERT_TRUE(session.renderer.HandOverSong(first.song.release()));
    session.loopEnd = 4.0;

    std::atomic<bool> editingDone{false};
    std::atomic<int64> records{0};
    std::thread audio([&] {
        for (int32 block = 0; block < 3000 || !editingDone.load(); block++) {
            if (block % 500 == 250)
                session.tempo = session.tempo == 120.0 ? 100.0 : 120.0;
            records.fetch_add(session.Step(block % 3 == 0 ? 32 : 128));
            session.Advance(block % 3 == 0 ? 32 : 128);
        }
    });

    for (int32 i = 0; i < 24; i++) {
        auto* renderer = new RTSongRenderer(preview.song.get(), true, false, i % 2 == 0);
        {
            RTSongRendererHandler::RendererLock lock(session.holder);
            session.holder.AddRenderer(renderer, renderer);
            renderer->Start(0, 0, -1, i % 3 == 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (void)renderer->SongTick(); // what the timeline's polling reads
        if (i % 2 == 0) {
            RTSongRendererHandler::RendererLock lock(session.holder);
            renderer->Stop(i % 4 == 0); // retired by a block, deleted by the helper
        } else {
            // Out of the list, no block can be inside it; one that finished meanwhile was
            // retired by a block and belongs to the holder's helper.
            if (session.holder.RemoveRenderer(renderer))
                delete renderer;
        }
        if (i == 12) {
            ASSERT_TRUE(session.renderer.HandOverSong(second.song.release()));
        }
    }
    editingDone.store(true);
    audio.join();
    // The last stops may wait for blocks to finish their previews; this thread plays them
    // (a block whose try of the holder's lock was refused retires nothing).
    for (int32 block = 0; block < 1000 && session.holder.RendererCount() > 1; block++) {
        session.Step(64);
        session.Advance(64);
    }
    EXPECT_EQ(session.holder.RendererCount(), 1);
    EXPECT_GT(records.load(), 0);
    EXPECT_NE(session.renderer.CurrentSong(), nullptr);
    SetHostTempo(0.0f);
}
