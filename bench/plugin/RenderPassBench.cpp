// The renderer holder's block (sixteen renderers on sixteen buses, the scheduler holding
// preview notes) beside the plain peer: the same renderers under a std::mutex in a
// std::vector, and the scheduled events in a std::multimap that the block erases from.
// Per call: the median and 99th percentile in nanoseconds and the median's share of the
// block's time budget at 48 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/plugin/BlockTimings.h"
#include "plugin/HostProcessStep.h"
#include "plugin/playback/RTMidiOutput.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/playback/FakeRenderer.h"

namespace {

using block_timings::TimeBlocks;

constexpr int32 kRenderers = 16;
// The refill lambdas top up to this count, in the scheduler or in the peer's multimap, so the
// variants being compared carry the same load of waiting events.
constexpr int32 kPendingEvents = 256;
constexpr double kSampleRate = 48000.0;
constexpr int64 kNotePeriod = 2400; // twenty notes a second on every bus

void BM_HolderBlock(benchmark::State& state)
{
    const int32 frames = int32(state.range(0));
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    RTSongRendererHandler holder(options);
    std::vector<std::unique_ptr<FakeRenderer>> renderers;
    for (int32 i = 0; i < kRenderers; i++) {
        // Each period is one sample longer than the last, 2400 up to 2415. The vector owns the
        // renderers, and the holder is given plain pointers, which stay good when the vector
        // grows.
        renderers.push_back(
            std::make_unique<FakeRenderer>(i > 0, kNotePeriod + i, uint8(i), uint8(i)));
        renderers.back()->Start();
        holder.AddRenderer(renderers.back().get(), renderers.back().get());
    }
    std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
    int64 position = 0;
    // Events added by one refill share a due time at least 48000 samples ahead, one second; the
    // remainder by 997 shifts that time from one refill to the next.
    auto refill = [&] {
        // Keep the scheduler at its usual load: refill what the block took.
        while (holder.Scheduler()->PendingCount() < kPendingEvents)
            holder.Scheduler()->ScheduleEvent(position + 48000 + position % 997, 0x90, 0, 60, 100,
                                              0);
    };
    TimeBlocks(state, refill, [&] {
        int32 count = 0;
        holder.ProcessBlock(true, position, 0, frames, &count, buffer.data());
        benchmark::DoNotOptimize(count);
        position += frames;
    });
    // The renderers are declared after the holder and so are destroyed before it; they must be
    // taken out first, or it would be left with dangling pointers.
    for (auto& renderer : renderers)
        holder.RemoveRenderer(renderer.get());
}

// A song at 120 BPM: what the host process step asks of the song model.
class SteadySong : public HostSongClock {
public:
    // A quarter lasts 24000 samples at 120 BPM and 48 kHz. Adding a half rounds to the nearest
    // sample, so a position that was divided by 24000 comes back exact despite floating-point
    // error.
    int64 PPQToSample(double ppq) override { return int64(ppq * 24000.0 + 0.5); }
    // 256 ticks make a quarter. The tick is widened first because the product would overflow 32
    // bits from tick 89479 on; the division drops the fraction, so tick 1 gives 93.
    int64 TickToSample(int32 tick) override { return int64(tick) * 24000 / 256; }
    // Accepts whatever tempo comes without using it: the mappings above are fixed at 120 BPM, so
    // the tempo in the record below has to stay 120.
    bool FollowHostTempo(double) override { return true; }
};

// The same block through the host process step: transport mapping, then the holder.
void BM_HostStepBlock(benchmark::State& state)
{
    const int32 frames = int32(state.range(0));
    RTSongRendererHandler::Options options;
    options.startTimer = false;
    RTSongRendererHandler holder(options);
    RTMidiOutput output(&holder);
    SteadySong song;
    std::vector<std::unique_ptr<FakeRenderer>> renderers;
    for (int32 i = 0; i < kRenderers; i++) {
        renderers.push_back(
            std::make_unique<FakeRenderer>(i > 0, kNotePeriod + i, uint8(i), uint8(i)));
        renderers.back()->Start();
        holder.AddRenderer(renderers.back().get(), renderers.back().get());
    }
    HostStepContext context;
    context.holder = &holder;
    context.output = &output;
    context.song = &song;
    std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
    int64 position = 0;
    // Due times count from the holder's own sample counter here, since this path hands the holder
    // no position directly; the local position only varies the offset.
    auto refill = [&] {
        while (holder.Scheduler()->PendingCount() < kPendingEvents)
            holder.Scheduler()->ScheduleEvent(
                holder.SampleCounterClock().load() + 48000 + position % 997, 0x90, 0, 60, 100, 0);
    };
    TimeBlocks(state, refill, [&] {
        HostTimeRecord record{};
        // Both positions come from the same counter and must agree: sample 12000 is quarter 0.5,
        // which the song maps back to 12000.
        record.samplePosition = double(position);
        record.ppqPosition = double(position) / 24000.0;
        record.sampleRate = kSampleRate;
        record.tempo = 120.0;
        record.timeSignatureNumerator = 4;
        record.timeSignatureDenominator = 4;
        record.flags = kHostTimeTransportPlaying;
        int32 count = 0;
        HostProcessStep(context, record, frames, 0, buffer.data(), &count);
        benchmark::DoNotOptimize(count);
        position += frames;
    });
    for (auto& renderer : renderers)
        holder.RemoveRenderer(renderer.get());
}

void BM_PlainPeerBlock(benchmark::State& state)
{
    const int32 frames = int32(state.range(0));
    // Only the block below takes this lock, so its cost is that of an uncontended lock and unlock.
    std::mutex lock;
    std::vector<FakeRenderer*> list;
    std::vector<std::unique_ptr<FakeRenderer>> renderers;
    for (int32 i = 0; i < kRenderers; i++) {
        renderers.push_back(
            std::make_unique<FakeRenderer>(i > 0, kNotePeriod + i, uint8(i), uint8(i)));
        list.push_back(renderers.back().get());
    }
    struct Event {
        uint8 status, channel, data1, data2;
    };
    // Keyed by absolute sample. Duplicate keys are needed: a plain map would refuse the second
    // event of a refill, and the refill loop would never end.
    std::multimap<int64, Event> scheduled;
    std::vector<MidiEventRecord> buffer(kEventBufferCapacity);
    int64 position = 0;
    auto refill = [&] {
        while (scheduled.size() < size_t(kPendingEvents))
            scheduled.emplace(position + 48000 + position % 997, Event{0x90, 0, 60, 100});
    };
    TimeBlocks(state, refill, [&] {
        int32 count = 0;
        RTEventSink sink{buffer.data(), &count, kEventBufferCapacity};
        {
            std::lock_guard guard(lock);
            for (size_t i = 0; i < list.size(); i++)
                list[i]->RenderEvents(sink, false, false, i == 0, position, frames, 0);
        }
        // The block's end is exclusive. With 512 frames, the events due at 48000 go out in the
        // block starting at 47616, at offset 384.
        const auto due = scheduled.lower_bound(position + frames);
        for (auto it = scheduled.begin(); it != due; ++it) {
            const Event& e = it->second;
            // An event already overdue is placed at offset 0 rather than at a negative one. The
            // channel byte's low four bits go into the status, its high four into the last
            // argument.
            sink.Append(MakeMidiEventRecord(int32(std::max<int64>(it->first - position, 0)),
                                            uint8(e.status | (e.channel & 0x0F)), e.data1, e.data2,
                                            uint8(e.channel >> 4)));
        }
        // Erased only after the loop, which still walks these nodes; freeing them is part of the
        // block's work.
        scheduled.erase(scheduled.begin(), due);
        benchmark::DoNotOptimize(count);
        position += frames;
    });
}

} // namespace

BENCHMARK(BM_HolderBlock)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_HostStepBlock)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(BM_PlainPeerBlock)->Arg(32)->Arg(64)->Arg(512);

BENCHMARK_MAIN();
