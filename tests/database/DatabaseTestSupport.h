// Shared by the database tests: a temporary folder, file helpers, and TestDB, a small
// database whose records are a name and a number.
//
// TestDB, text records: ReadItem keeps a line with at least one field (its "name" key, when
// present, names the record); "reject" drops it (-2) and "stop" stops the file (-1).
// WriteItem writes "name" itself and the rest through the base, except for a record with the
// key "basewriter", which behaves like a class that keeps the base writer.
// Binary records: a NUL-terminated name and an int32 value; the names "drop", "stop" and
// "stall" make the reader drop, stop, or keep the record without reading anything.
#pragma once

#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"

namespace dbtest {

constexpr const char* kExtension = "qvTEST";
constexpr const char* kWildcard = "*.qvTEST";
// "Live:1" as a folder name: the colon as its look-alike U+A789.
constexpr const char* kSafeLive1 = "Live\xEA\x9E\x89"
                                   "1";

struct TestPayload {
    int32 value = 0;
};

class TestDB : public Database2 {
public:
    explicit TestDB(uint16 flags = 0) : Database2(flags) { SetExtension(kExtension); }
    // A real subclass saves first; tests save when they mean to.
    ~TestDB() override { RemoveAll(); }

    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override
    {
        const int8 result = Database2::ReadItem(item, reader);
        if (result != 0)
            return result;
        if (item->record->CountFields() == 0 || item->record->FindKey("reject") >= 0)
            return -2;
        if (item->record->FindKey("stop") >= 0)
            return -1;
        const PString name = item->record->GetValue("name");
        if (!name.IsEmpty())
            item->name = name.String();
        auto* payload = new TestPayload;
        payload->value = std::atoi(item->record->GetValue("value").String());
        item->payload = payload;
        return 0;
    }

    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override
    {
        if (item->record != nullptr && item->record->FindKey("basewriter") >= 0)
            return Database2::WriteItem(item, writer);
        writer->SetString("name", item->name.String());
        if (item->record != nullptr)
            item->record->Remove("name");
        Database2::WriteItem(item, writer);
        return 0;
    }

    int32 ReadBinaryItem(DatabaseItem* item, PBuffer* reader) override
    {
        const int32 start = reader->Position();
        PString name;
        reader->ReadString(name);
        const int32 value = reader->ReadInt32();
        if (name == "stop")
            return -1;
        if (name == "drop")
            return -2;
        if (name == "stall") {
            reader->SetPosition(start);
        }
        item->name = name.String();
        auto* payload = new TestPayload;
        payload->value = value;
        item->payload = payload;
        return 0;
    }

    void WriteBinaryItem(DatabaseItem* item, PBuffer* writer) override
    {
        writer->AddString(item->name);
        writer->AddInt32(Value(item));
    }

    void FreePayload(DatabaseItem* item) override
    {
        delete static_cast<TestPayload*>(item->payload);
        item->payload = nullptr;
        freed++;
    }

    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override
    {
        if (std::strcmp(key, "value") != 0)
            return false;
        std::snprintf(out, size_t(outSize), "%d", Value(item));
        return true;
    }

    static int32 Value(const DatabaseItem* item)
    {
        return item->payload != nullptr ? static_cast<TestPayload*>(item->payload)->value : 0;
    }

    // A new modified item with a payload, ready for StoreItem.
    static DatabaseItem* NewItem(const char* name, int32 value = 0, const char* fields = nullptr)
    {
        auto* item = new DatabaseItem;
        item->name = name;
        auto* payload = new TestPayload;
        payload->value = value;
        item->payload = payload;
        if (fields != nullptr)
            item->record = new PropertyRecord(fields);
        item->flags = kItemModified;
        return item;
    }

    // "name@group" of every item in order ("name" without a group).
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const DatabaseItem* item : Items()) {
            std::string text = item->name.String();
            if (item->group >= 0)
                text += std::string("@") + GroupName(item->group);
            names.push_back(text);
        }
        return names;
    }

    int32 freed = 0;
};

// A fresh folder below the system's temporary folder, removed with all it holds.
class TempFolder {
public:
    TempFolder()
    {
        const char* root = std::getenv("TMPDIR");
        std::string pattern =
            std::string(root != nullptr && *root ? root : "/tmp") + "/kestrova-db-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            fPath = buffer.data();
        EXPECT_FALSE(fPath.empty()) << "mkdtemp failed";
    }
    ~TempFolder()
    {
        if (!fPath.empty())
            nftw(fPath.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& relative) const { return fPath + "/" + relative; }

private:
    static int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
    {
        chmod(path, 0755);
        std::remove(path);
        return 0;
    }

    std::string fPath;
};

inline void MakeFolders(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            mkdir(partial.c_str(), 0755);
        }
    }
}

// Writes the bytes, creating the folders above them.
inline void WriteFile(const std::string& path, const std::string& bytes)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        MakeFolders(path.substr(0, slash));
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    }
    std::fclose(file);
}

inline bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

inline std::string ReadFile(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

// A "QVCD" container around the bytes.
inline std::string Packed(const std::string& bytes)
{
    PBuffer raw;
    raw.AddData(bytes.data(), int32(bytes.size()));
    PBuffer image;
    EXPECT_EQ(raw.CompressTo(image, kRecordContainerTag), 0);
    return std::string(reinterpret_cast<const char*>(image.Data()), size_t(image.Position()));
}

// The payload of a "QVCD" container; "<damaged>" when it does not unpack.
inline std::string Unpacked(const std::string& image)
{
    PBuffer in;
    in.SetView(image.data(), int32(image.size()));
    PBuffer out;
    if (out.Decompress(in, false) != 0)
        return "<damaged>";
    return std::string(reinterpret_cast<const char*>(out.Data()), size_t(out.Size()));
}

// One binary record as TestDB writes it.
inline std::string BinaryRecord(const std::string& name, int32 value)
{
    std::string bytes = name;
    bytes += '\0';
    for (int32 i = 0; i < 4; i++)
        bytes += char(uint32(value) >> (8 * i) & 0xFF);
    return bytes;
}

// Every file below `root` (relative paths, sorted), dot-files too.
inline std::vector<std::string> FilesBelow(const std::string& root)
{
    static std::vector<std::string>* sFound = nullptr;
    static size_t sRootLength = 0;
    std::vector<std::string> found;
    sFound = &found;
    sRootLength = root.size() + 1;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat* info, int type, struct FTW*) {
            if (type == FTW_F)
                sFound->push_back(std::string(path).substr(sRootLength));
            return 0;
        },
        16, FTW_PHYS);
    std::sort(found.begin(), found.end());
    sFound = nullptr;
    return found;
}

} // namespace dbtest
