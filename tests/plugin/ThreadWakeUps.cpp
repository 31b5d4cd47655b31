#include "tests/plugin/ThreadWakeUps.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace wakeups {

std::set<int32> ThreadIds()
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

std::set<int32> OwnThreads()
{
    std::thread([] {}).join();
    std::set<int32> ids = ThreadIds();
    ids.insert(int32(getpid()));
    return ids;
}

Sample Take(const std::set<int32>& ignored)
{
    Sample switches;
    for (const int32 id : ThreadIds()) {
        if (ignored.count(id) != 0)
            continue;
        const std::string path = "/proc/self/task/" + std::to_string(id) + "/status";
        FILE* status = fopen(path.c_str(), "r");
        if (status == nullptr)
            continue; // it ended meanwhile
        char line[256];
        std::string name;
        long long count = -1;
        while (fgets(line, sizeof line, status) != nullptr) {
            if (strncmp(line, "Name:", 5) == 0) {
                const char* value = line + 5 + strspn(line + 5, " \t");
                name = std::string(value, strcspn(value, "\n"));
            }
            sscanf(line, "voluntary_ctxt_switches: %lld", &count);
        }
        fclose(status);
        if (count >= 0)
            switches[id] = {name, count};
    }
    return switches;
}

namespace {

long long Count(const Sample& before, const Sample& after, const char* name, bool print)
{
    long long total = 0;
    for (const auto& [id, entry] : after) {
        if (name != nullptr && entry.first != name)
            continue;
        const auto was = before.find(id);
        const long long woke = entry.second - (was != before.end() ? was->second.second : 0);
        total += woke;
        if (print && woke > 0)
            printf("  %-16s %lld wake-ups\n", entry.first.c_str(), woke);
    }
    return total;
}

} // namespace

long long Between(const Sample& before, const Sample& after)
{
    return Count(before, after, nullptr, true);
}

long long OfThreadsNamed(const Sample& before, const Sample& after, const char* name)
{
    return Count(before, after, name, false);
}

long long OverASecond(const std::set<int32>& ignored)
{
    const Sample before = Take(ignored);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return Between(before, Take(ignored));
}

} // namespace wakeups
