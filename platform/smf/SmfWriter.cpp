// The Standard MIDI File writer. Each track is built in memory first, since its chunk
// starts with its length; the header and each finished track then go to the sink whole,
// one write each. Running status is never used: every event carries its status byte, which is
// what every reader accepts.
#include "platform/smf/SmfWriter.h"

#include <cstring>

#include "framework/Status.h"

namespace {

// Encodes events into a track's byte buffer and assembles the buffers into a file. The event
// methods of SmfTrackWriter check their arguments, let Advance write the delta time, then append
// the event's own bytes; TrackName, Tempo and TimeSignature go through MetaEvent. WriteSmf sends
// the header first, then for each track has the caller fill a new SmfTrackWriter, closes it with
// Finish and sends the chunk. Ticks must not go back within a track, because each delta is counted
// from fLastTick.
void AppendVariableLength(std::vector<uint8>& out, uint32 value)
{
    // Groups of 7 bits are collected lowest first and written highest first, with the top bit set
    // on all but the last: 200 gives 0x48 and 0x01, written as 81 48. Four groups hold 28 bits, so
    // callers keep values within kMaxTick.
    uint8 groups[4];
    int32 count = 0;
    do {
        groups[count++] = uint8(value & 0x7F);
        value >>= 7;
    } while (value != 0 && count < 4);
    while (count > 1)
        out.push_back(uint8(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// Writes the lowest `bytes` bytes of the value, highest first: 96 in 2 bytes becomes 00 60.
void AppendBigEndian(std::vector<uint8>& out, uint32 value, int32 bytes)
{
    for (int32 i = bytes - 1; i >= 0; i--)
        out.push_back(uint8(value >> (8 * i)));
}

} // namespace

bool SmfTrackWriter::Advance(uint32 tick)
{
    // The first test also keeps the unsigned subtraction from wrapping.
    if (tick < fLastTick || tick - fLastTick > kMaxTick)
        return false;
    AppendVariableLength(fBytes, tick - fLastTick);
    fLastTick = tick;
    return true;
}

int32 SmfTrackWriter::ChannelEvent(uint32 tick, uint8 status, uint8 data1, uint8 data2)
{
    // Advance comes last in the condition because it appends to the buffer: a refused event must
    // not leave a delta without an event behind it.
    if (status < 0x80 || status >= 0xF0 || !Advance(tick))
        return kFailed;
    fBytes.push_back(status);
    // Masking keeps a data byte from reading as a status byte.
    fBytes.push_back(data1 & 0x7F);
    const uint8 kind = status & 0xF0;
    if (kind != 0xC0 && kind != 0xD0)
        fBytes.push_back(data2 & 0x7F);
    fEvents++;
    return kOK;
}

int32 SmfTrackWriter::SysExEvent(uint32 tick, const uint8* bytes, int32 length)
{
    if (bytes == nullptr || length < 2 || bytes[0] != 0xF0 || bytes[length - 1] != 0xF7)
        return kFailed;
    // The leading F0 is dropped here since SysExPacket writes it as the kind; the closing F7 stays
    // and is counted. Six bytes F0 .. F7 become F0, length 5, then the last five.
    return SysExPacket(tick, 0xF0, bytes + 1, length - 1);
}

int32 SmfTrackWriter::SysExPacket(uint32 tick, uint8 kind, const uint8* bytes, int32 length)
{
    if ((kind != 0xF0 && kind != 0xF7) || length < 0 || (length > 0 && bytes == nullptr) ||
        uint32(length) > SmfTrackWriter::kMaxTick || !Advance(tick))
        return kFailed;
    fBytes.push_back(kind);
    AppendVariableLength(fBytes, uint32(length));
    if (length > 0)
        fBytes.insert(fBytes.end(), bytes, bytes + length);
    fEvents++;
    return kOK;
}

int32 SmfTrackWriter::MetaEvent(uint32 tick, uint8 type, const void* bytes, int32 length)
{
    // Type 0x2F is refused because an end-of-track event in mid-track would make a reader stop
    // there; Finish writes the only one.
    if (type >= 0x80 || type == 0x2F || length < 0 || (length > 0 && bytes == nullptr) ||
        uint32(length) > SmfTrackWriter::kMaxTick || !Advance(tick))
        return kFailed;
    fBytes.push_back(0xFF);
    fBytes.push_back(type);
    AppendVariableLength(fBytes, uint32(length));
    const auto* first = static_cast<const uint8*>(bytes);
    if (length > 0)
        fBytes.insert(fBytes.end(), first, first + length);
    fEvents++;
    return kOK;
}

int32 SmfTrackWriter::TrackName(uint32 tick, const char* name)
{
    // A null name is written as a name event of length 0.
    const char* text = name != nullptr ? name : "";
    return MetaEvent(tick, 0x03, text, int32(std::strlen(text)));
}

int32 SmfTrackWriter::Tempo(uint32 tick, uint32 microsecondsPerQuarter)
{
    if (microsecondsPerQuarter == 0 || microsecondsPerQuarter > 0xFFFFFF)
        return kFailed;
    // Highest byte first: 500000 is stored as 07 A1 20.
    const uint8 bytes[3] = {uint8(microsecondsPerQuarter >> 16), uint8(microsecondsPerQuarter >> 8),
                            uint8(microsecondsPerQuarter)};
    return MetaEvent(tick, 0x51, bytes, 3);
}

int32 SmfTrackWriter::TimeSignature(uint32 tick, uint8 numerator, uint8 denominator)
{
    // A power of two has a single bit set, so clearing its lowest bit leaves 0; 6 & 5 is 4 and is
    // refused. Zero would pass that test and is excluded on its own.
    if (numerator == 0 || denominator == 0 || (denominator & (denominator - 1)) != 0)
        return kFailed;
    // The file holds the exponent, not the denominator: 8 is stored as 3.
    uint8 power = 0;
    while ((1u << power) < denominator)
        power++;
    const uint8 bytes[4] = {numerator, power, 24, 8};
    return MetaEvent(tick, 0x58, bytes, 4);
}

// Runs once per track, after the caller's events. With the last event at 480 and the end tick at
// 960, the delta is 480, written as 83 60.
void SmfTrackWriter::Finish()
{
    // EndTick is never before the last event; a gap wider than one delta can span is cut
    // to the widest one.
    const uint32 delta = EndTick() - fLastTick;
    AppendVariableLength(fBytes, delta > kMaxTick ? kMaxTick : delta);
    fBytes.push_back(0xFF);
    fBytes.push_back(0x2F);
    fBytes.push_back(0x00);
}

int32 WriteSmf(int32 format, int32 trackCount, int32 division, const SmfWriteCallbacks& callbacks)
{
    // A division up to 0x7FFF leaves the top bit clear, which would otherwise mark SMPTE timing.
    if (format < 0 || format > 2 || trackCount < 1 || trackCount > 0xFFFF ||
        (format == 0 && trackCount != 1) || division < 1 || division > 0x7FFF ||
        callbacks.writeTrack == nullptr || callbacks.writeBytes == nullptr)
        return kFailed;

    std::vector<uint8> header;
    header.insert(header.end(), {'M', 'T', 'h', 'd'});
    AppendBigEndian(header, 6, 4);
    AppendBigEndian(header, uint32(format), 2);
    AppendBigEndian(header, uint32(trackCount), 2);
    AppendBigEndian(header, uint32(division), 2);
    // The sink has the header before any track is asked for, so after a later failure it is left
    // holding the start of a file.
    if (const int32 status =
            callbacks.writeBytes(callbacks.user, header.data(), int32(header.size()));
        status != kOK)
        return status;

    for (int32 index = 0; index < trackCount; index++) {
        // A new writer for each track starts its ticks and end tick at 0 again.
        SmfTrackWriter track;
        if (const int32 status = callbacks.writeTrack(callbacks.user, index, track); status != kOK)
            return status;
        track.Finish();
        std::vector<uint8> chunk;
        chunk.insert(chunk.end(), {'M', 'T', 'r', 'k'});
        AppendBigEndian(chunk, uint32(track.fBytes.size()), 4);
        chunk.insert(chunk.end(), track.fBytes.begin(), track.fBytes.end());
        // The sink takes its count as int32, so the chunk with its 8 leading bytes has to fit one.
        if (chunk.size() > size_t(0x7FFFFFFF))
            return kFailed;
        if (const int32 status =
                callbacks.writeBytes(callbacks.user, chunk.data(), int32(chunk.size()));
            status != kOK)
            return status;
    }
    return kOK;
}
