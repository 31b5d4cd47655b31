// Records per second through the record text machinery, on a 10,000-record library file
// generated here: reading the lines with the lookups a database loader makes, splitting
// them into fields, rebuilding them as the loaders do, writing them, and saving and loading
// the file packed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PString.h"

namespace {

constexpr int32 kRecords = 10000;

struct ChordRecord {
    std::string name;
    std::string shortName;
    int32 notes[4];
    std::string group;
};

std::vector<ChordRecord> MakeRecords()
{
    std::vector<ChordRecord> records;
    uint32 seed = 2024;
    for (int32 i = 0; i < kRecords; i++) {
        seed = seed * 1664525u + 1013904223u;
        ChordRecord record;
        char text[64];
        std::snprintf(text, sizeof(text), "Chord %d (%u)", i, seed % 977);
        record.name = text;
        std::snprintf(text, sizeof(text), "c%u", seed % 97);
        record.shortName = text;
        record.notes[0] = 0;
        record.notes[1] = 3 + int32(seed % 2);
        record.notes[2] = 7;
        record.notes[3] = 9 + int32(seed % 3);
        std::snprintf(text, sizeof(text), "Group %u\\Sub %d", seed % 40, i % 7);
        record.group = text;
        records.push_back(record);
    }
    return records;
}

const std::vector<ChordRecord>& Records()
{
    static const std::vector<ChordRecord> sRecords = MakeRecords();
    return sRecords;
}

// Writes every record the way a database's writer does; the writer's text is the file.
void WriteRecords(PropertyList& writer)
{
    writer.WriteCommentLine("This is a library file.");
    for (const ChordRecord& record : Records()) {
        writer.SetString("name", record.name.c_str());
        writer.SetString("shortname", record.shortName.c_str());
        for (int32 note : record.notes)
            writer.SetInt("notes", note);
        writer.SetString("group", record.group.c_str());
        writer.AppendText("_harmony=0.612; @favourite; ");
        writer.EndRecordLine();
    }
}

const std::string& LibraryText()
{
    static const std::string sText = [] {
        PropertyList writer(nullptr, true, false);
        WriteRecords(writer);
        return std::string(writer.Text(), writer.TextEnd());
    }();
    return sText;
}

void CountRecords(benchmark::State& state)
{
    state.SetItemsProcessed(int64(state.iterations()) * kRecords);
    state.SetBytesProcessed(int64(state.iterations()) * int64(LibraryText().size()));
}

// The lookups of a loader on every line: a string, an integer list, a list element.
void ReadEveryLine(PropertyList& reader, benchmark::State& state)
{
    PString name;
    char group[256];
    int32 lines = 0;
    do {
        if (*reader.Cursor() == '\0')
            break;
        reader.GetString("name", name);
        PropertyList::Int32Info* notes = reader.GetIntList("notes");
        reader.GetStringAt("group", group, 0);
        benchmark::DoNotOptimize(notes);
        benchmark::DoNotOptimize(group[0]);
        reader.IntLists().MakeEmpty();
        lines++;
    } while (reader.NextLine() == 0);
    if (lines != kRecords)
        state.SkipWithError("the generated file did not read back whole");
}

void BM_ReadRecordLines(benchmark::State& state)
{
    std::vector<char> bytes(LibraryText().begin(), LibraryText().end());
    bytes.push_back('\0');
    for (auto _ : state) {
        PropertyList reader;
        reader.OpenMemory(bytes.data(), bytes.data() + bytes.size());
        ReadEveryLine(reader, state);
    }
    CountRecords(state);
}
BENCHMARK(BM_ReadRecordLines)->Unit(benchmark::kMillisecond);

// The peer of BM_ReadRecordLines: the same three values out of every line by hand, the
// plain way: the line cut at each ';' with strchr, each key compared, the integers read with
// strtol; no quoting rules, no record machinery.
void BM_ReadRecordLines_PlainParse(benchmark::State& state)
{
    std::vector<char> bytes(LibraryText().begin(), LibraryText().end());
    bytes.push_back('\0');
    for (auto _ : state) {
        const char* p = std::strchr(bytes.data(), '\n') + 1;       // behind the comment line
        std::string name;
        char group[256];
        int32 notes[8];
        int32 lines = 0;
        while (*p != '\0') {
            const char* lineEnd = std::strchr(p, '\n');
            if (lineEnd == nullptr)
                lineEnd = p + std::strlen(p);
            int32 count = 0;
            bool haveName = false;
            bool haveGroup = false;
            for (const char* field = p; field < lineEnd;) {
                while (*field == ' ')
                    field++;
                const char* semicolon = std::strchr(field, ';');
                if (semicolon == nullptr || semicolon > lineEnd)
                    semicolon = lineEnd;
                const char* equals = std::strchr(field, '=');
                if (equals != nullptr && equals < semicolon) {
                    const size_t keyLength = size_t(equals - field);
                    const char* value = equals + 1;
                    if (!haveName && keyLength == 4 && std::strncmp(field, "name", 4) == 0) {
                        const char* close = std::strchr(value + 1, '"');
                        name.assign(value + 1, size_t(close - value - 1));
                        haveName = true;
                    } else if (count == 0 && keyLength == 5 &&
                               std::strncmp(field, "notes", 5) == 0) {
                        char* next = const_cast<char*>(value);
                        do {
                            notes[count++] = int32(std::strtol(next, &next, 10));
                        } while (*next++ == ',' && count < 8);
                    } else if (!haveGroup && keyLength == 5 &&
                               std::strncmp(field, "group", 5) == 0) {
                        const char* close = std::strchr(value + 1, '"');
                        const size_t length =
                            std::min(size_t(close - value - 1), sizeof(group) - 1);
                        std::memcpy(group, value + 1, length);
                        group[length] = '\0';
                        haveGroup = true;
                    }
                }
                field = semicolon + 1;
            }
            benchmark::DoNotOptimize(name.data());
            benchmark::DoNotOptimize(notes[count > 0 ? count - 1 : 0]);
            benchmark::DoNotOptimize(group[0]);
            lines++;
            p = *lineEnd != '\0' ? lineEnd + 1 : lineEnd;
        }
        if (lines != kRecords)
            state.SkipWithError("the plain parse did not find every line");
    }
    CountRecords(state);
}
BENCHMARK(BM_ReadRecordLines_PlainParse)->Unit(benchmark::kMillisecond);

// Each line copied out of the file and split into its fields, as every loaded item keeps them.
void BM_ParseRecordFields(benchmark::State& state)
{
    std::vector<char> bytes(LibraryText().begin(), LibraryText().end());
    bytes.push_back('\0');
    for (auto _ : state) {
        PropertyList reader;
        reader.OpenMemory(bytes.data(), bytes.data() + bytes.size());
        reader.SetEndLimit(nullptr);
        PropertyList line;
        int32 fields = 0;
        do {
            line.SetFrom(reader, true);
            PropertyRecord record(line.Text());
            fields += record.CountFields();
        } while (reader.NextLine() == 0 && *reader.Cursor() != '\0');
        benchmark::DoNotOptimize(fields);
    }
    CountRecords(state);
}
BENCHMARK(BM_ParseRecordFields)->Unit(benchmark::kMillisecond);

// The loaders' rebuild of every record: its fields as a line, parsed again.
void BM_RebuildRecords(benchmark::State& state)
{
    std::vector<PropertyRecord> records;
    {
        std::vector<char> bytes(LibraryText().begin(), LibraryText().end());
        bytes.push_back('\0');
        PropertyList reader;
        reader.OpenMemory(bytes.data(), bytes.data() + bytes.size());
        reader.SetEndLimit(nullptr);
        PropertyList line;
        do {
            line.SetFrom(reader, true);
            records.emplace_back(line.Text());
        } while (reader.NextLine() == 0 && *reader.Cursor() != '\0');
    }
    for (auto _ : state) {
        for (PropertyRecord& record : records) {
            const PString text = record.CopyFields();
            record.Parse(text.String());
        }
    }
    CountRecords(state);
}
BENCHMARK(BM_RebuildRecords)->Unit(benchmark::kMillisecond);

void BM_WriteRecordText(benchmark::State& state)
{
    for (auto _ : state) {
        PropertyList writer(nullptr, true, false);
        WriteRecords(writer);
        benchmark::DoNotOptimize(writer.TextEnd());
    }
    CountRecords(state);
}
BENCHMARK(BM_WriteRecordText)->Unit(benchmark::kMillisecond);

std::string TemporaryPath(const char* name)
{
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr ? folder : "/tmp") + "/kestrova-bench-" +
           std::to_string(getpid()) + "-" + name;
}

// Writing the whole file packed, as the databases save it, and reading it back from disk.
void BM_SavePackedFile(benchmark::State& state)
{
    const std::string path = TemporaryPath("save.qvCHRD");
    for (auto _ : state) {
        PropertyList writer(path.c_str(), true, true);
        WriteRecords(writer);
        if (writer.Close() != 0)
            state.SkipWithError("the packed file was not written");
    }
    std::remove(path.c_str());
    CountRecords(state);
}
BENCHMARK(BM_SavePackedFile)->Unit(benchmark::kMillisecond);

void BM_LoadPackedFile(benchmark::State& state)
{
    const std::string path = TemporaryPath("load.qvCHRD");
    {
        PropertyList writer(path.c_str(), true, true);
        WriteRecords(writer);
        writer.Close();
    }
    for (auto _ : state) {
        PropertyList reader(path.c_str(), false, false);
        if (reader.Status() != 0) {
            state.SkipWithError("the packed file did not load");
            break;
        }
        ReadEveryLine(reader, state);
    }
    std::remove(path.c_str());
    CountRecords(state);
}
BENCHMARK(BM_LoadPackedFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
