// HostOutputFile.h — a file kestrova-host writes at the end of a run (the MIDI file, the
// saved state), opened for writing before anything loads or plays, so that a path that can
// never be written fails at once rather than after the whole run.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"
#include "tools/host/HostOptions.h"

class HostOutputFile {
public:
    HostOutputFile() = default;
    ~HostOutputFile(); // a file it made and never wrote is removed again
    HostOutputFile(const HostOutputFile&) = delete;
    HostOutputFile& operator=(const HostOutputFile&) = delete;

    // Opens `path` for writing without changing what it holds: kOK, or kFailed with `error`
    // naming the path and the reason (it cannot be opened or written, or it lies on a file
    // system of the kernel's, such as /proc, whose files are no place for a run's output).
    // `what` names the output in the message ("MIDI file").
    int32 Open(const std::string& path, const char* what, std::string& error);
    // Replaces the file's contents by `bytes` (a device or pipe takes them as they come).
    // kOK, or kFailed with `error`; a failed file this object made is removed.
    int32 Write(const std::vector<uint8>& bytes, std::string& error);

    bool IsOpen() const { return fFile >= 0; }

private:
    void Close();
    int32 Fail(const char* reason, std::string& error) const;

    std::string fPath;
    std::string fWhat;
    int fFile = -1;
    bool fMade = false;    // the file did not exist before Open
    bool fRegular = false; // a plain file (else a device or a pipe)
};

// The outputs a run's options name, opened before the run loads anything. kOK, or kFailed
// with `error` (and nothing of them left behind).
struct HostOutputs {
    HostOutputFile midi;
    HostOutputFile state; // open only when the options save the state

    int32 Open(const HostOptions& options, std::string& error);
};
