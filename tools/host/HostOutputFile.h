// HostOutputFile.h — a file kestrova-host writes at the end of a run (the MIDI file, the
// saved state), checked before anything loads or plays, so that a path that can never be
// written fails at once rather than after the whole run, and written whole at the end, so
// that a run killed half way leaves no empty or cut-off file behind.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"
#include "tools/host/HostOptions.h"

class HostOutputFile {
public:
    HostOutputFile() = default;
    ~HostOutputFile();
    HostOutputFile(const HostOutputFile&) = delete;
    HostOutputFile& operator=(const HostOutputFile&) = delete;

    // Checks that `path` can be written, without changing or making anything there: kOK, or
    // kFailed with `error` naming the path and the reason (it cannot be opened or written,
    // or it lies on a file system of the kernel's, such as /proc, whose files are no place
    // for a run's output). `what` names the output in the message ("MIDI file"). A device or
    // pipe is opened now and kept open for the write.
    int32 Open(const std::string& path, const char* what, std::string& error);
    // Replaces the file by `bytes`, whole or not at all (a device or pipe takes them as they
    // come). kOK, or kFailed with `error`; a failed write leaves the old file as it was.
    int32 Write(const std::vector<uint8>& bytes, std::string& error);

    bool IsOpen() const { return fOpen; }

private:
    void Close();
    int32 Fail(const char* reason, std::string& error) const;

    std::string fPath;
    std::string fWhat;
    int fFile = -1;     // a device's or pipe's, from Open to Write
    bool fOpen = false; // checked by Open, not written yet
};

// The folder a new file at `path` would go into ("." for a bare name).
std::string FolderOf(const std::string& path);

// The outputs a run's options name, opened before the run loads anything. kOK, or kFailed
// with `error` (and nothing of them left behind).
struct HostOutputs {
    HostOutputFile midi;
    HostOutputFile state; // open only when the options save the state

    int32 Open(const HostOptions& options, std::string& error);
};
