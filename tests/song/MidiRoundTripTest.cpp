// The round trip of a MIDI file through each import road: a file imported (by the main
// screen's importer, and by the import context that dropped files go through), the song
// exported, the export imported again by the same road. After one round the records come
// back: the same records by channel and name, the same notes (pitch and velocity exactly,
// start and length within one tick of the export's 96 per quarter note), and no note longer
// by more than that tick; the same program; and the controllers and bends the road keeps (the
// import context's lanes: not the parameter numbers, their Data Entry, fine halves, bank
// selects or a repeated value) as the source had them, in the source's order, each at the
// export tick nearest to its time (or the next, where one tick has no room for the order of
// what lies on it). Then the song read back writes the same bytes again.
//
// One table holds every file: those of the Debian package the song tests read
// (tests/song/MidiPackageFiles.h), the file of tests/data, files built here with the edge
// cases of short notes, names after a chunk's first events, chunks without a name, notes the
// file never ends, a note struck again while it sounds, notes past what a song holds and
// tempos between whole beats per minute, and files generated at divisions that are not a
// multiple of 96 (89, 90, 100, 150, 1024) and that are (480, 960), with tempo maps, meters,
// programs, controllers and bends at one tick with notes, dense streams of both, a pedal let go
// on the song's last tick, and parameter numbers with their Data Entry.
//
// What a road makes tracks of is compared: every record of the main screen's importer,
// the records with notes of the import context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"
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

// A controller (0..127) or bend (kBend) message a road keeps, in export ticks.
constexpr int32 kBend = 128;
struct TripMessage {
    int32 kind;
    double time;
    int32 value; // a bend's 14 bits
};

struct TripRecord {
    int32 channel;
    std::string name;
    std::vector<TripNote> notes;          // by pitch, then start
    int32 program = -1;                   // the one the road keeps
    std::vector<TripMessage> controllers; // the source's order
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
    TripRecord made{int32(record.channel), record.name.String(), {}, -1, {}};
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

// The controllers the import context turns into lanes: those a user can automate, 1 to 31
// but the Data Entry (6), and 64 to 95. Not bank selects, fine halves, parameter numbers,
// Data Entry and its steps (96, 97), undefined numbers and channel-mode messages.
bool IsLaneController(int32 controller)
{
    return (controller >= 1 && controller <= 31 && controller != 6) ||
           (controller >= 64 && controller <= 95);
}

// The controller messages of a file that no lane holds: an export writes none of them (no
// parameter number, Data Entry, fine half or bank select).
std::string ControllersNoLaneHolds(const Bytes& file)
{
    SmfSequence sequence;
    if (ReadSmfSequence(file.data(), file.size(), sequence) != kOK)
        return "unreadable";
    std::string found;
    for (const SmfSequenceTrack& track : sequence.tracks) {
        for (const SmfSequenceEvent& event : track.events) {
            if (event.kind == SmfSequenceEvent::kChannel && (event.status & 0xF0) == 0xB0 &&
                !IsLaneController(event.data1))
                found += " CC " + std::to_string(event.data1) + " at " + std::to_string(event.time);
        }
    }
    return found;
}

// The import context's lanes: the controllers it turns into lanes and the bends, in the file's
// order (chunks merged into one record by time), a controller's repeated value taken out.
std::vector<TripMessage> LaneMessages(const MIDITrackInfo& record, int32 division)
{
    std::vector<const MidiControllerRecord*> events;
    for (const MidiControllerRecord& event : record.controllerEvents)
        events.push_back(&event);
    std::stable_sort(events.begin(), events.end(),
                     [](const auto* a, const auto* b) { return a->time < b->time; });
    std::vector<TripMessage> messages;
    int32 last[129];
    std::fill(std::begin(last), std::end(last), -1);
    for (const MidiControllerRecord* event : events) {
        const bool bend = event->status == 0xE0;
        const int32 kind = bend ? kBend : event->data1;
        const int32 value = bend ? event->data2 * 128 + event->data1 : event->data2;
        if (!bend && (!IsLaneController(kind) || last[kind] == value))
            continue;
        last[kind] = value;
        messages.push_back({kind, double(event->time) * kMidiExportDivision / division, value});
    }
    return messages;
}

Imported ThroughImporter(const Bytes& bytes)
{
    Imported imported;
    MidiFileImporter importer(nullptr);
    if (importer.LoadFromMemory(bytes.data(), bytes.size()) != kOK)
        return imported;
    imported.division = importer.Division();
    for (int32 i = 0; i < importer.CountRecords(); i++) {
        imported.records.push_back(MakeRecord(*importer.RecordAt(i), imported.division));
        const uint8 program = importer.RecordAt(i)->program; // every record plays its own
        imported.records.back().program = program == 255 ? -1 : program;
    }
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
        const MIDITrackInfo& record = *context.TrackAt(i);
        if (record.import == 0)
            continue;
        imported.records.push_back(MakeRecord(record, imported.division));
        // A percussion record plays "No Patch Change" and has no lanes.
        if (record.channel != 9) {
            imported.records.back().program = record.program;
            imported.records.back().controllers = LaneMessages(record, imported.division);
        }
    }
    SortRecords(imported);
    return imported;
}

constexpr double kTolerance = 1.0 + 1e-9; // one export tick
constexpr double kHalfTick = 0.5 + 1e-9;
// Where an export tick has no room for the order of the messages on it, the next tick takes
// the rest: a tick late.
constexpr double kMovedTolerance = 1.5 + 1e-9;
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

std::string Describe(const char* what, const TripMessage& message)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%s %s %d @%.2f = %d", what,
                  message.kind == kBend ? "bend" : "control", message.kind, message.time,
                  message.value);
    return text;
}

// The first difference between the controllers and bends of a record and those it came back
// with, or "": the same messages in the same order, each at the export tick nearest to its
// time, or at the one after (a tick and a half away at most) where a tick had no room for the
// order of the messages on it. `moved` counts those.
std::string ControllerDifference(const std::vector<TripMessage>& before,
                                 const std::vector<TripMessage>& after, int32& moved)
{
    for (size_t i = 0; i < before.size(); i++) {
        if (i >= after.size())
            return Describe("lost", before[i]);
        const TripMessage& x = before[i];
        const TripMessage& y = after[i];
        if (x.kind != y.kind || x.value != y.value || std::fabs(x.time - y.time) > kMovedTolerance)
            return Describe("message", x) + Describe(" came back as", y);
        moved += std::fabs(x.time - y.time) > kHalfTick ? 1 : 0;
    }
    if (after.size() > before.size())
        return Describe("new", after[before.size()]);
    return "";
}

// The first difference between what two imports give, or "" when they agree as the round
// trip must. `together` counts the notes of `before` that do not play alone, `moved` the
// messages that came back more than half a tick away.
std::string Difference(const Imported& before, const Imported& after, int32& together, int32& moved)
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
        if (a.program != b.program)
            return which + "program " + std::to_string(a.program) + " came back as " +
                   std::to_string(b.program);
        if (const std::string controllers =
                ControllerDifference(a.controllers, b.controllers, moved);
            !controllers.empty())
            return which + controllers;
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

// C4 struck at 0, struck again at 300 while it sounds, one note-off for both at 400, a bend at
// 450, the chunk ending at 480: the export ends the first note where the second begins and the
// second, which the file never ends, soon after; the song still lasts five quarter notes and
// keeps the bend.
Bytes StruckAgainWhileSounding()
{
    TrackBytes track;
    track.Name("Again").On(0, 0, 60).On(300, 0, 60).Off(400, 0, 60).Event(450, {0xE0, 0, 80});
    track.Event(480, {0xFF, 0x01, 1, 'e'});
    return File(96, {track});
}

// A record whose notes begin at and past the last quarter note a song holds (song tick
// 0x7FFF00, file tick 32767 x 96) with a controller after them, beside a record that plays
// at the start: the far notes and the controller are left out, and the song ends in time.
Bytes NotesPastTheSongsEnd()
{
    TrackBytes near;
    near.Name("Near").Note(0, 96, 0, 60).Event(96, {0xB0, 7, 90});
    TrackBytes far;
    far.Name("Far").Note(0x2FFFA0, 96, 1, 62).Note(0x300000, 96, 1, 64);
    far.Event(0x300100, {0xB0, 7, 80});
    return File(96, {near, far});
}

// A file of `division` ticks per quarter note made at random from `seed`: a conductor of the
// meter and a tempo map, and five channels (the drums on channel 10) that open with a program,
// volume, pan and the bend range as a registered parameter (its select, Data Entry and fine
// half, then the null select), play notes of every length, send controllers and bends at the
// ticks of notes in a random order, streams of bends and expression, a non-registered
// parameter, repeated values and a pedal let go on the song's last tick.
Bytes GeneratedFile(uint16 division, uint32 seed, uint8 numerator, uint8 power)
{
    std::mt19937 random(seed);
    const auto below = [&random](uint32 limit) { return uint32(random() % limit); };
    const uint32 bar = uint32(division) * 4 * numerator >> power;
    const uint32 bars = 6 + below(6);
    const uint32 end = bars * bar;
    struct Timed {
        uint32 tick;
        Bytes bytes;
    };
    std::vector<TrackBytes> chunks(1);
    chunks[0].Meter(0, numerator, power).Tempo(0, 400000 + below(300000));
    for (uint32 b = 1 + below(2); b < bars; b += 1 + below(3))
        chunks[0].Tempo(b * bar + below(bar), 300000 + below(500000));
    const uint8 channels[] = {0, 1, 2, 5, 9};
    for (const uint8 channel : channels) {
        std::vector<Timed> events;
        const auto add = [&](uint32 tick, Bytes bytes) { events.push_back({tick, bytes}); };
        const auto control = [&](uint32 tick, uint8 number, uint8 value) {
            add(tick, {uint8(0xB0 | channel), number, value});
        };
        const auto bend = [&](uint32 tick, uint32 value) {
            add(tick, {uint8(0xE0 | channel), uint8(value & 0x7F), uint8(value >> 7)});
        };
        add(0, {uint8(0xC0 | channel), uint8(below(128))});
        control(0, 7, uint8(80 + below(40)));
        control(0, 10, uint8(below(128)));
        for (const auto& [number, value] : std::vector<std::pair<uint8, uint8>>{
                 {101, 0}, {100, 0}, {6, 12}, {38, 0}, {101, 127}, {100, 127}})
            control(0, number, value);
        const uint32 nrpn = below(end);
        for (const auto& [number, value] :
             std::vector<std::pair<uint8, uint8>>{{99, 1}, {98, 8}, {6, 64}, {96, 0}})
            control(nrpn, number, value);
        const uint32 notes = 20 + below(40);
        for (uint32 n = 0; n < notes; n++) {
            const uint32 start = below(end - 1);
            const uint32 lengths[] = {below(3), below(division / 8 + 1), below(division * 2)};
            const uint32 length = std::min(lengths[below(3)], end - start);
            const uint8 pitch = uint8(48 + below(36));
            add(start, {uint8(0x90 | channel), pitch, uint8(1 + below(127))});
            add(start + length, {uint8(0x80 | channel), pitch, 0});
            if (below(3) == 0) { // at the note's own tick, in a random order
                std::vector<Bytes> together = {{uint8(0xB0 | channel), 11, uint8(below(128))},
                                               {uint8(0xB0 | channel), 1, uint8(below(128))}};
                const uint32 value = below(16384);
                together.push_back({uint8(0xE0 | channel), uint8(value & 0x7F), uint8(value >> 7)});
                std::shuffle(together.begin(), together.end(), random);
                for (Bytes& bytes : together)
                    add(start, bytes);
            }
        }
        // A bend stream and an expression stream a little apart, over two bars.
        const uint32 from = below(end - 2 * bar);
        for (uint32 t = from; t < from + 2 * bar; t += std::max(1u, uint32(division) / 24))
            bend(t, 8192 + (t - from) * 3 % 4000);
        for (uint32 t = from + 1; t < from + 2 * bar; t += std::max(1u, uint32(division) / 20))
            control(t, 11, uint8((t - from) % 128));
        control(below(end), 7, 100);
        control(below(end), 7, 100); // a value it may hold already
        const uint32 pedal = below(end - 1);
        control(pedal, 64, 127);
        control(end, 64, 0); // on the song's last tick
        std::stable_sort(events.begin(), events.end(),
                         [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
        TrackBytes& chunk = chunks.emplace_back();
        chunk.Name("Channel " + std::to_string(channel + 1) + " part");
        for (const Timed& event : events) {
            const Bytes& b = event.bytes;
            if (b.size() == 2)
                chunk.Event(event.tick, {b[0], b[1]});
            else
                chunk.Event(event.tick, {b[0], b[1], b[2]});
        }
    }
    Bytes file = Header(1, uint16(chunks.size()), division);
    for (const TrackBytes& chunk : chunks) {
        const Bytes bytes = chunk.Chunk();
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

struct Case {
    std::string name;
    Bytes bytes;
    bool fromPackage = false; // counted in the figures printed for the package
    bool generated = false;   // counted in the figures printed for the generated files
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
        {"struck again while sounding", StruckAgainWhileSounding()},
        {"notes past the song's end", NotesPastTheSongsEnd()},
    };
    const struct {
        uint16 division;
        uint8 numerator, power;
    } generated[] = {{89, 4, 2},  {90, 3, 2},  {100, 7, 3}, {150, 4, 2},
                     {480, 6, 3}, {960, 5, 2}, {1024, 4, 2}};
    for (const auto& g : generated) {
        for (uint32 seed = 1; seed <= 3; seed++) {
            cases.push_back(
                {"generated at " + std::to_string(g.division) + ", seed " + std::to_string(seed),
                 GeneratedFile(g.division, seed * 7919 + g.division, g.numerator, g.power), false,
                 true});
        }
    }
    for (const std::filesystem::path& path : PackageFiles())
        cases.push_back({path.filename().string(), ReadBytes(path), true});
    return cases;
}

// What the figures count over one group of files: what the first import gives, and the files
// by the rounds they took to settle (the last entry: not within kMostRounds).
constexpr int32 kMostRounds = 4;
struct Tally {
    size_t files = 0;
    size_t records = 0;
    size_t notes = 0;
    size_t notesTogether = 0;
    size_t programs = 0;
    size_t controllers = 0;
    size_t bends = 0;
    size_t moved = 0;
    int32 rounds[kMostRounds + 2] = {};

    void Print(const char* road, const char* group) const
    {
        std::printf("[ %s ] %s: %zu files, %zu records, %zu notes (%zu not alone on their "
                    "pitch), %zu programs, %zu controllers, %zu bends (%zu a tick late); "
                    "settled after 1 round: %d, 2: %d, 3: %d, 4: %d, later: %d\n",
                    road, group, files, records, notes, notesTogether, programs, controllers, bends,
                    moved, rounds[1], rounds[2], rounds[3], rounds[4], rounds[5]);
    }
};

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
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        Tally package;
        Tally generated;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_FALSE(c.bytes.empty());
            Imported current = road.import(c.bytes);
            if (current.division == 0 || current.song == nullptr) {
                ADD_FAILURE() << "the file was refused";
                continue;
            }
            int32 together = 0;
            int32 moved = 0;
            int32 settled = kMostRounds + 1;
            for (int32 round = 1; round <= kMostRounds; round++) {
                const Bytes exported = ExportSong(*current.song);
                EXPECT_EQ("", ControllersNoLaneHolds(exported));
                Imported again = road.import(exported);
                int32 apart = 0;
                int32 movedAgain = 0;
                const std::string difference = Difference(
                    current, again, round == 1 ? together : apart, round == 1 ? moved : movedAgain);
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
            if (!c.fromPackage && !c.generated)
                continue;
            Tally& tally = c.fromPackage ? package : generated;
            const Imported first = road.import(c.bytes);
            tally.files++;
            tally.records += first.records.size();
            for (const TripRecord& record : first.records) {
                tally.notes += record.notes.size();
                tally.programs += record.program >= 0 ? 1 : 0;
                for (const TripMessage& message : record.controllers)
                    (message.kind == kBend ? tally.bends : tally.controllers)++;
            }
            tally.notesTogether += size_t(together);
            tally.moved += size_t(moved);
            tally.rounds[settled]++;
        }
        package.Print(road.name, "package");
        generated.Print(road.name, "generated");
    }
}
