// Every thread the module starts carries a name of its own, so that a user who looks at the
// host's threads (top -H, a debugger) can tell them apart: with the bundle loaded as a
// workstation loads it, processing started and the editor attached offscreen, no thread the
// module started is left with the name it inherited from the host's thread, and none shares
// its name with another.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "framework/Status.h"
#include "tests/plugin/PluginTestHarness.h"
#include "tools/host/HostEditor.h"
#include "tools/host/PluginSession.h"

namespace {

// Thread id -> name (the kernel keeps the first 15 bytes).
std::map<int32, std::string> Threads()
{
    std::map<int32, std::string> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return threads;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
        FILE* file = fopen(path.c_str(), "r");
        if (file == nullptr)
            continue; // it ended meanwhile
        char name[64] = {};
        if (fgets(name, sizeof name, file) != nullptr) {
            std::string text = name;
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            threads[atoi(entry->d_name)] = text;
        }
        fclose(file);
    }
    closedir(tasks);
    return threads;
}

} // namespace

TEST(KestrovaThreadNamesTest, EveryThreadTheModuleStartsHasANameOfItsOwn)
{
    const std::map<int32, std::string> before = Threads();
    const std::string inherited =
        before.count(int32(getpid())) != 0 ? before.at(int32(getpid())) : "";
    ASSERT_FALSE(inherited.empty());

    PluginSession session;
    HostEditor editor;
    ASSERT_EQ(plugin_test::OpenStoppedWithEditor(session, editor), "");

    std::map<std::string, int32> started; // name -> how many threads carry it
    for (const auto& [id, name] : Threads()) {
        if (before.count(id) == 0)
            started[name]++;
    }
    editor.Close();
    session.Close();

    EXPECT_GE(started.size(), 3u) << "the editor's window, the window kit and the workers";
    for (const auto& [name, count] : started) {
        SCOPED_TRACE(name);
        EXPECT_NE(name, inherited);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(count, 1);
    }
}
