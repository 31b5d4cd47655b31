#include "plugin/HostProcessStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/RealTimeLimits.h"
#include "plugin/playback/RTMidiEventHandler.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/playback/FakeRenderer.h"

namespace {

// Renderer 0: remembers every call the holder makes.
class RecordingRenderer : public RTPlaybackRenderer {
public:
    struct Call {
        int64 blockStart;
        int32 frames;
        int32 offset;
        bool tempoChanged;
        bool jumped; // the step told the holder that the song position jumped
    };
    void RenderEvents(RTEventSink&, bool, bool tempoChanged, bool, int64 blockStart, int32 frames,
                      int32 offset) override
    {
        calls.push_back(Call{blockStart, frames, offset, tempoChanged, Handler()->HostJumped()});
    }
    void SilenceNotes(RTEventSink&, int64, int32) override {}
    void Stop(bool) override {}
    bool IsPreview() const override { return false; }
    std::vector<Call> calls;
};

// A song at one tempo (120 BPM until the host changes it) at 48 kHz.
class FixedTempoSong : public HostSongClock {
public:
    int64 PPQToSample(double ppq) override { return std::llround(ppq * SamplesPerQuarter()); }
    int64 TickToSample(int32 tick) override
    {
        return std::llround(double(tick) / 256.0 * SamplesPerQuarter());
    }
    // Following the tempo it already has changes nothing.
    bool FollowHostTempo(double newTempo) override
    {
        if (newTempo == tempo)
            return true;
        tempo = newTempo;
        follows++;
        return true;
    }
    // A change of the song's timing made off the audio thread (a new song, a map rebuilt).
    bool TakeTimingChange() override
    {
        const bool changed = timingChanged;
        timingChanged = false;
        return changed;
    }
    double SamplesPerQuarter() const { return 48000.0 * 60.0 / tempo; }
    double tempo = 120.0;
    int32 follows = 0;
    bool timingChanged = false;
};

struct Notices {
    std::vector<int64> signature;
    std::vector<int64> rates;
};

void Record(void* target, int32 what, int64 first, int64 second)
{
    Notices* notices = static_cast<Notices*>(target);
    if (what == kHostSignatureNotice) {
        notices->signature.push_back(first);
        notices->signature.push_back(second);
    } else if (what == kHostSampleRateNotice) {
        notices->rates.push_back(first);
    }
}

RTSongRendererHandler::Options Quiet()
{
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    options.startHelper = false;
    return options;
}

class HostStep {
public:
    HostStep() : holder(Quiet()), output(&holder), events(kEventBufferCapacity)
    {
        holder.AddRenderer(&host, &holder);
        context.holder = &holder;
        context.output = &output;
        context.song = &song;
        context.notify = Record;
        context.notifyTarget = &notices;
        SetSharedHostTempo(120.0f);
    }
    ~HostStep() { holder.RemoveRenderer(&host); }

    // One block at host sample `position` and quarter note `ppq`.
    void Run(double position, double ppq, int32 frames, bool playing = true, double tempo = 120.0)
    {
        record = HostTimeRecord{};
        record.samplePosition = position;
        record.ppqPosition = ppq;
        record.sampleRate = 48000.0;
        record.tempo = tempo;
        record.timeSignatureNumerator = 4;
        record.timeSignatureDenominator = 4;
        record.cycleStartPosition = cycleStart;
        record.cycleEndPosition = cycleEnd;
        record.flags = (playing ? kHostTimeTransportPlaying : 0) |
                       (cycleEnd > cycleStart ? kHostTimeCycleActive : 0);
        Step(frames, 0);
    }
    void Step(int32 frames, int32 incoming)
    {
        host.calls.clear();
        int32 count = 0;
        HostProcessStep(context, record, frames, incoming, events.data(), &count);
        holder.Helper().RunPass(); // deliver the notices
    }

    RTSongRendererHandler holder;
    RTMidiOutput output;
    RecordingRenderer host;
    FixedTempoSong song;
    Notices notices;
    HostStepContext context;
    HostTimeRecord record{};
    std::vector<MidiEventRecord> events;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
};

} // namespace

TEST(HostProcessStepTest, PpqSnapsOnlyCloseToWholeQuarterNotes)
{
    const struct {
        double ppq, expected;
    } cases[] = {
        {3.99997, 4.0},  {3.99994, 3.99994}, {4.00004, 4.0}, {4.00006, 4.00006},
        {-0.00002, 0.0}, {2.5, 2.5},         {7.0, 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppq);
        EXPECT_EQ(SnapPpqPosition(c.ppq), c.expected);
    }
}

TEST(HostProcessStepTest, StartOfPlaybackAnchorsTheSong)
{
    const struct {
        double position, ppq;
        bool renders;
        int64 blockStart;
        int32 frames, offset;
    } cases[] = {
        {3.0, 0.0001, true, 0, 515, 0},           // 1..4 samples in: from the song start
        {-1000.5, -0.04, false, 0, 0, 0},         // ends before the song start: nothing
        {-100.0, -0.004, true, 0, 412, 100},      // the song starts inside the block
        {-752.0, -0.03, false, 0, 0, 0},          // ends exactly at the song start: nothing
        {-751.7, -0.03, false, 0, 0, 0},          // rounded toward minus infinity: -752
        {96000.0, 3.99997, true, 96000, 512, 0},  // snapped to 4.0
        {95998.56, 3.99994, true, 95999, 512, 0}, // not snapped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        HostStep step;
        step.Run(c.position, c.ppq, 512);
        if (!c.renders) {
            EXPECT_TRUE(step.host.calls.empty());
            EXPECT_EQ(step.holder.SampleCounter(), -1);
            continue;
        }
        ASSERT_EQ(step.host.calls.size(), 1u);
        EXPECT_EQ(step.host.calls[0].blockStart, c.blockStart);
        EXPECT_EQ(step.host.calls[0].frames, c.frames);
        EXPECT_EQ(step.host.calls[0].offset, c.offset);
    }
}

TEST(HostProcessStepTest, ContinuousPlaybackAdvancesFromTheAnchor)
{
    HostStep step;
    step.Run(1000.0, 1000.0 / 24000.0, 256);
    ASSERT_EQ(step.host.calls.size(), 1u);
    EXPECT_EQ(step.host.calls[0].blockStart, 1000);
    step.Run(1256.0, 1256.0 / 24000.0, 256);
    EXPECT_EQ(step.host.calls[0].blockStart, 1256);
    // A ppq jump of more than a quarter note re-anchors there, and so does a jump back.
    step.Run(38000.0, 1.5833, 256);
    EXPECT_EQ(step.host.calls[0].blockStart, 37999);
    step.Run(200.0, 200.0 / 24000.0, 256);
    EXPECT_EQ(step.host.calls[0].blockStart, 200);
    // The transport stops: renderer 0 is not rendered and the anchor is dropped.
    step.Run(456.0, 456.0 / 24000.0, 256, false);
    EXPECT_TRUE(step.host.calls.empty());
    EXPECT_EQ(step.holder.HostSync().anchorHostPosition, -1);
}

TEST(HostProcessStepTest, HostLoopEndInsideTheBlockSplitsIt)
{
    // Also when the song's timing changed just before that block (a new song handed over):
    // the step anchors again and still splits the block at the loop end.
    for (const bool timingChanged : {false, true}) {
        SCOPED_TRACE(timingChanged ? "timing changed" : "steady");
        HostStep step;
        step.cycleStart = 4.0;
        step.cycleEnd = 8.0;
        step.Run(168000.0, 7.0, 512);             // anchored at quarter note 7
        const double position = 192000.0 - 100.0; // the loop end falls 100 frames in
        step.song.timingChanged = timingChanged;
        step.Run(position, position / 24000.0, 512);
        ASSERT_EQ(step.host.calls.size(), 2u);
        EXPECT_EQ(step.host.calls[0].blockStart, 191900);
        EXPECT_EQ(step.host.calls[0].frames, 100);
        EXPECT_EQ(step.host.calls[0].offset, 0);
        EXPECT_EQ(step.host.calls[0].tempoChanged, timingChanged);
        EXPECT_EQ(step.host.calls[1].blockStart, 96000);
        EXPECT_EQ(step.host.calls[1].frames, 412);
        EXPECT_EQ(step.host.calls[1].offset, 100);
        EXPECT_EQ(step.record.ppqPosition, 4.0);
        // The host continues from the loop start: the song does too, without a seam.
        step.Run(96412.0, 96412.0 / 24000.0, 512);
        ASSERT_EQ(step.host.calls.size(), 1u);
        EXPECT_EQ(step.host.calls[0].blockStart, 96412);
    }
}

TEST(HostProcessStepTest, TempoChangeIsFollowedOnceAndZeroChangesNothing)
{
    HostStep step;
    step.Run(0.0, 0.0, 512);
    step.Run(512.0, 512.0 / 24000.0, 512);
    EXPECT_EQ(step.song.follows, 0);
    step.Run(1024.0, 1024.0 / 24000.0, 512, true, 121.0);
    EXPECT_EQ(step.song.follows, 1);
    EXPECT_EQ(step.song.tempo, 121.0);
    EXPECT_EQ(SharedHostTempo(), 121.0f);
    ASSERT_EQ(step.host.calls.size(), 1u);
    EXPECT_TRUE(step.host.calls[0].tempoChanged);
    step.Run(1536.0, 1536.0 / 24000.0 * 121.0 / 120.0, 512, true, 121.0);
    EXPECT_EQ(step.song.follows, 1);
    EXPECT_FALSE(step.host.calls[0].tempoChanged);
    const int64 before = step.holder.HostSync().anchorSongPosition;
    step.Run(2048.0, 2048.0 / 24000.0 * 121.0 / 120.0, 512, true, 0.0);
    EXPECT_EQ(step.song.follows, 1);
    EXPECT_EQ(step.holder.HostSync().anchorSongPosition, before);
    EXPECT_EQ(SharedHostTempo(), 121.0f);
}

TEST(HostProcessStepTest, SignatureAndSampleRateReachTheEditorOnce)
{
    HostStep step;
    SetSharedHostSignature(0, 4);
    step.Run(0.0, 0.0, 64, false);
    EXPECT_EQ(step.notices.signature, (std::vector<int64>{4, 4}));
    EXPECT_TRUE(step.notices.rates.empty()); // 48000 is what the output has
    const struct {
        int32 numerator, denominator;
        std::vector<int64> added;
    } cases[] = {
        {4, 4, {}}, {31, 8, {4, 8}}, {31, 8, {}},    {0, 0, {}},
        {0, 3, {}}, {3, 4, {3, 4}},  {3, 8, {3, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.numerator);
        step.notices.signature.clear();
        step.record.timeSignatureNumerator = c.numerator;
        step.record.timeSignatureDenominator = c.denominator;
        step.Step(64, 0);
        EXPECT_EQ(step.notices.signature, c.added);
    }
    EXPECT_EQ(SharedHostNumerator(), 3);
    EXPECT_EQ(SharedHostDenominator(), 8);

    step.record.sampleRate = 44100.0;
    step.Step(64, 0);
    step.Step(64, 0);
    EXPECT_EQ(step.notices.rates, (std::vector<int64>{44100}));
    EXPECT_EQ(step.output.SampleRate(), 44100);
    step.record.sampleRate = 0.0; // not a rate: nothing
    step.Step(64, 0);
    EXPECT_EQ(step.output.SampleRate(), 44100);
}

TEST(HostProcessStepTest, OnlyChannelMessagesReachTheMidiInput)
{
    RTMidiEventHandler* input = RTMidiEventHandler::Get();
    input->ResetHeldKeys();
    HostStep step;
    step.Run(0.0, 0.0, 64, false);
    step.events[0] = MakeMidiEventRecord(0, 0x90, 60, 100);
    step.events[1] = MakeMidiEventRecord(3, 0xF0, 61, 100);
    step.events[2] = MakeMidiEventRecord(5, 0xF8, 62, 100);
    step.events[3] = MakeMidiEventRecord(7, 0x91, 63, 100);
    step.Step(64, 4);
    EXPECT_EQ(input->HeldKey(60), 1);
    EXPECT_EQ(input->HeldKey(61), 0);
    EXPECT_EQ(input->HeldKey(62), 0);
    EXPECT_EQ(input->HeldKey(63), 1);
    EXPECT_EQ(input->HeldCount(), 2);
}

TEST(HostProcessStepTest, WithoutAPreviewOutputNothingHappens)
{
    HostStep step;
    step.context.output = nullptr; // nor has the holder one
    step.holder.SetOutput(nullptr);
    step.Run(0.0, 0.0, 64);
    EXPECT_TRUE(step.host.calls.empty());
    EXPECT_EQ(step.holder.SampleCounter(), -1);
    step.holder.SetOutput(&step.output);
    step.context.output = &step.output;
    step.context.song = nullptr; // playing without a song: renderer 0 renders where it was
    step.Run(0.0, 0.0, 64);
    ASSERT_EQ(step.host.calls.size(), 1u);
    EXPECT_EQ(step.host.calls[0].blockStart, 0);
}

TEST(HostProcessStepTest, TenThousandBlocksAllocateNothing)
{
    HostStep step;
    RTMidiEventHandler::Get()->AddEditor();
    // Fifteen previews beside renderer 0, on sixteen buses.
    std::vector<std::unique_ptr<FakeRenderer>> previews;
    for (int32 i = 1; i < 16; i++) {
        previews.push_back(std::make_unique<FakeRenderer>(true, 700 + i, uint8(i), uint8(i)));
        step.holder.AddRenderer(previews.back().get(), previews.back().get());
    }
    step.cycleStart = 4.0;
    step.cycleEnd = 8.0;
    double position = 0.0;
    auto run = [&](int32 blocks) {
        for (int32 block = 0; block < blocks; block++) {
            const int32 frames = block % 3 == 0 ? 32 : (block % 3 == 1 ? 64 : 512);
            double ppq = position / 24000.0;
            if (ppq >= 8.0) { // the host wraps its loop
                position = 96000.0 + (position - 192000.0);
                ppq = position / 24000.0;
            }
            step.record = HostTimeRecord{};
            step.record.samplePosition = position;
            step.record.ppqPosition = ppq;
            step.record.sampleRate = 48000.0;
            step.record.tempo = block % 2000 < 1000 ? 120.0 : 121.0;
            step.record.timeSignatureNumerator = block % 5000 < 2500 ? 4 : 3;
            step.record.timeSignatureDenominator = 4;
            step.record.cycleStartPosition = 4.0;
            step.record.cycleEndPosition = 8.0;
            step.record.flags = kHostTimeTransportPlaying | kHostTimeCycleActive;
            step.events[0] = MakeMidiEventRecord(0, 0x90, uint8(60 + block % 12), 100);
            int32 count = 0;
            step.host.calls.clear(); // the recorder's own storage stays
            HostProcessStep(step.context, step.record, frames, 1, step.events.data(), &count);
            position += frames;
        }
    };
    step.host.calls.reserve(4);
    run(32); // first uses
    allocation_counter::Begin();
    run(10000);
    EXPECT_EQ(allocation_counter::End(), 0);
    RTMidiEventHandler::Get()->RemoveEditor();
    for (auto& preview : previews)
        step.holder.RemoveRenderer(preview.get());
}

TEST(HostProcessStepTest, UnusableHostNumbersAreReplacedBeforeUse)
{
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    HostStep step;
    step.Run(2400.0, 0.1, 64);
    step.Run(2464.0, 2464.0 / 24000.0, 64);
    const struct {
        double position, ppq, rate, tempo, cycleEnd;
    } cases[] = {
        {nan, nan, nan, nan, nan},
        {inf, -inf, inf, inf, inf},
        {1e300, 1e300, -5.0, -1e300, 1e20},
        {2528.0, nan, 48000.0, 120.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        step.cycleStart = 0.0;
        step.cycleEnd = c.cycleEnd;
        const double previousPpq = step.holder.HostSync().previousPpq;
        step.record = HostTimeRecord{};
        step.record.samplePosition = c.position;
        step.record.ppqPosition = c.ppq;
        step.record.sampleRate = c.rate;
        step.record.tempo = c.tempo;
        step.record.cycleEndPosition = c.cycleEnd;
        step.record.flags = kHostTimeTransportPlaying | kHostTimeCycleActive;
        step.Step(64, 0);
        EXPECT_EQ(step.record.ppqPosition, previousPpq); // no news: the previous position
        EXPECT_EQ(step.song.follows, 0);
        EXPECT_EQ(step.output.SampleRate(), 48000);
        EXPECT_TRUE(std::isfinite(step.record.samplePosition));
    }
}

TEST(HostProcessStepTest, TempoOfZeroAtTheStartAsksTheSongForNothing)
{
    HostStep step;
    step.Run(0.0, 0.0, 512, true, 0.0);
    step.Run(512.0, 512.0 / 24000.0, 512, true, 0.0);
    EXPECT_EQ(step.song.follows, 0);
    EXPECT_EQ(step.song.tempo, 120.0);
    step.Run(1024.0, 1024.0 / 24000.0, 512, true, 121.0); // the first real tempo is a change
    EXPECT_EQ(step.song.follows, 1);
    EXPECT_EQ(step.song.tempo, 121.0);
}

TEST(HostProcessStepTest, ABlockStartingAtTheLoopEndPlaysFromTheLoopStart)
{
    // A host that adds up block lengths in quarter notes may report the block that starts at
    // the loop end's sample a hair before the loop end's quarter note: the song still goes
    // on from the loop start, not past the loop end.
    for (const double shortBy : {0.0, 1.0e-9, 2.0e-5}) {
        SCOPED_TRACE(shortBy);
        HostStep step;
        step.cycleStart = 4.0;
        step.cycleEnd = 8.0;
        step.Run(191488.0, 191488.0 / 24000.0, 512);
        ASSERT_EQ(step.host.calls.size(), 1u);
        ASSERT_EQ(step.host.calls[0].blockStart, 191488);
        step.Run(192000.0, 8.0 - shortBy, 512);
        ASSERT_EQ(step.host.calls.size(), 1u);
        EXPECT_EQ(step.host.calls[0].blockStart, 96000);
        EXPECT_EQ(step.host.calls[0].frames, 512);
        EXPECT_EQ(step.record.ppqPosition, 4.0);
        // The host then reports itself past the loop start: the song follows without a seam.
        step.Run(96512.0, 96512.0 / 24000.0, 512);
        ASSERT_EQ(step.host.calls.size(), 1u);
        EXPECT_EQ(step.host.calls[0].blockStart, 96512);
    }
}

TEST(HostProcessStepTest, TheHolderHearsOfTheWrapsAndJumpsTheStepMakes)
{
    // The renderer ends what sounds at a jump, which in the pass of a timing change its block
    // positions cannot show: the step says when it wrapped or took the host's word off its
    // course. At 120 BPM a quarter note is 24,000 samples; the loop, where there is one, ends
    // at the first.
    struct Block {
        double position, ppq;
        int32 frames;
    };
    const struct {
        const char* name;
        bool loop;
        std::vector<Block> before;
        Block checked;
        std::vector<bool> jumped; // per render call of the checked block
    } cases[] = {
        {"an ordinary block", false, {{0.0, 0.0, 256}}, {256.0, 256.0 / 24000.0, 256}, {false}},
        {"the block at the loop end, reported a hair before it",
         true,
         {{23744.0, 23744.0 / 24000.0, 256}},
         {24000.0, 1.0 - 1.0e-9, 256},
         {true}},
        {"the loop end inside the block: the part after it",
         true,
         {{23488.0, 23488.0 / 24000.0, 256}},
         {23744.0, 23744.0 / 24000.0, 512},
         {false, true}},
        {"the block after an early wrap, which the host reports wrapped",
         true,
         {{23744.0, 23744.0 / 24000.0, 256}, {24000.0, 1.0 - 1.0e-9, 256}},
         {256.0, 256.0 / 24000.0, 256},
         {false}},
        {"the host's word: a step back in quarter notes, its samples running on",
         false,
         {{24000.0, 1.0, 256}},
         {24256.0, 0.25, 256},
         {true}},
        {"the host's word: more than a quarter note ahead",
         false,
         {{0.0, 0.0, 256}},
         {256.0, 2.0, 256},
         {true}},
        {"the host's word after a block longer than a quarter note: on the course",
         false,
         {{0.0, 0.0, 30000}},
         {30000.0, 1.25, 256},
         {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostStep step;
        step.cycleEnd = c.loop ? 1.0 : 0.0;
        for (const Block& block : c.before)
            step.Run(block.position, block.ppq, block.frames);
        step.Run(c.checked.position, c.checked.ppq, c.checked.frames);
        std::vector<bool> jumped;
        for (const RecordingRenderer::Call& call : step.host.calls)
            jumped.push_back(call.jumped);
        EXPECT_EQ(jumped, c.jumped);
    }
}
