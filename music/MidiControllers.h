// MidiControllers.h — constant tables of the 128 MIDI continuous controllers: display names,
// the 14-bit pairing of each controller, and the controllers published as host parameters.
//
// The tables are constant data, complete before any code runs, and never change; any thread
// may read them. Pseudo-controllers above 127 ("Pitch Bend", "Automation") are not in them:
// their readers name them themselves.
#pragma once

#include <array>

#include "framework/Types.h"

constexpr int32 kMidiControllerCount = 128;
// Controllers published as host parameters, and the two places readers add behind them.
constexpr int32 kMidiControllerMenuCount = 94;
constexpr int32 kMidiMenuIndexPitchBend = 94;
constexpr int32 kMidiMenuIndexVelocity = 95;

// By controller number. A name beginning with '#' marks a controller that is not published
// (0, 6 and 96 to 127); every other name reads "CC <number>: <what>".
extern const std::array<const char*, kMidiControllerCount> MidiControllerNames;

// By controller number. v > 0: the controller is the most significant half of a 14-bit
// pair whose least significant half is controller n + v. 0: a plain 7-bit controller.
// v < 0: not taken over from imported MIDI files (least significant halves, parameter-number
// selectors, undefined controllers 102 to 119, channel-mode messages 120 to 127).
extern const std::array<int8, kMidiControllerCount> MidiControllerPairOffsets;

// The published controllers in ascending order: 1 to 95 without 6.
extern const std::array<uint8, kMidiControllerMenuCount> MidiControllerMenuOrder;

// By controller number: its place in MidiControllerMenuOrder, -1 when it is not published.
extern const std::array<int32, kMidiControllerCount> MidiControllerMenuIndex;
