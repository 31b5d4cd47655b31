// Known folders from the XDG base-directory and user-dirs conventions. The XDG rules say a
// relative value in one of these variables is invalid and must be ignored, so only
// absolute ones count.

#include "platform/os/KnownFolders.h"

#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace os {

namespace {

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// `folder` + "/" + `name`, without doubling the slash of the root.
std::string Below(const std::string& folder, const char* name)
{
    return (folder == "/" ? std::string() : folder) + "/" + name;
}

std::string AbsoluteVariable(const char* name)
{
    const char* value = getenv(name);
    if (value == nullptr || value[0] != '/')
        return {};
    return WithoutTrailingSlash(value);
}

// One line of user-dirs.dirs: KEY="$HOME/path" or KEY="/path", with '\' escaping a
// character. Empty when the line is for another key or malformed.
std::string ParseUserDirsLine(const std::string& line, const char* key, const std::string& home)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, strlen(key), key) != 0)
        return {};
    at += strlen(key);
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos || line[at] != '=')
        return {};
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"')
        return {};
    ++at;
    std::string path;
    if (line.compare(at, 5, "$HOME") == 0 && (line[at + 5] == '/' || line[at + 5] == '"')) {
        path = home;
        at += 5;
    } else if (at >= line.size() || line[at] != '/') {
        return {};
    }
    for (; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size())
            ++at;
        path += line[at];
    }
    if (at >= line.size() || path.empty())
        return {};
    return WithoutTrailingSlash(path);
}

// The file is a few lines; anything past 64 KiB is not a user-dirs file and is ignored.
constexpr size_t kMaxUserDirsBytes = 64 * 1024;

std::string UserDir(const char* key, const std::string& home)
{
    std::string config = AbsoluteVariable("XDG_CONFIG_HOME");
    if (config.empty())
        config = Below(home, ".config");
    FILE* file = fopen(Below(config, "user-dirs.dirs").c_str(), "re");
    if (file == nullptr)
        return {};
    std::string text(kMaxUserDirsBytes, '\0');
    text.resize(fread(text.data(), 1, text.size(), file));
    fclose(file);
    return FindUserDir(text, key, home);
}

} // namespace

std::string FindUserDir(const std::string& text, const char* key, const std::string& home)
{
    if (key == nullptr || *key == '\0')
        return {};
    std::string found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string path = ParseUserDirsLine(line, key, home);
        if (!path.empty())
            found = path; // the last assignment wins, as in a shell
        start = end + 1;
    }
    return found;
}

std::string HomeFolder()
{
    std::string home = AbsoluteVariable("HOME");
    if (!home.empty())
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
        result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/')
        return WithoutTrailingSlash(result->pw_dir);
    return "/";
}

std::string DocumentsFolder()
{
    const std::string home = HomeFolder();
    std::string documents = UserDir("XDG_DOCUMENTS_DIR", home);
    return documents.empty() ? Below(home, "Documents") : documents;
}

std::string PublicDocumentsFolder()
{
    std::string data = AbsoluteVariable("XDG_DATA_HOME");
    return data.empty() ? Below(HomeFolder(), ".local/share") : data;
}

std::string TempFolder()
{
    std::string temp = AbsoluteVariable("TMPDIR");
    return temp.empty() ? "/tmp" : temp;
}

std::string RuntimeFolder()
{
    const std::string runtime = WithoutTrailingSlash(AbsoluteVariable("XDG_RUNTIME_DIR"));
    struct stat status {};
    if (runtime.empty() || stat(runtime.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != geteuid() || (status.st_mode & 077) != 0)
        return std::string();
    return runtime;
}

std::string MakePrivateFolder(const char* prefix, const std::string& base)
{
    std::string folder = base.empty() ? RuntimeFolder() : WithoutTrailingSlash(base);
    if (folder.empty())
        folder = TempFolder();
    // mkdtemp picks a name nobody has, makes the folder exclusively and gives it mode 0700.
    std::string pattern =
        Below(folder, (std::string(prefix != nullptr ? prefix : "") + "XXXXXX").c_str());
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

} // namespace os
