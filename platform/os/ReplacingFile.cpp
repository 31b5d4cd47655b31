// Files written whole or not at all.
//
// The temporary name is the target's own behind a dot (so folder scans that skip hidden
// names never read it), cut to leave room, then the process id, a counter and the clock:
// two processes, or two threads of one, never pick the same name, and O_EXCL makes sure no
// file already there (a stale one, or one another user put in the way) is ever written. A
// new file gets the usual 0666 less the umask, as a file made in place would; one that
// replaces a file takes that file's mode, so a file the user made private stays private.
// The temporary file is made with the replaced file's permissions (less the umask) before a
// byte is in it, so nobody the target keeps out can open it for reading while the data goes
// in; the commit then gives it the replaced file's whole mode as it stands then (read again:
// it may have changed while the data was written). fsync makes the bytes durable before the
// rename makes them visible, and the folder is synced after it, so a crash leaves either
// the old file or the new one.
#include "platform/os/ReplacingFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/os/Clock.h"

namespace os {

namespace {

constexpr size_t kMaxNameBytes = 255;
constexpr size_t kKeptNameBytes = 200; // of the target's name, in the temporary one
constexpr int32 kNameTries = 64;

std::atomic<uint32> sCounter{0};

// The file a write to `path` replaces: where a link points, else `path` itself.
std::string ResolvedTarget(const char* path)
{
    struct stat status {};
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path, resolved) != nullptr)
            return resolved;
    }
    return path;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryName(const std::string& target)
{
    std::string name = NameOf(target);
    if (name.size() > kKeptNameBytes) {
        size_t cut = kKeptNameBytes;
        while (cut > 0 && (uint8(name[cut]) & 0xC0) == 0x80)
            cut--; // never inside a UTF-8 sequence
        name.resize(cut);
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%x-%x-%llx.tmp", unsigned(getpid()),
                  unsigned(sCounter.fetch_add(1)),
                  (unsigned long long)(MonotonicMicroseconds() & 0xFFFFFFFFFFull));
    return FolderOf(target) + "/." + name + tail;
}

void SyncFolder(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return; // the rename is done; a folder that cannot be synced is no failure of it
    fsync(descriptor);
    close(descriptor);
}

} // namespace

ReplacingFile::~ReplacingFile()
{
    Abandon();
}

int32 ReplacingFile::Open(const char* path)
{
    Abandon();
    fFailed = false;
    if (path == nullptr || *path == '\0')
        return -1;
    fTarget = ResolvedTarget(path);
    if (NameOf(fTarget).empty() || NameOf(fTarget).size() > kMaxNameBytes)
        return -1;
    mode_t mode = 0666;
    struct stat replaced {};
    if (stat(fTarget.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        mode = replaced.st_mode & 0777; // the special bits only at the commit, on a whole file
    for (int32 i = 0; i < kNameTries; i++) {
        fTemporary = TemporaryName(fTarget);
        fFile =
            open(fTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fFile >= 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    fTemporary.clear();
    return -1;
}

int32 ReplacingFile::Write(const void* bytes, int32 count)
{
    if (fFile < 0 || count < 0 || (bytes == nullptr && count > 0)) {
        fFailed = true;
        return -1;
    }
    const auto* at = static_cast<const uint8*>(bytes);
    int32 written = 0;
    while (written < count) {
        const ssize_t step = write(fFile, at + written, size_t(count - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            fFailed = true;
            return -1;
        }
        written += int32(step);
    }
    return count;
}

int32 ReplacingFile::Commit()
{
    if (fFile < 0)
        return -1;
    struct stat replaced {};
    if (stat(fTarget.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        fchmod(fFile, replaced.st_mode & 07777); // refused, the file keeps the usual mode
    bool good = !fFailed && fsync(fFile) == 0;
    // A failing close can be the first report of a write that never reached the disk.
    good = close(fFile) == 0 && good;
    fFile = -1;
    if (good)
        good = rename(fTemporary.c_str(), fTarget.c_str()) == 0;
    if (!good) {
        unlink(fTemporary.c_str());
        fTemporary.clear();
        return -1;
    }
    fTemporary.clear();
    SyncFolder(FolderOf(fTarget));
    return 0;
}

void ReplacingFile::Abandon()
{
    if (fFile >= 0) {
        close(fFile);
        fFile = -1;
    }
    if (!fTemporary.empty()) {
        unlink(fTemporary.c_str());
        fTemporary.clear();
    }
}

int32 WriteFileReplacing(const char* path, const void* bytes, int32 count)
{
    ReplacingFile file;
    if (file.Open(path) != 0)
        return -1;
    if (count > 0 && file.Write(bytes, count) != count)
        return -1;
    return file.Commit();
}

} // namespace os
