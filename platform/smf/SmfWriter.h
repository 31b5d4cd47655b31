// SmfWriter.h — writing a Standard MIDI File, driven through callbacks: the writer asks the
// caller for each track's events in turn and hands the file's bytes to the caller's sink,
// so the caller decides where events come from and where the bytes go.
//
// The file, big-endian throughout:
//   "MThd"  uint32 6, uint16 format (0, 1 or 2), uint16 tracks, uint16 division (ticks per
//           quarter note, 1..0x7FFF)
//   per track: "MTrk", uint32 length, then events, each a variable-length delta time and
//           the event: a channel message (no running status), F0 <length> <bytes after F0>
//           for system exclusive (F7 <length> <bytes> for an escape packet), FF <type>
//           <length> <bytes> for meta events; the writer ends every track with FF 2F 00 at
//           its last event's tick or at the end tick the caller set, whichever is later.
// SmfReader.h reads it back.
#pragma once

#include <vector>

#include "framework/Types.h"

struct SmfWriteCallbacks;

// One track being written. Ticks are absolute and may not decrease within a track; an
// event given an earlier tick than the one before fails and is not written.
class SmfTrackWriter {
public:
    static constexpr uint32 kMaxTick = 0x0FFFFFFF; // the largest delta a file can hold

    // A channel message: status 0x80..0xEF; data bytes are masked to 7 bits, and program
    // change and channel pressure take data1 only. kOK, or kFailed (bad status, tick).
    int32 ChannelEvent(uint32 tick, uint8 status, uint8 data1, uint8 data2);
    // System exclusive: `bytes` starts with F0 and ends with F7. kOK or kFailed.
    int32 SysExEvent(uint32 tick, const uint8* bytes, int32 length);
    // One system-exclusive packet as a file holds it: `kind` F0 or F7 and the bytes after
    // the length, taken as they are (a message split over packets, or an escape). kOK or
    // kFailed.
    int32 SysExPacket(uint32 tick, uint8 kind, const uint8* bytes, int32 length);
    // A meta event of `type` (below 0x80; 0x2F is the writer's own). kOK or kFailed.
    int32 MetaEvent(uint32 tick, uint8 type, const void* bytes, int32 length);
    int32 TrackName(uint32 tick, const char* name);          // meta 0x03
    int32 Tempo(uint32 tick, uint32 microsecondsPerQuarter); // meta 0x51, 24 bits
    // Meta 0x58; the denominator is a power of two from 1 to 128; 24 clocks per click and
    // 8 thirty-seconds per quarter.
    int32 TimeSignature(uint32 tick, uint8 numerator, uint8 denominator);

    // The track lasts at least to `tick`: its end-of-track event stands there unless a
    // later event comes. A track's length is what a workstation shows, so a recording that
    // ends in silence still spans its whole time.
    void SetEndTick(uint32 tick) { fEndTick = tick; }

    uint32 LastTick() const { return fLastTick; }
    uint32 EndTick() const { return fEndTick > fLastTick ? fEndTick : fLastTick; }
    int32 EventCount() const { return fEvents; }

private:
    friend int32 WriteSmf(int32, int32, int32, const SmfWriteCallbacks&);
    bool Advance(uint32 tick); // writes the delta to `tick`
    void Finish();             // end of track
    std::vector<uint8> fBytes;
    uint32 fLastTick = 0;
    uint32 fEndTick = 0;
    int32 fEvents = 0;
};

struct SmfWriteCallbacks {
    void* user = nullptr;
    // Writes track `index` (0 .. tracks-1) through `track`. kOK, or a failure that ends the
    // file there and is returned by WriteSmf.
    int32 (*writeTrack)(void* user, int32 index, SmfTrackWriter& track) = nullptr;
    // Takes `count` bytes of the file, in order. kOK or a failure, as above.
    int32 (*writeBytes)(void* user, const void* bytes, int32 count) = nullptr;
};

// Writes the whole file. kOK; kFailed for a bad format, track count (format 0 has exactly
// one) or division, missing callbacks, or whatever failure a callback returned.
int32 WriteSmf(int32 format, int32 trackCount, int32 division, const SmfWriteCallbacks& callbacks);
