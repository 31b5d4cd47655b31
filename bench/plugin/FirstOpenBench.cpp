// The editor's first open in a fresh process, as a workstation that has just started makes it:
// each sample is a new process of this program (started again with a child's arguments), so
// nothing the loader, the fonts or the databases keep is warm from the sample before. The
// child loads the built bundle as a workstation loads it (the library mapped, the factory,
// the component initialized, its controller), starts processing, creates the "editor" view
// and attaches it offscreen; the clock runs from before the library is loaded until
// attached() returns. Then it closes the view and unloads the bundle.
//
//   FirstOpenFreshProcess  the bundle loaded, the view attached, closed, unloaded
//   TrivialModulePeer      the same child loading a library that holds one function: what a
//                          fresh process and a library load cost without the plug-in
//   FirstOpenOtherBundle   the first row over the bundle KESTROVA_OTHER_BUNDLE names (another
//                          build's, say the one before a change), in the same run; skipped
//                          when the variable is not set
// Counters: open_ms (the clock above; min_ms and max_ms its range over the samples), load_ms
// (the library to the started component), attach_ms (createView and attached), cpu_ms (the CPU
// time of all the child's threads over the clock: the figure a loaded machine disturbs least),
// and the child's resident size in MB read from /proc/self/status: rss_loaded (the component
// started), rss_open (the editor attached, 200 ms on: its first frame drawn), rss_closed (the view
// removed and let go) and peak (VmHWM at the end). All children share one data folder, filled by a
// first child before the samples, as a user's data folder is there from the second open on.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/plugin/ThreadCosts.h"
#include "framework/Status.h"
#include "tools/host/HostEditor.h"
#include "tools/host/PluginSession.h"

extern char** environ;

namespace {

using thread_costs::StatusMegabytes;

constexpr const char* kChildFlag = "--first-open-child";
constexpr double kRate = 48000.0;
constexpr int32 kBlockFrames = 512;

// What one child measured, as it prints it on one line.
struct Sample {
    double openMs = 0, loadMs = 0, attachMs = 0, cpuMs = 0;
    double rssLoaded = 0, rssOpen = 0, rssClosed = 0, peak = 0;
};

// The CPU time of every thread of this process so far.
double ProcessCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void PrintSample(const Sample& sample)
{
    printf("%.3f %.3f %.3f %.3f %.2f %.2f %.2f %.2f\n", sample.openMs, sample.loadMs,
           sample.attachMs, sample.cpuMs, sample.rssLoaded, sample.rssOpen, sample.rssClosed,
           sample.peak);
    fflush(stdout);
}

// The plug-in's child: the bundle loaded, the editor opened and closed. 0 when every step
// worked.
int RunPluginChild(const char* bundle)
{
    Sample sample;
    const double cpuStart = ProcessCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    PluginSession session;
    if (session.Open(bundle) != kOK || session.Start(kRate, kBlockFrames) != kOK) {
        fprintf(stderr, "%s\n", session.Error().c_str());
        return 1;
    }
    sample.loadMs = MillisecondsSince(start);
    sample.rssLoaded = StatusMegabytes("VmRSS");
    HostEditor editor;
    std::string error;
    const auto attach = std::chrono::steady_clock::now();
    if (editor.Open(session.Controller(), error) != kOK) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    sample.attachMs = MillisecondsSince(attach);
    sample.openMs = MillisecondsSince(start);
    sample.cpuMs = ProcessCpuMilliseconds() - cpuStart;
    // The window thread draws the first frame after attached() returns: resident once it has.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sample.rssOpen = StatusMegabytes("VmRSS");
    editor.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sample.rssClosed = StatusMegabytes("VmRSS");
    sample.peak = StatusMegabytes("VmHWM");
    PrintSample(sample);
    session.Close();
    return 0;
}

// The peer's child: a library of one function loaded and called.
int RunTrivialChild(const char* library)
{
    Sample sample;
    const double cpuStart = ProcessCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    using Answer = int (*)();
    auto answer =
        handle != nullptr ? reinterpret_cast<Answer>(dlsym(handle, "TrivialAnswer")) : nullptr;
    if (answer == nullptr || answer() != 42) {
        fprintf(stderr, "%s\n", handle == nullptr ? dlerror() : "no answer");
        return 1;
    }
    sample.openMs = MillisecondsSince(start);
    sample.loadMs = sample.openMs;
    sample.cpuMs = ProcessCpuMilliseconds() - cpuStart;
    sample.rssLoaded = sample.rssOpen = sample.rssClosed = StatusMegabytes("VmRSS");
    sample.peak = StatusMegabytes("VmHWM");
    PrintSample(sample);
    dlclose(handle);
    return 0;
}

// Starts this program again as a child of `kind` over `path` with XDG_DATA_HOME at `home`
// and reads its line. False when it could not start or failed.
bool RunChild(const char* kind, const char* path, const std::string& home, Sample& sample)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), const_cast<char*>(kChildFlag), const_cast<char*>(kind),
                    const_cast<char*>(path), nullptr};
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    char line[512] = {};
    size_t used = 0;
    while (spawned == 0 && used < sizeof line - 1) {
        const ssize_t got = read(pipeEnds[0], line + used, sizeof line - 1 - used);
        if (got <= 0)
            break;
        used += size_t(got);
    }
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    return sscanf(line, "%lf %lf %lf %lf %lf %lf %lf %lf", &sample.openMs, &sample.loadMs,
                  &sample.attachMs, &sample.cpuMs, &sample.rssLoaded, &sample.rssOpen,
                  &sample.rssClosed, &sample.peak) == 8;
}

// A data folder of the run's own, so the editor's settings never reach the user's.
struct DataHome {
    DataHome()
    {
        char pattern[] = "/tmp/kestrova-first-open-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            folder = pattern;
    }
    ~DataHome()
    {
        std::error_code error;
        if (!folder.empty())
            std::filesystem::remove_all(folder, error);
    }
    std::string folder;
};

// One fresh child per iteration; the iteration's time is the child's own clock.
void TimeChildren(benchmark::State& state, const char* kind, const char* path)
{
    DataHome home;
    Sample first;
    if (home.folder.empty() || !RunChild(kind, path, home.folder, first)) {
        state.SkipWithError("the first child failed");
        return;
    }
    Sample sum;
    double low = 1e9, high = 0;
    int32 samples = 0;
    for (auto _ : state) {
        Sample sample;
        if (!RunChild(kind, path, home.folder, sample)) {
            state.SkipWithError("a child failed");
            return;
        }
        state.SetIterationTime(sample.openMs / 1000.0);
        low = std::min(low, sample.openMs);
        high = std::max(high, sample.openMs);
        sum.openMs += sample.openMs;
        sum.loadMs += sample.loadMs;
        sum.attachMs += sample.attachMs;
        sum.cpuMs += sample.cpuMs;
        sum.rssLoaded += sample.rssLoaded;
        sum.rssOpen += sample.rssOpen;
        sum.rssClosed += sample.rssClosed;
        sum.peak = std::max(sum.peak, sample.peak);
        samples++;
    }
    if (samples == 0)
        return;
    state.counters["open_ms"] = sum.openMs / samples;
    state.counters["min_ms"] = low;
    state.counters["max_ms"] = high;
    state.counters["load_ms"] = sum.loadMs / samples;
    state.counters["attach_ms"] = sum.attachMs / samples;
    state.counters["cpu_ms"] = sum.cpuMs / samples;
    state.counters["rss_loaded"] = sum.rssLoaded / samples;
    state.counters["rss_open"] = sum.rssOpen / samples;
    state.counters["rss_closed"] = sum.rssClosed / samples;
    state.counters["peak"] = sum.peak;
}

void BM_FirstOpenFreshProcess(benchmark::State& state)
{
    TimeChildren(state, "plugin", KESTROVA_BUNDLE);
}
BENCHMARK(BM_FirstOpenFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

void BM_TrivialModulePeer(benchmark::State& state)
{
    TimeChildren(state, "trivial", KESTROVA_TRIVIAL_MODULE);
}
void BM_FirstOpenOtherBundle(benchmark::State& state)
{
    const char* other = getenv("KESTROVA_OTHER_BUNDLE");
    if (other == nullptr || *other == '\0') {
        state.SkipWithError("KESTROVA_OTHER_BUNDLE names no bundle");
        return;
    }
    TimeChildren(state, "plugin", other);
}
BENCHMARK(BM_FirstOpenOtherBundle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

BENCHMARK(BM_TrivialModulePeer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], kChildFlag) == 0)
        return strcmp(argv[2], "plugin") == 0 ? RunPluginChild(argv[3]) : RunTrivialChild(argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
