// SmfReader.h — reading a Standard MIDI File from memory, driven through callbacks: the
// reader walks the header and every track chunk and calls the handler once per item, with
// the item's time in file ticks from the start of its track chunk.
//
// The layout is the one SmfWriter.h gives. What the reader accepts beyond what the writer
// writes: running status for channel messages, also with meta or system-exclusive events
// between them (the format says those cancel it; files from the field go on with it all the
// same), F7 escape packets, a header chunk longer than 6 bytes, chunks of other names
// (skipped), and a track chunk that ends without its end-of-track event. What it refuses,
// each with a report through Error and kFailed: a file that does not start with "MThd", a
// format above 2, a time division in SMPTE frames or of 0 ticks, a chunk or an event
// reaching past the bytes present, a variable-length quantity of more than four bytes, and
// a data byte where a status byte is due before any channel message of its chunk. Items
// already delivered stay delivered; callers that must not keep part of a file collect into a
// local and commit only on kOK.
#pragma once

#include <cstddef>

#include "framework/Types.h"

class SmfReadHandler {
public:
    virtual ~SmfReadHandler() = default;

    // The file. Header comes first, once; then each track chunk between TrackStart and
    // TrackEnd (whose time is the end-of-track event's, or the last event's without one).
    virtual void Header(int32 format, int32 trackCount, int32 division) {}
    virtual void TrackStart(int32 index) {}
    virtual void TrackEnd(int32 index, int64 time) {}

    // Channel messages. The reader calls ChannelMessage with the status the message carries
    // (running status filled in) and 0 for a data byte the kind does not have; its default
    // hands the message to the call of its kind below. A note-on of velocity 0 stays a
    // note-on: what it means is the handler's choice.
    virtual void ChannelMessage(int64 time, uint8 status, uint8 data1, uint8 data2);
    virtual void NoteOff(int64 time, int32 channel, int32 note, int32 velocity) {}
    virtual void NoteOn(int64 time, int32 channel, int32 note, int32 velocity) {}
    virtual void PolyPressure(int64 time, int32 channel, int32 note, int32 pressure) {}
    virtual void Controller(int64 time, int32 channel, int32 number, int32 value) {}
    virtual void ProgramChange(int64 time, int32 channel, int32 program) {}
    virtual void ChannelPressure(int64 time, int32 channel, int32 pressure) {}
    virtual void PitchBend(int64 time, int32 channel, int32 low, int32 high) {}

    // System exclusive: `kind` 0xF0 (a message; the bytes after F0, usually ending in F7)
    // or 0xF7 (an escape packet, the bytes as they are). `bytes` is valid during the call.
    virtual void SystemExclusive(int64 time, uint8 kind, const uint8* bytes, int32 length) {}

    // Meta events other than end of track. The reader calls MetaEvent with the event's data;
    // its default decodes the kinds below and hands every other one to OtherMeta. A tempo,
    // time or key signature whose length is not its kind's counts as another meta event.
    virtual void MetaEvent(int64 time, uint8 type, const uint8* bytes, int32 length);
    virtual void Text(int64 time, int32 type, const char* text, int32 length) {} // 1..15
    virtual void Tempo(int64 time, uint32 microsecondsPerQuarter) {}             // 0x51
    virtual void TimeSignature(int64 time, int32 numerator, int32 denominatorPower,
                               int32 clocksPerClick, int32 thirtySecondsPerQuarter)
    {
    }                                                                  // 0x58
    virtual void KeySignature(int64 time, int32 sharps, bool minor) {} // 0x59
    virtual void OtherMeta(int64 time, uint8 type, const uint8* bytes, int32 length) {}

    // Why the file was refused, once, before ReadSmf returns kFailed.
    virtual void Error(const char* text) {}
};

// Reads the whole file. kOK, or kFailed after one call of Error.
int32 ReadSmf(const void* bytes, size_t size, SmfReadHandler& handler);
