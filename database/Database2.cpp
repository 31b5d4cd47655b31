// The database base: its lists, lookups, the base behaviour of the eight virtual operations,
// change listeners, list-view folder nodes, and the path rules that name record files.
//
// The lists only grow (source files, groups, key names), so an index an item holds stays
// valid for the database's life; the one index that is not a list position is the source
// map, which finds a path's entry without walking thousands of paths that share a prefix.
//
// Ownership of items: an item in the list belongs to the database, and its payload to the
// subclass, so items leave only through ForgetItem and RemoveAll, which hand the payload to
// FreePayload first. The base destructor cannot call FreePayload (the subclass is gone by
// then); whatever a subclass left in the list is deleted with its payload pointer cleared.

#include "database/Database2.h"

#include <cstring>
#include <memory>
#include <new>

#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PFile.h"
#include "framework/Status.h"

using namespace database_detail;

// ---- path helpers ----

namespace database_detail {

PString NormalizedPath(const char* path)
{
    PString result;
    result = path; // copies; null gives empty
    result.ReplaceAll("\\", "/");
    int32 length = result.Length();
    while (length > 1 && result.String()[length - 1] == '/')
        length--;
    if (length != result.Length())
        result.SetTo(result.String(), length);
    return result;
}

PString FolderOf(const char* path)
{
    PString folder;
    if (path == nullptr)
        return folder;
    const char* slash = std::strrchr(path, '/');
    if (slash != nullptr)
        folder.SetTo(path, int32(slash - path));
    return folder;
}

PString FileNameOf(const char* path)
{
    PString name;
    if (path == nullptr)
        return name;
    const char* slash = std::strrchr(path, '/');
    name = slash != nullptr ? slash + 1 : path;
    return name;
}

bool FolderBelowBase(const char* base, const char* path, PString& relative)
{
    relative.SetTo(nullptr);
    if (base == nullptr || path == nullptr || *base == '\0')
        return false;
    const size_t baseLength = std::strlen(base);
    if (std::strncmp(path, base, baseLength) != 0)
        return false;
    // A folder, not a mere prefix of a name: "/a/b" is not the base of "/a/bc/x".
    const char* rest = path + baseLength;
    if (base[baseLength - 1] != '/') {
        if (*rest != '/')
            return false;
        rest++;
    }
    if (*rest == '\0')
        return false; // the base itself, not below it
    relative = FolderOf(rest);
    return true;
}

int32 FindExactKey(const PropertyRecord& record, const char* key, PString& value)
{
    const int32 index = record.FindWholeKey(key);
    value = record.ValueAt(index);
    return index;
}

void RemoveWrittenKeys(PropertyRecord* record, std::initializer_list<const char*> keys)
{
    if (record == nullptr)
        return;
    record->RemoveFieldsWhere([&](const char* key) {
        for (const char* written : keys) {
            if (CompareNoCase(key, written) == 0)
                return true;
        }
        return false;
    });
}

PString GroupFromFolderText(const char* folder)
{
    PString group;
    group = folder;
    group.ReplaceAll("/", "\\");
    group.ReplaceAll("^", "/");
    return group;
}

PString FolderForGroup(const char* group)
{
    PString levels;
    levels = group;
    levels.ReplaceAll("/", "^");
    PString folder = ToSafeRelativePath(levels.String());
    folder.ReplaceAll("\\", "/");
    return folder;
}

namespace {

// A level that would be hidden from the scans, or name the folder itself or its parent,
// keeps its look but not its leading dot.
PString WithoutLeadingDot(const PString& level)
{
    if (level.String()[0] != '.')
        return level;
    PString result;
    result = kDotLeader;
    result += level.String() + 1;
    return result;
}

} // namespace

PString FileNameForRecord(const char* name, const char* extension, bool safe)
{
    PString base;
    base = name;
    base.ReplaceAll("/", "^");
    if (safe)
        base = base.ToSafeFileName();
    else
        base.ReplaceAll("\\", "\xE2\xA7\xB9"); // U+29F9, as the safe-name table writes it
    if (base.IsEmpty())
        base = "_";
    PString fileName = WithoutLeadingDot(base);
    if (extension != nullptr && *extension != '\0') {
        fileName += '.';
        fileName += extension;
    }
    return fileName;
}

uint32 ReadLittleEndian32(const uint8* bytes)
{
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
           uint32(bytes[3]) << 24;
}

int32 LoadRecordFile(const char* path, PBuffer& buffer)
{
    // One open: the size is checked on the open file before anything is read.
    return buffer.LoadFile(path, false, kMaxRecordFileBytes);
}

namespace {

uint32 KeyLengthOf(const PropertyRecord::FieldSpan& field)
{
    return field.nameEnd > field.nameStart ? uint32(field.nameEnd - field.nameStart) : 0;
}

} // namespace

void TextTable::Rehash(size_t slots)
{
    std::vector<Slot> old(slots);
    old.swap(fSlots);
    const size_t mask = fSlots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.check == 0)
            continue;
        uint32 length;
        std::memcpy(&length, fBytes.get() + slot.offset, sizeof(length));
        const uint64 hash = Hash(slot.tag, fBytes.get() + slot.offset + sizeof(length), length);
        size_t i = size_t(hash) & mask;
        while (fSlots[i].check != 0)
            i = (i + 1) & mask;
        fSlots[i] = slot;
    }
}

void TextTable::Reserve(size_t count)
{
    size_t slots = fSlots.empty() ? 16 : fSlots.size();
    while (slots / 4 * 3 < count)
        slots *= 2;
    if (slots != fSlots.size())
        Rehash(slots);
}

void TextTable::GrowBytes(size_t length)
{
    const size_t wanted = fUsed + length;
    const size_t room = wanted > 2 * fRoom ? wanted : 2 * fRoom;
    std::unique_ptr<char[]> grown(new char[room]);
    if (fUsed > 0)
        std::memcpy(grown.get(), fBytes.get(), fUsed);
    fBytes = std::move(grown);
    fRoom = room;
}

bool KnownKeys::Repeats(const PropertyRecord& record) const
{
    const int32 count = record.CountFields();
    if (count != lastCount)
        return false;
    if (count == 0)
        return true;
    // The spans are read as the array they are held in (checked: the last one stands where
    // the array puts it), without FieldAt's clamping for every field.
    const PropertyRecord::FieldSpan* fields = &record.FieldAt(0);
    if (&record.FieldAt(count - 1) != fields + (count - 1))
        return false;
    const char* text = record.Text().String();
    const char* last = lastKeys.data();
    const uint32* lengths = lastLengths.data();
    for (int32 i = 0; i < count; i++) {
        const uint32 length = KeyLengthOf(fields[i]);
        if (length != lengths[i] || !SameBytes(last, text + fields[i].nameStart, length))
            return false;
        last += length;
    }
    return true;
}

void KnownKeys::Note(const PropertyRecord& record, int32 groupField)
{
    const char* text = record.Text().String();
    const int32 count = record.CountFields();
    lastKeys.clear();
    lastLengths.clear();
    for (int32 i = 0; i < count; i++) {
        const PropertyRecord::FieldSpan& field = record.FieldAt(i);
        const uint32 length = KeyLengthOf(field);
        lastLengths.push_back(length);
        lastKeys.append(text + field.nameStart, length);
    }
    lastCount = count;
    lastGroupField = groupField;
}

void EnterNewKeyNames(TObjectList<PString*>& keyNames, const PropertyRecord& record,
                      TextTable* met)
{
    const char* text = record.Text().String();
    for (int32 i = 0; i < record.CountFields(); i++) {
        const PropertyRecord::FieldSpan& field = record.FieldAt(i);
        const char* key = text + field.nameStart;
        const int32 length = int32(field.nameEnd) - int32(field.nameStart);
        if (length <= 0 || key[0] == '_')
            continue;
        if (met != nullptr && met->Find(0, key, size_t(length)) != nullptr)
            continue;
        bool found = false;
        for (const PString* name : keyNames) {
            if (name->Length() == length && CompareNoCaseN(name->String(), key, length) == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            auto* copy = new PString;
            copy->SetTo(key, length);
            keyNames.AddItem(copy);
        }
        if (met != nullptr)
            met->Insert(0, key, size_t(length), 0);
    }
}

void EnterKeyNames(TObjectList<PString*>& keyNames, const PropertyRecord& record,
                   KnownKeys* known)
{
    if (known == nullptr) {
        EnterNewKeyNames(keyNames, record, nullptr);
        return;
    }
    // The last record's keys were all entered: the same keys again have nothing to enter.
    if (known->Repeats(record))
        return;
    EnterNewKeyNames(keyNames, record, &known->met);
    known->Note(record, KnownKeys::kGroupFieldUnknown);
}

} // namespace database_detail

PString ToSafeRelativePath(const char* path)
{
    PString result;
    if (path == nullptr)
        return result;
    const char* level = path;
    while (true) {
        const char* end = std::strchr(level, '\\');
        const int32 length = end != nullptr ? int32(end - level) : int32(std::strlen(level));
        if (length > 0) {
            PString text;
            text.SetTo(level, length);
            PString safe = text.ToSafeFileName();
            if (safe.String()[0] == '.') {
                PString dotless;
                dotless = kDotLeader;
                dotless += safe.String() + 1;
                safe = dotless;
            }
            if (!result.IsEmpty())
                result += '\\';
            result += safe;
        }
        if (end == nullptr)
            break;
        level = end + 1;
    }
    return result;
}

// ---- construction ----

Database2::Database2(uint16 flags)
{
    auto* name = new PString;
    *name = "name";
    fKeyNames.AddItem(name);
    fBinarySave = (flags & kLoadBinary) != 0;
}

Database2::~Database2()
{
    for (DatabaseItem* item : fItems) {
        item->payload = nullptr; // the subclass that knew it is gone
        item->Delete();
    }
    fItems.FreeStorage();
    ClearFolderNodes();
    delete fListView;
    fListView = nullptr;
}

// ---- the base of the virtual operations ----

int8 Database2::ReadItem(DatabaseItem* item, PropertyList* reader)
{
    if (item == nullptr || reader == nullptr || reader->Cursor() == nullptr)
        return int8(kRecordDrop);
    // The record ends at the line break or the reader's end limit (LineEnd); fields never run
    // over a control byte, so nothing behind the first CR or LF could belong to it.
    const char* start = reader->Cursor();
    const char* end = reader->LineEnd();
    if (end == nullptr || end < start)
        end = start;
    const int64 length = end - start;
    if (length > PropertyRecord::kMaxTextLength)
        return int8(kRecordDrop); // kept, it would be saved back empty
    if (item->record == nullptr)
        item->NewRecord();
    // The subclass's lookups on this line read the fields just found instead of walking it.
    reader->ParseRecord(*item->record);
    return int8(kRecordKeep);
}

namespace {

// The older "group=/Jazz" names a group below the root: it is written "group=Jazz". Only a
// field whose key is exactly "group" changes; a value that holds the text keeps it.
PString WithoutLeadingGroupSlash(const char* line)
{
    PString result;
    PropertyRecord fields;
    if (!fields.Parse(line)) {
        result = line;                         // longer than any record: left as it is
        return result;
    }
    const char* text = fields.Text().String();
    int32 from = 0;
    for (int32 i = 0; i < fields.CountFields(); i++) {
        const PropertyRecord::FieldSpan& field = fields.FieldAt(i);
        if (field.nameEnd - field.nameStart == 5 &&
            std::memcmp(text + field.nameStart, "group", 5) == 0 && field.HasValue() &&
            field.valueEnd > field.valueStart && text[field.valueStart] == '/' &&
            text[field.valueStart - 1] == '=') {
            result.AppendN(text + from, field.valueStart - from);
            from = field.valueStart + 1;
        }
    }
    result += text + from;
    return result;
}

} // namespace

int8 Database2::WriteItem(DatabaseItem* item, PropertyList* writer)
{
    if (item == nullptr || writer == nullptr || item->record == nullptr)
        return kRecordNotWritten;
    const int32 length = item->record->TextLength();
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(length) + 1]);
    if (!text)
        return kRecordNotWritten;
    char* out = text.get();
    if (!item->record->WriteText(&out, text.get() + length + 1))
        return kRecordNotWritten;
    writer->AppendText(WithoutLeadingGroupSlash(text.get()).String());
    return kRecordNotWritten;
}

int32 Database2::ReadBinaryItem(DatabaseItem* item, PBuffer* reader)
{
    return kRecordDrop;
}

void Database2::WriteBinaryItem(DatabaseItem* item, PBuffer* writer) {}

void Database2::WriteFileHeader(PropertyList* writer)
{
    if (writer != nullptr)
        writer->WriteCommentLine(kLibraryFileHeader);
}

void Database2::FreePayload(DatabaseItem* item) {}

bool Database2::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    return false;
}

// ---- lookups ----

DatabaseItem* Database2::FindItem(const char* name, const char* group, const char* rootFolder) const
{
    if (name == nullptr)
        return nullptr;
    PString wanted;
    if (group != nullptr) {
        wanted.SetTo(group, kMaxGroupCompareLength);
        if (wanted.String()[0] == '\\')
            wanted.SetTo(wanted.String() + 1);
    }
    PString root;
    if (rootFolder != nullptr)
        root = NormalizedPath(rootFolder);
    for (DatabaseItem* item : fItems) {
        if (CompareNoCase(item->name.String(), name) != 0)
            continue;
        if (group == nullptr)
            return item;
        if (std::strcmp(GroupName(item->group), wanted.String()) != 0)
            continue;
        if (rootFolder == nullptr)
            return item;
        PString itemRoot;
        GetItemRootFolder(item, itemRoot);
        if (itemRoot == root)
            return item;
    }
    return nullptr;
}

DatabaseItem* Database2::FindItemInGroup(const char* name, int32 group) const
{
    if (name == nullptr)
        return nullptr;
    for (DatabaseItem* item : fItems) {
        if (item->group == group && item->name == name)
            return item;
    }
    return nullptr;
}

int32 Database2::GetGroupIndex(const char* group)
{
    if (group == nullptr || *group == '\0')
        return -1;
    for (int32 i = 0; i < fGroups.Count(); i++) {
        if (*fGroups.ItemAt(i) == group)
            return i;
    }
    auto* copy = new PString;
    *copy = group;
    fGroups.AddItem(copy);
    return fGroups.Count() - 1;
}

void Database2::GetItemRootFolder(const DatabaseItem* item, PString& out) const
{
    out.SetTo(nullptr);
    if (item == nullptr || item->sourceFile < 0 || item->sourceFile >= fSourceFiles.Count())
        return;
    PString folder = FolderOf(SourcePath(item->sourceFile));
    if (item->recordIndex == -1) {
        // A one-record file lies in a folder per group level: its root is above them. The
        // group is compared in the form StoreItem gives its folders.
        const PString groupFolder = FolderForGroup(GroupName(item->group));
        const int32 folderLength = folder.Length();
        const int32 groupLength = groupFolder.Length();
        if (groupLength > 0 && groupLength < folderLength &&
            folder.EndsWith(groupFolder.String()) &&
            folder.String()[folderLength - groupLength - 1] == '/')
            folder.SetTo(folder.String(), folderLength - groupLength - 1);
    }
    out = folder;
}

void Database2::GetItemRootFolder(const DatabaseItem* item, char* out, int32 outSize) const
{
    if (out == nullptr || outSize <= 0)
        return;
    PString folder;
    GetItemRootFolder(item, folder);
    if (folder.Length() >= outSize) {
        out[0] = '\0'; // a cut path would name another folder
        return;
    }
    std::memcpy(out, folder.String(), size_t(folder.Length()) + 1);
}

void Database2::CollectItemsOfFile(TList<DatabaseItem*>* out, const char* path) const
{
    if (out == nullptr)
        return;
    out->FreeStorage();
    const char* wanted = path != nullptr ? path : "";
    for (DatabaseItem* item : fItems) {
        if (std::strcmp(SourcePath(item->sourceFile), wanted) == 0)
            out->AddItem(item);
    }
}

// ---- items ----

void Database2::AddItem(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    fItems.AddItem(item);
    item->owner = this;
    if (item->record != nullptr)
        EnterKeyNames(fKeyNames, *item->record, nullptr);
}

void Database2::ForgetItem(DatabaseItem* item)
{
    if (item == nullptr || !fLock.TryLock())
        return;
    FreePayload(item);
    fItems.RemoveItem(item);
    item->Delete();
    fLock.Unlock();
}

void Database2::RemoveAll()
{
    if (!fLock.TryLock())
        return;
    for (DatabaseItem* item : fItems) {
        FreePayload(item);
        item->Delete();
    }
    fItems.FreeStorage();
    fLock.Unlock();
}

void Database2::DropItem(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    if (item->payload != nullptr)
        FreePayload(item);
    item->Delete();
}

// ---- change listeners ----

DatabaseChangeListener* Database2::AddChangeListener(DatabaseChangeCallback callback,
                                                     void* userData)
{
    if (callback == nullptr)
        return nullptr;
    auto* listener = new DatabaseChangeListener;
    listener->callback = callback;
    listener->userData = userData;
    fListeners.AddItem(listener);
    return listener;
}

bool Database2::RemoveChangeListener(DatabaseChangeListener* listener)
{
    if (listener == nullptr || !fListeners.HasItem(listener))
        return false;
    fListeners.RemoveItem(listener); // deletes it
    return true;
}

void Database2::NotifyListeners(int32 code)
{
    for (int32 i = 0; i < fListeners.Count(); i++) {
        DatabaseChangeListener* listener = fListeners.ItemAt(i);
        listener->callback(this, listener->userData, code, listener);
    }
}

// ---- the list view and its folders ----

void Database2::AttachListView(DatabaseListView* view)
{
    if (view == fListView)
        return;
    delete fListView;
    fListView = view;
}

int16 Database2::GetFolderNode(const char* path)
{
    if (path == nullptr)
        return 0;
    auto find = [this](const char* wanted) -> DatabaseFolderNode* {
        for (DatabaseFolderNode* node : fFolderNodes) {
            if (node->path == wanted)
                return node;
        }
        return nullptr;
    };
    // The path and its parents, deepest first, up to the first one that has a node; walked
    // without recursion, since a path may hold any number of levels.
    TObjectList<PString*> missing;
    PString current;
    current = path;
    DatabaseFolderNode* existing = nullptr;
    while (true) {
        existing = find(current.String());
        if (existing != nullptr)
            break;
        auto* level = new PString;
        *level = current.String();
        missing.AddItem(level);
        const char* separator = std::strrchr(current.String(), '\\');
        if (separator == nullptr)
            break;
        current.SetTo(current.String(), int32(separator - current.String()));
    }
    if (existing != nullptr)
        existing->useCount++;
    int16 id = existing != nullptr ? existing->id : 0;
    for (int32 i = missing.Count() - 1; i >= 0; i--) {
        auto* node = new DatabaseFolderNode;
        node->path = missing.ItemAt(i)->String();
        node->useCount = 1;
        node->id = ++fNextFolderID;
        if (fExpandMode == 1) {
            node->expanded = 0;
        } else if (fExpandMode == 2) {
            node->expanded = 1;
        } else {
            for (const PString* open : fExpandedFolders) {
                if (*open == node->path) {
                    node->expanded = 1;
                    break;
                }
            }
        }
        fFolderNodes.AddItem(node);
        id = node->id;
    }
    return id;
}

void Database2::ClearFolderNodes()
{
    for (DatabaseFolderNode* node : fFolderNodes)
        delete node;
    fFolderNodes.FreeStorage();
    fNextFolderID = 1;
}

void Database2::RememberExpandedFolders()
{
    fExpandedFolders.MakeEmpty();
    if (fExpandMode != 0)
        return;
    for (const DatabaseFolderNode* node : fFolderNodes) {
        if (node->expanded != 0) {
            auto* path = new PString;
            *path = node->path.String();
            fExpandedFolders.AddItem(path);
        }
    }
}

// ---- state ----

const char* Database2::GroupName(int32 index) const
{
    const PString* name = fGroups.ItemAt(index);
    return name != nullptr ? name->String() : "";
}

const char* Database2::SourcePath(int32 index) const
{
    const PString* path = fSourceFiles.ItemAt(index);
    return path != nullptr ? path->String() : "";
}

int32 Database2::AddSourceFile(const char* path)
{
    const PString normalized = NormalizedPath(path);
    const std::string key(normalized.String());
    const auto found = fSourceIndex.find(key);
    if (found != fSourceIndex.end())
        return found->second;
    auto* copy = new PString;
    *copy = normalized.String();
    fSourceFiles.AddItem(copy);
    const int32 index = fSourceFiles.Count() - 1;
    fSourceIndex.emplace(key, index);
    return index;
}

void Database2::SortKeyNames()
{
    fKeyNames.StableSort([](const PString* a, const PString* b) {
        return CompareNoCase(a->String(), b->String()) < 0;
    });
}

void Database2::SetExtension(const char* extension)
{
    fExtension = extension;
}

void Database2::SetHome(const char* path, bool isLibraryFile)
{
    fHomePath = NormalizedPath(path);
    fHomeIsLibraryFile = isLibraryFile;
}
