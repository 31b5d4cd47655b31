#include "plugin/playback/RTSongRendererHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "database/SoundFontPlayer.h"
#include "framework/PTime.h"
#include "tests/plugin/playback/FakeRenderer.h"
#include "tests/plugin/playback/LockOnOtherThread.h"

namespace {

struct Block {
    std::vector<MidiEventRecord> buffer = std::vector<MidiEventRecord>(kEventBufferCapacity);
    int32 count = 0;

    void Run(RTSongRendererHandler& holder, bool playing, int64 start, int32 frames,
             int32 offset = 0)
    {
        count = 0;
        holder.ProcessBlock(playing, start, offset, frames, &count, buffer.data());
    }
    const MidiEventRecord& operator[](int32 i) const { return buffer[size_t(i)]; }
};

} // namespace

TEST(RTSongRendererHandlerTest, CounterStartsAtFirstBlockAndPreviewsRunOnIt)
{
    RTSongRendererHandler holder(QuietOptions());
    EXPECT_EQ(holder.SampleCounter(), -1);
    EXPECT_EQ(holder.SampleCounterClock().load(), 0);
    FakeRenderer host(false, 0);
    FakeRenderer preview(true, 0);
    holder.AddRenderer(&host, &holder);
    holder.AddRenderer(&preview, &preview);
    EXPECT_EQ(host.Owner(), &holder);
    EXPECT_EQ(preview.Handler(), &holder);

    Block block;
    block.Run(holder, false, 5000, 256, 0);
    EXPECT_EQ(holder.SampleCounter(), 256);
    EXPECT_EQ(holder.SampleCounterClock().load(), 256);
    // The host renderer is not rendered while the transport is stopped; previews are, on the
    // holder's own counter.
    EXPECT_EQ(host.renderCalls.load(), 0);
    EXPECT_EQ(preview.renderCalls.load(), 1);
    EXPECT_EQ(preview.lastBlockStart, 0);
    EXPECT_FALSE(preview.lastIsHost);

    block.Run(holder, true, 5000, 128, 32);
    EXPECT_EQ(host.renderCalls.load(), 1);
    EXPECT_TRUE(host.lastIsHost);
    EXPECT_TRUE(host.lastStarted);
    EXPECT_EQ(host.lastBlockStart, 5000);
    EXPECT_EQ(host.lastOffset, 32);
    EXPECT_EQ(preview.lastBlockStart, 256);
    block.Run(holder, true, 5128, 128);
    EXPECT_FALSE(host.lastStarted);
    holder.RemoveRenderer(&host);
    holder.RemoveRenderer(&preview);
}

TEST(RTSongRendererHandlerTest, TransportStopSilencesEveryRendererFirst)
{
    RTSongRendererHandler holder(QuietOptions());
    ConnectScheduler(holder);
    FakeRenderer host(false, 100, 3, 1);
    FakeRenderer preview(true, 100, 5, 2);
    holder.AddRenderer(&host, &holder);
    holder.AddRenderer(&preview, &preview);
    holder.Scheduler()->ScheduleEvent(0, 0x90, 0x7F, 70, 1, 0); // due in the stopping block
    Block block;
    block.Run(holder, true, 0, 64);
    holder.Scheduler()->ScheduleEvent(64, 0x90, 0x7F, 71, 1, 0);
    block.Run(holder, false, 64, 64, 16);
    // Silencing comes first: sustain-off and a note-off per sounding note, at the offset.
    ASSERT_GE(block.count, 5);
    const struct {
        uint8 status, data1, bus;
    } expected[] = {{0xB1, 64, 3}, {0x81, 60, 3}, {0xB2, 64, 5}, {0x82, 60, 5}};
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(block[i].status, expected[i].status);
        EXPECT_EQ(block[i].data1, expected[i].data1);
        EXPECT_EQ(block[i].bus, expected[i].bus);
        EXPECT_EQ(block[i].deltaFrames, 16);
    }
    // Then the preview's own block (it keeps playing), then the scheduler's event.
    EXPECT_EQ(block[block.count - 1].status, 0x9F);
    EXPECT_EQ(block[block.count - 1].bus, 7);
    EXPECT_EQ(block[block.count - 1].data1, 71);
    holder.RemoveRenderer(&host);
    holder.RemoveRenderer(&preview);
}

// A preview started while the host stands stops in the block that starts the host's
// transport: its note ends there and it never plays beside the host. Only the previews of the
// owner that asked are stopped so; nothing else changes at the host's start.
TEST(RTSongRendererHandlerTest, HostStartFinishesThePreviewsOfTheOwnerThatAskedForIt)
{
    std::atomic<int32> deletions{0};
    RTSongRendererHandler holder(QuietOptions());
    FakeRenderer host(false, 0);
    auto* preview = new FakeRenderer(true, 100, 1, 2, &deletions);
    auto* other = new FakeRenderer(true, 100, 3, 4, &deletions);
    int32 playButton = 0;
    int32 elsewhere = 0;
    holder.AddRenderer(&host, &holder);
    holder.AddRenderer(preview, &playButton);
    holder.AddRenderer(other, &elsewhere);
    preview->Start();
    other->Start();
    holder.SetPreviewsStoppedByHost(&playButton);

    Block block;
    block.Run(holder, false, 0, 250); // both previews play while the host stands
    EXPECT_EQ(preview->renderCalls.load(), 1);
    block.Run(holder, true, 0, 250, 10); // the host starts
    EXPECT_TRUE(preview->IsFinished());
    EXPECT_FALSE(preview->IsStarted());
    EXPECT_FALSE(other->IsFinished());
    EXPECT_EQ(preview->renderCalls.load(), 1); // not rendered in the starting block
    EXPECT_EQ(other->renderCalls.load(), 2);
    // Its sounding note ends at the block's start, before anything else of the block.
    ASSERT_GE(block.count, 2);
    EXPECT_EQ(block[0].status, 0xB2);
    EXPECT_EQ(block[1].status, 0x82);
    EXPECT_EQ(block[1].bus, 1);
    EXPECT_EQ(block[1].deltaFrames, 10);
    for (int32 i = 2; i < block.count; i++)
        EXPECT_NE(block[i].bus, 1) << i;
    EXPECT_EQ(holder.RendererCount(), 2); // it left the list for the helper

    block.Run(holder, true, 250, 250);
    EXPECT_EQ(preview->renderCalls.load(), 1);
    // A transport that stops and starts again stops nothing that is not a preview of it.
    block.Run(holder, false, 500, 250);
    block.Run(holder, true, 500, 250);
    EXPECT_FALSE(other->IsFinished());
    EXPECT_EQ(host.renderCalls.load(), 3);
    holder.RemoveRenderer(&host);
    holder.RemoveRenderer(other);
    delete other;
}

TEST(RTSongRendererHandlerTest, FinishedPreviewIsDeletedMoreThanThreeSecondsAfterRetirement)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    std::atomic<int32> deletions{0};
    RTSongRendererHandler holder(QuietOptions());
    FakeRenderer host(false, 0);
    auto* finishing = new FakeRenderer(true, 0, 0, 0, &deletions);
    auto* playing = new FakeRenderer(true, 0, 0, 0, &deletions);
    holder.AddRenderer(&host, &holder);
    holder.AddRenderer(finishing, finishing);
    holder.AddRenderer(playing, playing);
    Block block;
    block.Run(holder, true, 0, 64);
    finishing->Finish(); // as if it finished while rendering this block

    block.Run(holder, true, 64, 64);
    EXPECT_EQ(holder.RendererCount(), 2);
    EXPECT_EQ(finishing->renderCalls.load(), 1); // retired at its turn, not rendered
    EXPECT_EQ(playing->renderCalls.load(), 2);
    EXPECT_FALSE(playing->lastIsHost);

    holder.Helper().RunPass();
    EXPECT_EQ(holder.Helper().RetiredCount(), 1);
    clock.Advance(PlaybackHelper::kRetireDelayMicroseconds);
    holder.Helper().RunPass();
    EXPECT_EQ(deletions.load(), 0); // exactly three seconds: not yet
    clock.Advance(1);
    holder.Helper().RunPass();
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(holder.Helper().RetiredCount(), 0);
    holder.RemoveRenderer(&host);
    holder.RemoveRenderer(playing);
    delete playing;
}

// A renderer nothing reads any more (a preview stopped before any block played it) is
// discarded: the helper's next pass deletes it, with no wait, and a retired one beside it
// still waits its three seconds.
TEST(RTSongRendererHandlerTest, DiscardedRendererGoesAtTheNextPass)
{
    PManualClock clock;
    ScopedClockForTesting useClock(&clock);
    std::atomic<int32> deletions{0};
    RTSongRendererHandler holder(QuietOptions());
    ASSERT_TRUE(holder.Helper().Retire(new FakeRenderer(true, 0, 0, 0, &deletions)));
    ASSERT_TRUE(holder.Helper().Discard(new FakeRenderer(true, 0, 0, 0, &deletions)));
    holder.Helper().RunPass();
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(holder.Helper().RetiredCount(), 1);
    clock.Advance(PlaybackHelper::kRetireDelayMicroseconds + 1);
    holder.Helper().RunPass();
    EXPECT_EQ(deletions.load(), 2);
}

TEST(RTSongRendererHandlerTest, ReplacedStartedRendererIsStoppedSilencedAndRetired)
{
    std::atomic<int32> deletions{0};
    auto* first = new FakeRenderer(true, 32, 0, 4, &deletions);
    auto* second = new FakeRenderer(true, 32, 0, 4, &deletions);
    auto* idle = new FakeRenderer(true, 32, 0, 4, &deletions);
    int owner = 0;
    {
        RTSongRendererHandler holder(QuietOptions());
        first->Start();
        holder.AddRenderer(first, &owner);
        Block block;
        block.Run(holder, true, 0, 64); // renderer 0 plays only with the transport
        ASSERT_GE(first->Sounding(), 0);

        holder.AddRenderer(second, &owner);
        EXPECT_EQ(first->stopCalls.load(), 1);
        EXPECT_EQ(holder.RendererCount(), 2); // it leaves in the next block
        block.Run(holder, true, 64, 64);
        EXPECT_EQ(holder.RendererCount(), 1);
        EXPECT_EQ(first->silenceCalls.load(), 1);
        EXPECT_EQ(first->Sounding(), -1);
        EXPECT_EQ(block[0].status, 0xB4); // its notes were turned off before anything else
        EXPECT_EQ(block[1].status, 0x84);
        EXPECT_EQ(second->renderCalls.load(), 1);
        holder.Helper().RunPass();
        EXPECT_EQ(holder.Helper().RetiredCount(), 1);

        // A renderer of the owner that has not started is not replaced.
        holder.AddRenderer(idle, &owner);
        EXPECT_EQ(holder.RendererCount(), 2);
        EXPECT_EQ(second->stopCalls.load(), 0);
        second->Finish();
        idle->Finish();
    }
    // The holder's end deletes what was retired and the finished previews still listed.
    EXPECT_EQ(deletions.load(), 3);
}

TEST(RTSongRendererHandlerTest, BusyLockSkipsTheRenderersButNotTheScheduler)
{
    RTSongRendererHandler holder(QuietOptions());
    ConnectScheduler(holder);
    FakeRenderer host(false, 10);
    FakeRenderer preview(true, 10);
    holder.AddRenderer(&host, &holder);
    holder.AddRenderer(&preview, &preview);
    Block block;
    block.Run(holder, true, 0, 64);
    holder.Scheduler()->ScheduleEvent(64, 0x90, 0, 60, 1, 0);
    holder.SetTempoChanged();
    {
        LockOnOtherThread busy(holder);
        block.Run(holder, false, 64, 64); // the transport stops while the lock is held
        EXPECT_EQ(holder.MissedPassCount(), 1);
        EXPECT_EQ(preview.renderCalls.load(), 1);
        ASSERT_EQ(block.count, 1); // only the scheduler's event
        EXPECT_EQ(block[0].status, 0x90);
        EXPECT_EQ(holder.SampleCounter(), 128);
    }
    // The next block makes the silencing it missed, first, and passes the tempo change on.
    block.Run(holder, false, 128, 64);
    EXPECT_EQ(host.silenceCalls.load(), 1);
    EXPECT_EQ(preview.silenceCalls.load(), 1);
    EXPECT_EQ(block[0].status, 0xB0);
    EXPECT_TRUE(preview.lastTempoChanged);
    block.Run(holder, false, 192, 64);
    EXPECT_FALSE(preview.lastTempoChanged);
    EXPECT_EQ(host.silenceCalls.load(), 1); // once, not every block
    holder.RemoveRenderer(&host);
    holder.RemoveRenderer(&preview);
}

TEST(RTSongRendererHandlerTest, LateSchedulerEventsGoOutAtTheOffset)
{
    RTSongRendererHandler holder(QuietOptions());
    ConnectScheduler(holder);
    Block block;
    block.Run(holder, false, 0, 512);
    holder.Scheduler()->ScheduleEvent(100, 0x90, 0x13, 60, 90, 0); // before the counter (512)
    holder.Scheduler()->ScheduleEvent(600, 0x80, 0x13, 60, 0, 0);
    block.Run(holder, false, 0, 256, 40);
    ASSERT_EQ(block.count, 2);
    EXPECT_EQ(block[0].deltaFrames, 40);
    EXPECT_EQ(block[0].status, 0x93);
    EXPECT_EQ(block[0].bus, 1);
    EXPECT_EQ(block[0].type, kMidiEventType);
    EXPECT_EQ(block[0].byteSize, 32);
    EXPECT_EQ(block[1].deltaFrames, 40 + 88);
}

TEST(RTSongRendererHandlerTest, FullEventBufferDropsTheRestOfTheBlock)
{
    RTSongRendererHandler holder(QuietOptions());
    FakeRenderer dense(true, 1); // a note-off and a note-on every sample
    holder.AddRenderer(&dense, &dense);
    Block block;
    block.Run(holder, true, 0, 2048);
    EXPECT_EQ(block.count, kEventBufferCapacity);
    EXPECT_EQ(holder.DroppedRecordCount(), 2 * 2048 - 1 - kEventBufferCapacity);
    holder.RemoveRenderer(&dense);
}

TEST(RTSongRendererHandlerTest, RegistrationBeyondCapacityIsRefused)
{
    RTSongRendererHandler holder(QuietOptions());
    std::vector<std::unique_ptr<FakeRenderer>> renderers;
    for (int32 i = 0; i <= kMaxRenderers; i++) {
        renderers.push_back(std::make_unique<FakeRenderer>(true, 0));
        holder.AddRenderer(renderers.back().get(), renderers.back().get());
    }
    EXPECT_EQ(holder.RendererCount(), kMaxRenderers);
    EXPECT_EQ(holder.RefusedRendererCount(), 1);
    EXPECT_EQ(renderers.back()->Handler(), nullptr);
    for (auto& renderer : renderers)
        holder.RemoveRenderer(renderer.get());
    EXPECT_EQ(holder.RendererCount(), 0);
}

TEST(RTSongRendererHandlerTest, HostRendererThatFinishesIsDroppedNotDeleted)
{
    std::atomic<int32> deletions{0};
    FakeRenderer host(false, 0, 0, 0, &deletions);
    {
        RTSongRendererHandler holder(QuietOptions());
        holder.AddRenderer(&host, &holder);
        host.Finish();
        Block block;
        block.Run(holder, true, 0, 64);
        EXPECT_EQ(holder.RendererCount(), 0);
        holder.Helper().RunPass();
        EXPECT_EQ(holder.Helper().RetiredCount(), 0);
    }
    EXPECT_EQ(deletions.load(), 0);
}

TEST(RTSongRendererHandlerTest, SoundFontPlayerIsMadeOnTheHelperThread)
{
    static std::atomic<int32> sMade;
    static std::atomic<bool> sOnHelper;
    static std::thread::id sAudioThread;
    sMade = 0; // from nothing on every run in the process
    sOnHelper = false;
    class NullPlayer : public SoundFontPlayer {
    public:
        int32 LoadSoundFont(const char*) override { return -1; }
        void UnloadSoundFont(int32) override {}
        void SelectProgram(int32, int32, int32, int32) override {}
    };
    SetSoundFontPlayerFactory([]() -> SoundFontPlayer* {
        sMade.fetch_add(1);
        sOnHelper = std::this_thread::get_id() != sAudioThread;
        return new NullPlayer;
    });
    sAudioThread = std::this_thread::get_id();
    ResetSoundFontPlayer(); // one an earlier test made
    ASSERT_FALSE(SoundFontPlayer::Exists());
    {
        RTSongRendererHandler::Options options;
        options.startTimer = false;
        RTSongRendererHandler holder(options); // with its helper thread
        holder.RequestSoundFontPlayer();
        holder.RequestSoundFontPlayer(); // asked once
        for (int32 i = 0; i < 2000 && !SoundFontPlayer::Exists(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(SoundFontPlayer::Exists());
    EXPECT_EQ(sMade.load(), 1);
    EXPECT_TRUE(sOnHelper.load());
    SetSoundFontPlayerFactory(nullptr);
    ResetSoundFontPlayer();
}
