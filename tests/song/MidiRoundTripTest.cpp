// The round trip of a MIDI file through each import road: a file imported (by the main
// screen's importer, and by the import context that dropped files go through), the song
// exported, the export imported again by the same road. After one round the records come
// back: the same records by channel and name, the same notes (pitch and velocity exactly,
// start and length within one tick of the export's 96 per quarter note), and no note longer
// by more than that tick. One table holds every file: those of the Debian package the song
// tests read (tests/song/MidiPackageFiles.h), the file of tests/data, and files built here
// with the edge cases of short notes, names after a chunk's first events, chunks without a
// name, notes the file never ends and tempos between whole beats per minute.
//
// What a road makes tracks of is compared: every record of the main screen's importer,
// the records with notes of the import context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/Status.h"
#include "song/MidiFileExport.h"
#include "song/MidiFileImporter.h"
#include "song/MidiImportContext.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "tests/song/MidiFileBytes.h"
#include "tests/song/MidiPackageFiles.h"

using namespace songtest;

namespace {

// A note in export ticks (96 per quarter note), whatever the division of its file.
struct TripNote {
    int32 pitch;
    double start;
    double end;
    int32 velocity;
    auto Key() const { return std::tie(pitch, start, end, velocity); }
};

struct TripRecord {
    int32 channel;
    std::string name;
    std::vector<TripNote> notes; // by pitch, then start
};

// What one import of a file gave: the records a road makes tracks of, and the song.
struct Imported {
    int32 division = 0; // 0: the road refused the file
    float tempo = 0.0f; // the song's
    std::vector<TripRecord> records;
    std::unique_ptr<Song> song;
};

template <typename Record> TripRecord MakeRecord(const Record& record, int32 division)
{
    TripRecord made{int32(record.channel), record.name.String(), {}};
    const double scale = double(kMidiExportDivision) / division;
    for (const MidiNoteRecord& note : record.notes)
        made.notes.push_back({note.note, double(note.start) * scale,
                              double(note.start + note.length) * scale, note.velocity});
    std::sort(made.notes.begin(), made.notes.end(),
              [](const TripNote& a, const TripNote& b) { return a.Key() < b.Key(); });
    return made;
}

void SortRecords(Imported& imported)
{
    std::sort(imported.records.begin(), imported.records.end(),
              [](const TripRecord& a, const TripRecord& b) {
                  return std::tie(a.channel, a.name) < std::tie(b.channel, b.name);
              });
}

Imported ThroughImporter(const Bytes& bytes)
{
    Imported imported;
    MidiFileImporter importer(nullptr);
    if (importer.LoadFromMemory(bytes.data(), bytes.size()) != kOK)
        return imported;
    imported.division = importer.Division();
    for (int32 i = 0; i < importer.CountRecords(); i++)
        imported.records.push_back(MakeRecord(*importer.RecordAt(i), imported.division));
    imported.song.reset(importer.BuildSong());
    if (imported.song != nullptr)
        imported.tempo = imported.song->Root()->tempo;
    SortRecords(imported);
    return imported;
}

Imported ThroughContext(const Bytes& bytes)
{
    Imported imported;
    MidiImportContext context;
    PString error;
    PString notes;
    if (context.LoadFromMemory(bytes.data(), bytes.size(), error, notes) != kOK)
        return imported;
    imported.division = context.Division();
    imported.song.reset(context.ConvertToSong(0)); // classifies the records
    if (imported.song != nullptr)
        imported.tempo = imported.song->Root()->tempo;
    for (int32 i = 0; i < context.CountTracks(); i++) {
        if (context.TrackAt(i)->import != 0)
            imported.records.push_back(MakeRecord(*context.TrackAt(i), imported.division));
    }
    SortRecords(imported);
    return imported;
}

constexpr double kTolerance = 1.0 + 1e-9;    // one export tick
constexpr double kUnendedLength = 96.0 / 16; // export ticks: a 64th note

std::string Describe(const char* what, const TripNote& note)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s %d @%.2f-%.2f v%d", what, note.pitch, note.start,
                  note.end, note.velocity);
    return text;
}

// Notes of one pitch that start less than two export ticks apart (the export's grid and the
// import's round up to song ticks can put them into one tick) or sound at once are written
// as the file can hold them: the first of two starting together goes on as one note, and a
// note that starts while one sounds ends that one. The others each play alone.
std::vector<bool> PlayAlone(const std::vector<TripNote>& notes)
{
    std::vector<bool> alone(notes.size(), true);
    for (size_t i = 1; i < notes.size(); i++) {
        if (notes[i].pitch != notes[i - 1].pitch)
            continue;
        for (size_t j = i; j-- > 0 && notes[j].pitch == notes[i].pitch;) {
            if (notes[i].start - notes[j].start < 2.0 || notes[j].end > notes[i].start)
                alone[i] = alone[j] = false;
        }
    }
    return alone;
}

// The first difference between the notes of a record and those it came back with, or "".
// A note that plays alone comes back once, with its pitch and velocity, its start and its
// length within one export tick (a note the file never ends, with a short length). Every other note
// that comes back starts within a tick of a note of its pitch that does not play alone, and ends no
// later than a tick after the latest end of those begun by then: no note grows.
std::string NoteDifference(const std::vector<TripNote>& before, const std::vector<TripNote>& after,
                           int32& together)
{
    const std::vector<bool> alone = PlayAlone(before);
    std::vector<bool> matched(after.size(), false);
    for (size_t i = 0; i < before.size(); i++) {
        const TripNote& x = before[i];
        if (!alone[i]) {
            together++;
            continue;
        }
        size_t found = after.size();
        for (size_t j = 0; j < after.size(); j++) {
            if (!matched[j] && after[j].pitch == x.pitch &&
                std::fabs(after[j].start - x.start) <= kTolerance &&
                (found == after.size() ||
                 std::fabs(after[j].start - x.start) < std::fabs(after[found].start - x.start)))
                found = j;
        }
        if (found == after.size())
            return Describe("lost", x);
        const TripNote& y = after[found];
        matched[found] = true;
        // A note the file never ends (length 0) takes the least length its road gives such a
        // note: one song tick, or a 64th note in the import context's melodic records.
        const bool ended = x.end > x.start;
        const double length = y.end - y.start;
        if (y.velocity != x.velocity ||
            (ended && std::fabs(length - (x.end - x.start)) > kTolerance) ||
            (!ended && (length <= 0.0 || length > kUnendedLength + kTolerance)))
            return Describe("note", x) + Describe(" came back as", y);
    }
    for (size_t j = 0; j < after.size(); j++) {
        if (matched[j])
            continue;
        const TripNote& y = after[j];
        bool started = false;
        double latestEnd = 0.0;
        for (size_t i = 0; i < before.size(); i++) {
            const TripNote& x = before[i];
            if (alone[i] || x.pitch != y.pitch || x.start > y.start + kTolerance)
                continue;
            started = started || std::fabs(x.start - y.start) <= kTolerance;
            latestEnd = std::max(latestEnd, x.end);
        }
        if (!started || y.end > latestEnd + kTolerance)
            return Describe(started ? "grown" : "new", y);
    }
    return "";
}

// The first difference between what two imports give, or "" when they agree as the round
// trip must. `together` counts the notes of `before` that do not play alone.
std::string Difference(const Imported& before, const Imported& after, int32& together)
{
    if (after.division == 0)
        return "the export was refused";
    if (std::fabs(before.tempo - after.tempo) > 0.001f)
        return "tempo " + std::to_string(before.tempo) + " came back as " +
               std::to_string(after.tempo);
    if (before.records.size() != after.records.size())
        return "records: " + std::to_string(before.records.size()) + " then " +
               std::to_string(after.records.size());
    for (size_t r = 0; r < before.records.size(); r++) {
        const TripRecord& a = before.records[r];
        const TripRecord& b = after.records[r];
        const std::string which = "record " + a.name + "/" + std::to_string(a.channel) + ": ";
        if (a.channel != b.channel || a.name != b.name)
            return which + "came back as " + b.name + "/" + std::to_string(b.channel);
        if (const std::string notes = NoteDifference(a.notes, b.notes, together); !notes.empty())
            return which + notes;
    }
    return "";
}

// Edge cases built here. Notes of 1 to 9 ticks at 960 per quarter note (an export tick is
// 10 of them), three of each length and pitch half a beat apart: most start and end within
// one export tick.
Bytes ShortNotes()
{
    TrackBytes track;
    track.Name("Short");
    uint32 halfBeat = 0;
    for (uint32 length = 1; length <= 9; length++) {
        for (uint32 offset : {0u, 4u, 7u})
            track.Note(halfBeat++ * 480 + offset, length, 0, uint8(60 + length));
    }
    TrackBytes conductor;
    conductor.Tempo(0, 500000);
    return File(960, {conductor, track});
}

// Program changes, then the chunk's name, then notes on both channels; a second chunk with
// notes before its name and after it.
Bytes NamesAfterTheFirstEvents()
{
    TrackBytes strings;
    strings.Event(0, {0xC0, 48}).Event(0, {0xC1, 49}).Name("Strings");
    strings.On(0, 1, 67).On(0, 0, 60).Off(96, 1, 67).Off(96, 0, 60);
    strings.On(96, 1, 69).On(96, 0, 62).Off(192, 1, 69).Off(192, 0, 62);
    TrackBytes bass;
    bass.Note(0, 48, 2, 36).Note(48, 48, 2, 38).Name("Bass").Note(96, 96, 2, 40);
    return File(96, {strings, bass});
}

// Format 0: the name after the notes of two channels, which then go on.
Bytes FormatZeroNamedLate()
{
    TrackBytes track;
    track.On(0, 0, 60).On(0, 1, 48).Off(96, 0, 60).Off(96, 1, 48).Name("Duo");
    track.On(96, 1, 50).On(96, 0, 62).Off(192, 1, 50).Off(192, 0, 62).Meta(192, 0x04, "Organ");
    return File(96, {track});
}

// A melody's pitch and a drum's, each begun twice and ended once: the note-off ends the
// older note, and the later one never ends.
Bytes NotesNeverEnded()
{
    TrackBytes track;
    track.Name("Open").On(0, 0, 60).On(96, 9, 42).Note(288, 24, 9, 42).Note(384, 96, 0, 60);
    return File(96, {track});
}

Bytes TempoFile(uint32 micros)
{
    TrackBytes track;
    track.Tempo(0, micros).Name("Lead").Note(0, 96, 0, 60).Note(96, 48, 0, 64);
    return File(96, {track});
}

// Chunks that name no track: a melody on channel 1, a bass on channel 3 and drums, whose
// records have no name and keep none after the round (no name the writer invents, such as
// the "Channel 2" a track without a name shows, comes back as theirs).
Bytes NoNames()
{
    TrackBytes melody;
    melody.Note(0, 96, 0, 60).Note(96, 96, 0, 64);
    TrackBytes bass;
    bass.Note(0, 192, 2, 36).Meta(192, 0x01, "a text, not a name").Note(192, 96, 2, 43);
    TrackBytes drums;
    drums.Note(0, 24, 9, 36).Note(96, 24, 9, 38);
    return File(96, {melody, bass, drums});
}

struct Case {
    std::string name;
    Bytes bytes;
    bool fromPackage = false; // counted in the figures printed for the package
};

std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        {"short notes at 960 per quarter", ShortNotes()},
        {"names after the first events", NamesAfterTheFirstEvents()},
        {"format 0 named late", FormatZeroNamedLate()},
        {"notes never ended", NotesNeverEnded()},
        {"no names", NoNames()},
        {"96.5 BPM", TempoFile(621762)},
        {"120.5 BPM", TempoFile(497925)},
        {"running status after a text event",
         ReadBytes(std::string(KESTROVA_TEST_DATA) + "/midi/RunningStatusAfterText.mid")},
    };
    for (const std::filesystem::path& path : PackageFiles())
        cases.push_back({path.filename().string(), ReadBytes(path), true});
    return cases;
}

} // namespace

TEST(MidiRoundTripTest, EveryFileComesBackFromOneRoundByEitherRoad)
{
    const std::vector<Case> cases = Cases();
    if (PackageFiles().empty()) // the files built here still go through
        std::printf("%s is missing: scripts/deps installs openttd-openmsx\n", kPackageFolder);
    const struct {
        const char* name;
        Imported (*import)(const Bytes&);
    } roads[] = {{"main screen", ThroughImporter}, {"import context", ThroughContext}};
    constexpr int32 kMostRounds = 4;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Over the package's files: what the first import gives, and the files by the rounds
        // they took to settle (the last entry: not within kMostRounds).
        size_t files = 0;
        size_t records = 0;
        size_t notes = 0;
        size_t notesTogether = 0;
        int32 rounds[kMostRounds + 2] = {};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.bytes.empty());
            Imported current = road.import(c.bytes);
            if (current.division == 0 || current.song == nullptr) {
                ADD_FAILURE() << "the file was refused";
                continue;
            }
            int32 together = 0;
            int32 settled = kMostRounds + 1;
            for (int32 round = 1; round <= kMostRounds; round++) {
                const Bytes exported = ExportSong(*current.song);
                Imported again = road.import(exported);
                int32 apart = 0;
                const std::string difference =
                    Difference(current, again, round == 1 ? together : apart);
                if (round == 1) { // the property: one round gives the file's records back
                    EXPECT_EQ("", difference);
                }
                if (difference.empty()) {
                    settled = round;
                    // And the song read back writes the same file again.
                    EXPECT_EQ(exported, ExportSong(*again.song));
                    break;
                }
                if (again.song == nullptr)
                    break;
                current = std::move(again);
            }
            if (!c.fromPackage)
                continue;
            const Imported first = road.import(c.bytes);
            files++;
            records += first.records.size();
            for (const TripRecord& record : first.records)
                notes += record.notes.size();
            notesTogether += size_t(together);
            rounds[settled]++;
        }
        std::printf("[ %s ] package: %zu files, %zu records, %zu notes (%zu not alone on their "
                    "pitch); settled after 1 round: %d, 2: %d, 3: %d, 4: %d, later: %d\n",
                    road.name, files, records, notes, notesTogether, rounds[1], rounds[2],
                    rounds[3], rounds[4], rounds[5]);
    }
}
