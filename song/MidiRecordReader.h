// MidiRecordReader.h — what both MIDI import roads (MidiImportContext and MidiFileImporter) do
// alike while the file kit reads a file: one record per channel and name, the names of the
// chunk being read, note pairing, markers and the tempo. Private to the song folder.
//
// `Record` has a `channel`, a PString `name` and the note pairing of MidiRecordNotes. Records
// are made on the first event of their channel in a chunk, at most kMaxRecords of them; a
// file past that is marked (`tooManyRecords`) and its further events are dropped. A format 0
// file has one record per channel, named as the chunk's names stand at its first event.
//
// A note-off closes the open note of its channel and number in whichever record holds it:
// a chunk whose name changes between a note-on and its note-off has moved on to another
// record of the channel by then, and the note would otherwise never end.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "platform/smf/SmfReader.h"
#include "song/MidiImportContext.h"

constexpr int32 kMaxMidiNameLength = 127;

// Song ticks beyond this are clamped: four million quarter notes, far past any song, and
// small enough that sums of two never overflow an int32.
constexpr int64 kMaxMidiSongTick = 0x3FFFFFFF;

// A file time as song ticks (256 per quarter note), rounded toward zero and clamped. A
// division below 1 (which the file kit never delivers) counts as 96, so nothing divides by 0.
inline int32 ToSongTicks(int64 fileTicks, int32 division)
{
    if (division < 1)
        division = 96;
    const int64 ticks = fileTicks * 256 / division; // file times stay below 2^53
    return int32(std::clamp<int64>(ticks, -kMaxMidiSongTick, kMaxMidiSongTick));
}

// What a song can hold: its ticks end before 0x7FFFFF, so 32767 quarter notes. An import
// leaves out what starts later and ends there what still sounds.
constexpr int64 kMidiSongQuarters = 32767;
constexpr int32 kMidiSongLimit = int32(kMidiSongQuarters * 256); // song ticks

// What both imports add to their notes text when a file held notes past kMidiSongLimit.
constexpr const char* kMidiPastSongEndNote =
    "Notes past the 32767th quarter note are left out: a song cannot hold them.\n";

// The file tick at which a file of `division` ticks per quarter note reaches kMidiSongLimit.
inline int64 MidiFileLimit(int32 division)
{
    return kMidiSongQuarters * (division < 1 ? 96 : division);
}

inline int64 FloorDivide64(int64 value, int64 divisor) // divisor > 0
{
    const int64 quotient = value / divisor;
    return value % divisor < 0 ? quotient - 1 : quotient;
}

// Where a file time lands in the song, rounded once. The export writes song tick t at the
// export tick nearest to it (MidiExportTick, 96 per quarter note); the song ticks it writes at
// the export tick nearest to the file time are `first` to `last`, and `tick` is the one of them
// nearest to the time itself. So whatever the file's division, one import and export move a
// time by at most half an export tick, a file at 96 per quarter comes back tick for tick, and
// the song tick stays within one of the file's time. `shift` (song ticks) is taken off the
// time first; the caller leaves out what comes before it. Times past what the song holds are
// held at kMidiSongLimit.
struct MidiSongPlace {
    int32 tick = 0;
    int32 first = 0;
    int32 last = 0;
    int64 exported = 0; // the export tick
};

// The song ticks the export writes at export tick `exported` (never below 0), and of them the
// one nearest to song tick `nearest`.
inline MidiSongPlace PlaceAtExportTick(int64 exported, int64 nearest)
{
    const int64 first = std::max<int64>(-FloorDivide64(4 - 8 * exported, 3), 0);
    const int64 last = std::max<int64>(-FloorDivide64(-(8 * exported + 4), 3) - 1, first);
    MidiSongPlace place;
    place.first = int32(first);
    place.last = int32(last);
    place.tick = int32(std::clamp(nearest, first, last));
    place.exported = exported;
    return place;
}

inline MidiSongPlace PlaceInSong(int64 fileTicks, int32 division, int32 shift = 0)
{
    const int64 d = division < 1 ? 96 : division;
    const int64 time = std::clamp<int64>(fileTicks, 0, MidiFileLimit(int32(d)));
    const int64 n = time * 256 - int64(shift) * d; // the song time, times the division
    return PlaceAtExportTick(FloorDivide64(3 * n + 4 * d, 8 * d), // halves upward
                             FloorDivide64(2 * n + d, 2 * d));
}

// True when the file time lies before `shift` song ticks (trim_silence takes it away).
inline bool IsBeforeShift(int64 fileTicks, int32 division, int32 shift)
{
    return fileTicks * 256 < int64(shift) * (division < 1 ? 96 : division);
}

// A note's start and length as song ticks, both ends placed as PlaceInSong places them. Every
// note lasts at least one song tick, one whose note-off never came (length 0) too: a note of
// no length renders its note-off before its note-on at one tick, and would sound on to the
// next note of its pitch or the end of the song.
struct MidiNoteSpan {
    int32 position = 0;
    int32 length = 0;
};

inline MidiNoteSpan SongSpanOfNote(int64 start, int32 length, int32 division, int32 shift = 0)
{
    MidiNoteSpan span;
    span.position = PlaceInSong(start, division, shift).tick;
    span.length = std::max(PlaceInSong(start + length, division, shift).tick - span.position, 1);
    return span;
}

// The song length a file's last time asks for: whole quarter notes up to it, as song ticks,
// held at kMidiSongLimit.
inline int32 SongLengthOfFile(int64 lastTime, int32 division)
{
    const int64 d = division < 1 ? 96 : division;
    const int64 quarters = (std::clamp<int64>(lastTime, 0, MidiFileLimit(int32(d))) + d - 1) / d;
    return int32(quarters * 256);
}

enum class MidiFileRead { kRead, kUnreadable, kTooLarge };

// The whole file into `bytes`: kRead; kUnreadable for a null path, a missing, empty or
// unreadable file; kTooLarge past MidiImportContext::kMaxFileSize (nothing read then).
MidiFileRead ReadMidiFile(const char* path, std::vector<uint8>& bytes);

// A text of the file, cut at its first zero byte and to `maximum` bytes.
inline void SetMidiText(PString& target, const char* text, int32 length, int32 maximum)
{
    const void* zero = std::memchr(text, 0, size_t(length));
    if (zero != nullptr)
        length = int32(static_cast<const char*>(zero) - text);
    target.SetTo(text, length < maximum ? length : maximum);
}

template <typename Record> class MidiRecordReader : public SmfReadHandler {
public:
    static constexpr int32 kMaxRecords = MidiImportContext::kMaxTracks;

    explicit MidiRecordReader(int32 divisionBeforeHeader) : division(divisionBeforeHeader) {}

    float tempo = 120.0f;
    int32 format = 0;
    int32 trackCount = 0;
    int32 division;
    TObjectList<Record*> records; // owns its records
    std::vector<NamedEntry> markers;
    bool tooManyRecords = false;
    // The latest end of track of the file's chunks (file ticks, held at MidiFileLimit): how
    // long the file lasts, silence after its last note included.
    int64 lastTime = 0;
    // Some note began at or past MidiFileLimit and was left out.
    bool pastSongEnd = false;

    void Header(int32 fileFormat, int32 fileTracks, int32 fileDivision) override
    {
        format = fileFormat;
        trackCount = fileTracks;
        division = fileDivision;
    }
    void TrackStart(int32 index) override
    {
        fTrackName.SetTo("");
        fInstrumentName.SetTo("");
        fCurrent = -1;
        fChunkFirstRecord = records.Count();
    }
    void NoteOn(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        if (velocity == 0) {
            NoteOff(time, channel, note, 0);
            return;
        }
        Record* record = RecordForChannel(channel);
        if (record == nullptr)
            return;
        if (time >= MidiFileLimit(division)) {
            pastSongEnd = true; // a song cannot play it
            return;
        }
        record->OpenNote(time, uint8(note), uint8(velocity));
    }
    void NoteOff(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        Record* record = RecordWithOpenNote(channel, uint8(note));
        if (record == nullptr)
            record = RecordForChannel(channel);
        if (record != nullptr)
            record->CloseNote(std::min(time, MidiFileLimit(division)), uint8(note),
                              (division + 255) / 256);
    }
    void TrackEnd(int32 index, int64 time) override
    {
        lastTime = std::max(lastTime, std::min(time, MidiFileLimit(division)));
    }
    void Text(int64 time, int32 type, const char* text, int32 length) override
    {
        if (type == 6) {
            NamedEntry marker;
            marker.value = time;
            SetMidiText(marker.text, text, length, length);
            markers.push_back(std::move(marker));
        } else if (type == 3) {
            SetMidiText(fTrackName, text, length, kMaxMidiNameLength);
            if (NamesUnnamedRecords())
                NameUnnamedRecords();
        } else if (type == 4) {
            // The instrument also names the record made last while it has no name of its own.
            SetMidiText(fInstrumentName, text, length, kMaxMidiNameLength);
            Record* last = records.ItemAt(records.Count() - 1);
            if (last != nullptr && (last->name.IsEmpty() || last->name == "Track"))
                last->name.SetTo(fInstrumentName.String());
        }
    }
    void Tempo(int64 time, uint32 microsecondsPerQuarter) override
    {
        if (microsecondsPerQuarter > 0) // 0 would be an endless tempo
            tempo = float(60000000.0 / double(microsecondsPerQuarter));
    }

protected:
    // The record of a channel that the chunk has not used yet, or -1 for a new one. In a
    // format 0 file, once the chunk has a record, the first of the channel: the channels are
    // its records, whatever names the chunk's events carry on the way. Otherwise the first of
    // the channel under the chunk's track or instrument name.
    int32 FindRecord(int32 channel) const
    {
        if (format == 0 && fCurrent >= 0) {
            for (int32 i = 0; i < records.Count(); i++) {
                if (records.ItemAt(i)->channel == channel)
                    return i;
            }
        }
        for (int32 i = 0; i < records.Count(); i++) {
            const Record* record = records.ItemAt(i);
            if (record->channel == channel &&
                (record->name == fTrackName || record->name == fInstrumentName))
                return i;
        }
        return -1;
    }
    // The name of a new record when the chunk has neither a track nor an instrument name.
    virtual const char* UnnamedRecordName() const = 0;
    // Whether a record of the chunk still without a name ("") takes the track name that
    // comes after it; MergeRecord then moves what `from` holds into `into`, a record of its
    // channel that has that name already.
    virtual bool NamesUnnamedRecords() const { return false; }
    virtual void MergeRecord(Record& into, Record& from) {}

    // The chunk's records without a name take the track name just read; where a record of
    // that channel and name exists already, the chunk's joins it, as a chunk of that name
    // would have from its start.
    void NameUnnamedRecords()
    {
        for (int32 i = fChunkFirstRecord; i < records.Count(); i++) {
            Record* record = records.ItemAt(i);
            if (!record->name.IsEmpty())
                continue;
            int32 named = -1;
            for (int32 j = 0; j < records.Count() && named < 0; j++) {
                if (j != i && records.ItemAt(j)->channel == record->channel &&
                    records.ItemAt(j)->name == fTrackName)
                    named = j;
            }
            if (named < 0) {
                record->name.SetTo(fTrackName.String());
                continue;
            }
            MergeRecord(*records.ItemAt(named), *record);
            records.RemoveItemAt(i); // deletes it
            if (fCurrent == i)
                fCurrent = named < i ? named : named - 1;
            else if (fCurrent > i)
                fCurrent--;
            i--;
        }
    }

    // The record of the channel holding an open note of that number: the chunk's own for the
    // channel when it does, else the one whose open note is the oldest. Null when none does.
    Record* RecordWithOpenNote(int32 channel, uint8 note)
    {
        if (Record* current = records.ItemAt(fCurrent);
            current != nullptr && current->channel == channel && current->CountOpenNotes(note) > 0)
            return current;
        Record* oldest = nullptr;
        int64 oldestStart = 0;
        for (Record* record : records) {
            const MidiNoteRecord* open =
                record->channel == channel ? record->OldestOpenNote(note) : nullptr;
            if (open != nullptr && (oldest == nullptr || open->start < oldestStart)) {
                oldest = record;
                oldestStart = open->start;
            }
        }
        return oldest;
    }

    // The record the current chunk uses for a channel: the chunk's last one when it has the
    // channel, else FindRecord's, else a new one. Null once the file has made too many.
    Record* RecordForChannel(int32 channel)
    {
        Record* current = records.ItemAt(fCurrent);
        if (current != nullptr && current->channel == channel)
            return current;
        if (const int32 found = FindRecord(channel); found >= 0) {
            fCurrent = found;
            return records.ItemAt(found);
        }
        if (records.Count() >= kMaxRecords) {
            tooManyRecords = true;
            return nullptr;
        }
        auto record = std::make_unique<Record>();
        record->channel = decltype(record->channel)(channel);
        record->name.SetTo(!fTrackName.IsEmpty()        ? fTrackName.String()
                           : !fInstrumentName.IsEmpty() ? fInstrumentName.String()
                                                        : UnnamedRecordName());
        fCurrent = records.Count();
        records.AddItem(record.release()); // takes ownership
        return records.ItemAt(fCurrent);
    }

    PString fTrackName;
    PString fInstrumentName;
    int32 fCurrent = -1;         // the record the chunk used last; -1 at the start of each chunk
    int32 fChunkFirstRecord = 0; // the first record the chunk made
};
