// GenericPresetDB.h — a folder of named presets of one kind: one file per preset, holding
// exactly the bytes its owner saved.
//
// The store never looks inside the bytes. A preset file is named after the preset (made safe
// for file names, see PresetFileName) with '.' and the store's extension; presets of a
// non-empty group live in a sub-folder of that name, which Open does not read back. Every
// call runs on the window looper thread of the editor that owns the store.
#pragma once

#include <functional>

#include "framework/PBuffer.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

// One preset. The store creates, owns and deletes them.
struct GenericPreset {
    PString group; // empty for every preset read from a file
    PString name;  // as shown in the menu
    PBuffer data;  // the preset's bytes, ready to be read: position 0, Size() bytes
};

// What the preset menu hands back to its owner. Load answers whether the preset was taken
// (the menu then closes); save fills the empty buffer it is given (written from position 0).
using PresetLoadCallback = std::function<bool(const PString& group, const PString& name)>;
using PresetSaveCallback = std::function<void(const PString& group, PBuffer& data)>;

// Preset files larger than this are not taken into memory: they become presets with empty
// data, as unreadable files do, and the owner's load callback reports them.
constexpr int64 kMaxPresetFileBytes = 64 * 1024 * 1024;

class GenericPresetDB {
public:
    // Empty texts and list, then Open(folder, extension).
    GenericPresetDB(const char* folder, const char* extension);
    GenericPresetDB(const GenericPresetDB&) = delete;
    GenericPresetDB& operator=(const GenericPresetDB&) = delete;
    ~GenericPresetDB(); // deletes every preset, the removed ones too

    // Sets the folder ('\' taken as '/') and extension (without its dot) and reads every "*.<extension>" file
    // directly in the folder, in listing order; names starting with '.' are passed over.
    void Open(const char* folder, const char* extension);
    // Reads one file into the list: the preset of the empty group named after the file is
    // made or replaced. A file that cannot be read (or is too large) gives empty data.
    void LoadPresetFile(const char* path);

    // Makes or replaces the preset of that group and name; its data takes over the bytes
    // written to `data` (0 .. Position()-1), leaving `data` empty. Then writes its file,
    // replacing an older one only once the new one is complete. kOK when the file was
    // written; kFailed otherwise, the preset staying in the list with its new data. An empty
    // name is refused (kFailed, nothing changed): its file would be hidden and never read
    // back. So is a group that leaves no folder name once made safe.
    int32 SavePreset(const PString& group, const PString& name, PBuffer& data);
    // "Save as": a new empty buffer goes to `save`, then SavePreset under `name`. The result
    // of SavePreset; when it failed and `failedPath` is given, it receives the file's path so
    // that the caller can tell the user which file could not be written.
    int32 SaveNewPreset(const PString& group, const PString& name, const PresetSaveCallback& save,
                        PString* failedPath = nullptr);
    // Removes every preset of that group and name (exact) and deletes its file; nothing is
    // reported when there is none. A removed preset stays valid until the store is deleted,
    // for the menu rows that still point at it.
    void DeletePreset(const PString& group, const PString& name);

    // The presets to show for `group`: those of that group and those of the empty group, in
    // ascending byte order of their names (equal names keep their list order). Borrowed.
    TList<GenericPreset*> GetPresets(const PString& group) const;
    // The preset of that group and name (exact), or null.
    GenericPreset* FindPreset(const PString& group, const PString& name) const;

    // The folder that holds the files of `group` ('/' separators), and the full path of a
    // preset's file: "" for a name or group that SavePreset refuses.
    PString GroupFolder(const PString& group) const;
    PString PresetFilePath(const PString& group, const PString& name) const;

    // State.
    const PString& Folder() const { return fFolder; }
    const PString& Extension() const { return fExtension; }
    const TList<GenericPreset*>& Presets() const { return fPresets; } // in read or save order

private:
    PString fFolder;
    PString fExtension;
    TList<GenericPreset*> fPresets;        // owned
    TList<GenericPreset*> fRemovedPresets; // owned; kept alive for menu rows
};

// The preset name a file path stands for: the path's last level ('/' or '\' before it),
// turned back from its safe form, less the last (extension length + 1) characters (all of
// it when shorter).
PString PresetNameFromPath(const char* path, const char* extension);
// The file name (without folder and extension) a preset name is saved under: the name made
// safe for file names, a leading '.' written as U+2024 (one dot leader) so that the file is
// never hidden. "" for an empty name.
PString PresetFileName(const PString& name);
