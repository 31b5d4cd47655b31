// Files and folders on POSIX calls.
//
// Delicate points: a folder opens as a descriptor on Linux for reading, so OpenFile checks
// and refuses it (callers tell folders from files by that refusal); rename(2) silently
// replaces its target, so RenamePath asks the kernel not to; and every descriptor is
// close-on-exec because this code runs inside someone else's process.

#include "platform/os/Files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/os/Clock.h"

namespace os {

namespace {

char FoldASCII(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool IsContinuationByte(char c)
{
    return (uint8(c) & 0xC0) == 0x80;
}

// Iterative glob with one backtrack point: the last '*' seen.
bool MatchFrom(const char* name, const char* pattern)
{
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?') {
            ++pattern;
            ++name;
            while (IsContinuationByte(*name))
                ++name;
        } else if (*pattern != '\0' && FoldASCII(*pattern) == FoldASCII(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            // Let the last '*' take one more character and try again from there.
            ++starName;
            while (IsContinuationByte(*starName))
                ++starName;
            pattern = starPattern;
            name = starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}

bool EntryIsFolder(const char* folder, const dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    std::string path = folder;
    path += '/';
    path += entry->d_name;
    return IsFolder(path.c_str());
}

int CompareNames(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8 x = uint8(FoldASCII(a[i]));
        const uint8 y = uint8(FoldASCII(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int32 OpenFile(const char* path, FileAccess access, FileDisposition disposition)
{
    if (path == nullptr || *path == '\0')
        return kNoFile;
    int flags = O_CLOEXEC;
    switch (access) {
    case FileAccess::kRead:
        flags |= O_RDONLY;
        break;
    case FileAccess::kWrite:
        flags |= O_WRONLY;
        break;
    case FileAccess::kReadWrite:
        flags |= O_RDWR;
        break;
    }
    if (disposition == FileDisposition::kCreateOrTruncate)
        flags |= O_CREAT | O_TRUNC;
    else if (disposition == FileDisposition::kTruncateExisting)
        flags |= O_TRUNC;
    int file;
    do
        file = open(path, flags, 0666);
    while (file < 0 && errno == EINTR);
    if (file < 0)
        return kNoFile;
    struct stat info {};
    if (fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(file);
        return kNoFile;
    }
    return file;
}

void CloseFile(int32 file)
{
    if (file >= 0)
        close(file);
}

int32 ReadFile(int32 file, void* buffer, int32 count)
{
    if (file < 0 || count < 0 || (buffer == nullptr && count > 0))
        return -1;
    int32 done = 0;
    while (done < count) {
        const ssize_t got = read(file, static_cast<char*>(buffer) + done, size_t(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        done += int32(got);
    }
    return done;
}

int32 WriteFile(int32 file, const void* buffer, int32 count)
{
    if (file < 0 || count < 0 || (buffer == nullptr && count > 0))
        return -1;
    int32 done = 0;
    while (done < count) {
        const ssize_t put =
            write(file, static_cast<const char*>(buffer) + done, size_t(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return done > 0 ? done : -1;
        done += int32(put);
    }
    return done;
}

int64 SeekFile(int32 file, int64 distance, SeekOrigin origin)
{
    if (file < 0)
        return -1;
    const int whence = origin == SeekOrigin::kStart     ? SEEK_SET
                       : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                        : SEEK_END;
    const off_t position = lseek(file, off_t(distance), whence);
    return position < 0 ? -1 : int64(position);
}

int64 FileSize(int32 file)
{
    struct stat info {};
    if (file < 0 || fstat(file, &info) != 0)
        return -1;
    return int64(info.st_size);
}

bool StatPath(const char* path, PathInfo* info)
{
    struct stat status {};
    if (path == nullptr || *path == '\0' || stat(path, &status) != 0)
        return false;
    if (info != nullptr) {
        info->isFolder = S_ISDIR(status.st_mode);
        info->isRegularFile = S_ISREG(status.st_mode);
        info->size = int64(status.st_size);
        info->modifiedTime = int64(status.st_mtim.tv_sec) * 1000000 +
                             status.st_mtim.tv_nsec / 1000 + kMicrosecondsFrom1601To1970;
    }
    return true;
}

bool IsFolder(const char* path)
{
    PathInfo info;
    return StatPath(path, &info) && info.isFolder;
}

bool IsReadableFile(const char* path)
{
    const int32 file = OpenFile(path, FileAccess::kRead, FileDisposition::kOpenExisting);
    CloseFile(file);
    return file != kNoFile;
}

int32 DeleteFile(const char* path)
{
    return (path != nullptr && unlink(path) == 0) ? 0 : -1;
}

int32 DeleteFolder(const char* path)
{
    return (path != nullptr && rmdir(path) == 0) ? 0 : -1;
}

int32 CreateFolder(const char* path)
{
    return (path != nullptr && mkdir(path, 0777) == 0) ? 0 : -1;
}

int32 RenamePath(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0')
        return -1;
    if (strcmp(from, to) == 0) {
        struct stat status {};
        return lstat(from, &status) == 0 ? 0 : -1;
    }
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // A file system without RENAME_NOREPLACE: check, then rename.
    struct stat status {};
    if (lstat(to, &status) == 0)
        return -1;
    return rename(from, to) == 0 ? 0 : -1;
}

int32 ReadFolder(const char* path, std::vector<FolderEntry>& entries)
{
    if (path == nullptr || *path == '\0')
        return -1;
    DIR* folder = opendir(path);
    if (folder == nullptr)
        return -1;
    std::vector<FolderEntry> found;
    while (const dirent* entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        found.push_back({entry->d_name, EntryIsFolder(path, entry)});
    }
    closedir(folder);
    std::sort(found.begin(), found.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return CompareNames(a.name, b.name) < 0;
    });
    entries = std::move(found);
    return 0;
}

std::string FullPath(const char* path)
{
    std::string joined;
    if (path == nullptr)
        path = "";
    if (path[0] != '/') {
        std::vector<char> folder(256);
        while (getcwd(folder.data(), folder.size()) == nullptr && errno == ERANGE)
            folder.resize(folder.size() * 2);
        joined = folder.data();
        joined += '/';
    }
    joined += path;

    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string full;
    for (const std::string& part : parts) {
        full += '/';
        full += part;
    }
    return full.empty() ? "/" : full;
}

bool MatchesWildcard(const char* name, const char* pattern)
{
    if (name == nullptr || pattern == nullptr)
        return false;
    if (MatchFrom(name, pattern))
        return true;
    // A closing ".*" also matches a name without any extension ("*.*", "Song*.*").
    const size_t length = strlen(pattern);
    if (length >= 2 && strcmp(pattern + length - 2, ".*") == 0 && strchr(name, '.') == nullptr)
        return MatchFrom(name, std::string(pattern, length - 2).c_str());
    return false;
}

} // namespace os
