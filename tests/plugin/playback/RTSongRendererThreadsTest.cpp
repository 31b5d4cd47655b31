// The host process step on an audio thread of its own while the editing thread adds, starts,
// stops and removes previews and hands the host new songs; the event-window workers and the
// holder's helper thread run beside them. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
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
    constexpr size_t kLeastEvents = 1000; // enough passes of the loop to mean something
    constexpr int32 kBlockSizes[] = {128, 64, 512, 100, 256, 17, 1024, 333};
    const test_songs::TestSong reference = test_songs::MakeTestSong(4, 8, 128, 96);
    test_songs::TestSong first = test_songs::MakeTestSong(4, 8, 128, 96);
    std::unique_ptr<Song> playing; // outlives the session: its renderer and worker read it
    HostSongSession session(first.song.get(), true, true);
    session.loopEnd = 32.0; // the song's eight bars

    std::atomic<bool> editing{true};
    std::vector<HostSongExpected> expected;
    std::thread audio([&] {
        // Until the edits are done and the loop has played often enough, however fast the
        // editing thread finishes.
        for (int32 block = 0; editing.load() || expected.size() <= kLeastEvents; block++) {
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
    ASSERT_GT(expected.size(), kLeastEvents);
    const size_t lost = size_t(std::count_if(expected.begin(), expected.end(), [&](const auto& e) {
        return !std::binary_search(heard.begin(), heard.end(), e);
    }));
    EXPECT_EQ(lost, 0u) << "events the song has that never went out";
    ExpectSameEvents(heard, expected);
    ExpectNotesPair(session.heard);
}

namespace {

// The ids of the process's threads: a thread started and joined since leaves a new id behind.
std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

} // namespace

// Every edit hands the host renderer a new song; the renderer's one worker takes each, so the
// edits start no thread and join none, while the transport rolls and the worker renders.
TEST(RTSongRendererThreadsTest, SuccessiveSongsStartNoThread)
{
    constexpr int32 kSongs = 40;
    test_songs::TestSong first = test_songs::MakeTestSong(2, 4, 128, 96);
    HostSongSession session(nullptr, true, true);
    ASSERT_TRUE(session.renderer.HandOverSong(first.song.release()));
    session.loopEnd = 16.0;

    std::atomic<bool> editing{true};
    std::thread audio([&] {
        while (editing.load())
            session.Block(128);
    });
    // Let every thread of the session be started before the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::set<std::string> before = ThreadIds();
    Song* last = nullptr;
    for (int32 i = 0; i < kSongs; i++) {
        test_songs::TestSong next = test_songs::MakeTestSong(2 + i % 3, 4, 128, 96);
        last = next.song.get();
        EXPECT_TRUE(session.renderer.HandOverSong(next.song.release()));
        EXPECT_EQ(ThreadIds(), before) << "a thread came or went at song " << i;
    }
    editing.store(false);
    audio.join();
    EXPECT_EQ(session.renderer.CurrentSong(), last);
    EXPECT_EQ(session.holder.MissedPassCount(), 0);
}

// A preview made ready before its start takes nothing of its song's under the holder's lock:
// while another thread holds the song's lock (as its window worker does while it renders),
// the start still ends at once and the audio thread's next pass is not refused.
TEST(RTSongRendererThreadsTest, APreparedPreviewStartsWithoutCostingTheAudioThreadAPass)
{
    for (const bool scheduled : {true, false}) {
        SCOPED_TRACE(scheduled ? "Start" : "Restart");
        test_songs::TestSong test = test_songs::MakeTestSong(4, 8, 128, 96);
        RTSongRendererHandler holder(QuietOptions());
        RTMidiOutput output(&holder);
        FakeRenderer placeholder(false, 0);
        holder.AddRenderer(&placeholder, &placeholder);
        auto* preview = new RTSongRenderer(test.song.get(), true, false, false);
        preview->PrepareStart(512, 256, 4096, true, scheduled);

        std::atomic<bool> songHeld{false};
        std::atomic<bool> started{false};
        std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
        int32 count = 0;
        std::thread other([&] {
            ASSERT_TRUE(test.song->Lock());
            songHeld.store(true);
            // A start that waits for the song's lock waits here, holding the holder's.
            for (int32 wait = 0; wait < 1000 && !started.load(); wait++)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            holder.ProcessBlock(false, 0, 0, 256, &count, buffer.data()); // the audio thread
            test.song->Unlock();
        });
        while (!songHeld.load())
            std::this_thread::yield();
        {
            RTSongRendererHandler::RendererLock lock(holder);
            holder.AddRenderer(preview, preview);
            if (scheduled)
                preview->Start(512, 256, 4096, true);
            else
                preview->Restart(512, 256, 4096, true);
        }
        started.store(true);
        other.join();
        EXPECT_EQ(holder.MissedPassCount(), 0);

        // That pass played what the start was made ready for: the notes at tick 512.
        int32 onsAtTheStart = 0;
        for (int32 i = 0; i < count; i++)
            onsAtTheStart +=
                (buffer[size_t(i)].status & 0xF0) == 0x90 && buffer[size_t(i)].deltaFrames == 0;
        EXPECT_EQ(onsAtTheStart, 4); // one a track
        EXPECT_EQ(preview->MissedWindowCount(), 0);
        {
            RTSongRendererHandler::RendererLock lock(holder);
            preview->Stop(true);
        }
        count = 0;
        holder.ProcessBlock(false, 0, 0, 64, &count, buffer.data()); // retires it
        holder.Helper().RunPass();
        holder.RemoveRenderer(&placeholder);
    }
}
