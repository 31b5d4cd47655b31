// Several instances in one workstation: the built bundle loaded once, as a host loads a module,
// and instances made from its factory in one process, 1 then 4 then 16 (each row adds to the
// instances of the row before). Each instance is made as a host makes it for a track (the
// component, initialize, buses, processing started) and given the demo state
// (data/demo/kestrova-demo.state); then its editor is opened once offscreen, which builds its
// own document from that state, and closed again. With every editor closed the row measures
// resident memory, three seconds of idle (stopped blocks to every instance from a host audio
// thread of ours, not counted) and the audio step of all instances together on a playing
// transport looping over four bars; then it opens the first instance's editor again and times
// the audio step once more.
//
//   Instances/N   N instances (N = 1, 4, 16)
//
// Counters:
//   rss_mb           the process's resident size, every editor closed
//   loaded_per_mb    resident size each instance of the row added before its editor first
//                    opened (made and given its state, as a project loads)
//   extra_mb         resident size per instance beyond the first, every editor closed (each
//                    with its document): the 6 MB a track may cost; for one instance, what it
//                    added to the loaded module
//   slope_mb         resident size per instance this row added to the row before (4: over 1,
//                    16: over 4): what a further track costs once whatever the second
//                    instance or the first few still add to the process once is paid
//   heap_extra_mb, heap_slope_mb   the same of the heap in use (the allocator's own count,
//                    mallinfo2): resident size beyond it is memory freed but kept by the
//                    allocator, or pages of the module and the kit touched once
//   wakeups_per_s, busiest_per_s, cpu_percent, threads   idle with every editor closed
//                    (ThreadCosts.h); the goal is no wake-ups at all
//   step_median_us, step_p99_us   one block of 512 frames to every instance, in turn on one
//                    thread, every editor closed: 16 instances should cost at most 16 times one
//   open_step_median_us, open_step_p99_us   the same with the first instance's editor open
//   events_per_block what the instances sent a block together, the first editor open
//   create_ms        the row's last instance made, started and given its state
//   open_ms          its editor's first open (createView and attached), which builds its
//                    document: the 16th should open as fast as the first
// The time of a row is the whole row's; compare rows of one run only.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/plugin/BlockTimings.h"
#include "bench/plugin/ThreadCosts.h"
#include "framework/Status.h"
#include "platform/vst3/ModuleLoader.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostTransport.h"
#include "tools/host/PluginSession.h"

namespace {

using thread_costs::kBlockFrames;
using thread_costs::kRate;
using thread_costs::StatusMegabytes;
constexpr double kIdleSeconds = 3.0;
constexpr int32 kTimedBlocks = 2000;

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The resident size once the threads the last step woke have done what it asked.
double SettledResidentMegabytes()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return StatusMegabytes("VmRSS");
}

// The heap in use, as the allocator counts it (small blocks and mapped ones).
double HeapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The module and the instances made from it so far; they outlive the rows.
struct Workstation {
    thread_costs::DataHome home{"/tmp/kestrova-instances-bench-XXXXXX"};
    std::set<int32> ours = thread_costs::TaskIds(); // this program's threads before the load
    vst3::ModuleLoader module;
    std::vector<uint8> demo;
    std::vector<std::unique_ptr<PluginSession>> sessions; // each made from `module`
    double rssModule = 0;                                 // the module loaded, no instance made
    double rssFirst = 0;                                  // one instance, its editor closed
    double heapModule = 0;
    double heapFirst = 0;
    double rssRow = 0; // the row before, every editor closed
    double heapRow = 0;
    size_t countRow = 0;
    std::string error;

    Workstation()
    {
        std::ifstream file(KESTROVA_DEMO_STATE, std::ios::binary);
        demo.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (demo.empty())
            error = "the demo state could not be read";
        else if (module.Load(KESTROVA_BUNDLE) != kOK)
            error = module.ErrorText();
        rssModule = SettledResidentMegabytes();
        heapModule = HeapMegabytes();
        rssRow = rssModule;
        heapRow = heapModule;
    }
    ~Workstation()
    {
        for (auto& session : sessions)
            session->Close();
        sessions.clear();
        module.Unload();
    }
};

Workstation& Shared()
{
    static Workstation workstation;
    return workstation;
}

// Makes one instance as a host makes one for a track; its time in `milliseconds`.
bool AddInstance(Workstation& w, double& milliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    auto session = std::make_unique<PluginSession>();
    if (session->Open(w.module) != kOK || session->Start(kRate, kBlockFrames) != kOK ||
        session->LoadState(w.demo) != kOK) {
        w.error = session->Error();
        return false;
    }
    milliseconds = MillisecondsSince(start);
    w.sessions.push_back(std::move(session));
    return true;
}

// Opens the editor of `session` offscreen (its time in `milliseconds`) and leaves it open.
bool OpenEditor(Workstation& w, PluginSession& session, HostEditor& editor, double& milliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    if (editor.Open(session.Controller(), w.error) != kOK)
        return false;
    milliseconds = MillisecondsSince(start);
    editor.Settle();
    return true;
}

// One block to every instance per sample, on a transport that plays four bars in a loop.
void TimeSteps(Workstation& w, benchmark::State& state, const char* median, const char* p99)
{
    TransportSettings settings;
    settings.sampleRate = kRate;
    settings.loopStartBar = 1;
    settings.loopEndBar = 5;
    HostTransport transport(settings);
    block_timings::Timings timings;
    timings.Reserve(kTimedBlocks);
    for (int32 i = 0; i < kTimedBlocks; i++) {
        const vst3::ProcessContext context = transport.NextBlock(kBlockFrames, true);
        const auto begin = std::chrono::steady_clock::now();
        for (auto& session : w.sessions)
            session->Process(kBlockFrames, &context, nullptr);
        timings.nanoseconds.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now() - begin)
                                          .count());
    }
    std::sort(timings.nanoseconds.begin(), timings.nanoseconds.end());
    state.counters[median] = double(timings.nanoseconds[timings.nanoseconds.size() / 2]) * 1e-3;
    state.counters[p99] = double(timings.nanoseconds[timings.nanoseconds.size() * 99 / 100]) * 1e-3;
}

// What the instances sent together a block over 200 blocks of the same transport.
double EventsPerBlock(Workstation& w)
{
    TransportSettings settings;
    settings.sampleRate = kRate;
    HostTransport transport(settings);
    std::vector<CollectedEvent> events;
    constexpr int32 kBlocks = 200;
    for (int32 i = 0; i < kBlocks; i++) {
        const vst3::ProcessContext context = transport.NextBlock(kBlockFrames, true);
        for (auto& session : w.sessions)
            session->Process(kBlockFrames, &context, &events);
    }
    return double(events.size()) / kBlocks;
}

void BM_Instances(benchmark::State& state)
{
    Workstation& w = Shared();
    const size_t count = size_t(state.range(0));
    if (!w.error.empty() || w.sessions.size() >= count) {
        state.SkipWithError(w.error.empty() ? "rows run from fewer instances to more"
                                            : w.error.c_str());
        return;
    }
    for (auto _ : state) {
        // Made and given their state, as a project loads.
        const size_t before = w.sessions.size();
        const double rssBefore = SettledResidentMegabytes();
        double createMs = 0;
        while (w.sessions.size() < count) {
            if (!AddInstance(w, createMs)) {
                state.SkipWithError(w.error.c_str());
                return;
            }
        }
        const double rssLoaded = SettledResidentMegabytes();
        // Each editor opened once (its document built) and closed.
        double openMs = 0;
        for (size_t i = before; i < count; i++) {
            HostEditor editor;
            if (!OpenEditor(w, *w.sessions[i], editor, openMs)) {
                state.SkipWithError(w.error.c_str());
                return;
            }
            editor.Close();
        }
        const double rss = SettledResidentMegabytes();
        const double heap = HeapMegabytes();
        if (count == 1) {
            w.rssFirst = rss;
            w.heapFirst = heap;
        }
        state.counters["rss_mb"] = rss;
        state.counters["loaded_per_mb"] = (rssLoaded - rssBefore) / double(count - before);
        state.counters["extra_mb"] =
            count == 1 ? rss - w.rssModule : (rss - w.rssFirst) / double(count - 1);
        state.counters["heap_extra_mb"] =
            count == 1 ? heap - w.heapModule : (heap - w.heapFirst) / double(count - 1);
        state.counters["slope_mb"] = (rss - w.rssRow) / double(count - w.countRow);
        state.counters["heap_slope_mb"] = (heap - w.heapRow) / double(count - w.countRow);
        w.rssRow = rss;
        w.heapRow = heap;
        w.countRow = count;
        state.counters["create_ms"] = createMs;
        state.counters["open_ms"] = openMs;

        const thread_costs::IdleFigures idle =
            thread_costs::MeasureIdle(w.ours, kIdleSeconds, [&w](const vst3::ProcessContext& c) {
                for (auto& session : w.sessions)
                    session->Process(kBlockFrames, &c, nullptr);
            });
        state.counters["wakeups_per_s"] = idle.wakeupsPerSecond;
        state.counters["busiest_per_s"] = idle.busiestPerSecond;
        state.counters["cpu_percent"] = idle.cpuPercent;
        state.counters["threads"] = idle.threads;

        TimeSteps(w, state, "step_median_us", "step_p99_us");
        HostEditor editor;
        double reopenMs = 0;
        if (!OpenEditor(w, *w.sessions.front(), editor, reopenMs)) {
            state.SkipWithError(w.error.c_str());
            return;
        }
        TimeSteps(w, state, "open_step_median_us", "open_step_p99_us");
        state.counters["events_per_block"] = EventsPerBlock(w);
        editor.Close();
    }
}
BENCHMARK(BM_Instances)
    ->Name("Instances")
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
