// The main screen's MIDI import: records in the order their channels appear, the last meter,
// the song's length, tempo and meter, program warnings, and files it cannot use.
#include "song/MidiFileImporter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "phrase/PhraseInstance.h"
#include "song/MidiImportContext.h"
#include "song/MidiRecordReader.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "tests/song/MidiFileBytes.h"

using namespace songtest;

namespace {

std::string RecordNames(const MidiFileImporter& importer)
{
    std::string names;
    for (int32 i = 0; i < importer.CountRecords(); i++) {
        const PMIDITrackInfo* record = importer.RecordAt(i);
        names += std::string(record->name.String()) + "/" + std::to_string(record->channel) + " ";
    }
    return names;
}

} // namespace

TEST(MidiFileImporterTest, RecordsFollowTheFile)
{
    // Format 0: the channels in the order of their first notes; a name arriving later in
    // the chunk names them and does not split a channel.
    TrackBytes mixed;
    mixed.On(0, 1, 60).On(5, 0, 61).Off(10, 1, 60).Off(15, 0, 61);
    mixed.Name("Later").Note(20, 10, 1, 62).Meta(30, 0x06, "Intro");
    MidiFileImporter single(nullptr);
    ASSERT_EQ(kOK, single.LoadFromMemory(File(96, {mixed}).data(), File(96, {mixed}).size()));
    EXPECT_EQ("Later/1 Later/0 ", RecordNames(single));
    EXPECT_EQ(2u, single.RecordAt(0)->notes.size());
    EXPECT_EQ(0, single.Format());
    EXPECT_EQ(1, single.TrackCount());
    ASSERT_EQ(1u, single.Markers().size());
    EXPECT_STREQ("Intro", single.Markers()[0].text.String());

    // Format 1: chunks of one channel and name merge; an instrument name names the record.
    TrackBytes piano1, piano2, bass, unnamed;
    piano1.Name("Piano").Note(0, 10, 0, 60);
    piano2.Name("Piano").Note(20, 10, 0, 62);
    bass.Name("Bass").Note(0, 10, 0, 40);
    unnamed.Note(0, 10, 2, 50).Meta(20, 0x04, "Strings");
    const Bytes file = File(96, {piano1, piano2, bass, unnamed});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ("Piano/0 Bass/0 Strings/2 ", RecordNames(importer));
}

TEST(MidiFileImporterTest, AFormatZeroFilesNamesGoToTheirOwnChannels)
{
    // One chunk names each channel before its first controller or program: the drums first,
    // then the strings, and the notes of both come after the last name. Each record takes
    // the name before its channel's first message, as the import context names them.
    TrackBytes setup;
    setup.Name("Drums").Event(0, {0xB9, 7, 100}).Name("Strings").Event(0, {0xC6, 48});
    setup.Event(0, {0xB6, 7, 90}).Note(0, 96, 6, 60).Note(96, 24, 9, 36);
    const Bytes file = File(96, {setup});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ("Drums/9 Strings/6 ", RecordNames(importer));
    MidiImportContext context;
    PString error, notes;
    ASSERT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes));
    ASSERT_EQ(2, context.CountTracks());
    EXPECT_STREQ("Drums", context.TrackAt(0)->name.String());
    EXPECT_STREQ("Strings", context.TrackAt(1)->name.String());
}

TEST(MidiFileImporterTest, WhatTheSongCannotHoldIsLeftOutAndSaidSo)
{
    // At 96 per quarter the song ends at file tick 32767 x 96 = 0x2FFFA0: a note begun just
    // before ends there, one begun there is left out, as is a controller after it; the song
    // is as long as it can be, and the notes say what was left out.
    TrackBytes track;
    track.Name("Long").Note(0, 96, 0, 60).On(0x2FFF90, 0, 62).On(0x2FFFA0, 0, 64);
    track.Off(0x2FFFF0, 0, 62).Off(0x300000, 0, 64).Event(0x300100, {0xB0, 7, 80});
    const Bytes file = File(96, {track});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    ASSERT_EQ(1, importer.CountRecords());
    const std::vector<MidiNoteRecord>& kept = importer.RecordAt(0)->notes;
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(0x2FFF90, kept[1].start);
    EXPECT_EQ(16, kept[1].length);
    EXPECT_EQ(32767 * 256, importer.SongLength());
    EXPECT_STREQ(kMidiPastSongEndNote, importer.Notes().String());
    std::unique_ptr<Song> song(importer.BuildSong());
    ASSERT_NE(nullptr, song);
    EXPECT_EQ(32767 * 256, song->Root()->length);

    MidiImportContext context;
    PString error, notes;
    ASSERT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes));
    EXPECT_NE(nullptr, std::strstr(notes.String(), kMidiPastSongEndNote));
    ASSERT_EQ(1, context.CountTracks());
    EXPECT_EQ(2u, context.TrackAt(0)->notes.size());
    EXPECT_TRUE(context.TrackAt(0)->controllerEvents.empty());
}

TEST(MidiFileImporterTest, ANoteOffClosesItsNoteInTheRecordThatHoldsIt)
{
    // Program changes make records before the chunk's name arrives, and they take the name;
    // a second name makes a record of its own for the channel that comes next, and a
    // note-off lands on the channel's record that holds its note: each note still ends, with
    // the length the file gives it.
    TrackBytes conductor;
    conductor.Tempo(0, 500000);
    TrackBytes piano;
    piano.Event(0, {0xC0, 3}).Event(0, {0xC1, 3}).Name("Honky");
    piano.On(0, 0, 60).On(0, 1, 48).Off(96, 0, 60).On(96, 0, 62).Off(200, 1, 48);
    piano.Meta(200, 0x03, "Honky 2").On(200, 1, 50).Off(288, 0, 62).Off(300, 1, 50);
    MidiFileImporter importer(nullptr);
    const Bytes file = File(96, {conductor, piano});
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    std::vector<std::string> notes; // pitch:start+length, record by record
    for (int32 i = 0; i < importer.CountRecords(); i++) {
        for (const MidiNoteRecord& note : importer.RecordAt(i)->notes)
            notes.push_back(std::to_string(note.note) + ":" + std::to_string(note.start) + "+" +
                            std::to_string(note.length));
    }
    EXPECT_EQ("Honky/0 Honky/1 Honky 2/1 ", RecordNames(importer));
    EXPECT_EQ(3, importer.RecordAt(0)->program);
    EXPECT_EQ((std::vector<std::string>{"60:0+96", "62:96+192", "48:0+200", "50:200+100"}), notes);
}

TEST(MidiFileImporterTest, AChunksNameNamesTheRecordsMadeBeforeIt)
{
    // Programs before the name, notes on two channels after it; notes before the name and
    // after it; a chunk joining an earlier one of its name and channel once its name comes;
    // a chunk of programs alone; a chunk without a name.
    TrackBytes strings, bass, piano, pianoAgain, setup, unnamed;
    strings.Event(0, {0xC0, 48}).Event(0, {0xC1, 49}).Name("Strings");
    strings.Note(0, 96, 1, 67).Note(96, 96, 0, 60);
    bass.Note(0, 48, 2, 36).Name("Bass").Note(96, 96, 2, 40);
    piano.Name("Piano").Note(0, 96, 4, 72);
    pianoAgain.Event(0, {0xC4, 2}).Note(96, 96, 4, 74).Name("Piano").Note(192, 96, 4, 76);
    setup.Event(0, {0xC5, 7}).Event(0, {0xC6, 8});
    unnamed.Note(0, 96, 3, 50);
    const Bytes file = File(96, {strings, bass, piano, pianoAgain, setup, unnamed});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ("Strings/0 Strings/1 Bass/2 Piano/4 Track/3 ", RecordNames(importer));
    ASSERT_EQ(5, importer.CountRecords());
    const size_t counts[] = {1, 1, 2, 3, 1};
    const int32 programs[] = {48, 49, 255, 2, 255};
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(counts[i], importer.RecordAt(i)->notes.size());
        EXPECT_EQ(programs[i], importer.RecordAt(i)->program);
    }
    std::unique_ptr<Song> song(importer.BuildSong());
    ASSERT_NE(nullptr, song);
    ASSERT_EQ(5, song->CountTracks());
    EXPECT_EQ("Strings", std::string(song->TrackAt(0)->name.String()));
    EXPECT_EQ("Track", std::string(song->TrackAt(4)->name.String()));

    // A file without any note keeps its records, so the caller can tell it from one without
    // tracks.
    const Bytes onlyPrograms = File(96, {setup});
    MidiFileImporter empty(nullptr);
    ASSERT_EQ(kOK, empty.LoadFromMemory(onlyPrograms.data(), onlyPrograms.size()));
    EXPECT_EQ("Track/5 Track/6 ", RecordNames(empty));
}

TEST(MidiFileImporterTest, SongLengthTempoAndMeter)
{
    TrackBytes conductor;
    conductor.Meter(0, 3, 2).Tempo(0, 400000).Meter(96, 4, 2);
    TrackBytes notes;
    notes.Note(0, 1000, 0, 60);
    const Bytes file = File(480, {conductor, notes});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    EXPECT_EQ(768, importer.SongLength()); // 1000 ticks at 480 are three quarters, begun
    EXPECT_EQ(4, importer.Numerator());    // the last meter read
    EXPECT_EQ(4, importer.Denominator());
    EXPECT_FLOAT_EQ(150.0f, importer.SongTempo());
    EXPECT_EQ(Signature(4, 4), importer.SongSignature());

    const struct {
        uint32 micros;
        uint8 numerator, power;
        float tempo;
        Signature signature;
    } cases[] = {
        {12000000, 6, 3, 120.0f, Signature(6, 8)}, // 5 BPM
        {85714, 17, 2, 120.0f, Signature(4, 4)},   // 700 BPM, 17 beats
        {100000, 0, 200, 600.0f, Signature(4, 0)}, // 0 over nothing: taken, then 4 beats
        {6000000, 3, 5, 10.0f, Signature(4, 4)},   // 3/32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micros);
        TrackBytes track;
        track.Tempo(0, c.micros).Meter(0, c.numerator, c.power).Note(0, 96, 0, 60);
        const Bytes bytes = File(96, {track});
        MidiFileImporter one(nullptr);
        ASSERT_EQ(kOK, one.LoadFromMemory(bytes.data(), bytes.size()));
        EXPECT_FLOAT_EQ(c.tempo, one.SongTempo());
        EXPECT_EQ(c.signature, one.SongSignature());
    }

    TrackBytes plain;
    plain.Note(0, 96, 0, 60);
    MidiFileImporter noMeter(nullptr);
    ASSERT_EQ(kOK, noMeter.LoadFromMemory(File(96, {plain}).data(), File(96, {plain}).size()));
    EXPECT_EQ(Signature(4, 4), noMeter.SongSignature());
}

TEST(MidiFileImporterTest, ProgramsAndWarnings)
{
    TrackBytes track;
    track.Event(0, {0xC3, 0}).Event(10, {0xC3, 24}).Event(20, {0xC3, 30}).Note(30, 10, 3, 60);
    const Bytes file = File(96, {track});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    ASSERT_EQ(1, importer.CountRecords());
    EXPECT_EQ(0, importer.RecordAt(0)->program);
    EXPECT_EQ(1, importer.RecordAt(0)->secondProgram);
    EXPECT_STREQ("Multiple program changes in channel #3!\n", importer.Notes().String());
}

TEST(MidiFileImporterTest, FilesItCannotUseLeaveNothing)
{
    MidiFileImporter missing("/nonexistent/file.mid");
    EXPECT_EQ(0, missing.CountRecords());
    EXPECT_EQ(0, missing.Division());
    EXPECT_EQ(0, missing.SongLength());
    EXPECT_TRUE(missing.Notes().IsEmpty());

    TrackBytes track;
    track.Name("Cut").Note(0, 96, 0, 60).Note(96, 96, 0, 62);
    const Bytes file = File(96, {track});
    for (size_t size = 0; size < file.size(); size++) {
        SCOPED_TRACE(size);
        MidiFileImporter importer(nullptr);
        EXPECT_EQ(kFailed, importer.LoadFromMemory(file.data(), size));
        EXPECT_EQ(0, importer.CountRecords());
        EXPECT_EQ(0, importer.Division());
        EXPECT_FALSE(importer.Notes().IsEmpty()); // the reader's report
    }
}

TEST(MidiFileImporterTest, BuildSongMakesATrackPerRecord)
{
    // 480 per quarter, the last note ending at 1000: three quarters, 768 song ticks.
    TrackBytes mixed;
    mixed.Event(0, {0xC1, 24}).On(0, 1, 60, 90).On(240, 0, 64, 80).Off(480, 1, 60);
    mixed.Off(1000, 0, 64).Meter(1000, 3, 2).Tempo(1000, 400000);
    const Bytes file = File(480, {mixed});
    MidiFileImporter importer(nullptr);
    ASSERT_EQ(kOK, importer.LoadFromMemory(file.data(), file.size()));
    std::unique_ptr<Song> song(importer.BuildSong());
    ASSERT_NE(nullptr, song);
    EXPECT_EQ("Imported", std::string(song->name.String()));
    EXPECT_EQ("Imported", std::string(song->Root()->name.String()));
    EXPECT_TRUE(song->composer.IsEmpty());
    EXPECT_FLOAT_EQ(150.0f, song->Root()->tempo);
    EXPECT_EQ(0x0403, song->Root()->signature);
    EXPECT_EQ(768, song->Root()->length);

    ASSERT_EQ(2, song->CountTracks());
    const struct {
        int32 channel, program, position, length, pitch, velocity;
    } expected[] = {
        {1, 24, 0, 256, 60, 90},   // channel 1 came first
        {0, -1, 128, 405, 64, 80}, // 760 file ticks, to file tick 1000: song tick 533.3
    };
    for (int32 i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        Track* track = song->TrackAt(i);
        EXPECT_EQ(expected[i].channel, track->channel);
        EXPECT_EQ(track, importer.RecordAt(i)->songTrack);
        EXPECT_EQ("Track", std::string(track->name.String()));
        EXPECT_EQ(expected[i].program, track->instrument.program);
        EXPECT_EQ(expected[i].program + 1, track->program); // sent as the track starts
        const PhraseInstance* instance = track->instances.ItemAt(0);
        ASSERT_NE(nullptr, instance);
        EXPECT_EQ(0, instance->position);
        EXPECT_EQ("midi", std::string(instance->definition.name.String()));
        EXPECT_EQ(768, instance->definition.length);
        ASSERT_EQ(1, instance->renderedNotes.events.Count());
        const PhraseNoteEvent& note = instance->renderedNotes.events[0];
        EXPECT_EQ(expected[i].position, note.position);
        EXPECT_EQ(expected[i].length, note.length);
        EXPECT_EQ(expected[i].pitch, note.enteredPitch);
        EXPECT_EQ(expected[i].pitch, note.pitch);
        EXPECT_EQ(expected[i].velocity, note.velocity);
        EXPECT_EQ(kNoteImported, note.flags);
    }
}

TEST(MidiFileImporterTest, BuildSongNeedsAFile)
{
    MidiFileImporter unreadable("/nonexistent/kestrova/file.mid");
    EXPECT_EQ(nullptr, unreadable.BuildSong());
    const Bytes cut = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    MidiFileImporter refused(nullptr);
    EXPECT_EQ(kFailed, refused.LoadFromMemory(cut.data(), cut.size()));
    EXPECT_EQ(nullptr, refused.BuildSong());
}
