// A preset store: a folder of files that each hold one preset's bytes and nothing else (no
// tag, no header, no length), named after the preset.
//
// What is delicate is that names and groups come from the user. A name is made safe for
// file names, which turns every separator into a look-alike, and a leading '.' into U+2024,
// so no name can climb out of the folder or hide its file from the next Open. A group
// becomes a relative folder path level by level (ToSafeRelativePath: no "..", no empty or
// hidden level, no absolute path). A file is written into a '.'-named sibling first and
// then renamed over the old one, so a failed save never destroys the preset saved before.

#include "database/GenericPresetDB.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "database/Database2.h"
#include "framework/PFile.h"
#include "framework/Status.h"

namespace {

constexpr const char* kDotLeader = "\xE2\x80\xA4"; // U+2024 ONE DOT LEADER

// The bytes written to `source` (0 .. position-1) as a buffer ready to be read: size the
// byte count, position 0. `source` is left empty.
PBuffer TakeWrittenBytes(PBuffer& source)
{
    PBuffer bytes;
    const int32 count = source.Data() != nullptr ? source.Position() : 0;
    if (count > 0 && bytes.Reserve(count, 0)) {
        bytes.AddData(source.Data(), count);
        bytes.SetPosition(0);
    }
    source.MakeEmpty();
    return bytes;
}

// Writes all `data` to `path`, whole or not at all (PBuffer::SaveFile).
int32 WriteReplacing(const PString& path, const PBuffer& data)
{
    PBuffer view;
    if (data.Size() > 0)
        view.SetView(data.Data(), data.Size());
    view.SetPosition(view.Size());
    return view.SaveFile(path.String());
}

} // namespace

// ---- names and paths ----

PString PresetNameFromPath(const char* path, const char* extension)
{
    PString name;
    if (path == nullptr)
        return name;
    const char* start = std::strrchr(path, '/');
    if (start == nullptr)
        start = std::strrchr(path, '\\');
    start = start != nullptr ? start + 1 : path;
    PString fileName;
    fileName.SetTo(start);
    name = fileName.FromSafeFileName();
    const int32 cut = (extension != nullptr ? int32(std::strlen(extension)) : 0) + 1;
    const int32 keep = name.Length() > cut ? name.Length() - cut : 0;
    PString shortened;
    shortened.SetTo(name.String(), keep);
    return shortened;
}

PString PresetFileName(const PString& name)
{
    PString safe = name.ToSafeFileName();
    if (safe.String()[0] == '.') {
        PString dotless;
        dotless = kDotLeader;
        dotless += safe.String() + 1;
        return dotless;
    }
    return safe;
}

PString GenericPresetDB::GroupFolder(const PString& group) const
{
    PString folder;
    folder = fFolder.String();
    if (group.IsEmpty())
        return folder;
    PString relative = ToSafeRelativePath(group.String());
    if (relative.IsEmpty())
        return PString();
    relative.ReplaceAll("\\", "/");
    if (!folder.IsEmpty() && !folder.EndsWith("/") && !folder.EndsWith("\\"))
        folder += '/';
    folder += relative;
    return folder;
}

PString GenericPresetDB::PresetFilePath(const PString& group, const PString& name) const
{
    const PString fileName = PresetFileName(name);
    const PString folder = GroupFolder(group);
    if (fileName.IsEmpty() || folder.IsEmpty())
        return PString();
    PString path = folder;
    if (!path.EndsWith("/") && !path.EndsWith("\\"))
        path += '/';
    path += fileName;
    path += '.';
    path += fExtension;
    return path;
}

// ---- life cycle ----

GenericPresetDB::GenericPresetDB(const char* folder, const char* extension)
{
    Open(folder, extension);
}

GenericPresetDB::~GenericPresetDB()
{
    for (GenericPreset* preset : fPresets)
        delete preset;
    for (GenericPreset* preset : fRemovedPresets)
        delete preset;
}

void GenericPresetDB::Open(const char* folder, const char* extension)
{
    fFolder = folder;
    fFolder.ReplaceAll("\\", "/"); // the Windows separator callers may write
    fExtension = extension;
    if (fFolder.IsEmpty())
        return;
    PFile directory(fFolder.String(), kFileModeRead);
    if (directory.Status() != kOK || !directory.IsFolder())
        return;
    TList<PString*> paths;
    PString pattern;
    pattern = "*.";
    pattern += fExtension;
    directory.ScanFolder(paths, pattern);
    for (PString* path : paths) {
        LoadPresetFile(path->String());
        delete path;
    }
}

void GenericPresetDB::LoadPresetFile(const char* path)
{
    if (path == nullptr)
        return;
    PBuffer bytes;
    // The size is checked before reading, so a huge file in the folder is never allocated.
    int64 size = -1;
    {
        PFile file(path, kFileModeRead);
        if (file.Status() == kOK && !file.IsFolder())
            size = file.GetSize();
    }
    if (size >= 0 && size <= kMaxPresetFileBytes)
        bytes.LoadFile(path, false);

    PString name = PresetNameFromPath(path, fExtension.String());
    const PString noGroup;
    GenericPreset* preset = FindPreset(noGroup, name);
    if (preset == nullptr) {
        preset = new GenericPreset;
        fPresets.AddItem(preset);
    }
    preset->group = "";
    preset->name = std::move(name);
    preset->data = std::move(bytes);
}

// ---- saving and deleting ----

int32 GenericPresetDB::SavePreset(const PString& group, const PString& name, PBuffer& data)
{
    const PString path = PresetFilePath(group, name);
    if (path.IsEmpty())
        return kFailed;
    GenericPreset* preset = FindPreset(group, name);
    if (preset == nullptr) {
        preset = new GenericPreset;
        fPresets.AddItem(preset);
    }
    preset->group = group.String();
    preset->name = name.String();
    preset->data = TakeWrittenBytes(data);

    CreateFolderPath(GroupFolder(group).String());
    return WriteReplacing(path, preset->data);
}

int32 GenericPresetDB::SaveNewPreset(const PString& group, const PString& name,
                                     const PresetSaveCallback& save, PString* failedPath)
{
    if (!save)
        return kFailed;
    // The callback may be handed strings that live in the menu it belongs to.
    PString groupCopy;
    groupCopy = group.String();
    PString nameCopy;
    nameCopy = name.String();
    PBuffer data;
    save(groupCopy, data);
    const int32 result = SavePreset(groupCopy, nameCopy, data);
    if (result != kOK && failedPath != nullptr) {
        *failedPath = PresetFilePath(groupCopy, nameCopy);
        if (failedPath->IsEmpty())
            *failedPath = GroupFolder(groupCopy);
    }
    return result;
}

void GenericPresetDB::DeletePreset(const PString& group, const PString& name)
{
    // The arguments may be the strings of a preset about to be removed.
    PString groupCopy;
    groupCopy = group.String();
    PString nameCopy;
    nameCopy = name.String();
    for (int32 i = 0; i < fPresets.Count();) {
        GenericPreset* preset = fPresets.ItemAt(i);
        if (preset->group == groupCopy && preset->name == nameCopy) {
            fPresets.DetachItemAt(i);
            fRemovedPresets.AddItem(preset);
        } else {
            i++;
        }
    }
    const PString path = PresetFilePath(groupCopy, nameCopy);
    if (path.IsEmpty())
        return;
    PFile file(path.String(), kFileModeRead);
    if (file.Status() == kOK && !file.IsFolder())
        file.Delete();
}

// ---- lookups ----

TList<GenericPreset*> GenericPresetDB::GetPresets(const PString& group) const
{
    TList<GenericPreset*> shown = fPresets.CopyIf([&group](const GenericPreset* preset) {
        return preset->group == group || preset->group.IsEmpty();
    });
    shown.StableSort([](const GenericPreset* a, const GenericPreset* b) {
        return std::strcmp(a->name.String(), b->name.String()) < 0;
    });
    return shown;
}

GenericPreset* GenericPresetDB::FindPreset(const PString& group, const PString& name) const
{
    return fPresets.FindByName(std::pair<const PString&, const PString&>(group, name));
}
