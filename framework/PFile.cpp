// PFile on the platform's file calls. Paths are UTF-8 on both sides, so the only translation
// is the separator: whatever a caller writes with '\' is '/' on disk.
//
// Folders are recognised with stat, never by making the path the current folder: the module
// runs inside a host, and the current folder belongs to the whole process. A listing is a
// sorted snapshot taken by FindFirstEntry, so every machine gives the same order and entries
// made during a listing cannot upset it.

#include "framework/PFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "platform/os/Files.h"

struct PFile::Listing {
    std::vector<os::FolderEntry> entries; // only those that match, in order
    size_t next = 0;
};

namespace {

std::string NativePath(const char* path)
{
    std::string native = path;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

void CopyName(char* name, const std::string& entry)
{
    const size_t length = std::min(entry.size(), size_t(kMaxFileNameLength));
    memcpy(name, entry.data(), length);
    name[length] = '\0';
}

void CreateFolders(const std::string& path)
{
    if (os::StatPath(path.c_str(), nullptr))
        return;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    CreateFolders(parent);
    if (os::IsFolder(parent.c_str()))
        os::CreateFolder(path.c_str());
}

} // namespace

PFile::PFile() = default;

PFile::PFile(const char* path, uint32 mode)
{
    Open(path, mode);
}

PFile::PFile(const char* folder)
{
    if (folder == nullptr || *folder == '\0') {
        fStatus = kFileNotOpen;
        return;
    }
    const PString path = PString::Format("%s/%s", folder, "LastSession.txt");
    Open(path.String(), kFileModeReadWrite);
}

PFile::~PFile()
{
    Close();
}

int32 PFile::FileCheck() const
{
    if (fIsFolder)
        return kFileIsFolder;
    if (fStatus != kOK)
        return fStatus;
    if (fFile < 0)
        return kFileNotOpen;
    return kOK;
}

int32 PFile::Read(void* buffer, int32 count)
{
    if (const int32 check = FileCheck(); check != kOK)
        return check;
    return os::ReadFile(fFile, buffer, count);
}

int32 PFile::ReadAt(int64 offset, void* buffer, int32 count)
{
    if (const int32 check = FileCheck(); check != kOK)
        return check;
    const int64 position = os::SeekFile(fFile, 0, os::SeekOrigin::kCurrent);
    if (position < 0 || os::SeekFile(fFile, offset, os::SeekOrigin::kStart) < 0)
        return -1; // never read from the wrong place
    const int32 result = os::ReadFile(fFile, buffer, count);
    os::SeekFile(fFile, position, os::SeekOrigin::kStart);
    return result;
}

int32 PFile::Write(const void* buffer, int32 count)
{
    if (const int32 check = FileCheck(); check != kOK)
        return check;
    return os::WriteFile(fFile, buffer, count);
}

int32 PFile::WriteAt(int64 offset, const void* buffer, int32 count)
{
    if (const int32 check = FileCheck(); check != kOK)
        return check;
    const int64 position = os::SeekFile(fFile, 0, os::SeekOrigin::kCurrent);
    if (position < 0 || os::SeekFile(fFile, offset, os::SeekOrigin::kStart) < 0)
        return -1; // never write to the wrong place
    const int32 result = os::WriteFile(fFile, buffer, count);
    os::SeekFile(fFile, position, os::SeekOrigin::kStart);
    return result;
}

int64 PFile::Seek(int64 distance, int32 origin)
{
    if (const int32 check = FileCheck(); check != kOK)
        return check;
    const os::SeekOrigin from = origin == 0   ? os::SeekOrigin::kStart
                                : origin == 1 ? os::SeekOrigin::kCurrent
                                              : os::SeekOrigin::kEnd;
    return os::SeekFile(fFile, distance, from);
}

int64 PFile::Rewind()
{
    return Seek(0, 0);
}

int64 PFile::GetSize()
{
    if (const int32 check = FileCheck(); check != kOK)
        return check;
    return os::FileSize(fFile);
}

int32 PFile::Open(const char* path, uint32 mode)
{
    Close();
    fStatus = kFailed;
    if (path == nullptr)
        return fStatus;
    if (*path == '\0') { // would otherwise name the current folder
        fStatus = kFileNotOpen;
        return fStatus;
    }
    const std::string full = os::FullPath(NativePath(path).c_str());
    fPath = full.c_str();

    if (os::IsFolder(full.c_str())) {
        fOpen = fExists = fIsFolder = true;
        fStatus = kOK;
        return fStatus;
    }
    os::FileAccess access = os::FileAccess::kReadWrite;
    os::FileDisposition disposition = os::FileDisposition::kOpenExisting;
    if (mode & kFileModeCreate) {
        disposition = os::FileDisposition::kCreateOrTruncate;
    } else if (mode & kFileModeTruncate) {
        disposition = os::FileDisposition::kTruncateExisting;
    } else if ((mode & 3) == kFileModeRead) {
        access = os::FileAccess::kRead;
    } else if ((mode & 3) == kFileModeWrite) {
        access = os::FileAccess::kWrite;
    }
    fFile = os::OpenFile(full.c_str(), access, disposition);
    if (fFile < 0) {
        fStatus = kFileNotOpen;
        return fStatus;
    }
    fOpen = fExists = true;
    fStatus = kOK;
    return fStatus;
}

void PFile::Close()
{
    os::CloseFile(fFile);
    fFile = -1;
    fListing.reset();
    fPath = "";
    fOpen = fExists = fIsFolder = false;
}

const char* PFile::WidePath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    fWideBuffer = path;
    fWideBuffer.ReplaceAll("\\", "/");
    return fWideBuffer.String();
}

int32 PFile::FindFirstEntry(char* name, const char* pattern, bool* isFolder)
{
    fListing.reset();
    if (!fOpen || !fIsFolder || name == nullptr)
        return kFailed;
    std::vector<os::FolderEntry> entries;
    if (os::ReadFolder(fPath.String(), entries) != kOK)
        return kFailed;
    auto listing = std::make_unique<Listing>();
    for (os::FolderEntry& entry : entries)
        if (pattern == nullptr || os::MatchesWildcard(entry.name.c_str(), pattern))
            listing->entries.push_back(std::move(entry));
    fListing = std::move(listing);
    return NextListed(name, isFolder);
}

int32 PFile::FindNextEntry(char* name, bool* isFolder)
{
    if (name == nullptr)
        return kFailed;
    return NextListed(name, isFolder);
}

int32 PFile::NextListed(char* name, bool* isFolder)
{
    if (fListing == nullptr)
        return kFailed;
    if (fListing->next >= fListing->entries.size()) {
        fListing.reset();
        return kFailed;
    }
    const os::FolderEntry& entry = fListing->entries[fListing->next++];
    CopyName(name, entry.name);
    if (isFolder != nullptr)
        *isFolder = entry.isFolder;
    return kOK;
}

void PFile::ScanFolder(TList<PString*>& list, const PString& pattern)
{
    char name[kMaxFileNameLength + 1];
    bool isFolder = false;
    for (int32 found = FindFirstEntry(name, pattern.String(), &isFolder); found == kOK;
         found = FindNextEntry(name, &isFolder)) {
        if (isFolder || name[0] == '.')
            continue;
        auto* path = new PString;
        *path = PString::Format("%s/%s", fPath.String(), name);
        list.AddItem(path); // the caller owns it
    }
}

int32 PFile::Delete()
{
    if (!fOpen)
        return kFileNotOpen;
    int32 result;
    if (fIsFolder) {
        fListing.reset();
        result = os::DeleteFolder(fPath.String());
    } else {
        os::CloseFile(fFile);
        fFile = -1;
        result = os::DeleteFile(fPath.String());
    }
    if (result == kOK)
        fExists = false;
    return result;
}

int32 PFile::Rename(const char* newName)
{
    if (!fOpen)
        return kFileNotOpen;
    // Within its folder only: a separator or a dot name would move it elsewhere.
    if (newName == nullptr || *newName == '\0' || strchr(newName, '/') != nullptr ||
        strchr(newName, '\\') != nullptr || strcmp(newName, ".") == 0 || strcmp(newName, "..") == 0)
        return kFailed;
    const std::string oldPath = fPath.String();
    const size_t slash = oldPath.rfind('/');
    const std::string newPath = oldPath.substr(0, slash + 1) + newName;
    os::CloseFile(fFile);
    fFile = -1;
    fListing.reset();
    if (os::RenamePath(oldPath.c_str(), newPath.c_str()) != kOK)
        return kFailed;
    return Open(newPath.c_str(), kFileModeReadWrite);
}

bool PFile::Exists(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    return os::IsReadableFile(NativePath(path).c_str());
}

int32 CreateFolderPath(const char* path)
{
    if (path == nullptr || *path == '\0')
        return kOK;
    CreateFolders(os::FullPath(NativePath(path).c_str()));
    return kOK;
}
