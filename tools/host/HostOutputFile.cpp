// The host's output files. Open takes the file for writing at once and keeps it open, and
// writes nothing yet: a run that fails later leaves an existing file as it was, and one this
// object made is removed. Opening alone proves little to a superuser, who may open even
// /proc/version for writing and only fails at the write; so the file system is checked too
// (the kernel's own ones hold interfaces, not files), and an empty write asks the file
// itself whether it takes writes.
#include "tools/host/HostOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "framework/Status.h"

namespace {

// File systems whose files are the kernel's interfaces.
constexpr long kProcFileSystem = 0x9FA0;
constexpr long kSysFileSystem = 0x62656572;

} // namespace

HostOutputFile::~HostOutputFile()
{
    if (fFile < 0)
        return;
    Close();
    if (fMade)
        unlink(fPath.c_str());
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
    fMade = false;
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file >= 0) {
        fMade = true;
    } else if (errno == EEXIST) {
        file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    }
    if (file < 0)
        return Fail(std::strerror(errno), error);
    fFile = file;

    struct stat info;
    struct statfs system;
    const char* refused = nullptr;
    if (fstat(file, &info) != 0 || fstatfs(file, &system) != 0)
        refused = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        refused = "it is a folder";
    else if (long(system.f_type) == kProcFileSystem || long(system.f_type) == kSysFileSystem)
        refused = "it lies on a file system of the kernel's, not on a disk";
    else if (write(file, "", 0) < 0)
        refused = std::strerror(errno);
    if (refused != nullptr) {
        const int32 status = Fail(refused, error);
        Close();
        if (fMade)
            unlink(path.c_str());
        fMade = false;
        return status;
    }
    fRegular = S_ISREG(info.st_mode);
    return kOK;
}

int32 HostOutputFile::Write(const std::vector<uint8>& bytes, std::string& error)
{
    if (fFile < 0)
        return Fail("it is not open", error);
    const char* reason = nullptr;
    if (fRegular && ftruncate(fFile, 0) != 0)
        reason = std::strerror(errno);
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
    if (reason != nullptr) {
        if (fMade && fRegular)
            unlink(fPath.c_str()); // a cut-off file must not pass for an output
        return Fail(reason, error);
    }
    return kOK;
}

int32 HostOutputs::Open(const HostOptions& options, std::string& error)
{
    if (midi.Open(options.midiFile, "MIDI file", error) != kOK)
        return kFailed;
    if (!options.saveState.empty() && state.Open(options.saveState, "state", error) != kOK)
        return kFailed;
    return kOK;
}
