// MidiEventRecord.h — one slot of a plug-in object's event buffer: a MIDI event in the
// layout of the classic 32-byte MIDI event record, its fourth data byte naming the output
// bus.
#pragma once

#include <cstddef>

#include "framework/Types.h"

// Little-endian, 32 bytes:
//   int32   type, kMidiEventType
//   int32   byte size, 32
//   int32   delta frames: the event's frame inside its block
//   int32   flags, 0
//   int32   note length: 0, or the note's length in samples on rendered note-ons
//   int32   note offset, 0
//   uint8   status; 0 marks an empty record, which is skipped
//   uint8   data 1
//   uint8   data 2
//   uint8   bus: output bus 0..15 (0 on incoming events)
//   int8    detune, 0
//   uint8   note-off velocity, 0
//   uint8   reserved[2], 0
struct MidiEventRecord {
    int32 type;
    int32 byteSize;
    int32 deltaFrames;
    int32 flags;
    int32 noteLength;
    int32 noteOffset;
    uint8 status;
    uint8 data1;
    uint8 data2;
    uint8 bus;
    int8 detune;
    uint8 noteOffVelocity;
    uint8 reserved[2];
};
static_assert(sizeof(MidiEventRecord) == 32);
static_assert(offsetof(MidiEventRecord, deltaFrames) == 8);
static_assert(offsetof(MidiEventRecord, noteLength) == 16);
static_assert(offsetof(MidiEventRecord, status) == 24);
static_assert(offsetof(MidiEventRecord, bus) == 27);
static_assert(offsetof(MidiEventRecord, detune) == 28);

constexpr int32 kMidiEventType = 1;

// A filled record: type and size set, everything not given zero.
inline MidiEventRecord MakeMidiEventRecord(int32 deltaFrames, uint8 status, uint8 data1,
                                           uint8 data2, uint8 bus = 0)
{
    MidiEventRecord record{};
    record.type = kMidiEventType;
    record.byteSize = int32(sizeof(MidiEventRecord));
    record.deltaFrames = deltaFrames;
    record.status = status;
    record.data1 = data1;
    record.data2 = data2;
    record.bus = bus;
    return record;
}
