// The cost of one process call of the plug-in object through its VST3 interface, as a
// host's audio thread makes it: with no MIDI, and with 64 outgoing events a block spread
// over the block, for blocks of 32, 64 and 512 frames. The counter "allocations" counts
// global operator new calls made during the timed loop; it must stay 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "plugin/RealTimeLimits.h"
#include "tests/plugin/probe/ProbePlugin.h"
#include "tools/host/HostEventList.h"

using namespace vst3;

namespace {

thread_local bool tCounting = false;
std::atomic<int64_t> sAllocations{0};

} // namespace

// The replacements pair malloc with free; GCC cannot see that through the inlined operator
// new and warns about a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

__attribute__((visibility("default"))) void* operator new(std::size_t size)
{
    if (tCounting)
        sAllocations.fetch_add(1, std::memory_order_relaxed);
    void* block = std::malloc(size > 0 ? size : 1);
    if (block == nullptr)
        std::abort();
    return block;
}
__attribute__((visibility("default"))) void* operator new[](std::size_t size)
{
    return operator new(size);
}
__attribute__((visibility("default"))) void operator delete(void* block) noexcept
{
    std::free(block);
}
__attribute__((visibility("default"))) void operator delete[](void* block) noexcept
{
    std::free(block);
}
__attribute__((visibility("default"))) void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
__attribute__((visibility("default"))) void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

#pragma GCC diagnostic pop

namespace {

void RunProcess(benchmark::State& state, int32 eventsPerBlock)
{
    const int32 frames = int32(state.range(0));
    auto* plugin = new ProbePlugin;
    plugin->initialize(nullptr);
    ProcessSetup setup{kRealtime, kSample32, frames, 48000.0};
    plugin->setupProcessing(setup);
    plugin->setActive(1);
    plugin->setProcessing(1);
    plugin->setEditorReady(1);
    std::vector<MidiEventRecord> script;
    for (int32 i = 0; i < eventsPerBlock; i++) {
        script.push_back(MakeMidiEventRecord(i * frames / eventsPerBlock,
                                             uint8((i % 2 == 0 ? 0x90 : 0x80) | (i % 16)),
                                             uint8(36 + i), 100, uint8(i % kMidiOutputBusCount)));
    }
    plugin->scriptOutput(script.data(), int32(script.size()), 1);

    std::vector<float> left(static_cast<size_t>(frames));
    std::vector<float> right(static_cast<size_t>(frames));
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    HostEventList inputs(16);
    HostEventList outputs(4096);
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kTimeSigValid;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputEvents = &inputs;
    data.outputEvents = &outputs;
    data.processContext = &context;
    IAudioProcessor* processor = plugin;

    const int64_t allocationsBefore = sAllocations.load();
    tCounting = true;
    for (auto _ : state) {
        outputs.Clear();
        processor->process(data);
        context.projectTimeSamples += frames;
        context.projectTimeMusic += frames / 24000.0;
        benchmark::DoNotOptimize(outputs.getEventCount());
    }
    tCounting = false;
    state.counters["allocations"] = double(sAllocations.load() - allocationsBefore);
    state.counters["events"] = double(outputs.getEventCount());
    plugin->setProcessing(0);
    plugin->setActive(0);
    plugin->terminate();
    plugin->release();
}

void ProcessNoMidi(benchmark::State& state)
{
    RunProcess(state, 0);
}

void Process64Events(benchmark::State& state)
{
    RunProcess(state, 64);
}

} // namespace

BENCHMARK(ProcessNoMidi)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(Process64Events)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK_MAIN();
