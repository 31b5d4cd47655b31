// PFile.h — the framework's handle on one file or one folder, by UTF-8 path.
//
// Paths are resolved to full paths with '/' as the separator; a '\' in a caller's path is a
// separator too (records and settings write paths the Windows way). A PFile opened on a
// folder lists its entries; file operations on it return kFileIsFolder.
#pragma once

#include <memory>

#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

// Open modes: bits of the mode word.
//   mode     access          file exists     file missing
//   0        read            opened          failure
//   1        write           opened          failure
//   2        read and write  opened          failure
//   0x100    read and write  emptied         created
//   0x200    read and write  emptied         failure
constexpr uint32 kFileModeRead = 0;
constexpr uint32 kFileModeWrite = 1;
constexpr uint32 kFileModeReadWrite = 2;
constexpr uint32 kFileModeCreate = 0x100;
constexpr uint32 kFileModeTruncate = 0x200;

// FindFirstEntry and FindNextEntry write names of at most this many bytes plus a NUL.
constexpr int32 kMaxFileNameLength = 255;

class PFile {
public:
    PFile();                              // nothing open, status -1
    PFile(const char* path, uint32 mode); // Open(path, mode)
    // Opens "LastSession.txt" in `folder` in mode 2 (only when it exists). A null or empty
    // folder opens nothing, so the root's file is never reached by accident.
    explicit PFile(const char* folder);
    PFile(const PFile&) = delete;
    PFile& operator=(const PFile&) = delete;

    // File operations, virtual in this order. Each first returns kFileIsFolder on a
    // folder, the status when it is not 0, and kFileNotOpen when no file is open.
    virtual ~PFile();                                                     // Close
    virtual int32 Read(void* buffer, int32 count);                        // bytes read, or -1
    virtual int32 ReadAt(int64 offset, void* buffer, int32 count);        // keeps the position
    virtual int32 Write(const void* buffer, int32 count);                 // bytes written, or -1
    virtual int32 WriteAt(int64 offset, const void* buffer, int32 count); // keeps it too
    // origin 0 from the start, 1 from the current position, any other from the end; the
    // new position, or -1 when it would lie before the start.
    virtual int64 Seek(int64 distance, int32 origin);
    virtual int64 Rewind();  // Seek(0, 0)
    virtual int64 GetSize(); // size in bytes, or -1

    // Opening. The status: 0, -1 for a null path, kFileNotOpen when it cannot be opened.
    int32 Open(const char* path, uint32 mode);
    void Close(); // the file, any listing, the path
    // The on-disk form of `path` ('\' becomes '/'), kept until the next call; null for null.
    const char* WidePath(const char* path);

    // Listing an open folder, sorted by name ignoring case. `pattern` takes '*' and '?',
    // letters in either case; null lists everything. "." and ".." never appear. `name`
    // needs room for kMaxFileNameLength + 1 bytes. 0, or -1 when there is no (further)
    // entry or this is not an open folder; the listing ends itself at its end.
    int32 FindFirstEntry(char* name, const char* pattern, bool* isFolder);
    int32 FindNextEntry(char* name, bool* isFolder);
    // Appends a new PString (the caller owns it) with the full path of every file that
    // matches, leaving out folders and names that start with '.'.
    void ScanFolder(TList<PString*>& list, const PString& pattern);

    // Deletes the file or the empty folder: 0, -1 when refused, kFileNotOpen when nothing is
    // open. A deleted file is closed.
    int32 Delete();
    // Gives the file or folder `newName` in the same folder, then opens it again in mode 2
    // and returns that status. -1 when refused: a name with a separator, "." or "..", or a
    // name already taken (never replaced). kFileNotOpen when nothing is open.
    int32 Rename(const char* newName);

    // True when the path opens for reading as a file; false for folders and missing files.
    static bool Exists(const char* path);

    // State.
    int32 Status() const { return fStatus; }
    const PString& Path() const { return fPath; }
    bool IsOpen() const { return fOpen; }
    bool IsFolder() const { return fIsFolder; }
    bool IsPresent() const { return fExists; } // cleared by Delete

private:
    struct Listing;

    int32 FileCheck() const; // the status every file operation starts with
    int32 NextListed(char* name, bool* isFolder);

    int32 fStatus = -1;
    PString fPath; // full path, '/' separators
    bool fOpen = false;
    bool fExists = false;
    bool fIsFolder = false;
    int32 fFile = -1;                  // descriptor of an open file
    std::unique_ptr<Listing> fListing; // a running folder listing
    PString fWideBuffer;               // WidePath's result
};

// Creates the folder `path` and every missing folder above it; relative paths count from
// the current folder. Always 0: callers check the folder afterwards.
int32 CreateFolderPath(const char* path);
