// Programs are started with posix_spawnp and an argument vector: no shell ever reads the
// texts. The delicate parts are the descriptors and the children. Every descriptor above
// standard error is closed in the child (a plug-in lives inside a host whose files must not
// leak into a browser), standard input is /dev/null, and a child we do not wait for is
// collected by a small detached thread so that it never lingers as a zombie.

#include "platform/os/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/os/Thread.h"

extern char** environ;

namespace os {

namespace {

bool IsExecutable(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments)
{
    std::vector<char*> vector;
    vector.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

// The child's descriptors: standard input from /dev/null, standard output to `outputWrite`
// when given, every other descriptor above 2 closed.
bool PrepareActions(posix_spawn_file_actions_t* actions, int outputWrite)
{
    if (posix_spawn_file_actions_init(actions) != 0)
        return false;
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    if (outputWrite >= 0)
        posix_spawn_file_actions_adddup2(actions, outputWrite, 1);
    posix_spawn_file_actions_addclosefrom_np(actions, 3);
    return true;
}

// -1 when the child ended by a signal or could not be waited for.
int32 WaitForChild(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? int32(WEXITSTATUS(status)) : -1;
}

bool Spawn(const std::vector<std::string>& arguments, int outputWrite, pid_t* child)
{
    if (arguments.empty() || arguments[0].empty())
        return false;
    const std::string program = FindProgram(arguments[0].c_str());
    if (program.empty())
        return false;
    posix_spawn_file_actions_t actions;
    if (!PrepareActions(&actions, outputWrite))
        return false;
    std::vector<char*> vector = ArgumentVector(arguments);
    const int result =
        posix_spawn(child, program.c_str(), &actions, nullptr, vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0;
}

} // namespace

std::string FindProgram(const char* name)
{
    if (name == nullptr || *name == '\0')
        return std::string();
    if (std::strchr(name, '/') != nullptr)
        return IsExecutable(name) ? std::string(name) : std::string();
    const char* path = std::getenv("PATH");
    if (path == nullptr || *path == '\0')
        path = "/usr/local/bin:/usr/bin:/bin";
    for (const char* start = path;; ) {
        const char* end = std::strchr(start, ':');
        const size_t length = end != nullptr ? size_t(end - start) : std::strlen(start);
        // An empty entry would mean the current folder; a plug-in never runs from there.
        if (length > 0) {
            std::string candidate(start, length);
            candidate += '/';
            candidate += name;
            if (IsExecutable(candidate))
                return candidate;
        }
        if (end == nullptr)
            break;
        start = end + 1;
    }
    return std::string();
}

ProgramResult RunProgram(const std::vector<std::string>& arguments)
{
    ProgramResult result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return result;
    pid_t child = 0;
    const bool started = Spawn(arguments, pipeEnds[1], &child);
    close(pipeEnds[1]);
    if (!started) {
        close(pipeEnds[0]);
        return result;
    }
    result.started = true;
    char buffer[4096];
    while (true) {
        const ssize_t count = read(pipeEnds[0], buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        // Read on past the limit so that the child never blocks on a full pipe.
        const size_t room = kMaxProgramOutput - result.output.size();
        result.output.append(buffer, std::min(size_t(count), room));
    }
    close(pipeEnds[0]);
    result.exitStatus = WaitForChild(child);
    return result;
}

bool StartProgram(const std::vector<std::string>& arguments)
{
    pid_t child = 0;
    if (!Spawn(arguments, -1, &child))
        return false;
    std::thread([child] {
        NameCurrentThread("kv-child-wait");
        WaitForChild(child);
    }).detach();
    return true;
}

} // namespace os
