// Counts the allocations of the audio thread's playback path (this program's operator new is
// the counting one of tests/plugin/AllocationCounter.cpp).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "plugin/playback/FluidSynthPlayer.h"
#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/playback/FakeRenderer.h"

TEST(PlaybackAllocationTest, AudioThreadPathAllocatesNothing)
{
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    RTSongRendererHandler holder(options);
    RTMidiOutput output(&holder);
    RTMidiEventHandler* input = RTMidiEventHandler::Get();
    input->AddEditor();
    FluidSynthPlayer synth(48000);
    SharedSynthQueue().Clear();

    // Sixteen renderers on sixteen buses: the host-synchronised one and fifteen previews, five
    // of which finish on the way (and are retired from the audio thread).
    FakeRenderer host(false, 100, 0, 0);
    holder.AddRenderer(&host, &holder);
    std::vector<FakeRenderer*> previews;
    for (int32 i = 1; i < 16; i++) {
        auto* preview = new FakeRenderer(true, 90 + i, uint8(i), uint8(i));
        preview->Start();
        holder.AddRenderer(preview, preview);
        previews.push_back(preview);
    }
    std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
    for (int32 i = 0; i < 64; i++)
        output.PreviewNoteWithLength(120.0f, nullptr, i % 16 | (i % 16) << 4, 64 + i, 60, 100);

    int64 position = 0;
    int64 records = 0;
    auto runBlocks = [&](int32 count, int32 firstBlock) {
        for (int32 block = firstBlock; block < firstBlock + count; block++) {
            const bool playing = (block / 1000) % 2 == 0;
            if (block == 2500) {
                for (int32 i = 0; i < 5; i++)
                    previews[size_t(i)]->Finish();
            }
            int32 out = 0;
            holder.ProcessBlock(playing, position, 0, 64, &out, buffer.data());
            records += out;
            RTMidiEventHandler::HandleMIDIIn(0x90 | uint32(60 + block % 12) << 8 | 100u << 16);
            SynthQueueTimedEvent(&synth, uint32(position), 0x90, 1, 60, 100);
            if (block % 500 == 0)
                holder.Scheduler()->TryScheduleAllNotesOff(holder.SampleCounter(), 3, -1);
            holder.RequestSoundFontPlayer(); // asks the helper once; never makes it here
            position += 64;
        }
    };
    runBlocks(16, 0); // first uses (thread-local ids and the like) before counting

    allocation_counter::Begin();
    runBlocks(10000, 16);
    const int64 allocations = allocation_counter::End();
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(records, 10000);
    EXPECT_EQ(holder.RendererCount(), 11);

    input->RemoveEditor();
    RTPlaybackRenderer* listed[kMaxRenderers];
    const int32 count = holder.CopyRenderers(listed, kMaxRenderers);
    for (int32 i = 1; i < count; i++) {
        holder.RemoveRenderer(listed[i]);
        delete listed[i];
    }
    holder.RemoveRenderer(&host);
    SharedSynthQueue().Clear();
}
