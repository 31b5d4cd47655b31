// Saving records: placing a new record in the home, deleting one without erasing its file,
// and rewriting every file that holds a modified record.
//
// Names and groups come from users and from record files, so the paths built from them are
// made safe level by level (ToSafeRelativePath, FileNameForRecord): no level can be "..",
// hide behind a leading '.', or hold a separator, and the file always lands below the home
// folder.
//
// A file is written whole into a '.'-named sibling and then renamed over the old one, so a
// write that fails half way leaves the old file as it was; the records of a file lose their
// modified flag only once it is in place, so a failed save is tried again by the next one.
// Every file is tried once per SaveModified, whatever became of the others.
//
// The files, as written (both packed in a "QVCD" container, see BinaryRecords.cpp):
//   text    the header comment lines, then one record per line, each line ending CR LF,
//           then one NUL byte (inside the container)
//   binary  the bytes "QVBN", then every record of the file by WriteBinaryItem

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PFile.h"
#include "framework/PTime.h"
#include "framework/Status.h"

using namespace database_detail;

namespace {

constexpr int64 kSecondsFrom1601To1970 = 11644473600LL;

// "creationdate" and "creationdatetime" of now, local time: "2024-03-09" and
// "2024-03-09 17:05:42". The century is always written as 20.
void LocalCreationDate(PString& date, PString& dateTime)
{
    const time_t seconds = time_t(PSystemTime() / 1000000 - kSecondsFrom1601To1970);
    struct tm local = {};
    localtime_r(&seconds, &local);
    const int32 year = int32(local.tm_year + 1900) % 100;
    date = PString::Format("20%02d-%02d-%02d", year, local.tm_mon + 1, local.tm_mday);
    dateTime = PString::Format("%s %02d:%02d:%02d", date.String(), local.tm_hour, local.tm_min,
                               local.tm_sec);
}

// The container of `bytes` bytes at `data`, written over `path`.
int32 PackAndWrite(const char* path, const void* data, int32 bytes)
{
    PBuffer raw;
    raw.SetView(data, bytes);
    raw.SetPosition(bytes);
    PBuffer image;
    if (raw.CompressTo(image, kRecordContainerTag) != kOK)
        return kFailed;
    // Whole or not at all, through a hidden temporary file that no scan reads.
    return image.SaveFile(path);
}

} // namespace

// ---- storing ----

int32 Database2::StoreItem(DatabaseItem* item, const char* group, bool flat)
{
    if (item == nullptr)
        return kFailed;
    // Stored again: it is taken out of the list alive, so that the lookup below cannot
    // delete it as its own predecessor.
    fItems.RemoveItem(item);
    // Without a group only a record without a group is its predecessor: any record of that
    // name in any group would otherwise be deleted and its file retired.
    DatabaseItem* previous =
        FindItem(item->name.String(), group != nullptr ? group : "", fHomePath.String());
    if (previous != nullptr)
        DeleteItem(previous);

    if (item->record == nullptr)
        item->NewRecord();
    if (item->record->FindKey("creationdate") < 0) {
        PString date;
        PString dateTime;
        LocalCreationDate(date, dateTime);
        item->record->SetValue("creationdate", date.String()); // before: the prefix match
        item->record->SetValue("creationdatetime", dateTime.String());
    }
    item->group = GetGroupIndex(group);

    if (fHomeIsLibraryFile) {
        item->sourceFile = fHomePath.IsEmpty() ? -1 : AddSourceFile(fHomePath.String());
        int32 index = 0;
        for (const DatabaseItem* other : fItems) {
            if (other->sourceFile == item->sourceFile)
                index++;
        }
        item->recordIndex = index;
    } else {
        item->recordIndex = -1;
        item->sourceFile = -1;
        // Without a home a path would start at the root of the file system: such a record
        // has no file, and saving reports it.
        if (!fHomePath.IsEmpty()) {
            PString path = fHomePath;
            const bool grouped = group != nullptr && *group != '\0' && !flat;
            if (grouped) {
                const PString folder = FolderForGroup(group);
                if (!folder.IsEmpty()) {
                    path += '/';
                    path += folder;
                }
            }
            path += '/';
            path += FileNameForRecord(item->name.String(), fExtension.String(), grouped);
            item->sourceFile = AddSourceFile(path.String());
        }
    }
    AddItem(item);
    if (fListView != nullptr) {
        fListView->Regroup();
        fListView->Regenerate();
    }
    NotifyListeners(kDatabaseItemStored);
    return SaveModified();
}

// ---- deleting ----

int32 Database2::RetireFile(const char* path)
{
    if (path == nullptr || *path == '\0' || !PFile::Exists(path))
        return kOK; // never written: nothing to retire
    const PString name = FileNameOf(path);
    const PString backupName = PString(".") + name;
    const PString backup = FolderOf(path) + "/" + backupName;
    if (PFile::Exists(backup.String())) {
        PFile previous(backup.String(), kFileModeRead);
        if (previous.Delete() != kOK)
            return kFailed;
    }
    PFile file(path, kFileModeRead);
    return file.Rename(backupName.String()) == kOK ? kOK : kFailed;
}

int32 Database2::DeleteItem(DatabaseItem* item)
{
    if (item == nullptr)
        return kOK;
    if (!fLock.TryLock())
        return kFailed;
    PString path;
    path = SourcePath(item->sourceFile); // copies
    int32 result = kOK;
    // Other records of the same file keep it: the first of them marks it for rewriting.
    // One that is never saved would never start that rewrite, so a saved one is preferred.
    DatabaseItem* keeper = nullptr;
    if (item->sourceFile >= 0) {
        for (DatabaseItem* other : fItems) {
            if (other == item || other->sourceFile != item->sourceFile)
                continue;
            if (keeper == nullptr || (keeper->IsNotSaved() && !other->IsNotSaved()))
                keeper = other;
            if (!keeper->IsNotSaved())
                break;
        }
    }
    if (keeper != nullptr)
        keeper->flags |= kItemModified;
    else
        result = RetireFile(path.String());
    ForgetItem(item);
    fLock.Unlock();
    if (fListView != nullptr) {
        fListView->Regroup();
        fListView->Regenerate();
    }
    NotifyListeners(kDatabaseItemDeleted);
    return result;
}

// ---- saving ----

int32 Database2::WriteTextFile(const char* path, const TList<DatabaseItem*>& items)
{
    // A writer without a path: its text is written here, packed, only once every record of
    // the file is in it.
    PropertyList writer(nullptr, true, true);
    if (writer.Text() == nullptr)
        return kFailed;
    WriteFileHeader(&writer);
    fFileFlag = 0;
    for (DatabaseItem* item : items) {
        if (item->IsNotSaved())
            continue;
        if (WriteItem(item, &writer) == kRecordNotWritten)
            return kFailed; // the file stays as it was
        writer.EndRecordLine();
    }
    const int32 length = int32(writer.TextEnd() - writer.Text());
    if (PackAndWrite(path, writer.Text(), length + 1) != kOK) // the NUL goes in too
        return kFailed;
    for (DatabaseItem* item : items) {
        if (!item->IsNotSaved())
            item->flags &= uint8(~kItemModified);
    }
    return kOK;
}

int32 Database2::WriteBinaryFile(const char* path, const TList<DatabaseItem*>& items)
{
    PBuffer stream;
    stream.AddData("QVBN", 4);
    for (DatabaseItem* item : items)
        WriteBinaryItem(item, &stream);
    if (PackAndWrite(path, stream.Data(), stream.Position()) != kOK)
        return kFailed;
    for (DatabaseItem* item : items)
        item->flags &= uint8(~kItemModified);
    return kOK;
}

int32 Database2::WriteFileOf(int32 sourceFile, const TList<DatabaseItem*>& items)
{
    const char* path = SourcePath(sourceFile);
    if (*path == '\0' || items.IsEmpty())
        return kFailed;
    return fBinarySave ? WriteBinaryFile(path, items) : WriteTextFile(path, items);
}

int32 Database2::SaveModified()
{
    // The records of each file, in item order, gathered once rather than once per record.
    std::vector<TList<DatabaseItem*>> byFile(size_t(fSourceFiles.Count()));
    for (DatabaseItem* item : fItems) {
        if (item->sourceFile >= 0 && item->sourceFile < fSourceFiles.Count())
            byFile[size_t(item->sourceFile)].AddItem(item);
    }
    std::vector<bool> tried(byFile.size(), false);
    // Most files of a folder home share a few group folders; each is made once per call.
    std::unordered_set<std::string> folders;
    int32 result = kOK;
    for (DatabaseItem* item : fItems) {
        if (!item->IsModified() || item->IsNotSaved())
            continue;
        if (item->sourceFile < 0 || item->sourceFile >= fSourceFiles.Count()) {
            result = kFailed; // a record without a file cannot be saved
            continue;
        }
        const size_t file = size_t(item->sourceFile);
        if (tried[file])
            continue;
        tried[file] = true;
        const PString folder = FolderOf(SourcePath(item->sourceFile));
        if (folders.insert(folder.String()).second)
            CreateFolderPath(folder.String());
        if (WriteFileOf(item->sourceFile, byFile[file]) != kOK)
            result = kFailed;
    }
    return result;
}
