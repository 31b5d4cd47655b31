// MIDI files from outside: every file of a Debian package of game music (openttd-openmsx,
// which scripts/deps installs), read by both import roads, made into songs and written again.
// What the file holds is counted here by a walker of its own over the bytes, not through the
// file kit: its notes as note-on/note-off pairs per chunk, channel and pitch, oldest first.
// The test skips when the package is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
#include "song/MidiFileExport.h"
#include "song/MidiFileImporter.h"
#include "song/MidiImportContext.h"
#include "song/Song.h"
#include "song/Track.h"
#include "tests/song/MidiPackageFiles.h"
#include "tests/song/MidiTripTracks.h"

namespace {

using songtest::ExportSong;
using songtest::kPackageFolder;
using songtest::PackageFiles;
using songtest::ReadBytes;
using Bytes = std::vector<uint8>;

// One note as the bytes give it.
struct FileNote {
    int32 channel;
    int32 pitch;
    int64 start;    // ticks of the file
    int32 velocity; // of the note-on
    int64 length;   // -1: no note-off came
    auto Key() const { return std::tie(channel, pitch, start, velocity, length); }
    bool operator<(const FileNote& other) const { return Key() < other.Key(); }
    bool operator==(const FileNote& other) const { return Key() == other.Key(); }
};

std::ostream& operator<<(std::ostream& out, const FileNote& n)
{
    return out << "ch" << n.channel << " " << n.pitch << " @" << n.start << " v" << n.velocity
               << " +" << n.length;
}

struct WalkedFile {
    bool ok = false;
    int32 division = 0;
    std::vector<FileNote> notes; // sorted
};

uint32 BigEndian(const Bytes& bytes, size_t at, int32 count)
{
    uint32 value = 0;
    for (int32 i = 0; i < count; i++)
        value = value << 8 | bytes[at + size_t(i)];
    return value;
}

// Walks a Standard MIDI File: the header, then each MTrk chunk's events with running status.
WalkedFile Walk(const Bytes& bytes)
{
    WalkedFile walked;
    if (bytes.size() < 14 || BigEndian(bytes, 0, 4) != 0x4D546864)
        return walked;
    walked.division = int32(BigEndian(bytes, 12, 2));
    const uint32 tracks = BigEndian(bytes, 10, 2);
    size_t at = 8 + BigEndian(bytes, 4, 4);
    for (uint32 track = 0; track < tracks; track++) {
        if (at + 8 > bytes.size())
            return walked;
        const size_t end = at + 8 + BigEndian(bytes, at + 4, 4);
        const bool isTrack = BigEndian(bytes, at, 4) == 0x4D54726B;
        size_t i = at + 8;
        at = end;
        if (!isTrack) {
            track--;
            continue;
        }
        std::vector<size_t> open[16][128]; // indices into notes, oldest first
        int64 time = 0;
        uint8 running = 0;
        const auto quantity = [&]() {
            uint32 value = 0;
            for (uint8 byte = 0x80; (byte & 0x80) != 0 && i < end;) {
                byte = bytes[i++];
                value = value << 7 | (byte & 0x7F);
            }
            return value;
        };
        while (i < end) {
            time += quantity();
            uint8 status = bytes[i];
            if (status < 0x80)
                status = running;
            else
                i++;
            if (status == 0xFF) {
                const uint8 type = bytes[i++];
                const uint32 length = quantity();
                i += length;
                if (type == 0x2F)
                    break;
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                i += quantity();
                continue;
            }
            running = status;
            const uint8 kind = status & 0xF0;
            const int32 channel = status & 0x0F;
            const uint8 data1 = bytes[i++];
            const uint8 data2 = kind == 0xC0 || kind == 0xD0 ? 0 : bytes[i++];
            if (kind == 0x90 && data2 > 0) {
                open[channel][data1].push_back(walked.notes.size());
                walked.notes.push_back({channel, data1, time, data2, -1});
            } else if ((kind == 0x80 || kind == 0x90) && !open[channel][data1].empty()) {
                FileNote& note = walked.notes[open[channel][data1].front()];
                note.length = time - note.start;
                open[channel][data1].erase(open[channel][data1].begin());
            }
        }
    }
    std::sort(walked.notes.begin(), walked.notes.end());
    walked.ok = true;
    return walked;
}

// The notes of a road's records (`at` gives the record of an index), in the walker's terms.
template <typename RecordAt> std::vector<FileNote> RecordNotes(int32 count, RecordAt at)
{
    std::vector<FileNote> notes;
    for (int32 i = 0; i < count; i++) {
        for (const MidiNoteRecord& note : at(i)->notes)
            notes.push_back(
                {int32(at(i)->channel), note.note, note.start, note.velocity, note.length});
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// A song of a file's bytes by each road; null when it refuses them.
Song* ImportThroughImporter(const Bytes& bytes)
{
    MidiFileImporter importer(nullptr);
    return importer.LoadFromMemory(bytes.data(), bytes.size()) == kOK ? importer.BuildSong()
                                                                      : nullptr;
}

Song* ImportThroughContext(const Bytes& bytes)
{
    MidiImportContext context;
    PString error;
    PString notes;
    return context.LoadFromMemory(bytes.data(), bytes.size(), error, notes) == kOK
               ? context.ConvertToSong(0)
               : nullptr;
}

// The walker's notes with the lengths a reader gives: no note-off, 0; none of its own, the
// shortest note of the division.
std::vector<FileNote> AsRead(std::vector<FileNote> notes, int32 division)
{
    for (FileNote& note : notes) {
        if (note.length < 0)
            note.length = 0;
        else if (note.length == 0)
            note.length = (division + 255) / 256;
    }
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Where a note the file starts at tick t starts in a song's export: at the export tick
// nearest to it (96 per quarter note; halves upward).
int64 ExportedStart(int64 t, int32 division)
{
    return (t * 96 * 2 + division) / (2 * int64(division));
}

// What a song's export must hold of the file: a note of every channel, pitch and start the
// file has (two of one pitch and channel starting together are one note, on purpose), and
// no note of no length.
void ExpectExportHoldsTheNotes(const Bytes& exported, const WalkedFile& source, const char* road)
{
    SCOPED_TRACE(road);
    const WalkedFile written = Walk(exported);
    ASSERT_TRUE(written.ok);
    EXPECT_EQ(96, written.division);
    std::set<std::tuple<int32, int32, int64>> expected;
    for (const FileNote& note : source.notes)
        expected.insert({note.channel, note.pitch, ExportedStart(note.start, source.division)});
    std::set<std::tuple<int32, int32, int64>> actual;
    int32 zeroLength = 0;
    for (const FileNote& note : written.notes) {
        actual.insert({note.channel, note.pitch, note.start});
        zeroLength += note.length <= 0 ? 1 : 0;
    }
    EXPECT_EQ(expected.size(), actual.size());
    EXPECT_TRUE(expected == actual);
    EXPECT_EQ(0, zeroLength);
}

} // namespace

TEST(MidiPackageFilesTest, EveryFileImportsAndExportsWithItsOwnNotes)
{
    const std::vector<std::filesystem::path> files = PackageFiles();
    if (files.empty())
        GTEST_SKIP() << kPackageFolder << " is missing: scripts/deps installs openttd-openmsx";
    for (const std::filesystem::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const Bytes bytes = ReadBytes(path);
        const WalkedFile source = Walk(bytes);
        ASSERT_TRUE(source.ok);
        ASSERT_FALSE(source.notes.empty());
        const std::vector<FileNote> read = AsRead(source.notes, source.division);

        MidiFileImporter importer(path.c_str());
        ASSERT_EQ(source.division, importer.Division()) << importer.Notes().String();
        EXPECT_EQ(read, RecordNotes(importer.CountRecords(),
                                    [&](int32 i) { return importer.RecordAt(i); }));
        MidiImportContext context;
        PString error;
        PString notes;
        ASSERT_EQ(kOK, context.LoadFile(path.c_str(), error, notes)) << error.String();
        EXPECT_EQ(read,
                  RecordNotes(context.CountTracks(), [&](int32 i) { return context.TrackAt(i); }));

        // Both songs, written: the notes again; and, of what a file can carry, the same file
        // once more after a trip.
        const struct {
            const char* name;
            std::unique_ptr<Song> song;
            Song* (*import)(const Bytes&);
        } roads[] = {
            {"main screen", std::unique_ptr<Song>(importer.BuildSong()), ImportThroughImporter},
            {"import context", std::unique_ptr<Song>(context.ConvertToSong(0)),
             ImportThroughContext},
        };
        for (const auto& road : roads) {
            ASSERT_NE(nullptr, road.song) << road.name;
            Bytes exported = ExportSong(*road.song);
            ExpectExportHoldsTheNotes(exported, source, road.name);
            songtest::SeparateMergingTracks(*road.song);
            songtest::MuteSilentTracks(*road.song, exported);
            exported = ExportSong(*road.song);
            std::unique_ptr<Song> trip(road.import(exported));
            ASSERT_NE(nullptr, trip) << road.name;
            EXPECT_EQ(exported, ExportSong(*trip)) << road.name;
        }
    }
}
