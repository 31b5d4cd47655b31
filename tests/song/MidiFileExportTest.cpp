// MIDI file export: the header and conductor track byte by byte, tempo and meter changes of
// the chord segments, chord markers (and that the import reads them back as chords), note
// pairing in the track chunks, failed writes, and the round trip through the import.
#include "song/MidiFileExport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "music/MusicLookup.h"
#include "music/MusicPreferences.h"
#include "phrase/PhraseInstance.h"
#include "platform/os/Files.h"
#include "platform/smf/SmfSequence.h"
#include "song/MidiFileImporter.h"
#include "song/MidiImportContext.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "song/TrackEventList.h"
#include "tests/music/FakeChordVocabulary.h"
#include "tests/song/MidiFileBytes.h"

namespace {

using Bytes = std::vector<uint8>;

struct SegmentSpec {
    int32 length = 1024;
    float tempo = kTempoInherit;
    int16 signature = 0; // inherit
    const char* chord = nullptr;
};

// A song of one part and one line holding the segments, 120 BPM in 4/4 at the root.
std::unique_ptr<Song> MakeSong(std::initializer_list<SegmentSpec> segments)
{
    auto song = std::make_unique<Song>();
    SongFragment* root = song->Root();
    root->tempo = 120.0f;
    root->signature = kSignatureFourFour;
    root->scale.SetToMajor();
    auto part = std::make_unique<SongFragment>();
    auto line = std::make_unique<SongFragment>();
    for (const SegmentSpec& spec : segments) {
        auto segment = std::make_unique<SongFragment>();
        segment->length = spec.length;
        segment->tempo = spec.tempo;
        segment->signature = spec.signature;
        if (spec.chord != nullptr)
            segment->chord.ParseName(spec.chord);
        else
            segment->chord.ResetToMajor();
        line->AddChild(segment.release());
    }
    part->AddChild(line.release());
    root->AddChild(part.release());
    song->StructureChanged();
    song->UpdateStructure();
    song->exportStart = 0;
    song->exportEnd = root->length;
    return song;
}

Track* AddTrack(Song& song, const char* name, int32 channel)
{
    auto track = std::make_unique<Track>(song.TakeTrackId(), nullptr, &song, false);
    Track* pointer = track.get();
    EXPECT_TRUE(song.AddTrack(track.release()));
    pointer->SetName(name);
    pointer->SetChannel(channel);
    return pointer;
}

// An instance at `position`, `length` long, holding fixed-pitch notes {position, length,
// pitch}.
void AddNotes(Track& track, int32 position, const std::vector<std::array<int32, 3>>& notes,
              int32 length = 4096)
{
    auto instance = std::make_unique<PhraseInstance>();
    instance->renderedNotes.Clear(length);
    for (const auto& note : notes) {
        PhraseNoteEvent event;
        event.position = note[0];
        event.length = note[1];
        event.pitch = int16(note[2]);
        event.enteredPitch = int16(note[2]);
        event.noteIndex = int8(note[2]);
        event.velocityFactor = 1.0f;
        event.flags = kNoteImported;
        instance->renderedNotes.AddEvent(event);
    }
    instance->renderedNotes.SortEvents();
    instance->definition.notes = instance->renderedNotes;
    bool taken = false;
    track.PrepareInstance(instance.get(), position, &taken);
    if (taken)
        instance.release();
}

Bytes Export(Song& song, const uint8* selected = nullptr, float tempo = 120.0f, int32 numerator = 4,
             int32 denominator = 4, const char* name = "Song")
{
    int32 count = 0;
    for (int32 i = 0; selected != nullptr && i < song.CountTracks(); i++)
        count += selected[i] != 0 ? 1 : 0;
    Bytes out;
    EXPECT_EQ(kOK, WriteMidiFileToMemory(out, song.CountTracks(), tempo, &song, name, numerator,
                                         denominator, count, selected));
    return out;
}

// The body of chunk `index` (after its 8-byte header).
Bytes ChunkBody(const Bytes& file, int32 index)
{
    size_t at = 14;
    for (int32 i = 0; at + 8 <= file.size(); i++) {
        const size_t length = size_t(file[at + 4]) << 24 | size_t(file[at + 5]) << 16 |
                              size_t(file[at + 6]) << 8 | file[at + 7];
        if (i == index)
            return Bytes(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        at += 8 + length;
    }
    return {};
}

SmfSequence Read(const Bytes& file)
{
    SmfSequence sequence;
    EXPECT_EQ(kOK, ReadSmfSequence(file.data(), file.size(), sequence));
    return sequence;
}

// The meta events of a chunk as (tick, type, bytes).
struct MetaSeen {
    int64 tick;
    uint8 type;
    Bytes bytes;
    bool operator==(const MetaSeen&) const = default;
};
std::vector<MetaSeen> Metas(const SmfSequence& sequence, int32 track)
{
    std::vector<MetaSeen> out;
    for (const SmfSequenceEvent& event : sequence.tracks[size_t(track)].events) {
        if (event.kind != SmfSequenceEvent::kMeta)
            continue;
        const auto first = sequence.bytes.begin() + long(event.offset);
        out.push_back({event.time, event.status, Bytes(first, first + long(event.length))});
    }
    return out;
}

// Channel events handed to the export as a track's rendering.
std::vector<TrackEventInput> sRendered;
void RenderFixedEvents(Song&, Track&, TrackEventList& out)
{
    out.InsertEvents(sRendered.data(), int32(sRendered.size()));
}

class RendererScope {
public:
    explicit RendererScope(std::vector<TrackEventInput> events)
    {
        sRendered = std::move(events);
        SetMidiExportRenderer(RenderFixedEvents);
    }
    ~RendererScope() { SetMidiExportRenderer(nullptr); }
};

} // namespace

TEST(MidiFileExportTest, HeaderCountsTheSelectedTracks)
{
    std::unique_ptr<Song> song = MakeSong({{}});
    AddTrack(*song, "One", 0);
    AddTrack(*song, "Two", 1);
    const uint8 second[] = {0, 1};
    const Bytes file = Export(*song, second);
    const Bytes header(file.begin(), file.begin() + 14);
    EXPECT_EQ((Bytes{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 2, 0, 0x60}), header);
    EXPECT_EQ(2u, Read(file).tracks.size());
    // The chunk ends where the song does (1024 song ticks, file tick 384), notes or none.
    EXPECT_EQ((Bytes{0, 0xFF, 0x03, 3, 'T', 'w', 'o', 0x83, 0x00, 0xFF, 0x2F, 0}),
              ChunkBody(file, 1));

    const Bytes all = Export(*song);
    EXPECT_EQ(3, all[11]);
    EXPECT_EQ(3u, Read(all).tracks.size());
}

TEST(MidiFileExportTest, ConductorTrackBytes)
{
    std::unique_ptr<Song> song = MakeSong({{}, {}});
    EXPECT_EQ((Bytes{0,    0xFF, 0x03, 4,    'S',  'o',  'n',  'g',  0,    0xFF,
                     0x58, 4,    4,    2,    0x18, 0x08, 0,    0xFF, 0x51, 3,
                     0x07, 0xA1, 0x20, 0x86, 0x00, 0xFF, 0x2F, 0}), // ends at the song's end
              ChunkBody(Export(*song), 0));

    // A tempo of 0 (a host before its first block) stands as 120, a denominator of 3 as 4.
    const Bytes odd = ChunkBody(Export(*song, nullptr, 0, 4, 3), 0);
    EXPECT_EQ((Bytes{0, 0xFF, 0x58, 4, 4, 2, 0x18, 0x08}),
              Bytes(odd.begin() + 8, odd.begin() + 16));
    EXPECT_EQ((Bytes{0x07, 0xA1, 0x20}), Bytes(odd.begin() + 20, odd.begin() + 23));
}

TEST(MidiFileExportTest, TempoAndMeterChangesOfTheSegments)
{
    std::unique_ptr<Song> song =
        MakeSong({{256}, {256, 120.5f}, {256, 120.0f, 0x0803}, {256, 1.0f}});
    const std::vector<MetaSeen> metas = Metas(Read(Export(*song)), 0);
    const std::vector<MetaSeen> expected = {
        {0, 0x03, {'S', 'o', 'n', 'g'}}, {0, 0x58, {4, 2, 0x18, 0x08}},
        {0, 0x51, {0x07, 0xA1, 0x20}},   {96, 0x51, {0x07, 0x99, 0x05}}, // 120.5
        {192, 0x51, {0x07, 0xA1, 0x20}},                                 // back to 120
        {192, 0x58, {3, 3, 0x18, 0x08}},                                 // 3/8
        {288, 0x51, {0xFF, 0xFF, 0xFF}}, // 1 BPM: the most a tempo event holds
        {288, 0x58, {4, 2, 0x18, 0x08}}, // back to 4/4
    };
    EXPECT_EQ(expected, metas);

    // An export that starts late: segments before it count from 0, later ones from the start;
    // what is in force at 0 opens the file, with no change behind it at the same tick.
    song->exportStart = 512;
    const std::vector<MetaSeen> late = Metas(Read(Export(*song)), 0);
    const std::vector<MetaSeen> lateExpected = {
        {0, 0x03, {'S', 'o', 'n', 'g'}}, {0, 0x58, {3, 3, 0x18, 0x08}},
        {0, 0x51, {0x07, 0xA1, 0x20}},   {96, 0x51, {0xFF, 0xFF, 0xFF}},
        {96, 0x58, {4, 2, 0x18, 0x08}},
    };
    EXPECT_EQ(lateExpected, late);
}

TEST(MidiFileExportTest, OneTempoAndOneMeterOpenTheFile)
{
    // The file holds the tempo once, at tick 0, to the microsecond, and so the meter of the
    // first segment.
    const struct {
        const char* name;
        float rootTempo;
        int16 firstMeter;
        Bytes meter, tempo;
    } cases[] = {
        {"whole tempo", 120.0f, 0, {4, 2, 0x18, 0x08}, {0x07, 0xA1, 0x20}},
        {"a fraction", 120.5f, 0, {4, 2, 0x18, 0x08}, {0x07, 0x99, 0x05}},
        {"the first segment's meter", 96.25f, 0x0807, {7, 3, 0x18, 0x08}, {0x09, 0x83, 0x11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> song = MakeSong({{1024, kTempoInherit, c.firstMeter}, {1024}});
        song->Root()->tempo = c.rootTempo;
        const std::vector<MetaSeen> metas = Metas(Read(Export(*song, nullptr, c.rootTempo)), 0);
        std::vector<MetaSeen> expected = {
            {0, 0x03, {'S', 'o', 'n', 'g'}}, {0, 0x58, c.meter}, {0, 0x51, c.tempo}};
        if (c.firstMeter != 0)
            expected.push_back({384, 0x58, {4, 2, 0x18, 0x08}}); // the second is the root's
        EXPECT_EQ(expected, metas);
    }
}

TEST(MidiFileExportTest, ATempoBetweenWholeBeatsIsWrittenAsItIs)
{
    // Microseconds per quarter note to the nearest one; both imports read the tempo back, and
    // the song they make writes the same tempo again.
    const struct {
        float tempo;
        uint32 micros; // 60000000 / tempo, rounded
    } cases[] = {{96.5f, 621762}, {120.5f, 497925}, {97.0f, 618557}, {120.0f, 500000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tempo);
        std::unique_ptr<Song> song = MakeSong({{1024}});
        song->Root()->tempo = c.tempo;
        AddNotes(*AddTrack(*song, "Lead", 0), 0, {{0, 256, 60}});
        SongExportPlan plan;
        ASSERT_TRUE(song->PrepareExport(plan));
        EXPECT_EQ(c.tempo, plan.tempo);
        const Bytes file =
            Export(*song, plan.selection.Data(), plan.tempo, plan.numerator, plan.denominator);
        const Bytes micros = {uint8(c.micros >> 16), uint8(c.micros >> 8), uint8(c.micros)};
        EXPECT_EQ(micros, Metas(Read(file), 0)[2].bytes);

        MidiFileImporter importer(nullptr);
        ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
        EXPECT_NEAR(c.tempo, importer.SongTempo(), 0.001);
        MidiImportContext context;
        PString error;
        PString notes;
        ASSERT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes));
        EXPECT_NEAR(c.tempo, context.Tempo(), 0.001);
        std::unique_ptr<Song> fromImporter(importer.BuildSong());
        std::unique_ptr<Song> fromContext(context.ConvertToSong(0));
        for (Song* imported : {fromImporter.get(), fromContext.get()}) {
            ASSERT_NE(nullptr, imported);
            SongExportPlan again;
            ASSERT_TRUE(imported->PrepareExport(again));
            EXPECT_EQ(micros, Metas(Read(Export(*imported, again.selection.Data(), again.tempo,
                                                again.numerator, again.denominator)),
                                    0)[2]
                                  .bytes);
        }
    }
}

TEST(MidiFileExportTest, TicksAreThreeEighthsOfTheDistanceToTheNearest)
{
    const struct {
        int64 tick, start, expected;
    } cases[] = {
        {256, 0, 96},
        {100, 0, 38}, // 37.5: halves go up
        {1023, 0, 384},
        {0, 0, 0},
        {1, 0, 0}, // 0.375
        {2, 0, 1}, // 0.75
        {1280, 256, 384},
        {7, 0, 3},                   // 2.625
        {2218, 0, 832},              // 831.75, not 831
        {0x3FFFFFFF, 0, 0x0FFFFFFF}, // past what a file's deltas reach
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(c.expected, MidiExportTick(c.tick, c.start));
    }
}

TEST(MidiFileExportTest, NotesArePairedInTheTrackChunk)
{
    std::unique_ptr<Song> song = MakeSong({{1024}});
    AddTrack(*song, "Keys", 18); // bus 2, MIDI channel 3
    // Rows: tick, length, status, data2, data1.
    RendererScope scope({
        {0, 0, kStatusNoteOff, 0, 64}, // never started: dropped
        {0, 256, kStatusNoteOn, 100, 60},
        {0, 256, kStatusNoteOn, 90, 60},    // doubled at the same tick: dropped
        {256, 0, kStatusController, 7, 11}, // CC 11 = 7
        {512, 256, kStatusNoteOn, 80, 60},  // 60 still sounds: off, then on
        {600, 0, kStatusProgram, 0, 5},
        {768, 0, kStatusNoteOff, 0, 60},
        {800, 0, kStatusNoteOn, 70, 62},  // never ends: closed at the song's end
        {2000, 0, kStatusNoteOn, 70, 65}, // past the export's end
    });
    // Every note-off repeats the velocity of the note-on it ends.
    const Bytes expected = {
        0,  0xFF, 0x03, 4,   'K', 'e', 'y', 's', // name
        0,  0x92, 60,   100,                     // 0: on
        96, 0xB2, 11,   7,                       // 96: CC 11
        96, 0x82, 60,   100,                     // 192: off
        0,  0x92, 60,   80,                      //      and on again
        33, 0xC2, 5,                             // 225: program
        63, 0x82, 60,   80,                      // 288: off
        12, 0x92, 62,   70,                      // 300: on
        84, 0x82, 62,   70,                      // 384: closed at the song's end
        0,  0xFF, 0x2F, 0,
    };
    EXPECT_EQ(expected, ChunkBody(Export(*song), 1));
}

TEST(MidiFileExportTest, WhatSongTicksWithinOneFileTickBecome)
{
    // Each song tick goes to the nearest file tick: 0 and 1 to 0, 2 and 3 to 1, 4 to 6 to 2,
    // 7 to 9 to 3. The chunk ends at the song's end, file tick 384.
    const struct {
        const char* name;
        std::vector<TrackEventInput> rendered; // tick, length, status, data2, data1
        Bytes events;                          // the chunk after its name
        uint32 last;                           // the file tick of its last event
    } cases[] = {
        {"a note shorter than a file tick lasts one",
         {{0, 1, kStatusNoteOn, 90, 60}, {1, 0, kStatusNoteOff, 0, 60}},
         {0, 0x90, 60, 90, 1, 0x80, 60, 90},
         1},
        {"and ends there, not at the next note of its pitch",
         {{0, 1, kStatusNoteOn, 90, 60},
          {1, 0, kStatusNoteOff, 0, 60},
          {100, 10, kStatusNoteOn, 80, 60}, // file ticks 38 to 41
          {110, 0, kStatusNoteOff, 0, 60}},
         {0, 0x90, 60, 90, 1, 0x80, 60, 90, 37, 0x90, 60, 80, 3, 0x80, 60, 80},
         41},
        {"a note of no length too",
         {{3, 0, kStatusNoteOn, 90, 60}, {3, 0, kStatusNoteOff, 0, 60}},
         {1, 0x90, 60, 90, 1, 0x80, 60, 90},
         2},
        {"a note begun in the same file tick goes on",
         {{0, 1, kStatusNoteOn, 90, 60},
          {1, 0, kStatusNoteOff, 0, 60},
          {1, 7, kStatusNoteOn, 80, 60},
          {8, 0, kStatusNoteOff, 0, 60}},
         {0, 0x90, 60, 90, 3, 0x80, 60, 90},
         3},
        {"a note held over it goes on as well",
         {{0, 8, kStatusNoteOn, 90, 60},
          {1, 8, kStatusNoteOn, 80, 60},
          {8, 0, kStatusNoteOff, 0, 60},
          {9, 0, kStatusNoteOff, 0, 60}},
         {0, 0x90, 60, 90, 3, 0x80, 60, 90},
         3},
        {"within a tick: note-offs, other messages, note-ons, notes by pitch",
         {{0, 2, kStatusNoteOn, 90, 64},
          {0, 3, kStatusNoteOn, 90, 62},
          {2, 0, kStatusNoteOff, 0, 64},
          {2, 6, kStatusNoteOn, 70, 67},
          {2, 6, kStatusNoteOn, 70, 60},
          {3, 0, kStatusController, 30, 11},
          {3, 0, kStatusNoteOff, 0, 62},
          {8, 0, kStatusNoteOff, 0, 60},
          {8, 0, kStatusNoteOff, 0, 67}},
         {0, 0x90, 62, 90, 0, 0x90, 64, 90,                  // 0
          1, 0x80, 62, 90, 0, 0x80, 64, 90, 0, 0xB0, 11, 30, // 1: offs, the controller,
          0, 0x90, 60, 70, 0, 0x90, 67, 70,                  //    then the ons
          2, 0x80, 60, 70, 0, 0x80, 67, 70},                 // 3
         3},
        {"a controller is not sent again with the value it holds",
         {{0, 0, kStatusController, 100, 7},
          {8, 0, kStatusController, 100, 7},
          {16, 0, kStatusController, 90, 7},
          {24, 0, kStatusController, 1, 101}, // parameter numbers are sent as they come,
          {32, 0, kStatusController, 1, 101},
          {40, 0, kStatusController, 64, 6}, // and what they set
          {48, 0, kStatusController, 64, 6}},
         {0, 0xB0, 7,   100, 6, 0xB0, 7, 90, 3, 0xB0, 101, 1,
          3, 0xB0, 101, 1,   3, 0xB0, 6, 64, 3, 0xB0, 6,   64},
         18},
        {"what lies on the song's last tick is written there, but for a note-on",
         {{1000, 24, kStatusNoteOn, 90, 60},
          {1023, 0, kStatusNoteOn, 90, 62}, // file tick 384: begins as the song ends
          {1024, 0, kStatusNoteOff, 0, 60},
          {1024, 0, kStatusController, 0, 64},
          {1024, 0, kStatusPitchBend, 64, 0},
          {1024, 0, kStatusNoteOn, 90, 64}},
         {0x82, 0x77, 0x90, 60, 90, 9, 0x80, 60, 90, 0, 0xB0, 64, 0, 0, 0xE0, 0, 64},
         384},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Song> song = MakeSong({{1024}});
        AddTrack(*song, "K", 0);
        RendererScope scope(c.rendered);
        Bytes expected = {0, 0xFF, 0x03, 1, 'K'};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        const Bytes end = songtest::Quantity(384 - c.last);
        expected.insert(expected.end(), end.begin(), end.end());
        expected.insert(expected.end(), {0xFF, 0x2F, 0});
        EXPECT_EQ(expected, ChunkBody(Export(*song), 1));
    }
}

TEST(MidiFileExportTest, WhichTracksWriteTheirEvents)
{
    std::unique_ptr<Song> song = MakeSong({{1024}});
    Track* muted = AddTrack(*song, "Muted", 0);
    Track* soloed = AddTrack(*song, "Solo", 1);
    Track* other = AddTrack(*song, "Other", 2);
    Track* excluded = AddTrack(*song, "Excluded", 3);
    muted->mute = 1;
    excluded->kind = kTrackExcluded;
    for (Track* track : {muted, soloed, other, excluded})
        AddNotes(*track, 0, {{0, 256, 60}});
    soloed->solo = 1;
    const Bytes file = Export(*song);
    const SmfSequence sequence = Read(file);
    ASSERT_EQ(5u, sequence.tracks.size());
    const size_t counts[] = {0, 0, 3, 0, 3}; // name, on and off of the soloed and excluded
    for (size_t i = 1; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(counts[i], sequence.tracks[i].events.size());
    }

    // By id: every chunk writes that track, mute and solo aside; the one-shot name goes to
    // the first chunk only.
    song->exportTrackId = muted->id;
    song->exportName = "Dragged";
    const SmfSequence byId = Read(Export(*song));
    for (size_t i = 1; i < 5; i++)
        EXPECT_EQ(3u, byId.tracks[i].events.size());
    const Bytes firstName = Metas(byId, 1)[0].bytes;
    const Bytes secondName = Metas(byId, 2)[0].bytes;
    EXPECT_EQ("Dragged", std::string(firstName.begin(), firstName.end()));
    EXPECT_EQ("Muted", std::string(secondName.begin(), secondName.end()));
    EXPECT_TRUE(song->exportName.IsEmpty());
}

TEST(MidiFileExportTest, ChordMarkersOnlyWithThePreferenceAndTheyReadBackAsChords)
{
    musictest::FakeChordVocabulary vocabulary({{"Major", ",M,Maj", {0, 4, 7}},
                                               {"Dominant 9th", "9", {0, 4, 7, 10, 14}},
                                               {"Dominant 11th", "11", {0, 4, 7, 10, 14, 17}},
                                               {"Dominant 13th", "13", {0, 4, 7, 10, 14, 21}}});
    std::unique_ptr<Song> song = MakeSong({{1024, kTempoInherit, 0, "A9"},
                                           {1024, kTempoInherit, 0, "G11"},
                                           {1024, kTempoInherit, 0, "C13"},
                                           {1024, kTempoInherit, 0, "C13"}});
    Track* track = AddTrack(*song, "Keys", 0);
    AddNotes(*track, 0, {{0, 4096, 60}});

    ResetMusicPreferences();
    for (const MetaSeen& meta : Metas(Read(Export(*song)), 0))
        EXPECT_NE(0x06, meta.type);

    SetExportChordsAsMarkers(1);
    const Bytes file = Export(*song);
    ResetMusicPreferences();
    std::vector<std::string> markers;
    for (const MetaSeen& meta : Metas(Read(file), 0)) {
        if (meta.type == 0x06)
            markers.emplace_back(meta.bytes.begin(), meta.bytes.end());
    }
    EXPECT_EQ((std::vector<std::string>{"A9", "G11", "C13", "C13"}), markers);

    MidiImportContext context;
    PString error;
    PString notes;
    ASSERT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes));
    context.ClassifyTracks();
    context.RunScaleAndChordDetection();
    ASSERT_EQ(4, context.DetectedChords().Count());
    const int32 roots[] = {9, 7, 0, 0};
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const BasicChord* chord = context.DetectedChords().ItemAt(i);
        EXPECT_EQ(i * 1024, chord->fStart);
        EXPECT_EQ(roots[i], chord->fRoot);
    }
}

TEST(MidiFileExportTest, FailedOpensAndWritesLeaveNoFile)
{
    std::unique_ptr<Song> song = MakeSong({{1024}});
    Track* track = AddTrack(*song, "Keys", 0);
    AddNotes(*track, 0, {{0, 16, 60}, {64, 16, 62}, {128, 16, 64}, {192, 16, 65}});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("midi-export-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string missing = (folder / "no" / "such.mid").string();
    EXPECT_EQ(kFailed, WriteMidiFile(missing.c_str(), 1, 120, song.get(), "S", 4, 4, 0, nullptr));

    const std::string good = (folder / "good.mid").string();
    ASSERT_EQ(kOK, WriteMidiFile(good.c_str(), 1, 120, song.get(), "S", 4, 4, 0, nullptr));
    Bytes read(size_t(std::filesystem::file_size(good)));
    std::FILE* in = std::fopen(good.c_str(), "rb");
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(read.size(), std::fread(read.data(), 1, read.size(), in));
    std::fclose(in);
    EXPECT_EQ(Export(*song, nullptr, 120, 4, 4, "S"), read);

    // A file that may not grow past 40 bytes: the write fails part way and the file goes.
    const std::string cut = (folder / "cut.mid").string();
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 40;
    setrlimit(RLIMIT_FSIZE, &small);
    const int32 status = WriteMidiFile(cut.c_str(), 1, 120, song.get(), "S", 4, 4, 0, nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(kFailed, status);
    EXPECT_FALSE(std::filesystem::exists(cut));
    std::filesystem::remove_all(folder);
}

TEST(MidiFileExportTest, ExportImportExportGivesTheSameBytes)
{
    std::unique_ptr<Song> song = MakeSong({{2048}, {2048}});
    song->Root()->signature = 0x0403; // 3/4
    Track* keys = AddTrack(*song, "Keys", 0);
    Track* bass = AddTrack(*song, "Bass", 1);
    // Positions on the 8-tick grid that 96 file ticks per quarter resolve exactly.
    AddNotes(*keys, 0, {{0, 256, 60}, {0, 256, 64}, {256, 128, 67}, {512, 504, 72}});
    AddNotes(*bass, 0, {{0, 1024, 36}, {1024, 1024, 43}, {2048, 2000, 41}});
    SongExportPlan plan;
    ASSERT_TRUE(song->PrepareExport(plan));
    const Bytes first =
        Export(*song, plan.selection.Data(), plan.tempo, plan.numerator, plan.denominator);

    MidiImportContext context;
    PString error;
    PString notes;
    ASSERT_EQ(kOK, context.LoadFromMemory(first.data(), first.size(), error, notes));
    std::unique_ptr<Song> imported(context.ConvertToSong(0));
    ASSERT_NE(nullptr, imported);
    ASSERT_EQ(2, imported->CountTracks());
    EXPECT_EQ(120.0f, imported->Root()->tempo);
    EXPECT_EQ(0x0403, imported->Root()->signature);
    SongExportPlan again;
    ASSERT_TRUE(imported->PrepareExport(again));
    EXPECT_EQ(plan.tempo, again.tempo);
    EXPECT_EQ(plan.numerator, again.numerator);
    EXPECT_EQ(plan.denominator, again.denominator);
    const Bytes second =
        Export(*imported, again.selection.Data(), again.tempo, again.numerator, again.denominator);
    EXPECT_EQ(first, second);
}

// Every note-on velocity a file holds from its second chunk on (after the conductor), in
// chunk and file order; a note-on of velocity 0 is a note-off.
std::vector<int32> NoteOnVelocities(const Bytes& file)
{
    std::vector<int32> velocities;
    const SmfSequence sequence = Read(file);
    for (size_t t = 1; t < sequence.tracks.size(); t++) {
        for (const SmfSequenceEvent& event : sequence.tracks[t].events) {
            if (event.kind == SmfSequenceEvent::kChannel && (event.status & 0xF0) == 0x90 &&
                event.data2 > 0)
                velocities.push_back(event.data2);
        }
    }
    return velocities;
}

TEST(MidiFileExportTest, ImportedVelocitiesGoOutAsTheFileHadThem)
{
    songtest::TrackBytes track;
    std::vector<int32> expected;
    for (uint32 v = 1; v <= 127; v++) {
        track.On(v * 48, 0, 60, uint8(v)).Off(v * 48 + 24, 0, 60);
        expected.push_back(int32(v));
    }
    const Bytes file = songtest::File(96, {track});
    const auto byContext = [&] {
        MidiImportContext context;
        PString error;
        PString notes;
        EXPECT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes));
        return std::unique_ptr<Song>(context.ConvertToSong(0));
    };
    const auto byImporter = [&] {
        MidiFileImporter importer(nullptr);
        EXPECT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
        return std::unique_ptr<Song>(importer.BuildSong());
    };
    const struct {
        const char* road;
        std::function<std::unique_ptr<Song>()> import;
    } roads[] = {{"dropped file", byContext}, {"imported file", byImporter}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        std::unique_ptr<Song> song = road.import();
        ASSERT_NE(nullptr, song);
        ASSERT_EQ(1, song->CountTracks());
        // The notes as placed, before any render (what an export of a busy song writes).
        TrackEventList placed;
        RenderInstancesForExport(*song, *song->TrackAt(0), placed);
        std::vector<int32> asPlaced;
        for (int32 i = 0; i < placed.Count(); i++) {
            if (placed.EventAt(i).status == kStatusNoteOn)
                asPlaced.push_back(placed.EventAt(i).data2);
        }
        EXPECT_EQ(asPlaced, expected);

        SongExportPlan plan;
        ASSERT_TRUE(song->PrepareExport(plan));
        const Bytes exported =
            Export(*song, plan.selection.Data(), plan.tempo, plan.numerator, plan.denominator);
        EXPECT_EQ(NoteOnVelocities(exported), expected);
    }
}

TEST(MidiFileExportTest, ANoteEndingWithTheSongKeepsItsLength)
{
    // Eight quarter notes: one note ends with the song, the other at its half.
    std::unique_ptr<Song> song = MakeSong({{2048}});
    AddNotes(*AddTrack(*song, "Whole", 0), 0, {{0, 2048, 60}});
    AddNotes(*AddTrack(*song, "Half", 1), 0, {{0, 1024, 62}});
    const Bytes first = Export(*song);
    const Bytes whole = ChunkBody(first, 1);
    const Bytes half = ChunkBody(first, 2);
    EXPECT_EQ((Bytes{0, 0x90, 60, 127, 0x86, 0x00, 0x80, 60, 127}), // off at 768, not 767
              Bytes(whole.begin() + 9, whole.end() - 4));
    EXPECT_EQ((Bytes{0, 0x91, 62, 127, 0x83, 0x00, 0x81, 62, 127, 0x83, 0x00}), // off at 384,
              Bytes(half.begin() + 8, half.end() - 3)); // and the chunk goes on to 768

    // The half alone reads back as a song of eight quarter notes, as long as the song written,
    // and writes the same chunk.
    const uint8 second[] = {0, 1};
    const Bytes alone = Export(*song, second);
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(alone.data(), alone.size()));
    std::unique_ptr<Song> shorter(importer.BuildSong());
    ASSERT_NE(nullptr, shorter);
    SongExportPlan plan;
    ASSERT_TRUE(shorter->PrepareExport(plan));
    EXPECT_EQ(2048, plan.end);
    EXPECT_EQ(half, ChunkBody(Export(*shorter), 1));
}

// Songs made at random: notes at any of the song's 256 ticks per quarter note, of any length,
// overlapping on one pitch or cut off by the song's end, at one tempo and one meter. Written,
// read back through either import and written again, the file comes back byte for byte.
TEST(MidiFileExportTest, GeneratedSongsComeBackFromOneTripAsTheyWereWritten)
{
    std::mt19937 random(47);
    const auto below = [&random](int32 limit) { return int32(random() % uint32(limit)); };
    const float tempos[] = {120.0f, 97.3f, 61.25f, 180.5f, 33.3f};
    const int16 meters[] = {kSignatureFourFour, 0x0403, 0x0806, 0x0805, 0x0202};
    const uint8 pitches[] = {36, 48, 60, 61, 64, 67, 72};
    for (int32 round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        const int32 length = (4 + below(28)) * 256;
        std::unique_ptr<Song> song = MakeSong({{length}});
        song->Root()->tempo = tempos[below(5)];
        song->Root()->signature = meters[below(5)];
        song->StructureChanged();
        song->UpdateStructure();
        const int32 trackCount = 1 + below(4);
        for (int32 t = 0; t < trackCount; t++) {
            Track* track = AddTrack(*song, ("Part " + std::to_string(t)).c_str(), t == 3 ? 9 : t);
            std::vector<std::array<int32, 3>> notes = {{below(length), 1 + below(400), 60}};
            for (int32 n = below(40); n > 0; n--) {
                const int32 kinds[] = {0, 1, 2, 3, 1 + below(1000), 1 + below(8)};
                notes.push_back({below(length + 300), kinds[below(6)], pitches[below(7)]});
            }
            AddNotes(*track, 0, notes, length);
        }
        SongExportPlan plan;
        ASSERT_TRUE(song->PrepareExport(plan));
        const Bytes first =
            Export(*song, plan.selection.Data(), plan.tempo, plan.numerator, plan.denominator);

        MidiImportContext context;
        PString error;
        PString notes;
        ASSERT_EQ(kOK, context.LoadFromMemory(first.data(), first.size(), error, notes));
        MidiFileImporter importer(nullptr);
        ASSERT_EQ(kOK, importer.LoadFromMemory(first.data(), first.size()));
        std::unique_ptr<Song> fromContext(context.ConvertToSong(0));
        std::unique_ptr<Song> fromImporter(importer.BuildSong());
        for (Song* imported : {fromContext.get(), fromImporter.get()}) {
            ASSERT_NE(nullptr, imported);
            ASSERT_EQ(trackCount, imported->CountTracks());
            SongExportPlan again;
            ASSERT_TRUE(imported->PrepareExport(again));
            EXPECT_EQ(first, Export(*imported, again.selection.Data(), again.tempo, again.numerator,
                                    again.denominator));
        }
    }
}

// The song's own export: its selection, tempo and name, each selected track rendered again.
TEST(MidiFileExportTest, TheSongExportsItsSelectedTracksRenderedAgain)
{
    std::unique_ptr<Song> song = MakeSong({{1024}, {1024}});
    song->Root()->tempo = 90.0f;
    song->name = "Verse";
    Track* keys = AddTrack(*song, "Keys", 0);
    Track* muted = AddTrack(*song, "Muted", 1);
    muted->mute = 1;
    AddNotes(*keys, 0, {{0, 256, 60}, {1024, 256, 67}});
    AddNotes(*muted, 0, {{0, 256, 48}});
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("song-export-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "Verse.mid").string();
    ASSERT_EQ(kOK, song->ExportMidiFile(path.c_str()));

    Bytes file(size_t(std::filesystem::file_size(path)));
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(file.size(), std::fread(file.data(), 1, file.size(), in));
    std::fclose(in);
    const SmfSequence sequence = Read(file);
    ASSERT_EQ(2u, sequence.tracks.size()); // the conductor and Keys: the muted track is left out
    EXPECT_EQ(5u, sequence.tracks[1].events.size()); // its name, two notes on and off
    const Bytes name = Metas(sequence, 0)[0].bytes;  // the conductor track carries the song's
    EXPECT_EQ("Verse", std::string(name.begin(), name.end()));

    const std::string missing = (folder / "no" / "such.mid").string();
    EXPECT_EQ(kFailed, song->ExportMidiFile(missing.c_str()));
    std::filesystem::remove_all(folder);
}

// ---- what a file's controllers and programs become ----

namespace {

// A channel message of an export, with its chunk.
struct Sent {
    size_t chunk;
    int64 tick;
    uint8 status, data1, data2;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& sent)
{
    char text[64];
    std::snprintf(text, sizeof(text), "chunk %zu @%lld %02X %d %d", sent.chunk,
                  static_cast<long long>(sent.tick), sent.status, sent.data1, sent.data2);
    return out << text;
}

// The channel messages of a file but its notes, chunk by chunk in the file's order.
std::vector<Sent> SentBesideNotes(const Bytes& file)
{
    std::vector<Sent> sent;
    const SmfSequence sequence = Read(file);
    for (size_t t = 0; t < sequence.tracks.size(); t++) {
        for (const SmfSequenceEvent& event : sequence.tracks[t].events) {
            const uint8 kind = event.status & 0xF0;
            if (event.kind == SmfSequenceEvent::kChannel && kind != 0x80 && kind != 0x90)
                sent.push_back({t, event.time, event.status, event.data1, event.data2});
        }
    }
    return sent;
}

// The file exported by the import context's road, and exported again after a trip.
std::pair<Bytes, Bytes> ThroughTheDropRoad(const Bytes& file)
{
    const auto exportOf = [](const Bytes& bytes) {
        MidiImportContext context;
        PString error;
        PString notes;
        EXPECT_EQ(kOK, context.LoadFromMemory(bytes.data(), bytes.size(), error, notes))
            << error.String();
        std::unique_ptr<Song> song(context.ConvertToSong(0));
        EXPECT_NE(nullptr, song);
        if (song == nullptr)
            return Bytes();
        SongExportPlan plan;
        EXPECT_TRUE(song->PrepareExport(plan));
        return Export(*song, plan.selection.Data(), plan.tempo, plan.numerator, plan.denominator);
    };
    const Bytes first = exportOf(file);
    return {first, exportOf(first)};
}

// The drop road's export of `file` sends `expected` beside its notes, and the bytes settle in
// one round.
void ExpectTheDropRoadSends(const Bytes& file, const std::vector<Sent>& expected)
{
    const auto [first, second] = ThroughTheDropRoad(file);
    EXPECT_EQ(expected, SentBesideNotes(first));
    EXPECT_EQ(first, second);
}

} // namespace

TEST(MidiFileExportTest, MessagesOnOneExportTickKeepTheFilesOrder)
{
    // At 960 per quarter note an export tick is ten of the file's. The bend comes first in the
    // file, so its lane is the first, then the volume's, then the modulation's. A volume at
    // 276600 and a bend at 276603 both land on export tick 27660, the volume first; a bend then
    // a volume at 9600 the other way round. Three lanes at one tick in falling order take the
    // three song ticks of export tick 962; export tick 964 holds two song ticks only, and its
    // last run goes on at the next tick, in its order.
    songtest::TrackBytes track;
    track.Name("Order").On(0, 0, 60).Event(0, {0xE0, 0, 64}).Off(960, 0, 60);
    track.Event(9600, {0xE0, 0, 70}).Event(9600, {0xB0, 7, 90});
    track.Event(9620, {0xB0, 1, 10}).Event(9620, {0xB0, 7, 91}).Event(9620, {0xE0, 0, 71});
    track.Event(9640, {0xB0, 1, 11}).Event(9640, {0xB0, 7, 92}).Event(9640, {0xE0, 0, 73});
    track.Event(276600, {0xB0, 7, 100}).Event(276603, {0xE0, 0, 72}).Note(276610, 960, 0, 62);
    const std::vector<Sent> expected = {
        {1, 0, 0xE0, 0, 64},      {1, 960, 0xE0, 0, 70},   {1, 960, 0xB0, 7, 90},
        {1, 962, 0xB0, 1, 10},    {1, 962, 0xB0, 7, 91},   {1, 962, 0xE0, 0, 71},
        {1, 964, 0xB0, 1, 11},    {1, 964, 0xB0, 7, 92},   {1, 965, 0xE0, 0, 73},
        {1, 27660, 0xB0, 7, 100}, {1, 27660, 0xE0, 0, 72},
    };
    ExpectTheDropRoadSends(songtest::File(960, {track}), expected);
}

TEST(MidiFileExportTest, ALanesFirstValueStaysWhereItWasAndTheLastTickIsWritten)
{
    // C4 0-96, D4 192-288 under the pedal pressed at 202, E4 384-480 and the pedal let go at
    // 480, the song's last tick; a bend first sent at 300. Nothing moves to tick 0.
    songtest::TrackBytes track;
    track.Name("Pedal").Note(0, 96, 0, 60).On(192, 0, 62).Event(202, {0xB0, 64, 127});
    track.Off(288, 0, 62).Event(300, {0xE0, 0, 96}).Note(384, 96, 0, 64).Event(480, {0xB0, 64, 0});
    const std::vector<Sent> expected = {
        {1, 202, 0xB0, 64, 127}, {1, 300, 0xE0, 0, 96}, {1, 480, 0xB0, 64, 0}};
    ExpectTheDropRoadSends(songtest::File(96, {track}), expected);
}

TEST(MidiFileExportTest, ParameterNumbersLeaveWithTheirDataEntryAndNoFineHalfIsAdded)
{
    // The bend range set on two channels (RPN 0 to 12 semitones, with its fine half and the
    // null select after it), an NRPN, its increment, volume and a modulation wheel's halves:
    // the import keeps no parameter numbers and so no Data Entry, and no fine halves; the
    // export sends none of them, and the volume and the modulation as the file sent them,
    // without a fine half of their own.
    songtest::TrackBytes track;
    track.Name("Range");
    for (const uint8 channel : {0, 1}) {
        const uint8 status = uint8(0xB0 | channel);
        track.Event(0, {status, 101, 0}).Event(0, {status, 100, 0}).Event(0, {status, 6, 12});
        track.Event(0, {status, 38, 0}).Event(0, {status, 101, 127}).Event(0, {status, 100, 127});
        track.Event(0, {status, 7, 100}).On(0, channel, 60);
    }
    track.Event(48, {0xB0, 99, 1}).Event(48, {0xB0, 98, 8}).Event(48, {0xB0, 6, 64});
    track.Event(60, {0xB0, 96, 0}).Event(72, {0xB0, 1, 20}).Event(72, {0xB0, 33, 5});
    track.Off(96, 0, 60).Off(96, 1, 60);
    const std::vector<Sent> expected = {
        {1, 0, 0xB0, 7, 100}, {1, 72, 0xB0, 1, 20}, {2, 0, 0xB1, 7, 100}};
    ExpectTheDropRoadSends(songtest::File(96, {track}), expected);
}

TEST(MidiFileExportTest, ARecordsProgramIsItsTracksInstrumentAndLeavesWithIt)
{
    // A melody on program 40 that changes to 41 later (the first one names the instrument),
    // and drums on program 25: the drop road plays the drums on "No Patch Change", the main
    // screen's road every record on its own program. Each track sends its program at tick 0,
    // and a second round keeps it.
    songtest::TrackBytes melody;
    melody.Name("Violin").Event(0, {0xC0, 40}).Note(0, 96, 0, 76);
    melody.Event(192, {0xC0, 41}).Note(192, 96, 0, 77);
    songtest::TrackBytes drums;
    drums.Name("Kit").Event(0, {0xC9, 25}).Note(0, 24, 9, 36).Note(96, 24, 9, 38);
    const Bytes file = songtest::File(96, {melody, drums});

    const auto [dropped, droppedAgain] = ThroughTheDropRoad(file);
    EXPECT_EQ((std::vector<Sent>{{1, 0, 0xC0, 40, 0}}), SentBesideNotes(dropped));
    EXPECT_EQ(dropped, droppedAgain);

    const auto exportOf = [](const Bytes& bytes) {
        MidiFileImporter importer(nullptr);
        EXPECT_EQ(kOK, importer.LoadFromMemory(bytes.data(), bytes.size()));
        std::unique_ptr<Song> song(importer.BuildSong());
        SongExportPlan plan;
        EXPECT_TRUE(song->PrepareExport(plan));
        return Export(*song, plan.selection.Data(), plan.tempo, plan.numerator, plan.denominator);
    };
    const Bytes imported = exportOf(file);
    EXPECT_EQ((std::vector<Sent>{{1, 0, 0xC0, 40, 0}, {2, 0, 0xC9, 25, 0}}),
              SentBesideNotes(imported));
    EXPECT_EQ(imported, exportOf(imported));
}
