// ThreadCosts.h — what this process costs while an instance idles, for the idle, first-open and
// instance benchmarks: the resident size, and each thread's voluntary context switches (each
// one a sleep the thread went into, so one per wake-up) and the CPU time it used (schedstat's
// running time in nanoseconds; stat's clock ticks where the kernel keeps no schedstat), read
// from /proc/self/task over a few seconds while a host audio thread of ours hands the plug-in
// a stopped block every 10.7 ms, as a workstation keeps doing while nothing plays.
#pragma once

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "framework/Types.h"
#include "tools/host/HostTransport.h"

namespace thread_costs {

constexpr int32 kBlockFrames = 512;
constexpr double kRate = 48000.0;

struct ThreadCost {
    int64 wakeups = 0; // voluntary context switches
    int64 cpuNanoseconds = 0;
    std::string name;
};

inline std::set<int32> TaskIds()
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

inline bool ReadTask(int32 id, ThreadCost& cost)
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

inline std::map<int32, ThreadCost> Snapshot(const std::set<int32>& ignored)
{
    std::map<int32, ThreadCost> costs;
    for (const int32 id : TaskIds()) {
        ThreadCost cost;
        if (ignored.count(id) == 0 && ReadTask(id, cost))
            costs[id] = cost;
    }
    return costs;
}

inline int32 CurrentTaskId()
{
    return int32(syscall(SYS_gettid));
}

// A field of /proc/self/status in MB ("VmRSS", "VmHWM"); 0 when it is missing.
inline double StatusMegabytes(const char* field)
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    double megabytes = 0;
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, status) != nullptr) {
        if (strncmp(line, field, length) == 0 && line[length] == ':') {
            megabytes = atof(line + length + 1) / 1024.0; // the kernel gives kB
            break;
        }
    }
    fclose(status);
    return megabytes;
}

// A data folder of the run's own (XDG_DATA_HOME while it lives), so the editor's settings never
// reach the user's. `pattern` ends in XXXXXX.
struct DataHome {
    explicit DataHome(const char* pattern)
    {
        std::string name = pattern;
        if (mkdtemp(name.data()) != nullptr) {
            folder = name;
            setenv("XDG_DATA_HOME", folder.c_str(), 1);
        }
    }
    ~DataHome()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;
    std::string folder;
};

// All threads measured together: wake-ups a second, the one thread waking most often, the CPU
// in percent of one core, and how many threads there were.
struct IdleFigures {
    double wakeupsPerSecond = 0;
    double busiestPerSecond = 0;
    double cpuPercent = 0;
    double threads = 0;
};

// Runs `seconds` of stopped blocks, `block` called on a host audio thread of ours every block
// (none: that thread sleeps on a condition variable nobody signals, the peer of "nothing due"),
// and returns what the threads outside `ignored` and outside that audio thread did meanwhile.
// A thread that woke more than five times a second or used any CPU is listed on stderr.
inline IdleFigures MeasureIdle(const std::set<int32>& ignored, double seconds,
                               const std::function<void(const vst3::ProcessContext&)>& block)
{
    std::atomic<bool> stop{false};
    std::atomic<int32> audioId{0};
    std::thread audio([&] {
        audioId.store(CurrentTaskId());
        if (!block) {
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
            block(transport.NextBlock(kBlockFrames, false));
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    while (audioId.load() == 0)
        std::this_thread::yield();
    std::set<int32> skip = ignored;
    if (block)
        skip.insert(audioId.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the first blocks settle
    const auto start = std::chrono::steady_clock::now();
    const std::map<int32, ThreadCost> before = Snapshot(skip);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const std::map<int32, ThreadCost> after = Snapshot(skip);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop.store(true);
    audio.join();
    IdleFigures figures;
    double wakeups = 0, cpu = 0;
    for (const auto& [id, cost] : after) {
        const auto was = before.find(id);
        const ThreadCost zero;
        const ThreadCost& then = was != before.end() ? was->second : zero;
        const double woke = double(cost.wakeups - then.wakeups);
        wakeups += woke;
        figures.busiestPerSecond = std::max(figures.busiestPerSecond, woke / elapsed);
        const double used = double(cost.cpuNanoseconds - then.cpuNanoseconds) * 1e-9;
        cpu += used;
        if (woke / elapsed > 5 || used > 0)
            fprintf(stderr, "  thread %-16s %8.1f wake-ups/s %6.3f %% cpu\n", cost.name.c_str(),
                    woke / elapsed, 100.0 * used / elapsed);
    }
    figures.wakeupsPerSecond = elapsed > 0 ? wakeups / elapsed : 0;
    figures.cpuPercent = elapsed > 0 ? 100.0 * cpu / elapsed : 0;
    figures.threads = double(after.size());
    return figures;
}

} // namespace thread_costs
