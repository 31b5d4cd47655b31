// Owned folders and the sweep of their leftovers.
//
// The mark is a file in the folder on which its owner holds an exclusive flock. The kernel
// lets the lock go when the owner's descriptor closes, however its process ends, so a mark
// that can be locked is a leftover's. flock locks of two descriptors conflict within one
// process too: a second instance of the plug-in in the same host sees the first's folder in
// use.
//
// The sweep is the delicate part: it removes files in a folder it did not make itself. It
// works through descriptors (openat with O_NOFOLLOW, fstat of what was opened, unlinkat in it)
// so that nothing is followed out of the folder it checked: a link put where a folder was
// expected is skipped, a link inside is removed as a link. In a shared temp folder (sticky)
// only a folder's owner may rename or remove it, so the folder checked is the folder emptied.
#include "platform/os/OwnedFolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/os/KnownFolders.h"

namespace os {

namespace {

constexpr size_t kRandomPart = 6; // mkdtemp's XXXXXX
constexpr time_t kUnmarkedAgeSeconds = 60;

std::string BaseFolder(const std::string& base)
{
    std::string folder = base.empty() ? RuntimeFolder() : base;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? TempFolder() : folder;
}

bool IsOwnedFolderName(const char* name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0 || std::strlen(name) != length + kRandomPart)
        return false;
    for (const char* at = name + length; *at != '\0'; at++) {
        const char c = *at;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The names in the folder open at `folder`, without "." and "..".
std::vector<std::string> NamesIn(int folder)
{
    std::vector<std::string> names;
    const int copy = dup(folder);
    if (copy < 0)
        return names;
    DIR* listing = fdopendir(copy);
    if (listing == nullptr) {
        close(copy);
        return names;
    }
    rewinddir(listing); // the copy shares its offset with `folder`: an earlier listing's end
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    }
    closedir(listing);
    return names;
}

// Removes the entries of the folder open at `folder`: files and links, and with `folders`
// empty folders too. What cannot be removed stays.
void EmptyFolder(int folder, bool folders)
{
    for (const std::string& name : NamesIn(folder)) {
        if (unlinkat(folder, name.c_str(), 0) != 0 && folders)
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

// True when the folder open at `folder` is a leftover of this user's to remove: ours by
// owner and mode, no folder inside, and a mark nobody holds (or, unmarked, old enough).
bool IsLeftover(int folder)
{
    struct stat status {};
    if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 07777) != 0700)
        return false;
    for (const std::string& name : NamesIn(folder)) {
        struct stat entry {};
        if (fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(entry.st_mode))
            return false;
    }
    const int mark = openat(folder, OwnedFolder::kMarkName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (mark < 0)
        return errno == ENOENT && time(nullptr) - status.st_mtime > kUnmarkedAgeSeconds;
    const bool free = flock(mark, LOCK_EX | LOCK_NB) == 0;
    close(mark);
    return free;
}

} // namespace

OwnedFolder::~OwnedFolder()
{
    Remove();
}

int32 OwnedFolder::Make(const char* prefix, const std::string& base)
{
    Remove();
    const std::string path = MakePrivateFolder(prefix, base);
    if (path.empty())
        return -1;
    const std::string markPath = path + "/" + kMarkName;
    const int mark =
        open(markPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (mark < 0 || flock(mark, LOCK_EX | LOCK_NB) != 0) {
        if (mark >= 0)
            close(mark);
        unlink(markPath.c_str());
        rmdir(path.c_str());
        return -1;
    }
    fPath = path;
    fMark = mark;
    return 0;
}

void OwnedFolder::Remove()
{
    if (fPath.empty())
        return;
    const int folder = open(fPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) {
        EmptyFolder(folder, true);
        close(folder);
    }
    rmdir(fPath.c_str());
    close(fMark); // the mark goes last: until then no sweep takes the folder for a leftover
    fMark = -1;
    fPath.clear();
}

int32 OwnedFolder::RemoveLeftovers(const char* prefix, const std::string& base)
{
    if (prefix == nullptr || prefix[0] == '\0')
        return 0; // every folder would match
    const std::string folder = BaseFolder(base);
    const int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return 0;
    int32 removed = 0;
    for (const std::string& name : NamesIn(parent)) {
        if (!IsOwnedFolderName(name.c_str(), prefix))
            continue;
        const int candidate =
            openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (candidate < 0)
            continue;
        if (IsLeftover(candidate)) {
            EmptyFolder(candidate, false);
            if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
                removed++;
        }
        close(candidate);
    }
    close(parent);
    return removed;
}

} // namespace os
