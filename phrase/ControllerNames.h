// ControllerNames.h — names and host parameter positions of lane controller numbers, and the
// static tables of the 128 MIDI controllers they are read from.
//
// A controller number is one byte: 0..127 a MIDI control change, 128..133 the channel-voice
// pseudo-controllers (pitch bend, velocities, pressures, note number), 248..253 general
// values (253 a phrase controller parameter's envelope), 254 automation, 255 unset. The
// tables are the music model's constant data; every function here is pure and may be called
// from any thread.
#pragma once

#include "framework/Types.h"
#include "music/MidiControllers.h"

// Lane controller numbers above the MIDI control changes.
constexpr uint8 kLanePitchBend = 128;
constexpr uint8 kLaneNoteOnVelocity = 129;
constexpr uint8 kLaneNoteOffVelocity = 130;
constexpr uint8 kLaneChannelPressure = 131;
constexpr uint8 kLaneKeyPressure = 132;
constexpr uint8 kLaneNoteNumber = 133;
constexpr uint8 kLaneFirstGeneral = 248;
constexpr uint8 kLaneParameter = 253; // the envelope of a phrase controller parameter
constexpr uint8 kLaneAutomation = 254;
constexpr uint8 kLaneUnset = 255; // a lane read before its controller byte is known

// Reading the static MIDI controller tables. Each takes any int and clamps it into 0..127, so
// no caller's number (a negative one included) can reach outside a table.
constexpr int32 kNamedControllerCount = kMidiControllerMenuCount; // published as host parameters
// "CC 7: Volume"; names of controllers never published begin with "#".
const char* ControllerLongName(int32 controller);
// The distance to the controller's LSB partner when positive (32 for 0..31 and 70..79), 0
// for a plain 7-bit controller, negative for one never taken over from imported files.
int8 ControllerPairOffset(int32 controller);
// The controller's position among the published control changes, -1 when not published.
int32 ControllerMenuIndex(int32 controller);
// The published control change at a position 0..93; -1 outside.
int32 ControllerMenuOrder(int32 position);

// The display name of a lane controller number, never null: the table's long name for a
// control change, "Pitch Bend" ... "Note Number" for 128..133, "General" for 248..253,
// "Automation" for 254 and "Invalid CC" for the rest.
const char* GetControllerName(uint8 controller);

// The position of a controller's parameter within one MIDI channel's host parameter unit, in
// the host's numbering (128 is channel aftertouch, 129 pitch bend, unlike the lane numbers):
// 0..127 their published position or -1, 128 gives kNamedControllerCount, 129 one more, and
// everything above -1. A negative result means the controller has no parameter.
int32 GetControllerParameterIndex(uint8 controller);
