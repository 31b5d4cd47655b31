// Database2.h — the base of every record database: the item list, the lists of files, groups
// and key names, the home that receives new records, loading, saving and deleting.
//
// A subclass builds the base with its load flags, sets its extension and home, and replaces
// the virtual operations through which records become payloads and back. Its destructor
// calls SaveModified and then RemoveAll, so that every payload goes through FreePayload
// while the subclass still exists; the base destructor only deletes what is left.
//
// Paths. Files are named with '/' between folders; a '\' a caller passes is taken as '/'.
// Group paths keep '\' between their levels, and a '/' inside a level is written '^' in
// the folder and file names the database makes.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "framework/PLooperLock.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class Database2;
class DatabaseItem;
class PBuffer;
class PropertyList;

// A folder of the list view's tree, kept by the database; levels of `path` are separated by
// '\'. Ids are given from 2 upward after each reset of the counter to 1.
struct DatabaseFolderNode {
    PString path;
    int32 useCount = 0;
    int16 id = 0;
    uint8 expanded = 0;
};

// What the database asks of an attached list view. The database owns the one attached.
class DatabaseListView {
public:
    virtual ~DatabaseListView() = default;
    virtual void Regroup() = 0;    // again with its current group template
    virtual void Regenerate() = 0; // rebuilds the rows
};

// Change listeners. Codes: kDatabaseItemStored after StoreItem, kDatabaseItemDeleted after
// DeleteItem. The callback gets the listener record it was registered with.
struct DatabaseChangeListener;
using DatabaseChangeCallback = void (*)(Database2* database, void* userData, int32 code,
                                        DatabaseChangeListener* listener);
struct DatabaseChangeListener {
    void* userData = nullptr;
    DatabaseChangeCallback callback = nullptr;
};
constexpr int32 kDatabaseItemStored = 0;
constexpr int32 kDatabaseItemDeleted = 1;

// Load flags, given to the constructor and to every load operation.
constexpr uint16 kLoadAllAsOneRecordFiles = 0x10; // every file found is one record
constexpr uint16 kLoadGroupFromRecord = 0x40;     // never the folder's group; the record's
constexpr uint16 kLoadWithoutReader = 0x80;       // one-record files are not opened
constexpr uint16 kLoadBinary = 0x100;             // binary records, read and saved
constexpr uint16 kLoadNamesOnly = 0x200;          // one-record files, content not read

// Results of ReadItem and ReadBinaryItem; WriteItem's refusal.
constexpr int32 kRecordKeep = 0;
constexpr int32 kRecordStop = -1;        // drop it and stop reading this file
constexpr int32 kRecordDrop = -2;        // drop it and read on
constexpr int8 kRecordNotWritten = -100; // this file is not written

// The comment line (behind its '#') the base writes at the top of its text files.
constexpr const char* kLibraryFileHeader =
    "This is a library file. Feel free to edit it in a text editor as long as you know what "
    "you are doing.";

// The first 32-bit little-endian word of a binary record stream: the bytes "QVBN", and the
// same bytes in reverse order, which readers accept as well.
constexpr uint32 kBinaryStreamTag = 0x4E425651;
constexpr uint32 kBinaryStreamTagReversed = 0x5156424E;

// Folder scans read files this many folder levels below the top folder, and no deeper.
constexpr int32 kMaxScanDepth = 12;
// The buffer GetProperty callers pass, and the group length FindItem compares.
constexpr int32 kPropertyBufferSize = 1024;
constexpr int32 kMaxGroupCompareLength = 1023;

// The path with the characters a file name cannot hold replaced by look-alikes (as
// PString::ToSafeFileName does), '\' kept as the separator of its levels. On top of that,
// so that no level can climb out of or hide inside the database folder, empty levels are
// dropped and a level's leading '.' becomes U+2024 (one dot leader).
PString ToSafeRelativePath(const char* path);

class Database2 {
public:
    // Empty lists, the key list ["name"], a new lock; binary save when flags hold 0x100.
    explicit Database2(uint16 flags);
    Database2(const Database2&) = delete;
    Database2& operator=(const Database2&) = delete;

    // The eight operations a subclass replaces. Virtual functions keep this order.
    // Deletes every item left without FreePayload (subclasses have emptied the list), the
    // folder nodes and the attached list view.
    virtual ~Database2();
    // One record from the reader's current line into the item's record; without a reader -2.
    // The base keeps every line (0) but one too long for a record (-2).
    virtual int8 ReadItem(DatabaseItem* item, PropertyList* reader);
    // Appends the item's record fields to the writer's current line, "group=/" as "group=".
    // The base returns -100 (this file is not written), also without a record; subclasses
    // write their own keys, call it for the rest and return 0.
    virtual int8 WriteItem(DatabaseItem* item, PropertyList* writer);
    // One binary record at the reader's position: fills the item and steps past it. 0 keep,
    // -2 drop and read on, -1 drop and stop. The base returns -2.
    virtual int32 ReadBinaryItem(DatabaseItem* item, PBuffer* reader);
    virtual void WriteBinaryItem(DatabaseItem* item, PBuffer* writer); // base: nothing
    virtual void WriteFileHeader(PropertyList* writer); // base: '#' and kLibraryFileHeader
    virtual void FreePayload(DatabaseItem* item);       // base: nothing
    // A property computed from the payload, written into out (outSize bytes, NUL included):
    // true when out holds one. The base returns false.
    virtual bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize);

    // Lookups; none takes the lock.
    // The first item whose name equals `name` ignoring ASCII case and, when given, whose group
    // equals `group` exactly (a leading '\' skipped, the first 1023 bytes compared) and whose
    // root folder equals `rootFolder`. Null when none does.
    DatabaseItem* FindItem(const char* name, const char* group = nullptr,
                           const char* rootFolder = nullptr) const;
    DatabaseItem* FindItemInGroup(const char* name, int32 group) const; // exact name
    // The index of the group, appended when new; -1 for a null or empty name.
    int32 GetGroupIndex(const char* group);
    // The folder a record's home would have been: its file's folder, less the group's
    // folders for a one-record file stored below its group. "" without a source file.
    void GetItemRootFolder(const DatabaseItem* item, PString& out) const;
    // The same into `outSize` bytes; "" when it does not fit.
    void GetItemRootFolder(const DatabaseItem* item, char* out, int32 outSize) const;
    // Empties `out`, then appends every item whose source path equals `path`, in item order.
    void CollectItemsOfFile(TList<DatabaseItem*>* out, const char* path) const;

    // Items. AddItem takes the item over and enters its record's key names.
    void AddItem(DatabaseItem* item);
    // Frees the payload, takes the item out of the list and deletes it (also one that was not
    // in the list). Nothing at all when the lock is refused.
    void ForgetItem(DatabaseItem* item);
    // Frees every payload and deletes every item; files, groups and key names stay. Nothing
    // when the lock is refused.
    void RemoveAll();

    // Loading (DatabaseLoading.cpp, BinaryRecords.cpp). Base null: the home path serves.
    // Scans `folder` and its sub-folders for `wildcard`, then sorts the key names.
    void LoadFolder(const char* folder, const char* wildcard, uint16 flags);
    void ScanFolder(const char* base, const char* folder, const char* wildcard, uint16 flags,
                    int32 depth);
    int32 LoadSingleRecordFile(const char* base, const char* path, uint16 flags); // 0 / -1
    // 0 when read to its end; -1 when it could not be opened or a record stopped it (the
    // records read before stay).
    int32 LoadMultiRecordFile(const char* base, const char* path, uint16 flags);
    // 0 when read to its end; -1 when missing, damaged or stopped by a record; a file that is
    // no binary record file goes to LoadSingleRecordFile, whose result it returns.
    int32 LoadBinaryLibraryFile(const char* base, const char* path, uint16 flags);

    // Saving and deleting (DatabaseSaving.cpp); none but DeleteItem takes the lock.
    // Takes the item over, places it in the home (replacing an item of the same name, group
    // and root folder), tells the list view and the listeners, and saves. The caller has set
    // name, payload and flags (normally kItemModified). kOK, or kFailed when a file could not
    // be written (the item stays in the database, still modified).
    int32 StoreItem(DatabaseItem* item, const char* group, bool flat);
    // Removes the item and retires its file (renamed to '.' + its name) or marks the file's
    // other records for rewriting. Null does nothing; kFailed when the lock is refused (the
    // item then stays) or the file could not be retired.
    int32 DeleteItem(DatabaseItem* item);
    // Rewrites every file that holds a modified record. A file is replaced only once it has
    // been written in full, and its records stay modified until then; a file whose records
    // cannot all be written (the base WriteItem) is left as it was while the others are
    // saved. kOK, or kFailed when any file was not written.
    int32 SaveModified();

    // Change listeners. The system registers none; the records live until removed.
    DatabaseChangeListener* AddChangeListener(DatabaseChangeCallback callback, void* userData);
    bool RemoveChangeListener(DatabaseChangeListener* listener);
    void NotifyListeners(int32 code);

    // The list view and its folders.
    void AttachListView(DatabaseListView* view); // takes ownership; deletes the one before
    DatabaseListView* ListView() const { return fListView; }
    // The id of the folder node for `path`, made (with its parents) when new; 0 for null.
    int16 GetFolderNode(const char* path);
    void ClearFolderNodes();        // the counter back to 1
    void RememberExpandedFolders(); // with expand mode 0, the open folders' paths
    TList<DatabaseFolderNode*>& FolderNodes() { return fFolderNodes; }
    TObjectList<PString*>& ExpandedFolders() { return fExpandedFolders; }
    int32 ExpandMode() const { return fExpandMode; }
    void SetExpandMode(int32 mode) { fExpandMode = mode; }

    // State.
    const TList<DatabaseItem*>& Items() const { return fItems; }
    TList<DatabaseItem*>& Items() { return fItems; } // the list view re-sorts it
    int32 CountItems() const { return fItems.Count(); }
    DatabaseItem* ItemAt(int32 index) const { return fItems.ItemAt(index); }
    const char* GroupName(int32 index) const; // "" for -1 or beyond the list
    int32 CountGroups() const { return fGroups.Count(); }
    const char* SourcePath(int32 index) const; // "" for -1 or beyond the list
    int32 CountSourceFiles() const { return fSourceFiles.Count(); }
    int32 AddSourceFile(const char* path); // its index; an equal entry is reused
    const TObjectList<PString*>& KeyNames() const { return fKeyNames; }
    void SortKeyNames(); // ignoring ASCII case
    const PString& Extension() const { return fExtension; }
    void SetExtension(const char* extension); // without the dot
    const PString& HomePath() const { return fHomePath; }
    bool IsHomeLibraryFile() const { return fHomeIsLibraryFile; }
    void SetHome(const char* path, bool isLibraryFile);
    bool IsBinarySave() const { return fBinarySave; }
    void SetBinarySave(bool binary) { fBinarySave = binary; }
    uint8 FileFlag() const { return fFileFlag; } // a per-file mark for subclasses
    void SetFileFlag(uint8 flag) { fFileFlag = flag; }
    PLooperLock& Lock() { return fLock; }

private:
    struct FileLoad;

    // Loading helpers (DatabaseLoading.cpp). BeginFileLoad: false for a missing file (one the
    // scan has just read, `alreadyRead`, is not looked for again); otherwise the home, binary
    // save, source file and extension are taken from the file.
    bool BeginFileLoad(const char* base, const char* path, uint16 flags, bool libraryFile,
                       FileLoad* load, bool alreadyRead = false);
    // True when the record names its group ("group2", or "group" then renamed "group2");
    // *group is then its index, -1 for an empty one.
    bool GroupFromRecord(DatabaseItem* item, int32* group);
    void RebuildRecordText(DatabaseItem* item) const;
    void DropItem(DatabaseItem* item); // frees the payload, deletes; not in the list
    // Library files: remembers the records the file already gave (from an earlier load), then
    // adds the item unless the file gave one of that name and group (false: it was dropped).
    void RememberRecordsOfFile(FileLoad* load) const;
    bool AddLibraryRecord(DatabaseItem* item, FileLoad* load);
    // The same for the text reader, which gives the record its group on the way: the
    // record's own, else `folderGroup`.
    bool AddTextLibraryRecord(DatabaseItem* item, FileLoad* load, const char* folderGroup,
                              size_t folderGroupLength);
    // One folder of a scan; `ancestors` holds the resolved paths of the folders above it, so
    // that a link back up the tree is not entered again.
    void ScanFolderLevel(const char* base, const char* folder, const char* wildcard, uint16 flags,
                         int32 depth, std::vector<std::string>& ancestors);
    // The two text readers on a file the scan has read already (it reads each file once):
    // its bytes, or its text opened with the cursor on the first record. Null: the reader
    // reads the file itself.
    int32 LoadSingleRecordBytes(const char* base, const char* path, uint16 flags,
                                const PBuffer* bytes);
    int32 LoadMultiRecordList(const char* base, const char* path, uint16 flags,
                              PropertyList* opened);

    // Saving helpers (DatabaseSaving.cpp).
    int32 WriteFileOf(int32 sourceFile, const TList<DatabaseItem*>& items);
    int32 WriteTextFile(const char* path, const TList<DatabaseItem*>& items);
    int32 WriteBinaryFile(const char* path, const TList<DatabaseItem*>& items);
    int32 RetireFile(const char* path);

    uint8 fFileFlag = 0;
    int32 fExpandMode = 0;                               // 0 remembered, 1 collapsed, 2 expanded
    TObjectList<PString*> fSourceFiles;                  // owns; only appended to
    std::unordered_map<std::string, int32> fSourceIndex; // path -> index in fSourceFiles
    TList<DatabaseFolderNode*> fFolderNodes;             // owned; deleted by ClearFolderNodes
    TObjectList<PString*> fGroups;                       // owns; only appended to
    TList<DatabaseItem*> fItems;                     // owned; deleted through ForgetItem/RemoveAll
    TObjectList<PString*> fKeyNames;                 // owns; each once regardless of ASCII case
    TObjectList<DatabaseChangeListener*> fListeners; // owns its records
    DatabaseListView* fListView = nullptr;           // owned
    TObjectList<PString*> fExpandedFolders;          // owns
    int16 fNextFolderID = 1;
    PString fExtension;
    PString fHomePath; // a folder, or the library file's full path
    bool fHomeIsLibraryFile = false;
    bool fBinarySave = false;
    PLooperLock fLock;
};
