// Runs under ThreadSanitizer too (scripts/test builds this folder into its thread tree).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"

// An audio thread renders blocks without pause while this thread registers, starts, finishes and
// replaces 300 previews, so each call on the holder, the output and the input handler meets a
// running render pass.
TEST(PlaybackThreadsTest, RenderPassRunsWhileTheEditingThreadChangesPreviews)
{
    // Declared outside the inner scope because the holder may still delete previews while it is
    // being destroyed, and each of them counts itself here.
    std::atomic<int32> deletions{0};
    int32 created = 0;
    RTMidiEventHandler* input = RTMidiEventHandler::Get();
    {
        RTSongRendererHandler holder; // timer and helper threads of its own
        RTMidiOutput output(&holder);
        FakeRenderer host(false, 48);
        holder.AddRenderer(&host, &holder);

        std::atomic<bool> stop{false};
        std::atomic<int64> blocks{0};
        std::thread audio([&] {
            std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
            int64 position = 0;
            while (!stop.load()) {
                const int64 block = blocks.load();
                int32 count = 0;
                // The transport plays for 80 blocks and then rests for 40: block 79 gives 79 / 40
                // = 1 and plays, block 80 gives 2 and is stopped, block 120 gives 3 % 3 = 0 and
                // plays again.
                holder.ProcessBlock((block / 40) % 3 != 2, position, 0, 64, &count, buffer.data());
                // Velocity alternates between 0 and 1, so block 0 sends note 60 as a release and
                // block 1 sends note 61 as a press. Both branches of the held-key update therefore
                // run.
                RTMidiEventHandler::HandleMIDIIn(
                    uint32(0x90 | (60 + block % 12) << 8 | (block % 2) << 16));
                // The rate changes on every block while the other thread calls
                // PreviewNoteWithLength on the same output.
                output.SetSampleRate(block % 2 == 0 ? 48000 : 44100);
                position += 64;
                blocks.fetch_add(1);
                if (block % 16 == 0)
                    std::this_thread::yield();
            }
        });

        // Only the addresses serve, as owner keys. Previews 0, 4, 8 and so on share owners[0], so
        // a later one meets the earlier one's registration.
        int owners[4];
        for (int32 i = 0; i < 300; i++) {
            auto* preview = new FakeRenderer(true, 32, uint8(i % 16), uint8(i % 16), &deletions);
            created++;
            {
                // One lock spans adding, the refusal check and Start, so no render pass comes
                // between them.
                RTSongRendererHandler::RendererLock lock(holder);
                holder.AddRenderer(preview, &owners[i % 4]);
                if (preview->Handler() == nullptr) {
                    delete preview; // refused: still ours
                    // The destructor has just counted this preview. Taking that back, and lowering
                    // created too, leaves both totals covering accepted previews only.
                    deletions.fetch_sub(1);
                    created--;
                    continue;
                }
                preview->Start();
            }
            output.PreviewNoteWithLength(120.0f, nullptr, i % 16, 64, 60 + i % 12, 100);
            if (i % 3 == 0)
                output.SilenceChannel(nullptr, i % 16);
            if (i % 5 == 0) {
                RTSongRendererHandler::RendererLock lock(holder);
                preview->Stop(true); // finishes it; the next block retires it
            }
            // Let the audio thread run a few blocks between two changes.
            const int64 wanted = blocks.load() + 4;
            // The spin is bounded, so a stalled audio thread slows the test but cannot hang it.
            for (int32 spin = 0; spin < 10000 && blocks.load() < wanted; spin++)
                std::this_thread::yield();
            // Six times in the run (i = 0, 50, ... 250) the MIDI worker is started and stopped
            // while the audio thread keeps sending it messages.
            if (i % 50 == 0) {
                input->AddEditor();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                input->RemoveEditor();
            }
        }
        // Finish what still plays and wait until the audio thread has retired all of it.
        {
            // The lock is held from copying the list to the last Stop, so the copied pointers are
            // used before a render pass can retire their renderers.
            RTSongRendererHandler::RendererLock lock(holder);
            RTPlaybackRenderer* listed[kMaxRenderers];
            const int32 count = holder.CopyRenderers(listed, kMaxRenderers);
            for (int32 i = 0; i < count; i++) {
                if (listed[i]->IsPreview() && !listed[i]->IsFinished())
                    listed[i]->Stop(true);
            }
        }
        // The audio thread must still be running here, since its blocks retire the finished
        // previews; setting stop first would leave them registered. The wait ends after about five
        // seconds at worst, and the one renderer left is the host.
        for (int32 i = 0; i < 5000 && holder.RendererCount() > 1; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(holder.RendererCount(), 1);
        stop.store(true);
        audio.join();
        EXPECT_GT(blocks.load(), 0);
        // The host is a local declared after the holder, so it is destroyed first and has to be
        // unregistered by then. With the audio thread joined, no block can be using it.
        holder.RemoveRenderer(&host);
    }
    // Every preview was deleted exactly once, by the helper (at once when the holder ends).
    EXPECT_EQ(deletions.load(), created);
}

TEST(PlaybackThreadsTest, APreviewRegisteredAndStartedUnderTheLockIsNeverSeenUnstarted)
{
    std::atomic<int32> unstarted{0};
    // Declared before the holder, and so destroyed after it, because previews deleted as the
    // holder ends still write to it.
    std::atomic<int32> deletions{0};
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    RTSongRendererHandler holder(options);
    FakeRenderer host(false, 0);
    holder.AddRenderer(&host, &holder);
    std::atomic<bool> stop{false};
    std::atomic<int64> blocks{0};
    std::thread audio([&] {
        std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
        while (!stop.load()) {
            int32 count = 0;
            // Only this thread advances the counter, so the positions run on without gaps: 0, 32,
            // 64.
            holder.ProcessBlock(true, blocks.load() * 32, 0, 32, &count, buffer.data());
            blocks.fetch_add(1);
        }
    });
    // A single owner for all sixty previews makes every registration after the first a
    // replacement.
    int owner = 0;
    for (int32 i = 0; i < 60; i++) {
        auto* preview = new FakeRenderer(true, 16, 1, 1, &deletions);
        // Set before the preview is registered, because from then on the audio thread may read it.
        preview->renderedUnstarted = &unstarted;
        {
            RTSongRendererHandler::RendererLock lock(holder);
            holder.AddRenderer(preview, &owner); // replaces the one before, which is started
            std::this_thread::yield();           // a block would see it here without the lock
            preview->Start();
        }
        // Waiting for two more blocks lets the started preview be rendered before the next one
        // replaces it, unless the spin limit runs out first.
        const int64 wanted = blocks.load() + 2;
        for (int32 spin = 0; spin < 10000 && blocks.load() < wanted; spin++)
            std::this_thread::yield();
    }
    {
        RTSongRendererHandler::RendererLock lock(holder);
        RTPlaybackRenderer* listed[kMaxRenderers];
        const int32 count = holder.CopyRenderers(listed, kMaxRenderers);
        for (int32 i = 0; i < count; i++) {
            if (listed[i]->IsPreview())
                listed[i]->Stop(true);
        }
    }
    for (int32 i = 0; i < 5000 && holder.RendererCount() > 1; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.store(true);
    audio.join();
    // Read after the join, when no further block can raise the count.
    EXPECT_EQ(unstarted.load(), 0);
    holder.RemoveRenderer(&host);
}
