// The Standard MIDI File reader. It walks the bytes once with a cursor that never passes the
// end of the chunk being read: every length taken from the file (chunk lengths, variable-
// length quantities, meta and system-exclusive lengths) is checked against the bytes left
// before anything is read behind it, so a cut or lying file is refused, never overrun.
//
// Running status is kept per track chunk. The format has meta and system-exclusive events
// cancel it, but files from the field go on with data bytes after them (a text event between
// two notes); such bytes can only be the channel message in force before, so they read as
// that. A data byte before any channel message of the chunk is refused.
#include "platform/smf/SmfReader.h"

#include <cstdio>
#include <cstring>

#include "framework/Status.h"

namespace {

constexpr uint8 kHeaderName[4] = {'M', 'T', 'h', 'd'};
constexpr uint8 kTrackName[4] = {'M', 'T', 'r', 'k'};
constexpr uint32 kHeaderLength = 6;
constexpr uint8 kMetaEndOfTrack = 0x2F;

uint32 BigEndian32(const uint8* bytes)
{
    return uint32(bytes[0]) << 24 | uint32(bytes[1]) << 16 | uint32(bytes[2]) << 8 | bytes[3];
}

uint16 BigEndian16(const uint8* bytes)
{
    return uint16(bytes[0] << 8 | bytes[1]);
}

// Data bytes a channel message of this status carries.
int32 DataBytesOf(uint8 status)
{
    const uint8 kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

class TrackCursor {
public:
    TrackCursor(const uint8* first, const uint8* end) : fPosition(first), fEnd(end) {}

    size_t Left() const { return size_t(fEnd - fPosition); }
    bool AtEnd() const { return fPosition >= fEnd; }
    const uint8* Position() const { return fPosition; }
    uint8 Next() { return *fPosition++; }
    uint8 Peek() const { return *fPosition; }
    void Skip(size_t count) { fPosition += count; }

    // A variable-length quantity of at most four bytes. False when it runs past the chunk
    // or goes on for a fifth byte.
    bool ReadQuantity(uint32& value)
    {
        uint32 result = 0;
        for (int32 i = 0; i < 4; i++) {
            if (fPosition >= fEnd)
                return false;
            const uint8 byte = *fPosition++;
            result = result << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                value = result;
                return true;
            }
        }
        return false;
    }

private:
    const uint8* fPosition;
    const uint8* fEnd;
};

class FileReader {
public:
    FileReader(const uint8* bytes, size_t size, SmfReadHandler& handler)
        : fBytes(bytes), fSize(size), fHandler(handler)
    {
    }

    int32 Read();

private:
    int32 Fail(const char* text);
    int32 FailFormat(const char* format, int32 value);
    int32 ReadHeader(uint32& trackCount);
    int32 ReadTrack(int32 index, const uint8* first, const uint8* end);

    const uint8* fBytes;
    size_t fSize;
    size_t fOffset = 0;
    SmfReadHandler& fHandler;
};

int32 FileReader::Fail(const char* text)
{
    fHandler.Error(text);
    return kFailed;
}

int32 FileReader::FailFormat(const char* format, int32 value)
{
    char text[96];
    std::snprintf(text, sizeof(text), format, value);
    return Fail(text);
}

int32 FileReader::ReadHeader(uint32& trackCount)
{
    if (fSize < 8 || std::memcmp(fBytes, kHeaderName, 4) != 0)
        return Fail("not a MIDI file: it does not start with an MThd chunk");
    const uint32 length = BigEndian32(fBytes + 4);
    if (length < kHeaderLength || length > fSize - 8)
        return Fail("corrupted MIDI file? the header chunk does not fit the file");
    const uint8* header = fBytes + 8;
    const int32 format = BigEndian16(header);
    trackCount = BigEndian16(header + 2);
    const uint16 division = BigEndian16(header + 4);
    if (format > 2)
        return FailFormat("unsupported MIDI file format %d", format);
    if ((division & 0x8000) != 0)
        return Fail("MIDI files timed in SMPTE frames are not supported, only ticks per quarter "
                    "note");
    if (division == 0)
        return Fail("corrupted MIDI file? its division is 0 ticks per quarter note");
    fOffset = 8 + size_t(length);
    fHandler.Header(format, int32(trackCount), division);
    return kOK;
}

int32 FileReader::Read()
{
    uint32 trackCount = 0;
    if (const int32 status = ReadHeader(trackCount); status != kOK)
        return status;
    int32 tracksRead = 0;
    while (uint32(tracksRead) < trackCount) {
        if (fSize - fOffset < 8)
            return FailFormat("premature EOF: the file ends before track %d", tracksRead + 1);
        const uint8* chunk = fBytes + fOffset;
        const uint32 length = BigEndian32(chunk + 4);
        if (length > fSize - fOffset - 8)
            return FailFormat("premature EOF: chunk %d reaches past the end of the file",
                              tracksRead + 1);
        fOffset += 8 + size_t(length);
        if (std::memcmp(chunk, kTrackName, 4) != 0)
            continue; // a chunk of another kind: its reader is someone else
        if (const int32 status = ReadTrack(tracksRead, chunk + 8, chunk + 8 + length);
            status != kOK)
            return status;
        tracksRead++;
    }
    return kOK;
}

int32 FileReader::ReadTrack(int32 index, const uint8* first, const uint8* end)
{
    fHandler.TrackStart(index);
    TrackCursor cursor(first, end);
    int64 time = 0;
    uint8 runningStatus = 0;
    while (!cursor.AtEnd()) {
        uint32 delta = 0;
        if (!cursor.ReadQuantity(delta))
            return FailFormat("corrupted MIDI file? a bad delta time in track %d", index + 1);
        time += delta;
        if (cursor.AtEnd())
            return FailFormat("premature EOF: track %d ends inside an event", index + 1);
        uint8 status = cursor.Peek();
        if (status < 0x80) {
            if (runningStatus == 0) {
                char text[64];
                std::snprintf(text, sizeof(text), "unexpected byte: 0x%02x", status);
                return Fail(text);
            }
            status = runningStatus;
        } else {
            cursor.Skip(1);
        }

        if (status < 0xF0) {
            runningStatus = status;
            const int32 count = DataBytesOf(status);
            if (cursor.Left() < size_t(count))
                return FailFormat("premature EOF: track %d ends inside an event", index + 1);
            const uint8 data1 = cursor.Next();
            const uint8 data2 = count == 2 ? cursor.Next() : 0;
            if ((data1 | data2) & 0x80) {
                char text[64];
                std::snprintf(text, sizeof(text), "unexpected byte: 0x%02x",
                              (data1 & 0x80) ? data1 : data2);
                return Fail(text);
            }
            fHandler.ChannelMessage(time, status, data1, data2);
            continue;
        }

        if (status == 0xF0 || status == 0xF7) {
            uint32 length = 0;
            if (!cursor.ReadQuantity(length) || length > cursor.Left())
                return FailFormat("premature EOF: a system-exclusive event of track %d", index + 1);
            fHandler.SystemExclusive(time, status, cursor.Position(), int32(length));
            cursor.Skip(length);
            continue;
        }
        if (status != 0xFF) {
            char text[64];
            std::snprintf(text, sizeof(text), "unexpected byte: 0x%02x", status);
            return Fail(text);
        }
        if (cursor.AtEnd())
            return FailFormat("premature EOF: track %d ends inside an event", index + 1);
        const uint8 type = cursor.Next();
        uint32 length = 0;
        if (type >= 0x80 || !cursor.ReadQuantity(length) || length > cursor.Left())
            return FailFormat("corrupted MIDI file? a bad meta event in track %d", index + 1);
        if (type == kMetaEndOfTrack) {
            fHandler.TrackEnd(index, time);
            return kOK; // what follows in the chunk is not part of the track
        }
        fHandler.MetaEvent(time, type, cursor.Position(), int32(length));
        cursor.Skip(length);
    }
    fHandler.TrackEnd(index, time);
    return kOK;
}

} // namespace

void SmfReadHandler::ChannelMessage(int64 time, uint8 status, uint8 data1, uint8 data2)
{
    const int32 channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80:
        NoteOff(time, channel, data1, data2);
        break;
    case 0x90:
        NoteOn(time, channel, data1, data2);
        break;
    case 0xA0:
        PolyPressure(time, channel, data1, data2);
        break;
    case 0xB0:
        Controller(time, channel, data1, data2);
        break;
    case 0xC0:
        ProgramChange(time, channel, data1);
        break;
    case 0xD0:
        ChannelPressure(time, channel, data1);
        break;
    case 0xE0:
        PitchBend(time, channel, data1, data2);
        break;
    default:
        break;
    }
}

void SmfReadHandler::MetaEvent(int64 time, uint8 type, const uint8* bytes, int32 length)
{
    if (type >= 0x01 && type <= 0x0F) {
        Text(time, type, reinterpret_cast<const char*>(bytes), length);
    } else if (type == 0x51 && length == 3) {
        Tempo(time, uint32(bytes[0]) << 16 | uint32(bytes[1]) << 8 | bytes[2]);
    } else if (type == 0x58 && length == 4) {
        TimeSignature(time, bytes[0], bytes[1], bytes[2], bytes[3]);
    } else if (type == 0x59 && length == 2) {
        KeySignature(time, int8(bytes[0]), bytes[1] != 0);
    } else {
        OtherMeta(time, type, bytes, length);
    }
}

int32 ReadSmf(const void* bytes, size_t size, SmfReadHandler& handler)
{
    if (bytes == nullptr && size > 0) {
        handler.Error("no bytes to read");
        return kFailed;
    }
    static const uint8 kNothing = 0;
    FileReader reader(bytes != nullptr ? static_cast<const uint8*>(bytes) : &kNothing, size,
                      handler);
    return reader.Read();
}
