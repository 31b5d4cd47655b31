// Loading a database from its folder: the scan, the choice of reader for each file, the
// one-record reader and the text library reader, and where a record's group comes from.
//
// Every file is outside input. The readers hold the whole file in memory with a closing NUL
// (PropertyList, or a PBuffer loaded with a terminator), parse each record into a fresh item,
// and add the item only once the subclass has accepted it, so a damaged file can only fail
// to add records: it never changes one already loaded. A file that stops half way keeps the
// records it gave before the fault, as the records of any file stand on their own.
//
// The scan reads each text file once: the bytes that show how many records it holds go on to
// the one-record reader, or the text already unpacked to the library reader.
//
// The scan lists folders sorted by name (PFile's listing), so records, groups and source
// files come in the same order on every machine. It goes kMaxScanDepth levels deep at most
// and never enters, through a link, a folder it is already inside: links that loop back
// cannot make it read the same tree over and over.

#include <stdlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PFile.h"
#include "framework/Status.h"

using namespace database_detail;

namespace {

// Takes the lock when it can; a refused lock (another thread tears the database down) is
// not waited for, the work goes on without it.
class LockIfPossible {
public:
    explicit LockIfPossible(PLooperLock& lock) : fLock(lock), fHeld(lock.TryLock()) {}
    ~LockIfPossible()
    {
        if (fHeld)
            fLock.Unlock();
    }
    LockIfPossible(const LockIfPossible&) = delete;
    LockIfPossible& operator=(const LockIfPossible&) = delete;

private:
    PLooperLock& fLock;
    bool fHeld;
};

bool StartsWithMidiPrefix(const char* fileName)
{
    return std::strncmp(fileName, kMidiPrefix, std::strlen(kMidiPrefix)) == 0;
}

// Counts the record lines of a text reader's file, up to two: comment lines and empty
// lines never count.
int32 CountRecordLines(PropertyList& reader)
{
    int32 count = 0;
    while (count < 2) {
        const char* line = reader.Cursor();
        if (line == nullptr || *line == '\0')
            break;
        if (*line != '\r' && *line != '\n' && *line != '#')
            count++;
        if (reader.NextLine() != kOK)
            break;
    }
    return count;
}

// The folder with every link resolved (the path as given when that fails).
std::string ResolvedPath(const char* path)
{
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return path;
    std::string result = resolved;
    free(resolved);
    return result;
}

bool IsBinaryStreamTag(uint32 word)
{
    return word == kBinaryStreamTag || word == kBinaryStreamTagReversed;
}

uint32 FirstWord(const PBuffer& buffer)
{
    return buffer.Size() >= 4 ? ReadLittleEndian32(buffer.Data()) : 0;
}

} // namespace

// ---- shared steps of every loader ----

int32 LibraryGroups::IndexOf(Database2& database, const char* text, size_t length)
{
    if (length == fLastLength && fLastIndex != kNone && SameBytes(text, fLast, length))
        return fLastIndex;
    int32 index;
    if (const int32* known = fTable.Find(0, text, length)) {
        index = *known;
    } else {
        PString group;
        group.SetTo(text, int32(length));
        index = database.GetGroupIndex(group.String());
        fTable.Insert(0, text, length, index);
    }
    if (length <= sizeof(fLast)) {
        MoveBytes(fLast, text, length);
        fLastLength = length;
        fLastIndex = index;
    } else {
        fLastIndex = kNone;
    }
    return index;
}

bool Database2::BeginFileLoad(const char* base, const char* path, uint16 flags, bool libraryFile,
                              FileLoad* load, bool alreadyRead)
{
    if (path == nullptr || (!alreadyRead && !PFile::Exists(path)))
        return false;
    load->path = NormalizedPath(path);
    if (base != nullptr && fHomePath.IsEmpty())
        SetHome(libraryFile ? load->path.String() : base, libraryFile);
    load->base = NormalizedPath(base != nullptr ? base : fHomePath.String());
    if (flags & kLoadBinary)
        fBinarySave = true;
    load->sourceIndex = AddSourceFile(load->path.String());
    load->fileName = FileNameOf(load->path.String());

    const char* name = load->fileName.String();
    if (StartsWithMidiPrefix(name))
        name += std::strlen(kMidiPrefix);
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr && dot[1] != '\0')
        SetExtension(dot + 1);

    load->belowBase =
        FolderBelowBase(load->base.String(), load->path.String(), load->relativeFolder);
    return true;
}

namespace {

// GetGroupIndex through the load's table (null: straight).
int32 GroupIndexOf(Database2& database, const char* text, size_t length, LibraryGroups* groups)
{
    if (groups != nullptr)
        return groups->IndexOf(database, text, length);
    PString group;
    group.SetTo(text, int32(length));
    return database.GetGroupIndex(group.String());
}

// The text of a record's group field, read in place ("" without a value).
void GroupFieldText(const PropertyRecord& record, int32 index, const char** text, size_t* length)
{
    const PropertyRecord::FieldSpan& field = record.FieldAt(index);
    *text = field.HasValue() ? record.Text().String() + field.valueStart : "";
    *length = field.HasValue() ? size_t(field.valueEnd - field.valueStart) : 0;
}

// Database2::GroupFromRecord, looking the group up through `groups` (may be null). *field
// (may be null) receives where the unchanged record names its group: the "group2" field, or
// KnownKeys::kNoGroupField when it names none; kGroupFieldUnknown once the older key has
// been renamed.
bool RecordGroup(Database2& database, DatabaseItem* item, int32* group, LibraryGroups* groups,
                 int32* field = nullptr)
{
    *group = -1;
    int32 found = KnownKeys::kNoGroupField;
    if (field == nullptr)
        field = &found;
    *field = KnownKeys::kNoGroupField;
    if (item->record == nullptr)
        return false;
    PropertyRecord& record = *item->record;
    const int32 newer = record.FindWholeKey("group2");
    if (newer >= 0) {
        // Read in place: the value is copied only for a group not met before.
        const char* value;
        size_t length;
        GroupFieldText(record, newer, &value, &length);
        *group = GroupIndexOf(database, value, length, groups);
        *field = newer;
        return true;
    }
    PString value;
    const int32 older = FindExactKey(record, "group", value);
    if (older < 0)
        return false;
    *field = KnownKeys::kGroupFieldUnknown;
    const PString converted = GroupFromFolderText(value.String());
    // The older key becomes "group2": in its place where the record's prefix lookups reach
    // exactly it, else at the end ("group1" before it, or a "group2x" anywhere).
    if (record.FindKey("group") == older && record.FindKey("group2") < 0) {
        record.Replace("group", "group2", converted.String());
    } else {
        record.RemoveFieldsWhere([](const char* key) { return CompareNoCase(key, "group") == 0; });
        record.AppendField("group2", converted.String());
    }
    *group = GroupIndexOf(database, converted.String(), size_t(converted.Length()), groups);
    return true;
}

// How many records a text may hold, for the tables' reserve: its line breaks and two, to a
// bound (a file of empty lines must not reserve much). One pass, 16 bytes at a time.
size_t LineBound(const char* p, const char* end, size_t bound)
{
    if (p == nullptr)
        return 1;
    size_t lines = 2;
#if defined(__SSE2__)
    const __m128i breaks = _mm_set1_epi8('\n');
    while (end - p >= 16 && lines < bound) {
        // Up to 255 blocks are counted in the byte lanes, then the lanes are summed.
        __m128i counts = _mm_setzero_si128();
        for (int32 blocks = 0; blocks < 255 && end - p >= 16; blocks++, p += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(block, breaks));
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        lines += size_t(_mm_cvtsi128_si32(sums)) + size_t(_mm_extract_epi16(sums, 4));
    }
#endif
    for (; p < end && lines < bound; p++)
        lines += *p == '\n' ? 1 : 0;
    return lines < bound ? lines : bound;
}

} // namespace

// The group keys are matched by their whole names (ASCII case ignored), not by the record's
// prefix lookup: "group" would otherwise take a "group1" that comes first, and a record whose
// empty "group2" put it in no group would come back, once its writer left that key out, in
// the group its "group1" names. The writers take out exactly these keys too.
bool Database2::GroupFromRecord(DatabaseItem* item, int32* group)
{
    return RecordGroup(*this, item, group, nullptr);
}

// A record in written form comes out of the rebuild as it went in, so it needs no test first.
void Database2::RebuildRecordText(DatabaseItem* item) const
{
    if (item->record != nullptr)
        item->record->Rebuild();
}

void Database2::RememberRecordsOfFile(FileLoad* load) const
{
    for (const DatabaseItem* item : fItems) {
        if (item->sourceFile == load->sourceIndex)
            load->seen.Insert(item->group, item->name.String(), size_t(item->name.Length()), 0);
    }
}

bool Database2::AddLibraryRecord(DatabaseItem* item, FileLoad* load)
{
    if (!load->seen.Insert(item->group, item->name.String(), size_t(item->name.Length()), 0)) {
        DropItem(item);
        return false;
    }
    fItems.AddItem(item);
    item->owner = this;
    if (item->record != nullptr)
        EnterKeyNames(fKeyNames, *item->record, &load->knownKeys);
    return true;
}

// The text reader's AddLibraryRecord. A record with the keys of the last one entered, whose
// group stood in a field found the general way, names its group in the same field and has
// no key to enter: it skips the look-ups that depend on its keys alone.
bool Database2::AddTextLibraryRecord(DatabaseItem* item, FileLoad* load, const char* folderGroup,
                                     size_t folderGroupLength)
{
    KnownKeys& known = load->knownKeys;
    PropertyRecord* record = item->record;
    const bool repeats = record != nullptr &&
                         known.lastGroupField != KnownKeys::kGroupFieldUnknown &&
                         known.Repeats(*record);
    int32 groupField = KnownKeys::kGroupFieldUnknown;
    if (repeats && known.lastGroupField >= 0) {
        const char* value;
        size_t length;
        GroupFieldText(*record, known.lastGroupField, &value, &length);
        item->group = load->groups.IndexOf(*this, value, length);
    } else if (repeats ||
               !RecordGroup(*this, item, &item->group, &load->groups, &groupField)) {
        item->group = load->groups.IndexOf(*this, folderGroup, folderGroupLength);
    }
    if (!load->seen.Insert(item->group, item->name.String(), size_t(item->name.Length()), 0)) {
        DropItem(item);
        return false;
    }
    fItems.AddItem(item);
    item->owner = this;
    if (record != nullptr && !repeats) {
        EnterNewKeyNames(fKeyNames, *record, &known.met);
        known.Note(*record, groupField);
    }
    return true;
}

// ---- the scan ----

void Database2::LoadFolder(const char* folder, const char* wildcard, uint16 flags)
{
    ScanFolder(folder, folder, wildcard, flags, 0);
    SortKeyNames();
}

void Database2::ScanFolder(const char* base, const char* folder, const char* wildcard, uint16 flags,
                           int32 depth)
{
    std::vector<std::string> ancestors;
    ScanFolderLevel(base, folder, wildcard, flags, depth, ancestors);
}

void Database2::ScanFolderLevel(const char* base, const char* folder, const char* wildcard,
                                uint16 flags, int32 depth, std::vector<std::string>& ancestors)
{
    if (folder == nullptr || *folder == '\0')
        return;
    PString folderPath = NormalizedPath(folder);
    PFile listing(folderPath.String(), kFileModeRead);
    if (!listing.IsFolder())
        return;
    // Links are followed, as folders. One that leads back to a folder above would have the
    // scan read that part of the tree again at every level down to the depth limit, as many
    // times over as there are such links: it is skipped.
    const std::string resolved = ResolvedPath(folderPath.String());
    if (std::find(ancestors.begin(), ancestors.end(), resolved) != ancestors.end())
        return;
    if (!folderPath.EndsWith("/"))
        folderPath += '/';

    // The listing is a snapshot; reading a file in between changes nothing in it, but the
    // paths are taken first all the same so that no reader runs while it is open.
    char name[kMaxFileNameLength + 1];
    bool isFolder = false;
    TObjectList<PString*> files;
    TObjectList<PString*> folders;
    for (int32 found = listing.FindFirstEntry(name, wildcard, &isFolder); found == kOK;
         found = listing.FindNextEntry(name, &isFolder)) {
        if (isFolder || name[0] == '.')
            continue;
        auto* path = new PString;
        *path = folderPath + name;
        files.AddItem(path);
    }
    if (depth < kMaxScanDepth) {
        for (int32 found = listing.FindFirstEntry(name, nullptr, &isFolder); found == kOK;
             found = listing.FindNextEntry(name, &isFolder)) {
            if (!isFolder || name[0] == '.')
                continue;
            auto* path = new PString;
            *path = folderPath + name;
            folders.AddItem(path);
        }
    }
    listing.Close();

    for (const PString* file : files) {
        const char* path = file->String();
        if ((flags & kLoadBinary) && !(flags & kLoadNamesOnly)) {
            LoadBinaryLibraryFile(base, path, flags);
        } else if (flags & (kLoadAllAsOneRecordFiles | kLoadBinary | kLoadNamesOnly)) {
            LoadSingleRecordFile(base, path, flags);
        } else {
            // Read once: counting the record lines picks the reader, which goes on with the
            // bytes (one record) or the text already unpacked (a library).
            PBuffer bytes;
            PropertyList text;
            if (LoadRecordFile(path, bytes) != kOK ||
                text.OpenBytes(bytes.Data(), bytes.Size()) != kOK)
                continue;
            char* firstRecord = text.Cursor();
            const int32 lines = CountRecordLines(text);
            if (lines == 1) {
                text.Close();
                LoadSingleRecordBytes(base, path, flags, &bytes);
            } else if (lines > 1) {
                text.SetCursor(firstRecord);
                LoadMultiRecordList(base, path, flags, &text);
            }
        }
    }
    ancestors.push_back(resolved);
    for (const PString* subfolder : folders)
        ScanFolderLevel(base, subfolder->String(), wildcard, flags, depth + 1, ancestors);
    ancestors.pop_back();
}

// ---- one record per file ----

int32 Database2::LoadSingleRecordFile(const char* base, const char* path, uint16 flags)
{
    return LoadSingleRecordBytes(base, path, flags, nullptr);
}

int32 Database2::LoadSingleRecordBytes(const char* base, const char* path, uint16 flags,
                                       const PBuffer* bytes)
{
    LockIfPossible lock(fLock);
    FileLoad load;
    if (!BeginFileLoad(base, path, flags, false, &load, bytes != nullptr))
        return kFailed;

    auto* item = new DatabaseItem;
    item->sourceFile = load.sourceIndex;
    if (!(flags & kLoadGroupFromRecord) && load.belowBase) {
        const PString group = GroupFromFolderText(load.relativeFolder.String()).FromSafeFileName();
        item->group = GetGroupIndex(group.String());
    }
    const char* name = load.fileName.String();
    if (StartsWithMidiPrefix(name))
        name += std::strlen(kMidiPrefix);
    const char* dot = std::strrchr(name, '.');
    item->name.SetTo(name, dot != nullptr ? int32(dot - name) : -1);
    item->recordIndex = -1;

    int32 result = kRecordKeep;
    if (flags & kLoadWithoutReader) {
        result = ReadItem(item, nullptr);
    } else if (!(flags & kLoadNamesOnly)) {
        PBuffer read;
        if (bytes == nullptr && LoadRecordFile(load.path.String(), read) != kOK) {
            result = kRecordDrop;
        } else {
            PBuffer view;
            if (bytes != nullptr)
                view.SetView(bytes->Data(), bytes->Size());
            PBuffer& file = bytes != nullptr ? view : read;
            PBuffer unpacked;
            PBuffer* data = &file;
            if (FirstWord(file) == kRecordContainerTag) {
                // A container that does not unpack holds nothing usable: reading its packed
                // bytes as text would make a record of noise.
                if (unpacked.Decompress(file, false) != kOK)
                    result = kRecordStop;
                data = &unpacked;
            }
            if (result != kRecordKeep) {
                // refused above
            } else if (IsBinaryStreamTag(FirstWord(*data))) {
                data->SetPosition(4);
                result = ReadBinaryItem(item, data);
            } else {
                // The reader needs the NUL that ends the text inside its range; whatever the
                // bytes hold, one is put behind them.
                std::vector<char> text(size_t(data->Size()) + 1, '\0');
                if (data->Size() > 0)
                    std::memcpy(text.data(), data->Data(), size_t(data->Size()));
                PropertyList reader;
                if (reader.OpenMemory(text.data(), text.data() + text.size()) != kOK)
                    result = kRecordStop;
                else
                    result = ReadItem(item, &reader);
            }
        }
    }
    if (result != kRecordKeep) {
        DropItem(item);
        return kFailed;
    }
    RebuildRecordText(item);
    if (flags & kLoadGroupFromRecord)
        GroupFromRecord(item, &item->group);
    AddItem(item);
    return kOK;
}

// ---- text library files ----

int32 Database2::LoadMultiRecordFile(const char* base, const char* path, uint16 flags)
{
    return LoadMultiRecordList(base, path, flags, nullptr);
}

int32 Database2::LoadMultiRecordList(const char* base, const char* path, uint16 flags,
                                     PropertyList* opened)
{
    FileLoad load;
    if (!BeginFileLoad(base, path, flags, true, &load, opened != nullptr))
        return kFailed;
    PropertyList fromPath(opened == nullptr ? load.path.String() : nullptr, false, false);
    PropertyList& file = opened != nullptr ? *opened : fromPath;
    if (file.Status() != kOK)
        return kFailed;

    // The folder's group, for records that name none: the folders between base and file,
    // and a last level "MIDI" for a file named "MIDI_...". Safe-name characters are turned
    // back as for one-record files, so that one folder gives one group name.
    PString folderGroup;
    if (!(flags & kLoadGroupFromRecord) && load.belowBase) {
        PString folder = load.relativeFolder;
        if (StartsWithMidiPrefix(load.fileName.String())) {
            if (!folder.IsEmpty())
                folder += '/';
            folder += "MIDI";
        }
        folderGroup = GroupFromFolderText(folder.String()).FromSafeFileName();
    }
    const size_t folderGroupLength = size_t(folderGroup.Length());
    // Room for a name per line ahead (to a bound: a file of empty lines must not reserve
    // much), so that the table is not grown again and again on the way.
    constexpr size_t kMaxReservedRecords = 65536;
    const size_t lines = LineBound(file.Cursor(), file.TextEnd(), kMaxReservedRecords);
    load.seen.Reserve(lines);
    RememberRecordsOfFile(&load);

    int32 result = kOK;
    int32 counter = 0;
    // One view, set on each line in turn: the subclass's lookups cannot see the next record.
    PropertyList view;
    DatabaseItemBatch items(lines);
    while (true) {
        char* line = file.Cursor();
        if (line == nullptr || *line == '\0')
            break;
        if (*line != '\r' && *line != '\n') {
            DatabaseItem* item = items.NewItem();
            item->sourceFile = load.sourceIndex;
            item->recordIndex = counter++;
            // The line end first: the view takes the notes that found it.
            char* lineEnd = file.LineEnd();
            view.SetFrom(file, false);
            view.SetEndLimit(lineEnd);
            const int32 status = ReadItem(item, &view);
            if (status == kRecordStop) {
                DropItem(item);
                result = kFailed;
                break;
            }
            if (status == kRecordDrop) {
                DropItem(item);
            } else {
                RebuildRecordText(item);
                AddTextLibraryRecord(item, &load, folderGroup.String(), folderGroupLength);
            }
        }
        if (file.NextLine() != kOK)
            break;
    }
    SortKeyNames();
    return result;
}
