// The MIDI controller tables. Names are listed one per controller so that each line can be
// checked against its number; the pairing and the published list follow from ranges and are
// built at compile time, so every table is constant-initialized: no start-up order matters.
// A few names keep their customary odd spellings ("Sustenuto", "Breath controller", and
// "(Undefined)" below 32 but "Undefined" above), since stored lanes and host parameter
// lists show them.

#include "music/MidiControllers.h"

namespace {

constexpr std::array<int8, kMidiControllerCount> BuildPairOffsets()
{
    std::array<int8, kMidiControllerCount> offsets{};
    for (int32 n = 0; n < kMidiControllerCount; n++) {
        int8 value = 0;
        if (n <= 31 || (n >= 70 && n <= 79))
            value = 32;
        else if (n <= 63 || n == 98 || n == 100 || n >= 102)
            value = -128;
        else if (n == 99 || n == 101)
            value = -1;
        offsets[size_t(n)] = value;
    }
    return offsets;
}

constexpr bool IsPublished(int32 n)
{
    return n >= 1 && n <= 95 && n != 6;
}

constexpr std::array<uint8, kMidiControllerMenuCount> BuildMenuOrder()
{
    std::array<uint8, kMidiControllerMenuCount> order{};
    size_t next = 0;
    for (int32 n = 0; n < kMidiControllerCount; n++) {
        if (IsPublished(n))
            order[next++] = uint8(n);
    }
    return order;
}

constexpr std::array<int32, kMidiControllerCount> BuildMenuIndex()
{
    std::array<int32, kMidiControllerCount> index{};
    int32 next = 0;
    for (int32 n = 0; n < kMidiControllerCount; n++)
        index[size_t(n)] = IsPublished(n) ? next++ : -1;
    return index;
}

static_assert(BuildMenuOrder()[kMidiControllerMenuCount - 1] == 95, "1..95 without 6");

} // namespace

constinit const std::array<const char*, kMidiControllerCount> MidiControllerNames = {
    "#CC 0: Bank Select (MSB)",
    "CC 1: Modulation",
    "CC 2: Breath controller",
    "CC 3: (Undefined)",
    "CC 4: Foot Pedal",
    "CC 5: Portamento Time",
    "#CC 6: Data Entry",
    "CC 7: Volume",
    "CC 8: Balance",
    "CC 9: (Undefined)",
    "CC 10: Pan position",
    "CC 11: Expression",
    "CC 12: Effect Control 1",
    "CC 13: Effect Control 2",
    "CC 14: (Undefined)",
    "CC 15: (Undefined)",
    "CC 16: General Purpose Controller #1",
    "CC 17: General Purpose Controller #2",
    "CC 18: General Purpose Controller #3",
    "CC 19: General Purpose Controller #4",
    "CC 20: (Undefined)",
    "CC 21: (Undefined)",
    "CC 22: (Undefined)",
    "CC 23: (Undefined)",
    "CC 24: (Undefined)",
    "CC 25: (Undefined)",
    "CC 26: (Undefined)",
    "CC 27: (Undefined)",
    "CC 28: (Undefined)",
    "CC 29: (Undefined)",
    "CC 30: (Undefined)",
    "CC 31: (Undefined)",
    "CC 32: LSB of CC 0",
    "CC 33: LSB of CC 1",
    "CC 34: LSB of CC 2",
    "CC 35: LSB of CC 3",
    "CC 36: LSB of CC 4",
    "CC 37: LSB of CC 5",
    "CC 38: LSB of CC 6",
    "CC 39: LSB of CC 7",
    "CC 40: LSB of CC 8",
    "CC 41: LSB of CC 9",
    "CC 42: LSB of CC 10",
    "CC 43: LSB of CC 11",
    "CC 44: LSB of CC 12",
    "CC 45: LSB of CC 13",
    "CC 46: LSB of CC 14",
    "CC 47: LSB of CC 15",
    "CC 48: LSB of CC 16",
    "CC 49: LSB of CC 17",
    "CC 50: LSB of CC 18",
    "CC 51: LSB of CC 19",
    "CC 52: LSB of CC 20",
    "CC 53: LSB of CC 21",
    "CC 54: LSB of CC 22",
    "CC 55: LSB of CC 23",
    "CC 56: LSB of CC 24",
    "CC 57: LSB of CC 25",
    "CC 58: LSB of CC 26",
    "CC 59: LSB of CC 27",
    "CC 60: LSB of CC 28",
    "CC 61: LSB of CC 29",
    "CC 62: LSB of CC 30",
    "CC 63: LSB of CC 31",
    "CC 64: Hold Pedal On/Off",
    "CC 65: Portamento On/Off",
    "CC 66: Sustenuto Pedal On/Off",
    "CC 67: Soft Pedal On/Off",
    "CC 68: Legato Pedal On/Off",
    "CC 69: Hold 2 Pedal On/Off",
    "CC 70: MPE Dimensions 1",
    "CC 71: MPE Dimensions 2",
    "CC 72: MPE Dimensions 3",
    "CC 73: MPE Dimensions 4",
    "CC 74: MPE Dimensions 5",
    "CC 75: MPE Dimensions 6",
    "CC 76: MPE Dimensions 7",
    "CC 77: MPE Dimensions 8",
    "CC 78: MPE Dimensions 9",
    "CC 79: MPE Dimensions 10",
    "CC 80: General Purpose Controller #5",
    "CC 81: General Purpose Controller #6",
    "CC 82: General Purpose Controller #7",
    "CC 83: General Purpose Controller #8",
    "CC 84: Portamento Control",
    "CC 85: Undefined",
    "CC 86: Undefined",
    "CC 87: Undefined",
    "CC 88: Undefined",
    "CC 89: Undefined",
    "CC 90: Undefined",
    "CC 91: Reverb Level",
    "CC 92: Tremolo Level",
    "CC 93: Chorus Level",
    "CC 94: Celeste Level or Detune",
    "CC 95: Phaser Level",
    "#Data Button Increment",
    "#Data Button Decrement",
    "#Non-registered Parameter (LSB)",
    "#Non-registered Parameter (MSB)",
    "#Registered Parameter (LSB)",
    "#Registered Parameter (MSB)",
    "#CC 102: Undefined",
    "#CC 103: Undefined",
    "#CC 104: Undefined",
    "#CC 105: Undefined",
    "#CC 106: Undefined",
    "#CC 107: Undefined",
    "#CC 108: Undefined",
    "#CC 109: Undefined",
    "#CC 110: Undefined",
    "#CC 111: Undefined",
    "#CC 112: Undefined",
    "#CC 113: Undefined",
    "#CC 114: Undefined",
    "#CC 115: Undefined",
    "#CC 116: Undefined",
    "#CC 117: Undefined",
    "#CC 118: Undefined",
    "#CC 119: Undefined",
    "#CC 120: All Sound Off",
    "#CC 121: All Controllers Off",
    "#CC 122: Local Keyboard On/Off",
    "#CC 123: All Notes Off",
    "#CC 124: Omni Mode Off",
    "#CC 125: Omni Mode On",
    "#CC 126: Mono Operation",
    "#CC 127: Poly Operation",
};

constinit const std::array<int8, kMidiControllerCount> MidiControllerPairOffsets =
    BuildPairOffsets();
constinit const std::array<uint8, kMidiControllerMenuCount> MidiControllerMenuOrder =
    BuildMenuOrder();
constinit const std::array<int32, kMidiControllerCount> MidiControllerMenuIndex = BuildMenuIndex();
