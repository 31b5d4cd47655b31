// The settings folder's keeper. The one hazard is an empty folder: joined naively with a
// file name it would name a file at the file-system root, so an empty data folder leaves
// the folder empty and Close then touches nothing (PFile's folder constructor opens nothing
// for an empty folder either).
#include "framework/SettingsFile.h"

#include "framework/PFile.h"

PString SettingsFolderIn(const char* dataFolder)
{
    if (dataFolder == nullptr || *dataFolder == '\0')
        return PString();
    return PString::Format("%s/%s", dataFolder, kSettingsFolderName);
}

PString SettingsFilePathIn(const char* dataFolder)
{
    if (dataFolder == nullptr || *dataFolder == '\0')
        return PString();
    return PString::Format("%s/%s/%s", dataFolder, kSettingsFolderName, kSettingsFileName);
}

SettingsFile* SettingsFile::Get()
{
    static SettingsFile instance;
    return &instance;
}

void SettingsFile::SetDataFolder(const char* dataFolder)
{
    const PString folder = SettingsFolderIn(dataFolder);
    SetFolder(folder.String());
}

void SettingsFile::SetFolder(const char* folder)
{
    std::lock_guard guard(fLock);
    fFolder.SetTo(folder);
}

PString SettingsFile::Folder() const
{
    std::lock_guard guard(fLock);
    return fFolder;
}

void SettingsFile::Close()
{
    std::lock_guard guard(fLock);
    if (fFolder.IsEmpty())
        return;
    PFile lastSession(fFolder.String());                 // opens only an existing file
    if (lastSession.IsOpen() && !lastSession.IsFolder()) // a folder of that name stays
        lastSession.Delete();
}
