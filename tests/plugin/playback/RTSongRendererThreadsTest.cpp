// The host process step on an audio thread of its own while the editing thread adds, starts,
// stops and removes previews and hands the host new songs; the event-window workers and the
// holder's helper thread run beside them. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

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

// Every edit hands the host renderer a new song while the transport rolls. The songs are
// alike, so what plays must be exactly the song: every note-on and note-off at its place
// on every pass of the host's loop, no block refused its pass, no window missed.
TEST(RTSongRendererThreadsTest, EditsWhileTheTransportRollsLoseNoEventAndNoPass)
{
    constexpr int32 kEdits = 300;
    constexpr int32 kBlockSizes[] = {128, 64, 512, 100, 256, 17, 1024, 333};
    const test_songs::TestSong reference = test_songs::MakeTestSong(4, 8, 128, 96);
    test_songs::TestSong first = test_songs::MakeTestSong(4, 8, 128, 96);
    std::unique_ptr<Song> playing; // outlives the session: its renderer and worker read it
    HostSongSession session(first.song.get(), true, true);
    session.loopEnd = 32.0; // the song's eight bars

    std::atomic<bool> editing{true};
    std::vector<HostSongExpected> expected;
    std::thread audio([&] {
        for (int32 block = 0; block < 2000 || editing.load(); block++) {
            const int32 frames = kBlockSizes[block % 8];
            session.ExpectBlock(*reference.song, reference.notes, frames, true, expected);
            session.Block(frames);
        }
    });
    playing = std::move(first.song);
    for (int32 edit = 0; edit < kEdits; edit++) {
        test_songs::TestSong next = test_songs::MakeTestSong(4, 8, 128, 96);
        session.renderer.SetSong(next.song.get());
        playing = std::move(next.song); // the one it replaced goes: nothing reads it now
        if (edit % 4 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    editing.store(false);
    audio.join();

    EXPECT_EQ(session.holder.MissedPassCount(), 0);
    EXPECT_EQ(session.renderer.MissedWindowCount(), 0);
    EXPECT_EQ(session.holder.DroppedRecordCount(), 0);
    std::sort(expected.begin(), expected.end());
    const std::vector<HostSongExpected> heard = SortedHeard(session.NoteEvents());
    ASSERT_GT(expected.size(), 1000u);
    const size_t lost = size_t(std::count_if(expected.begin(), expected.end(), [&](const auto& e) {
        return !std::binary_search(heard.begin(), heard.end(), e);
    }));
    EXPECT_EQ(lost, 0u) << "events the song has that never went out";
    ExpectSameEvents(heard, expected);
    ExpectNotesPair(session.heard);
}
