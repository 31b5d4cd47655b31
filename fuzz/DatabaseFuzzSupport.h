// Shared by the database fuzz targets: a small database whose records are a name and a
// number, a scratch folder for the file each input becomes, and the checks every target
// makes afterwards.
#pragma once

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"

namespace dbfuzz {

inline void Check(bool condition)
{
    if (!condition)
        abort();
}

struct Payload {
    int32 value = 0;
};

// Text records need a field; binary records are a NUL-terminated name and an int32. Names
// starting with '!' drop the record, '#' stop the file, '=' keep it without reading.
class FuzzDB : public Database2 {
public:
    explicit FuzzDB(uint16 flags) : Database2(flags) { SetExtension("qvFUZZ"); }
    ~FuzzDB() override { RemoveAll(); }

    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override
    {
        const int8 result = Database2::ReadItem(item, reader);
        if (result != 0)
            return result;
        if (item->record->CountFields() == 0)
            return -2;
        const PString name = item->record->GetValue("name");
        if (name.String()[0] == '!')
            return -2;
        if (name.String()[0] == '#')
            return -1;
        if (!name.IsEmpty())
            item->name = name.String();
        item->payload = new Payload;
        return 0;
    }

    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override
    {
        writer->SetString("name", item->name.String());
        Database2::WriteItem(item, writer);
        return 0;
    }

    int32 ReadBinaryItem(DatabaseItem* item, PBuffer* reader) override
    {
        const int32 start = reader->Position();
        PString name;
        reader->ReadString(name);
        const int32 value = reader->ReadInt32();
        const char first = name.String()[0];
        if (first == '!')
            return -2;
        if (first == '#')
            return -1;
        if (first == '=')
            reader->SetPosition(start);
        item->name = name.String();
        auto* payload = new Payload;
        payload->value = value;
        item->payload = payload;
        return 0;
    }

    void WriteBinaryItem(DatabaseItem* item, PBuffer* writer) override
    {
        writer->AddString(item->name);
        writer->AddInt32(item->payload ? static_cast<Payload*>(item->payload)->value : 0);
    }

    void FreePayload(DatabaseItem* item) override
    {
        delete static_cast<Payload*>(item->payload);
        item->payload = nullptr;
    }
};

inline void RemoveTree(const std::string& root)
{
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// The scratch folder of the input being run: made fresh for each input and removed after
// it (libFuzzer may end the process without running exit handlers).
class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/kestrova-dbfuzz-XXXXXX";
        Check(mkdtemp(pattern) != nullptr);
        sFolder = pattern;
    }
    ~Scratch()
    {
        RemoveTree(sFolder);
        sFolder.clear();
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    static inline std::string sFolder;
};

inline const std::string& ScratchFolder()
{
    Check(!Scratch::sFolder.empty());
    return Scratch::sFolder;
}

// Writes the input as `name` in the scratch folder and returns its path.
inline std::string WriteInput(const char* name, const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder() + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    Check(file != nullptr);
    if (size > 0)
        Check(fwrite(data, 1, size, file) == size);
    fclose(file);
    return path;
}

// A database holding one record no load may change.
inline DatabaseItem* AddSentinel(FuzzDB& db)
{
    auto* item = new DatabaseItem;
    item->name = "sentinel";
    item->record = new PropertyRecord("name=sentinel; value=7; ");
    auto* payload = new Payload;
    payload->value = 7;
    item->payload = payload;
    db.AddItem(item);
    return item;
}

inline void CheckSentinel(FuzzDB& db, DatabaseItem* sentinel)
{
    Check(db.ItemAt(0) == sentinel);
    Check(sentinel->name == "sentinel");
    Check(static_cast<Payload*>(sentinel->payload)->value == 7);
    Check(sentinel->record->GetValue("value") == "7");
}

// Every item points at lists it may index, and its record writes back as one line.
inline void CheckItems(FuzzDB& db)
{
    for (const DatabaseItem* item : db.Items()) {
        Check(item->owner == &db);
        Check(item->group >= -1 && item->group < db.CountGroups());
        Check(item->sourceFile >= -1 && item->sourceFile < db.CountSourceFiles());
        if (item->record != nullptr) {
            const PString line = item->record->CopyFields();
            Check(line.Length() == item->record->TextLength());
            Check(strpbrk(line.String(), "\r\n") == nullptr);
        }
    }
}

// Stores records named and grouped like the loaded ones in a folder home and checks that
// every path made lies below it, level by level, with no level that climbs or hides.
inline void StoreLikeLoaded(FuzzDB& db)
{
    const std::string home = ScratchFolder() + "/home";
    FuzzDB target(0);
    target.SetHome(home.c_str(), false);
    const int32 count = db.CountItems() < 4 ? db.CountItems() : 4;
    for (int32 i = 0; i < count; i++) {
        const DatabaseItem* loaded = db.ItemAt(i);
        auto* item = new DatabaseItem;
        item->name = loaded->name.String();
        item->flags = kItemModified;
        target.StoreItem(item, db.GroupName(loaded->group), (i & 1) != 0);
    }
    for (const DatabaseItem* item : target.Items()) {
        const std::string path = target.SourcePath(item->sourceFile);
        Check(path.compare(0, home.size() + 1, home + "/") == 0);
        size_t level = home.size() + 1;
        while (level < path.size()) {
            size_t end = path.find('/', level);
            if (end == std::string::npos)
                end = path.size();
            Check(end > level);        // no empty level
            Check(path[level] != '.'); // no "..", ".", nor a hidden name
            level = end + 1;
        }
    }
    RemoveTree(home);
}

// A record value with its double quotes as apostrophes, its control bytes as blanks and a
// last backslash as '/': the form PropertyRecord writes a value in that no other form reads
// back. Groups kept in the record are compared in this form on both sides.
inline PString Cleaned(const char* value)
{
    std::string text = value;
    for (char& c : text) {
        if (c == '"')
            c = '\'';
        else if (uint8_t(c) < 32)
            c = ' ';
    }
    if (!text.empty() && text.back() == '\\')
        text.back() = '/';
    PString result;
    result = text.c_str();
    return result;
}

// A database saved and read again holds the same records in the same groups, in order. The
// writers put names (and where `groupsWritten`, groups) through PropertyList::SetString, so
// each comes back as StringAsWritten gives it; other groups stay in the kept record and are
// compared Cleaned (the record writes the rare value no form reads back that way). A record
// that then shares its group and name with one before it is the one record a library file
// keeps of the two. Records that are never saved (no file, or marked so) are left out on both
// sides.
inline std::vector<std::string> SavedRecords(const Database2& db, bool asWritten,
                                             bool groupsWritten)
{
    std::vector<std::string> records;
    std::unordered_set<std::string> seen;
    for (const DatabaseItem* item : db.Items()) {
        if (item->sourceFile < 0 || (item->flags & kItemNotSaved))
            continue;
        PString group;
        group = db.GroupName(item->group);
        PString name = item->name;
        if (asWritten) {
            name = PropertyList::StringAsWritten(name.String());
            if (groupsWritten)
                group = PropertyList::StringAsWritten(group.String());
        }
        if (!groupsWritten)
            group = Cleaned(group.String());
        std::string record = std::string(group.String()) + '\n' + name.String();
        if (seen.insert(record).second)
            records.push_back(record);
    }
    return records;
}

// Both lists on stderr before the abort: "group" newline "name" per record.
inline void CheckSameRecords(const std::vector<std::string>& found,
                             const std::vector<std::string>& expected)
{
    if (found == expected)
        return;
    fprintf(stderr, "records after reloading:\n");
    for (const std::string& record : found)
        fprintf(stderr, "  [%s]\n", record.c_str());
    fprintf(stderr, "expected:\n");
    for (const std::string& record : expected)
        fprintf(stderr, "  [%s]\n", record.c_str());
    abort();
}

inline void CheckReloaded(const Database2& saved, const Database2& reloaded, bool groupsWritten)
{
    CheckSameRecords(SavedRecords(reloaded, false, groupsWritten),
                     SavedRecords(saved, true, groupsWritten));
}

} // namespace dbfuzz
