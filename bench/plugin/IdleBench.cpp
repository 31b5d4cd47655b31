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

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "framework/Status.h"
#include "tools/host/HostEditor.h"
#include "tools/host/HostTransport.h"
#include "tools/host/PluginSession.h"

namespace {

constexpr int32 kBlockFrames = 512;
constexpr double kRate = 48000.0;
constexpr double kSeconds = 3.0;

struct ThreadCost {
    int64 wakeups = 0; // voluntary context switches
    int64 cpuNanoseconds = 0;
    std::string name;
};

std::set<int32> TaskIds()
{
    std::set<int32> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return ids;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.')
            ids.insert(atoi(entry->d_name));
    }
    closedir(tasks);
    return ids;
}

bool ReadTask(int32 id, ThreadCost& cost)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/status", id);
    FILE* status = fopen(path, "r");
    if (status == nullptr)
        return false;
    char line[256];
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, "Name:", 5) == 0) {
            cost.name = line + 6;
            while (!cost.name.empty() && (cost.name.back() == '\n' || cost.name.back() == ' '))
                cost.name.pop_back();
        }
        long long value = 0;
        if (sscanf(line, "voluntary_ctxt_switches: %lld", &value) == 1)
            cost.wakeups = value;
    }
    fclose(status);
    snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", id);
    if (FILE* schedstat = fopen(path, "r")) {
        unsigned long long running = 0;
        const bool read = fscanf(schedstat, "%llu", &running) == 1;
        fclose(schedstat);
        if (read) {
            cost.cpuNanoseconds = int64(running);
            return true;
        }
    }
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", id);
    FILE* stat = fopen(path, "r");
    if (stat == nullptr)
        return false;
    char buffer[1024] = {};
    const size_t read = fread(buffer, 1, sizeof buffer - 1, stat);
    fclose(stat);
    buffer[read] = 0;
    const char* after = strrchr(buffer, ')'); // the name may hold spaces
    if (after == nullptr)
        return false;
    // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt
    // cmajflt utime stime.
    unsigned long long utime = 0, stime = 0;
    if (sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
               &stime) != 2)
        return false;
    cost.cpuNanoseconds = int64(double(utime + stime) * 1e9 / double(sysconf(_SC_CLK_TCK)));
    return true;
}

std::map<int32, ThreadCost> Snapshot(const std::set<int32>& ignored)
{
    std::map<int32, ThreadCost> costs;
    for (const int32 id : TaskIds()) {
        ThreadCost cost;
        if (ignored.count(id) == 0 && ReadTask(id, cost))
            costs[id] = cost;
    }
    return costs;
}

int32 CurrentTaskId()
{
    return int32(syscall(SYS_gettid));
}

// Runs `seconds` of stopped blocks on a host audio thread of ours and reports what the threads
// outside `ignored` (and outside that audio thread) did meanwhile.
void MeasureIdle(benchmark::State& state, PluginSession* session, std::set<int32> ignored)
{
    double wakeups = 0, busiest = 0, cpu = 0, threads = 0, seconds = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<int32> audioId{0};
        std::thread audio([&] {
            audioId.store(CurrentTaskId());
            if (session == nullptr) { // the peer: a thread that sleeps until told
                std::mutex mutex;
                std::condition_variable never;
                std::unique_lock lock(mutex);
                while (!stop.load())
                    never.wait_for(lock, std::chrono::seconds(1));
                return;
            }
            TransportSettings settings;
            settings.sampleRate = kRate;
            HostTransport transport(settings);
            auto next = std::chrono::steady_clock::now();
            const auto period = std::chrono::microseconds(int64(kBlockFrames * 1e6 / kRate));
            while (!stop.load()) {
                const vst3::ProcessContext context = transport.NextBlock(kBlockFrames, false);
                session->Process(kBlockFrames, &context, nullptr);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        while (audioId.load() == 0)
            std::this_thread::yield();
        std::set<int32> skip = ignored;
        if (session != nullptr)
            skip.insert(audioId.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first blocks settle
        const auto start = std::chrono::steady_clock::now();
        const std::map<int32, ThreadCost> before = Snapshot(skip);
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        const std::map<int32, ThreadCost> after = Snapshot(skip);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        stop.store(true);
        audio.join();
        double most = 0;
        for (const auto& [id, cost] : after) {
            const auto was = before.find(id);
            const ThreadCost zero;
            const ThreadCost& then = was != before.end() ? was->second : zero;
            const double woke = double(cost.wakeups - then.wakeups);
            wakeups += woke;
            most = std::max(most, woke / elapsed);
            const double used = double(cost.cpuNanoseconds - then.cpuNanoseconds) * 1e-9;
            cpu += used;
            if (woke / elapsed > 5 || used > 0)
                fprintf(stderr, "  thread %-16s %8.1f wake-ups/s %6.3f %% cpu\n", cost.name.c_str(),
                        woke / elapsed, 100.0 * used / elapsed);
        }
        busiest = std::max(busiest, most);
        threads = double(after.size());
        seconds += elapsed;
    }
    state.counters["wakeups_per_s"] = seconds > 0 ? wakeups / seconds : 0;
    state.counters["busiest_per_s"] = busiest;
    state.counters["cpu_percent"] = seconds > 0 ? 100.0 * cpu / seconds : 0;
    state.counters["threads"] = threads;
}

// A data folder of the run's own, so the editor's settings never reach the user's.
struct DataHome {
    DataHome()
    {
        char pattern[] = "/tmp/kestrova-idle-bench-XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            folder = pattern;
            setenv("XDG_DATA_HOME", pattern, 1);
        }
    }
    ~DataHome()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    std::string folder;
};

void Idle(benchmark::State& state, bool editorOpen)
{
    DataHome home;
    const std::set<int32> ours = TaskIds(); // this program's own threads before the load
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
    MeasureIdle(state, nullptr, TaskIds()); // the sleeping thread alone
}
BENCHMARK(BM_SleepingPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
