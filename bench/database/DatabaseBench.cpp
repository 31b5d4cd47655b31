// Records per second through the database machinery, on 5,000 chord-like records generated
// here: loading a folder of one-record files (40 group folders), and saving every one of them
// back; then the same records as one packed library file, loaded and saved whole.
//
// The records are what a chord database holds (name, short name, four notes, a group and a
// creation date); the database below reads and writes them as such a subclass would, so the
// numbers include the key lookups and the field rebuilding of real loads and saves. The
// _Plain peers read the same files with opendir, fread, zlib and strstr/strtol into plain
// structs: the floor for the same work without duplicate checks, groups or kept record text.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "database/Database2.h"
#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PString.h"

namespace {

constexpr int32 kRecords = 5000;
constexpr int32 kGroups = 40;

struct ChordPayload {
    PString shortName;
    int32 notes[4] = {};
};

class ChordLikeDB : public Database2 {
public:
    ChordLikeDB() : Database2(0) { SetExtension("qvBENCH"); }
    ~ChordLikeDB() override { RemoveAll(); }

    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override
    {
        if (Database2::ReadItem(item, reader) != 0)
            return -2;
        PString shortName;
        if (reader->GetString("shortname", shortName) != 0)
            return -2;
        auto* payload = new ChordPayload;
        payload->shortName = shortName.String();
        if (PropertyList::Int32Info* notes = reader->GetIntList("notes")) {
            for (int32 i = 0; i < 4 && i < notes->values.Count(); i++)
                payload->notes[i] = notes->values[i];
        }
        PString name;
        if (reader->GetString("name", name) == 0)
            item->name = name.String();
        item->payload = payload;
        return 0;
    }

    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override
    {
        const auto* payload = static_cast<const ChordPayload*>(item->payload);
        writer->SetString("name", item->name.String());
        writer->SetString("shortname", payload->shortName.String());
        for (int32 note : payload->notes)
            writer->SetInt("notes", note);
        for (const char* key : {"name", "shortname", "notes"})
            item->record->Remove(key);
        Database2::WriteItem(item, writer);
        return 0;
    }

    void FreePayload(DatabaseItem* item) override
    {
        delete static_cast<ChordPayload*>(item->payload);
        item->payload = nullptr;
    }
};

std::string RecordLine(int32 i)
{
    char line[256];
    uint32 seed = uint32(i) * 2654435761u;
    std::snprintf(line, sizeof(line),
                  "name=\"Chord %d\"; shortname=\"c%u\"; notes=0,%d,7,%d; "
                  "creationdate=2024-03-09; group2=Group %d; ",
                  i, seed % 97, 3 + int32(seed % 2), 9 + int32(seed % 3), i % kGroups);
    return line;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// The generated folders, made once and removed when the program ends.
class Fixture {
public:
    Fixture()
    {
        char pattern[] = "/tmp/kestrova-dbbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        fRoot = pattern;
        fFolder = fRoot + "/records";
        mkdir(fFolder.c_str(), 0755);
        for (int32 g = 0; g < kGroups; g++)
            mkdir((fFolder + "/Group " + std::to_string(g)).c_str(), 0755);
        std::string library = "# chord-like records\r\n";
        for (int32 i = 0; i < kRecords; i++) {
            const std::string line = RecordLine(i);
            WriteBytes(fFolder + "/Group " + std::to_string(i % kGroups) + "/Chord " +
                           std::to_string(i) + ".qvBENCH",
                       "# one record\r\n" + line + "\r\n");
            library += line + "\r\n";
        }
        mkdir((fRoot + "/library").c_str(), 0755);
        fLibrary = fRoot + "/library/Chords.qvBENCH";
        ChordLikeDB packer; // written as the system writes it: packed
        WriteBytes(fLibrary, library);
        packer.LoadMultiRecordFile(nullptr, fLibrary.c_str(), 0);
        for (DatabaseItem* item : packer.Items())
            item->flags |= kItemModified;
        packer.SaveModified();
    }
    ~Fixture()
    {
        if (!fRoot.empty())
            nftw(
                fRoot.c_str(),
                [](const char* path, const struct stat*, int, struct FTW*) {
                    return std::remove(path);
                },
                16, FTW_DEPTH | FTW_PHYS);
    }

    const std::string& Folder() const { return fFolder; }
    const std::string& Library() const { return fLibrary; }
    std::string LibraryFolder() const { return fRoot + "/library"; }

private:
    std::string fRoot;
    std::string fFolder;
    std::string fLibrary;
};

const Fixture& TheFixture()
{
    static const Fixture sFixture;
    return sFixture;
}

void MarkAllModified(Database2& db)
{
    for (DatabaseItem* item : db.Items())
        item->flags |= kItemModified;
}

void BM_LoadFolderOfOneRecordFiles(benchmark::State& state)
{
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        ChordLikeDB db;
        db.LoadFolder(fixture.Folder().c_str(), "*.qvBENCH", 0);
        if (db.CountItems() != kRecords)
            state.SkipWithError("not every record loaded");
        benchmark::DoNotOptimize(db.CountItems());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadFolderOfOneRecordFiles)->Unit(benchmark::kMillisecond);

// ---- the plain peers: the same records read by hand, kept as the plainest program would ----

struct PlainRecord {
    std::string name;
    std::string shortName;
    int32 notes[4] = {};
    std::string group;
};

// Every record line of a NUL-terminated text, the plain way: each line cut at its ';' with
// strchr, each key compared, quotes taken off, the notes read with strtol.
void PlainParse(const char* p, std::vector<PlainRecord>& records)
{
    while (*p != '\0') {
        const char* end = std::strchr(p, '\n');
        if (end == nullptr)
            end = p + std::strlen(p);
        if (*p != '#' && *p != '\r' && *p != '\n') {
            PlainRecord record;
            for (const char* field = p; field < end;) {
                while (*field == ' ')
                    field++;
                const char* semicolon = std::strchr(field, ';');
                if (semicolon == nullptr || semicolon > end)
                    semicolon = end;
                const char* equals = std::strchr(field, '=');
                if (equals != nullptr && equals < semicolon) {
                    const std::string key(field, size_t(equals - field));
                    const char* value = equals + 1;
                    const char* valueEnd = semicolon;
                    if (*value == '"') {
                        value++;
                        valueEnd = std::strchr(value, '"');
                    }
                    if (key == "name") {
                        record.name.assign(value, size_t(valueEnd - value));
                    } else if (key == "shortname") {
                        record.shortName.assign(value, size_t(valueEnd - value));
                    } else if (key == "group2") {
                        record.group.assign(value, size_t(valueEnd - value));
                    } else if (key == "notes") {
                        char* next = const_cast<char*>(value);
                        for (int32 i = 0; i < 4; i++) {
                            record.notes[i] = int32(std::strtol(next, &next, 10));
                            if (*next++ != ',')
                                break;
                        }
                    }
                }
                field = semicolon + 1;
            }
            records.push_back(std::move(record));
        }
        p = *end != '\0' ? end + 1 : end;
    }
}

// The whole file with a NUL behind it; empty when it cannot be read.
std::vector<char> PlainReadFile(const char* path)
{
    std::vector<char> bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return bytes;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    bytes.resize(size_t(size) + 1);
    bytes.resize(std::fread(bytes.data(), 1, size_t(size), file) + 1);
    bytes.back() = '\0';
    std::fclose(file);
    return bytes;
}

void PlainLoadFolder(const std::string& folder, std::vector<PlainRecord>& records)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string path = folder + "/" + entry->d_name;
        if (entry->d_type == DT_DIR) {
            PlainLoadFolder(path, records);
        } else {
            const std::vector<char> bytes = PlainReadFile(path.c_str());
            if (!bytes.empty())
                PlainParse(bytes.data(), records);
        }
    }
    closedir(listing);
}

void BM_LoadFolderOfOneRecordFiles_Plain(benchmark::State& state)
{
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        std::vector<PlainRecord> records;
        PlainLoadFolder(fixture.Folder(), records);
        if (int32(records.size()) != kRecords)
            state.SkipWithError("not every record read");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadFolderOfOneRecordFiles_Plain)->Unit(benchmark::kMillisecond);

void BM_SaveOneRecordFiles(benchmark::State& state)
{
    const Fixture& fixture = TheFixture();
    ChordLikeDB db;
    db.LoadFolder(fixture.Folder().c_str(), "*.qvBENCH", 0);
    for (auto _ : state) {
        MarkAllModified(db);
        if (db.SaveModified() != 0)
            state.SkipWithError("a file was not written");
    }
    state.SetItemsProcessed(state.iterations() * db.CountItems());
}
BENCHMARK(BM_SaveOneRecordFiles)->Unit(benchmark::kMillisecond);

void BM_LoadPackedLibraryFile(benchmark::State& state)
{
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        ChordLikeDB db;
        db.LoadFolder(fixture.LibraryFolder().c_str(), "*.qvBENCH", 0);
        if (db.CountItems() != kRecords)
            state.SkipWithError("not every record loaded");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadPackedLibraryFile)->Unit(benchmark::kMillisecond);

// fread, one zlib uncompress of the container's stream (tag, raw size, packed size, then
// the stream) and the plain parse.
void BM_LoadPackedLibraryFile_Plain(benchmark::State& state)
{
    const Fixture& fixture = TheFixture();
    for (auto _ : state) {
        const std::vector<char> packed = PlainReadFile(fixture.Library().c_str());
        uint32 header[3] = {};
        if (packed.size() < 13) {
            state.SkipWithError("the packed file is missing");
            break;
        }
        std::memcpy(header, packed.data(), sizeof(header));
        std::vector<char> text(size_t(header[1]) + 1);
        uLongf size = header[1];
        if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size,
                       reinterpret_cast<const Bytef*>(packed.data() + 12), header[2]) != Z_OK) {
            state.SkipWithError("the packed file did not unpack");
            break;
        }
        text[size] = '\0';
        std::vector<PlainRecord> records;
        PlainParse(text.data(), records);
        if (int32(records.size()) != kRecords)
            state.SkipWithError("not every record read");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_LoadPackedLibraryFile_Plain)->Unit(benchmark::kMillisecond);

void BM_SavePackedLibraryFile(benchmark::State& state)
{
    const Fixture& fixture = TheFixture();
    ChordLikeDB db;
    db.LoadFolder(fixture.LibraryFolder().c_str(), "*.qvBENCH", 0);
    for (auto _ : state) {
        MarkAllModified(db);
        if (db.SaveModified() != 0)
            state.SkipWithError("the file was not written");
    }
    state.SetItemsProcessed(state.iterations() * db.CountItems());
}
BENCHMARK(BM_SavePackedLibraryFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
