// The cost of one process call of the plug-in object through its VST3 interface, as a
// host's audio thread makes it: with no MIDI, and with 64 outgoing events a block spread
// over the block, for blocks of 32, 64 and 512 frames; and the shipped bundle's first block
// on a new audio thread beside a later block on the same thread (FirstBlockOnNewThread/0 and
// /1), as a host with a pool of engine threads calls it. The counter "allocations" counts the
// heap blocks taken during the timed blocks (operator new, malloc and its kin, and the C
// library's own, among them a loaded module's thread-locals made on a thread's first use:
// tests/plugin/AllocationCounter.cpp); it must stay 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "bench/plugin/ThreadCosts.h"
#include "framework/Status.h"
#include "plugin/RealTimeLimits.h"
#include "tests/plugin/AllocationCounter.h"
#include "tests/plugin/probe/ProbePlugin.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostEventList.h"
#include "tools/host/HostTransport.h"
#include "tools/host/PluginSession.h"

using namespace vst3;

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

    allocation_counter::Begin();
    for (auto _ : state) {
        outputs.Clear();
        processor->process(data);
        context.projectTimeSamples += frames;
        context.projectTimeMusic += frames / 24000.0;
        benchmark::DoNotOptimize(outputs.getEventCount());
    }
    state.counters["allocations"] = double(allocation_counter::End());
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

// The shipped bundle with the demo state, its editor opened once (the audio step plays from
// then on), the transport playing the demo's four bars in a loop: each iteration starts a new
// audio thread, whose first block (arg 0) or second block (arg 1) is timed and counted.
void FirstBlockOnNewThread(benchmark::State& state)
{
    const bool later = state.range(0) != 0;
    thread_costs::DataHome home("/tmp/kestrova-process-bench-XXXXXX");
    std::ifstream file(KESTROVA_DEMO_STATE, std::ios::binary);
    const std::vector<uint8> demo{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
    PluginSession session;
    HostEditor editor;
    std::string error;
    if (session.Open(KESTROVA_BUNDLE) != kOK || session.Start(48000.0, 512) != kOK ||
        session.LoadState(demo) != kOK) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    if (editor.Open(session.Controller(), error) != kOK) {
        state.SkipWithError(error.c_str());
        return;
    }
    editor.Settle();

    std::vector<float> left(512);
    std::vector<float> right(512);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    HostEventList outputs(PluginSession::kOutputEventCapacity);
    TransportSettings settings;
    settings.loopStartBar = 1; // the demo's four bars over and over
    settings.loopEndBar = 5;
    HostTransport transport(settings);
    ProcessContext context = transport.NextBlock(512, true);
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 512;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.outputEvents = &outputs;
    data.processContext = &context;
    IAudioProcessor* processor = session.Processor();
    int64_t allocations = 0;
    int64_t events = 0;
    for (auto _ : state) {
        double seconds = 0;
        std::thread audio([&] {
            for (int32 block = 0; block <= (later ? 1 : 0); block++) {
                context = transport.NextBlock(512, true);
                outputs.Clear();
                const bool timed = block == (later ? 1 : 0);
                if (timed)
                    allocation_counter::Begin();
                const auto start = std::chrono::steady_clock::now();
                processor->process(data);
                const auto end = std::chrono::steady_clock::now();
                if (timed) {
                    allocations += allocation_counter::End();
                    seconds = std::chrono::duration<double>(end - start).count();
                }
                events += outputs.getEventCount();
            }
        });
        audio.join();
        state.SetIterationTime(seconds);
    }
    state.counters["allocations"] = double(allocations);
    state.counters["events"] = double(events) / double(state.iterations());
    editor.Close();
    session.Close();
}

} // namespace

// A thread a sample: a fixed count, so the thread starts do not stretch the run.
BENCHMARK(FirstBlockOnNewThread)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ProcessNoMidi)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK(Process64Events)->Arg(32)->Arg(64)->Arg(512);
BENCHMARK_MAIN();
