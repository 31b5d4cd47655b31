// MidiFileImporter.h — the main screen's MIDI import: a Standard MIDI File read into one
// record per channel and name, with the file's tempo, last meter and markers, and none of
// the classification, detection or controller lanes of MidiImportContext. A chunk's records
// take its name also when the name comes after their first events; a record that never gets
// one is called "Track". Records without notes are left out unless the file has no notes at
// all, so a song built of a file and written again reads back with the same records.
//
// The importer lives for one drop: constructed with the file's path (which reads it at
// once), asked for what the song is built from, destroyed. A file that cannot be read, or
// that the reader refuses, leaves no records and division 0, with the reader's report in the
// notes text: the caller then has nothing to build.
//
// Threads: one thread at a time per importer; reading uses no process-wide state.
#pragma once

#include <cstddef>
#include <vector>

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/Signature.h"
#include "song/MidiImportContext.h"

class Song;
class Track;

// The notes of one channel under one name (no controllers).
class PMIDITrackInfo : public MidiRecordNotes {
public:
    PMIDITrackInfo() { name.SetTo("Track"); }

    uint8 channel = 0;
    uint8 program = 255;     // the first program change; 255 none
    uint8 secondProgram = 0; // a different program came later
    uint8 programWarned = 0;
    PString name;               // at most 127 bytes
    Track* songTrack = nullptr; // borrowed: the track made from the record
    // (notes: MidiRecordNotes::notes)
};

class MidiFileImporter {
public:
    explicit MidiFileImporter(const char* path); // resets and loads
    ~MidiFileImporter() = default;
    MidiFileImporter(const MidiFileImporter&) = delete;
    MidiFileImporter& operator=(const MidiFileImporter&) = delete;

    // No records or markers, tempo 120, 4/4, no division, no notes text.
    void Reset();
    // Resets, then reads the file (null: only resets). Nothing is reported when the file
    // cannot be read. kOK, or kFailed with the importer reset but for the notes text.
    int32 Load(const char* path);
    int32 LoadFromMemory(const void* bytes, size_t size);

    // What the song is built from. SongLength: the last note end or end of track (file
    // ticks), whichever is later, in whole quarter notes, as song ticks (0 without a
    // division), at most 32767 quarter notes. SongTempo: the file's tempo when
    // it lies in 10..600, else 120. SongSignature: the file's meter when it is one (1..16
    // over 1, 2, 4, 8 or 16, or 0/0), a numerator below 1 then taken as 4; else 4/4.
    int32 SongLength() const;
    float SongTempo() const;
    Signature SongSignature() const;
    // A new song (the caller's) named "Imported": one "Major" segment of SongLength over
    // C major, the song's tempo and meter, and a track per record in reading order, each
    // with one instance at 0 of that length holding the record's notes, on the record's
    // program (which the track sends as it starts). Null when nothing was read (no division).
    Song* BuildSong();

    float Tempo() const { return fTempo; }
    uint8 Numerator() const { return fNumerator; }
    uint8 Denominator() const { return fDenominator; }
    uint8 Format() const { return fFormat; }
    uint8 TrackCount() const { return fTrackCount; }
    int32 Division() const { return fDivision; }
    const std::vector<NamedEntry>& Markers() const { return fMarkers; }
    const PString& Notes() const { return fNotes; }
    int32 CountRecords() const { return fRecords.Count(); }
    PMIDITrackInfo* RecordAt(int32 index) const { return fRecords.ItemAt(index); }

private:
    class Reader;

    float fTempo = 120.0f;
    uint8 fNumerator = 4;
    uint8 fDenominator = 4;
    uint8 fFormat = 0;
    uint8 fTrackCount = 0;
    int32 fDivision = 0;
    int64 fFileEnd = 0; // file ticks: the latest end of track, held where the song ends
    std::vector<NamedEntry> fMarkers;
    PString fNotes;
    TObjectList<PMIDITrackInfo*> fRecords; // owns its records
};
