// MidiRecordReader.h — what both MIDI import roads (MidiImportContext and MidiFileImporter) do
// alike while the file kit reads a file: one record per channel and name, the names of the
// chunk being read, note pairing, markers and the tempo. Private to the song folder.
//
// `Record` has a `channel`, a PString `name` and the note pairing of MidiRecordNotes. Records
// are made on the first event of their channel in a chunk, at most kMaxRecords of them; a
// file past that is marked (`tooManyRecords`) and its further events are dropped.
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
    }
    void NoteOn(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        if (velocity == 0) {
            NoteOff(time, channel, note, 0);
            return;
        }
        if (Record* record = RecordForChannel(channel); record != nullptr)
            record->OpenNote(time, uint8(note), uint8(velocity));
    }
    void NoteOff(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        if (Record* record = RecordForChannel(channel); record != nullptr)
            record->CloseNote(time, uint8(note), (division + 255) / 256);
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
    // The record of a channel that the chunk has not used yet, or null for a new one. The
    // default: the first of the channel under the chunk's track or instrument name.
    virtual int32 FindRecord(int32 channel) const
    {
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
    int32 fCurrent = -1; // the record the chunk used last; -1 at the start of each chunk
};
