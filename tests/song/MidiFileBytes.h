// Standard MIDI Files built byte by byte for the song tests: a header, chunks, and the
// events of a track with their delta times, as the file format lays them out.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/Types.h"

namespace songtest {

using Bytes = std::vector<uint8>;

inline Bytes Quantity(uint32 value)
{
    Bytes groups;
    do {
        groups.insert(groups.begin(), uint8((value & 0x7F) | (groups.empty() ? 0 : 0x80)));
        value >>= 7;
    } while (value != 0);
    return groups;
}

inline Bytes Header(uint16 format, uint16 tracks, uint16 division)
{
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            uint8(format),
            uint8(tracks >> 8),
            uint8(tracks),
            uint8(division >> 8),
            uint8(division)};
}

// A track chunk: its events, then the end of track.
class TrackBytes {
public:
    // Each event at an absolute tick, which never goes back.
    TrackBytes& Event(uint32 tick, std::initializer_list<uint8> bytes)
    {
        const Bytes delta = Quantity(tick - fTick);
        fBody.insert(fBody.end(), delta.begin(), delta.end());
        fBody.insert(fBody.end(), bytes);
        fTick = tick;
        return *this;
    }
    TrackBytes& Meta(uint32 tick, uint8 type, const std::string& text)
    {
        Event(tick, {0xFF, type});
        const Bytes length = Quantity(uint32(text.size()));
        fBody.insert(fBody.end(), length.begin(), length.end());
        fBody.insert(fBody.end(), text.begin(), text.end());
        return *this;
    }
    TrackBytes& Name(const std::string& name) { return Meta(fTick, 0x03, name); }
    TrackBytes& On(uint32 tick, uint8 channel, uint8 note, uint8 velocity = 100)
    {
        return Event(tick, {uint8(0x90 | channel), note, velocity});
    }
    TrackBytes& Off(uint32 tick, uint8 channel, uint8 note)
    {
        return Event(tick, {uint8(0x80 | channel), note, 0});
    }
    TrackBytes& Note(uint32 tick, uint32 length, uint8 channel, uint8 note)
    {
        return On(tick, channel, note).Off(tick + length, channel, note);
    }
    TrackBytes& Meter(uint32 tick, uint8 numerator, uint8 power)
    {
        return Event(tick, {0xFF, 0x58, 4, numerator, power, 24, 8});
    }
    TrackBytes& Tempo(uint32 tick, uint32 micros)
    {
        return Event(tick, {0xFF, 0x51, 3, uint8(micros >> 16), uint8(micros >> 8), uint8(micros)});
    }

    Bytes Chunk() const
    {
        Bytes body = fBody;
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        Bytes chunk = {'M', 'T', 'r', 'k'};
        const uint32 length = uint32(body.size());
        chunk.insert(chunk.end(),
                     {uint8(length >> 24), uint8(length >> 16), uint8(length >> 8), uint8(length)});
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

private:
    Bytes fBody;
    uint32 fTick = 0;
};

// A file of format 1 (format 0 for one track) from its tracks.
inline Bytes File(uint16 division, std::initializer_list<TrackBytes> tracks, int format = -1)
{
    Bytes file = Header(uint16(format >= 0          ? format
                               : tracks.size() == 1 ? 0
                                                    : 1),
                        uint16(tracks.size()), division);
    for (const TrackBytes& track : tracks) {
        const Bytes chunk = track.Chunk();
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    return file;
}

// Writes `bytes` as the file at `path`; false when it cannot.
inline bool WriteBytes(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace songtest
