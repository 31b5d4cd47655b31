// The main screen's MIDI import. It reads through the same record reader as the import
// context (MidiRecordReader.h), records taking the chunk's name when it comes after their
// first events as there, and differs where the two roads differ: a record that never gets
// a name is called "Track", records without notes are left out (of a file with notes), only
// the last meter counts, and controllers are not kept.
//
// A file the reader refuses gives no records at all rather than the part read before the
// damage, so a cut file never turns into a song that looks complete.
#include "song/MidiFileImporter.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "database/GeneralMidi.h"
#include "database/InstrumentDB.h"
#include "framework/Status.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "song/MidiFileExport.h"
#include "song/MidiRecordReader.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

class MidiFileImporter::Reader : public MidiRecordReader<PMIDITrackInfo> {
public:
    Reader() : MidiRecordReader(0) {}

    uint8 numerator = 4;
    uint8 denominator = 4;
    PString notes;

    void ProgramChange(int64 time, int32 channel, int32 program) override
    {
        if (PMIDITrackInfo* record = RecordForChannel(channel); record != nullptr)
            TakeProgram(*record, program);
    }
    // Controllers and bends are not kept, but they begin their channel's record where the
    // import context's begins, under the chunk's name as it stands there: a format 0 file
    // that names each channel before its first controller gives each record its own name.
    void Controller(int64 time, int32 channel, int32 number, int32 value) override
    {
        if (IsMidiLaneController(number))
            RecordForChannel(channel);
    }
    void PitchBend(int64 time, int32 channel, int32 low, int32 high) override
    {
        RecordForChannel(channel);
    }
    void TimeSignature(int64 time, int32 fileNumerator, int32 power, int32, int32) override
    {
        numerator = uint8(fileNumerator);
        // Past 2^7 no note value fits the byte; 0 is no meter, and the song keeps 4/4.
        denominator = power <= 7 ? uint8(1 << power) : 0;
    }
    void Error(const char* text) override
    {
        notes += text;
        notes += "\n";
    }

    // After the read: a record that never had a name is called "Track", and records without
    // notes go, unless no record has any (the caller then tells a file of empty tracks from
    // one without tracks). A track made of such a record would write a chunk without notes,
    // which reads back as no record at all.
    void FinishRecords()
    {
        bool anyNotes = false;
        for (const PMIDITrackInfo* record : records)
            anyNotes = anyNotes || !record->notes.empty();
        for (int32 i = records.Count() - 1; i >= 0; i--) {
            if (anyNotes && records.ItemAt(i)->notes.empty())
                records.RemoveItemAt(i); // deletes it
        }
        for (PMIDITrackInfo* record : records) {
            if (record->name.IsEmpty())
                record->name.SetTo("Track");
        }
    }

private:
    // Records are made without a name until the chunk's name comes, as the import context
    // makes them: a chunk whose name follows its first events keeps its notes in one record
    // of that name.
    const char* UnnamedRecordName() const override { return ""; }
    bool NamesUnnamedRecords() const override { return true; }
    void MergeRecord(PMIDITrackInfo& into, PMIDITrackInfo& from) override
    {
        into.TakeNotesOf(from);
        if (from.program != 255)
            TakeProgram(into, from.program);
        if (from.secondProgram != 0)
            into.secondProgram = 1;
        into.programWarned = into.programWarned | from.programWarned;
    }

    void TakeProgram(PMIDITrackInfo& record, int32 program)
    {
        if (record.program == 255) {
            record.program = uint8(program);
        } else if (record.program != program) {
            record.secondProgram = 1;
            if (record.programWarned == 0) {
                char text[64];
                std::snprintf(text, sizeof(text), "Multiple program changes in channel #%d!\n",
                              record.channel);
                notes += text;
                record.programWarned = 1;
            }
        }
    }
};

MidiFileImporter::MidiFileImporter(const char* path)
{
    fNotes.SetTo("");
    Load(path);
}

void MidiFileImporter::Reset()
{
    fRecords.MakeEmpty();
    fMarkers.clear();
    fTempo = 120.0f;
    fNumerator = 4;
    fDenominator = 4;
    fFormat = 0;
    fTrackCount = 0;
    fDivision = 0;
    fFileEnd = 0;
    fNotes.SetTo("");
}

int32 MidiFileImporter::Load(const char* path)
{
    Reset();
    if (path == nullptr)
        return kFailed;
    std::vector<uint8> bytes;
    const bool read = ReadMidiFile(path, bytes) == MidiFileRead::kRead;
    return read ? LoadFromMemory(bytes.data(), bytes.size()) : kFailed;
}

int32 MidiFileImporter::LoadFromMemory(const void* bytes, size_t size)
{
    Reset();
    Reader reader;
    const int32 status = ReadSmf(bytes, size, reader);
    if (reader.tooManyRecords)
        reader.notes += "The MIDI file has too many tracks.\n";
    if (reader.pastSongEnd)
        reader.notes += kMidiPastSongEndNote;
    fNotes.SetTo(reader.notes.String());
    if (status != kOK || reader.tooManyRecords)
        return kFailed;
    reader.FinishRecords();
    fTempo = reader.tempo;
    fNumerator = reader.numerator;
    fDenominator = reader.denominator;
    fFormat = uint8(reader.format);
    fTrackCount = uint8(reader.trackCount);
    fDivision = reader.division;
    fFileEnd = reader.lastTime;
    fMarkers = std::move(reader.markers);
    fRecords = std::move(reader.records);
    return kOK;
}

int32 MidiFileImporter::SongLength() const
{
    if (fDivision < 1)
        return 0;
    int64 end = fFileEnd;
    for (const PMIDITrackInfo* record : fRecords) {
        for (const MidiNoteRecord& note : record->notes)
            end = std::max(end, note.start + note.length);
    }
    return SongLengthOfFile(end, fDivision);
}

float MidiFileImporter::SongTempo() const
{
    return fTempo >= 10.0f && fTempo <= 600.0f ? fTempo : 120.0f;
}

Signature MidiFileImporter::SongSignature() const
{
    const int32 numerator = fNumerator;
    const int32 denominator = fDenominator;
    const bool meter = numerator >= 1 && numerator <= 16 &&
                       (denominator == 1 || denominator == 2 || denominator == 4 ||
                        denominator == 8 || denominator == 16);
    if (!meter && !(numerator == 0 && denominator == 0))
        return Signature(4, 4);
    return Signature(int8(numerator < 1 ? 4 : numerator), int8(denominator));
}

Song* MidiFileImporter::BuildSong()
{
    if (fDivision < 1)
        return nullptr;
    const int32 length = SongLength();

    auto song = std::make_unique<Song>();
    song->name = "Imported";
    song->composer.SetTo("");
    SongFragment* root = song->Root();
    root->name = "Imported";
    auto part = std::make_unique<SongFragment>();
    auto line = std::make_unique<SongFragment>();
    SongFragment* linePointer = line.get();
    part->AddChild(line.release()); // takes ownership
    root->AddChild(part.release()); // takes ownership

    root->tempo = SongTempo();
    const Signature signature = SongSignature();
    root->signature = int16(uint8(signature.numerator) | (uint8(signature.denominator) << 8));
    root->scale.SetToMajor();
    root->scale.FindFittingChord(root->chord);
    auto segment = std::make_unique<SongFragment>();
    segment->chord.ResetToMajor();
    segment->length = length;
    linePointer->AddChild(segment.release()); // takes ownership

    song->StructureChanged();
    song->InvalidateAllTracks();
    song->UpdateStructure();

    for (PMIDITrackInfo* record : fRecords) {
        record->songTrack = nullptr;
        InstrumentDef instrument;
        instrument.kind = kInstrumentMIDI;
        instrument.program = record->program == 255 ? -1 : record->program;
        instrument.bank = -1;
        instrument.bankLSB = -1;
        instrument.name.SetTo(record->program == 255 ? "" : GetGMProgramName(record->program));
        auto made = std::make_unique<Track>(song->TakeTrackId(), &instrument, song.get(), false);
        if (!song->AddTrack(made.get()))
            continue;
        Track* track = made.release(); // the song owns it
        track->SetName(record->name.IsEmpty() ? Track::kUnnamedName : record->name.String());
        track->SetChannel(record->channel);
        // The instrument is the record's program: the track sends it as it starts.
        if (record->program < 128)
            track->program = record->program + 1;
        record->songTrack = track;

        PhraseNoteList notes;
        notes.Clear(length);
        for (const MidiNoteRecord& note : record->notes) {
            PhraseNoteEvent event;
            const MidiNoteSpan span = SongSpanOfNote(note.start, note.length, fDivision);
            event.position = span.position;
            event.length = span.length;
            event.velocity = note.velocity;
            event.velocityFactor = 1.0f;
            event.flags = kNoteImported;
            event.enteredPitch = int16(note.note);
            event.noteIndex = int8(note.note);
            // The sounding pitch as well: rendering computes it again from enteredPitch, but
            // anything that reads the notes before (the export among them) hears them right.
            event.pitch = int16(note.note);
            notes.AddEvent(event);
        }
        notes.SortEvents();
        auto instance = std::make_unique<PhraseInstance>();
        instance->definition.name.SetTo("midi");
        instance->definition.category.SetTo("");
        instance->definition.notes = notes;
        instance->renderedNotes = notes;
        instance->ResolveAccentFactors(); // each note sounds as loud as the file had it
        instance->workingNotes = notes;
        instance->SetRootLength(length);
        instance->renderedLength = length;
        bool taken = false;
        track->PrepareInstance(instance.get(), 0, &taken);
        if (taken)
            instance.release(); // the track owns it
    }
    return song.release();
}
