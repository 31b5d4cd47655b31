// General MIDI program names (the Level 1 sound set in this system's own wording) and the
// lookups that pick an instrument for a program or a drum kit. The lookups never fail while
// the database holds an item: each ends at the database's first instrument, the built-in
// "Host".

#include "database/GeneralMidi.h"

#include "database/InstrumentDB.h"

namespace {

// Turns a program number into fixed text or into an instrument of the shared database. Both
// instrument lookups work in the same steps: fetch the database, walk one group with a rising
// index until something matches, then fall back to a named instrument and finally to an unfiltered
// search. They keep no state here, but the walk leans on the cursor inside GetInstrumentInGroup.
// The instruments returned are the payloads of database items, so callers borrow them and must not
// delete them.
constexpr int32 kProgramCount = 128;

// Four programs a row, the first one's number in front.
// clang-format off
const char* const kProgramNames[kProgramCount] = {
    /*   0 */ "Acoustic Piano", "Bright Piano", "Electric Grand Piano", "Honky-tonk Piano",
    /*   4 */ "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    /*   8 */ "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    /*  12 */ "Marimba", "Xylophone", "Tubular Bell", "Dulcimer",
    /*  16 */ "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church organ",
    /*  20 */ "Reed organ", "Accordion", "Harmonica", "Tango Accordion",
    /*  24 */ "Nylon Guitar", "Steel Guitar", "Jazz Guitar", "Clean Guitar",
    /*  28 */ "Muted Guitar", "Overdriven Guitar", "Distortion Guitar", "Guitar harmonics",
    /*  32 */ "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    /*  36 */ "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    /*  40 */ "Violin", "Viola", "Cello", "Double bass",
    /*  44 */ "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    /*  48 */ "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2",
    /*  52 */ "Voice Aahs", "Voice Oohs", "Synth Voice", "Orchestra Hit",
    /*  56 */ "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    /*  60 */ "French horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    /*  64 */ "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax",
    /*  68 */ "Oboe", "English Horn", "Bassoon", "Clarinet",
    /*  72 */ "Piccolo", "Flute", "Recorder", "Pan Flute",
    /*  76 */ "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    /*  80 */ "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)",
    /*  84 */ "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    /*  88 */ "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)",
    /*  92 */ "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    /*  96 */ "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)",
    /* 100 */ "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    /* 104 */ "Sitar", "Banjo", "Shamisen", "Koto",
    /* 108 */ "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    /* 112 */ "Tinkle Bell", "Agogo Bells", "Steel Drums", "Woodblock",
    /* 116 */ "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    /* 120 */ "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet",
    /* 124 */ "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};
// clang-format on

} // namespace

const char* GetGMProgramName(int32 program)
{
    // Both ends need the test because the index is signed: 127 reads the last entry, while 128 and
    // -1 (the program of a record without "_program") get the fallback text.
    if (program < 0 || program >= kProgramCount)
        return "No PRG";
    return kProgramNames[program];
}

InstrumentDef* FindGMInstrument(int32 program)
{
    // Read once, so the whole lookup stays on one database even if SetInstrumentDB switches it
    // meanwhile.
    InstrumentDB* database = GetInstrumentDB();
    if (database == nullptr)
        return nullptr;
    // The index must rise by exactly one: GetInstrumentInGroup then resumes behind its last hit,
    // whereas any other step makes it scan from the first item again.
    for (int32 n = 0;; n++) {
        InstrumentDef* candidate = database->GetInstrumentInGroup(kGeneralMidiGroup, n);
        if (candidate == nullptr)
            break;
        // The bank is not compared, so among several presets with this program the first in item
        // order wins.
        if (candidate->program == program)
            return candidate;
    }
    if (InstrumentDef* piano = database->FindInstrument(kGeneralMidiGroup, "Acoustic Piano"))
        return piano;
    // With both filters null, the first item that carries an instrument matches.
    return database->FindInstrument(nullptr, nullptr);
}

InstrumentDef* FindGMPercussionInstrument(const char* group)
{
    InstrumentDB* database = GetInstrumentDB();
    if (database == nullptr)
        return nullptr;
    // A null group skips the walk and goes straight to the fallbacks.
    for (int32 n = 0; group != nullptr; n++) {
        InstrumentDef* candidate = database->GetInstrumentInGroup(group, n);
        if (candidate == nullptr)
            break;
        // A record without "_midibanklsb" is read as LSB -1, so -1 and 0 both pass; bank 128 with
        // LSB 1 is passed over.
        if (candidate->bank == kPercussionBank && candidate->bankLSB <= 0)
            return candidate;
    }
    if (InstrumentDef* stick = database->FindInstrument(kGeneralMidiPercussionGroup, "Side Stick"))
        return stick;
    return database->FindInstrument(nullptr, nullptr);
}

// Ignores its arguments, so callers must treat null as the normal answer.
const char* FindDatabaseItemByKeys(int32 key1, int32 key2, int32 nameSum)
{
    return nullptr;
}
