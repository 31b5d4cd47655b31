// GeneralMidi.h — General MIDI program names and the instrument lookups of the MIDI import
// and the phrase editor over the process-wide InstrumentDB.
#pragma once

#include "framework/Types.h"

class InstrumentDef;

constexpr const char* kGeneralMidiGroup = "GeneralMIDI";
constexpr const char* kGeneralMidiPercussionGroup = "GeneralMIDIPercussion";
constexpr int32 kPercussionBank = 128; // the SoundFont percussion bank

// The program's name for 0-127, "No PRG" for any other value. Static text.
const char* GetGMProgramName(int32 program);
// The "GeneralMIDI" instrument playing the program, else "Acoustic Piano" of that group, else
// the database's first instrument. Null only without a database or items.
InstrumentDef* FindGMInstrument(int32 program);
// The group's first preset of bank 128 with bank LSB 0 or less (none for a null group), else
// "Side Stick" of "GeneralMIDIPercussion", else the database's first instrument.
InstrumentDef* FindGMPercussionInstrument(const char* group);
// The name of a key-pair entry whose name has the given word sum. No database of such entries
// exists in this system, so there is never one: always null.
const char* FindDatabaseItemByKeys(int32 key1, int32 key2, int32 nameSum);
