// The song renderer under the holder: previews on the holder's counter (start, loop wrap, end,
// pending stop, a pass the holder misses), solo and mute, the host-synchronised renderer past
// the song's end, and the hand-over of the host song. Run under ThreadSanitizer too (a thread
// holds the holder's lock for a missed pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRenderer.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"
#include "tests/plugin/playback/LockOnOtherThread.h"
#include "tests/plugin/playback/TestSongs.h"

namespace {

using test_songs::MakeTestSong;
using test_songs::TestSong;

struct Heard {
    int64 sample; // on the holder's counter
    uint8 status;
    uint8 data1;
    uint8 data2;
    uint8 bus;
};

// A quiet holder with its output connected, and blocks run through it. Unless told otherwise
// a silent stand-in holds renderer 0's place (the host's), as the document's renderer would.
class PreviewBench {
public:
    explicit PreviewBench(bool hostPlaceholder = true) : holder(QuietOptions()), output(&holder)
    {
        if (hostPlaceholder)
            holder.AddRenderer(&placeholder, &placeholder);
    }
    ~PreviewBench() { holder.RemoveRenderer(&placeholder); }

    void Add(RTSongRenderer* renderer, int32 tick, int32 loopStart, int32 end, bool loop)
    {
        RTSongRendererHandler::RendererLock lock(holder);
        holder.AddRenderer(renderer, renderer);
        renderer->Start(tick, loopStart, end, loop);
    }
    // Appends what the block sent; returns the index of the block's first record in `heard`.
    size_t Block(int32 frames, bool playing = false, int64 start = 0)
    {
        const int64 base = holder.SampleCounter() < 0 ? 0 : holder.SampleCounter();
        int32 count = 0;
        holder.ProcessBlock(playing, start, 0, frames, &count, buffer.data());
        const size_t first = heard.size();
        for (int32 i = 0; i < count; i++) {
            const MidiEventRecord& r = buffer[size_t(i)];
            heard.push_back({base + r.deltaFrames, r.status, r.data1, r.data2, r.bus});
        }
        holder.Helper().RunPass();
        return first;
    }
    std::vector<Heard> NoteOns() const
    {
        std::vector<Heard> out;
        for (const Heard& h : heard) {
            if ((h.status & 0xF0) == 0x90)
                out.push_back(h);
        }
        return out;
    }

    FakeRenderer placeholder{false, 0};
    RTSongRendererHandler holder;
    RTMidiOutput output;
    std::vector<MidiEventRecord> buffer = std::vector<MidiEventRecord>(kEventBufferCapacity);
    std::vector<Heard> heard;
};

int32 sStops = 0;
void CountStop(void*)
{
    sStops++;
}

} // namespace

TEST(RTSongRendererTest, PreviewPlaysEveryNoteOnTheTempoMapAndFinishesAtItsEnd)
{
    TestSong test = MakeTestSong(1, 2, 256, 128);
    PreviewBench bench;
    auto* renderer = new RTSongRenderer(test.song.get(), true, false, false);
    renderer->SetCallbacks(nullptr, CountStop, nullptr);
    sStops = 0;
    bench.Add(renderer, 0, 0, -1, false);
    EXPECT_EQ(test.song->TickToSample(256), 24000);
    for (int32 block = 0; block < 1000 && !renderer->IsFinished(); block++)
        bench.Block(block % 3 == 0 ? 500 : 333);

    const std::vector<Heard> ons = bench.NoteOns();
    ASSERT_EQ(ons.size(), test.notes.size());
    for (size_t i = 0; i < ons.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ons[i].sample, test.song->TickToSample(test.notes[i].tick));
        EXPECT_EQ(ons[i].data1, test.notes[i].pitch);
        EXPECT_EQ(ons[i].status, 0x90 | test.notes[i].channel);
        EXPECT_EQ(ons[i].bus, test.notes[i].bus);
    }
    int32 offs = 0;
    for (const Heard& h : bench.heard) {
        if ((h.status & 0xF0) != 0x80)
            continue;
        EXPECT_EQ(h.sample, test.song->TickToSample(test.notes[size_t(offs)].tick + 128));
        offs++;
    }
    EXPECT_EQ(offs, int32(test.notes.size()));
    EXPECT_TRUE(renderer->IsFinished());
    EXPECT_FALSE(renderer->IsPlaying());
    EXPECT_EQ(sStops, 1); // made on the helper thread's pass
    bench.Block(64);      // retired; deleted by the helper three seconds later
    EXPECT_EQ(bench.holder.RendererCount(), 1);
}

TEST(RTSongRendererTest, LoopWrapBeginsWithVelocityZeroNoteOffsOfTheSoundingNotes)
{
    TestSong test = MakeTestSong(1, 2, 256, 300); // the note at 768 sounds past 1024
    PreviewBench bench;
    auto* renderer = new RTSongRenderer(test.song.get(), true, false, false);
    bench.Add(renderer, 0, 0, 1024, true);
    const int64 end = test.song->TickToSample(1024);
    size_t wrap = 0;
    int64 wrapStart = 0;
    for (int32 block = 0; block < 1000; block++) {
        const int64 start = bench.holder.SampleCounter() < 0 ? 0 : bench.holder.SampleCounter();
        const size_t first = bench.Block(512);
        if (start >= end) {
            wrap = first;
            wrapStart = start;
            break;
        }
    }
    ASSERT_GT(wrapStart, 0);
    ASSERT_GT(bench.heard.size(), wrap + 1);
    EXPECT_EQ(bench.heard[wrap].status, 0x80);
    EXPECT_EQ(bench.heard[wrap].data2, 0);
    EXPECT_EQ(bench.heard[wrap].sample, wrapStart);
    EXPECT_EQ(bench.heard[wrap].data1, test.notes[3].pitch);
    // The whole block plays from the loop start: tick 0's note at the block's first frame.
    EXPECT_EQ(bench.heard[wrap + 1].status, 0x90);
    EXPECT_EQ(bench.heard[wrap + 1].sample, wrapStart);
    EXPECT_EQ(bench.heard[wrap + 1].data1, test.notes[0].pitch);
    EXPECT_FALSE(renderer->IsFinished());
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        renderer->Stop(true);
    }
    bench.Block(64);
}

TEST(RTSongRendererTest, PendingStopSilencesOnlyItsOwnNotes)
{
    TestSong first = MakeTestSong(1, 4, 1024, 1000);
    TestSong second = MakeTestSong(2, 4, 1024, 1000); // its track 1 plays on bus 1
    second.song->TrackAt(0)->mute = 1;
    PreviewBench bench;
    auto* a = new RTSongRenderer(first.song.get(), true, false, false);
    auto* b = new RTSongRenderer(second.song.get(), true, false, false);
    bench.Add(a, 0, 0, -1, false);
    bench.Add(b, 0, 0, -1, false);
    bench.Block(256);
    ASSERT_EQ(bench.NoteOns().size(), 2u);
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        a->Stop(false);
    }
    EXPECT_FALSE(a->IsPlaying()); // at once; the next block silences and finishes it
    EXPECT_FALSE(a->IsFinished());
    const size_t from = bench.Block(256);
    ASSERT_GT(bench.heard.size(), from);
    for (size_t i = from; i < bench.heard.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bench.heard[i].bus, 0); // the first song's bus only
    }
    EXPECT_EQ(bench.heard[from].status, 0xB0);
    EXPECT_EQ(bench.heard[from + 1].status, 0x80);
    EXPECT_TRUE(a->IsFinished());
    EXPECT_FALSE(b->IsFinished());
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        b->Stop(true);
    }
    bench.Block(64);
}

TEST(RTSongRendererTest, SoloAndMuteChooseTheAudibleTracks)
{
    const struct {
        const char* name;
        int32 solo;      // track index soloed, -1 none
        int32 mute;      // track index muted, -1 none
        bool unsoloedId; // track 2 carries the id solo never silences
        int32 heardMask; // buses heard
    } cases[] = {
        {"none", -1, -1, false, 0b111},
        {"solo 1", 1, -1, false, 0b010},
        {"solo 1, unsoloed id", 1, -1, true, 0b110},
        {"mute 0", -1, 0, false, 0b110},
        {"solo beats mute", 1, 1, false, 0b010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSong test = MakeTestSong(3, 1, 512, 100);
        if (c.solo >= 0)
            test.song->TrackAt(c.solo)->solo = 1;
        if (c.mute >= 0)
            test.song->TrackAt(c.mute)->mute = 1;
        if (c.unsoloedId)
            test.song->TrackAt(2)->id = Song::kUnsoloedTrackId;
        PreviewBench bench;
        auto* renderer = new RTSongRenderer(test.song.get(), true, false, false);
        bench.Add(renderer, 0, 0, -1, false);
        bench.Block(30000);
        int32 mask = 0;
        for (const Heard& h : bench.NoteOns())
            mask |= 1 << h.bus;
        EXPECT_EQ(mask, c.heardMask);
        {
            RTSongRendererHandler::RendererLock lock(bench.holder);
            renderer->Stop(true);
        }
        bench.Block(64);
    }
}

TEST(RTSongRendererTest, HostRendererPastTheEndSilencesOnce)
{
    TestSong test = MakeTestSong(2, 1, 256, 1000);
    PreviewBench bench(false);
    RTSongRenderer host(test.song.get(), false, false, false);
    host.SetRelativeSync(true);
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        bench.holder.AddRenderer(&host, &bench.holder);
    }
    int64 position = 0;
    for (int32 block = 0; block < 400; block++, position += 512)
        bench.Block(512, true, position);
    int32 sustainOffs = 0;
    for (const Heard& h : bench.heard)
        sustainOffs += (h.status & 0xF0) == 0xB0 && h.data1 == 64 ? 1 : 0;
    // One silencing past the end for each of the two tracks (the first block's resync
    // silences nothing: the transport just started).
    EXPECT_EQ(sustainOffs, 2);
    EXPECT_FALSE(host.IsFinished());
    EXPECT_TRUE(bench.holder.RemoveRenderer(&host));
}

TEST(RTSongRendererTest, HandedOverSongReplacesTheOwnedOne)
{
    PreviewBench bench(false);
    RTSongRenderer host(nullptr, false, false, false);
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        bench.holder.AddRenderer(&host, &bench.holder);
    }
    TestSong first = MakeTestSong(1, 1, 256, 100);
    TestSong second = MakeTestSong(1, 1, 512, 100);
    Song* firstSong = first.song.release();
    ASSERT_TRUE(host.HandOverSong(firstSong));
    EXPECT_EQ(host.CurrentSong(), firstSong);
    ASSERT_TRUE(host.HandOverSong(second.song.release())); // the first one is deleted here
    EXPECT_NE(host.CurrentSong(), nullptr);
    EXPECT_NE(host.CurrentSong(), firstSong);
    bench.Block(512, true, 0);
    EXPECT_EQ(bench.NoteOns().size(), 1u); // the second song's note at tick 0
    EXPECT_TRUE(bench.holder.RemoveRenderer(&host));
}

TEST(RTSongRendererTest, PreviewStartedInATempoChangeBlockStillAnchors)
{
    TestSong test = MakeTestSong(1, 1, 256, 100);
    PreviewBench bench;
    bench.Block(1000); // the holder's counter is well past 0
    auto* renderer = new RTSongRenderer(test.song.get(), true, false, false);
    bench.Add(renderer, 0, 0, -1, false);
    bench.holder.SetTempoChanged();
    bench.Block(30000);
    const std::vector<Heard> ons = bench.NoteOns();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].sample, 1000);
    EXPECT_EQ(ons[1].sample, 1000 + 24000);
    EXPECT_FALSE(renderer->IsFinished());
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        renderer->Stop(true);
    }
    bench.Block(64);
}

TEST(RTSongRendererTest, PreviewRegisteredBeforeItsStartWaitsForIt)
{
    TestSong test = MakeTestSong(1, 1, 256, 100);
    PreviewBench bench;
    auto* renderer = new RTSongRenderer(test.song.get(), true, false, false);
    bench.holder.AddRenderer(renderer, renderer);
    bench.Block(50000);
    EXPECT_TRUE(bench.heard.empty());
    EXPECT_FALSE(renderer->IsFinished());
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        renderer->Start(512, 0, -1, false);
    }
    bench.Block(30000);
    const std::vector<Heard> ons = bench.NoteOns();
    ASSERT_EQ(ons.size(), 2u); // ticks 512 and 768
    EXPECT_EQ(ons[0].sample, 50000);
    EXPECT_EQ(ons[0].data1, test.notes[2].pitch);
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        renderer->Stop(true);
    }
    bench.Block(64);
}

TEST(RTSongRendererTest, AStopBeforeAnyBlockTookTheStartFinishesALoopingPreview)
{
    TestSong song = MakeTestSong(1, 4, 1024, 1000);
    PreviewBench bench;
    auto* preview = new RTSongRenderer(song.song.get(), true, false, false);
    bench.Add(preview, 0, 0, -1, true); // looping: only the stop can end it
    {
        RTSongRendererHandler::RendererLock lock(bench.holder);
        preview->Stop(false);
    }
    EXPECT_TRUE(preview->IsFinished()); // at once: it sounded nothing, and no block may come
    bench.Block(256);
    EXPECT_TRUE(preview->IsFinished());
    EXPECT_TRUE(bench.NoteOns().empty());
    bench.Block(64); // retired: the holder's helper deletes it
    EXPECT_EQ(bench.holder.RendererCount(), 1);
}

TEST(RTSongRendererTest, APreviewGoesOnWhereItsCounterPutsItAfterAMissedPass)
{
    // A pass the holder misses (the editing thread holds its lock) loses its block's events:
    // a note struck there is not heard, and what sounded when the gap began ends in the block
    // after it. The preview goes on where the holder's counter puts it, not from its start
    // tick again. Notes every 24,000 samples, each 12,000 long; blocks of 500.
    TestSong test = MakeTestSong(1, 2, 256, 128);
    constexpr int32 kFrames = 500;
    const struct {
        const char* name;
        int32 missedBlock;
    } cases[] = {
        {"inside a note", 20},        {"just before a note-on", 47},   {"on a note-on", 48},
        {"inside the next note", 60}, {"on that note's note-off", 72}, {"between notes", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewBench bench;
        auto* renderer = new RTSongRenderer(test.song.get(), true, false, false);
        bench.Add(renderer, 0, 0, -1, false);
        for (int32 block = 0; block < 1000 && !renderer->IsFinished(); block++) {
            if (block == c.missedBlock) {
                LockOnOtherThread busy(bench.holder);
                bench.Block(kFrames);
            } else {
                bench.Block(kFrames);
            }
        }
        EXPECT_EQ(bench.holder.MissedPassCount(), 1);
        EXPECT_TRUE(renderer->IsFinished());

        const int64 gapStart = int64(c.missedBlock) * kFrames;
        const int64 gapEnd = gapStart + kFrames;
        using Event = std::tuple<int64, uint8, uint8>; // sample, note-on or note-off, key
        std::vector<Event> expected;
        for (const test_songs::PlacedNote& note : test.notes) {
            const int64 on = test.song->TickToSample(note.tick);
            const int64 off = test.song->TickToSample(note.tick + note.length);
            if (on >= gapStart && on < gapEnd)
                continue; // struck in the gap
            expected.push_back({on, 0x90, note.pitch});
            expected.push_back({on < gapStart && off >= gapStart ? gapEnd : off, 0x80, note.pitch});
        }
        std::vector<Event> heard;
        for (const Heard& h : bench.heard) {
            const uint8 type = h.status & 0xF0;
            if (type == 0x80 || type == 0x90)
                heard.push_back({h.sample, type, h.data1});
        }
        std::sort(expected.begin(), expected.end());
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, expected);
        bench.Block(64); // retired: the holder's helper deletes it
    }
}
