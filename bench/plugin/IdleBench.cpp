// What an idle instance costs: the bundle loaded as a workstation loads it, processing started,
// its editor attached offscreen, the transport stopped. The host's audio thread (this
// program's own, not counted) hands it a stopped block every 10.7 ms, as a workstation keeps
// doing while nothing plays. Over each iteration's few seconds every thread the plug-in
// started is read from /proc/self/task: its voluntary context switches (each one a sleep
// the thread went into, so one per wake-up) and the CPU time it used (schedstat's running
// time in nanoseconds; stat's clock ticks where the kernel keeps no schedstat).
//
//   IdleEditorOpen    the editor attached: every thread the plug-in started
//   IdleEditorClosed  the same after the editor was closed again
//   SleepingPeer      one thread of this program that sleeps on a condition variable nobody
//                     signals: what "nothing due" costs (about zero wake-ups)
// Counters: wakeups_per_s (all threads together), busiest_per_s (the one thread waking most
// often), cpu_percent (of one core, all threads together), threads (how many there were).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "bench/plugin/ThreadCosts.h"
#include "framework/Status.h"
#include "tools/host/HostEditor.h"
#include "tools/host/PluginSession.h"

namespace {

using thread_costs::kBlockFrames;
using thread_costs::kRate;
constexpr double kSeconds = 3.0;

// Runs `kSeconds` of stopped blocks on a host audio thread of ours, per iteration, and reports
// what the threads outside `ignored` (and outside that audio thread) did meanwhile.
void MeasureIdle(benchmark::State& state, PluginSession* session, std::set<int32> ignored)
{
    double wakeups = 0, busiest = 0, cpu = 0, threads = 0, seconds = 0;
    for (auto _ : state) {
        std::function<void(const vst3::ProcessContext&)> block;
        if (session != nullptr)
            block = [session](const vst3::ProcessContext& context) {
                session->Process(kBlockFrames, &context, nullptr);
            };
        const thread_costs::IdleFigures figures =
            thread_costs::MeasureIdle(ignored, kSeconds, block);
        wakeups += figures.wakeupsPerSecond * kSeconds;
        cpu += figures.cpuPercent * kSeconds;
        busiest = std::max(busiest, figures.busiestPerSecond);
        threads = figures.threads;
        seconds += kSeconds;
    }
    state.counters["wakeups_per_s"] = seconds > 0 ? wakeups / seconds : 0;
    state.counters["busiest_per_s"] = busiest;
    state.counters["cpu_percent"] = seconds > 0 ? cpu / seconds : 0;
    state.counters["threads"] = threads;
}

void Idle(benchmark::State& state, bool editorOpen)
{
    thread_costs::DataHome home("/tmp/kestrova-idle-bench-XXXXXX");
    const std::set<int32> ours = thread_costs::TaskIds(); // this program's own, before the load
    PluginSession session;
    std::string error;
    if (session.Open(KESTROVA_BUNDLE) != kOK || session.Start(kRate, kBlockFrames) != kOK) {
        state.SkipWithError(session.Error().c_str());
        return;
    }
    HostEditor editor;
    if (editor.Open(session.Controller(), error) != kOK) {
        state.SkipWithError(error.c_str());
        return;
    }
    editor.Settle();
    if (!editorOpen) {
        editor.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    MeasureIdle(state, &session, ours);
    editor.Close();
    session.Close();
}

void BM_IdleEditorOpen(benchmark::State& state)
{
    Idle(state, true);
}
BENCHMARK(BM_IdleEditorOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_IdleEditorClosed(benchmark::State& state)
{
    Idle(state, false);
}
BENCHMARK(BM_IdleEditorClosed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_SleepingPeer(benchmark::State& state)
{
    MeasureIdle(state, nullptr, thread_costs::TaskIds()); // the sleeping thread alone
}
BENCHMARK(BM_SleepingPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
