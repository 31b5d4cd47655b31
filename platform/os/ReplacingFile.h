// ReplacingFile.h — a file written whole or not at all: every file the plug-in writes goes
// through here, so no reader (nor a second process saving the same file) ever sees half of
// one.
//
// The bytes go to a new file of a unique name beside the target (made exclusively: nothing
// else's file is ever opened or truncated), are flushed to the disk, and the file is renamed
// over the target only when all of that worked. A target that is a link is replaced where
// the link points. Nothing here changes the process's current folder.
#pragma once

#include <string>

#include "framework/Types.h"

namespace os {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile(); // abandons a file not committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file for `path`. 0, or -1 (the folder is missing or refuses it).
    int32 Open(const char* path);
    bool IsOpen() const { return fFile >= 0; }
    int32 Descriptor() const { return fFile; } // for writers that write through descriptors
    // All `count` bytes, or -1 (the commit then fails).
    int32 Write(const void* bytes, int32 count);
    // Flushes, closes and renames the file over the target. 0; -1 when any step failed or a
    // write failed before: the target is then as it was and the temporary file is gone.
    int32 Commit();
    // Closes and removes the temporary file; the target is untouched.
    void Abandon();

    const std::string& TemporaryPath() const { return fTemporary; }

private:
    int32 fFile = -1;
    bool fFailed = false;
    std::string fTarget;
    std::string fTemporary;
};

// The whole file in one call through a ReplacingFile. 0 or -1 (the target untouched).
int32 WriteFileReplacing(const char* path, const void* bytes, int32 count);

} // namespace os
