// DatabasePrivate.h — path and group helpers the database's loading, saving and binary files
// share. Folder-only: nothing outside database/ includes it.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"
#include "framework/ShortMoves.h"
#include "framework/Types.h"

namespace database_detail {

inline uint64 LoadWord(const char* bytes)
{
    uint64 word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

// The `length` bytes at a and b are the same. Keys, names and groups are a few bytes long:
// up to 16 are compared through two overlapping loads of each side, never reading outside
// either range, instead of a call.
inline bool SameBytes(const char* a, const char* b, size_t length)
{
    if (length >= 8) {
        if (length > 16)
            return std::memcmp(a, b, length) == 0;
        return ((LoadWord(a) ^ LoadWord(b)) |
                (LoadWord(a + length - 8) ^ LoadWord(b + length - 8))) == 0;
    }
    if (length >= 4) {
        uint32 a0, b0, a1, b1;
        std::memcpy(&a0, a, 4);
        std::memcpy(&b0, b, 4);
        std::memcpy(&a1, a + length - 4, 4);
        std::memcpy(&b1, b + length - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    for (size_t i = 0; i < length; i++) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// A table of byte strings, each with a 32-bit tag, and an int32 value for each: open addressing
// over one block holding all the strings' bytes, so an entry costs no allocation of its own.
// The loaders' per-file look-ups, one entry per record at most: freed with the load.
class TextTable {
public:
    // The value stored for the tag and bytes, or null.
    const int32* Find(int32 tag, const char* bytes, size_t length) const;
    // Stores the value unless the tag and bytes are there already (false then, unchanged).
    bool Insert(int32 tag, const char* bytes, size_t length, int32 value);
    // Room for `count` entries without growing.
    void Reserve(size_t count);
    size_t Count() const { return fCount; }

private:
    // 16 bytes a slot: a table of thousands of records stays small in the caches. The bytes
    // block holds each string behind its 32-bit length.
    struct Slot {
        uint32 check = 0;                      // high bits of the hash, never 0; 0: empty
        uint32 offset = 0;                     // of the length in fBytes
        int32 tag = 0;
        int32 value = 0;
    };
    static uint64 Hash(int32 tag, const char* bytes, size_t length);
    static uint32 CheckOf(uint64 hash) { return uint32(hash >> 32) | 1; }
    // The slot holding the tag and bytes, or the empty one where they would go.
    size_t SlotOf(uint64 hash, int32 tag, const char* bytes, size_t length) const;
    void Rehash(size_t slots);
    // Room for `length` more bytes behind the strings.
    char* AppendBytes(size_t length)
    {
        if (fRoom - fUsed < length)
            GrowBytes(length);
        char* to = fBytes.get() + fUsed;
        fUsed += length;
        return to;
    }
    void GrowBytes(size_t length);

    std::vector<Slot> fSlots;                  // a power of two, at most three quarters used
    std::unique_ptr<char[]> fBytes;            // fRoom bytes; the first fUsed hold the strings
    size_t fRoom = 0;
    size_t fUsed = 0;
    size_t fCount = 0;
};

// The look-ups, inline: a loader makes a few for every record.

// The strings are names and keys of a few bytes: they are mixed eight bytes at a time, the
// last word read overlapping the one before rather than byte by byte.
inline uint64 TextTable::Hash(int32 tag, const char* bytes, size_t length)
{
    constexpr uint64 kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64 hash = (uint64(uint32(tag)) << 32 | uint32(length)) * kMultiplier;
    if (length >= 8) {
        const char* last = bytes + length - 8;
        for (; bytes < last; bytes += 8) {
            hash = (hash ^ LoadWord(bytes)) * kMultiplier;
            hash ^= hash >> 29;
        }
        hash = (hash ^ LoadWord(last)) * kMultiplier;
    } else if (length >= 4) {
        uint32 low;
        uint32 high;
        std::memcpy(&low, bytes, sizeof(low));
        std::memcpy(&high, bytes + length - 4, sizeof(high));
        hash = (hash ^ (uint64(high) << 32 | low)) * kMultiplier;
    } else if (length > 0) {
        const uint64 word = uint64(uint8(bytes[0])) | uint64(uint8(bytes[length / 2])) << 8 |
                            uint64(uint8(bytes[length - 1])) << 16;
        hash = (hash ^ word) * kMultiplier;
    }
    // Every input bit reaches the low bits the slot index is taken from.
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

inline size_t TextTable::SlotOf(uint64 hash, int32 tag, const char* bytes, size_t length) const
{
    const size_t mask = fSlots.size() - 1;
    const uint32 check = CheckOf(hash);
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const Slot& slot = fSlots[i];
        if (slot.check == 0)
            return i;
        if (slot.check != check || slot.tag != tag)
            continue;
        uint32 stored;
        std::memcpy(&stored, fBytes.get() + slot.offset, sizeof(stored));
        if (stored == length && SameBytes(fBytes.get() + slot.offset + sizeof(stored), bytes,
                                          length))
            return i;
    }
}

inline const int32* TextTable::Find(int32 tag, const char* bytes, size_t length) const
{
    if (fSlots.empty())
        return nullptr;
    const Slot& slot = fSlots[SlotOf(Hash(tag, bytes, length), tag, bytes, length)];
    return slot.check != 0 ? &slot.value : nullptr;
}

inline bool TextTable::Insert(int32 tag, const char* bytes, size_t length, int32 value)
{
    if (fCount >= fSlots.size() / 4 * 3)
        Reserve(fCount + 1);
    const uint64 hash = Hash(tag, bytes, length);
    Slot& slot = fSlots[SlotOf(hash, tag, bytes, length)];
    if (slot.check != 0)
        return false;
    slot.check = CheckOf(hash);
    slot.offset = uint32(fUsed);
    slot.tag = tag;
    slot.value = value;
    const uint32 stored = uint32(length);
    char* to = AppendBytes(sizeof(stored) + length);
    std::memcpy(to, &stored, sizeof(stored));
    MoveBytes(to + sizeof(stored), bytes, length);
    fCount++;
    return true;
}

// The record keys a load has entered already: every key ever met (exact bytes), and the keys
// of the last record in order, which the next record of a file nearly always repeats.
struct KnownKeys {
    // lastGroupField: where the last record's group stands, found the general way on exactly
    // these keys; a record with the same keys has it in the same field.
    static constexpr int32 kGroupFieldUnknown = -2; // not looked for, or the record changed
    static constexpr int32 kNoGroupField = -1;      // neither "group2" nor "group"

    // The record's keys are, in order, those noted last (all of them entered by then).
    bool Repeats(const PropertyRecord& record) const;
    // Notes the record's keys as the last ones, once every one of them is entered.
    void Note(const PropertyRecord& record, int32 groupField);

    TextTable met;
    std::string lastKeys;                      // the last record's keys, back to back
    std::vector<uint32> lastLengths;           // and their lengths
    int32 lastCount = -1;                      // its field count; -1: none yet
    int32 lastGroupField = kGroupFieldUnknown;
};

// The group index of each record of a library file: GetGroupIndex through a table of the
// group texts met so far, with the group of the record before remembered (records of one
// group usually stand together), so that a repeat costs one compare instead of a look-up.
class LibraryGroups {
public:
    int32 IndexOf(Database2& database, const char* text, size_t length);

private:
    static constexpr int32 kNone = -2;         // GetGroupIndex gives -1 and up
    TextTable fTable;
    char fLast[48];
    size_t fLastLength = 0;
    int32 fLastIndex = kNone;
};

} // namespace database_detail

// What the loaders work out once per file before they read it.
struct Database2::FileLoad {
    PString path;           // normalised ('/' separators)
    PString base;           // the base folder that applies, normalised
    PString fileName;       // the last level of path
    bool belowBase = false; // path lies below base
    PString relativeFolder; // with belowBase: between base and fileName
    int32 sourceIndex = -1;
    // Library files: the group (tag) and name of every record this file gave, so that a
    // repeated line is dropped without walking the whole item list for each record.
    database_detail::TextTable seen;
    // Look-ups a file repeats for every record: record keys already among the key names, and
    // the index of each group text met (the lists only grow, so both stay true).
    database_detail::KnownKeys knownKeys;
    database_detail::LibraryGroups groups;
};

namespace database_detail {

// '\' becomes '/', and trailing separators go (but for a lone "/").
PString NormalizedPath(const char* path);
// Of a normalised path: the part before its last '/' ("" without one), and the part after.
PString FolderOf(const char* path);
PString FileNameOf(const char* path);
// True when `path` lies below the folder `base` (both normalised): `relative` then receives
// the part between base's '/' and the file name ("" for a file directly in base).
bool FolderBelowBase(const char* base, const char* path, PString& relative);
// A folder path read as a group path: '/' and '\' both separate levels ('\'), and '^'
// stands for '/' inside a level.
PString GroupFromFolderText(const char* folder);
// The relative folder path a group is stored in: '/' within a level becomes '^', the
// levels are made safe (ToSafeRelativePath) and joined with '/'.
PString FolderForGroup(const char* group);
// A record's file name in its folder: the name with '/' as '^' and '\' made safe, then '.'
// and the extension. `safe` applies the whole safe-name table to the name as well. The name
// of no record can climb or hide: a leading '.' becomes U+2024, an empty name "_".
PString FileNameForRecord(const char* name, const char* extension, bool safe);
// The group of a binary record file's folder with meters written "3-4" or "3~4" as "3/4".
PString NormalizeMeterGroup(const PString& group);

// Takes out of `record` (null: nothing) every field whose key is one of `keys`, whole names,
// ASCII case ignored: what a writer writes anew, however often the record holds it.
// PropertyRecord::Remove would take only the first key that begins with a name ("group" takes
// a "group1" standing before it).
void RemoveWrittenKeys(PropertyRecord* record, std::initializer_list<const char*> keys);
// The index of the first field whose key is exactly `key`, ASCII case ignored, and its
// value; -1 (and an empty value) when there is none.
int32 FindExactKey(const PropertyRecord& record, const char* key, PString& value);

uint32 ReadLittleEndian32(const uint8* bytes);
// Loads a whole record file into `buffer`: kOK, or kFailed when it cannot be read or is
// larger than any record file (kMaxRecordFileBytes), which is never taken into memory.
int32 LoadRecordFile(const char* path, PBuffer& buffer);
constexpr int64 kMaxRecordFileBytes = 256 * 1024 * 1024;
// Enters the record's keys (but those beginning with '_') into `keyNames` unless a name there
// equals them ignoring ASCII case; the keys are read in place, only a new one is copied.
// `known` (may be null) remembers the keys' exact bytes, so a key met again is not looked for,
// and the last record's keys, so a record repeating them enters nothing.
void EnterKeyNames(TObjectList<PString*>& keyNames, const PropertyRecord& record,
                   KnownKeys* known);
// The same without the last record's check; `met` (may be null) as KnownKeys::met.
void EnterNewKeyNames(TObjectList<PString*>& keyNames, const PropertyRecord& record,
                      TextTable* met);

constexpr const char* kMidiPrefix = "MIDI_";
constexpr const char* kDotLeader = "\xE2\x80\xA4"; // U+2024 ONE DOT LEADER

} // namespace database_detail
