// Installing the shipped record files. The walk is generic: whatever the shipped tree holds
// (chord, scale and progression records, in any folders) is copied as bytes, so the files
// each database reads at start-up are exactly the ones we ship.
//
// Only regular files and real folders are followed (no links), and no level of the tree may
// be named "." or ".." or start with '.', so nothing is written outside the target folder.
#include "database/StarterRecords.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "platform/os/ReplacingFile.h"

namespace {

struct ShippedFile {
    std::string relative; // below the source folder, '/' between levels
};

// Appends the files below `folder` (relative to the walk's top); false when a folder cannot
// be read.
bool CollectFiles(const std::string& top, const std::string& relative,
                  std::vector<ShippedFile>& out, int32 depth)
{
    if (depth > 16)
        return true;
    const std::string folder = relative.empty() ? top : top + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool ok = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat info;
        if (lstat((top + "/" + child).c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            ok = CollectFiles(top, child, out, depth + 1) && ok;
        else if (S_ISREG(info.st_mode))
            out.push_back({child});
    }
    closedir(dir);
    return ok;
}

// Whether some entry (file, link or folder holding one) exists below `folder`.
bool HoldsAnyFile(const std::string& folder, int32 depth)
{
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (!found) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const std::string path = folder + "/" + name;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        found = !S_ISDIR(info.st_mode) || (depth < 16 && HoldsAnyFile(path, depth + 1));
    }
    closedir(dir);
    return found;
}

bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            const std::string partial = path.substr(0, i);
            struct stat info;
            if (stat(partial.c_str(), &info) == 0) {
                if (!S_ISDIR(info.st_mode))
                    return false;
                continue;
            }
            if (mkdir(partial.c_str(), 0755) != 0)
                return false;
        }
    }
    return true;
}

bool CopyFile(const std::string& from, const std::string& to)
{
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr)
        return false;
    os::ReplacingFile out; // whole or not at all
    bool ok = out.Open(to.c_str()) == 0;
    char chunk[16384];
    size_t got;
    while (ok && (got = std::fread(chunk, 1, sizeof(chunk), in)) > 0)
        ok = out.Write(chunk, int32(got)) == int32(got);
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return ok && out.Commit() == 0;
}

} // namespace

int32 InstallStarterRecords(const char* sourceFolder, const char* targetFolder, int32* installed)
{
    if (installed != nullptr)
        *installed = 0;
    if (sourceFolder == nullptr || targetFolder == nullptr || sourceFolder[0] == '\0' ||
        targetFolder[0] == '\0')
        return kMissingArgument;
    std::string source = sourceFolder;
    std::string target = targetFolder;
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();

    std::vector<ShippedFile> files;
    if (!CollectFiles(source, std::string(), files, 0))
        return kFailed;
    if (HoldsAnyFile(target, 0))
        return kOK;
    int32 result = kOK;
    for (const ShippedFile& file : files) {
        const std::string to = target + "/" + file.relative;
        const size_t slash = to.rfind('/');
        if (!MakeFolders(to.substr(0, slash)) || !CopyFile(source + "/" + file.relative, to)) {
            result = kFailed;
            continue;
        }
        if (installed != nullptr)
            (*installed)++;
    }
    return result;
}
