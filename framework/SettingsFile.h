// SettingsFile.h — the process-wide keeper of the settings folder, which it cleans up when a
// plug-in object shuts down.
//
// The settings themselves live in the application settings file (PApplication), the file
// "settings" in this same folder. At each teardown Close removes a stale "LastSession.txt"
// from the folder. Several plug-in objects of one process share the instance; its lock
// makes their calls run one after the other.
#pragma once

#include <mutex>

#include "framework/PString.h"

constexpr const char* kSettingsFolderName = "Settings";
constexpr const char* kSettingsFileName = "settings";
constexpr const char* kLastSessionFileName = "LastSession.txt";

// "<data folder>/Settings", or empty for an empty or null data folder, so that a missing
// data folder never turns into a folder at the file-system root.
PString SettingsFolderIn(const char* dataFolder);
// "<data folder>/Settings/settings", empty likewise.
PString SettingsFilePathIn(const char* dataFolder);

class SettingsFile {
public:
    // The process-wide instance, made by the first call; any thread.
    static SettingsFile* Get();

    SettingsFile() = default; // tests make their own
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Every plug-in unit sets the folder from its data folder when it is built.
    void SetDataFolder(const char* dataFolder); // the folder becomes SettingsFolderIn(...)
    void SetFolder(const char* folder);
    PString Folder() const;

    // Deletes "LastSession.txt" in the folder when it is there; a missing file or an empty
    // folder does nothing. Nothing is reported.
    void Close();

private:
    mutable std::recursive_mutex fLock;
    PString fFolder; // guarded by fLock
};
