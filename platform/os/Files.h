// Files.h — files and folders by native path (UTF-8, '/' separators).
//
// Files are plain descriptors, opened close-on-exec so a host's child processes never
// inherit them. Nothing here changes the process's current folder.
#pragma once

#include <string>
#include <vector>

#include "framework/Types.h"

namespace os {

constexpr int32 kNoFile = -1;

enum class FileAccess : int32 { kRead, kWrite, kReadWrite };
enum class FileDisposition : int32 {
    kOpenExisting,     // fails when missing
    kCreateOrTruncate, // created when missing, else emptied
    kTruncateExisting, // fails when missing, else emptied
};
enum class SeekOrigin : int32 { kStart, kCurrent, kEnd };

// A descriptor, or kNoFile when the file cannot be opened (a folder never opens as a file).
int32 OpenFile(const char* path, FileAccess access, FileDisposition disposition);
void CloseFile(int32 file);
// Transfer all `count` bytes unless the file ends (reading) or the system fails; the bytes
// moved, or -1 when nothing could be moved because of a failure.
int32 ReadFile(int32 file, void* buffer, int32 count);
int32 WriteFile(int32 file, const void* buffer, int32 count);
int64 SeekFile(int32 file, int64 distance, SeekOrigin origin); // new position, or -1
int64 FileSize(int32 file);                                    // -1 on failure

struct PathInfo {
    bool isFolder = false;
    bool isRegularFile = false; // neither a folder nor a device, pipe or socket
    int64 size = 0;
    int64 modifiedTime = 0; // microseconds since 1 January 1601, UTC
};
bool StatPath(const char* path, PathInfo* info); // false when nothing is there
bool IsFolder(const char* path);
bool IsReadableFile(const char* path); // opens for reading and is not a folder

// 0 or -1. DeleteFolder refuses a folder that is not empty; RenamePath never replaces
// what is already at `to` (fails instead).
int32 DeleteFile(const char* path);
int32 DeleteFolder(const char* path);
int32 CreateFolder(const char* path);
int32 RenamePath(const char* from, const char* to);

struct FolderEntry {
    std::string name;
    bool isFolder = false; // links count as what they point to
};
// The entries of a folder without "." and "..", sorted by name ignoring ASCII case (ties
// in byte order), so every machine lists in the same order. 0, or -1 for no folder.
int32 ReadFolder(const char* path, std::vector<FolderEntry>& entries);

// The absolute form of `path`: relative paths are taken against the current folder, "."
// and ".." are resolved by name (links are not followed), no trailing '/' but for "/".
std::string FullPath(const char* path);
// '*' matches any run, '?' one character (UTF-8 sequence), ASCII letters in either case;
// "*.*" matches every name, as on the system the data files come from.
bool MatchesWildcard(const char* name, const char* pattern);

} // namespace os
