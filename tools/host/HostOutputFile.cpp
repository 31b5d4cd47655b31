// The host's output files. Open checks the place at once and writes nothing yet: a run that
// fails later, or is killed, leaves an existing file as it was and no new one behind. Opening
// alone proves little to a superuser, who may open even /proc/version for writing and only
// fails at the write; so the file system is checked too (the kernel's own ones hold
// interfaces, not files), and an empty write asks the file itself whether it takes writes.
// A plain file is written at the end whole or not at all (a temporary file beside it,
// flushed, renamed over it); a device or pipe, kept open from Open on, takes the bytes as
// they come.
#include "tools/host/HostOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/Status.h"
#include "platform/os/Files.h"
#include "platform/os/ReplacingFile.h"

namespace {

// File systems whose files are the kernel's interfaces.
constexpr long kProcFileSystem = 0x9FA0;
constexpr long kSysFileSystem = 0x62656572;

// Why the file open at `file` is no place for a run's output; null when it is one.
const char* RefusalOf(int file)
{
    struct stat info;
    struct statfs system;
    if (fstat(file, &info) != 0 || fstatfs(file, &system) != 0)
        return std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (long(system.f_type) == kProcFileSystem || long(system.f_type) == kSysFileSystem)
        return "it lies on a file system of the kernel's, not on a disk";
    if (write(file, "", 0) < 0)
        return std::strerror(errno);
    return nullptr;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".")
           : slash == 0               ? "/"
                                      : path.substr(0, slash);
}

HostOutputFile::~HostOutputFile()
{
    Close();
}

void HostOutputFile::Close()
{
    if (fFile >= 0)
        close(fFile);
    fFile = -1;
}

int32 HostOutputFile::Fail(const char* reason, std::string& error) const
{
    error = "cannot write the " + fWhat + " to " + fPath + ": " + reason;
    return kFailed;
}

int32 HostOutputFile::Open(const std::string& path, const char* what, std::string& error)
{
    Close();
    fPath = path;
    fWhat = what;
    fOpen = false;
    const int existing = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (existing < 0 && errno == EISDIR)
        return Fail("it is a folder", error);
    if (existing < 0 && errno != ENOENT)
        return Fail(std::strerror(errno), error);
    if (existing >= 0) {
        if (const char* refused = RefusalOf(existing)) {
            close(existing);
            return Fail(refused, error);
        }
        struct stat info;
        if (fstat(existing, &info) == 0 && !S_ISREG(info.st_mode))
            fFile = existing; // a device or a pipe: written through this descriptor
        else
            close(existing);
        fOpen = true;
        return kOK;
    }
    // None yet: the folder must take a new file. The probe is removed again at once.
    os::ReplacingFile probe;
    if (probe.Open(path.c_str()) != 0) {
        // A folder of the kernel's (/proc) says ENOENT for a file it will not make, although
        // the folder is there.
        const int reason = errno;
        if (reason != ENOENT)
            return Fail(std::strerror(reason), error);
        return Fail(os::IsFolder(FolderOf(path).c_str()) ? "its folder cannot take a new file"
                                                         : "there is no folder of that name",
                    error);
    }
    if (const char* refused = RefusalOf(probe.Descriptor()))
        return Fail(refused, error);
    fOpen = true;
    return kOK;
}

int32 HostOutputFile::Write(const std::vector<uint8>& bytes, std::string& error)
{
    if (!fOpen)
        return Fail("it is not open", error);
    fOpen = false;
    if (fFile < 0) {
        if (os::WriteFileReplacing(fPath.c_str(), bytes.data(), int32(bytes.size())) != 0)
            return Fail(std::strerror(errno), error);
        return kOK;
    }
    const char* reason = nullptr;
    for (size_t done = 0; reason == nullptr && done < bytes.size();) {
        const ssize_t count = write(fFile, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            reason = count < 0 ? std::strerror(errno) : "nothing was written";
        else
            done += size_t(count);
    }
    if (close(fFile) != 0 && reason == nullptr)
        reason = std::strerror(errno);
    fFile = -1;
    return reason != nullptr ? Fail(reason, error) : kOK;
}

int32 HostOutputs::Open(const HostOptions& options, std::string& error)
{
    if (midi.Open(options.midiFile, "MIDI file", error) != kOK)
        return kFailed;
    if (!options.saveState.empty() && state.Open(options.saveState, "state", error) != kOK)
        return kFailed;
    return kOK;
}
